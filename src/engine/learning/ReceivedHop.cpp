/*
 * Reads the text of one Received header into a Hop and derives facts from it. ParseHop copies the
 * trimmed value into hop.line with a leading space, mapping every byte through fold(). It then
 * points the helo, rdns, ip, by and with views into that copy, so they hold only until the same
 * Hop is parsed again. HeloClass and LooksDynamic judge a parsed Hop; the IPv4 helpers take any
 * view, hop.ip included.
 */
#include "engine/learning/ReceivedHop.h"

#include "engine/learning/ByteViews.h"

namespace qf::learning {

using namespace views;

namespace {

constexpr int kMaxName = 48;   // host names are cut here

bool looksLikeHost(View s)
{
    return s.contains('.') && !IsIpv4(s) && s.size() <= 80;
}

// The first IPv4 address in `text`, bracketed or bare.
View firstIpv4(View text)
{
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && !isDigit(text[i]))
            ++i;
        qsizetype end = i;
        while (end < text.size() && (isDigit(text[end]) || text[end] == '.'))
            ++end;
        // A digit run directly after a byte that isWordByte accepts belongs to a longer word, so
        // the whole run is skipped.
        const bool alone = i == 0 || !isWordByte(text[i - 1]);
        if (alone && end > i && IsIpv4(text.sliced(i, end - i)))
            return text.sliced(i, end - i);
        i = end;
    }
    return View();
}

View wordAt(View text, qsizetype at)
{
    while (at < text.size() && text[at] == ' ')
        ++at;
    qsizetype end = at;
    while (end < text.size() && text[end] != ' ' && text[end] != '(' && text[end] != ')')
        ++end;
    return mid(text, at, end - at);
}

} // namespace

bool IsIpv4(View s)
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

bool IsPrivateIpv4(View ip)
{
    if (ip.startsWith("10.") || ip.startsWith("127.") || ip.startsWith("192.168.") || ip.startsWith("169.254."))
        return true;
    if (!ip.startsWith("172."))
        return false;
    int second = 0;
    for (qsizetype i = 4; i < ip.size() && isDigit(ip[i]); ++i)
        second = second * 10 + (ip[i] - '0');
    return second >= 16 && second <= 31;
}

View NetworkOf(View ip)
{
    const qsizetype dot = lastOf(ip, '.');
    return dot < 0 ? ip : ip.first(dot);
}

void ParseHop(View value, Hop &hop)
{
    hop.helo = hop.rdns = hop.ip = hop.by = hop.with = View();
    hop.forged = false;
    const View trimmed = value.trimmed();
    // The leading space lets " from " and " by " match at the very start of the line too.
    hop.line.resize(trimmed.size() + 1);
    char *to = hop.line.data();
    to[0] = ' ';
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const char c = char(fold().to[byteAt(trimmed, i)]);
        to[i + 1] = c == '\t' ? ' ' : c;   // unfolding keeps the tab that began a continuation line
    }
    View lv(hop.line);
    // The date stamp after the last ';' is left out of every search below.
    const qsizetype semi = lastOf(lv, ';');
    if (semi >= 0)
        lv = lv.first(semi);
    const qsizetype from = lv.indexOf(" from ");
    // " by " is searched only after " from ", and " with " only after " by ". Without " by ", the
    // from part runs to the end.
    qsizetype by = lv.indexOf(" by ", from < 0 ? 0 : from);
    if (by < 0)
        by = lv.size();
    else
        hop.by = left(wordAt(lv, by + 4), kMaxName);
    const qsizetype with = by < lv.size() ? lv.indexOf(" with ", by) : -1;
    if (with >= 0)
        hop.with = left(wordAt(lv, with + 6), 20);
    if (from < 0)
        return;
    const View part = mid(lv, from + 6, by - from - 6);
    const View first = wordAt(part, 0);
    const qsizetype exim = part.indexOf("helo=");
    const qsizetype qmail = part.indexOf("(helo ");
    View name;   // the peer's name as the receiving host found it
    // When "helo=" or "(helo " is present, the peer's claim follows that marker and the first word
    // is the receiving host's name for it. Otherwise the first word is the HELO, and the name is
    // the first piece inside the parentheses that looksLikeHost accepts, after brackets and any
    // "user@" are stripped. In the example above, helo and name are both "mail.example.net".
    if (exim >= 0 || qmail >= 0) {
        hop.helo = exim >= 0 ? wordAt(part, exim + 5) : wordAt(part, qmail + 6);
        name = first;
    } else {
        hop.helo = first;
        const qsizetype open = part.indexOf('(');
        if (open >= 0) {
            const View inside = part.sliced(open + 1);
            for (qsizetype i = 0; i <= inside.size();) {
                const qsizetype space = firstOf(inside, ' ', ' ', i);
                View piece = inside.sliced(i, space - i);
                i = space + 1;
                while (!piece.isEmpty() && (piece.front() == '[' || piece.front() == '('))
                    piece = piece.sliced(1);
                while (!piece.isEmpty() && (piece.back() == ']' || piece.back() == ')'))
                    piece.chop(1);
                const qsizetype at = piece.indexOf('@');   // ident: "root@host"
                if (at >= 0)
                    piece = piece.sliced(at + 1);
                if (looksLikeHost(piece)) {
                    name = piece;
                    break;
                }
            }
        }
    }
    while (!hop.helo.isEmpty() && hop.helo.front() == '[')
        hop.helo = hop.helo.sliced(1);
    while (!hop.helo.isEmpty() && hop.helo.back() == ']')
        hop.helo.chop(1);
    hop.helo = left(hop.helo, kMaxName);
    if (looksLikeHost(name))
        hop.rdns = left(name, kMaxName);
    hop.ip = firstIpv4(part);
    hop.forged = part.contains("may be forged");
}

const char *HeloClass(const Hop &hop)
{
    // The checks run in order and the first that holds decides. For example, helo
    // "mail.example.net" with the same rdns gives "same".
    if (hop.helo.isEmpty())
        return "none";
    if (IsIpv4(hop.helo))
        return "address";
    if (!hop.helo.contains('.'))
        return "bare";
    if (hop.rdns.isEmpty())
        return "no-rdns";
    if (hop.helo == hop.rdns)
        return "same";
    return parentDomain(hop.helo) == parentDomain(hop.rdns) ? "same-domain" : "other";
}

std::array<View, 4> OctetsOf(View ip)
{
    std::array<View, 4> parts;
    qsizetype at = 0;
    for (int i = 0; i < 4; ++i) {
        // The fourth part runs to the end of the view. With fewer than three dots, all four parts
        // come back empty.
        const qsizetype dot = i < 3 ? ip.indexOf('.', at) : ip.size();
        if (dot < 0)
            return {};
        parts[size_t(i)] = ip.sliced(at, dot - at);
        at = dot + 1;
    }
    return parts;
}

bool LooksDynamic(const Hop &hop)
{
    if (hop.rdns.isEmpty() || hop.ip.isEmpty())
        return false;
    const std::array<View, 4> octets = OctetsOf(hop.ip);
    for (int i = 2; i < 4; ++i) {
        bool found = false;
        const View o = octets[size_t(i)];
        for (qsizetype at = hop.rdns.indexOf(o); at >= 0 && !found; at = hop.rdns.indexOf(o, at + 1)) {
            const qsizetype end = at + o.size();
            found = (at == 0 || !isDigit(hop.rdns[at - 1])) && (end >= hop.rdns.size() || !isDigit(hop.rdns[end]));
        }
        if (!found)
            return false;
    }
    return true;
}

} // namespace qf::learning
