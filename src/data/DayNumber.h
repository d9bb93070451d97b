// Day numbers: whole days in the proleptic Gregorian calendar, 1 January of year 1 = day 1.
#pragma once
#include <QDate>

namespace qf {

inline int dayNumber(const QDate &date)
{
    // Days since 30 December 1899 plus the days from 1 January 1 to that date.
    return int(QDate(1899, 12, 30).daysTo(date)) + 693594;
}

inline int todayDayNumber() { return dayNumber(QDate::currentDate()); }

} // namespace qf
