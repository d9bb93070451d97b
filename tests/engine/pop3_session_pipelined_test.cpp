// The POP3 session's conversation on servers with and without PIPELINING: what is sent
// ahead, in which order, what is read and dropped, and what the session still computes.
#include "engine/Pop3Session.h"
#include "engine/SessionSteps.h"
#include "support/ScriptedSessionFixture.h"
#include "support/WholeCheck.h"

#include <gtest/gtest.h>

using namespace qf;

namespace {

QByteArray num(int n)
{
    return QByteArray::number(n);
}

QByteArray topReply(const QByteArray &from, const QByteArray &subject)
{
    return "S: +OK\nS: From: " + from + "\nS: To: me@box.ru\nS: Subject: " + subject + "\nS: Message-ID: <" + subject
           + "@x>\nS:\nS: .\n";
}

// Login and STAT; then CAPA answered with `capa` lines (none: refused).
QByteArray head(int count, const QList<QByteArray> &capa)
{
    QByteArray s = "S: +OK ready\nC: USER alice\nS: +OK\nC: PASS alicepw\nS: +OK\nC: STAT\nS: +OK " + num(count)
                   + " 1000\nC: CAPA\n";
    if (capa.isEmpty())
        return s + "S: -ERR\n";
    s += "S: +OK\n";
    for (const QByteArray &c : capa)
        s += "S: " + c + "\n";
    return s + "S: .\n";
}

const QList<QByteArray> kPipelining{"TOP", "UIDL", "PIPELINING"};

// A listing where message k is 100 + k octets.
QByteArray listing(int count)
{
    QByteArray s = "C: LIST\nS: +OK\n";
    for (int k = 1; k <= count; ++k)
        s += "S: " + num(k) + " " + num(100 + k) + "\n";
    return s + "S: .\n";
}

// With PIPELINING every TOP goes out with a LIST of the same message beside it.
QByteArray tops(int first, int last)
{
    QByteArray s;
    for (int k = first; k <= last; ++k)
        s += "C: TOP " + num(k) + " 0\nC: LIST " + num(k) + "\n";
    return s;
}

// The reply to "LIST k": message k is 100 + k octets.
QByteArray listReply(int k)
{
    return "S: +OK " + num(k) + " " + num(100 + k) + "\n";
}

struct Pipelined : test::ScriptedSessionFixture {
    Pipelined() : ScriptedSessionFixture(false) {}
    test::DeletionPorts del;

    void SetUp() override
    {
        ScriptedSessionFixture::SetUp();
        test::attachPorts(app, del);
    }
    void run() { sessions->checkPop3(0); }
    QList<QByteArray> sent(const QByteArray &prefix) const
    {
        QList<QByteArray> lines;
        for (const QByteArray &l : server.received())
            if (l.startsWith(prefix))
                lines << l;
        return lines;
    }
    QList<QByteArray> subjects() const
    {
        QList<QByteArray> s;
        for (int r = 0; r < app.RxMD1.rowCount(); ++r)
            s << app.RxMD1.text(r, "SUBJECT");
        return s;
    }
};

} // namespace

// Six messages, all TOPs out before the first reply; message 2 (black) is deleted, and the
// session is ended right after: message 4 (black as well) is never classified, so never
// deleted; the replies for 3 to 6 are read and dropped. The abort says QUIT once; "Стоп"
// closes the connection and says nothing more.
TEST_F(Pipelined, DeletionThenAbortOrStopInTheMiddle)
{
    QByteArray script = head(6, kPipelining) + tops(1, 6);
    for (int k = 1; k <= 6; ++k)
        script += topReply(k == 2 || k == 4 ? "black@spam.ru" : "a@b.ru", "m" + num(k)) + listReply(k);
    script += "C: DELE 2\nS: +OK\n";

    struct Case {
        const char *name;
        bool abort;
    };
    for (const Case c : {Case{"abort", true}, Case{"stop", false}}) {
        SCOPED_TRACE(c.name);
        test::ScriptedServer s;
        ASSERT_TRUE(s.setScript(c.abort ? script + "C: QUIT\nS: +OK\n" : script));
        app.MailBoxMT.setValue(0, "MB_PORT", int(s.port()));
        app.memo.clear();
        app.SummaryLines.clear();
        app.RxMD1.clearRows();
        app.MessageCount = app.SuspectedCount = app.SessionSpamCount = app.DeletedCount = 0;
        QFile::remove(app.logFilePath());
        app.CheckRunning = true;
        del.onDeletion = [&] {
            if (c.abort) {
                sessions->ForceDisconnect();
            } else {
                app.CheckRunning = false;
                sessions->closeConnectionsNow();
            }
        };
        run();
        // After a stop the DELE, sent without a wait, may not even leave: without QUIT it
        // commits nothing either way.
        if (c.abort)
            expectFollowed(s);
        QList<QByteArray> deles, quits;
        for (const QByteArray &l : s.received()) {
            if (l.startsWith("DELE"))
                deles << l;
            if (l == "QUIT")
                quits << l;
        }
        if (c.abort)
            EXPECT_EQ(deles, QList<QByteArray>{"DELE 2"});
        EXPECT_EQ(quits.size(), c.abort ? 1 : 0);
        EXPECT_EQ(app.SummaryLines, QVector<QByteArray>{"me@box.ru:6/2/1/1"});
        EXPECT_EQ(subjects(), QList<QByteArray>{"m1"});
        EXPECT_TRUE(app.memo.lines().contains(w("Проверка прервана пользователем.")));
        // The deletion is final only after QUIT, and only then is it logged.
        EXPECT_EQ(logText().count(" | Deleted\r\n"), c.abort ? 1 : 0);
        EXPECT_FALSE(sessions->pop3().isConnected());
    }
}

// CAPA without PIPELINING: the sizes still come from one LIST, and every command waits for
// the reply to the one before it.
TEST_F(Pipelined, ServerWithoutPipeliningGetsOneCommandAtATime)
{
    app.mode = 0;
    ASSERT_TRUE(server.setScript(head(2, {"TOP", "USER", "UIDL"}) + listing(2) + "C: TOP 1 0\nQUIET 100\n"
                                 + topReply("a@b.ru", "m1") + "C: TOP 2 0\nQUIET 100\n" + topReply("c@d.ru", "m2")
                                 + "C: QUIT\nS: +OK\n"));
    run();
    expectFollowed(server);
    EXPECT_EQ(subjects(), (QList<QByteArray>{"m1", "m2"}));
    EXPECT_EQ(app.RxMD1.integer(0, "SIZE"), 101);
    EXPECT_EQ(app.RxMD1.integer(1, "SIZE"), 102);
    EXPECT_TRUE(sent("LIST ").isEmpty());
}

// With PIPELINING the sizes come from the "LIST n" beside each TOP (no bare LIST); a size
// that is not a number gives -1.
TEST_F(Pipelined, SizesComeFromTheListBesideEachTop)
{
    app.mode = 0;
    QByteArray script = head(3, kPipelining);
    for (int k = 1; k <= 3; ++k)
        script += "C: TOP " + num(k) + " 0\nC: LIST " + num(k) + "\n";
    for (int k = 1; k <= 3; ++k)
        script += topReply("a@b.ru", "m" + num(k)) + (k == 2 ? "S: +OK 2 big\n" : "S: +OK " + num(k) + " " + num(200 + k) + "\n");
    ASSERT_TRUE(server.setScript(script + "C: QUIT\nS: +OK\n"));
    run();
    expectFollowed(server);
    ASSERT_EQ(app.RxMD1.rowCount(), 3);
    EXPECT_EQ(app.RxMD1.integer(0, "SIZE"), 201);
    EXPECT_EQ(app.RxMD1.integer(1, "SIZE"), -1);
    EXPECT_EQ(app.RxMD1.integer(2, "SIZE"), 203);
}

// Inside a pipeline: an empty TOP gets its RETR behind the TOPs already sent, and is
// answered after them; a refused TOP ends the loop at its message, and the reply to the
// TOP sent after it is read and dropped before QUIT's.
TEST_F(Pipelined, EmptyTopGetsRetrInOrderRefusedTopEndsTheLoop)
{
    app.mode = 0;
    {
        QByteArray script = head(3, kPipelining) + tops(1, 3) + topReply("a@b.ru", "m1") + listReply(1)
                            + "S: +OK\nS: .\n" + listReply(2) + topReply("a@b.ru", "m3") + listReply(3)
                            + "C: RETR 2\nS: +OK\n"
                            + "S: From: c@d.ru\nS: To: me@box.ru\nS: Subject: from RETR\nS:\nS: body\nS: .\nC: QUIT\nS: +OK\n";
        ASSERT_TRUE(server.setScript(script));
        run();
        expectFollowed(server);
        EXPECT_EQ(subjects(), (QList<QByteArray>{"m1", "from RETR", "m3"}));
        EXPECT_EQ(app.RxMD1.integer(1, "SIZE"), 102);
        EXPECT_EQ(app.SummaryLines.value(0), "me@box.ru:3/3/0/0");
    }
    {
        test::ScriptedServer s;
        QByteArray script = head(3, kPipelining) + tops(1, 3) + topReply("a@b.ru", "m1") + listReply(1)
                            + "S: -ERR no such message\nS: -ERR no such message\n" + topReply("a@b.ru", "m3")
                            + listReply(3) + "C: QUIT\nS: +OK\n";
        ASSERT_TRUE(s.setScript(script));
        app.MailBoxMT.setValue(0, "MB_PORT", int(s.port()));
        app.RxMD1.clearRows();
        app.SummaryLines.clear();
        app.MessageCount = app.SuspectedCount = app.SessionSpamCount = app.DeletedCount = 0;
        run();
        expectFollowed(s);
        EXPECT_EQ(subjects(), QList<QByteArray>{"m1"});
        EXPECT_EQ(app.SummaryLines.value(0), "me@box.ru:3/1/0/0");
        EXPECT_EQ(s.received().count("QUIT"), 1);
    }
}

// The keep-alives before messages 31 and 62 go out with the headers, each ahead of its
// message's TOP, and are read in their turn; a refused one still ends the loop before its
// message, without QUIT.
TEST_F(Pipelined, KeepAlivesGoAheadInTheirPlace)
{
    app.mode = 0;
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "answered");
        test::ScriptedServer s;
        QByteArray script = head(62, kPipelining) + tops(1, 30) + "C: NOOP\n" + tops(31, 61)
                            + "C: NOOP\n" + tops(62, 62);
        for (int k = 1; k <= 62; ++k) {
            if (k == 31)
                script += "S: +OK\n";
            if (k == 62)
                script += refused ? "S: -ERR idle\n" : "S: +OK\n";
            script += topReply("a@b.ru", "m" + num(k)) + listReply(k);
        }
        ASSERT_TRUE(s.setScript(refused ? script : script + "C: QUIT\nS: +OK\n"));
        app.MailBoxMT.setValue(0, "MB_PORT", int(s.port()));
        app.RxMD1.clearRows();
        app.SummaryLines.clear();
        app.MessageCount = app.SuspectedCount = app.SessionSpamCount = app.DeletedCount = 0;
        run();
        expectFollowed(s);
        EXPECT_EQ(app.RxMD1.rowCount(), refused ? 61 : 62);
        EXPECT_EQ(s.received().count("QUIT"), refused ? 0 : 1);
        EXPECT_EQ(app.SummaryLines.value(0), refused ? "me@box.ru:62/61/0/0" : "me@box.ru:62/62/0/0");
    }
}

// With the quarantine on, the copy of each message judged spam is asked for in the same
// stream ("RETR n", no wait), and its "DELE n" goes only once that copy is on disk; nothing is
// asked of a message that is not spam (the script would not be followed). A copy the server
// refuses leaves its message on the server, told and recorded as spam; a DELE refused later
// ends the session without QUIT, so nothing it asked is committed.
TEST_F(Pipelined, CopiesAndDeletionsRideTheStream)
{
    const auto retrReply = [](int k) {
        return "S: +OK\nS: From: black@spam.ru\nS: Subject: m" + num(k) + "\nS:\nS: body " + num(k) + "\nS: .\n";
    };
    const auto stored = [](int k) {
        return "From: black@spam.ru\r\nSubject: m" + num(k) + "\r\n\r\nbody " + num(k) + "\r\n";
    };
    QByteArray walk = head(6, kPipelining) + tops(1, 6);
    for (int k = 1; k <= 6; ++k)
        walk += topReply(k == 2 || k == 4 ? "black@spam.ru" : "a@b.ru", "m" + num(k)) + listReply(k);

    struct Case {
        const char *name;
        QByteArray rest;
        QByteArray summary;
        QList<int> kept;       // messages whose copy is in the quarantine
        int loggedDeletions;
        QList<QByteArray> rows;
        bool quit;
    };
    const Case cases[] = {
        {"both kept, then deleted",
         "C: RETR 2\nC: RETR 4\n" + retrReply(2) + retrReply(4) + "C: DELE 2\nS: +OK\nC: DELE 4\nS: +OK\nC: QUIT\nS: +OK\n",
         "me@box.ru:6/6/2/2", {2, 4}, 2, {"m1", "m3", "m5", "m6"}, true},
        {"second copy refused",
         "C: RETR 2\nC: RETR 4\n" + retrReply(2) + "S: -ERR no such message\nC: DELE 2\nS: +OK\nC: QUIT\nS: +OK\n",
         "me@box.ru:6/6/2/1", {2}, 1, {"m1", "m3", "m5", "m6", "m4"}, true},
        {"deletion refused",
         "C: RETR 2\nC: RETR 4\n" + retrReply(2) + retrReply(4) + "C: DELE 2\nC: DELE 4\nS: -ERR locked\n",
         "me@box.ru:6/6/2/2", {2, 4}, 0, {"m1", "m3", "m5", "m6"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppCore &a = app;
        for (const QuarantineEntry &e : a.quarantine.list())
            ASSERT_TRUE(a.quarantine.remove(e.id));
        a.settings.QuarKeep_Checked = true;
        test::ScriptedServer s;
        ASSERT_TRUE(s.setScript(walk + c.rest));
        a.MailBoxMT.setValue(0, "MB_PORT", int(s.port()));
        a.memo.clear();
        a.SummaryLines.clear();
        a.RxMD1.clearRows();
        a.MessageCount = a.SuspectedCount = a.SessionSpamCount = a.DeletedCount = 0;
        QFile::remove(a.logFilePath());
        run();
        expectFollowed(s);
        EXPECT_EQ(a.SummaryLines, QVector<QByteArray>{c.summary});
        EXPECT_EQ(subjects(), c.rows);
        const QVector<QuarantineEntry> kept = a.quarantine.list();
        ASSERT_EQ(kept.size(), c.kept.size());
        for (const QuarantineEntry &e : kept)
            EXPECT_EQ(a.quarantine.read(e), stored(e.subject.mid(1).toInt())) << e.subject.constData();
        EXPECT_EQ(logText().count(" | Deleted\r\n"), c.loggedDeletions);
        EXPECT_EQ(s.received().contains("QUIT"), c.quit);
        const bool refusedCopy = c.kept.size() == 1;
        EXPECT_EQ(a.memo.lines().contains(w("Копия сообщения от <black@spam.ru> не сохранена (сервер не отдал сообщение): "
                                            "сообщение не удалено.")),
                  refusedCopy);
        EXPECT_EQ(a.memo.lines().contains(DeletionRefusedLine()), !c.quit);
    }
}
