#include "engine/learning/HeaderTokens.h"

#include "engine/Classifier.h"
#include "engine/HeaderDecoder.h"
#include "mail/MailDate.h"
#include "mail/MailMessage.h"

#include <QSet>
#include <array>

namespace qf::learning {

namespace {

constexpr int kMaxWord = 30;        // longer runs are kept cut: long ones are noise
constexpr int kMaxHops = 16;        // a longer chain is a loop or a forgery
constexpr int kMaxValue = 48;       // whole-value tokens (X-Mailer, List-Id) are cut here

struct FoldTable {
    std::array<unsigned char, 256> to{};
    std::array<bool, 256> word{};
    FoldTable()
    {
        for (int c = 0; c < 256; ++c)
            to[c] = static_cast<unsigned char>(c);
        for (int c = 'A'; c <= 'Z'; ++c)
            to[c] = static_cast<unsigned char>(c + 32);
        for (int c = 0xC0; c <= 0xDF; ++c)
            to[c] = static_cast<unsigned char>(c + 32);
        to[0xA8] = 0xE5;   // Ё
        to[0xB8] = 0xE5;   // ё
        to[0xAA] = 0xBA;   // Є
        to[0xAF] = 0xBF;   // Ї
        to[0xB2] = 0xB3;   // І
        to[0xA5] = 0xB4;   // Ґ
        to[0xA1] = 0xA2;   // Ў
        for (int c = '0'; c <= '9'; ++c)
            word[c] = true;
        for (int c = 'a'; c <= 'z'; ++c)
            word[c] = word[c - 32] = true;
        for (int c = 0xC0; c <= 0xFF; ++c)
            word[c] = true;
        for (int c : {0xA8, 0xB8, 0xAA, 0xBA, 0xAF, 0xBF, 0xB2, 0xB3, 0xA5, 0xB4, 0xA1, 0xA2})
            word[c] = true;
        word['$'] = true;
    }
};

const FoldTable &fold()
{
    static const FoldTable t;
    return t;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

class Collector {
public:
    void add(const char *kind, const QByteArray &text)
    {
        if (text.isEmpty())
            return;
        QByteArray t(kind);
        t += text;
        if (!seen_.contains(t)) {
            seen_.insert(t);
            out_.append(t);
        }
    }
    // The word runs of `text`, folded, each as a token of `kind`.
    void words(const char *kind, const QByteArray &text)
    {
        const FoldTable &f = fold();
        QByteArray w;
        auto flush = [&] {
            if (!w.isEmpty())
                add(kind, w.left(kMaxWord));
            w.clear();
        };
        for (char ch : text) {
            const auto c = static_cast<unsigned char>(ch);
            if (f.word[c])
                w += char(f.to[c]);
            else
                flush();
        }
        flush();
    }
    QVector<QByteArray> take() { return std::move(out_); }

private:
    QVector<QByteArray> out_;
    QSet<QByteArray> seen_;
};

QByteArray lower(const QByteArray &s)
{
    return FoldCase(s.trimmed());
}

QByteArray domainOf(const QByteArray &address)
{
    const qsizetype at = address.lastIndexOf('@');
    if (at < 0)
        return QByteArray();
    QByteArray d = address.mid(at + 1);
    while (!d.isEmpty() && (d.endsWith('>') || d.endsWith('.') || d.endsWith(' ')))
        d.chop(1);
    return lower(d);
}

// "mail.example.co.uk" gives "example.co.uk"-like parents: the last two labels.
QByteArray parentDomain(const QByteArray &domain)
{
    const qsizetype last = domain.lastIndexOf('.');
    if (last <= 0)
        return QByteArray();
    const qsizetype prev = domain.lastIndexOf('.', last - 1);
    return prev < 0 ? domain : domain.mid(prev + 1);
}

bool isIpv4(const QByteArray &s)
{
    int dots = 0, digits = 0;
    for (char c : s) {
        if (c == '.') {
            if (digits == 0)
                return false;
            ++dots;
            digits = 0;
        } else if (isDigit(c)) {
            if (++digits > 3)
                return false;
        } else {
            return false;
        }
    }
    return dots == 3 && digits > 0;
}

bool looksLikeHost(const QByteArray &s)
{
    return s.contains('.') && !isIpv4(s) && s.size() <= 80;
}

// Loopback, private and link-local addresses: hops inside someone's own network.
bool isPrivateIpv4(const QByteArray &ip)
{
    if (ip.startsWith("10.") || ip.startsWith("127.") || ip.startsWith("192.168.") || ip.startsWith("169.254."))
        return true;
    if (!ip.startsWith("172."))
        return false;
    const int second = ip.mid(4, ip.indexOf('.', 4) - 4).toInt();
    return second >= 16 && second <= 31;
}

// The first IPv4 address in `text`, bracketed or bare.
QByteArray firstIpv4(const QByteArray &text)
{
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && !isDigit(text.at(i)))
            ++i;
        qsizetype end = i;
        while (end < text.size() && (isDigit(text.at(end)) || text.at(end) == '.'))
            ++end;
        const bool alone = i == 0 || !fold().word[static_cast<unsigned char>(text.at(i - 1))];
        if (alone && isIpv4(text.mid(i, end - i)))
            return text.mid(i, end - i);
        i = end;
    }
    return QByteArray();
}

// One Received hop as the receiving host wrote it: "from HELO (rDNS [IP]) by HOST with
// PROTOCOL". Exim writes "from rDNS ([IP] helo=HELO)", qmail "from rDNS (HELO name) (IP)".
struct Hop {
    QByteArray helo, rdns, ip, by, with;
    bool forged = false;
};

QByteArray wordAt(const QByteArray &text, qsizetype at)
{
    while (at < text.size() && text.at(at) == ' ')
        ++at;
    qsizetype end = at;
    while (end < text.size() && text.at(end) != ' ' && text.at(end) != '(' && text.at(end) != ')')
        ++end;
    return text.mid(at, end - at);
}

Hop parseHop(const QByteArray &value)
{
    Hop hop;
    QByteArray lv = ' ' + lower(value);
    const qsizetype semi = lv.lastIndexOf(';');
    if (semi >= 0)
        lv.truncate(semi);
    lv.replace('\t', ' ');   // unfolding keeps the tab that began a continuation line
    const qsizetype from = lv.indexOf(" from ");
    qsizetype by = lv.indexOf(" by ", from < 0 ? 0 : from);
    if (by < 0)
        by = lv.size();
    else
        hop.by = wordAt(lv, by + 4).left(kMaxValue);
    const qsizetype with = lv.indexOf(" with ", by);
    if (with >= 0)
        hop.with = wordAt(lv, with + 6).left(20);
    if (from < 0)
        return hop;
    const QByteArray part = lv.mid(from + 6, by - from - 6);
    const QByteArray first = wordAt(part, 0);
    const qsizetype exim = part.indexOf("helo=");
    const qsizetype qmail = part.indexOf("(helo ");
    QByteArray named;   // the peer's name as the receiving host found it
    if (exim >= 0 || qmail >= 0) {
        hop.helo = exim >= 0 ? wordAt(part, exim + 5) : wordAt(part, qmail + 6);
        named = first;
    } else {
        hop.helo = first;
        const qsizetype open = part.indexOf('(');
        if (open >= 0) {
            for (QByteArray piece : part.mid(open + 1).split(' ')) {
                while (!piece.isEmpty() && (piece.startsWith('[') || piece.startsWith('(')))
                    piece.remove(0, 1);
                while (!piece.isEmpty() && (piece.endsWith(']') || piece.endsWith(')')))
                    piece.chop(1);
                const qsizetype at = piece.indexOf('@');   // ident: "root@host"
                if (at >= 0)
                    piece.remove(0, at + 1);
                if (looksLikeHost(piece)) {
                    named = piece;
                    break;
                }
            }
        }
    }
    while (hop.helo.startsWith('['))
        hop.helo.remove(0, 1);
    while (hop.helo.endsWith(']'))
        hop.helo.chop(1);
    hop.helo = hop.helo.left(kMaxValue);
    if (looksLikeHost(named))
        hop.rdns = named.left(kMaxValue);
    hop.ip = firstIpv4(part);
    hop.forged = part.contains("may be forged");
    return hop;
}

// How the name the peer gave itself compares with the name its address has.
QByteArray heloClass(const Hop &hop)
{
    if (hop.helo.isEmpty())
        return "none";
    if (isIpv4(hop.helo))
        return "address";
    if (!hop.helo.contains('.'))
        return "bare";
    if (hop.rdns.isEmpty())
        return "no-rdns";
    if (hop.helo == hop.rdns)
        return "same";
    return parentDomain(hop.helo) == parentDomain(hop.rdns) ? "same-domain" : "other";
}

// A reverse name that spells its own address out ("p253-7.dsl.example" for x.x.7.253) is
// a dial-up or home line.
bool looksDynamic(const Hop &hop)
{
    if (hop.rdns.isEmpty() || hop.ip.isEmpty())
        return false;
    const QList<QByteArray> octets = hop.ip.split('.');
    for (int i = 2; i < 4; ++i) {
        bool found = false;
        const QByteArray &o = octets.at(i);
        for (qsizetype at = hop.rdns.indexOf(o); at >= 0 && !found; at = hop.rdns.indexOf(o, at + 1)) {
            const qsizetype end = at + o.size();
            found = (at == 0 || !isDigit(hop.rdns.at(at - 1))) && (end >= hop.rdns.size() || !isDigit(hop.rdns.at(end)));
        }
        if (!found)
            return false;
    }
    return true;
}

void hopTokens(Collector &c, const Hop &hop)
{
    // A host is named in two hops (as the receiver of one and the peer of the next) and
    // often twice in one: one token each, so that one host is not counted as three clues.
    c.add("rhost:", hop.helo);
    c.add("rhost:", hop.by);
    c.add("rhost:", hop.rdns);
    c.add("rwith:", hop.with);
    if (!hop.ip.isEmpty() && !isPrivateIpv4(hop.ip)) {
        c.add("rip:", hop.ip);
        c.add("rnet:", NetworkOfAddress(hop.ip));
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
    c.add("o:", "helo-" + heloClass(hop));
    c.add("o:", hop.rdns.isEmpty() ? QByteArray("no-rdns") : looksDynamic(hop) ? QByteArray("dynamic") : QByteArray("named"));
    const QByteArray host = hop.rdns.isEmpty() ? hop.helo : hop.rdns;
    const qsizetype dot = host.lastIndexOf('.');
    if (dot >= 0 && !isIpv4(host))
        c.add("otld:", host.mid(dot + 1).left(12));
    const QList<QByteArray> octets = hop.ip.split('.');
    if (octets.size() == 4)
        c.add("onet:", octets.at(0) + '.' + octets.at(1));
    c.add("owith:", hop.with);
}

// The form of an identifier: letters as "a", digits as "9", runs folded; the other bytes kept.
QByteArray shapeOf(const QByteArray &text)
{
    QByteArray out;
    char last = 0;
    for (char ch : text.left(64)) {
        char c = ch;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            c = 'a';
        else if (isDigit(c))
            c = '9';
        if (c != last || (c != 'a' && c != '9'))
            out += c;
        last = c;
    }
    return out;
}

bool hasEightBit(const QByteArray &text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

// The charsets of the encoded words of a raw value ("=?koi8-r?B?...").
void wordCharsets(Collector &c, const char *kind, const QByteArray &raw)
{
    qsizetype at = 0;
    while ((at = raw.indexOf("=?", at)) >= 0) {
        const qsizetype q = raw.indexOf('?', at + 2);
        if (q < 0 || q - at > 40)
            break;
        c.add(kind, lower(raw.mid(at + 2, q - at - 2)));
        at = q + 1;
    }
    if (hasEightBit(raw))
        c.add(kind, "(8bit)");
}

QByteArray fieldDate(const QByteArray &received)
{
    const qsizetype semi = received.lastIndexOf(';');
    return semi < 0 ? QByteArray() : received.mid(semi + 1).trimmed();
}

QByteArray skewBucket(qint64 seconds)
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

void authResults(Collector &c, const QByteArray &value)
{
    const QByteArray lv = lower(value);
    for (const char *method : {"spf=", "dkim=", "dmarc="}) {
        const qsizetype at = lv.indexOf(method);
        if (at < 0 || (at > 0 && lv.at(at - 1) != ' ' && lv.at(at - 1) != ';' && lv.at(at - 1) != '\t'))
            continue;
        qsizetype end = at + qstrlen(method);
        while (end < lv.size() && lv.at(end) >= 'a' && lv.at(end) <= 'z')
            ++end;
        c.add("auth:", lv.mid(at, end - at));
    }
}

// The subject's words, neighbouring pairs (they carry phrases: "click here", "your
// account") and marks of its form: shouting, "!", a gap of spaces before a tail, words of
// letters and digits mixed (the counters spam tools append).
void subjectTokens(Collector &c, const QByteArray &subject)
{
    if (subject.trimmed().isEmpty())
        c.add("s:", "(none)");
    const FoldTable &f = fold();
    QByteArray prev, w;
    int upper = 0, letters = 0;
    bool digit = false, alpha = false;
    auto flush = [&] {
        if (w.isEmpty())
            return;
        const QByteArray cut = w.left(kMaxWord);
        c.add("s:", cut);
        if (!prev.isEmpty())
            c.add("s2:", prev + ' ' + cut);
        if (digit && alpha && w.size() >= 4)
            c.add("s:", "(letters+digits)");
        prev = cut;
        w.clear();
        digit = alpha = false;
    };
    for (char ch : subject) {
        const auto u = static_cast<unsigned char>(ch);
        if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDF))
            ++upper, ++letters;
        else if ((u >= 'a' && u <= 'z') || u >= 0xE0)
            ++letters;
        if (f.word[u]) {
            w += char(f.to[u]);
            (isDigit(ch) ? digit : alpha) = true;
        } else {
            flush();
        }
    }
    flush();
    if (letters >= 6 && upper * 2 > letters)
        c.add("s:", "(shouting)");
    if (subject.contains('!'))
        c.add("s:", "(!)");
    if (subject.trimmed().contains("   "))
        c.add("s:", "(gap)");
}

} // namespace

QByteArray FoldCase(const QByteArray &text)
{
    const FoldTable &f = fold();
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = char(f.to[static_cast<unsigned char>(text.at(i))]);
    return out;
}

QVector<QByteArray> HeaderTokens(const QByteArray &rawHeader)
{
    return HeaderTokens(MailMessage::parse(rawHeader));
}

QVector<QByteArray> HeaderTokens(const MailMessage &msg)
{
    Collector c;
    const QByteArray charset = HeaderCharsetOf(msg.rawHeader());

    const QByteArray subject = decoded(msg.subject(), charset);
    subjectTokens(c, subject);
    wordCharsets(c, "sch:", msg.headerValue("Subject"));
    wordCharsets(c, "nch:", msg.headerValue("From"));

    const QByteArray name = decoded(msg.fromName(), charset);
    if (name.trimmed().isEmpty())
        c.add("n:", "(none)");
    else if (name.contains('@'))
        c.add("n:", "(address)");
    c.words("n:", name);

    const QByteArray from = lower(msg.fromAddress());
    const QByteArray fromDomain = domainOf(from);
    if (from.isEmpty()) {
        c.add("f:", "(none)");
    } else {
        c.add("f:", from.left(kMaxValue * 2));
        const qsizetype at = from.lastIndexOf('@');
        if (at > 0) {
            c.add("fl:", from.left(at).left(kMaxValue));
            c.add("flshape:", shapeOf(from.left(at)).left(16));
        }
        c.add("fd:", fromDomain);
        c.add("fd:", parentDomain(fromDomain));
    }

    int hops = 0;
    QByteArray firstReceived, midDomain;
    Hop origin;
    QSet<QByteArray> relays;   // the hosts that handed the message on
    bool thread = false, mailer = false;
    for (const HeaderField &h : msg.fields()) {
        const QByteArray n = lower(h.name);
        if (n.size() <= 40)
            c.add("h:", n);
        if (n == "received") {
            if (hops == 0)
                firstReceived = h.value;
            if (++hops <= kMaxHops) {
                Hop hop = parseHop(h.value);
                hopTokens(c, hop);
                relays.insert(parentDomain(hop.by));
                // The chain is written from the top: the last hop from a public address
                // is the sender's own.
                if (!hop.ip.isEmpty() && !isPrivateIpv4(hop.ip))
                    origin = std::move(hop);
            }
        } else if (n == "reply-to") {
            const QByteArray d = domainOf(MailAddress::parseFirst(h.value).address);
            c.add("rt:", d.isEmpty() ? QByteArray("(none)") : d == fromDomain ? QByteArray("(same)") : d);
        } else if (n == "return-path") {
            const QByteArray d = domainOf(h.value);
            c.add("rp:", d.isEmpty() ? QByteArray("(empty)") : d == fromDomain ? QByteArray("(same)") : d);
        } else if (n == "message-id") {
            midDomain = domainOf(h.value);
            c.add("mid:", midDomain.isEmpty() ? QByteArray("(odd)") : midDomain);
            const qsizetype at = h.value.lastIndexOf('@');
            c.add("midshape:", shapeOf(at > 0 ? h.value.left(at) : h.value));
        } else if (n == "to" || n == "cc") {
            const QByteArray v = lower(h.value);
            const int count = int(v.count('@'));
            c.add(n == "to" ? "to:" : "cc:", QByteArray::number(qMin(count, 5)));
            if (v.contains("undisclosed"))
                c.add("to:", "(undisclosed)");
            const QByteArray address = lower(MailAddress::parseFirst(h.value).address);
            const QByteArray d = domainOf(address);
            if (n == "to") {
                c.add("tod:", d.isEmpty() ? QByteArray("(none)") : d == fromDomain ? QByteArray("(same)") : d);
                if (!address.isEmpty() && address == from)
                    c.add("to:", "(sender)");
            }
        } else if (n == "date") {
            const QByteArray v = h.value.trimmed();
            const QByteArray zone = v.mid(v.lastIndexOf(' ') + 1).left(12);
            const bool isZone = !zone.isEmpty() && !isDigit(zone.at(0)) && !zone.contains(':');
            c.add("dtz:", isZone ? zone : QByteArray("(none)"));
            c.add("dshape:", shapeOf(v).left(24));
        } else if (n == "x-mailer" || n == "user-agent") {
            const QByteArray v = lower(h.value);
            mailer = true;
            c.add("xm:", v.left(kMaxValue));
            c.words("xmw:", v);
        } else if (n == "in-reply-to" || n == "references") {
            thread = true;
        } else if (n == "content-type") {
            const QByteArray v = lower(h.value);
            qsizetype end = 0;
            while (end < v.size() && v.at(end) != ';' && v.at(end) != ' ')
                ++end;
            c.add("ct:", v.left(end).left(kMaxValue));
            const qsizetype b = v.indexOf("boundary=");
            if (b >= 0)
                c.add("ctb:", shapeOf(v.mid(b + 9, 24)));
            const qsizetype cs = v.indexOf("charset=");
            if (cs >= 0) {
                QByteArray value = v.mid(cs + 8);
                qsizetype e = 0;
                while (e < value.size() && value.at(e) != ';' && value.at(e) != ' ')
                    ++e;
                value = value.left(e);
                value.replace('"', QByteArray());
                c.add("cs:", value.left(kMaxValue));
            }
        } else if (n == "list-id") {
            c.add("list:", "id");
            const QByteArray v = lower(h.value);
            const qsizetype lt = v.indexOf('<'), gt = v.indexOf('>', lt + 1);
            c.add("lid:", (lt >= 0 && gt > lt ? v.mid(lt + 1, gt - lt - 1) : v).left(kMaxValue));
        } else if (n == "list-unsubscribe") {
            c.add("list:", "unsubscribe");
        } else if (n == "authentication-results") {
            authResults(c, h.value);
        } else if (n == "precedence") {
            c.add("prec:", lower(h.value).left(kMaxValue));
        } else if (n.startsWith("x-") || n == "mime-version" || n == "importance" || n == "priority") {
            // Short values of the sending software's own fields (X-Priority: 3, X-MSMail-Priority).
            const QByteArray v = lower(h.value);
            if (v.size() <= 30)
                c.add("xv:", n.left(30) + '=' + v);
            else
                c.add("xv:", n.left(30) + "=" + shapeOf(v).left(20));
        }
    }
    c.add("hops:", QByteArray::number(qMin(hops, 10)));
    if (!origin.ip.isEmpty())
        originTokens(c, origin);
    if (msg.headerValue("Message-ID").isEmpty()) {
        c.add("mid:", "(none)");
    } else if (!midDomain.isEmpty()) {
        // Made by the sender's own software, or by a server on the way because it had none.
        const QByteArray parent = parentDomain(midDomain);
        c.add("midrel:", parent == parentDomain(fromDomain) ? "sender" : relays.contains(parent) ? "relay" : "other");
    }
    if (!mailer)
        c.add("xm:", "(none)");
    if (!thread && subject.size() > 3 && FoldCase(subject.left(3)) == "re:")
        c.add("s:", "(re, no thread)");

    const QDateTime date = msg.date();
    if (!date.isValid()) {
        c.add("date:", "(none)");
    } else {
        // The hour and weekday the sender's clock showed, and how far that clock was from
        // the server that first took the message.
        const QDateTime own = date.toOffsetFromUtc(date.offsetFromUtc());
        c.add("dh:", QByteArray::number(own.time().hour()));
        c.add("dw:", QByteArray::number(own.date().dayOfWeek()));
        const QDateTime got = parseMailDate(fieldDate(firstReceived));
        if (got.isValid())
            c.add("dskew:", skewBucket(date.secsTo(got)));
    }
    return c.take();
}

} // namespace qf::learning
