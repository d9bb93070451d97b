#include "mail/MailDate.h"

#include <QVarLengthArray>

#include <cstring>

namespace qf {

namespace {

using View = QByteArrayView;

constexpr int kMaxOffsetSecs = 14 * 3600;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigits(View t)
{
    if (t.isEmpty())
        return false;
    for (char c : t)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool isAlpha(View t)
{
    if (t.isEmpty())
        return false;
    for (char c : t)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

int number(View digits)
{
    int n = 0;
    for (char c : digits)
        n = n * 10 + (c - '0');
    return n;
}

// `t` (letters only) is a prefix of `upperName`, compared without case.
bool prefixOf(View t, const char *upperName)
{
    if (qsizetype(std::strlen(upperName)) < t.size())
        return false;
    for (qsizetype i = 0; i < t.size(); ++i)
        if ((t[i] & ~0x20) != upperName[i])
            return false;
    return true;
}

// Month 1..12 by its English name or its first three letters; 0 otherwise.
int monthOf(View t)
{
    static const char *const names[] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                        "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
    if (t.size() < 3 || !isAlpha(t))
        return 0;
    for (int m = 0; m < 12; ++m)
        if (prefixOf(t, names[m]) && (t.size() == 3 || t.size() == qsizetype(std::strlen(names[m]))))
            return m + 1;
    return 0;
}

bool isDayName(View t)
{
    static const char *const names[] = {"MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY", "SUNDAY"};
    if (t.size() < 3 || !isAlpha(t))
        return false;
    for (const char *name : names)
        if (prefixOf(t, name))
            return true;
    return false;
}

// Four digits; two are 1950..2049, three add 1900; one is no year.
int yearOf(View t)
{
    if (!isDigits(t) || t.size() < 2 || t.size() > 4)
        return -1;
    const int y = number(t);
    if (t.size() == 2)
        return y < 50 ? 2000 + y : 1900 + y;
    if (t.size() == 3)
        return 1900 + y;
    return y;
}

// hh:mm or hh:mm:ss; the seconds of the day, -1 when it is no time.
int timeOf(View t)
{
    int v[3] = {0, 0, 0}, parts = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= t.size(); ++i) {
        if (i < t.size() && t[i] != ':')
            continue;
        const View part = t.sliced(start, i - start);
        if (parts == 3 || !isDigits(part) || part.size() > 2)
            return -1;
        v[parts++] = number(part);
        start = i + 1;
    }
    if (parts < 2 || v[0] > 23 || v[1] > 59 || v[2] > 60)
        return -1;
    return v[0] * 3600 + v[1] * 60 + qMin(v[2], 59);   // a leap second reads as :59
}

// The zone's offset in seconds; false when the token is no zone.
bool zoneOf(View t, int *offset)
{
    if (t.size() >= 2 && (t[0] == '+' || t[0] == '-')) {
        char digits[4];
        View d = t.sliced(1);
        if (d.size() == 5 && d[2] == ':')
            digits[0] = d[0], digits[1] = d[1], digits[2] = d[3], digits[3] = d[4];
        else if (d.size() == 4)
            std::memcpy(digits, d.data(), 4);
        else
            return false;
        if (!isDigits(View(digits, 4)))
            return false;
        const int hh = number(View(digits, 2)), mm = number(View(digits + 2, 2));
        if (mm > 59)
            return false;
        *offset = (t[0] == '-' ? -1 : 1) * (hh * 60 + mm) * 60;
        return true;
    }
    if (!isAlpha(t))
        return false;
    static const struct {
        const char *name;
        int hours;
    } named[] = {{"UT", 0},   {"UTC", 0},  {"GMT", 0},  {"Z", 0},   {"EST", -5}, {"EDT", -4},
                 {"CST", -6}, {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
    *offset = 0;   // military letters and unknown names: the offset is not known
    for (const auto &z : named)
        if (t.size() == qsizetype(std::strlen(z.name)) && prefixOf(t, z.name))
            *offset = z.hours * 3600;
    return true;
}

} // namespace

// Read on views of the text, allocating nothing for an ordinary value: every message of a
// check reads its Date, and the learning filter reads two dates a header.
MailDateParts readMailDate(QByteArrayView value)
{
    // The words outside comments, commas counting as spaces.
    QVarLengthArray<char, 256> text;
    int depth = 0;
    for (char c : value) {
        if (c == '(')
            ++depth;
        else if (c == ')' && depth > 0)
            --depth;
        else if (depth == 0)
            text.append(c == ',' ? ' ' : c);
    }
    QVarLengthArray<View, 16> tokens;
    for (qsizetype i = 0; i < text.size();) {
        while (i < text.size() && isSpace(text[i]))
            ++i;
        qsizetype end = i;
        while (end < text.size() && !isSpace(text[end]))
            ++end;
        if (end > i)
            tokens.append(View(text.data() + i, end - i));
        i = end;
    }
    qsizetype first = 0;
    while (first < tokens.size() && isDayName(tokens[first]) && monthOf(tokens[first]) == 0)
        ++first;
    const View *t = tokens.data() + first;
    const qsizetype n = tokens.size() - first;
    if (n < 4)
        return {};

    int day = 0, month = 0, year = -1, time = -1;
    if (isDigits(t[0]) && t[0].size() <= 2 && monthOf(t[1])) {
        // RFC 5322: day month year time [zone]
        day = number(t[0]);
        month = monthOf(t[1]);
        year = yearOf(t[2]);
        time = timeOf(t[3]);
    } else if (monthOf(t[0]) && isDigits(t[1]) && t[1].size() <= 2) {
        // asctime order: month day time year, or month day year time
        month = monthOf(t[0]);
        day = number(t[1]);
        time = timeOf(t[2]);
        if (time >= 0) {
            year = yearOf(t[3]);
        } else {
            year = yearOf(t[2]);
            time = timeOf(t[3]);
        }
    }
    if (time < 0 || year < 0)
        return {};
    const QDate date(year, month, day);
    if (!date.isValid())
        return {};

    int offset = 0;
    for (qsizetype i = 4; i < n; ++i) {
        int z = 0;
        if (!zoneOf(t[i], &z)) {
            if (t[i][0] == '+' || t[i][0] == '-')
                return {};   // a numeric zone that is no zone: the time is unknown
            break;
        }
        offset = z;
        // "GMT+0300" written as two words: the numeric part is the one that counts.
        if (t[i][0] == '+' || t[i][0] == '-')
            break;
    }
    if (offset > kMaxOffsetSecs || offset < -kMaxOffsetSecs)
        return {};
    return MailDateParts{.valid = true, .date = date, .secondsOfDay = time, .offsetSecs = offset};
}

QDateTime parseMailDate(const QByteArray &value)
{
    const MailDateParts d = readMailDate(value);
    if (!d.valid)
        return {};
    return QDateTime(d.date, QTime::fromMSecsSinceStartOfDay(d.secondsOfDay * 1000), Qt::OffsetFromUTC,
                     d.offsetSecs);
}

} // namespace qf
