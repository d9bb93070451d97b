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
constexpr int kMaxHops = 8;         // later hops are the sender's side, far from the user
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
    return prev < 0 ? QByteArray() : domain.mid(prev + 1);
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
        } else if (c >= '0' && c <= '9') {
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

// One Received hop: "from HELO (rdns [ip]) by host ..." — the names and the address.
void receivedHop(Collector &c, const QByteArray &value)
{
    QByteArray v = value;
    const qsizetype semi = v.lastIndexOf(';');
    if (semi >= 0)
        v.truncate(semi);
    QByteArray lv = lower(v);
    lv.replace('\t', ' ');   // unfolding keeps the tab that began a continuation line
    auto wordAfter = [&](const char *key) -> QByteArray {
        qsizetype at = lv.startsWith(QByteArray(key).trimmed()) ? 0 : lv.indexOf(key);
        if (at < 0)
            return QByteArray();
        at += qstrlen(key);
        while (at < lv.size() && lv.at(at) == ' ')
            ++at;
        qsizetype end = at;
        while (end < lv.size() && lv.at(end) != ' ' && lv.at(end) != '(' && lv.at(end) != '\t')
            ++end;
        return lv.mid(at, end - at);
    };
    const QByteArray helo = lv.startsWith("from ") ? wordAfter("from ") : wordAfter(" from ");
    if (!helo.isEmpty())
        c.add("rhelo:", helo.left(kMaxValue));
    const QByteArray by = wordAfter(" by ");
    if (!by.isEmpty())
        c.add("rby:", by.left(kMaxValue));
    const QByteArray with = wordAfter(" with ");
    if (!with.isEmpty())
        c.add("rwith:", with.left(20));
    // The parenthesised part names the peer as the receiving host saw it.
    const qsizetype open = lv.indexOf('('), close = lv.indexOf(')', open + 1);
    if (open >= 0 && close > open) {
        const QByteArray inner = lv.mid(open + 1, close - open - 1);
        if (inner.startsWith("unknown") || inner.startsWith('['))
            c.add("rpeer:", "(no name)");   // the peer's address has no reverse name
        for (QByteArray piece : inner.split(' ')) {
            piece = piece.trimmed();
            while (!piece.isEmpty() && (piece.startsWith('[') || piece.startsWith('(')))
                piece.remove(0, 1);
            while (!piece.isEmpty() && (piece.endsWith(']') || piece.endsWith(')')))
                piece.chop(1);
            if (looksLikeHost(piece) && !piece.contains('@'))
                c.add("rhost:", piece);
        }
    }
    const qsizetype lb = lv.indexOf('['), rb = lv.indexOf(']', lb + 1);
    if (lb >= 0 && rb > lb) {
        const QByteArray ip = lv.mid(lb + 1, rb - lb - 1);
        if (isIpv4(ip)) {
            c.add("rip:", ip);
            c.add("rnet:", NetworkOfAddress(ip));
        }
    }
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
        else if (c >= '0' && c <= '9')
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
    if (subject.trimmed().isEmpty())
        c.add("s:", "(none)");
    c.words("s:", subject);
    {
        // Neighbouring word pairs carry phrases ("click here", "your account").
        const FoldTable &f = fold();
        QByteArray prev, w;
        auto flush = [&] {
            if (w.isEmpty())
                return;
            if (!prev.isEmpty())
                c.add("s2:", prev.left(kMaxWord) + ' ' + w.left(kMaxWord));
            prev = w;
            w.clear();
        };
        for (char ch : subject) {
            const auto u = static_cast<unsigned char>(ch);
            if (f.word[u])
                w += char(f.to[u]);
            else
                flush();
        }
        flush();
    }
    wordCharsets(c, "sch:", msg.headerValue("Subject"));
    wordCharsets(c, "nch:", msg.headerValue("From"));
    int upper = 0, letters = 0;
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

    const QByteArray name = decoded(msg.fromName(), charset);
    if (name.trimmed().isEmpty())
        c.add("n:", "(none)");
    c.words("n:", name);

    const QByteArray from = lower(msg.fromAddress());
    const QByteArray fromDomain = domainOf(from);
    if (from.isEmpty()) {
        c.add("f:", "(none)");
    } else {
        c.add("f:", from.left(kMaxValue * 2));
        const qsizetype at = from.lastIndexOf('@');
        if (at > 0)
            c.add("fl:", from.left(at).left(kMaxValue));
        c.add("fd:", fromDomain);
        c.add("fd:", parentDomain(fromDomain));
    }

    int hops = 0;
    QByteArray firstReceived;
    for (const HeaderField &h : msg.fields()) {
        const QByteArray n = lower(h.name);
        if (n.size() <= 40)
            c.add("h:", n);
        if (n == "received") {
            if (hops == 0)
                firstReceived = h.value;
            if (++hops <= kMaxHops)
                receivedHop(c, h.value);
        } else if (n == "reply-to") {
            const QByteArray d = domainOf(MailAddress::parseFirst(h.value).address);
            c.add("rt:", d.isEmpty() ? QByteArray("(none)") : d == fromDomain ? QByteArray("(same)") : d);
        } else if (n == "return-path") {
            const QByteArray d = domainOf(h.value);
            c.add("rp:", d.isEmpty() ? QByteArray("(empty)") : d == fromDomain ? QByteArray("(same)") : d);
        } else if (n == "message-id") {
            const QByteArray d = domainOf(h.value);
            c.add("mid:", d.isEmpty() ? QByteArray("(odd)") : d);
            const qsizetype at = h.value.lastIndexOf('@');
            c.add("midshape:", shapeOf(at > 0 ? h.value.left(at) : h.value));
        } else if (n == "to" || n == "cc") {
            const QByteArray v = lower(h.value);
            const int count = int(v.count('@'));
            c.add(n == "to" ? "to:" : "cc:", QByteArray::number(qMin(count, 5)));
            if (v.contains("undisclosed"))
                c.add("to:", "(undisclosed)");
            const QByteArray d = domainOf(MailAddress::parseFirst(h.value).address);
            if (n == "to")
                c.add("tod:", d.isEmpty() ? QByteArray("(none)") : d == fromDomain ? QByteArray("(same)") : d);
        } else if (n == "date") {
            const QByteArray v = h.value.trimmed();
            const qsizetype sp = v.lastIndexOf(' ');
            c.add("dtz:", sp >= 0 ? v.mid(sp + 1).left(12) : QByteArray("(none)"));
            c.add("dshape:", shapeOf(v).left(24));
        } else if (n == "x-mailer" || n == "user-agent") {
            const QByteArray v = lower(h.value);
            c.add("xm:", v.left(kMaxValue));
            c.words("xmw:", v);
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
    if (msg.headerValue("Message-ID").isEmpty())
        c.add("mid:", "(none)");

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
