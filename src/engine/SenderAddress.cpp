/*
 * Finds, from the Received headers, the public address of the server that handed a message to the
 * provider. Each header value is split into words at parenthesis depth 0, and the text after its
 * "from" and "by" keywords is taken out. The first bracketed text that parses as an IP address
 * becomes the hop's address, in canonical form. The provider's domain comes from the first hop
 * whose "by" host gives one; hops from that domain or with non-public addresses are skipped.
 * CanonicalIpText, IsPublicIp and Ipv6Network share the same IPv4 and IPv6 parsers.
 */
#include "engine/SenderAddress.h"

#include "mail/MailMessage.h"

#include <QHostAddress>

#include <array>
#include <cctype>

namespace qf {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool parseIpv4(const QByteArray &text, std::array<quint8, 4> &out)
{
    // Every hop's host names are tried as addresses first, so this reads in place.
    int part = 0, digits = 0, v = 0;
    for (char c : text) {
        if (c == '.') {
            if (digits == 0 || part == 3)
                return false;
            out[part++] = quint8(v);
            digits = v = 0;
        } else if (c >= '0' && c <= '9' && digits < 3) {
            v = v * 10 + (c - '0');
            if (v > 255)
                return false;
            ++digits;
        } else {
            return false;
        }
    }
    if (part != 3 || digits == 0)
        return false;
    out[3] = quint8(v);
    return true;
}

QByteArray ipv4Text(const quint8 *b)
{
    char text[16];
    char *p = text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            *p++ = '.';
        const int v = b[i];
        // The hundreds and tens digits are written only when present, so 7 gives "7" and 42 gives
        // "42", with no leading zeros.
        if (v >= 100)
            *p++ = char('0' + v / 100);
        if (v >= 10)
            *p++ = char('0' + v / 10 % 10);
        *p++ = char('0' + v % 10);
    }
    return QByteArray(text, p - text);
}

// RFC 5952 section 4: lower case, no leading zeros, the longest run of two or more zero
// groups (the first of equal runs) written as "::".
QByteArray ipv6Text(const Q_IPV6ADDR &a)
{
    quint16 g[8];
    for (int i = 0; i < 8; ++i)
        g[i] = quint16(a[2 * i] << 8 | a[2 * i + 1]);
    int bestStart = -1, bestLen = 0;
    for (int i = 0; i < 8;) {
        if (g[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && g[j] == 0)
            ++j;
        // The strict '>' keeps the first of equal runs and the '>= 2' test leaves a single zero
        // group as "0": 2001:db8:0:0:1:0:0:1 gives "2001:db8::1:0:0:1".
        if (j - i > bestLen && j - i >= 2) {
            bestStart = i;
            bestLen = j - i;
        }
        i = j;
    }
    QByteArray out;
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            out += "::";
            // This jumps to the last group of the run, and the loop's increment then steps past
            // it.
            i += bestLen - 1;
            continue;
        }
        // No ':' is added at the start or right after "::", so the groups 0..0,1 give "::1".
        if (!out.isEmpty() && !out.endsWith(':'))
            out += ':';
        out += QByteArray::number(g[i], 16);
    }
    return out;
}

bool isMappedIpv4(const Q_IPV6ADDR &a)
{
    // The IPv4-mapped form ::ffff:a.b.c.d has ten zero bytes, then two 0xFF bytes, then the four
    // IPv4 bytes.
    for (int i = 0; i < 10; ++i)
        if (a[i] != 0)
            return false;
    return a[10] == 0xFF && a[11] == 0xFF;
}

bool parseIpv6(const QByteArray &text, Q_IPV6ADDR &out)
{
    // A zone ("%eth0") names no host on the Internet.
    if (!text.contains(':') || text.contains('%'))
        return false;
    // Only hex digits, colons and dots pass, so a host name containing other letters or signs is
    // turned down before QHostAddress parses it.
    for (char c : text)
        if (!(isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'))
            return false;
    QHostAddress h;
    if (!h.setAddress(QString::fromLatin1(text)) || h.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    out = h.toIPv6Address();
    return true;
}

bool publicIpv4(const std::array<quint8, 4> &b)
{
    // Non-public ranges: 0/8, 10/8, 127/8, 100.64/10 (second byte 64..127), 169.254/16, 172.16/12
    // (second byte 16..31) and 192.168/16.
    return !(b[0] == 0 || b[0] == 10 || b[0] == 127 || (b[0] == 100 && (b[1] & 0xC0) == 64)
             || (b[0] == 169 && b[1] == 254) || (b[0] == 172 && (b[1] & 0xF0) == 16)
             || (b[0] == 192 && b[1] == 168));
}

// The words of a Received value at parenthesis depth 0, with where each begins; comments
// (which nest and may quote) and the date after ";" are no words.
struct Word {
    QByteArray text;
    qsizetype at;
};

QList<Word> topLevelWords(const QByteArray &v, qsizetype *end)
{
    QList<Word> words;
    int depth = 0;
    qsizetype i = 0;
    const qsizetype n = v.size();
    while (i < n) {
        const char c = v.at(i);
        // A backslash inside a comment skips the next byte, so "\)" does not close it; a skip past
        // the end is clamped when `end` is set below.
        if (c == '\\' && depth > 0) {
            i += 2;
        } else if (c == '(') {
            ++depth;
            ++i;
        } else if (c == ')') {
            if (depth > 0)
                --depth;
            ++i;
        } else if (depth > 0 || isSpace(c)) {
            ++i;
        } else if (c == ';') {
            // The date after ';' is no word; `end` then points at the ';', which bounds the last
            // clause.
            break;
        } else {
            const qsizetype start = i;
            // A word also ends at '(' or ';', so "host(comment)" yields the word "host".
            while (i < n && !isSpace(v.at(i)) && v.at(i) != '(' && v.at(i) != ';')
                ++i;
            words.append({v.mid(start, i - start), start});
        }
    }
    *end = std::min(i, n);
    return words;
}

bool isKeyword(const QByteArray &w)
{
    static const char *keys[] = {"from", "by", "via", "with", "id", "for"};
    for (const char *k : keys)
        if (w.compare(k, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

struct Hop {
    bool hasFrom = false;
    QByteArray fromHost;   // the name the receiving server verified, else the one given
    QByteArray byHost;
    QByteArray address;    // canonical; empty when no bracket holds an address
};

// The clause that follows keyword `key`: its raw text up to the next keyword.
QByteArray clauseText(const QByteArray &v, const QList<Word> &words, qsizetype valueEnd, const char *key,
                      QByteArray *firstWord)
{
    for (qsizetype k = 0; k < words.size(); ++k) {
        if (words[k].text.compare(key, Qt::CaseInsensitive) != 0)
            continue;
        // The clause runs up to the next keyword word, or to the end of the value when none
        // follows.
        qsizetype stop = valueEnd;
        for (qsizetype j = k + 1; j < words.size(); ++j)
            if (isKeyword(words[j].text)) {
                stop = words[j].at;
                break;
            }
        const qsizetype start = words[k].at + words[k].text.size();
        if (firstWord)
            *firstWord = k + 1 < words.size() && words[k + 1].at < stop ? words[k + 1].text : QByteArray();
        return v.mid(start, stop - start);
    }
    return QByteArray();
}

Hop readHop(const QByteArray &v)
{
    Hop hop;
    qsizetype end = 0;
    const QList<Word> words = topLevelWords(v, &end);
    // The "by" host is read even for hops without "from", since such a hop can still set the
    // provider domain.
    clauseText(v, words, end, "by", &hop.byHost);
    // "from" counts only as the first word of the value.
    hop.hasFrom = !words.isEmpty() && words.first().text.compare("from", Qt::CaseInsensitive) == 0;
    if (!hop.hasFrom)
        return hop;
    QByteArray given;
    const QByteArray clause = clauseText(v, words, end, "from", &given);
    hop.fromHost = given;

    // "(name [address])": the name the receiving server found for the address is preferred
    // to the one the sender gave about itself.
    for (qsizetype open = clause.indexOf('('); open >= 0; open = clause.indexOf('(', open + 1)) {
        const qsizetype close = clause.indexOf(')', open);
        const QByteArray comment = clause.mid(open + 1, (close < 0 ? clause.size() : close) - open - 1).trimmed();
        const QByteArray name = comment.left(comment.indexOf(' ')).trimmed();
        if (!name.isEmpty() && !name.startsWith('[') && !name.contains('=') && comment.contains('[')) {
            hop.fromHost = name;
            break;
        }
    }
    // The first bracket whose text is an address wins; brackets with other text are skipped, and
    // an unclosed one ends the search with no address.
    for (qsizetype open = clause.indexOf('['); open >= 0; open = clause.indexOf('[', open + 1)) {
        const qsizetype close = clause.indexOf(']', open);
        if (close < 0)
            break;
        hop.address = CanonicalIpText(clause.mid(open + 1, close - open - 1));
        if (!hop.address.isEmpty())
            break;
    }
    return hop;
}

// The last two labels of a host name, lower case; empty for an address or a bare name.
QByteArray domainOf(QByteArray host)
{
    // An address, bracketed or bare, has no domain.
    if (host.startsWith('[') || !CanonicalIpText(host).isEmpty())
        return QByteArray();
    while (host.endsWith('.'))
        host.chop(1);
    host = host.toLower();
    const qsizetype last = host.lastIndexOf('.');
    // "mx1.mail.example.net." gives "example.net"; a name with no dot, or only a leading one,
    // gives empty.
    if (last <= 0)
        return QByteArray();
    const qsizetype before = host.lastIndexOf('.', last - 1);
    return host.mid(before + 1);
}

} // namespace

QByteArray CanonicalIpText(const QByteArray &raw)
{
    QByteArray text = raw.trimmed();
    // The "IPv6:" prefix of a mail address literal is dropped, in any letter case.
    if (text.left(5).compare("IPv6:", Qt::CaseInsensitive) == 0)
        text = text.mid(5);
    std::array<quint8, 4> v4;
    if (parseIpv4(text, v4))
        return ipv4Text(v4.data());
    Q_IPV6ADDR v6;
    if (!parseIpv6(text, v6))
        return QByteArray();
    if (isMappedIpv4(v6))
        return ipv4Text(&v6[12]);
    return ipv6Text(v6);
}

bool IsPublicIp(const QByteArray &canonical)
{
    std::array<quint8, 4> v4;
    if (parseIpv4(canonical, v4))
        return publicIpv4(v4);
    Q_IPV6ADDR a;
    if (!parseIpv6(canonical, a))
        return false;
    if (isMappedIpv4(a))
        return publicIpv4({a[12], a[13], a[14], a[15]});
    bool zeroUpTo15 = true;
    for (int i = 0; i < 15; ++i)
        zeroUpTo15 = zeroUpTo15 && a[i] == 0;
    if (zeroUpTo15 && a[15] <= 1)
        return false;   // "::" and "::1"
    if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80)
        return false;   // fe80::/10, link-local
    if ((a[0] & 0xFE) == 0xFC)
        return false;   // fc00::/7, unique local
    return true;
}

QByteArray Ipv6Network(const QByteArray &canonical)
{
    Q_IPV6ADDR a;
    if (!parseIpv6(canonical, a) || isMappedIpv4(a))
        return QByteArray();
    // The low 64 bits are cleared: 2001:db8:1:2:3:4:5:6 gives "2001:db8:1:2::".
    for (int i = 8; i < 16; ++i)
        a[i] = 0;
    return ipv6Text(a);
}

QByteArray SenderAddressOfChain(const QList<QByteArray> &received)
{
    QList<Hop> hops;
    hops.reserve(received.size());
    QByteArray providerDomain;
    for (const QByteArray &value : received) {
        hops.append(readHop(value));
        // The first hop whose "by" host yields a domain sets it; later hops do not change it.
        if (providerDomain.isEmpty())
            providerDomain = domainOf(hops.last().byHost);
    }
    for (const Hop &hop : std::as_const(hops)) {
        if (!hop.hasFrom || hop.address.isEmpty())
            continue;   // a local pickup, or a hop that names no address
        // A hop whose "from" host is in the provider's own domain is its internal relay, not the
        // sender.
        if (!providerDomain.isEmpty() && domainOf(hop.fromHost) == providerDomain)
            continue;
        if (!IsPublicIp(hop.address))
            continue;
        return hop.address;
    }
    return QByteArray();
}

QByteArray SenderAddressOf(const MailMessage &msg)
{
    return SenderAddressOfChain(msg.headerValues("Received"));
}

} // namespace qf
