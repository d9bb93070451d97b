#include "mail/EncodedWords.h"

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

struct Word {
    qsizetype end = -1;      // index after "?="
    bool decoded = false;
    QByteArray bytes;
};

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
    const QByteArray cs = charset.toUpper();
    if (!cs.startsWith("ISO") && !cs.startsWith("WINDOWS"))
        return w;
    if (enc == 'Q' || enc == 'q') {
        w.bytes = decodeQ(text);
        w.decoded = true;
    } else if (enc == 'B' || enc == 'b') {
        const auto r = QByteArray::fromBase64Encoding(
            text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        if (r) {
            w.bytes = r.decoded;
            w.decoded = true;
        }
    }
    return w;
}

} // namespace

QByteArray decodeIsoWindowsWords(const QByteArray &value)
{
    QByteArray out;
    out.reserve(value.size());
    qsizetype i = 0;
    qsizetype lastDecodedEnd = -1;   // in `out`, right after the previous decoded word
    qsizetype lastDecodedSrcEnd = -1;
    while (i < value.size()) {
        const qsizetype start = value.indexOf("=?", i);
        if (start < 0) {
            out += value.mid(i);
            break;
        }
        const Word w = readWord(value, start);
        if (w.end < 0) {
            out += value.mid(i, start + 2 - i);
            i = start + 2;
            continue;
        }
        out += value.mid(i, start - i);
        if (w.decoded) {
            // RFC 2047 section 6.2: white space between adjacent encoded words is dropped.
            if (lastDecodedSrcEnd >= 0) {
                bool onlySpace = true;
                for (qsizetype k = lastDecodedSrcEnd; k < start && onlySpace; ++k)
                    onlySpace = isWsp(value.at(k));
                if (onlySpace)
                    out.truncate(lastDecodedEnd);
            }
            out += w.bytes;
            lastDecodedEnd = out.size();
            lastDecodedSrcEnd = w.end;
        } else {
            out += value.mid(start, w.end - start);
            lastDecodedSrcEnd = -1;
        }
        i = w.end;
    }
    return out;
}

} // namespace qf
