// A POP3 server (or a proxy in between) that loses, repeats or adds replies, pipelined and
// one command at a time: the session ends without QUIT, so no DELE is ever committed, and
// the memo says why. One header over the bound is read past and the session goes on.
#include "engine/Pop3Session.h"
#include "engine/SessionSteps.h"
#include "support/ScriptedSessionFixture.h"
#include "support/WholeCheck.h"

#include <gtest/gtest.h>

#include <memory>

using namespace qf;

namespace {

QByteArray num(int n)
{
    return QByteArray::number(n);
}

// Messages 1 to 4: 2 and 4 from the black-listed sender, 3 from the white-listed one.
const char *const kSenders[] = {"a@b.ru", "black@spam.ru", "friend@box.ru", "black@spam.ru"};

QByteArray topReply(int k)
{
    return "S: +OK\nS: From: " + QByteArray(kSenders[k - 1]) + "\nS: To: me@box.ru\nS: Subject: m" + num(k)
           + "\nS: Message-ID: <m" + num(k) + "@x>\nS:\nS: .\n";
}

QByteArray listReply(int k)
{
    return "S: +OK " + num(k) + " " + num(100 + k) + "\n";
}

QByteArray head(bool pipelined)
{
    QByteArray s = "S: +OK ready\nC: USER alice\nS: +OK\nC: PASS alicepw\nS: +OK\nC: STAT\nS: +OK 4 1000\nC: CAPA\n"
                   "S: +OK\nS: TOP\n";
    if (pipelined) {
        s += "S: PIPELINING\nS: .\n";
        for (int k = 1; k <= 4; ++k)
            s += "C: TOP " + num(k) + " 0\nC: LIST " + num(k) + "\n";
        return s;
    }
    s += "S: .\nC: LIST\nS: +OK\n";
    for (int k = 1; k <= 4; ++k)
        s += "S: " + num(k) + " " + num(100 + k) + "\n";
    return s + "S: .\n";
}

struct OutOfStep : test::ScriptedSessionFixture {
    OutOfStep() : ScriptedSessionFixture(false) {}

    std::unique_ptr<test::ScriptedServer> s;

    // Runs the session against `script` on a fresh server, from fresh counts and memo.
    void run(const QByteArray &script)
    {
        s = std::make_unique<test::ScriptedServer>();
        ASSERT_TRUE(s->setScript(script)) << s->scriptError().toStdString();
        app.MailBoxMT.setValue(0, "MB_PORT", int(s->port()));
        app.memo.clear();
        app.RxMD1.clearRows();
        app.SummaryLines.clear();
        app.MessageCount = app.SuspectedCount = app.SessionSpamCount = app.DeletedCount = 0;
        QFile::remove(app.logFilePath());
        app.CheckRunning = true;
        sessions->checkPop3(0);
    }
    bool sent(const QByteArray &line) const { return s->received().contains(line); }
};

} // namespace

TEST_F(OutOfStep, LostRepeatedOrExtraRepliesCommitNothing)
{
    struct Case {
        const char *name;
        QByteArray script;
    };
    const QByteArray pipe = head(true), plain = head(false);
    const auto pipelinedReplies = [](int from, int to) {
        QByteArray s;
        for (int k = from; k <= to; ++k)
            s += topReply(k) + listReply(k);
        return s;
    };
    const Case cases[] = {
        {"pipelined: TOP 2's reply lost", pipe + topReply(1) + listReply(1) + listReply(2) + pipelinedReplies(3, 4)},
        {"pipelined: TOP 2's reply repeated", pipe + pipelinedReplies(1, 1) + topReply(2) + topReply(2) + listReply(2)
                                                  + pipelinedReplies(3, 4)},
        // DELE 2 goes out before the repeat of TOP 3 is read: it is never committed.
        {"pipelined: TOP 3's reply repeated after DELE 2 went out",
         pipe + pipelinedReplies(1, 3) + topReply(3) + listReply(3) + pipelinedReplies(4, 4) + "C: DELE 2\nS: +OK\n"},
        {"pipelined: TOP 1's terminator missing",
         pipe + "S: +OK\nS: From: a@b.ru\nS: Subject: m1\nS:\n" + listReply(1) + pipelinedReplies(2, 4)},
        {"pipelined: a status line that is none", pipe + "S: hello\n" + listReply(1) + pipelinedReplies(2, 4)},
        {"pipelined: a reply where none was due", pipe + pipelinedReplies(1, 4) + "C: DELE 2\nS: +OK\nC: DELE 4\nS: +OK\nS: +OK\n"},
        {"one at a time: TOP 1's reply sent twice", plain + "C: TOP 1 0\n" + topReply(1) + topReply(1)},
        {"one at a time: DELE 2 answered twice",
         plain + "C: TOP 1 0\n" + topReply(1) + "C: TOP 2 0\n" + topReply(2) + "C: DELE 2\nS: +OK\nS: +OK\n"},
        {"one at a time: bytes before the first TOP", plain + "S: +OK\nC: TOP 1 0\n" + topReply(1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        run(c.script);
        EXPECT_FALSE(sent("QUIT")) << "no QUIT, so the server keeps every message";
        EXPECT_TRUE(app.memo.lines().contains(OutOfStepLine()));
        EXPECT_EQ(logText().count(" | Deleted"), 0);
        EXPECT_FALSE(sessions->pop3().isConnected());
    }
}

// The same four messages in step: DELE 2 and DELE 4 are committed with QUIT.
TEST_F(OutOfStep, RepliesInStepCommit)
{
    for (const bool pipelined : {true, false}) {
        SCOPED_TRACE(pipelined ? "pipelined" : "one at a time");
        QByteArray script = head(pipelined);
        for (int k = 1; k <= 4; ++k) {
            if (!pipelined)
                script += "C: TOP " + num(k) + " 0\n";
            script += topReply(k) + (pipelined ? listReply(k) : QByteArray());
            // Pipelined, the DELEs go out behind the TOPs and are answered after them.
            if (k % 2 == 0 && !pipelined)
                script += "C: DELE " + num(k) + "\nS: +OK\n";
        }
        if (pipelined)
            script += "C: DELE 2\nS: +OK\nC: DELE 4\nS: +OK\n";
        run(script + "C: QUIT\nS: +OK\n");
        expectFollowed(*s);
        EXPECT_FALSE(app.memo.lines().contains(OutOfStepLine()));
    }
}

// Message 2's header is 1.5 MB: read past, named in the memo; message 4 is still deleted.
TEST_F(OutOfStep, HugeHeaderIsSkippedAndTheSessionGoesOn)
{
    for (const bool pipelined : {true, false}) {
        SCOPED_TRACE(pipelined ? "pipelined" : "one at a time");
        QByteArray huge = "S: +OK\nS: From: black@spam.ru\n";
        for (int i = 0; i < 1500; ++i)
            huge += "BIGLINE 1024\n";
        huge += "S:\nS: .\n";
        QByteArray script = head(pipelined);
        for (int k = 1; k <= 4; ++k) {
            if (!pipelined)
                script += "C: TOP " + num(k) + " 0\n";
            script += (k == 2 ? huge : topReply(k)) + (pipelined ? listReply(k) : QByteArray());
        }
        run(script + "C: DELE 4\nS: +OK\nC: QUIT\nS: +OK\n");
        expectFollowed(*s);
        EXPECT_TRUE(app.memo.lines().contains(NotJudgedLine(2)));
        EXPECT_EQ(app.SummaryLines.value(0), "me@box.ru:4/2/1/1");
    }
}
