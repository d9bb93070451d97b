// The IMAP session's keep-alive and how it ends from outside: "Стоп" closes at once, the
// abort lets the session end with EXPUNGE and LOGOUT.
#include "ImapSessionFixture.h"

using namespace qf;
using qf::test::ImapSession;
using qf::test::Script;
using qf::test::expectMemo;

TEST_F(ImapSession, KeepAliveBeforeMessages31And62)
{
    app.mode = 0;
    app.moveSpamChecked = false;
    Script script;
    script.login().inbox(62, {"a@b.ru"});
    for (int k = 1; k <= 62; ++k) {
        if (k == 31 || k == 62)
            script.command("NOOP");
    }
    ASSERT_TRUE(server.setScript(script.end().text));
    run();
    expectFollowed(server);
    EXPECT_EQ(app.RxMD1.rowCount(), 62);

    // A refused NOOP drops the connection: no EXPUNGE, so nothing is deleted or said to be.
    test::ScriptedServer s;
    Script refused;
    refused.login().inbox(31, {"Black <black@spam.ru>"});
    QList<int> all;
    for (int k = 1; k <= 31; ++k)
        all << k;
    // Sent ahead, the NOOP's refusal is read before the reply to the flags that follow it.
    ASSERT_TRUE(s.setScript(refused.command("NOOP", "NO idle")
                                .unanswered("UID STORE " + Script::uidSet(all) + " +FLAGS (\\Deleted)")
                                .text));
    usePort(s.port());
    resetForNextSession();
    app.mode = 1;
    run();
    expectFollowed(s);
    EXPECT_FALSE(sent(s, "EXPUNGE"));
    EXPECT_FALSE(sent(s, "LOGOUT"));
    EXPECT_EQ(app.SummaryLines, QVector<QByteArray>{"me@box.ru:31/0/0/0"});
    EXPECT_TRUE(logText().isEmpty());
}

TEST_F(ImapSession, StopClosesAtOnceAndAbortEndsWithExpunge)
{
    app.moveSpamChecked = false;
    app.MailBoxMT.setValue(0, "MB_TIMEOUT", 3600);

    const QByteArray store1 = "UID STORE " + Script::uidSet({1, 2}) + " +FLAGS (\\Deleted)";
    // "Стоп" while the flags wait: nothing is counted, and without LOGOUT nothing is
    // expunged.
    {
        test::ScriptedServer s;
        ASSERT_TRUE(s.setScript(Script().login().inbox(2, {"Black <black@spam.ru>"}).unanswered(store1).text));
        usePort(s.port());
        resetForNextSession();
        QTimer::singleShot(300, [this] { sessions->closeConnectionsNow(); });
        run();
        EXPECT_EQ(app.SummaryLines, QVector<QByteArray>{"me@box.ru:2/0/0/0"});
        EXPECT_EQ(app.RxMD1.rowCount(), 0);
        EXPECT_FALSE(sent(s, "LOGOUT"));
    }
    // The abort while the flags wait: the server flags both, so they count as deleted, and
    // the session ends with EXPUNGE and LOGOUT.
    {
        test::ScriptedServer s;
        Script script;
        script.login().inbox(2, {"Black <black@spam.ru>"});
        script.unanswered(store1).line("PAUSE 600\nS: * 1 FETCH (UID " + Script::uid(1) + " FLAGS (\\Deleted))\nS: * 2 FETCH (UID "
                                       + Script::uid(2) + " FLAGS (\\Deleted))\nS: A0004 OK done");
        script.flagged = true;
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
        EXPECT_EQ(app.SummaryLines, QVector<QByteArray>{"me@box.ru:2/2/2/2"});
        EXPECT_EQ(app.RxMD1.rowCount(), 0);
        EXPECT_EQ(logText().count(" | Deleted\r\n"), 2);
    }
    // A server that never answers is cut off once the abort's grace time has passed.
    {
        test::ScriptedServer s;
        ASSERT_TRUE(s.setScript(Script().login().inbox(2, {"Black <black@spam.ru>"}).unanswered(store1).text));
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
                                                      "C: A0003 FETCH 1:2 (UID RFC822.SIZE BODY.PEEK[HEADER])").text));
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

// Nothing flagged by this client: the abort says LOGOUT only, so what others flagged stays.
TEST_F(ImapSession, AbortWithNoSessionRunningSaysLogoutAndExpungesNothing)
{
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "answers" : "drops");
        test::ScriptedServer s;
        Script script;
        script.login();
        ASSERT_TRUE(s.setScript(answers ? script.end().text : script.unanswered("LOGOUT").line("X").text));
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
