#include "mail/MailAddress.h"

namespace qf {

namespace {

bool isWsp(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void appendCollapsed(QByteArray &out, char c)
{
    if (isWsp(c)) {
        if (!out.isEmpty() && out.back() != ' ')
            out += ' ';
        return;
    }
    out += c;
}

// RFC 5322 section 4.4 (obs-route): "<@relay1,@relay2:user@host>" names user@host.
QByteArray angleAddress(const QByteArray &inside)
{
    QByteArray a = inside.trimmed();
    if (a.startsWith('@')) {
        const qsizetype colon = a.indexOf(':');
        if (colon >= 0)
            a = a.mid(colon + 1).trimmed();
    }
    QByteArray out;
    for (char c : std::as_const(a))
        if (!isWsp(c))
            out += c;
    return out;
}

bool closingQuote(const QByteArray &value, qsizetype open)
{
    for (qsizetype i = open + 1; i < value.size(); ++i) {
        if (value.at(i) == '\\')
            ++i;
        else if (value.at(i) == '"')
            return true;
    }
    return false;
}

// One mailbox of an address list starting at `i`; `i` is left on the "," or ";" that ends
// it, or at the end of the value.
MailAddress parseMailbox(const QByteArray &value, qsizetype &i)
{
    QByteArray phrase;     // display-name words, quotes removed, white space collapsed
    QByteArray plain;      // the same words as written, for an address without brackets
    QByteArray comment;    // the first comment, the name in the old "addr (Name)" form
    QByteArray angle;
    bool haveAngle = false;
    bool haveComment = false;

    const qsizetype n = value.size();
    while (i < n) {
        const char c = value.at(i);
        if (c == '"' && !closingQuote(value, i)) {
            ++i;   // a quote never closed is read as if it were not there
        } else if (c == '"') {
            // RFC 5322 section 3.2.4: quoted-string with backslash quoted-pairs.
            plain += c;
            ++i;
            while (i < n && value.at(i) != '"') {
                if (value.at(i) == '\\' && i + 1 < n) {
                    plain += value.at(i);
                    ++i;
                }
                phrase += value.at(i);
                plain += value.at(i);
                ++i;
            }
            plain += '"';
            ++i;
        } else if (c == '(') {
            // RFC 5322 section 3.2.2: comments nest and may hold quoted-pairs.
            int depth = 1;
            QByteArray text;
            ++i;
            while (i < n && depth > 0) {
                const char d = value.at(i);
                if (d == '\\' && i + 1 < n) {
                    text += value.at(i + 1);
                    i += 2;
                    continue;
                }
                if (d == '(')
                    ++depth;
                else if (d == ')' && --depth == 0) {
                    ++i;
                    break;
                }
                appendCollapsed(text, d);
                ++i;
            }
            if (!haveComment) {
                comment = text.trimmed();
                haveComment = true;
            }
            appendCollapsed(phrase, ' ');
            appendCollapsed(plain, ' ');
        } else if (c == '<') {
            const qsizetype close = value.indexOf('>', i + 1);
            const qsizetype end = close < 0 ? n : close;
            angle = angleAddress(value.mid(i + 1, end - i - 1));
            haveAngle = true;
            i = end + 1;
        } else if (c == ',' || c == ';') {
            // The end of the first mailbox, or an empty list element to step over.
            if (haveAngle || !plain.trimmed().isEmpty())
                break;
            ++i;
        } else if (c == ':' && !haveAngle && !plain.contains('@')) {
            // RFC 5322 section 3.4: "group: mailbox, ...;" — the group name is no mailbox.
            phrase.clear();
            plain.clear();
            comment.clear();
            haveComment = false;
            ++i;
        } else {
            appendCollapsed(phrase, c);
            appendCollapsed(plain, c);
            ++i;
        }
    }

    MailAddress result;
    if (haveAngle) {
        result.address = angle;
        result.name = phrase.trimmed();
        if (result.name.isEmpty())
            result.name = comment;
    } else {
        result.address = plain.trimmed();
        result.name = comment;
    }
    return result;
}

} // namespace

MailAddress MailAddress::parseFirst(const QByteArray &value)
{
    qsizetype i = 0;
    return parseMailbox(value, i);
}

QList<MailAddress> MailAddress::parseAll(const QByteArray &value)
{
    QList<MailAddress> all;
    for (qsizetype i = 0; i < value.size(); ++i) {   // steps over the "," that ended one
        MailAddress m = parseMailbox(value, i);
        if (!m.address.isEmpty())
            all.append(std::move(m));
    }
    return all;
}

QByteArray MailAddress::text() const
{
    QByteArray shownName = name;
    // RFC 5322 section 3.2.3: specials need a quoted-string in a display name.
    static const QByteArray specials = "()<>[]:;@\\,.\"";
    bool needsQuotes = false;
    for (char c : std::as_const(name))
        if (specials.contains(c))
            needsQuotes = true;
    if (needsQuotes) {
        shownName = "\"";
        for (char c : std::as_const(name)) {
            if (c == '"' || c == '\\')
                shownName += '\\';
            shownName += c;
        }
        shownName += '"';
    }
    if (address.isEmpty())
        return shownName;
    if (shownName.isEmpty())
        return '<' + address + '>';
    return shownName + " <" + address + '>';
}

} // namespace qf
