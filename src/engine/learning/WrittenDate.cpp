/*
 * Converts a parsed mail date into the hour and weekday as written and a UTC second count.
 */
#include "engine/learning/WrittenDate.h"

#include "mail/MailDate.h"

namespace qf::learning {

WrittenDate ReadWrittenDate(QByteArrayView value)
{
    const MailDateParts p = readMailDate(value);
    if (!p.valid)
        return {};
    WrittenDate d;
    d.valid = true;
    d.hour = p.secondsOfDay / 3600;
    d.weekday = p.date.dayOfWeek();
    // Subtracting the written offset turns local time into UTC.
    d.utcSeconds = p.date.toJulianDay() * 86400 + p.secondsOfDay - p.offsetSecs;
    return d;
}

} // namespace qf::learning
