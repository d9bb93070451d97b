#include "mail/MailDate.h"

#include <QList>
#include <optional>

namespace qf {

namespace {

constexpr int kMaxOffsetSecs = 14 * 3600;

bool isDigits(const QByteArray &t)
{
    if (t.isEmpty())
        return false;
    for (char c : t)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool isAlpha(const QByteArray &t)
{
    if (t.isEmpty())
        return false;
    for (char c : t)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

// Month 1..12 by its English name or its first three letters; 0 otherwise.
int monthOf(const QByteArray &token)
{
    static const char *const names[] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",
                                        "MAY",     "JUNE",     "JULY",      "AUGUST",
                                        "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
    const QByteArray t = token.toUpper();
    if (t.size() < 3 || !isAlpha(t))
        return 0;
    for (int m = 0; m < 12; ++m)
        if (QByteArray(names[m]).startsWith(t) && (t.size() == 3 || t == names[m]))
            return m + 1;
    return 0;
}

bool isDayName(const QByteArray &token)
{
    static const char *const names[] = {"MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY",
                                        "FRIDAY", "SATURDAY", "SUNDAY"};
    const QByteArray t = token.toUpper();
    if (t.size() < 3 || !isAlpha(t))
        return false;
    for (const char *name : names)
        if (QByteArray(name).startsWith(t))
            return true;
    return false;
}

// RFC 5322 section 4.3: obsolete years — two digits are 1950..2049, three add 1900.
int yearOf(const QByteArray &token)
{
    if (!isDigits(token) || token.size() > 4)
        return -1;
    const int y = token.toInt();
    if (token.size() == 2)
        return y < 50 ? 2000 + y : 1900 + y;
    if (token.size() == 3)
        return 1900 + y;
    return token.size() == 4 ? y : -1;
}

std::optional<QTime> timeOf(const QByteArray &token)
{
    const QList<QByteArray> parts = token.split(':');
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    int v[3] = {0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (!isDigits(parts[i]) || parts[i].size() > 2)
            return std::nullopt;
        v[i] = parts[i].toInt();
    }
    if (v[0] > 23 || v[1] > 59 || v[2] > 60)
        return std::nullopt;
    return QTime(v[0], v[1], qMin(v[2], 59));   // a leap second reads as :59
}

// RFC 5322 section 3.3 zone "+hhmm"/"-hhmm" (also "+hh:mm"), and section 4.3 names:
// UT, GMT, the US zones, and military letters (read as +0000, as that section advises).
std::optional<int> zoneOf(const QByteArray &token)
{
    if (token.size() >= 2 && (token[0] == '+' || token[0] == '-')) {
        QByteArray digits = token.mid(1);
        if (digits.size() == 5 && digits[2] == ':')
            digits.remove(2, 1);
        if (digits.size() != 4 || !isDigits(digits))
            return std::nullopt;
        const int hh = digits.left(2).toInt();
        const int mm = digits.mid(2).toInt();
        if (mm > 59)
            return std::nullopt;
        const int secs = (hh * 60 + mm) * 60;
        return token[0] == '-' ? -secs : secs;
    }
    if (!isAlpha(token))
        return std::nullopt;
    static const struct {
        const char *name;
        int hours;
    } named[] = {{"UT", 0},   {"UTC", 0},  {"GMT", 0},  {"Z", 0},   {"EST", -5},
                 {"EDT", -4}, {"CST", -6}, {"CDT", -5}, {"MST", -7}, {"MDT", -6},
                 {"PST", -8}, {"PDT", -7}};
    const QByteArray t = token.toUpper();
    for (const auto &z : named)
        if (t == z.name)
            return z.hours * 3600;
    return 0;   // military letters and unknown names: the offset is not known
}

QByteArray withoutComments(const QByteArray &value)
{
    QByteArray out;
    int depth = 0;
    for (char c : value) {
        if (c == '(')
            ++depth;
        else if (c == ')' && depth > 0)
            --depth;
        else if (depth == 0)
            out += c;
    }
    return out;
}

} // namespace

QDateTime parseMailDate(const QByteArray &value)
{
    QByteArray text = withoutComments(value);
    text.replace(',', ' ');
    QList<QByteArray> tokens = text.simplified().split(' ');
    tokens.removeAll(QByteArray());
    while (!tokens.isEmpty() && isDayName(tokens.front()) && monthOf(tokens.front()) == 0)
        tokens.removeFirst();
    if (tokens.size() < 4)
        return {};

    int day = 0, month = 0, year = -1;
    std::optional<QTime> time;
    qsizetype next = 0;
    if (isDigits(tokens[0]) && tokens[0].size() <= 2 && monthOf(tokens[1])) {
        // RFC 5322: day month year time [zone]
        day = tokens[0].toInt();
        month = monthOf(tokens[1]);
        year = yearOf(tokens[2]);
        time = timeOf(tokens[3]);
        next = 4;
    } else if (monthOf(tokens[0]) && isDigits(tokens[1]) && tokens[1].size() <= 2) {
        // asctime order: month day time year, or month day year time
        month = monthOf(tokens[0]);
        day = tokens[1].toInt();
        time = timeOf(tokens[2]);
        if (time) {
            year = yearOf(tokens[3]);
        } else {
            year = yearOf(tokens[2]);
            time = timeOf(tokens[3]);
        }
        next = 4;
    }
    if (!time || year < 0)
        return {};
    const QDate date(year, month, day);
    if (!date.isValid())
        return {};

    int offset = 0;
    for (qsizetype i = next; i < tokens.size(); ++i) {
        const std::optional<int> z = zoneOf(tokens[i]);
        if (!z) {
            if (tokens[i][0] == '+' || tokens[i][0] == '-')
                return {};   // a numeric zone that is no zone: the time is unknown
            break;
        }
        offset = *z;
        // "GMT+0300" written as two words: the numeric part is the one that counts.
        if (tokens[i][0] == '+' || tokens[i][0] == '-')
            break;
    }
    if (offset > kMaxOffsetSecs || offset < -kMaxOffsetSecs)
        return {};
    return QDateTime(date, *time, Qt::OffsetFromUTC, offset);
}

} // namespace qf
