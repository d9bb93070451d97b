#include "platform/Codec.h"

#include <QStringDecoder>
#include <QStringEncoder>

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

} // namespace qf
