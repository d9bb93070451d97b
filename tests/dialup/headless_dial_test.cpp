// The check without windows over dial-up: it dials through the same controller, and ends
// whether the line comes up, never comes up, or wants a login nobody can type.
#include "dialup/FakeDialBackend.h"
#include "shell/logic/HeadlessCheck.h"
#include "support/QtApp.h"
#include "support/TempHome.h"

#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

using namespace qf;
using Outcome = test::FakeDialBackend::Outcome;

namespace {

// Runs the windowless check against the scripted service, with its standard output and error
// captured into out and err.
struct HeadlessDialUp : ::testing::Test {
    test::TempHome home;
    test::FakeDialBackend backend;
    HeadlessDial opts;
    QString out, err;

    void SetUp() override
    {
        test::ensureApp();
        // An attempts setting of "0" is the default here; the attempts test rewrites it for each
        // case.
        settings("0");
        backend.params["Modem"] = {"user", "pw"};
        backend.properties["Modem"] = {"5550000", {}};
        opts.backend = &backend;
        // Retries follow at once, and a deadline of 3 s bounds every run, so a line that never
        // answers cannot hang the test.
        opts.retryIntervalMs = 0;
        opts.deadlineMs = 3000;
    }
    // Each call rewrites the whole settings file with dial-up on, entry Modem and the given
    // attempts value.
    void settings(const QByteArray &attempts)
    {
        QFile f(home.paths.settingsFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[TMainForm]\r\nRBDialUp_Checked=True\r\nDialUpName_Text=Modem\r\nDCount_Value=" + attempts
                + "\r\n");
    }
    int run()
    {
        // The streams are local, so they are destroyed when run returns and their text is flushed
        // into out and err before the test reads them.
        QTextStream o(&out), e(&err);
        return RunHeadlessCheck(home.paths, QString(), false, o, e, opts);
    }
};

TEST_F(HeadlessDialUp, ConnectedLineRunsTheCheck)
{
    // Exit code 0 with empty err: a connected line goes on into the check, and the connection line
    // is printed to standard output.
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(backend.dialledNumbers, QVector<QByteArray>{"5550000"});
    EXPECT_TRUE(out.contains(QStringLiteral("Соединение установлено"))) << out.toStdString();
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
}

TEST_F(HeadlessDialUp, FailingDialsEndAfterTheAttemptsWithALineThatSaysSo)
{
    backend.script = {Outcome::Fail};
    struct Case {
        QByteArray setting;
        int dials;
    };
    // A setting of "2" gives exactly 2 failed dials. A setting of "0", which means no limit, stops
    // after 3 in this mode; the error line states the same count.
    for (const Case &c : {Case{"2", 2}, Case{"0", 3}}) {   // "no limit" is bounded here
        SCOPED_TRACE(c.setting.constData());
        settings(c.setting);
        backend.dialledNumbers.clear();
        out.clear();
        err.clear();
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(backend.dialledNumbers.size(), c.dials);
        EXPECT_FALSE(out.contains(QStringLiteral("Соединение установлено")));
        EXPECT_TRUE(err.contains(QStringLiteral("не установлено после попыток: %1;").arg(c.dials)))
            << err.toStdString();
    }
}

TEST_F(HeadlessDialUp, ALineThatNeverAnswersEndsAtTheDeadlineWithTheDialHungUp)
{
    backend.script = {Outcome::NeverAnswer};
    // With a 200 ms deadline and a line that never answers, the run ends well under 3 s, after one
    // dial that is hung up with nothing left pending.
    opts.deadlineMs = 200;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(run(), 0);
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_EQ(backend.dialledNumbers.size(), 1);
    EXPECT_GE(backend.hangUps, 1);
    EXPECT_FALSE(backend.pending);
    EXPECT_TRUE(err.contains(QStringLiteral("не установлено за"))) << err.toStdString();
}

TEST_F(HeadlessDialUp, AnEntryWithoutPasswordDialsNothingAndEnds)
{
    // The user name is known but the password is empty: nothing is dialled and no login is stored,
    // because no one can type one in.
    backend.params["Modem"] = {"user", {}};
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(backend.dialledNumbers.isEmpty());
    EXPECT_TRUE(backend.stored.isEmpty());
    EXPECT_TRUE(err.contains(QStringLiteral("нет пароля"))) << err.toStdString();
}

TEST_F(HeadlessDialUp, AConnectionTheServiceDoesNotKnowIsNamedInTheLine)
{
    // The entry list is emptied, so "Modem" is not among the service's connections; nothing is
    // dialled and the error line names the entry.
    backend.entries.clear();   // as when NetworkManager is not there
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(backend.dialledNumbers.isEmpty());
    EXPECT_TRUE(err.contains(QStringLiteral("соединения \"Modem\" нет среди соединений"))) << err.toStdString();
}

} // namespace
