// Reading the Date header of a message: RFC 5322 dates and the obsolete forms still sent
// (two- and three-digit years, named and military zones, no seconds, asctime order).
#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QDateTime>

namespace qf {

// A date value's parts as written. Not valid exactly where parseMailDate is invalid.
struct MailDateParts {
    bool valid = false;
    QDate date;
    int secondsOfDay = 0;   // a leap second reads as :59
    int offsetSecs = 0;     // east of UTC; 0 for none or an unknown name
};
MailDateParts readMailDate(QByteArrayView value);

// The date-time in the zone offset the header gives (UTC when it gives none or an unknown
// name). A value that cannot be read gives an invalid QDateTime; this never throws.
QDateTime parseMailDate(const QByteArray &value);

} // namespace qf
