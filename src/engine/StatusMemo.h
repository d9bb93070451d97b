// The status memo's lines and the rules for adding to it: the line limit, the log-view flag,
// and the progress line that counts up in place.
#pragma once
#include <QByteArray>
#include <QStringList>
#include <QVector>

namespace qf {

class StatusPort;

class StatusMemo {
public:
    void setPort(StatusPort *port) { port_ = port; }

    // Appends a text (which may end in a line break, leaving an empty last line). Clears
    // the memo first when it shows the log file; keeps at most lineLimit lines (0 = none).
    void AddStatusLine(const QByteArray &text);
    // "Проверяется сообщение n/m": appended for n = 1, else replaces the last line.
    void ShowProgress(int n, int m);
    // Appends one line as it is, outside the line limit and the log-view handling (the
    // mailbox line a session writes before connecting).
    void appendLine(const QByteArray &line) { append(line); }
    // Replaces the last line (a deletion notice over the progress line).
    void replaceLastLine(const QByteArray &text);
    // Puts a text (ending in a line break) before the last line, which stays last: a notice
    // about an earlier message that comes while a later one's progress line shows.
    void insertBeforeLast(const QByteArray &text);
    // Removes the last line (the progress line before the summary).
    void removeLastLine();
    // Shows a file's text in place of the status lines until the next status line.
    void showLogText(const QVector<QByteArray> &lines);
    void clear();

    const QVector<QByteArray> &lines() const { return lines_; }
    int lineLimit = 200;         // sLineCount1
    bool logView = false;        // true while the memo shows the log file

private:
    void append(const QByteArray &line);
    QVector<QByteArray> lines_;
    StatusPort *port_ = nullptr;
};

// Splits a memo text at its line breaks ("a\r\n" gives "a" and an empty line).
QVector<QByteArray> splitMemoText(const QByteArray &text);

} // namespace qf
