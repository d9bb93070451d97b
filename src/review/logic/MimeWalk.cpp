/*
 * Turns a stored or fetched message into the viewer's text in two passes that must agree.
 * ParseMimeParts reads the header tree first into a flat list of MimePart, in document order, with
 * each container listed before its children. A MimeWalker then moves a position through the body
 * in CR LF line form, from delimiter to delimiter, and takes the next list entry at each part. For
 * text parts it appends the decoded text; for other parts it appends a type line and a name line;
 * a separator follows each part. When the list and the body disagree, or a boundary is missing,
 * MimeWalkError is thrown, and DecodeTextBody keeps the shown text within kMaxShownText.
 */
#include "review/logic/MimeWalk.h"

#include "engine/Base64Decoder.h"
#include "engine/HeaderDecoder.h"
#include "mail/EncodedWords.h"
#include "mail/SessionError.h"
#include "platform/Codec.h"
#include "review/logic/HtmlToText.h"

namespace qf {

namespace {

// Caps how many parts parseContainer adds to the list, however many delimiter lines the body
// holds.
constexpr int kMaxParts = 10000;
// The line of 24 dashes appended after each part the walker shows.
const QByteArray kSeparator(24, '-');

QByteArray upper(const QByteArray &t)
{
    return t.toUpper();
}

// `key` searched as written first, then without case (mailers that write "Boundary=").
qsizetype findKey(const QByteArray &text, QByteArrayView key)
{
    const qsizetype at = text.indexOf(key);
    // toUpper keeps the length, so an index found in the upper-cased copy is also valid in the
    // original text.
    return at >= 0 ? at : upper(text).indexOf(key.toByteArray().toUpper());
}

// A parameter's value: quoted up to the closing quote, else up to ";" or white space.
QByteArray paramValue(const QByteArray &value, QByteArrayView name)
{
    const QByteArray u = upper(value);
    const QByteArray key = name.toByteArray().toUpper() + "=";
    qsizetype at = -1;
    // Only an occurrence at a parameter's start ends the search: in "attachment; filename=x" the
    // key "NAME=" matches after "FILE" and is passed over. When no occurrence qualifies, the loop
    // leaves `at` at -1.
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
        // A quoted value with no closing quote runs to the end of the header value.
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
    QByteArray disposition;
    qsizetype end = 0;   // index of the blank line (or of the end of the range)
};

using LineViews = std::vector<QByteArrayView>;

// The lines of a text as views into it (CR LF, LF or CR ends a line).
LineViews lineViews(QByteArrayView text)
{
    LineViews lines;
    const char *d = text.data();
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (d[i] != '\r' && d[i] != '\n')
            continue;
        // The views point into `text`, so the text must outlive them. A line's end is not part of
        // its view, and no empty line is added after a final line end.
        lines.emplace_back(d + start, i - start);
        if (d[i] == '\r' && i + 1 < n && d[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.emplace_back(d + start, n - start);
    return lines;
}

// The header block of lines [from, to): the fields the walk needs, unfolded.
Header readHeader(const LineViews &lines, qsizetype from, qsizetype to)
{
    Header h;
    QByteArray *current = nullptr;
    qsizetype i = from;
    // The header block stops at the first empty line or at `to`, whichever comes first.
    for (; i < to && !lines[i].isEmpty(); ++i) {
        const QByteArrayView l = lines[i];
        if ((l[0] == ' ' || l[0] == '\t')) {
            // Bounded: a folded field is read as far as a header line may reasonably go.
            if (current && current->size() < 64 * 1024)
                *current += " " + l.trimmed().toByteArray();
            continue;
        }
        // Any line that is not a continuation ends the folding of the field before it, even a line
        // without a colon.
        current = nullptr;
        const qsizetype colon = l.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = l.first(colon).trimmed().toByteArray().toUpper();
        QByteArray *field = name == "CONTENT-TYPE"                ? &h.contentType
                            : name == "CONTENT-TRANSFER-ENCODING" ? &h.transferEncoding
                            : name == "CONTENT-DISPOSITION"       ? &h.disposition
                                                                  : nullptr;
        // Only the first occurrence of each field is kept. A repeated field leaves `current` null,
        // so its continuation lines are dropped as well.
        if (field && field->isEmpty()) {
            *field = l.sliced(colon + 1).trimmed().toByteArray();
            current = field;
        }
    }
    h.end = i;
    return h;
}

void parseContainer(const LineViews &lines, qsizetype from, qsizetype to,
                    const QByteArray &boundary, int depth, std::vector<MimePart> &parts)
{
    // An empty boundary, or nesting past kMaxDepth, adds no parts; the container itself is already
    // in the list.
    if (boundary.isEmpty() || depth > MimeWalker::kMaxDepth)
        return;
    const QByteArray delimiter = "--" + boundary;
    const QByteArray closing = delimiter + "--";
    std::vector<qsizetype> starts;
    qsizetype i = from;
    for (; i < to; ++i) {
        const QByteArrayView l = lines[i];
        if (!l.startsWith(delimiter))
            continue;
        if (l.startsWith(closing))
            break;
        // A line that only starts with the delimiter and goes on with other text, as another
        // boundary with the same prefix would, starts no part.
        if (l.size() == delimiter.size() || l.sliced(delimiter.size()).trimmed().isEmpty())
            starts.push_back(i + 1);
    }
    // `end` is the index of the closing delimiter line, or `to` when there is none.
    const qsizetype end = i;
    for (size_t k = 0; k < starts.size() && int(parts.size()) < kMaxParts; ++k) {
        const qsizetype s = starts[k];
        // starts[k + 1] - 1 is the index of the next delimiter line, and ranges exclude their end,
        // so a part never takes that line.
        const qsizetype e = k + 1 < starts.size() ? starts[k + 1] - 1 : end;
        const Header h = readHeader(lines, s, e);
        // The container is pushed before its children are parsed, so the list is in the same order
        // in which WalkMimePart meets the parts.
        parts.push_back({h.contentType, h.transferEncoding, int(h.end - s), h.disposition});
        if (upper(h.contentType).contains("MULTIPART"))
            parseContainer(lines, qMin(h.end + 1, e), e, paramValue(h.contentType, "boundary"),
                           depth + 1, parts);
    }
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

// RFC 2045 section 6.7: "=XX" is a byte; "=" ending a line (after any blanks) is a soft line
// break, joined with the next line; anything else is kept as written.
QByteArray decodeQuotedPrintable(QByteArrayView t)
{
    QByteArray out;
    out.reserve(t.size());
    const qsizetype n = t.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = t[i];
        if (c != '=') {
            out += c;
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && (t[j] == ' ' || t[j] == '\t'))
            ++j;
        if (j == n) {
            // "=" followed only by blanks up to the end of the text is dropped.
            i = j;   // a soft break at the very end
            continue;
        }
        if (t[j] == '\r' || t[j] == '\n') {
            // "=" and blanks before a line end are dropped together with that line end, which
            // joins the two lines.
            i = (t[j] == '\r' && j + 1 < n && t[j + 1] == '\n') ? j + 1 : j;
            continue;
        }
        // Two hex digits must follow: "=C0" gives the byte 0xC0, while "=G1" keeps the "=" and
        // then copies "G1" as text.
        const int hi = i + 2 < n ? hexDigit(t[i + 1]) : -1;
        const int lo = i + 2 < n ? hexDigit(t[i + 2]) : -1;
        if (hi >= 0 && lo >= 0) {
            out += char(hi * 16 + lo);
            i += 2;
        } else {
            out += '=';
        }
    }
    return out;
}

// RFC 2231 section 4: "%XX" codes of an extended parameter value.
QByteArray percentDecoded(const QByteArray &t)
{
    QByteArray out;
    out.reserve(t.size());
    for (qsizetype i = 0; i < t.size(); ++i) {
        // "%41" gives "A"; a "%" without two hex digits after it is copied as it is.
        const int hi = t[i] == '%' && i + 2 < t.size() ? hexDigit(t[i + 1]) : -1;
        const int lo = hi >= 0 ? hexDigit(t[i + 2]) : -1;
        if (hi >= 0 && lo >= 0) {
            out += char(hi * 16 + lo);
            i += 2;
        } else {
            out += t[i];
        }
    }
    return out;
}

// The parameters of a header value, names upper-cased, quoted values unquoted.
std::vector<std::pair<QByteArray, QByteArray>> parameters(const QByteArray &value)
{
    std::vector<std::pair<QByteArray, QByteArray>> out;
    // Parsing starts after the first ";", so the main value (such as "text/plain") is never taken
    // as a parameter.
    qsizetype i = value.indexOf(';');
    while (i >= 0 && i < value.size()) {
        ++i;
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t'))
            ++i;
        const qsizetype eq = value.indexOf('=', i);
        if (eq < 0)
            break;
        const QByteArray name = value.mid(i, eq - i).trimmed().toUpper();
        qsizetype j = eq + 1;
        while (j < value.size() && (value[j] == ' ' || value[j] == '\t'))
            ++j;
        QByteArray v;
        if (j < value.size() && value[j] == '"') {
            for (++j; j < value.size() && value[j] != '"'; ++j) {
                // Inside quotes a backslash is dropped and the byte after it is kept as written.
                if (value[j] == '\\' && j + 1 < value.size())
                    ++j;
                v += value[j];
            }
            // No ";" after the value sets `i` to -1 and ends the loop.
            i = value.indexOf(';', j);
        } else {
            const qsizetype semi = value.indexOf(';', j);
            v = value.mid(j, semi < 0 ? -1 : semi - j).trimmed();
            i = semi;
        }
        out.emplace_back(name, v);
    }
    return out;
}

// The RFC 2231 value of parameter `key` ("NAME*", "NAME*0*", "NAME*1", ...), decoded to
// Windows-1251; empty when the value has no such form.
QByteArray extendedParameter(const std::vector<std::pair<QByteArray, QByteArray>> &params, const QByteArray &key)
{
    QByteArray charset;
    QByteArray bytes;
    bool found = false;
    for (const auto &[name, v] : params)
        if (name == key + "*") {
            // "NAME*" holds charset'language'value. Without two quotes the whole value is
            // percent-decoded and the charset stays empty.
            const qsizetype q1 = v.indexOf('\''), q2 = q1 < 0 ? -1 : v.indexOf('\'', q1 + 1);
            charset = q2 < 0 ? QByteArray() : v.left(q1);
            bytes = percentDecoded(q2 < 0 ? v : v.mid(q2 + 1));
            found = true;
        }
    if (!found) {
        // Sections must run 0, 1, 2, ... without a gap, and the first missing number ends the
        // name. "NAME*n*" sections are percent-decoded, plain "NAME*n" ones are taken as written,
        // and only section 0 carries the charset. Example: NAME*0*=utf-8''%D0%A4 and NAME*1=.txt
        // give the bytes D0 A4 then ".txt", which are then converted from UTF-8.
        for (int section = 0; section < 1000; ++section) {
            const QByteArray plain = key + "*" + QByteArray::number(section);
            bool here = false;
            for (const auto &[name, v] : params) {
                if (name == plain + "*") {
                    QByteArray text = v;
                    if (section == 0) {
                        const qsizetype q1 = v.indexOf('\''), q2 = q1 < 0 ? -1 : v.indexOf('\'', q1 + 1);
                        if (q2 >= 0) {
                            charset = v.left(q1);
                            text = v.mid(q2 + 1);
                        }
                    }
                    bytes += percentDecoded(text);
                    here = true;
                    break;
                }
                if (name == plain) {
                    bytes += v;
                    here = true;
                    break;
                }
            }
            if (!here)
                break;
            found = true;
        }
    }
    if (!found)
        return {};
    const QByteArray canonical = canonicalCharset(charset);
    // With no charset, or with Windows-1251, the bytes are already in the viewer's coding.
    if (canonical.isEmpty() || upper(canonical) == "WINDOWS-1251")
        return bytes;
    return charsetToWin1251(bytes, canonical);
}

QByteArray plainParameter(const std::vector<std::pair<QByteArray, QByteArray>> &params, const QByteArray &key)
{
    for (const auto &[name, v] : params)
        if (name == key)
            return v;
    return {};
}

// The body's bytes with its transfer encoding undone.
QByteArray transferDecoded(QByteArrayView body, const QByteArray &transferEncoding)
{
    const QByteArray cte = upper(transferEncoding);
    if (cte.contains("BASE64")) {
        QByteArray bytes;
        const Base64Status status = DecodeBase64Groups(body.toByteArray(), bytes);
        // A damaged base64 body becomes a protocol SessionError carrying the decoder's status
        // text.
        if (status != Base64Status::Ok)
            throw SessionError(SessionError::Kind::Protocol, Base64StatusText(status));
        return bytes;
    }
    if (cte.contains("QUOTED-PRINTABLE"))
        return decodeQuotedPrintable(body);
    // Any other encoding (7bit, 8bit, binary or none) is returned unchanged.
    return body.toByteArray();
}

// At most `limit` bytes of an encoded body, cut at a line's end; base64 cut to whole groups.
QByteArrayView cutEncoded(QByteArrayView body, qsizetype limit, const QByteArray &transferEncoding)
{
    if (body.size() <= limit)
        return body;
    qsizetype end = limit;
    // The cut goes back to just after the last LF within the limit; with limit 100 and an LF at 79
    // it keeps 80 bytes. With no LF in the limit, the cut is made at the limit itself.
    while (end > 0 && body[end - 1] != '\n')
        --end;
    if (end == 0)
        end = limit;
    if (upper(transferEncoding).contains("BASE64")) {
        qsizetype significant = 0;
        for (qsizetype i = 0; i < end; ++i)
            if (body[i] != '\r' && body[i] != '\n' && body[i] != ' ' && body[i] != '\t')
                ++significant;
        // Base64 must end on whole groups of four. With 102 significant characters, extra is 2, so
        // the loop goes back over two significant characters and any line-end or blank bytes on
        // the way.
        for (qsizetype extra = significant % 4; extra > 0 && end > 0; --end)
            if (body[end - 1] != '\r' && body[end - 1] != '\n' && body[end - 1] != ' ' && body[end - 1] != '\t')
                --extra;
    }
    return body.first(end);
}

QByteArray leftOutLine(qsizetype shownBytes)
{
    // The size is given in whole kilobytes: 5000 shown bytes read as 4 KB.
    return w("[... дальше текст не показан: показаны первые ") + QByteArray::number(shownBytes / 1024)
           + w(" КБ ...]");
}

} // namespace

// CR LF, a lone CR and a lone LF each end a line: "a\r\nb" gives ["a", "b"], "a\r\n" gives ["a"],
// and an empty text gives no lines.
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

// Every line gets CR LF, the last one included, so JoinLines(SplitLines(x)) equals
// NormalizeLines(x).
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

namespace {

// Every line ends in CR LF, and there is no other CR or LF.
bool inLineForm(QByteArrayView text)
{
    const char *d = text.data();
    const qsizetype n = text.size();
    // An empty text counts as in form. Any other text must end in CR LF, every CR must be followed
    // by LF, and the extra step past the LF keeps a paired LF from being taken as a lone one.
    bool inForm = n == 0 || (n >= 2 && d[n - 2] == '\r' && d[n - 1] == '\n');
    for (qsizetype i = 0; inForm && i < n; ++i) {
        if (d[i] == '\r') {
            inForm = i + 1 < n && d[i + 1] == '\n';
            ++i;
        } else if (d[i] == '\n') {
            inForm = false;
        }
    }
    return inForm;
}

} // namespace

QByteArray NormalizeLines(QByteArrayView text)
{
    const char *d = text.data();
    const qsizetype n = text.size();
    // A text already in form is copied unchanged and not rebuilt.
    if (inLineForm(text))
        return text.toByteArray();
    QByteArray out;
    out.reserve(n + n / 32 + 2);
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (d[i] != '\r' && d[i] != '\n')
            continue;
        // Each line end of any kind becomes CR LF, and a last line without an end gets one: "a\nb"
        // becomes "a\r\nb\r\n".
        out.append(d + start, i - start).append("\r\n");
        if (d[i] == '\r' && i + 1 < n && d[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        out.append(d + start, n - start).append("\r\n");
    return out;
}

// Counts lines the same way SplitLines splits them: "a\r\nb" gives 2, "a\r\n" gives 1.
int CountLines(const QByteArray &text)
{
    int count = 0;
    const char *d = text.constData();
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (d[i] != '\r' && d[i] != '\n')
            continue;
        ++count;
        if (d[i] == '\r' && i + 1 < n && d[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    return start < n ? count + 1 : count;
}

QByteArray BodyAfterHeader(const QByteArray &message, int headerLines)
{
    // Skip the header lines and the blank line after them, then take the rest in form.
    const char *d = message.constData();
    const qsizetype n = message.size();
    qsizetype i = 0;
    // Skips headerLines + 1 line ends; with 3 header lines it passes them and the blank line. A
    // message shorter than that gives an empty body.
    for (int skip = headerLines + 1; skip > 0 && i < n; --skip) {
        while (i < n && d[i] != '\r' && d[i] != '\n')
            ++i;
        if (i < n && d[i] == '\r' && i + 1 < n && d[i + 1] == '\n')
            ++i;
        ++i;
    }
    return NormalizeLines(QByteArrayView(message).sliced(qMin(i, n)));
}

std::vector<MimePart> ParseMimeParts(const QByteArray &message)
{
    const LineViews lines = lineViews(message);
    const qsizetype count = qsizetype(lines.size());
    const Header top = readHeader(lines, 0, count);
    std::vector<MimePart> parts;
    // Only a multipart message gives parts; a single-part message gives an empty list. The top
    // container is not itself listed.
    if (upper(top.contentType).contains("MULTIPART"))
        parseContainer(lines, qMin(top.end + 1, count), count, paramValue(top.contentType, "boundary"),
                       1, parts);
    return parts;
}

QByteArray DelimiterOf(const QByteArray &contentType)
{
    const qsizetype at = findKey(contentType, "boundary=");
    if (at < 0)
        throw MimeWalkError("no boundary");
    // 9 is the length of "boundary=". An unquoted boundary ends at ";" or at a blank.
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
    // The leading "--" is added, so the result can be searched for directly in the body.
    return "--" + boundary;
}

QByteArray CharsetHintOf(const QByteArray &contentType)
{
    const qsizetype at = findKey(contentType, "charset=");
    // Returns the six bytes after "charset=" exactly as written; a quoted value keeps its opening
    // quote among them.
    return at < 0 ? QByteArray() : contentType.mid(at + 8, 6);
}

QByteArray AttachmentName(const MimePart &part, const QByteArray &headerCharset)
{
    // Content-Type's NAME is tried first, then Content-Disposition's FILENAME. Within each, an RFC
    // 2231 value comes before a plain one.
    for (const auto &[value, key] : {std::pair{part.contentType, QByteArray("NAME")},
                                     std::pair{part.disposition, QByteArray("FILENAME")}}) {
        const auto params = parameters(value);
        const QByteArray extended = extendedParameter(params, key);
        if (!extended.isEmpty())
            return extended;
        const QByteArray plain = plainParameter(params, key);
        if (!plain.isEmpty()) {
            // Encoded words in a name are against RFC 2047 section 5 but what mailers write;
            // words in charsets Qt knows first, KOI8 words by the header decoder's own rules.
            return DecodeHeaderText(decodeEncodedWords(plain), headerCharset, QByteArray());
        }
    }
    return {};
}

QByteArray DecodeTextBody(QByteArrayView body, const QByteArray &contentType,
                          const QByteArray &transferEncoding, qsizetype maxShown)
{
    // With no room left, only this note is returned and the body is not decoded.
    if (maxShown <= 0)
        return w("[... текст не показан: показано достаточно ...]");
    const bool html = upper(contentType).contains("TEXT/HTML");
    // No encoding makes one shown byte of more than eight encoded ones (UTF-8 letters in
    // quoted-printable take six), and HTML markup is dropped: what is read is bounded.
    const qsizetype readLimit = qMax<qsizetype>(maxShown, 0) * (html ? 16 : 8) + 4096;
    const QByteArrayView read = cutEncoded(body, readLimit, transferEncoding);
    const bool cut = read.size() < body.size();
    // A damaged base64 body throws here, as a SessionError from transferDecoded.
    QByteArray shown = transferDecoded(read, transferEncoding);
    const QByteArray canonical = canonicalCharset(paramValue(contentType, "charset"));
    if (!canonical.isEmpty() && upper(canonical) != "WINDOWS-1251") {
        const QByteArray converted = charsetToWin1251(shown, canonical);
        // If conversion gives nothing for a non-empty text, the unconverted bytes are shown
        // instead of nothing.
        if (!converted.isEmpty() || shown.isEmpty())
            shown = converted;
    }
    if (html)
        shown = HtmlToText(shown);
    // The note is added when the decoded text is too long, and also when the encoded input was cut
    // even though what was decoded fits.
    if (shown.size() > maxShown || cut) {
        shown.truncate(qMin(shown.size(), maxShown));
        shown += "\r\n" + leftOutLine(shown.size());
    }
    return shown;
}

MimeWalker::MimeWalker(const QByteArray &bodyText, std::vector<MimePart> parts,
                       QByteArray headerCharset)
    // A body already in form (the usual case) is shared, not copied.
    : body_(inLineForm(bodyText) ? bodyText : NormalizeLines(bodyText)), parts_(std::move(parts)), headerCharset_(std::move(headerCharset))
{
}

void MimeWalker::append(const QByteArray &line)
{
    // The CR LF each line takes when joined is counted as well, so shown_ matches the size of the
    // joined text.
    shown_ += line.size() + 2;
    out_.append(line);
}

void MimeWalker::dropLines(qsizetype count)
{
    for (; count > 0; --count) {
        if (pos_ >= body_.size())
            throw MimeWalkError("the body ended early");
        // Relies on body_ being in line form, so each step passes exactly one CR LF.
        pos_ = body_.indexOf("\r\n", pos_) + 2;
    }
}

qsizetype MimeWalker::lineStartOf(qsizetype at) const
{
    // Never returns a point before pos_, so a match inside text already consumed cannot move the
    // walk backwards.
    if (at <= pos_)
        return pos_;
    const qsizetype lf = body_.lastIndexOf('\n', at - 1);
    return lf < pos_ ? pos_ : lf + 1;
}

void MimeWalker::dropUntil(const QByteArray &d)
{
    const qsizetype at = body_.indexOf(d, pos_);
    if (at >= 0) {
        pos_ = lineStartOf(at);
        return;
    }
    // Not there: all but the last line go.
    if (body_.size() - pos_ > 2)
        pos_ = lineStartOf(body_.size() - 2);
}

void MimeWalker::run(const QByteArray &contentType)
{
    // contentType must be the message's top Content-Type, and parts_ must come from ParseMimeParts
    // of the same message.
    const QByteArray d = DelimiterOf(contentType);
    const qsizetype first = body_.indexOf(d, pos_);
    if (first < 0)
        throw MimeWalkError("no delimiter line");
    // The walk starts at the first delimiter line, which skips the preamble.
    pos_ = lineStartOf(first);
    // Each top-level call returns the index of the last entry it used, nested ones included, so
    // the next call starts after them.
    for (int i = 0; i < int(parts_.size());)
        i = WalkMimePart(i, d) + 1;
}

int MimeWalker::WalkMimePart(int a, const QByteArray &d)
{
    if (a < 0 || a >= int(parts_.size()))
        throw MimeWalkError("more parts in the body than in the part list");
    const MimePart &part = parts_[size_t(a)];
    // pos_ is at the part's delimiter line: that line, the header lines and the blank line go.
    // With headerLines 2, four lines are dropped.
    dropLines(qsizetype(part.headerLines) + 2);
    const QByteArray pct = upper(part.contentType);
    if (pct.contains("TEXT/")) {
        const qsizetype at = body_.indexOf(d, pos_);
        // The text runs up to the next occurrence of the delimiter. With no further delimiter the
        // body is empty.
        const QByteArrayView body = at < 0 ? QByteArrayView() : QByteArrayView(body_).sliced(pos_, at - pos_);
        const QByteArray shown = DecodeTextBody(body, part.contentType, part.transferEncoding,
                                                kMaxShownText - shown_);
        dropUntil(d);
        append(shown);
        append(kSeparator);
    } else if (pct.contains("MULTIPART")) {
        if (depth_ >= kMaxDepth)
            throw MimeWalkError("containers nested too deep");
        const QByteArray e = DelimiterOf(part.contentType);
        const QByteArray closing = e + "--";
        ++depth_;
        for (;;) {
            const qsizetype at = body_.indexOf(e, pos_);
            // The loop stops when no inner delimiter is left, or when the first one found is the
            // closing delimiter.
            if (at < 0 || at == body_.indexOf(closing, pos_))
                break;
            pos_ = lineStartOf(at);
            // Each child uses the next entry of the list; `a` becomes the last entry that child
            // used.
            a = WalkMimePart(a + 1, e);
        }
        --depth_;
    } else {
        const qsizetype semi = part.contentType.indexOf(';');
        // Only the type before the first ";" is shown, and the file's bytes are skipped unread.
        append(w("Тип файла - ") + (semi >= 0 ? part.contentType.left(semi) : QByteArray()));
        const QByteArray name = AttachmentName(part, headerCharset_);
        append(w("Имя файла - ") + (name.isEmpty() ? QByteArray() : '"' + name + '"'));
        dropUntil(d);
        append(kSeparator);
    }
    // The index of the last list entry this part used: the part itself, or its last descendant.
    return a;
}

} // namespace qf
