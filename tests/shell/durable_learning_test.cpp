// The program killed or asked to end at the worst moment: a kill -9 right after the POP3
// "QUIT" that commits the deletions, SIGTERM in the middle of a headless check, SIGTERM to the
// program with its windows. What was learned must be on disk in every case.
#include "data/DataFile.h"
#include "data/DayNumber.h"
#include "data/TableDefs.h"
#include "support/CommandTap.h"
#include "support/DovecotServer.h"
#include "support/MailboxHome.h"
#include "support/ProgramChild.h"
#include "support/QtApp.h"
#include "support/ScriptedServer.h"
#include "support/TempHome.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>

using namespace qf;

namespace {

const int kOldDay = todayDayNumber() - 10;
using Child = test::ProgramChild;

// The sender list with one black-listed sender met ten days ago.
void writeBlackSender(const AppPaths &paths, const QByteArray &address)
{
    MemTable bw("BWList", tables::BWList());
    bw.open();
    const int r = bw.appendRow();
    bw.setValue(r, "bl_adress", address);
    bw.setValue(r, "BL_DEL", true);
    bw.setValue(r, "BL_DATA", kOldDay);
    QString error;
    ASSERT_TRUE(DataFile::save(bw, paths.dataFile("bwlist.fnq"), &error)) << error.toStdString();
}

// The sender's date as the file on disk holds it; -1 when it is not there.
int storedSenderDay(const AppPaths &paths, const QByteArray &address)
{
    MemTable bw("BWList", tables::BWList());
    QString error;
    if (!DataFile::load(bw, paths.dataFile("bwlist.fnq"), &error))
        return -1;
    const int r = bw.locate("bl_adress", address);
    return r < 0 ? -1 : bw.integer(r, "BL_DATA");
}

QByteArray message(const QByteArray &id, const QByteArray &from)
{
    return "From: " + from + "\r\nTo: alice@example.ru\r\nSubject: offer\r\nMessage-ID: " + id
           + "\r\nDate: Mon, 14 Dec 2026 10:00:00 +0300\r\n\r\nbody\r\n";
}

} // namespace

// Meeting a black-listed sender renews its date: that is what this check learns. The program
// is killed the moment "QUIT" is on its way: before the server saw it (the mail stays) and
// after the server committed the deletion (the mail is gone). Either way the renewal is on disk.
TEST(DurableLearning, AKillRightAtQuitLosesNeitherMailNorLearning)
{
    if (!Child::built())
        GTEST_SKIP() << "the program is not built in this tree";
    test::ensureApp();
    QF_SHARED_DOVECOT(s);
    for (const bool serverCommitted : {false, true}) {
        SCOPED_TRACE(serverCommitted ? "killed after the server's reply to QUIT" : "killed before QUIT reached the server");
        const auto user = s.newUser();
        ASSERT_FALSE(user.login.isEmpty());
        ASSERT_TRUE(s.deliver(user.login, message("<black@x>", "black@spam.example")));
        ASSERT_TRUE(s.deliver(user.login, message("<plain@x>", "someone@mail.example")));

        test::TempHome h;
        const test::MailboxHome folder(h.paths);
        test::MailboxRow box = test::dovecotMailbox(s, test::DovecotServer::Service::Pop3, "alice@example.ru", user);
        test::CommandTap tap(QStringLiteral("127.0.0.1"), box.port);
        ASSERT_NE(tap.port(), 0);
        box.port = tap.port();
        QString error;
        ASSERT_TRUE(folder.writeMailboxes({box}, &error)) << error.toStdString();
        writeBlackSender(h.paths, "black@spam.example");
        ASSERT_TRUE(folder.writeSettings({{"sPanel1_Tag", "1"}, {"DelSpam_Checked", "1"}}));

        Child child;
        bool quitSeen = false, killed = false;
        tap.onClientLine = [&](const QByteArray &line) {
            if (line != "QUIT")
                return test::CommandTap::Pass::Forward;
            quitSeen = true;
            if (serverCommitted)
                return test::CommandTap::Pass::Forward;
            child.signal(SIGKILL);
            killed = true;
            return test::CommandTap::Pass::Hold;
        };
        tap.onServerData = [&](const QByteArray &chunk) {
            // Called before the reply is passed on: the program never sees the answer to QUIT
            // (replies to headers asked for ahead may still come before it).
            if (quitSeen && !killed && chunk.contains("Logging out")) {
                child.signal(SIGKILL);
                killed = true;
            }
        };
        child.start(h.paths, {"--check"});
        ASSERT_TRUE(child.waitForEnd(60000)) << child.output();
        ASSERT_TRUE(quitSeen) << child.output();
        EXPECT_EQ(child.p.exitStatus(), QProcess::CrashExit) << "killed, not ended: " << child.output();

        EXPECT_EQ(storedSenderDay(h.paths, "black@spam.example"), todayDayNumber())
            << "the renewal learned from the deleted message is on disk";
        const QVector<QByteArray> left = s.messages(user.login);
        QVector<QByteArray> ids;
        for (const QByteArray &m : left)
            ids << (m.contains("<black@x>") ? "black" : m.contains("<plain@x>") ? "plain" : "?");
        if (serverCommitted)
            EXPECT_EQ(ids, (QVector<QByteArray>{"plain"}));
        else
            EXPECT_EQ(ids, (QVector<QByteArray>{"black", "plain"})) << "no QUIT reached the server";
    }
}

// SIGTERM while a headless check waits on the server: the session ends without QUIT (the server
// keeps everything), the lists are saved, and the exit status tells a cron job what happened.
TEST(DurableLearning, SigtermStopsAHeadlessCheckAndSavesTheLists)
{
    if (!Child::built())
        GTEST_SKIP() << "the program is not built in this tree";
    test::ensureApp();
    test::ScriptedServer server;
    ASSERT_TRUE(server.setScript("S: +OK POP3 ready\nC: USER alice\nS: +OK\nC: PASS alicepw\nS: +OK\n"
                                 "C: STAT\nS: +OK 2 200\nC: CAPA\nS: -ERR\nC: LIST\nS: +OK\nS: 1 100\nS: 2 100\nS: .\n"
                                 "C: TOP 1 0\nS: +OK\nS: From: black@spam.example\nS: Message-ID: <one@x>\nS:\nS: .\n"))
        << server.scriptError().toStdString();
    test::TempHome h;
    const test::MailboxHome folder(h.paths);
    test::MailboxRow box{"alice@example.ru", "alice", "alicepw", server.port()};
    box.timeoutSeconds = 120;
    QString error;
    ASSERT_TRUE(folder.writeMailboxes({box}, &error)) << error.toStdString();
    writeBlackSender(h.paths, "black@spam.example");
    ASSERT_TRUE(folder.writeSettings({{"sPanel1_Tag", "0"}}));

    Child child;
    child.start(h.paths, {"--check"});
    // The request after "TOP 1 0" is sent only once the first message was judged.
    const int afterFirst = 7;
    ASSERT_TRUE(Child::waitFor([&] { return server.received().size() >= afterFirst; }, 30000)) << child.output();
    EXPECT_EQ(storedSenderDay(h.paths, "black@spam.example"), kOldDay) << "nothing saved before the signal";
    child.signal(SIGTERM);
    ASSERT_TRUE(child.waitForEnd(20000)) << "the check waits on a silent server until its time-out";

    EXPECT_EQ(child.p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.p.exitCode(), 128 + SIGTERM);
    const QString err = QString::fromUtf8(child.p.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("прервана"))) << err.toStdString();
    EXPECT_EQ(storedSenderDay(h.paths, "black@spam.example"), todayDayNumber());
    EXPECT_FALSE(server.received().contains("QUIT")) << "nothing is committed on the way out";
}

// SIGTERM to the program with its windows (a logout, a service manager): it leaves through its
// normal exit path, without the exit question, and saves what the exit saves.
TEST(DurableLearning, SigtermEndsTheWindowedProgramThroughItsExitPath)
{
    if (!Child::built())
        GTEST_SKIP() << "the program is not built in this tree";
    test::ensureApp();
    test::TempHome h;
    ASSERT_TRUE(test::MailboxHome(h.paths).writeSettings({{"ExitConf_Checked", "True"}}));
    Child child;
    child.start(h.paths, {});
    // The list files are made while the windows are built; the handler is in place before.
    ASSERT_TRUE(Child::waitFor([&] { return QFile::exists(h.data("bwlist.fnq")) || child.p.state() == QProcess::NotRunning; },
                               30000));
    ASSERT_EQ(child.p.state(), QProcess::Running) << child.output();
    QFile before(h.paths.settingsFile);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    ASSERT_FALSE(before.readAll().contains("NormPos=")) << "the window's place is written by the exit only";
    before.close();

    child.signal(SIGTERM);
    ASSERT_TRUE(child.waitForEnd(20000)) << "the exit question must not hold the program";
    EXPECT_EQ(child.p.exitStatus(), QProcess::NormalExit) << child.output();
    EXPECT_EQ(child.p.exitCode(), 0);
    QFile after(h.paths.settingsFile);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    const QByteArray text = after.readAll();
    EXPECT_TRUE(text.contains("NormPos=")) << text.toStdString();
    EXPECT_TRUE(text.contains("winstate=")) << text.toStdString();
}
