// A whole check against Dovecot, which announces PIPELINING, with the headers asked for
// ahead and one command at a time: the same rows, memo, log and deletions, message by message.
#include "platform/Codec.h"
#include "support/DovecotServer.h"
#include "support/MailboxHome.h"
#include "support/MixedMail.h"
#include "support/TempHome.h"
#include "support/WholeCheck.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qf;
using test::DovecotServer;

namespace {

// Twelve copies of the six mixed fixtures make enough messages that the read-ahead path has to go
// round several times.
constexpr int kCopies = 12;   // 72 messages: past two windows and two keep-alives

// Clock times and dates differ between two runs; everything else must not.
QByteArray withoutClock(const QByteArray &line)
{
    // Turns times such as 10:00:01 into "#", and day.month.year stamps as well; any other number
    // with a colon or dot in the same shape changes too, which is harmless because both runs are
    // treated alike.
    static const QRegularExpression clock(QStringLiteral("\\d{1,2}[:.]\\d{2}([:.]\\d{2,4})?"));
    // The Latin-1 round trip keeps every byte, so Cyrillic text in any charset comes through
    // unchanged apart from the clock.
    return QString::fromLatin1(line).replace(clock, QStringLiteral("#")).toLatin1();
}

// Everything a check leaves behind, compared field by field between the read-ahead run and the
// one-at-a-time run.
struct Outcome {
    std::vector<std::vector<std::string>> rows;   // every field of every row, in order
    std::vector<QByteArray> memoOps;               // every memo change, in order
    std::vector<QByteArray> log;
    std::vector<std::string> summary;
    std::vector<std::string> left;
    int trayMark = 0;
};

struct PipelinedE2e : test::MixedMailFixture {
    // Each call creates a new user and delivers a fresh copy of the mail, so both runs start from
    // identical mailboxes.
    Outcome check(DovecotServer &s, int mode, bool readAhead)
    {
        account = s.newUser();
        for (int copy = 0; copy < kCopies; ++copy)
            for (const char *f : test::kMixedFixtures)
                EXPECT_TRUE(s.deliverFixture(account.login, QString::fromLatin1(f)));
        test::TempHome home;
        const test::MailboxHome folder(home.paths);
        QString error;
        EXPECT_TRUE(folder.writeMailboxes({test::dovecotMailbox(s, DovecotServer::Service::Pop3, "alice@example.ru", account)},
                                          &error));
        EXPECT_TRUE(test::writeMixedMailLists(home.paths, &error)) << error.toStdString();
        EXPECT_TRUE(folder.writeSettings({}));

        Outcome o;
        test::DeletionPorts ui;
        const test::Checked got = test::runCheck(
            home.paths, {mode, mode == 0}, ui, [&](AppCore &app, MailSessions &sessions, CheckStarter &starter) {
                // Read-ahead is set before N5Click starts the check, so the whole session runs one
                // way.
                sessions.pop3().setReadAheadAllowed(readAhead);
                starter.N5Click();
                // The rows are copied inside the callback, while the app still exists, with each
                // field turned into a string.
                const MemTable &t = app.RxMD1;
                for (int r = 0; r < t.rowCount(); ++r) {
                    std::vector<std::string> row;
                    for (int f = 0; f < t.fieldCount(); ++f)
                        row.push_back(t.value(r, f).toString().toStdString());
                    o.rows.push_back(row);
                }
            });
        for (const QByteArray &op : ui.memoOps)
            o.memoOps.push_back(withoutClock(op));
        QFile log(home.paths.home + "/Quillfence.log");
        // A missing log leaves the log vector empty, which the test's size check then catches.
        if (log.open(QIODevice::ReadOnly))
            for (const QByteArray &l : log.readAll().split('\n'))
                o.log.push_back(withoutClock(l));
        o.summary = got.summary;
        o.trayMark = got.trayMark;
        o.left = left(s);
        return o;
    }
};

} // namespace

TEST_F(PipelinedE2e, MixedMailboxGivesWhatOneAtATimeGives)
{
    QF_SHARED_DOVECOT(s);
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        const Outcome ahead = check(s, mode, true);
        const Outcome plain = check(s, mode, false);
        // Learning keeps five rows per copy and filtering keeps three, so the expected count is 60
        // or 36.
        ASSERT_EQ(plain.rows.size(), mode == 0 ? 5u * kCopies : 3u * kCopies);
        EXPECT_EQ(ahead.rows, plain.rows);
        EXPECT_EQ(ahead.memoOps, plain.memoOps);
        EXPECT_EQ(ahead.log, plain.log);
        EXPECT_EQ(ahead.summary, plain.summary);
        EXPECT_EQ(ahead.left, plain.left);
        EXPECT_EQ(ahead.trayMark, plain.trayMark);
        EXPECT_GT(plain.log.size(), 2u) << "the check deleted";
    }
}
