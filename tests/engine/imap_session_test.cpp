// The IMAP session against scripted servers (tests/fixtures/scenarios/imap-session-*.txt):
// exact conversations, the deleted-items folder, memo and summary lines, and the failures
// inside and outside the message loop.
#include "ImapSessionFixture.h"

using namespace qf;
using qf::test::ImapSession;
using qf::test::Script;
using qf::test::expectMemo;

// Runs the fixture's default server through the mixed scenario and checks that exactly two rows
// reach RxMD1, field by field. The report and log checks live in fixture helpers shared with other
// tests.
TEST_F(ImapSession, MixedInboxInBlackListFiltering)
{
    ASSERT_TRUE(server.loadScenario("imap-session-mixed.txt"));
    run();
    expectFollowed(server);

    expectMixedMailboxReport();
    // After the run, the deleted-items folder is marked ready and the connection is closed again.
    EXPECT_TRUE(sessions->deletedFolder().DeletedFolderReady);
    EXPECT_FALSE(sessions->imap().isConnected());

    const MemTable &t = app.RxMD1;
    ASSERT_EQ(t.rowCount(), 2);
    EXPECT_EQ(t.integer(0, "TYPE"), 1);
    EXPECT_EQ(t.text(0, "FROM"), "Friend <friend@box.ru>");
    EXPECT_EQ(t.text(0, "SUBJECT"), w("Привет"));
    EXPECT_EQ(t.text(0, "IDMESS"), "<w1@box.ru>");
    EXPECT_EQ(t.text(0, "IPADR"), "") << "relay.box.ru is the provider's own hop to mx.box.ru";
    EXPECT_EQ(t.text(0, "TOADR"), "me@box.ru");
    EXPECT_EQ(t.integer(0, "SIZE"), 1001);
    // DATEMES holds a date-time, but only its calendar day is compared here, not the time.
    EXPECT_EQ(t.date(0, "DATEMES").date(), QDate(2004, 1, 6));
    EXPECT_FALSE(t.boolean(0, "DEL"));
    EXPECT_TRUE(t.boolean(0, "ADETECT")) << "the white list counts as decided in an IMAP mailbox";
    // Row 1 repeats row 0's subject but differs in TYPE (2 rather than 1) and in ADETECT, which is
    // false here.
    EXPECT_EQ(t.integer(1, "TYPE"), 2);
    EXPECT_EQ(t.text(1, "SUBJECT"), w("Привет"));
    EXPECT_EQ(t.integer(1, "SIZE"), 1003);
    EXPECT_FALSE(t.boolean(1, "ADETECT"));

    expectMixedMailboxLog();
}

// Each case runs its own scripted server. The case fields are what the run must show: whether the
// deleted-items folder ends up ready, the single summary line, and whether the black-listed
// message was deleted (memo line, one log line, no row) or kept as a spam row.
TEST_F(ImapSession, SpamDisposalAndTheDeletedItemsFolder)
{
    struct Case {
        const char *scenario;
        bool moveSpam;
        bool folderReady;
        QByteArray summary;
        bool deleted;   // else the black-listed message stays as a spam row
    };
    // Only the refused STORE keeps the message, and only there does the summary's last figure fall
    // from 1 to 0. A refused folder or a refused COPY still ends in deletion.
    const Case cases[] = {
        {"imap-session-folder-created.txt", true, true, "me@box.ru:2/1/1/1", true},
        {"imap-session-folder-refused.txt", true, false, "me@box.ru:2/1/1/1", true},
        {"imap-session-copy-refused.txt", true, true, "me@box.ru:2/1/1/1", true},
        {"imap-session-store-refused.txt", true, true, "me@box.ru:2/1/1/0", false},
        {"imap-session-no-move.txt", false, false, "me@box.ru:2/1/1/1", true},
        {"imap-session-uidplus.txt", false, false, "me@box.ru:2/1/1/1", true},
        {"imap-session-capability-asked.txt", false, false, "me@box.ru:2/1/1/1", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        test::ScriptedServer s;
        ASSERT_TRUE(s.loadScenario(c.scenario));
        // The session is pointed at this case's server and reset before the case's own setting is
        // applied, so no state carries over from the previous case.
        usePort(s.port());
        resetForNextSession();
        app.moveSpamChecked = c.moveSpam;
        run();
        expectFollowed(s);
        EXPECT_EQ(sessions->deletedFolder().DeletedFolderReady, c.folderReady);
        EXPECT_EQ(app.SummaryLines, QVector<QByteArray>{c.summary});
        // Line index 2 is checked by position, so any extra line ahead of it fails the test.
        EXPECT_TRUE(app.memo.lines().at(2).startsWith(w("Соединение установлено "))) << "no error is shown";
        EXPECT_EQ(app.memo.lines().contains(w("1 Сообщение от 'Black' <black@spam.ru> Тема:Cheap pills - удалено.")),
                  c.deleted);
        EXPECT_EQ(logText().count(" | Deleted\r\n"), c.deleted ? 1 : 0);
        // rowOf gives a negative value when no RxMD1 row has that IDMESS. The black-listed message
        // must have a row exactly when it was not deleted.
        EXPECT_EQ(rowOf("<b1@spam.ru>") >= 0, !c.deleted);
        if (!c.deleted) {
            EXPECT_EQ(app.RxMD1.integer(rowOf("<b1@spam.ru>"), "TYPE"), 3);
            EXPECT_TRUE(app.RxMD1.boolean(rowOf("<b1@spam.ru>"), "DEL"));
        }
        ASSERT_GE(rowOf("<w1@box.ru>"), 0) << "the loop went on to the second message";
    }
}

// Each case switches off one of three conditions. The same single black-listed message must then
// stay as a TYPE 3 row marked DEL.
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
        ASSERT_TRUE(s.setScript(Script().login().inbox(1, {"Black <black@spam.ru>"}).end().text));
        usePort(s.port());
        resetForNextSession();
        app.moveSpamChecked = false;
        app.delSpamChecked = true;
        app.MailBoxMT.setValue(0, "MB_DEL", true);
        // c.set() runs after delSpamChecked and MB_DEL have both been set true, so the one
        // permission this case removes is the only thing that differs.
        c.set();
        run();
        expectFollowed(s);
        ASSERT_EQ(app.RxMD1.rowCount(), 1);
        EXPECT_EQ(app.RxMD1.integer(0, "TYPE"), 3);
        EXPECT_TRUE(app.RxMD1.boolean(0, "DEL"));
        // The summary ends in 0, as in the refused-STORE case above: the message was seen as spam
        // but not deleted.
        EXPECT_EQ(app.SummaryLines, QVector<QByteArray>{"me@box.ru:1/1/1/0"});
    }
}

// These are failures before the message loop (SELECT) or after it (EXPUNGE, LOGOUT). The summary
// gains the driver's failure line. When the failure comes after the loop, the mailbox's own
// counted line comes first.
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
        // chopped(1) drops the trailing star, leaving the bare text "Соединение разорвано ". No
        // memo line may equal it, because that message belongs to failures inside the loop.
        EXPECT_FALSE(app.memo.lines().contains(w("Соединение разорвано *").chopped(1)));
        EXPECT_EQ(logText().contains(" | Deleted"), c.logWritten);
        EXPECT_FALSE(sessions->imap().isConnected()) << "the next session starts from a closed connection";
        // A one-line summary means the failure came at SELECT, before any message. In that case no
        // LOGOUT may be sent and no "Получено - " count may be shown.
        if (c.summary.size() == 1) {
            EXPECT_FALSE(sent(s, "LOGOUT"));
            for (const QByteArray &l : app.memo.lines())
                EXPECT_FALSE(l.startsWith(w("Получено - "))) << "nothing is examined";
        }
    }
}

// The header fetch is refused after the first message. The message already read is kept and
// counted, and the summary has no failure line.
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

// Two ways to lose the server during the flag STORE: a scenario whose server drops, and an inline
// script whose server never answers the STORE.
TEST_F(ImapSession, LostConnectionWhileFlaggingSendsNeitherExpungeNorLogout)
{
    struct Case {
        const char *name;
        QByteArray script;
        QByteArray summary;
    };
    const Case cases[] = {
        // Flags not all confirmed: without EXPUNGE nothing goes, and nothing says it went.
        {"drop", {}, "me@box.ru:2/0/0/0"},
        {"silent server",
         Script().login().inbox(2, {"Black <black@spam.ru>"})
             .unanswered("UID STORE " + Script::uidSet({1, 2}) + " +FLAGS (\\Deleted)").text,
         "me@box.ru:2/0/0/0"},
    };
    // An MB_TIMEOUT of 1 is what ends the silent-server case. It is set once, before the loop, for
    // both cases.
    app.MailBoxMT.setValue(0, "MB_TIMEOUT", 1);
    app.moveSpamChecked = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedServer s;
        // An empty script in the case selects the scenario file. Otherwise the case's inline
        // script is served.
        ASSERT_TRUE(c.script.isEmpty() ? s.loadScenario("imap-session-drop-in-loop.txt") : s.setScript(c.script));
        usePort(s.port());
        resetForNextSession();
        EXPECT_NO_THROW(run());
        expectFollowed(s);
        EXPECT_EQ(app.SummaryLines, QVector<QByteArray>{c.summary});
        EXPECT_FALSE(sent(s, "EXPUNGE"));
        EXPECT_FALSE(sent(s, "LOGOUT"));
        EXPECT_TRUE(logText().isEmpty()) << "the flagged message stayed: nothing may say it was deleted";
        // The memo's second-to-last line must report the broken connection.
        EXPECT_TRUE(app.memo.lines().at(app.memo.lines().size() - 2).startsWith(w("Соединение разорвано ")));
        EXPECT_FALSE(sessions->imap().isConnected());
    }
}

// Even with no messages, the fixture's report check expects the session to go through to its end,
// and the deletion log stays empty.
TEST_F(ImapSession, EmptyInboxStillExpungesAndLogsOut)
{
    ASSERT_TRUE(server.loadScenario("imap-session-empty.txt"));
    app.moveSpamChecked = false;
    run();
    expectFollowed(server);
    expectEmptyMailboxReport();
    EXPECT_TRUE(logText().isEmpty());
}

// The default server refuses the login. The second mailbox, added on good's port, must still run
// and connect. MB_PASS is set to a distinctive value so every text the user can see can be
// searched for it.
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

    // The refused login gives a summary line without the final dot that the connection failures
    // above carry. The empty second mailbox gives the single figure 0.
    EXPECT_EQ(app.SummaryLines, (QVector<QByteArray>{w("me@box.ru: Ошибка соединения"), "second@box.ru:0"}));
    expectMemo(app.memo.lines().mid(0, 4), {kBox, w("Начало соединения в *"), w("   Ошибка соединения"), ""});
    EXPECT_TRUE(app.memo.lines().at(6).startsWith(w("Соединение установлено ")));
    for (const QByteArray &shown : ui.memoOps + ui.statusTexts + ui.messages + app.SummaryLines)
        EXPECT_FALSE(shown.contains("s3cr3t")) << shown.constData();
}

// What a check deletes goes out as sets, after the walk: one UID COPY into the deleted-items
// folder, or, without it, one UID FETCH of the copies for the quarantine; then one UID STORE.
// Nothing is asked of a message that is not spam (the script would not be followed).
TEST_F(ImapSession, DeletionsGoOutAsSets)
{
    // The expected UID set {2, 4} and the memo lines show the inbox taking senders in turn from
    // this list, so messages 2 and 4 are the black-listed ones.
    const QList<QByteArray> from{"a@b.ru", "Black <black@spam.ru>"};
    // body(k) builds message k with Subject "x" followed by k. Its byte size becomes the literal
    // length in the FETCH reply below.
    const auto body = [](int k) { return "From: black@spam.ru\r\nSubject: x" + QByteArray::number(k) + "\r\n\r\nbody\r\n"; };
    for (const bool move : {true, false}) {
        SCOPED_TRACE(move ? "deleted-items folder" : "quarantine");
        // Entries left by the previous pass are removed first, so the count of kept entries
        // belongs to this pass alone.
        for (const QuarantineEntry &e : app.quarantine.list())
            ASSERT_TRUE(app.quarantine.remove(e.id));
        app.settings.QuarKeep_Checked = true;
        app.moveSpamChecked = move;
        Script script;
        script.login();
        // With the move on, a STATUS of the Deleted folder follows login. tag is set to 2 to match
        // the A0002 written by hand in that line.
        if (move)
            script.line("C: A0002 STATUS \"Deleted\" (UIDVALIDITY)\nS: * STATUS \"Deleted\" (UIDVALIDITY 9)\nS: A0002 OK done")
                .tag = 2;
        script.inbox(4, from);
        if (move) {
            script.command("UID COPY " + Script::uidSet({2, 4}) + " \"Deleted\"");
        } else {
            // next() gives the tag of the next command; it is used both for the FETCH line and for
            // its closing OK.
            const QByteArray t = script.next();
            script.line("C: " + t + " UID FETCH " + Script::uidSet({2, 4}) + " (FLAGS INTERNALDATE BODY.PEEK[])");
            for (const int k : {4, 2}) {   // in any order
                const QByteArray b = body(k);
                script.line("S: * " + QByteArray::number(k) + " FETCH (UID " + Script::uid(k)
                            + " FLAGS (\\Seen) INTERNALDATE \"06-Jan-2004 12:00:00 +0300\" BODY[] {"
                            + QByteArray::number(b.size()) + "}");
                for (const QByteArray &l : b.split('\n'))
                    if (!l.isEmpty())
                        script.line("S: " + l.chopped(1));
                script.line("S: )");
            }
            script.line("S: " + t + " OK Fetch completed.");
        }
        // One UID STORE flags both spam messages, after the COPY or the FETCH.
        script.storeSet({2, 4});
        test::ScriptedServer s;
        ASSERT_TRUE(s.setScript(script.end().text));
        usePort(s.port());
        resetForNextSession();
        run();
        expectFollowed(s);
        EXPECT_EQ(app.SummaryLines, QVector<QByteArray>{"me@box.ru:4/4/2/2"});
        for (const int k : {2, 4})
            EXPECT_TRUE(app.memo.lines().contains(QByteArray::number(k)
                                                  + w(" Сообщение от 'Black' <black@spam.ru> Тема:x - удалено.")));
        const QVector<QuarantineEntry> kept = app.quarantine.list();
        // Only the pass without the deleted-items folder keeps copies in the quarantine, one per
        // spam message.
        ASSERT_EQ(kept.size(), move ? 0 : 2) << "the server keeps what it moved";
        for (const QuarantineEntry &e : kept) {
            // Each kept copy has the flags the server sent and a body beginning with the From and
            // Subject lines that body() wrote.
            EXPECT_EQ(e.flags, "(\\Seen)");
            EXPECT_TRUE(app.quarantine.read(e).startsWith("From: black@spam.ru\r\nSubject: x"));
        }
    }
}
