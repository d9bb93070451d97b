// The IMAP session against scripted servers (tests/fixtures/scenarios/imap-session-*.txt):
// exact conversations, the deleted-items folder, memo and summary lines, and every way the
// session can end.
#include "engine/AppCore.h"
#include "engine/CheckCycle.h"
#include "engine/ImapSession.h"
#include "engine/MailSessions.h"
#include "platform/Codec.h"
#include "support/QtApp.h"
#include "support/RecordingPorts.h"
#include "support/ScriptedServer.h"
#include "support/TempHome.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

using namespace qf;

namespace {

const QByteArray kBox = "me@box.ru";

// Lines of a memo where "*" at the end of an expected line stands for a time.
void expectMemo(const QVector<QByteArray> &got, const QVector<QByteArray> &expected)
{
    ASSERT_EQ(got.size(), expected.size()) << [&] {
        std::string all;
        for (const QByteArray &l : got)
            all += fromWin1251(l).toStdString() + "\n";
        return all;
    }();
    for (int i = 0; i < expected.size(); ++i) {
        if (expected[i].endsWith('*'))
            EXPECT_TRUE(got[i].startsWith(expected[i].chopped(1))) << i << ": " << fromWin1251(got[i]).toStdString();
        else
            EXPECT_EQ(fromWin1251(got[i]).toStdString(), fromWin1251(expected[i]).toStdString()) << "line " << i;
    }
}

// Scripts made in code for long or timed conversations; every command gets the next tag.
struct Script {
    QByteArray text;
    int tag = 0;

    QByteArray next() { return 'A' + QByteArray::number(++tag).rightJustified(4, '0'); }
    Script &login()
    {
        const QByteArray t = next();
        text += "S: * OK ready\nC: " + t + " LOGIN \"alice\" \"alicepw\"\nS: " + t + " OK Logged in\n";
        return *this;
    }
    // SELECT "INBOX" of `count` messages from `from`, each header fetched.
    Script &inbox(int count, const QList<QByteArray> &from)
    {
        const QByteArray t = next();
        text += "C: " + t + " SELECT \"INBOX\"\nS: * " + QByteArray::number(count) + " EXISTS\nS: " + t
                + " OK [READ-WRITE] Select completed.\n";
        for (int k = 1; k <= count; ++k) {
            const QByteArray header = "From: " + from.at((k - 1) % from.size()) + "\r\nTo: me@box.ru\r\nSubject: x\r\n"
                                      "Message-ID: <" + QByteArray::number(k) + "@box.ru>\r\n\r\n";
            const QByteArray f = next();
            text += "C: " + f + " FETCH " + QByteArray::number(k) + " (RFC822.HEADER)\nS: * " + QByteArray::number(k)
                    + " FETCH (RFC822.HEADER {" + QByteArray::number(header.size()) + "}\n";
            for (const QByteArray &line : header.split('\n'))
                if (!line.isEmpty())
                    text += "S: " + line.chopped(1) + "\n";
            text += "S: )\nS: " + f + " OK Fetch completed.\n";
        }
        return *this;
    }
    Script &size(int k)
    {
        const QByteArray t = next();
        text += "C: " + t + " FETCH " + QByteArray::number(k) + " (RFC822.SIZE)\nS: * " + QByteArray::number(k)
                + " FETCH (RFC822.SIZE 100)\nS: " + t + " OK Fetch completed.\n";
        return *this;
    }
    Script &command(const QByteArray &command, const QByteArray &status = "OK done")
    {
        const QByteArray t = next();
        text += "C: " + t + " " + command + "\nS: " + t + " " + status + "\n";
        return *this;
    }
    Script &line(const QByteArray &l)
    {
        text += l + "\n";
        return *this;
    }
    // The client's next command, left unanswered.
    Script &unanswered(const QByteArray &command) { return line("C: " + next() + " " + command); }
    Script &end()
    {
        command("EXPUNGE");
        const QByteArray t = next();
        text += "C: " + t + " LOGOUT\nS: * BYE\nS: " + t + " OK Logout completed.\nX\n";
        return *this;
    }
};

struct ImapSession : ::testing::Test {
    test::TempHome home;
    AppCore app{(test::ensureApp(), home.paths)};
    test::RecordingPorts ui;
    test::ScriptedServer server;
    std::unique_ptr<MailSessions> sessions;

    void SetUp() override
    {
        ASSERT_TRUE(app.loadAtStart());
        app.status = &ui;
        app.prompts = &ui;
        app.windows = &ui;
        app.notifier = &ui;
        app.memo.setPort(&ui);
        app.memo.lineLimit = 0;
        app.logFileField = "Quillfence.log";
        sessions = std::make_unique<MailSessions>(app);
        app.sessions = sessions.get();
        MemTable &bw = app.lists.BWList;
        bw.resetToDesign();
        bw.open();
        for (const auto &[address, black] : {std::pair{"black@spam.ru", true}, std::pair{"friend@box.ru", false}}) {
            const int r = bw.appendRow();
            bw.setValue(r, "bl_adress", QByteArray(address));
            bw.setValue(r, "BL_DEL", black);
        }
        addMailbox(kBox, "alicepw", server.port());
        app.CheckRunning = true;
        app.mode = 1;
        app.delSpamChecked = true;
        app.moveSpamChecked = true;
        app.saveLog = true;
    }
    void addMailbox(const QByteArray &address, const QByteArray &password, quint16 port)
    {
        MemTable &t = app.MailBoxMT;
        const int r = t.appendRow();
        t.setValue(r, "MB_CHK", true);
        t.setValue(r, "MB_PROTOKOL", 1);
        t.setValue(r, "MB_ADRESS", address);
        t.setValue(r, "MB_LOGIN", QByteArray("alice"));
        t.setValue(r, "MB_PASS", password);
        t.setValue(r, "MB_SERVER", QByteArray("127.0.0.1"));
        t.setValue(r, "MB_PORT", int(port));
        t.setValue(r, "MB_TIMEOUT", 2);
        t.setValue(r, "MB_DEL", true);
    }
    void usePort(quint16 port) { app.MailBoxMT.setValue(0, "MB_PORT", int(port)); }
    void resetForNextSession()
    {
        app.SummaryLines.clear();
        app.memo.clear();
        app.RxMD1.clearRows();
        app.MessageCount = app.SuspectedCount = app.SessionSpamCount = app.DeletedCount = 0;
        QFile::remove(app.logFilePath());
    }
    void run() { sessions->checkImap(0); }
    void runCycle()
    {
        SetBusyState(app);
        RunCheckCycle(app, CheckSource::N5);
    }
    static void expectFollowed(const test::ScriptedServer &s)
    {
        EXPECT_TRUE(s.mismatch().isEmpty()) << s.mismatch().toStdString();
        EXPECT_TRUE(s.finished());
    }
    static bool sent(const test::ScriptedServer &s, const QByteArray &command)
    {
        for (const QByteArray &line : s.received())
            if (line.mid(line.indexOf(' ') + 1).startsWith(command))
                return true;
        return false;
    }
    QByteArray logText() const
    {
        QFile f(app.logFilePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    int rowOf(const QByteArray &id) const { return app.RxMD1.locate("IDMESS", id); }
};

} // namespace

TEST_F(ImapSession, MixedInboxInBlackListFiltering)
{
    ASSERT_TRUE(server.loadScenario("imap-session-mixed.txt"));
    run();
    expectFollowed(server);

    expectMemo(app.memo.lines(), {kBox, w("Начало соединения в *"), w("Соединение установлено *"),
                                  w("Получено - 3 сообщений"),
                                  w("2 Сообщение от 'Black' <black@spam.ru> Тема:Cheap pills - удалено."),
                                  w("Подозрений на СПАМ - 2 сообщений"), w("Из них СПАМ - 1 сообщений"),
                                  w("Удалено - 1 сообщений"), w("В ящике осталось - 2 сообщений"),
                                  w("Соединение разорвано *"), ""});
    EXPECT_EQ(ui.statusTexts, (QVector<QByteArray>{w("(me@box.ru) Установка соединения"),
                                                   w("(me@box.ru) Проверка почты ..."), w("Отсоединение")}));
    EXPECT_EQ(app.SummaryLines, QVector<QByteArray>{"me@box.ru:3/2/1/1"});
    EXPECT_EQ(app.TrayMark, 2);
    EXPECT_TRUE(app.MyMailFlag);
    EXPECT_TRUE(sessions->deletedFolder().DeletedFolderReady);
    EXPECT_FALSE(sessions->imap().isConnected());

    const MemTable &t = app.RxMD1;
    ASSERT_EQ(t.rowCount(), 2);
    EXPECT_EQ(t.integer(0, "TYPE"), 1);
    EXPECT_EQ(t.text(0, "FROM"), "Friend <friend@box.ru>");
    EXPECT_EQ(t.text(0, "SUBJECT"), w("Привет"));
    EXPECT_EQ(t.text(0, "IDMESS"), "<w1@box.ru>");
    EXPECT_EQ(t.text(0, "IPADR"), "192.0.2.10");
    EXPECT_EQ(t.text(0, "TOADR"), "me@box.ru");
    EXPECT_EQ(t.integer(0, "SIZE"), 1001);
    EXPECT_EQ(t.date(0, "DATEMES").date(), QDate(2004, 1, 6));
    EXPECT_FALSE(t.boolean(0, "DEL"));
    EXPECT_TRUE(t.boolean(0, "ADETECT")) << "the white list counts as decided in an IMAP mailbox";
    EXPECT_EQ(t.integer(1, "TYPE"), 2);
    EXPECT_EQ(t.text(1, "SUBJECT"), w("Привет"));
    EXPECT_EQ(t.integer(1, "SIZE"), 1003);
    EXPECT_FALSE(t.boolean(1, "ADETECT"));

    const QList<QByteArray> log = logText().split('\n');
    ASSERT_EQ(log.size(), 3) << logText().constData();
    EXPECT_TRUE(log[0].startsWith("***** ") && log[0].endsWith(" | me@box.ru\r"));
    EXPECT_TRUE(log[1].contains(" | Black | black@spam.ru | Cheap pills | "));
    EXPECT_TRUE(log[1].endsWith(" | Deleted\r"));
}

TEST_F(ImapSession, SpamDisposalAndTheDeletedItemsFolder)
{
    struct Case {
        const char *scenario;
        bool moveSpam;
        bool folderReady;
        QByteArray summary;
        bool deleted;   // else the black-listed message stays as a spam row
    };
    const Case cases[] = {
        {"imap-session-folder-created.txt", true, true, "me@box.ru:2/1/1/1", true},
        {"imap-session-folder-refused.txt", true, false, "me@box.ru:2/1/1/1", true},
        {"imap-session-copy-refused.txt", true, true, "me@box.ru:2/1/1/1", true},
        {"imap-session-store-refused.txt", true, true, "me@box.ru:2/1/1/0", false},
        {"imap-session-no-move.txt", false, false, "me@box.ru:2/1/1/1", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        test::ScriptedServer s;
        ASSERT_TRUE(s.loadScenario(c.scenario));
        usePort(s.port());
        resetForNextSession();
        app.moveSpamChecked = c.moveSpam;
        run();
        expectFollowed(s);
        EXPECT_EQ(sessions->deletedFolder().DeletedFolderReady, c.folderReady);
        EXPECT_EQ(app.SummaryLines, QVector<QByteArray>{c.summary});
        EXPECT_TRUE(app.memo.lines().at(2).startsWith(w("Соединение установлено "))) << "no error is shown";
        EXPECT_EQ(app.memo.lines().contains(w("1 Сообщение от 'Black' <black@spam.ru> Тема:Cheap pills - удалено.")),
                  c.deleted);
        EXPECT_EQ(logText().count(" | Deleted\r\n"), c.deleted ? 1 : 0);
        EXPECT_EQ(rowOf("<b1@spam.ru>") >= 0, !c.deleted);
        if (!c.deleted) {
            EXPECT_EQ(app.RxMD1.integer(rowOf("<b1@spam.ru>"), "TYPE"), 3);
            EXPECT_TRUE(app.RxMD1.boolean(rowOf("<b1@spam.ru>"), "DEL"));
        }
        ASSERT_GE(rowOf("<w1@box.ru>"), 0) << "the loop went on to the second message";
    }
}

TEST_F(ImapSession, SpamStaysWithoutEveryPermission)
{
    // "Удалять СПАМ " off, MB_DEL off, or the message kept by the user: no COPY, no STORE,
    // a spam row instead.
    struct Case {
        const char *name;
        std::function<void()> set;
    };
    const Case cases[] = {
        {"DelSpam off", [this] { app.delSpamChecked = false; }},
        {"MB_DEL off", [this] { app.MailBoxMT.setValue(0, "MB_DEL", false); }},
        {"kept by the user", [this] {
             app.MyMesList.open();
             app.MyMesList.setValue(app.MyMesList.appendRow(), "UIDMESS", QByteArray("<1@box.ru>"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedServer s;
        ASSERT_TRUE(s.setScript(Script().login().inbox(1, {"Black <black@spam.ru>"}).size(1).end().text));
        usePort(s.port());
        resetForNextSession();
        app.moveSpamChecked = false;
        app.delSpamChecked = true;
        app.MailBoxMT.setValue(0, "MB_DEL", true);
        c.set();
        run();
        expectFollowed(s);
        ASSERT_EQ(app.RxMD1.rowCount(), 1);
        EXPECT_EQ(app.RxMD1.integer(0, "TYPE"), 3);
        EXPECT_TRUE(app.RxMD1.boolean(0, "DEL"));
        EXPECT_EQ(app.SummaryLines, QVector<QByteArray>{"me@box.ru:1/1/1/0"});
    }
}

TEST_F(ImapSession, FailuresOutsideTheLoopAreReportedByTheDriver)
{
    struct Case {
        const char *scenario;
        QVector<QByteArray> summary;
        bool logWritten;
    };
    const QByteArray failed = w("me@box.ru: Ошибка соединения.");
    const Case cases[] = {
        {"imap-session-select-refused.txt", {failed}, false},
        {"imap-session-select-drop.txt", {failed}, false},
        {"imap-session-expunge-refused.txt", {"me@box.ru:1/1/1/1", failed}, false},
        // The EXPUNGE went through, so the deletion is real and keeps its log line.
        {"imap-session-logout-drop.txt", {"me@box.ru:1/1/1/1", failed}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        test::ScriptedServer s;
        ASSERT_TRUE(s.loadScenario(c.scenario));
        usePort(s.port());
        resetForNextSession();
        app.moveSpamChecked = false;
        runCycle();
        expectFollowed(s);
        EXPECT_EQ(app.SummaryLines, c.summary);
        EXPECT_TRUE(app.memo.lines().contains(w("Разрыв соединения с сервером")));
        EXPECT_FALSE(app.memo.lines().contains(w("Соединение разорвано *").chopped(1)));
        EXPECT_EQ(logText().contains(" | Deleted"), c.logWritten);
        EXPECT_FALSE(sessions->imap().isConnected()) << "the next session starts from a closed connection";
        if (c.summary.size() == 1) {
            EXPECT_FALSE(sent(s, "LOGOUT"));
            for (const QByteArray &l : app.memo.lines())
                EXPECT_FALSE(l.startsWith(w("Получено - "))) << "nothing is examined";
        }
    }
}

TEST_F(ImapSession, RefusedHeaderFetchEndsTheListThere)
{
    ASSERT_TRUE(server.loadScenario("imap-session-header-refused.txt"));
    app.moveSpamChecked = false;
    run();
    expectFollowed(server);
    EXPECT_TRUE(app.memo.lines().contains(w("Получено - 1 сообщений")));
    EXPECT_EQ(app.SummaryLines, QVector<QByteArray>{"me@box.ru:1/0/0/0"});
    ASSERT_EQ(app.RxMD1.rowCount(), 1);
    EXPECT_EQ(app.RxMD1.text(0, "IDMESS"), "<w1@box.ru>");
}

TEST_F(ImapSession, LostConnectionInTheLoopSendsNeitherExpungeNorLogout)
{
    struct Case {
        const char *name;
        QByteArray script;
        QByteArray summary;
    };
    const Case cases[] = {
        {"drop", {}, "me@box.ru:2/1/1/1"},
        {"silent server",
         Script().login().inbox(2, {"Black <black@spam.ru>", "a@b.ru"}).size(1)
             .command("STORE 1 +FLAGS.SILENT (\\Deleted)").unanswered("FETCH 2 (RFC822.SIZE)").text,
         "me@box.ru:2/1/1/1"},
    };
    app.MailBoxMT.setValue(0, "MB_TIMEOUT", 1);
    app.moveSpamChecked = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedServer s;
        ASSERT_TRUE(c.script.isEmpty() ? s.loadScenario("imap-session-drop-in-loop.txt") : s.setScript(c.script));
        usePort(s.port());
        resetForNextSession();
        EXPECT_NO_THROW(run());
        expectFollowed(s);
        EXPECT_EQ(app.SummaryLines, QVector<QByteArray>{c.summary});
        EXPECT_FALSE(sent(s, "EXPUNGE"));
        EXPECT_FALSE(sent(s, "LOGOUT"));
        EXPECT_TRUE(logText().isEmpty()) << "the flagged message stayed: nothing may say it was deleted";
        EXPECT_TRUE(app.memo.lines().at(app.memo.lines().size() - 2).startsWith(w("Соединение разорвано ")));
        EXPECT_FALSE(sessions->imap().isConnected());
    }
}

TEST_F(ImapSession, EmptyInboxStillExpungesAndLogsOut)
{
    ASSERT_TRUE(server.loadScenario("imap-session-empty.txt"));
    app.moveSpamChecked = false;
    run();
    expectFollowed(server);
    expectMemo(app.memo.lines(), {kBox, w("Начало соединения в *"), w("Соединение установлено *"),
                                  w("Получено - 0 сообщений"), w("Соединение разорвано *"), ""});
    EXPECT_EQ(app.SummaryLines, QVector<QByteArray>{"me@box.ru:0"});
    EXPECT_EQ(app.TrayMark, 0);
    EXPECT_FALSE(app.MyMailFlag);
    EXPECT_TRUE(logText().isEmpty());
}

TEST_F(ImapSession, WrongPasswordThenTheNextMailboxConnects)
{
    test::ScriptedServer good;
    ASSERT_TRUE(good.loadScenario("imap-session-empty.txt"));
    ASSERT_TRUE(server.loadScenario("imap-session-login-refused.txt"));
    app.MailBoxMT.setValue(0, "MB_PASS", QByteArray("s3cr3t-PW"));
    addMailbox("second@box.ru", "alicepw", good.port());
    app.moveSpamChecked = false;
    runCycle();
    expectFollowed(server);
    expectFollowed(good);

    EXPECT_EQ(app.SummaryLines, (QVector<QByteArray>{w("me@box.ru: Ошибка соединения"), "second@box.ru:0"}));
    expectMemo(app.memo.lines().mid(0, 4), {kBox, w("Начало соединения в *"), w("   Ошибка соединения"), ""});
    EXPECT_TRUE(app.memo.lines().at(6).startsWith(w("Соединение установлено ")));
    for (const QByteArray &shown : ui.memoOps + ui.statusTexts + ui.messages + app.SummaryLines)
        EXPECT_FALSE(shown.contains("s3cr3t")) << shown.constData();
}

TEST_F(ImapSession, KeepAliveBeforeMessages31And62)
{
    app.mode = 0;
    app.moveSpamChecked = false;
    Script script;
    script.login().inbox(62, {"a@b.ru"});
    for (int k = 1; k <= 62; ++k) {
        if (k == 31 || k == 62)
            script.command("NOOP");
        script.size(k);
    }
    ASSERT_TRUE(server.setScript(script.end().text));
    run();
    expectFollowed(server);
    EXPECT_EQ(app.RxMD1.rowCount(), 62);

    // A refused NOOP drops the connection: no EXPUNGE, so the flags and the log lines go.
    test::ScriptedServer s;
    Script refused;
    refused.login().inbox(31, {"Black <black@spam.ru>"});
    for (int k = 1; k <= 30; ++k)
        refused.size(k).command("STORE " + QByteArray::number(k) + " +FLAGS.SILENT (\\Deleted)");
    ASSERT_TRUE(s.setScript(refused.command("NOOP", "NO idle").text));
    usePort(s.port());
    resetForNextSession();
    app.mode = 1;
    run();
    expectFollowed(s);
    EXPECT_FALSE(sent(s, "EXPUNGE"));
    EXPECT_FALSE(sent(s, "LOGOUT"));
    EXPECT_EQ(app.SummaryLines, QVector<QByteArray>{"me@box.ru:31/30/30/30"});
    EXPECT_TRUE(logText().isEmpty());
}

TEST_F(ImapSession, StopClosesAtOnceAndAbortEndsWithExpunge)
{
    app.moveSpamChecked = false;
    app.MailBoxMT.setValue(0, "MB_TIMEOUT", 3600);

    // "Стоп" while a size fetch waits: the loop ends, and without LOGOUT nothing is expunged.
    {
        test::ScriptedServer s;
        ASSERT_TRUE(s.setScript(Script().login().inbox(2, {"a@b.ru"}).unanswered("FETCH 1 (RFC822.SIZE)").text));
        usePort(s.port());
        resetForNextSession();
        QTimer::singleShot(300, [this] { sessions->closeConnectionsNow(); });
        run();
        EXPECT_EQ(app.SummaryLines, QVector<QByteArray>{"me@box.ru:2/0/0/0"});
        EXPECT_FALSE(sent(s, "LOGOUT"));
    }
    // The abort while a size fetch waits: that message is neither deleted nor recorded, the
    // session stops at the next one and ends with EXPUNGE and LOGOUT.
    {
        test::ScriptedServer s;
        Script script;
        script.login().inbox(2, {"Black <black@spam.ru>"});
        script.unanswered("FETCH 1 (RFC822.SIZE)").line("PAUSE 600\nS: * 1 FETCH (RFC822.SIZE 10)\nS: A0005 OK done");
        ASSERT_TRUE(s.setScript(script.end().text));
        usePort(s.port());
        resetForNextSession();
        QTimer::singleShot(200, [this] {
            sessions->ForceDisconnect();
            SetIdleState(app);
        });
        run();
        app.CheckRunning = true;
        expectFollowed(s);
        EXPECT_TRUE(app.memo.lines().contains(w("Проверка прервана пользователем.")));
        EXPECT_EQ(app.SummaryLines, QVector<QByteArray>{"me@box.ru:2/0/0/0"});
        EXPECT_EQ(app.RxMD1.rowCount(), 0);
        EXPECT_FALSE(sent(s, "STORE"));
    }
    // A server that never answers is cut off once the abort's grace time has passed.
    {
        test::ScriptedServer s;
        ASSERT_TRUE(s.setScript(Script().login().inbox(2, {"a@b.ru"}).unanswered("FETCH 1 (RFC822.SIZE)").text));
        usePort(s.port());
        resetForNextSession();
        QTimer::singleShot(200, [this] {
            sessions->ForceDisconnect();
            SetIdleState(app);
        });
        QElapsedTimer clock;
        clock.start();
        run();
        app.CheckRunning = true;
        // Not cut at once (the timer is coarse, so no closer bound).
        EXPECT_GT(clock.elapsed(), MailSessions::kAbortGraceMs / 2);
        EXPECT_LT(clock.elapsed(), 60000);
        EXPECT_FALSE(sessions->imap().isConnected());
        EXPECT_EQ(app.SummaryLines, QVector<QByteArray>{"me@box.ru:2/0/0/0"});
    }
    // "Стоп" while the selection waits for a header: an error of the session.
    {
        test::ScriptedServer s;
        ASSERT_TRUE(s.setScript(Script().login().line("C: A0002 SELECT \"INBOX\"\nS: * 2 EXISTS\nS: A0002 OK done\n"
                                                      "C: A0003 FETCH 1 (RFC822.HEADER)").text));
        usePort(s.port());
        resetForNextSession();
        QTimer::singleShot(300, [this] { sessions->closeConnectionsNow(); });
        QElapsedTimer clock;
        clock.start();
        runCycle();
        EXPECT_LT(clock.elapsed(), 60000);
        EXPECT_EQ(app.SummaryLines, QVector<QByteArray>{w("me@box.ru: Ошибка соединения.")});
    }
}

TEST_F(ImapSession, AbortWithNoSessionRunningSaysExpungeAndLogout)
{
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "answers" : "drops");
        test::ScriptedServer s;
        Script script;
        script.login();
        ASSERT_TRUE(s.setScript(answers ? script.end().text : script.unanswered("EXPUNGE").line("X").text));
        ImapClient &client = sessions->imap();
        client.setOptions(s.options());
        client.setUsername("alice");
        client.setPassword("alicepw");
        client.connectAndLogin();
        EXPECT_NO_THROW(sessions->ForceDisconnect());
        expectFollowed(s);
        EXPECT_FALSE(client.isConnected());
    }
}
