#include "review/logic/MimeWalk.h"

#include "engine/Base64Decoder.h"
#include "engine/HeaderDecoder.h"
#include "mail/SessionError.h"
#include "platform/Codec.h"
#include "review/logic/HtmlToText.h"

namespace qf {

namespace {

constexpr int kMaxParts = 10000;
const QByteArray kSeparator(24, '-');

QByteArray upper(const QByteArray &t)
{
    return t.toUpper();
}

// `key` searched as written first, then without case (mailers that write "Boundary=").
qsizetype findKey(const QByteArray &text, QByteArrayView key)
{
    const qsizetype at = text.indexOf(key);
    return at >= 0 ? at : upper(text).indexOf(key.toByteArray().toUpper());
}

// A parameter's value: quoted up to the closing quote, else up to ";" or white space.
QByteArray paramValue(const QByteArray &value, QByteArrayView name)
{
    const QByteArray u = upper(value);
    const QByteArray key = name.toByteArray().toUpper() + "=";
    qsizetype at = -1;
    for (qsizetype from = 0; (at = u.indexOf(key, from)) >= 0; from = at + 1) {
        // A whole parameter name, not the tail of another ("filename=" for "name=").
        if (at == 0 || value[at - 1] == ';' || value[at - 1] == ' ' || value[at - 1] == '\t')
            break;
    }
    if (at < 0)
        return {};
    qsizetype i = at + key.size();
    if (i < value.size() && value[i] == '"') {
        const qsizetype end = value.indexOf('"', i + 1);
        return value.mid(i + 1, end < 0 ? -1 : end - i - 1);
    }
    qsizetype end = i;
    while (end < value.size() && value[end] != ';' && value[end] != ' ' && value[end] != '\t')
        ++end;
    return value.mid(i, end - i);
}

struct Header {
    QByteArray contentType;
    QByteArray transferEncoding;
    qsizetype end = 0;   // index of the blank line (or of the end of the range)
};

// The header block of lines [from, to): the fields the walk needs, unfolded.
Header readHeader(const QByteArrayList &lines, qsizetype from, qsizetype to)
{
    Header h;
    QByteArray *current = nullptr;
    qsizetype i = from;
    for (; i < to && !lines[i].isEmpty(); ++i) {
        const QByteArray &l = lines[i];
        if ((l[0] == ' ' || l[0] == '\t')) {
            if (current)
                *current += " " + l.trimmed();
            continue;
        }
        current = nullptr;
        const qsizetype colon = l.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = upper(l.left(colon).trimmed());
        if (name == "CONTENT-TYPE" && h.contentType.isEmpty()) {
            h.contentType = l.mid(colon + 1).trimmed();
            current = &h.contentType;
        } else if (name == "CONTENT-TRANSFER-ENCODING" && h.transferEncoding.isEmpty()) {
            h.transferEncoding = l.mid(colon + 1).trimmed();
            current = &h.transferEncoding;
        }
    }
    h.end = i;
    return h;
}

void parseContainer(const QByteArrayList &lines, qsizetype from, qsizetype to,
                    const QByteArray &boundary, int depth, std::vector<MimePart> &parts)
{
    if (boundary.isEmpty() || depth > MimeWalker::kMaxDepth)
        return;
    const QByteArray delimiter = "--" + boundary;
    const QByteArray closing = delimiter + "--";
    std::vector<qsizetype> starts;
    qsizetype i = from;
    for (; i < to; ++i) {
        const QByteArray &l = lines[i];
        if (!l.startsWith(delimiter))
            continue;
        if (l.startsWith(closing))
            break;
        if (l.size() == delimiter.size() || l.mid(delimiter.size()).trimmed().isEmpty())
            starts.push_back(i + 1);
    }
    const qsizetype end = i;
    for (size_t k = 0; k < starts.size() && int(parts.size()) < kMaxParts; ++k) {
        const qsizetype s = starts[k];
        const qsizetype e = k + 1 < starts.size() ? starts[k + 1] - 1 : end;
        const Header h = readHeader(lines, s, e);
        parts.push_back({h.contentType, h.transferEncoding, int(h.end - s)});
        if (upper(h.contentType).contains("MULTIPART"))
            parseContainer(lines, qMin(h.end + 1, e), e, paramValue(h.contentType, "boundary"),
                           depth + 1, parts);
    }
}

QByteArray decodeQuotedPrintable(const QByteArray &t)
{
    QByteArray out;
    out.reserve(t.size());
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] != '=') {
            out += t[i];
            continue;
        }
        if (t.mid(i + 1, 2) == "\r\n") {
            i += 2;
            continue;
        }
        if (t.mid(i + 1, 1) == "\n") {
            i += 1;
            continue;
        }
        bool ok = false;
        const int code = t.mid(i + 1, 2).toInt(&ok, 16);
        if (ok && i + 2 < t.size()) {
            out += char(code);
            i += 2;
        } else {
            out += '=';
        }
    }
    return out;
}

} // namespace

QByteArrayList SplitLines(const QByteArray &text)
{
    QByteArrayList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == '\r' && i + 1 < n && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

QByteArray JoinLines(const QByteArrayList &lines)
{
    QByteArray out;
    qsizetype total = 0;
    for (const QByteArray &l : lines)
        total += l.size() + 2;
    out.reserve(total);
    for (const QByteArray &l : lines)
        out += l + "\r\n";
    return out;
}

int CountLines(const QByteArray &text)
{
    return int(SplitLines(text).size());
}

QByteArray BodyAfterHeader(const QByteArray &message, int headerLines)
{
    const QByteArrayList lines = SplitLines(message);
    return JoinLines(lines.mid(qMin<qsizetype>(headerLines + 1, lines.size())));
}

std::vector<MimePart> ParseMimeParts(const QByteArray &message)
{
    const QByteArrayList lines = SplitLines(message);
    const Header top = readHeader(lines, 0, lines.size());
    std::vector<MimePart> parts;
    if (upper(top.contentType).contains("MULTIPART"))
        parseContainer(lines, qMin(top.end + 1, lines.size()), lines.size(),
                       paramValue(top.contentType, "boundary"), 1, parts);
    return parts;
}

QByteArray DelimiterOf(const QByteArray &contentType)
{
    const qsizetype at = findKey(contentType, "boundary=");
    if (at < 0)
        throw MimeWalkError("no boundary");
    qsizetype i = at + 9;
    QByteArray boundary;
    if (i < contentType.size() && contentType[i] == '"') {
        const qsizetype end = contentType.indexOf('"', i + 1);
        boundary = contentType.mid(i + 1, end < 0 ? -1 : end - i - 1);
    } else {
        qsizetype end = i;
        while (end < contentType.size() && contentType[end] != ';' && contentType[end] != ' '
               && contentType[end] != '\t')
            ++end;
        boundary = contentType.mid(i, end - i);
    }
    if (boundary.isEmpty())
        throw MimeWalkError("empty boundary");
    return "--" + boundary;
}

QByteArray CharsetHintOf(const QByteArray &contentType)
{
    const qsizetype at = findKey(contentType, "charset=");
    return at < 0 ? QByteArray() : contentType.mid(at + 8, 6);
}

QByteArray DecodeTextBody(const QByteArray &body, const QByteArray &contentType,
                          const QByteArray &transferEncoding)
{
    const QByteArray canonical = canonicalCharset(paramValue(contentType, "charset"));
    const QByteArray c = upper(canonical);
    QByteArray shown;
    if (c.isEmpty() || c == "KOI8-R" || c == "KOI8-U" || c == "WINDOWS-1251") {
        shown = DecodeHeaderText(body, CharsetHintOf(contentType), transferEncoding);
    } else {
        const QByteArray cte = upper(transferEncoding);
        QByteArray bytes = body;
        if (cte.contains("BASE64")) {
            const Base64Status status = DecodeBase64Groups(body, bytes);
            if (status != Base64Status::Ok)
                throw SessionError(SessionError::Kind::Protocol, Base64StatusText(status));
        } else if (cte.contains("QUOTED-PRINTABLE")) {
            bytes = decodeQuotedPrintable(body);
        }
        shown = charsetToWin1251(bytes, canonical);
    }
    if (upper(contentType).contains("TEXT/HTML"))
        shown = HtmlToText(shown);
    return shown;
}

MimeWalker::MimeWalker(const QByteArray &bodyText, std::vector<MimePart> parts,
                       QByteArray headerCharset)
    : parts_(std::move(parts)), headerCharset_(std::move(headerCharset))
{
    const QByteArrayList lines = SplitLines(bodyText);
    lines_.assign(lines.begin(), lines.end());
}

void MimeWalker::dropFront(qsizetype count)
{
    if (count > qsizetype(lines_.size()))
        throw MimeWalkError("the body ended early");
    lines_.erase(lines_.begin(), lines_.begin() + count);
}

qsizetype MimeWalker::firstLineWith(const QByteArray &d) const
{
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].contains(d))
            return qsizetype(i);
    return -1;
}

void MimeWalker::dropUntil(const QByteArray &d)
{
    const qsizetype at = firstLineWith(d);
    const qsizetype count = at >= 0 ? at : qsizetype(lines_.size()) - 1;
    if (count > 0)
        dropFront(count);
}

void MimeWalker::run(const QByteArray &contentType)
{
    const QByteArray d = DelimiterOf(contentType);
    const qsizetype first = firstLineWith(d);
    if (first < 0)
        throw MimeWalkError("no delimiter line");
    dropFront(first);
    for (int i = 0; i < int(parts_.size());)
        i = WalkMimePart(i, d) + 1;
}

int MimeWalker::WalkMimePart(int a, const QByteArray &d)
{
    if (a < 0 || a >= int(parts_.size()))
        throw MimeWalkError("more parts in the body than in the part list");
    const MimePart &part = parts_[size_t(a)];
    dropFront(qsizetype(part.headerLines) + 2);
    const QByteArray pct = upper(part.contentType);
    if (pct.contains("TEXT/")) {
        QByteArray body;
        const qsizetype at = firstLineWith(d);
        if (at >= 0) {
            for (qsizetype i = 0; i < at; ++i)
                body += lines_[size_t(i)] + "\r\n";
            const QByteArray &last = lines_[size_t(at)];
            body += last.left(last.indexOf(d));
        }
        const QByteArray shown = DecodeTextBody(body, part.contentType, part.transferEncoding);
        dropUntil(d);
        out_.append(shown);
        out_.append(kSeparator);
    } else if (pct.contains("MULTIPART")) {
        if (depth_ >= kMaxDepth)
            throw MimeWalkError("containers nested too deep");
        const QByteArray e = DelimiterOf(part.contentType);
        const QByteArray closing = e + "--";
        ++depth_;
        for (;;) {
            const qsizetype at = firstLineWith(e);
            if (at < 0)
                break;
            const QByteArray &line = lines_[size_t(at)];
            if (line.indexOf(e) == line.indexOf(closing))
                break;
            dropFront(at);
            a = WalkMimePart(a + 1, e);
        }
        --depth_;
    } else {
        const qsizetype semi = part.contentType.indexOf(';');
        out_.append(w("Тип файла - ") + (semi >= 0 ? part.contentType.left(semi) : QByteArray()));
        const qsizetype name = part.contentType.indexOf("name=");
        out_.append(w("Имя файла - ")
                    + (name >= 0 ? DecodeHeaderText(part.contentType.mid(name + 5), headerCharset_, QByteArray())
                                 : QByteArray()));
        dropUntil(d);
        out_.append(kSeparator);
    }
    return a;
}

} // namespace qf
