// The log file: its name rules, appending one session's block, trimming to the newest lines,
// and the date-time text written into it.
#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

namespace qf {

// The log-file field's text as a path: a name without a folder lies in `home`; a name
// containing a double quote loses its first and last character.
QString resolveLogFileName(const QByteArray &fieldText, const QString &home);

// The text with every control character (below 0x20 except tab, and 0x7F) shown as "?", so
// that nothing from a message can drive the terminal or a pager that shows the text.
QByteArray MaskControlChars(const QByteArray &text);

// Appends every line with CR LF, control characters masked. On failure returns false and sets `message` to the text of
// the message box to show.
bool WriteLogLines(const QVector<QByteArray> &lines, const QString &path, QByteArray *message);

// Keeps the newest `maxLines` lines; every failure is ignored.
void TrimLogFile(const QString &path, int maxLines);

// The user's short date, a space and the long time; the date alone at exactly midnight.
QByteArray formatLogDateTime(const QDateTime &when);
QByteArray formatLogDate(const QDate &day);
// The user's long time format (the memo's connect and disconnect times).
QByteArray formatLogTime(const QTime &time);

} // namespace qf
