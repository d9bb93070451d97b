#include "engine/learning/HeaderTokens.h"

#include "engine/Classifier.h"
#include "engine/learning/ByteViews.h"
#include "engine/learning/ReceivedHop.h"
#include "engine/learning/WrittenDate.h"
#include "engine/HeaderDecoder.h"
#include "mail/EncodedWords.h"
#include "mail/MailMessage.h"

#include <array>
#include <cstring>

// Judging a header has to stay within microseconds with a million tokens stored, so the
// tokens are written straight into one buffer and the values they come from are read as
// views: no token costs an allocation of its own.

namespace qf::learning {

using namespace views;

namespace {

constexpr int kMaxWord = 30;        // longer runs are kept cut: long ones are noise
constexpr int kMaxHops = 16;        // a longer chain is a loop or a forgery
constexpr int kMaxValue = 48;       // whole-value tokens (X-Mailer, List-Id) are cut here

} // namespace

// Writes tokens into a TokenList: a token is begun with its kind, its text appended, and
// committed; an empty or repeated token is taken back.
class Collector {
public:
    explicit Collector(TokenList &out) : out_(out) { out_.clear(); }

    void begin(const char *kind)
    {
        start_ = out_.text_.size();
        out_.text_.append(kind);
        textStart_ = out_.text_.size();
    }
    void put(View v) { out_.text_.append(v); }
    void put(char c) { out_.text_.append(c); }
    void putNumber(int n)
    {
        char digits[12];
        int k = 0;
        do {
            digits[k++] = char('0' + n % 10);
            n /= 10;
        } while (n > 0 && k < 11);
        while (k > 0)
            out_.text_.append(digits[--k]);
    }
    void putFolded(View v)
    {
        const FoldTable &f = fold();
        char *to = out_.text_.grow(v.size());
        for (qsizetype i = 0; i < v.size(); ++i)
            to[i] = char(f.to[byteAt(v, i)]);
    }
    // The form of an identifier: letters as "a", digits as "9", runs folded, other bytes kept
    // (case-folded with `folded`); the first 64 bytes of `v` are read and at most `limit` written.
    void putShape(View v, qsizetype limit, bool folded = false)
    {
        const qsizetype stop = out_.text_.size() + limit;
        char last = 0;
        for (char c : left(v, 64)) {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
                c = 'a';
            else if (isDigit(c))
                c = '9';
            else if (folded)
                c = char(fold().to[static_cast<unsigned char>(c)]);
            if ((c != last || (c != 'a' && c != '9')) && out_.text_.size() < stop)
                out_.text_.append(c);
            last = c;
        }
    }
    void commit()
    {
        const qsizetype end = out_.text_.size();
        if (end == textStart_) {
            out_.text_.truncate(start_);
            return;
        }
        const quint64 h = TokenHash(out_.text_.view().sliced(start_, end - start_));
        if (!insert(h)) {
            out_.text_.truncate(start_);
            return;
        }
        out_.refs_.push_back({quint32(start_), quint32(end - start_), h});
    }

    void add(const char *kind, View text)
    {
        if (text.isEmpty())
            return;
        begin(kind);
        put(text);
        commit();
    }
    // `text` case-folded, and trimmed first unless `trim` is false.
    void addFolded(const char *kind, View text, bool trim = true)
    {
        if (trim)
            text = text.trimmed();
        if (text.isEmpty())
            return;
        begin(kind);
        putFolded(text);
        commit();
    }
    // The word runs of `text`, folded and cut, each as a token of `kind`.
    void words(const char *kind, View text)
    {
        qsizetype i = 0;
        while (i < text.size()) {
            while (i < text.size() && !isWordByte(text[i]))
                ++i;
            qsizetype end = i;
            while (end < text.size() && isWordByte(text[end]))
                ++end;
            if (end > i)
                addFolded(kind, left(text.sliced(i, end - i), kMaxWord));
            i = end;
        }
    }

private:
    bool insert(quint64 h)
    {
        if (h == 0)
            h = 1;
        std::vector<quint64> &seen = out_.seen_;
        if (seen.empty() || (out_.refs_.size() + 1) * 2 > seen.size()) {
            std::vector<quint64> bigger(seen.empty() ? 256 : seen.size() * 2, 0);
            for (quint64 old : seen)
                if (old)
                    place(bigger, old);
            seen.swap(bigger);
        }
        return place(seen, h);
    }
    static bool place(std::vector<quint64> &table, quint64 h)
    {
        const size_t mask = table.size() - 1;
        for (size_t i = size_t(h) & mask;; i = (i + 1) & mask) {
            if (table[i] == h)
                return false;
            if (table[i] == 0) {
                table[i] = h;
                return true;
            }
        }
    }

    TokenList &out_;
    qsizetype start_ = 0, textStart_ = 0;
};

void TokenList::clear()
{
    text_.truncate(0);
    text_.bytes.reserve(4096);
    refs_.clear();
    std::fill(seen_.begin(), seen_.end(), 0);
}

QVector<QByteArray> TokenList::toVector() const
{
    QVector<QByteArray> out;
    out.reserve(size());
    for (int i = 0; i < size(); ++i)
        out.append(at(i).toByteArray());
    return out;
}

namespace {

// The domain of an address: after the last '@', without a closing '>', dots or spaces.
View domainOf(View address)
{
    const qsizetype at = lastOf(address, '@');
    if (at < 0)
        return View();
    View d = address.sliced(at + 1);
    while (!d.isEmpty() && (d.back() == '>' || d.back() == '.' || d.back() == ' '))
        d.chop(1);
    return d.trimmed();
}

// The domain a host belongs to: its parent domain, or a bare name itself; none for an address.
View ownerOf(View host)
{
    if (host.isEmpty() || IsIpv4(host))
        return View();
    const View p = parentDomain(host);
    return p.isEmpty() ? host : p;
}

// The domains of the user's own servers: those that passed the message on from the top of
// the chain down to the first that took it from a public address. They take every message,
// spam and letter alike; learned, they would only tell when the user's own setup changed.
// Beside them the domains of the addresses delivery wrote the message to, for the To alone:
// which of the user's addresses a sender had tells nothing either, but a Return-Path in the
// user's own domain is a forgery as often as the user's own services, and kept apart.
class OwnServers {
public:
    void read(const std::vector<View> &receivedTopFirst, Hop &hop)
    {
        for (const View value : receivedTopFirst) {
            ParseHop(value, hop);
            ++hops_;
            if (count_ < kMax)
                hashes_[count_++] = hashOf(ownerOf(hop.by));
            if ((!hop.ip.isEmpty() && !IsPrivateIpv4(hop.ip)) || count_ == kMax)
                break;
        }
    }
    // The domain of an address delivery wrote the message to (Delivered-To, X-Original-To,
    // Envelope-To): the user's own, whichever of their addresses it was.
    void addAddress(View domain)
    {
        const View o = ownerOf(domain);
        if (!o.isEmpty() && addresses_ < kAddresses)
            addressHashes_[addresses_++] = hashOf(o);
    }
    // A server's domain, or the domain of one of the user's addresses.
    bool hasAddress(View domain) const
    {
        const View o = ownerOf(domain);
        if (o.isEmpty())
            return false;
        const quint64 h = hashOf(o);
        return has(domain)
               || std::find(addressHashes_.begin(), addressHashes_.begin() + addresses_, h)
                      != addressHashes_.begin() + addresses_;
    }
    // How many hops from the top are the user's own.
    int hops() const { return hops_; }
    bool has(View host) const
    {
        const View o = ownerOf(host);
        if (o.isEmpty())
            return false;
        const quint64 h = hashOf(o);
        return std::find(hashes_.begin(), hashes_.begin() + count_, h) != hashes_.begin() + count_;
    }

private:
    static quint64 hashOf(View domain)
    {
        char folded[64];
        const qsizetype n = qMin(domain.size(), qsizetype(sizeof folded));
        for (qsizetype i = 0; i < n; ++i)
            folded[i] = char(fold().to[byteAt(domain, i)]);
        return TokenHash(View(folded, n));
    }
    static constexpr int kMax = 6, kAddresses = 3;
    std::array<quint64, kMax> hashes_{};
    std::array<quint64, kAddresses> addressHashes_{};
    int count_ = 0, hops_ = 0, addresses_ = 0;
};

void hopTokens(Collector &c, const Hop &hop, const OwnServers &own, bool ownHop)
{
    // A host is named in two hops (as the receiver of one and the peer of the next) and
    // often twice in one: one token each, so that one host is not counted as three clues.
    // The user's own servers are left out, and so are the names a peer at a private address
    // has: they name machines inside a network, not the sender.
    const bool inside = !hop.ip.isEmpty() && IsPrivateIpv4(hop.ip);
    for (const View host : {hop.helo, hop.by, hop.rdns})
        if (!own.has(host) && (!inside || host.data() == hop.by.data()))
            c.add("rhost:", host);
    // How the user's own servers pass mail on (a fetch over IMAP, their SMTP software) tells
    // only how the user collected it at the time.
    if (!ownHop)
        c.add("rwith:", hop.with);
    if (!hop.ip.isEmpty() && !IsPrivateIpv4(hop.ip)) {
        c.add("rip:", hop.ip);
        c.add("rnet:", NetworkOf(hop.ip));
        if (hop.rdns.isEmpty())
            c.add("rpeer:", "(no name)");   // the peer's address has no reverse name
    }
    if (hop.forged)
        c.add("rpeer:", "(forged)");
}

// The hop where the message entered the mail system from its sender's machine: told by
// kind rather than by name, so that a new sender's server still looks like the old ones.
void originTokens(Collector &c, const Hop &hop)
{
    c.begin("o:helo-");
    c.put(View(HeloClass(hop)));
    c.commit();
    c.add("o:", hop.rdns.isEmpty() ? View("no-rdns") : LooksDynamic(hop) ? View("dynamic") : View("named"));
    const View host = hop.rdns.isEmpty() ? hop.helo : hop.rdns;
    const qsizetype dot = lastOf(host, '.');
    if (dot >= 0 && !IsIpv4(host))
        c.add("otld:", left(host.sliced(dot + 1), 12));
    const std::array<View, 4> octets = OctetsOf(hop.ip);
    if (!octets[0].isEmpty()) {
        c.begin("onet:");
        c.put(octets[0]);
        c.put('.');
        c.put(octets[1]);
        c.commit();
    }
    c.add("owith:", hop.with);
}

bool hasEightBit(View text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

// The charsets of the encoded words of a raw value ("=?koi8-r?B?...").
void wordCharsets(Collector &c, const char *kind, View raw)
{
    qsizetype at = 0;
    while ((at = raw.indexOf("=?", at)) >= 0) {
        const qsizetype q = raw.indexOf('?', at + 2);
        if (q < 0 || q - at > 40)
            break;
        c.addFolded(kind, raw.sliced(at + 2, q - at - 2));
        at = q + 1;
    }
    if (hasEightBit(raw))
        c.add(kind, "(8bit)");
}

const char *skewBucket(qint64 seconds)
{
    if (seconds < -86400) return "past-day";
    if (seconds < -3600) return "past-hours";
    if (seconds <= 3600) return "near";
    if (seconds <= 86400) return "ahead-hours";
    return "ahead-day";
}

QByteArray decoded(const QByteArray &text, const QByteArray &charset)
{
    try {
        return DecodeHeaderText(text, charset, QByteArray());
    } catch (...) {
        return text;   // a bad base64 word: its raw text still says something
    }
}

void authResults(Collector &c, View value)
{
    static const char *const methods[] = {"spf=", "dkim=", "dmarc="};
    const FoldTable &f = fold();
    for (const char *method : methods) {
        const qsizetype n = qsizetype(std::strlen(method));
        const qsizetype at = indexFolded(value, method);
        if (at < 0 || (at > 0 && value[at - 1] != ' ' && value[at - 1] != ';' && value[at - 1] != '\t'))
            continue;
        qsizetype end = at + n;
        while (end < value.size() && f.to[byteAt(value, end)] >= 'a' && f.to[byteAt(value, end)] <= 'z')
            ++end;
        c.addFolded("auth:", value.sliced(at, end - at));
    }
}

// The subject's words, neighbouring pairs (they carry phrases: "click here", "your
// account") and marks of its form: shouting, "!", a gap of spaces before a tail, words of
// letters and digits mixed (the counters spam tools append).
void subjectTokens(Collector &c, View subject)
{
    if (subject.trimmed().isEmpty())
        c.add("s:", "(none)");
    View prev;
    int upper = 0, letters = 0;
    for (qsizetype i = 0; i < subject.size();) {
        while (i < subject.size() && !isWordByte(subject[i]))
            ++i;
        qsizetype end = i;
        bool digit = false, alpha = false;
        while (end < subject.size() && isWordByte(subject[end])) {
            (isDigit(subject[end]) ? digit : alpha) = true;
            ++end;
        }
        if (end == i)
            break;
        const View cut = left(subject.sliced(i, end - i), kMaxWord);
        c.addFolded("s:", cut);
        if (!prev.isEmpty()) {
            c.begin("s2:");
            c.putFolded(prev);
            c.put(' ');
            c.putFolded(cut);
            c.commit();
        }
        if (digit && alpha && end - i >= 4)
            c.add("s:", "(letters+digits)");
        prev = cut;
        i = end;
    }
    for (char ch : subject) {
        const auto u = static_cast<unsigned char>(ch);
        if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDF))
            ++upper, ++letters;
        else if ((u >= 'a' && u <= 'z') || u >= 0xE0)
            ++letters;
    }
    if (letters >= 6 && upper * 2 > letters)
        c.add("s:", "(shouting)");
    if (subject.contains('!'))
        c.add("s:", "(!)");
    if (subject.trimmed().contains("   "))
        c.add("s:", "(gap)");
}

// "rt:", "rp:", "tod:": a domain, or what it is next to the sender's or the user's own.
void domainToken(Collector &c, const char *kind, View domain, View fromDomain, const char *none,
                 const OwnServers *own = nullptr, bool address = false)
{
    c.begin(kind);
    if (domain.isEmpty())
        c.put(View(none));
    else if (sameFolded(domain, fromDomain))
        c.put("(same)");
    else if (own && (address ? own->hasAddress(domain) : own->has(domain)))
        c.put("(own)");
    else
        c.putFolded(domain);
    c.commit();
}

void fieldTokens(Collector &c, View name, View value, View fromDomain, View from, const OwnServers &own);

// Fields the user's own delivery and mail client add to every message (the date and
// address of delivery, a virus scanner's stamp, a client's read marks and keywords): they
// say nothing of the sender.
bool addedOnDelivery(View n)
{
    static const char *const names[] = {"delivery-date", "delivered-to", "envelope-to", "x-original-to",
                                        "x-virus-scanned", "status", "x-status", "x-keywords", "x-uid",
                                        "x-evolution-source", "x-imap"};
    for (const char *name : names)
        if (named(n, name))
            return true;
    return false;
}

} // namespace

quint64 TokenHash(QByteArrayView token)
{
    constexpr quint64 kMul = 0x9E3779B97F4A7C15ull;
    quint64 h = 0x243F6A8885A308D3ull ^ quint64(token.size());
    const char *p = token.data();
    qsizetype n = token.size();
    for (; n >= 8; p += 8, n -= 8) {
        quint64 w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * kMul;
        h ^= h >> 29;
    }
    quint64 tail = 0;   // the last bytes as a little-endian load would read them
    for (qsizetype i = 0; i < n; ++i)
        tail |= quint64(static_cast<unsigned char>(p[i])) << (8 * i);
    h = (h ^ tail) * kMul;
    h ^= h >> 32;
    h *= kMul;
    return h ^ (h >> 29);
}

QByteArray FoldCase(const QByteArray &text)
{
    const FoldTable &f = fold();
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = char(f.to[static_cast<unsigned char>(text.at(i))]);
    return out;
}

// The fields of a header block, read as MailMessage::parse reads them (RFC 5322 sections
// 2.1 and 2.2: lines up to the empty one, continuation lines unfolded onto their field,
// names of printable characters, values trimmed), into the token list's own buffers.
class HeaderScan {
public:
    struct Field {
        View name, value;
    };

    HeaderScan(const QByteArray &raw, TokenList &list) : list_(list)
    {
        list_.lines_.truncate(0);
        list_.fields_.truncate(0);
        list_.fieldAt_.clear();
        bool inField = false;
        qsizetype pos = 0;
        while (pos < raw.size()) {
            qsizetype lf = raw.indexOf('\n', pos);
            const qsizetype next = lf < 0 ? raw.size() : lf + 1;
            if (lf < 0)
                lf = raw.size();
            qsizetype end = lf;
            if (end > pos && raw.at(end - 1) == '\r')
                --end;
            const View line(raw.constData() + pos, end - pos);
            pos = next;
            if (line.isEmpty())
                break;
            list_.lines_.append(line);
            list_.lines_.append("\r\n");
            if (line[0] == ' ' || line[0] == '\t') {
                if (inField)
                    list_.fields_.append(line);
                continue;
            }
            inField = startField(line);
        }
        list_.fields_.append('\0');
        // Views only now: the buffer has stopped moving.
        fields_.reserve(list_.fieldAt_.size());
        const View all = list_.fields_.view();
        for (size_t i = 0; i < list_.fieldAt_.size(); ++i) {
            const auto [nameAt, valueAt] = list_.fieldAt_[i];
            const qsizetype valueEnd = i + 1 < list_.fieldAt_.size() ? list_.fieldAt_[i + 1].first : all.size() - 1;
            fields_.push_back({all.sliced(nameAt, valueAt - nameAt - 1), all.sliced(valueAt, valueEnd - valueAt).trimmed()});
        }
    }

    // The header's lines, each ended by CR LF, as MailMessage::rawHeader() has them.
    QByteArray lines() const { return QByteArray::fromRawData(list_.lines_.bytes.data(), list_.lines_.size()); }
    const std::vector<Field> &fields() const { return fields_; }
    // The first field of that name, compared without case; empty when there is none.
    View value(const char *lowerName) const
    {
        for (const Field &f : fields_)
            if (named(f.name, lowerName))
                return f.value;
        return View();
    }

private:
    bool startField(View line)
    {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return false;
        qsizetype end = colon;
        while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t'))
            --end;
        if (end == 0)
            return false;
        for (qsizetype i = 0; i < end; ++i)
            if (byteAt(line, i) <= 32 || byteAt(line, i) >= 127)
                return false;
        // Name and value side by side, a zero between: the value ends where the next name starts.
        const quint32 nameAt = quint32(list_.fields_.size());
        list_.fields_.append(line.first(end));
        list_.fields_.append('\0');
        list_.fieldAt_.emplace_back(nameAt, quint32(list_.fields_.size()));
        list_.fields_.append(line.sliced(colon + 1));
        return true;
    }

    TokenList &list_;
    std::vector<Field> fields_;
};

QVector<QByteArray> HeaderTokens(const QByteArray &rawHeader)
{
    TokenList list;
    HeaderTokens(rawHeader, list);
    return list.toVector();
}

QVector<QByteArray> HeaderTokens(const MailMessage &msg)
{
    return HeaderTokens(msg.rawHeader());
}

void HeaderTokens(const MailMessage &msg, TokenList &out)
{
    HeaderTokens(msg.rawHeader(), out);
}

void HeaderTokens(const QByteArray &rawHeader, TokenList &out)
{
    const HeaderScan header(rawHeader, out);
    Collector c(out);
    const QByteArray charset = HeaderCharsetOf(header.lines());

    // Subject and From as MailMessage decodes them.
    const QByteArray subject = decoded(decodeEncodedWords(header.value("subject").toByteArray()), charset);
    subjectTokens(c, subject);
    wordCharsets(c, "sch:", header.value("subject"));
    wordCharsets(c, "nch:", header.value("from"));

    const MailAddress sender = MailAddress::parseFirst(header.value("from").toByteArray());
    const QByteArray name = decoded(decodeEncodedWords(sender.name), charset);
    if (View(name).trimmed().isEmpty())
        c.add("n:", "(none)");
    else if (name.contains('@'))
        c.add("n:", "(address)");
    c.words("n:", name);

    const QByteArray from = FoldCase(sender.address.trimmed());
    const View fromDomain = domainOf(from);
    if (from.isEmpty()) {
        c.add("f:", "(none)");
    } else {
        c.add("f:", left(from, kMaxValue * 2));
        const qsizetype at = lastOf(from, '@');
        if (at > 0) {
            c.add("fl:", left(View(from).first(at), kMaxValue));
            c.begin("flshape:");
            c.putShape(View(from).first(at), 16, true);
            c.commit();
        }
        c.add("fd:", fromDomain);
        c.add("fd:", parentDomain(fromDomain));
    }

    Hop hop;
    OwnServers own;
    {
        std::vector<View> &received = out.received_;
        received.clear();
        for (const HeaderScan::Field &h : header.fields())
            if (named(View(h.name).trimmed(), "received") && received.size() < 8)
                received.push_back(h.value);
        own.read(received, hop);
        for (const char *name : {"delivered-to", "x-original-to", "envelope-to"})
            own.addAddress(domainOf(header.value(name)));
    }

    int hops = 0, originField = -1, field = -1;
    View firstReceived, midValue;
    std::vector<quint64> relays;   // the parent domains of the hosts that handed it on
    bool thread = false, mailer = false;
    for (const HeaderScan::Field &h : header.fields()) {
        ++field;
        const View n = View(h.name).trimmed();
        if (addedOnDelivery(n))
            continue;
        if (n.size() <= 40)
            c.addFolded("h:", n);
        if (named(n, "received")) {
            if (hops == 0)
                firstReceived = h.value;
            if (++hops <= kMaxHops) {
                ParseHop(h.value, hop);
                hopTokens(c, hop, own, hops <= own.hops());
                relays.push_back(TokenHash(parentDomain(hop.by)));
                // The chain is written from the top: the last hop from a public address
                // is the sender's own.
                if (!hop.ip.isEmpty() && !IsPrivateIpv4(hop.ip))
                    originField = field;
            }
        } else if (named(n, "message-id")) {
            midValue = h.value;
            const View d = domainOf(h.value);
            if (d.isEmpty())
                c.add("mid:", "(odd)");
            else if (own.has(d))
                c.add("mid:", "(own)");   // made on the way in, because the sender gave none
            else
                c.addFolded("mid:", d);
            const qsizetype at = lastOf(View(h.value), '@');
            c.begin("midshape:");
            c.putShape(at > 0 ? View(h.value).first(at) : View(h.value), 64);
            c.commit();
        } else if (named(n, "x-mailer") || named(n, "user-agent")) {
            mailer = true;
            c.addFolded("xm:", left(View(h.value).trimmed(), kMaxValue), false);
            c.words("xmw:", h.value);
        } else if (named(n, "in-reply-to") || named(n, "references")) {
            thread = true;
        } else {
            fieldTokens(c, n, h.value, fromDomain, from, own);
        }
    }
    // The hops the message made before it reached the user's servers: theirs are the same
    // for every message.
    c.begin("hops:");
    c.putNumber(qMin(qMax(hops - own.hops(), 0), 10));
    c.commit();
    if (originField >= 0) {
        ParseHop(header.fields().at(size_t(originField)).value, hop);
        originTokens(c, hop);
    }
    if (header.value("message-id").isEmpty()) {
        c.add("mid:", "(none)");
    } else if (const View midDomain = domainOf(midValue); !midDomain.isEmpty()) {
        // Made by the sender's own software, or by a server on the way because it had none.
        const View parent = parentDomain(midDomain);
        const bool relay = std::find(relays.begin(), relays.end(), TokenHash(FoldCase(parent.toByteArray())))
                           != relays.end();
        c.add("midrel:", sameFolded(parent, parentDomain(fromDomain)) ? View("sender") : relay ? View("relay") : View("other"));
    }
    if (!mailer)
        c.add("xm:", "(none)");
    if (!thread && subject.size() > 3 && sameFolded(View(subject).first(3), "re:"))
        c.add("s:", "(re, no thread)");

    const WrittenDate date = ReadWrittenDate(header.value("date"));
    if (!date.valid) {
        c.add("date:", "(none)");
    } else {
        // The hour and weekday the sender's clock showed, and how far that clock was from
        // the server that first took the message.
        c.begin("dh:");
        c.putNumber(date.hour);
        c.commit();
        c.begin("dw:");
        c.putNumber(date.weekday);
        c.commit();
        const qsizetype semi = lastOf(firstReceived, ';');
        const WrittenDate got = semi < 0 ? WrittenDate() : ReadWrittenDate(firstReceived.sliced(semi + 1));
        if (got.valid)
            c.add("dskew:", skewBucket(got.utcSeconds - date.utcSeconds));
    }
}

namespace {

// The fields read by value: reply and return domains, recipients, date, content type, list
// marks, authentication, precedence and the short values of the X- fields.
void fieldTokens(Collector &c, View n, View value, View fromDomain, View from, const OwnServers &own)
{
    if (named(n, "reply-to")) {
        const QByteArray address = MailAddress::parseFirst(value.toByteArray()).address;
        domainToken(c, "rt:", domainOf(address), fromDomain, "(none)");
    } else if (named(n, "return-path")) {
        domainToken(c, "rp:", domainOf(value), fromDomain, "(empty)", &own);
    } else if (named(n, "to") || named(n, "cc")) {
        const bool to = named(n, "to");
        c.begin(to ? "to:" : "cc:");
        c.putNumber(qMin(int(value.count('@')), 5));
        c.commit();
        if (indexFolded(value, "undisclosed") >= 0)
            c.add("to:", "(undisclosed)");
        if (to) {
            const QByteArray address = MailAddress::parseFirst(value.toByteArray()).address.trimmed();
            domainToken(c, "tod:", domainOf(address), fromDomain, "(none)", &own, true);
            if (!address.isEmpty() && sameFolded(address, from))
                c.add("to:", "(sender)");
        }
    } else if (named(n, "date")) {
        const View v = value.trimmed();
        const View zone = left(mid(v, lastOf(v, ' ') + 1), 12);
        const bool isZone = !zone.isEmpty() && !isDigit(zone[0]) && !zone.contains(':');
        c.add("dtz:", isZone ? zone : View("(none)"));
        c.begin("dshape:");
        c.putShape(v, 24);
        c.commit();
    } else if (named(n, "content-type")) {
        const View v = value.trimmed();
        const qsizetype end = firstOf(v, ';', ' ');
        c.addFolded("ct:", left(v.first(end), kMaxValue), false);
        const qsizetype b = indexFolded(v, "boundary=");
        if (b >= 0) {
            c.begin("ctb:");
            c.putShape(mid(v, b + 9, 24), 64, true);
            c.commit();
        }
        const qsizetype cs = indexFolded(v, "charset=");
        if (cs >= 0) {
            const View rest = mid(v, cs + 8);
            const View charset = rest.first(firstOf(rest, ';', ' '));
            c.begin("cs:");
            int kept = 0;
            for (char ch : charset)
                if (ch != '"' && kept++ < kMaxValue)
                    c.put(char(fold().to[static_cast<unsigned char>(ch)]));
            c.commit();
        }
    } else if (named(n, "list-id")) {
        c.add("list:", "id");
        const View v = value.trimmed();
        const qsizetype lt = v.indexOf('<'), gt = v.indexOf('>', lt + 1);
        c.addFolded("lid:", left(lt >= 0 && gt > lt ? v.sliced(lt + 1, gt - lt - 1) : v, kMaxValue), false);
    } else if (named(n, "list-unsubscribe")) {
        c.add("list:", "unsubscribe");
    } else if (named(n, "authentication-results")) {
        authResults(c, value);
    } else if (named(n, "precedence")) {
        c.addFolded("prec:", left(value.trimmed(), kMaxValue), false);
    } else if ((n.size() >= 2 && sameFolded(n.first(2), "x-")) || named(n, "mime-version") || named(n, "importance")
               || named(n, "priority")) {
        // Short values of the sending software's own fields (X-Priority: 3, X-MSMail-Priority).
        const View v = value.trimmed();
        c.begin("xv:");
        c.putFolded(left(n, 30));
        c.put('=');
        if (v.size() <= 30)
            c.putFolded(v);
        else
            c.putShape(v, 20, true);
        c.commit();
    }
}

} // namespace

} // namespace qf::learning
