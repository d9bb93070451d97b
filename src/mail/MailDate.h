// Reading the Date header of a message: RFC 5322 dates and the obsolete forms still sent
// (two- and three-digit years, named and military zones, no seconds, asctime order).
#pragma once
#include <QByteArray>
#include <QDateTime>

namespace qf {

// The date-time in the zone offset the header gives (UTC when it gives none or an unknown
// name). A value that cannot be read gives an invalid QDateTime; this never throws.
QDateTime parseMailDate(const QByteArray &value);

} // namespace qf
