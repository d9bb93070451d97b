#include "engine/HeaderDecoder.h"

#include "engine/Base64Decoder.h"
#include "engine/Koi8Table.h"
#include "mail/SessionError.h"
#include "platform/Codec.h"

#include <QByteArrayView>

namespace qf {

namespace {

QByteArray asciiUpper(const QByteArray &text)
{
    QByteArray up = text;
    for (char &ch : up)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    return up;
}

int hexValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    return -1;
}

// The code of "=XX" at `i`, or -1. Upper-casing the three characters first, as the decoder
// does, is the same as accepting hex digits of either case.
int qpCodeAt(const QByteArray &text, qsizetype i)
{
    if (i + 2 >= text.size() || text[i] != '=')
        return -1;
    const int hi = hexValue(text[i + 1]);
    const int lo = hexValue(text[i + 2]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// A text and its ASCII upper-cased copy edited in step, so that positions found in the
// upper-cased copy are deletions in the text itself (letter case of the payload is kept).
class CasedText {
public:
    explicit CasedText(const QByteArray &t) : text_(t), upper_(asciiUpper(t)) {}

    const QByteArray &text() const { return text_; }
    qsizetype indexOf(QByteArrayView what) const { return upper_.indexOf(what); }
    bool contains(QByteArrayView what) const { return upper_.contains(what); }

    void remove(qsizetype pos, qsizetype len)
    {
        text_.remove(pos, len);
        upper_.remove(pos, len);
    }

    // Deletes the last two characters, or what is left of them.
    void chopTwo()
    {
        text_.chop(2);
        upper_.chop(2);
    }

    // Deletes every occurrence found from the left, each search going on after the previous
    // match; occurrences that the deletions themselves bring together are not deleted.
    void removeAll(QByteArrayView what)
    {
        qsizetype pos = upper_.indexOf(what);
        if (pos < 0)
            return;
        QByteArray t, u;
        t.reserve(text_.size());
        u.reserve(upper_.size());
        qsizetype from = 0;
        while (pos >= 0) {
            t.append(QByteArrayView(text_).sliced(from, pos - from));
            u.append(QByteArrayView(upper_).sliced(from, pos - from));
            from = pos + what.size();
            pos = upper_.indexOf(what, from);
        }
        t.append(QByteArrayView(text_).sliced(from));
        u.append(QByteArrayView(upper_).sliced(from));
        text_ = std::move(t);
        upper_ = std::move(u);
    }

private:
    QByteArray text_;
    QByteArray upper_;
};

constexpr QByteArrayView kClose = "?=";

// Strips the framing of the encoded words so that their payloads run together. `prefix`
// occurs in `t`. Words separated by exactly one space lose "?= " + prefix; any other
// separation loses every prefix and every "?=", leaving the separator in place.
void joinWords(CasedText &t, QByteArrayView prefix, bool withJoiner)
{
    t.remove(t.indexOf(prefix), prefix.size());
    t.chopTwo();
    if (withJoiner) {
        const QByteArray joiner = QByteArray("?= ").append(prefix);
        if (t.contains(joiner)) {
            t.removeAll(joiner);
            return;
        }
    }
    if (t.contains(prefix)) {
        t.removeAll(prefix);
        t.removeAll(kClose);
    }
}

QByteArray qJoined(const QByteArray &text, QByteArrayView prefix)
{
    CasedText t(text);
    joinWords(t, prefix, true);
    // Whatever stood before the first word is decoded along with the payload.
    return DecodeKoi8Qp(t.text());
}

QByteArray bJoined(const QByteArray &text, QByteArrayView prefix, bool koi8)
{
    CasedText t(text);
    const qsizetype pos = t.indexOf(prefix);
    QByteArray result = t.text().left(pos);
    t.remove(0, pos);
    joinWords(t, prefix, koi8);
    QByteArray bytes;
    if (DecodeBase64Groups(t.text(), bytes) != Base64Status::Ok)
        return t.text(); // the leading text is dropped along with the failed decoding
    result.append(koi8 ? Koi8ToWin(bytes) : bytes);
    return result;
}

template <typename LetterCode>
QByteArray decodeQp(const QByteArray &text, bool softBreaks, LetterCode letterCode)
{
    QByteArray out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const char ch = text[i];
        if (ch == '=') {
            if (softBreaks && i + 2 < n && text[i + 1] == '\r' && text[i + 2] == '\n') {
                i += 3;
                continue;
            }
            const int code = qpCodeAt(text, i);
            if (code >= 0) {
                const int letter = letterCode(static_cast<uchar>(code));
                if (letter >= 0) {
                    out.append(static_cast<char>(letter));
                    i += 3;
                    continue;
                }
            }
        }
        out.append(ch == '_' ? ' ' : ch);
        ++i;
    }
    return out;
}

// Whether the six characters of a message's charset hint name UTF-8: they follow "charset"
// and one more character, so they may begin with the value, its quote or an "=" after a
// space ("utf-8\r", "\"utf-8", "=utf-8", "UTF8;\r"), and may cut the name short ("=\"utf-").
bool hintNamesUtf8(const QByteArray &hint)
{
    QByteArrayView name(hint);
    while (!name.isEmpty() && (name.front() == '=' || name.front() == '"' || name.front() == '\''
                               || name.front() == ' ' || name.front() == '\t'))
        name = name.sliced(1);
    const auto startsWith = [&name](QByteArrayView what) {
        return name.size() >= what.size() && name.first(what.size()).compare(what, Qt::CaseInsensitive) == 0;
    };
    if (startsWith("UTF-8") || startsWith("UTF8"))
        return true;
    // Cut short at the end of the hint: "UTF-" or "UTF" can only be the start of UTF-8 in mail
    // with 8-bit bytes (UTF-7 is 7-bit, UTF-16 is not used for headers).
    return name.size() >= 3 && name.size() < 5 && QByteArrayView("UTF-8").first(name.size()).compare(name, Qt::CaseInsensitive) == 0;
}

bool hasEightBitByte(const QByteArray &text)
{
    for (char ch : text)
        if (static_cast<uchar>(ch) >= 0x80)
            return true;
    return false;
}

} // namespace

QByteArray Koi8ToWin(const QByteArray &text)
{
    QByteArray out = text;
    for (char &ch : out) {
        const int win = Koi8LetterToWin(static_cast<uchar>(ch));
        if (win >= 0)
            ch = static_cast<char>(win);
    }
    return out;
}

QByteArray DecodeKoi8Qp(const QByteArray &text)
{
    return decodeQp(text, false, [](uchar code) { return Koi8LetterToWin(code); });
}

QByteArray DecodeWinQp(const QByteArray &text)
{
    return decodeQp(text, true, [](uchar code) { return IsWinLetterCode(code) ? int(code) : -1; });
}

QByteArray DecodeHeaderText(const QByteArray &text, const QByteArray &charsetHint,
                            const QByteArray &transferHint)
{
    static constexpr QByteArrayView kKoi8RQ = "=?KOI8-R?Q?";
    static constexpr QByteArrayView kKoi8UQ = "=?KOI8-U?Q?";
    static constexpr QByteArrayView kKoi8RB = "=?KOI8-R?B?";
    static constexpr QByteArrayView kKoi8UB = "=?KOI8-U?B?";
    static constexpr QByteArrayView kWinB = "=?WINDOWS-1251?B?";

    // Words in other charsets were already decoded by the message parser; what reaches
    // here still framed is mostly KOI8.
    const QByteArray upper = asciiUpper(text);
    if (upper.contains(kKoi8RQ))
        return qJoined(text, kKoi8RQ);
    if (upper.contains(kKoi8UQ))
        return qJoined(text, kKoi8UQ);
    if (upper.contains(kKoi8RB))
        return bJoined(text, kKoi8RB, true);
    if (upper.contains(kKoi8UB))
        return bJoined(text, kKoi8UB, true);
    if (upper.contains(kWinB))
        return bJoined(text, kWinB, false);

    if (asciiUpper(charsetHint).contains("KOI8"))
        return DecodeKoi8Qp(Koi8ToWin(text));
    // 8-bit UTF-8, as most mail is written today, is read as the same words in Windows-1251
    // would be. Bytes that are not valid UTF-8 take the old path.
    QByteArray value = text;
    if (hintNamesUtf8(charsetHint) && hasEightBitByte(text))
        utf8ToWin1251(text, value);
    if (asciiUpper(transferHint).contains("BASE64")) {
        QByteArray bytes;
        const Base64Status status = DecodeBase64Groups(value, bytes);
        if (status != Base64Status::Ok)
            throw SessionError(SessionError::Kind::Protocol, Base64StatusText(status));
        return bytes;
    }
    return DecodeWinQp(value);
}

} // namespace qf
