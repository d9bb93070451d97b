#include "mail/EncodedWords.h"

#include "platform/Codec.h"

namespace qf {

namespace {

bool isWsp(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// RFC 2047 section 4.2: "_" is a space, "=XX" a byte; anything else stands for itself.
QByteArray decodeQ(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '_') {
            out += ' ';
        } else if (c == '=' && i + 2 < text.size() && hexValue(text.at(i + 1)) >= 0
                   && hexValue(text.at(i + 2)) >= 0) {
            out += char(hexValue(text.at(i + 1)) * 16 + hexValue(text.at(i + 2)));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

enum class Treatment {
    Keep,      // left encoded, framing and all
    Raw,       // the decoded bytes as they are
    Convert,   // the decoded bytes converted from `charset` to Windows-1251
};

struct Word {
    qsizetype end = -1;   // index after "?="; -1 when no word starts here
    Treatment treatment = Treatment::Keep;
    QByteArray charset;   // canonical name, for Convert
    QByteArray bytes;     // the payload after B or Q decoding
};

// How the parser treats a word in the charset as written, before its payload is decoded.
Treatment treatmentOf(const QByteArray &charset, QByteArray &canonical)
{
    const QByteArray written = charset.toUpper();
    // The header decoder recognises exactly these words and decodes them its own way.
    if (written == "KOI8-R" || written == "KOI8-U")
        return Treatment::Keep;
    canonical = canonicalCharset(charset);
    // Windows-1251 is the system's own text: its bytes are used as they are, exactly as
    // before other charsets were converted.
    if (canonical == "windows-1251")
        return Treatment::Raw;
    if (!canonical.isEmpty())
        return Treatment::Convert;
    // An unknown name keeps the old rule: ISO-* and WINDOWS-* words give their raw bytes.
    return written.startsWith("ISO") || written.startsWith("WINDOWS") ? Treatment::Raw
                                                                      : Treatment::Keep;
}

// Reads an encoded word "=?charset?X?text?=" starting at `start` (which holds "=?").
Word readWord(const QByteArray &v, qsizetype start)
{
    Word w;
    const qsizetype q1 = v.indexOf('?', start + 2);
    if (q1 < 0 || q1 == start + 2 || q1 + 3 >= v.size() || v.at(q1 + 2) != '?')
        return w;
    const QByteArray charset = v.mid(start + 2, q1 - start - 2);
    for (char c : charset)
        if (isWsp(c) || c == '=')
            return w;
    const char enc = v.at(q1 + 1);
    const qsizetype textStart = q1 + 3;
    const qsizetype close = v.indexOf("?=", textStart);
    if (close < 0)
        return w;
    const QByteArray text = v.mid(textStart, close - textStart);
    for (char c : text)
        if (isWsp(c))
            return w;
    w.end = close + 2;
    const Treatment treatment = treatmentOf(charset, w.charset);
    if (treatment == Treatment::Keep)
        return w;
    if (enc == 'Q' || enc == 'q') {
        w.bytes = decodeQ(text);
        w.treatment = treatment;
    } else if (enc == 'B' || enc == 'b') {
        const auto r = QByteArray::fromBase64Encoding(
            text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        if (r) {
            w.bytes = r.decoded;
            w.treatment = treatment;
        }
    }
    return w;
}

bool onlyWhiteSpace(const QByteArray &v, qsizetype from, qsizetype to)
{
    for (qsizetype k = from; k < to; ++k)
        if (!isWsp(v.at(k)))
            return false;
    return true;
}

} // namespace

QByteArray decodeEncodedWords(const QByteArray &value)
{
    QByteArray out;
    out.reserve(value.size());
    // Adjacent words of one charset are converted together, so that a character whose
    // bytes a mailer split between two words comes out whole.
    QByteArray runCharset;
    QByteArray runBytes;
    const auto flushRun = [&] {
        if (!runCharset.isEmpty())
            out += charsetToWin1251(runBytes, runCharset);
        runCharset.clear();
        runBytes.clear();
    };
    qsizetype i = 0;
    bool previousDecoded = false;
    while (i < value.size()) {
        qsizetype start = value.indexOf("=?", i);
        Word w;
        while (start >= 0) {
            w = readWord(value, start);
            if (w.end >= 0)
                break;
            start = value.indexOf("=?", start + 2);
        }
        if (start < 0) {
            flushRun();
            out += value.mid(i);
            break;
        }
        const bool decoded = w.treatment != Treatment::Keep;
        // RFC 2047 section 6.2: white space between adjacent encoded words is dropped.
        const bool adjacent = decoded && previousDecoded && onlyWhiteSpace(value, i, start);
        if (adjacent && w.treatment == Treatment::Convert && w.charset == runCharset) {
            runBytes += w.bytes;
        } else {
            flushRun();
            if (!adjacent)
                out += value.mid(i, start - i);
            if (w.treatment == Treatment::Convert) {
                runCharset = w.charset;
                runBytes = w.bytes;
            } else if (w.treatment == Treatment::Raw) {
                out += w.bytes;
            } else {
                out += value.mid(start, w.end - start);
            }
        }
        previousDecoded = decoded;
        i = w.end;
    }
    flushRun();
    return out;
}

} // namespace qf
