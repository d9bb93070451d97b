// Every way into a check with dial-up configured goes through the dial controller: the real
// starter, the real check cycle (over an empty mailbox table) and a scripted dial-up service.
#include "dialup/FakeDialBackend.h"
#include "dialup/logic/DialLink.h"
#include "engine/AppCore.h"
#include "engine/CheckCycle.h"
#include "engine/CheckStarter.h"
#include "platform/Codec.h"
#include "support/QtApp.h"
#include "support/RecordingPorts.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

#include <functional>

using namespace qf;
using Outcome = test::FakeDialBackend::Outcome;

namespace {

// The members are built in declaration order, so the temporary home exists before the core loads
// from its paths, and the core, starter, backend and login all exist before the link takes them.
// Moving a member above what it uses would hand a constructor an unbuilt object.
struct DialStart : ::testing::Test {
    test::TempHome home;
    // The comma expression runs test::ensureApp() first for its side effect, then passes only
    // home.paths to the core.
    AppCore app{(test::ensureApp(), home.paths)};
    test::RecordingPorts ui;
    test::FakeDialBackend backend;
    test::FakeLogin login;
    CheckStarter starter{app};
    DialLink link{app, starter, backend, login};
    // Counts finished check cycles through the starter's afterCycle hook; the tests reset it
    // before each start they measure.
    int cycles = 0;

    void SetUp() override
    {
        test::attachPorts(app, ui);
        ASSERT_TRUE(app.loadAtStart());
        // Dial-up is switched on for entry "Modem", whose login and number the scripted service
        // knows, so every start in these tests expects "5550000" to be dialled.
        app.settings.RBDialUp_Checked = true;
        app.settings.DialUpName_Text = "Modem";
        backend.params["Modem"] = {"user", "pw"};
        backend.properties["Modem"] = {"5550000", {}};
        // A zero interval lets the dial timer fire on the next pass of the event loop, so the
        // tests do not wait between steps.
        link.controller.DialTimer.setInterval(0);
        starter.afterCycle = [this] { ++cycles; };
    }
    // Runs the event loop in 10 ms slices until done() holds or 5 s pass, then asks done() once
    // more so a timeout returns false.
    bool pumpUntil(const std::function<bool()> &done)
    {
        QDeadlineTimer deadline(5000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }
    // Matches whole memo lines only, after passing the UTF-8 text through w, so a line that merely
    // contains the text does not count.
    bool memoHas(const char *utf8) const { return app.memo.lines().contains(w(utf8)); }
};

TEST_F(DialStart, EveryWayIntoACheckDialsFirstAndRunsTheCycleOnceForItsOwnSource)
{
    struct Way {
        const char *name;
        std::function<void(CheckStarter &)> start;
        CheckSource source;
    };
    // Each way pairs an entry point with the source the controller should record; the start-up
    // tick records StartBtn, the same as the button.
    const Way ways[] = {
        {"Старт", [](CheckStarter &s) { s.StartBtnClick(); }, CheckSource::StartBtn},
        {"start-up tick", [](CheckStarter &s) { s.StartPeriodicChecking(); }, CheckSource::StartBtn},
        {"periodic tick", [](CheckStarter &s) { s.PeriodicTick(); }, CheckSource::Timer1},
        {"tray", [](CheckStarter &s) { s.N5Click(); }, CheckSource::N5},
        {"statistics window", [](CheckStarter &s) { s.N5Click(CheckSource::StatView); }, CheckSource::StatView},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        // Per-way state is reset here so one way's dial, running mark or cycle count cannot
        // satisfy the next way's checks.
        backend.dialledNumbers.clear();
        // ConnectTwice makes the scripted service report the connection twice; the count of 1
        // below shows the second report runs no second cycle.
        backend.script = {Outcome::ConnectTwice};
        app.runningMark = 0;
        cycles = 0;
        way.start(starter);
        EXPECT_EQ(cycles, 0) << "no check before the line is up";
        EXPECT_EQ(backend.dialledNumbers, QVector<QByteArray>{"5550000"});
        ASSERT_TRUE(pumpUntil([&] { return cycles > 0; }));
        // One more pass of the event loop lets a late second report arrive before cycles is
        // checked, so a duplicate cycle would be counted.
        QCoreApplication::processEvents();
        EXPECT_EQ(cycles, 1) << "a connection reported twice is one check";
        EXPECT_EQ(link.controller.DialSource, way.source);
        EXPECT_FALSE(app.CheckRunning);
        backend.lineUp = false;   // the next way dials again
    }
}

// With dial-up off the cycle finishes inside N5Click itself, so cycles is 1 without pumping the
// event loop.
TEST_F(DialStart, WithoutDialUpTheCycleRunsAtOnceAndNothingIsDialled)
{
    app.settings.RBDialUp_Checked = false;
    starter.N5Click();
    EXPECT_EQ(cycles, 1);
    EXPECT_TRUE(backend.dialledNumbers.isEmpty());
}

TEST_F(DialStart, StopDuringTheDialHangsUpAndALateConnectionRunsNoCheck)
{
    backend.script = {Outcome::NeverAnswer};
    starter.StartBtnClick();
    // The test waits until the dialling line is in the memo, so the stop below reaches a dial that
    // has really started.
    ASSERT_TRUE(pumpUntil([&] { return memoHas("Набор номера"); }));
    ASSERT_TRUE(app.CheckRunning);

    starter.StartBtnClick();   // "Стоп"
    EXPECT_EQ(backend.hangUps, 1);
    EXPECT_FALSE(backend.pending);
    EXPECT_FALSE(app.CheckRunning) << "nothing else would end the busy state";
    EXPECT_FALSE(link.controller.DialTimer.isActive());
    EXPECT_EQ(app.runningMark, 0);

    // A connection reported by hand after the stop must not start a cycle: the stop has to have
    // ended the dial, not just the timer.
    emit backend.stateChanged(DialState::Connected, {}, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(cycles, 0);
}

TEST_F(DialStart, StopWhileARetryWaitsDialsNoMore)
{
    backend.script = {Outcome::Fail};
    // A 60 s retry interval keeps the retry waiting, so the stop falls between attempts and the
    // single dialled number shows no further attempt was made.
    link.controller.DialTimer.setInterval(60000);
    starter.StartBtnClick();
    ASSERT_TRUE(pumpUntil([&] { return link.controller.DialTimer.isActive(); }));
    starter.StartBtnClick();
    EXPECT_FALSE(link.controller.DialTimer.isActive());
    EXPECT_FALSE(app.CheckRunning);
    EXPECT_EQ(backend.dialledNumbers.size(), 1);
}

TEST_F(DialStart, BreakConnectionHangsUpALineLeftUpForTheStatisticsWindow)
{
    // With both options on and the statistics window visible, the line is expected to stay up
    // after the cycle; the rest of the test checks that breakConnection hangs it up.
    app.settings.CBDUpDisconect_Checked = true;
    app.settings.CBDUpWhite_Checked = true;
    ui.statVisible = true;
    starter.N5Click(CheckSource::StatView);
    ASSERT_TRUE(pumpUntil([&] { return cycles > 0; }));
    ASSERT_TRUE(backend.lineUp) << "left up while the statistics window is shown";

    // The callable is checked before the call, so if it is not set the test fails here instead of
    // calling it.
    ASSERT_TRUE(starter.breakConnection);
    starter.breakConnection();
    EXPECT_FALSE(backend.lineUp);
    EXPECT_TRUE(memoHas("Связь разорвана"));
    EXPECT_FALSE(starter.DialWanted);
}

} // namespace
