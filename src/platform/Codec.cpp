#include "platform/Codec.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>

#include <array>

namespace qf {

// Debian's Qt is built with ICU, which knows these names; the converters are cheap to
// make, but keeping one per thread avoids the look-up on the per-message path.
QString fromWin1251(const QByteArray &bytes)
{
    thread_local QStringDecoder dec("windows-1251");
    return dec.decode(bytes);
}

QByteArray toWin1251(const QString &text)
{
    thread_local QStringEncoder enc("windows-1251", QStringConverter::Flag::Default);
    QByteArray out = enc.encode(text);
    return out;
}

QString fromKoi8r(const QByteArray &bytes)
{
    thread_local QStringDecoder dec("KOI8-R");
    return dec.decode(bytes);
}

namespace {

// KOI8-RU is KOI8-U with the Belarusian short U at AE and BE; ICU does not know it.
constexpr QByteArrayView kKoi8Ru = "KOI8-RU";

// The code page's upper half by character, built from the decoder itself so that the two
// directions agree (ICU's encoder writes its substitute byte 1A for a missing character,
// which cannot be told from a real 1A).
const QHash<char32_t, char> &win1251UpperHalf()
{
    static const QHash<char32_t, char> table = [] {
        QHash<char32_t, char> t;
        QStringDecoder dec("windows-1251");
        for (int b = 0x80; b <= 0xFF; ++b) {
            const QString ch = dec.decode(QByteArray(1, char(b)));
            if (ch.size() == 1 && ch.at(0) != QChar::ReplacementCharacter)
                t.insert(ch.at(0).unicode(), char(b));
        }
        return t;
    }();
    return table;
}

bool isPlainName(const QByteArray &name)
{
    if (name.isEmpty() || name.size() > 40)
        return false;
    for (char c : name)
        if (c <= ' ' || c >= 127)
            return false;
    return true;
}

QString decodeKoi8Ru(const QByteArray &bytes)
{
    QString text = QStringDecoder("KOI8-U").decode(bytes);
    if (text.size() != bytes.size())
        return text;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (uchar(bytes.at(i)) == 0xAE)
            text[i] = QChar(0x045E);   // ў
        else if (uchar(bytes.at(i)) == 0xBE)
            text[i] = QChar(0x040E);   // Ў
    }
    return text;
}

} // namespace

QByteArray toWin1251Lossy(QStringView text)
{
    const QHash<char32_t, char> &upper = win1251UpperHalf();
    QByteArray out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        const auto it = upper.constFind(c);
        out += it == upper.cend() ? '?' : it.value();
    }
    return out;
}

QByteArray canonicalCharset(const QByteArray &name)
{
    QByteArray key = name;
    const qsizetype star = key.indexOf('*');
    if (star >= 0)
        key.truncate(star);
    key = key.toUpper();
    if (!isPlainName(key))
        return {};
    if (key == kKoi8Ru)
        return key;
    // Headers repeat a handful of names; the cache is bounded so that a hostile stream of
    // made-up names cannot grow it.
    thread_local QHash<QByteArray, QByteArray> known;
    const auto it = known.constFind(key);
    if (it != known.cend())
        return it.value();
    const QStringDecoder dec(key.constData());
    const QByteArray canonical = dec.isValid() ? QByteArray(dec.name()) : QByteArray();
    if (known.size() < 64)
        known.insert(key, canonical);
    return canonical;
}

QByteArray charsetToWin1251(const QByteArray &bytes, const QByteArray &canonical)
{
    if (canonical == kKoi8Ru)
        return toWin1251Lossy(decodeKoi8Ru(bytes));
    // Stateless: an incomplete character at the end is an error ("?"), not held back.
    QStringDecoder dec(canonical.constData(), QStringConverter::Flag::Stateless);
    if (!dec.isValid())
        return {};
    return toWin1251Lossy(QString(dec.decode(bytes)));
}

bool utf8ToWin1251(const QByteArray &bytes, QByteArray &out)
{
    QStringDecoder dec(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = dec.decode(bytes);
    if (dec.hasError())
        return false;
    out = toWin1251Lossy(text);
    return true;
}

} // namespace qf
