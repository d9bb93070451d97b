/*
 * Tests the status memo's line list and the log file helpers. For the memo it checks trimming to
 * the line limit, the progress line that is updated in place and kept past the limit, and the log
 * view that the next status line replaces. For the log file it checks name resolution, appending
 * CR LF lines, the error text for a missing folder, date formatting and the replacing of control
 * characters.
 */
#include "engine/LogFile.h"
#include "engine/StatusMemo.h"
#include "platform/Codec.h"
#include "support/RecordingPorts.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qf;

TEST(StatusMemo, LineLimitDropsTheOldestAndProgressCountsUpInPlace)
{
    test::RecordingPorts ui;
    StatusMemo memo;
    memo.setPort(&ui);
    // With a limit of 5, adding "1" to "6" drops "1", the oldest line.
    memo.lineLimit = 5;
    for (int i = 1; i <= 6; ++i)
        memo.AddStatusLine(QByteArray::number(i));
    EXPECT_EQ(memo.lines(), (QVector<QByteArray>{"2", "3", "4", "5", "6"}));

    // The progress line is added past the limit; a deletion notice keeps its line.
    memo.ShowProgress(1, 3);
    EXPECT_EQ(memo.lines().size(), 6);
    memo.ShowProgress(2, 3);
    // The notice replaces the progress line in place, and its trailing CR LF is not stored. The
    // next ShowProgress then adds a fresh progress line after it, so there are seven lines with
    // the notice at index 5.
    memo.replaceLastLine(w("Удалено") + "\r\n");
    memo.ShowProgress(3, 3);
    EXPECT_EQ(memo.lines().mid(5), (QVector<QByteArray>{w("Удалено"), w("Проверяется сообщение 3/3")}));
    memo.removeLastLine();
    EXPECT_EQ(memo.lines().last(), w("Удалено"));
    EXPECT_EQ(ui.memoOps.last(), "-last");
}

TEST(StatusMemo, ZeroLimitGrowsAndLogViewIsClearedByTheNextLine)
{
    StatusMemo memo;
    memo.lineLimit = 0;
    for (int i = 0; i < 300; ++i)
        memo.AddStatusLine("x");
    EXPECT_EQ(memo.lines().size(), 300);
    memo.showLogText({"log1", "log2"});
    EXPECT_TRUE(memo.logView);
    memo.AddStatusLine("phase done\r\n");
    EXPECT_FALSE(memo.logView);
    // The log lines are gone, and the trailing CR LF leaves an empty last line.
    EXPECT_EQ(memo.lines(), (QVector<QByteArray>{"phase done", ""}));
}

TEST(LogFile, NameRules)
{
    EXPECT_EQ(resolveLogFileName("Quillfence.log", "/home/u/qf"), "/home/u/qf/Quillfence.log");
    EXPECT_EQ(resolveLogFileName("/var/log/qf.log", "/h"), "/var/log/qf.log");
    EXPECT_EQ(resolveLogFileName("\"/tmp/my log.txt\"", "/h"), "/tmp/my log.txt");
    // Quotes are stripped before the absolute-path test, so a quoted relative name still goes
    // under the folder.
    EXPECT_EQ(resolveLogFileName("\"x.log\"", "/h"), "/h/x.log");
}

TEST(LogFile, AppendsBlocksAndReportsAFolderThatDoesNotExist)
{
    QTemporaryDir d;
    const QString p = d.filePath("q.log");
    QByteArray msg;
    ASSERT_TRUE(WriteLogLines({"***** head", w("строка")}, p, &msg));
    ASSERT_TRUE(WriteLogLines({"second"}, p, &msg));
    QFile f(p);
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), "***** head\r\n" + w("строка") + "\r\nsecond\r\n");

    const QString bad = d.filePath("missing/q.log");
    EXPECT_FALSE(WriteLogLines({"x"}, bad, &msg));
    EXPECT_EQ(msg, w("Немогу открыть файл!") + "\r\n\"" + toWin1251(bad) + "\"\r\n"
                       + w("Проверьте, правильно ли указаны путь и название файла!"));
    // Trimming a file that does not exist is only expected to return without throwing.
    TrimLogFile(bad, 3);   // no file: ignored
}

TEST(LogFile, DateTimeLeavesOutMidnight)
{
    // The C locale fixes the date and time formats, but the hour may still come with or without a
    // leading zero, hence the two accepted forms.
    QLocale::setDefault(QLocale::c());
    const QDate day(2026, 12, 15);
    EXPECT_EQ(formatLogDateTime(QDateTime(day, QTime(0, 0))), formatLogDate(day));
    const QByteArray withTime = formatLogDateTime(QDateTime(day, QTime(0, 0, 1)));
    EXPECT_TRUE(withTime.startsWith(formatLogDate(day) + ' '));
    EXPECT_TRUE(withTime.contains("00:00:01") || withTime.contains("0:00:01")) << withTime.constData();
}

TEST(LogFile, ControlCharactersOfMailAreWrittenAsQuestionMarks)
{
    QTemporaryDir dir;
    const QString p = dir.path() + "/q.log";
    QByteArray msg;
    // A subject that would set a terminal's title and clear its screen, with a bell, a
    // backspace, a lone CR and DEL; tab and Cyrillic stay as they are.
    const QByteArray subject = "\x1b]0;pwned\x07\x1b[2J" + w("Тема") + "\tend\rx\b\x7f";
    ASSERT_TRUE(WriteLogLines({"***** head", "01.01.2026 | " + subject + " | Deleted"}, p, &msg));
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // ESC, BEL, the lone CR, BS and DEL each become one "?", while the tab is kept.
    EXPECT_EQ(f.readAll(), "***** head\r\n01.01.2026 | ?]0;pwned??[2J" + w("Тема") + "\tend?x?? | Deleted\r\n");
}
