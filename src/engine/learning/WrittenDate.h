// A date header read for the learning filter: the hour and weekday as the sender's clock
// wrote them, and the moment in UTC, from the message's own date reading (mail/MailDate.h),
// which allocates nothing: every judged header reads two dates (its Date and its first
// Received) and judging must stay within microseconds.
#pragma once
#include <QByteArrayView>
#include <QtGlobal>

namespace qf::learning {

struct WrittenDate {
    bool valid = false;
    int hour = 0;              // as written
    int weekday = 0;           // 1 Monday … 7 Sunday, of the date as written
    qint64 utcSeconds = 0;     // seconds since the Julian day origin, in UTC
};

// Invalid exactly where parseMailDate gives an invalid QDateTime.
WrittenDate ReadWrittenDate(QByteArrayView value);

} // namespace qf::learning
