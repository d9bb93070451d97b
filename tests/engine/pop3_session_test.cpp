// The POP3 session against scripted servers: exact command sequences, memo and summary
// lines, and every way the loop can end.
#include "engine/CheckCycle.h"
#include "engine/Pop3Session.h"
#include "support/ScriptedSessionFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimeZone>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qf;
using qf::test::expectMemo;

namespace {

QByteArray header(const QByteArray &from, const QByteArray &subject)
{
    return "S: +OK\nS: From: " + from + "\nS: To: me@box.ru\nS: Subject: " + subject + "\nS:\nS: .\n";
}

// Builds the greeting, the USER and PASS login and the STAT exchange, with `count` as the message
// count that STAT reports. "S:" lines are what the server sends and "C:" lines are what the client
// must send, in that order. For example, loginScript(2) ends with "S: +OK 2 1000".
QByteArray loginScript(int count)
{
    return "S: +OK ready\nC: USER alice\nS: +OK\nC: PASS alicepw\nS: +OK\nC: STAT\nS: +OK "
           + QByteArray::number(count) + " 1000\n";
}

// A server of plain RFC 1939: CAPA and the bare LIST refused, so one command at a time and a
// "LIST n" for each message.
const QByteArray kOldServer = "C: CAPA\nS: -ERR\nC: LIST\nS: -ERR\n";

// Runs against the fixture's shared scripted server through mailbox row 0. Tests that build their
// own ScriptedServer move row 0's MB_PORT to it before they run.
struct Session : test::ScriptedSessionFixture {
    Session() : ScriptedSessionFixture(false) {}

    void run() { sessions->checkPop3(0); }
    // Looks for an exact "QUIT" line among what the server received. The tests check it because a
    // session that ends without QUIT commits no DELE.
    bool quitSent() const { return server.received().contains("QUIT"); }
};

} // namespace

TEST_F(Session, MixedMailboxInBlackListFiltering)
{
    ASSERT_TRUE(server.loadScenario("pop3-session-mixed.txt"));
    run();
    expectFollowed(server);

    expectMixedMailboxReport();

    // The rows are checked by index: row 0 is the white-listed friend's message and row 1 the
    // other one. Both subjects decode to the same word from different charsets.
    const MemTable &t = app.RxMD1;
    ASSERT_EQ(t.rowCount(), 2);
    EXPECT_EQ(t.integer(0, "TYPE"), 1);
    EXPECT_EQ(t.text(0, "FROM_EMAIL"), "friend@box.ru");
    EXPECT_EQ(t.text(0, "FROM_NAME"), "Friend");
    EXPECT_EQ(t.text(0, "FROM"), "Friend <friend@box.ru>");
    EXPECT_EQ(t.text(0, "SUBJECT"), w("Привет")) << "KOI8-R word decoded by the header decoder";
    EXPECT_EQ(t.text(0, "IDMESS"), "<w1@box.ru>");
    EXPECT_EQ(t.text(0, "TOADR"), "me@box.ru");
    EXPECT_EQ(t.text(0, "IPADR"), "") << "relay.box.ru is the provider's own hop to mx.box.ru";
    EXPECT_EQ(t.text(0, "BOXNAME"), kBox);
    EXPECT_EQ(t.integer(0, "SIZE"), 1001);
    // 12:00 +0300 on 6 January, as the local clock shows it; the field keeps the date.
    EXPECT_EQ(t.date(0, "DATEMES").date(), QDateTime(QDate(2004, 1, 6), QTime(9, 0), QTimeZone::utc()).toLocalTime().date());
    EXPECT_EQ(t.date(0, "DATEMES").time(), QTime(0, 0));
    EXPECT_FALSE(t.boolean(0, "DEL"));
    EXPECT_FALSE(t.boolean(0, "ADETECT"));
    EXPECT_EQ(t.integer(1, "TYPE"), 2);
    EXPECT_EQ(t.text(1, "SUBJECT"), w("Привет")) << "Windows-1251 word decoded by the message parser";
    EXPECT_EQ(t.text(1, "TOADR"), "me@box.ru");
    EXPECT_EQ(app.PassedCount, 1);
    EXPECT_EQ(app.SpamCount, 1);
    EXPECT_EQ(ui.tabCountUpdates, 2);

    expectMixedMailboxLog();
}

TEST_F(Session, EmptyTopHeaderIsFetchedWithRetr)
{
    ASSERT_TRUE(server.loadScenario("pop3-session-top-empty.txt"));
    // The scenario answers TOP with an empty header, so the only row's subject and size come from
    // the RETR that follows.
    app.mode = 0;
    run();
    expectFollowed(server);
    ASSERT_EQ(app.RxMD1.rowCount(), 1);
    EXPECT_EQ(app.RxMD1.text(0, "SUBJECT"), "from RETR");
    EXPECT_EQ(app.RxMD1.integer(0, "SIZE"), 80);
}

TEST_F(Session, RefusedDeleEndsTheLoopButTheSessionStillSaysQuit)
{
    ASSERT_TRUE(server.loadScenario("pop3-session-dele-refused.txt"));
    run();
    expectFollowed(server);
    // The summary's first figure is STAT's count of 2. With the DELE refused, the other figures
    // stay 0 and no row is kept.
    EXPECT_EQ(app.SummaryLines, QVector<QByteArray>{"me@box.ru:2/0/0/0"});
    EXPECT_EQ(app.RxMD1.rowCount(), 0);
    EXPECT_TRUE(logText().isEmpty()) << "a block holding its head alone is never written";
    EXPECT_EQ(app.memo.lines().at(4), w("Подозрений на СПАМ - 0 сообщений")) << "the progress line went";
}

// Each scenario cuts the conversation in a different way: a drop inside a TOP reply, a server that
// goes silent, and an over-long line. None of them may throw or send QUIT.
TEST_F(Session, LostConnectionEndsTheLoopWithoutQuit)
{
    struct Case {
        const char *scenario;
        QByteArray summary;
    };
    const Case cases[] = {
        {"pop3-session-drop-in-top.txt", "me@box.ru:2/1/0/0"},
        {"pop3-session-silent.txt", "me@box.ru:1/0/0/0"},
        {"pop3-session-big-line.txt", "me@box.ru:1/0/0/0"},
    };
    // A time-out of 1 second lets the silent scenario end quickly instead of hanging the test.
    app.MailBoxMT.setValue(0, "MB_TIMEOUT", 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        test::ScriptedServer s;
        ASSERT_TRUE(s.loadScenario(c.scenario));
        // Each case runs on its own server. Row 0 is repointed to it, and the counters, summary
        // and memo are reset so that each case's summary and memo stand alone.
        app.MailBoxMT.setValue(0, "MB_PORT", int(s.port()));
        app.SummaryLines.clear();
        app.MessageCount = app.SuspectedCount = app.SessionSpamCount = app.DeletedCount = 0;
        app.memo.clear();
        EXPECT_NO_THROW(run());
        EXPECT_EQ(app.SummaryLines, QVector<QByteArray>{c.summary});
        EXPECT_FALSE(s.received().contains("QUIT"));
        // The lost-connection line is checked one line above the memo's last line, which the
        // session writes after it.
        EXPECT_TRUE(app.memo.lines().at(app.memo.lines().size() - 2).startsWith(w("Соединение разорвано ")));
        EXPECT_FALSE(sessions->pop3().isConnected());
    }
}

TEST_F(Session, KeepAliveBeforeMessages31And62)
{
    app.mode = 0;
    // kOldServer refuses CAPA and the bare LIST, so each TOP is followed by its own "LIST n" and
    // waits for the reply before it.
    QByteArray script = loginScript(62) + kOldServer;
    for (int n = 1; n <= 62; ++n) {
        // A NOOP keep-alive goes out before messages 31 and 62, that is after 30 and after 61
        // messages. With 62 messages both of them fire.
        if (n == 31 || n == 62)
            script += "C: NOOP\nS: +OK\n";
        script += "C: TOP " + QByteArray::number(n) + " 0\n" + header("a@b.ru", "x") + "C: LIST "
                  + QByteArray::number(n) + "\nS: +OK " + QByteArray::number(n) + " 10\n";
    }
    script += "C: QUIT\nS: +OK\n";
    ASSERT_TRUE(server.setScript(script));
    run();
    expectFollowed(server);
    EXPECT_EQ(app.RxMD1.rowCount(), 62);
}

TEST_F(Session, RefusedKeepAliveDropsTheConnectionAndTheLogLines)
{
    // Thirty messages are read before the NOOP ahead of message 31 is refused. The DELE of message
    // 1 is answered, but no QUIT follows, so the server keeps the message.
    QByteArray script = loginScript(31) + kOldServer;
    for (int n = 1; n <= 30; ++n) {
        script += "C: TOP " + QByteArray::number(n) + " 0\n"
                  + header(n == 1 ? "black@spam.ru" : "a@b.ru", w("Привет")) + "C: LIST "
                  + QByteArray::number(n) + "\nS: +OK " + QByteArray::number(n) + " 10\n";
        if (n == 1)
            script += "C: DELE 1\nS: +OK\n";
    }
    script += "C: NOOP\nS: -ERR idle\n";
    ASSERT_TRUE(server.setScript(script));
    run();
    expectFollowed(server);
    EXPECT_FALSE(quitSent());
    // 31 comes from STAT, 30 TOPs were read, and message 1 is counted once in each of the last two
    // figures. It is still counted even though the deletion was never committed.
    EXPECT_EQ(app.SummaryLines, QVector<QByteArray>{"me@box.ru:31/30/1/1"});
    EXPECT_TRUE(logText().isEmpty()) << "the server kept the message: nothing may say it was deleted";
    // The memo states 30 messages left, which is one fewer than STAT's 31.
    EXPECT_EQ(app.memo.lines().at(app.memo.lines().size() - 3), w("В ящике осталось - 30 сообщений"));
}

TEST_F(Session, MoreThanTenDeletionsNameTheMailbox)
{
    // Ten deletions are the boundary. At 10 the mailbox line is absent; at 11 it appears directly
    // above the spam-count line.
    for (int count : {10, 11}) {
        SCOPED_TRACE(count);
        test::ScriptedServer s;
        QByteArray script = loginScript(count) + kOldServer;
        for (int n = 1; n <= count; ++n)
            script += "C: TOP " + QByteArray::number(n) + " 0\n" + header("black@spam.ru", "x") + "C: LIST "
                      + QByteArray::number(n) + "\nS: +OK " + QByteArray::number(n) + " 10\nC: DELE "
                      + QByteArray::number(n) + "\nS: +OK\n";
        script += "C: QUIT\nS: +OK\n";
        ASSERT_TRUE(s.setScript(script));
        app.MailBoxMT.setValue(0, "MB_PORT", int(s.port()));
        app.memo.clear();
        app.MessageCount = app.SuspectedCount = app.SessionSpamCount = app.DeletedCount = 0;
        run();
        // The test checks only that the script ran to its end. The memo lines below are what it is
        // about.
        EXPECT_TRUE(s.finished());
        const QByteArray line = w("Почтовый ящик - me@box.ru нач. кол-во сообщений ") + QByteArray::number(count);
        EXPECT_EQ(app.memo.lines().contains(line), count > 10);
        // The position must be greater than 0, because the line above it is read at at - 1.
        const qsizetype at = app.memo.lines().indexOf(w("Подозрений на СПАМ - ") + QByteArray::number(count) + w(" сообщений"));
        ASSERT_GT(at, 0);
        EXPECT_EQ(app.memo.lines().at(at - 1) == line, count > 10);
    }
}

TEST_F(Session, ConnectionFailuresWriteTheirLineOnly)
{
    {
        test::ScriptedServer gone;
        app.MailBoxMT.setValue(0, "MB_PORT", int(gone.port()));
    }
    // A recognisable password lets the loop at the end prove it reaches no memo line, status text,
    // message or summary.
    app.MailBoxMT.setValue(0, "MB_PASS", QByteArray("s3cr3t-PW"));
    // TrayMark starts at 0, so the later check shows that neither failure changed it.
    app.TrayMark = 0;
    run();
    ASSERT_TRUE(server.loadScenario("pop3-session-login-refused.txt"));
    app.MailBoxMT.setValue(0, "MB_PORT", int(server.port()));
    run();
    expectFollowed(server);

    const QVector<QByteArray> oneFailure{kBox, w("Начало соединения в *"), w("   Ошибка соединения"), ""};
    // Each of the two failures writes the same four lines: the box name, the start time (matched
    // with *), the error, and a blank line.
    expectMemo(app.memo.lines(), oneFailure + oneFailure);
    EXPECT_EQ(app.SummaryLines, QVector<QByteArray>(2, w("me@box.ru: Ошибка соединения")));
    EXPECT_EQ(app.TrayMark, 0);
    EXPECT_FALSE(app.MyMailFlag);
    EXPECT_EQ(ui.statusTexts, QVector<QByteArray>(2, w("(me@box.ru) Установка соединения")));
    for (const QByteArray &shown : ui.memoOps + ui.statusTexts + ui.messages + app.SummaryLines)
        EXPECT_FALSE(shown.contains("s3cr3t")) << shown.constData();
}

TEST_F(Session, StartTlsNotOfferedSaysWhyInMemoAndSummary)
{
    ASSERT_TRUE(server.loadScenario("pop3-stls-not-offered.txt"));
    // STARTTLS is required, but the scenario does not offer STLS. The loop below proves that
    // neither USER nor PASS was sent.
    app.MailBoxMT.setValue(0, "MB_STARTTLS", true);
    app.MailBoxMT.setValue(0, "MB_PASS", QByteArray("s3cr3t-PW"));
    run();
    expectFollowed(server);
    const QByteArray why = w("сервер не предлагает шифрование STARTTLS (STLS); пароль не отправлен");
    expectMemo(app.memo.lines(), {kBox, w("Начало соединения в *"), w("   Ошибка соединения: ") + why, ""});
    EXPECT_EQ(app.SummaryLines, QVector<QByteArray>{w("me@box.ru: Ошибка соединения: ") + why});
    for (const QByteArray &line : server.received())
        EXPECT_FALSE(line.startsWith("USER") || line.startsWith("PASS")) << line.constData();
}

TEST_F(Session, EmptyMailboxStopAndLimit)
{
    // Empty: no counts, QUIT, marks untouched.
    ASSERT_TRUE(server.loadScenario("pop3-session-empty.txt"));
    run();
    expectFollowed(server);
    expectEmptyMailboxReport();

    // A stop before the first message: the notice stays, QUIT is sent.
    {
        test::ScriptedServer s;
        ASSERT_TRUE(s.setScript(loginScript(2) + "C: QUIT\nS: +OK\n"));
        app.MailBoxMT.setValue(0, "MB_PORT", int(s.port()));
        app.memo.clear();
        app.SummaryLines.clear();
        app.CheckRunning = false;
        run();
        // CheckRunning is restored so that the later runs in this test are not stopped.
        app.CheckRunning = true;
        EXPECT_TRUE(s.finished());
        EXPECT_EQ(app.memo.lines().mid(3, 3),
                  (QVector<QByteArray>{w("Получено - 2 сообщений"), w("Проверка прервана пользователем."),
                                       w("Подозрений на СПАМ - 0 сообщений")}));
        EXPECT_EQ(app.SummaryLines, QVector<QByteArray>{"me@box.ru:2/0/0/0"});
    }

    // The per-session limit: two of three examined; the notice stays, the progress line goes.
    {
        test::ScriptedServer s;
        QByteArray script = loginScript(3) + kOldServer;
        for (int n = 1; n <= 2; ++n)
            script += "C: TOP " + QByteArray::number(n) + " 0\n" + header("a@b.ru", w("Привет")) + "C: LIST "
                      + QByteArray::number(n) + "\nS: +OK " + QByteArray::number(n) + " 10\n";
        ASSERT_TRUE(s.setScript(script + "C: QUIT\nS: +OK\n"));
        app.MailBoxMT.setValue(0, "MB_PORT", int(s.port()));
        app.memo.clear();
        app.MessageCount = app.SuspectedCount = app.SessionSpamCount = app.DeletedCount = 0;
        // With the per-session limit set to 2, the script has TOPs only for messages 1 and 2, then
        // QUIT. An empty mismatch shows that no third TOP was sent.
        app.settings.sChkCMsgSeans_Checked = true;
        app.settings.sVMsgSeans_Value = 2;
        run();
        EXPECT_TRUE(s.finished());
        EXPECT_TRUE(s.mismatch().isEmpty()) << s.mismatch().toStdString();
        EXPECT_EQ(app.memo.lines().mid(3, 3),
                  (QVector<QByteArray>{w("Получено - 3 сообщений"), w("Превышено ограничение по кол-ву сообщений"),
                                       w("Подозрений на СПАМ - 2 сообщений")}));
        // All three messages remain, since none was deleted.
        EXPECT_TRUE(app.memo.lines().contains(w("В ящике осталось - 3 сообщений")));
    }
}

TEST_F(Session, RefusedStatEscapesToTheDriver)
{
    ASSERT_TRUE(server.loadScenario("pop3-session-stat-refused.txt"));
    // The busy state is set before RunCheckCycle. The refused STAT is expected to leave the
    // session and be reported by the cycle, which writes the summary and memo lines checked below.
    SetBusyState(app);
    RunCheckCycle(app, CheckSource::N5);
    expectFollowed(server);
    EXPECT_EQ(app.SummaryLines, QVector<QByteArray>{w("me@box.ru: Ошибка соединения.")});
    EXPECT_TRUE(app.memo.lines().contains(w("Разрыв соединения с сервером")));
    EXPECT_FALSE(sessions->pop3().isConnected());
}

TEST_F(Session, StopMakesAWaitingCommandFailAtOnce)
{
    // The server goes silent; with an hour's time-out only the stop can end the wait.
    ASSERT_TRUE(server.setScript(loginScript(2) + kOldServer + "C: TOP 1 0\n"));
    // The time-out is an hour, which is far above the 60-second bound checked below.
    app.MailBoxMT.setValue(0, "MB_TIMEOUT", 3600);
    // Fires after 300 ms, while run() is waiting for the reply to TOP 1. The stop has to fail that
    // pending read at once.
    QTimer::singleShot(300, [this] { sessions->closeConnectionsNow(); });
    QElapsedTimer clock;
    clock.start();
    run();
    EXPECT_LT(clock.elapsed(), 60000);
    // Neither TOP was answered, so only STAT's count of 2 is non-zero, and no QUIT follows the
    // stop.
    EXPECT_EQ(app.SummaryLines, QVector<QByteArray>{"me@box.ru:2/0/0/0"});
    EXPECT_FALSE(quitSent());
}
