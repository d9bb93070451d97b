#include "editors/logic/VCardReader.h"

#include "platform/Codec.h"

#include <QList>
#include <QVector>
#include <QStringDecoder>

#include <algorithm>

namespace qf {

namespace {

struct Property {
    QByteArray name;                   // upper case, group prefix removed
    QList<QByteArray> params;          // as written, upper case (PREF, TYPE=INTERNET,PREF, PREF=1)
    QByteArray value;
};

QByteArray paramValue(const Property &p, const QByteArray &key)
{
    for (const QByteArray &param : p.params)
        if (param.startsWith(key + '='))
            return param.mid(key.size() + 1);
    return QByteArray();
}

bool hasBareParam(const Property &p, const QByteArray &word)
{
    return p.params.contains(word);
}

bool isQuotedPrintable(const Property &p)
{
    return hasBareParam(p, "QUOTED-PRINTABLE") || paramValue(p, "ENCODING") == "QUOTED-PRINTABLE";
}

// Splits "NAME;PARAM;PARAM:value" at the first ":" outside a quoted parameter value.
bool splitProperty(const QByteArray &line, Property *p)
{
    bool quoted = false;
    qsizetype colon = -1;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon < 0)
        return false;
    const QByteArray head = line.left(colon).toUpper();
    p->value = line.mid(colon + 1);
    QList<QByteArray> parts;
    QByteArray part;
    quoted = false;
    for (char c : head) {
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (c == ';' && !quoted) {
            parts.append(part);
            part.clear();
        } else {
            part.append(c);
        }
    }
    parts.append(part);
    p->name = parts.takeFirst().trimmed();
    const qsizetype dot = p->name.lastIndexOf('.');
    if (dot >= 0)
        p->name = p->name.mid(dot + 1);
    for (QByteArray &param : parts)
        p->params.append(param.trimmed());
    return !p->name.isEmpty();
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

QByteArray decodeQuotedPrintable(const QByteArray &in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '=' && i + 2 < in.size() && hexDigit(in[i + 1]) >= 0 && hexDigit(in[i + 2]) >= 0) {
            out.append(char(hexDigit(in[i + 1]) * 16 + hexDigit(in[i + 2])));
            i += 2;
        } else if (in[i] == '=' && i + 1 == in.size()) {
            // a soft line break left at the very end
        } else {
            out.append(in[i]);
        }
    }
    return out;
}

// Backslash escapes of vCard 3.0 and 4.0 text values.
QByteArray unescape(const QByteArray &in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '\\' && i + 1 < in.size()) {
            const char next = in[++i];
            out.append(next == 'n' || next == 'N' ? ' ' : next);
        } else {
            out.append(in[i]);
        }
    }
    return out;
}

// The value's bytes decoded (transfer encoding, then charset) into Windows-1251.
QByteArray textValue(const Property &p)
{
    QByteArray raw = p.value;
    const QByteArray encoding = paramValue(p, "ENCODING");
    if (isQuotedPrintable(p))
        raw = decodeQuotedPrintable(raw);
    else if (encoding == "B" || encoding == "BASE64" || hasBareParam(p, "BASE64"))
        raw = QByteArray::fromBase64(raw);
    raw = unescape(raw);
    const QByteArray charset = paramValue(p, "CHARSET");
    if (!charset.isEmpty()) {
        QStringDecoder named(charset.constData());
        if (named.isValid())
            return toWin1251(named.decode(raw));
    }
    // vCard 3.0 and 4.0 are UTF-8; a 2.1 card without CHARSET may be in the writer's
    // Windows code page, which is never valid UTF-8 when it holds Cyrillic letters.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(raw);
    return utf8.hasError() ? raw : toWin1251(text);
}

// How strongly an EMAIL is preferred: 1 is the most (PREF, TYPE=pref, PREF=1), 100 the
// least (PREF=100), and 101 for an address without a mark.
int preference(const Property &p)
{
    if (hasBareParam(p, "PREF"))
        return 1;
    const QByteArray pref = paramValue(p, "PREF");
    if (!pref.isEmpty()) {
        bool ok = false;
        const int n = pref.toInt(&ok);
        return ok && n >= 1 && n <= 100 ? n : 101;
    }
    for (const QByteArray &param : p.params)
        if (param.startsWith("TYPE=")) {
            for (const QByteArray &type : param.mid(5).split(','))
                if (type.trimmed() == "PREF")
                    return 1;
        }
    return 101;
}

// The structured value's components, split at each ";" that no backslash escapes.
QList<QByteArray> components(const QByteArray &value)
{
    QList<QByteArray> out(1);
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            out.last().append(value[i]).append(value[i + 1]);
            ++i;
        } else if (value[i] == ';') {
            out.append(QByteArray());
        } else {
            out.last().append(value[i]);
        }
    }
    return out;
}

// The file's lines unfolded: a line starting with a blank continues the one before (RFC 6350
// section 3.2; vCard 2.1 keeps that blank, later versions drop it), and a quoted-printable
// value ending in a soft break "=" continues on the next line. Linear in the file's size: what
// a continuation needs of its logical line (the property head's colon and QP mark, the
// version) is found once, when that line starts, so a long folded PHOTO costs no more than
// its bytes.
QList<QByteArray> logicalLines(const QByteArray &data)
{
    QList<QByteArray> out;
    bool version21 = false;
    bool qpLine = false;     // the current logical line's head names QUOTED-PRINTABLE
    bool headDone = false;   // its colon has been seen
    auto takeHead = [&](const QByteArray &last, qsizetype from) {
        const qsizetype colon = last.indexOf(':', from);
        if (colon < 0)
            return;
        headDone = true;
        qpLine = last.left(colon).toUpper().contains("QUOTED-PRINTABLE");
    };
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        QByteArrayView line(data.constData() + start, end - start);
        start = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        const bool qpContinues = !out.isEmpty() && qpLine && out.last().endsWith('=');
        if (qpContinues) {
            out.last().chop(1);
            out.last().append(line);
        } else if (!out.isEmpty() && (line.startsWith(' ') || line.startsWith('\t'))) {
            QByteArray &last = out.last();
            const qsizetype from = last.size();
            last.append(version21 ? line : line.sliced(1));
            if (!headDone)
                takeHead(last, from);
        } else {
            out.append(line.toByteArray());
            headDone = false;
            qpLine = false;
            takeHead(out.last(), 0);
            if (out.last().left(8).toUpper() == "VERSION:")
                version21 = out.last().mid(8).trimmed() == "2.1";
        }
    }
    return out;
}

} // namespace

VCardFile ReadVCards(const QByteArray &data)
{
    VCardFile file;
    QByteArray bytes = data;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    int depth = 0;   // a 2.1 AGENT may hold a card inside a card; only the outer one counts
    QByteArray name, fallbackName;
    // Every address of the card, the most preferred first (ties in the card's order).
    QVector<std::pair<int, QByteArray>> addresses;
    for (const QByteArray &line : logicalLines(bytes)) {
        Property p;
        if (!splitProperty(line, &p))
            continue;
        const QByteArray value = p.value.trimmed().toUpper();
        if (p.name == "BEGIN" && value == "VCARD") {
            if (depth++ == 0) {
                file.isVCard = true;
                name.clear();
                fallbackName.clear();
                addresses.clear();
            }
            continue;
        }
        if (p.name == "END" && value == "VCARD") {
            if (depth > 0 && --depth == 0) {
                std::stable_sort(addresses.begin(), addresses.end(),
                                 [](const auto &a, const auto &b) { return a.first < b.first; });
                QVector<QByteArray> seen;
                for (const auto &[pref, address] : addresses) {
                    if (seen.contains(address))
                        continue;
                    seen << address;
                    file.contacts.append({name.isEmpty() ? fallbackName : name, address});
                }
            }
            continue;
        }
        if (depth != 1)
            continue;
        if (p.name == "FN") {
            name = textValue(p).trimmed();
        } else if (p.name == "N" && fallbackName.isEmpty()) {
            // N is "family;given;additional;prefix;suffix": a card without FN still has a name.
            const QList<QByteArray> parts = components(p.value);
            Property given = p, family = p;
            given.value = parts.value(1);
            family.value = parts.value(0);
            fallbackName = (textValue(given) + ' ' + textValue(family)).trimmed();
        } else if (p.name == "EMAIL") {
            QByteArray candidate = textValue(p).trimmed();
            if (candidate.startsWith("mailto:") || candidate.startsWith("MAILTO:"))
                candidate = candidate.mid(7);
            if (!candidate.isEmpty())
                addresses.append({preference(p), candidate});
        }
    }
    return file;
}

} // namespace qf
