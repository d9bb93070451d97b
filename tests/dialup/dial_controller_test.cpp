/*
 * Tests DialController against FakeDialBackend and FakeLogin. Checks are recorded instead of run,
 * except in the last test, which drives the real check cycle. The fixture owns DialWanted and
 * DialAttempts and passes them by reference, so each test reads the controller's request state
 * straight from them. start reproduces what each way into a check does before dial-up. Because the
 * fake backend reports progress on later event-loop turns, most tests call settle or pumpUntil
 * before checking memo lines, dials and busy state.
 */
#include "dialup/FakeDialBackend.h"
#include "dialup/logic/DialController.h"
#include "dialup/logic/DialNumbers.h"
#include "engine/AppCore.h"
#include "engine/CheckCycle.h"
#include "engine/MailboxSessions.h"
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

// Members are built in declaration order: home before app, and DialWanted, DialAttempts and
// runCheck before dial, which keeps references to them.
struct Dial : ::testing::Test {
    test::TempHome home;
    // The comma expression makes sure the Qt application exists before AppCore is built from
    // home.paths.
    AppCore app{(test::ensureApp(), home.paths)};
    test::RecordingPorts ui;
    test::FakeDialBackend backend;
    test::FakeLogin login;
    bool DialWanted = false;
    int DialAttempts = 0;
    QVector<CheckSource> checks;
    // The controller's callback forwards to this member rather than copying it, so a test can
    // replace runCheck after construction, as the last test does.
    std::function<void(CheckSource)> runCheck = [this](CheckSource s) { checks << s; };
    DialController dial{app, backend, login, [this](CheckSource s) { runCheck(s); }, DialWanted,
                        DialAttempts};

    void SetUp() override
    {
        test::attachPorts(app, ui);
        app.settings.RBDialUp_Checked = true;
        app.settings.DialUpName_Text = "Modem";
        // A stored user name and password mean the login box is not shown unless a test clears the
        // password.
        backend.params["Modem"] = {"user", "pw"};
        // The entry's own number, dialled when no number list exists.
        backend.properties["Modem"] = {"5550000", {}};
        dial.DialTimer.setInterval(0);   // retries on the next turn of the event loop
    }

    // What every way into a check does before handing over to dial-up.
    void start(CheckSource source, bool resetAttempts = true)
    {
        // Marks the windows busy so the tests can see dial-up release them again by CheckRunning
        // and the busy states.
        SetBusyState(app);
        DialWanted = true;
        // Pass false to continue counting attempts from an earlier request.
        if (resetAttempts)
            DialAttempts = 0;
        dial.StartDialUp(source);
    }
    // Runs the event loop until `done`; the deadline only keeps a broken test from hanging.
    bool pumpUntil(const std::function<bool()> &done)
    {
        // Deadline of 5000 ms; processEvents waits at most 10 ms per turn.
        QDeadlineTimer deadline(5000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }
    // The request is over: a check ran or it was given up.
    bool settle()
    {
        // True once a check was handed over or the controller cleared DialWanted.
        return pumpUntil([&] { return !checks.isEmpty() || !DialWanted; });
    }
    void numbers(const QVector<QByteArray> &list)
    {
        // ASSERT_TRUE in a void helper only leaves the helper, not the calling test.
        ASSERT_TRUE(writeDialNumbers(home.paths.settingsFile, "Modem", list));
    }
    bool memoHas(const char *utf8) const { return app.memo.lines().contains(w(utf8)); }
};

// The memo shows one line per reported state in order, ending with the hang-up line because
// CBDUpDisconect_Checked hangs up after the check.
TEST_F(Dial, ConnectedLineRunsTheCheckOnceWithTheStatusLinesOfEachStepThenHangsUp)
{
    app.settings.CBDUpDisconect_Checked = true;
    start(CheckSource::N5);
    ASSERT_TRUE(settle());
    EXPECT_EQ(checks, QVector<CheckSource>{CheckSource::N5});
    EXPECT_EQ(backend.dialledNumbers, QVector<QByteArray>{"5550000"}) << "no list: the entry's own number";
    const QVector<QByteArray> expected{
        w("Соедининие по номеру 5550000"), w("Порт открыт"), w("Набор номера"),
        w("Проверка имени и пароля"), w("Вход в сеть"), w("Соединение установлено"),
        w("Связь разорвана")};
    EXPECT_EQ(app.memo.lines(), expected);
    EXPECT_TRUE(ui.statusTexts.contains(w("Соединение с Modem")));
    EXPECT_EQ(ui.statusTexts.last(), w("Ожидание"));
    EXPECT_FALSE(backend.lineUp);
    EXPECT_FALSE(DialWanted) << "HangUpAfterCheck ends the request";
    EXPECT_EQ(login.asked, 0);
}

// The fixture is shared by all cases in the loop, so dials, script, line state, checks and busy
// states are reset before each one. With DCount 3 and Fail, Fail, Connect, the third dial connects
// and one check runs.
TEST_F(Dial, RetriesUntilTheAttemptsAreUsedUpThenGivesUp)
{
    struct Case {
        int dcount;
        QVector<Outcome> script;
        int dials;
        bool checked;
    } cases[] = {
        {1, {Outcome::Fail}, 1, false},
        {5, {Outcome::Fail}, 5, false},   // one dial and four repetitions
        {3, {Outcome::Fail, Outcome::Fail, Outcome::Connect}, 3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dcount);
        backend.dialledNumbers.clear();
        backend.script = c.script;
        backend.lineUp = false;
        checks.clear();
        ui.busyStates.clear();
        app.settings.DCount_Value = c.dcount;
        app.runningMark = 1;
        // The given-up path re-arms Timer1 from stimeMinutes: 7 minutes gives 420000 ms.
        app.stimeMinutes = 7;
        app.Timer1.stop();
        start(CheckSource::StartBtn);
        ASSERT_TRUE(settle());
        EXPECT_EQ(backend.dialledNumbers.size(), c.dials);
        EXPECT_EQ(DialAttempts, c.dials);
        EXPECT_EQ(checks.size(), c.checked ? 1 : 0);
        if (!c.checked) {
            EXPECT_FALSE(app.CheckRunning) << "given up: idle";
            EXPECT_EQ(ui.busyStates.last(), false);
            EXPECT_TRUE(app.Timer1.isActive()) << "re-armed as at the end of a check";
            EXPECT_EQ(app.Timer1.interval(), 7 * 60000);
            EXPECT_FALSE(dial.DialTimer.isActive());
        }
    }
}

// DCount_Value 0 allows unlimited attempts, yet an unavailable service ends the request before any
// dial, and the ServiceMissing and EntryNotFound codes end it after one dial. Only the reason line
// stays in the memo: the prefixed reason, or the fake's "no answer" text.
TEST_F(Dial, ADialThatCannotStartEndsTheRequestAtOnceWithOneLineEvenWithUnlimitedAttempts)
{
    app.settings.DCount_Value = 0;
    app.runningMark = 1;
    struct Case {
        QByteArray unavailable;   // the service says so before any dial
        int failCode;             // else the dial's own failure
        int dials;
        const char *line;
    } cases[] = {
        {w("Нет программы nmcli"), 0, 0, "Удаленное соединение невозможно: Нет программы nmcli"},
        {{}, DialError::ServiceMissing, 1, "no answer"},
        {{}, DialError::EntryNotFound, 1, "no answer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        app.memo.clear();
        backend.dialledNumbers.clear();
        backend.unavailable = c.unavailable;
        backend.failCode = c.failCode;
        backend.script = {Outcome::Fail};
        start(CheckSource::N5);
        ASSERT_TRUE(settle());
        // One more event-loop turn so a wrongly queued retry would show up in the checks below.
        QCoreApplication::processEvents();
        EXPECT_EQ(backend.dialledNumbers.size(), c.dials);
        EXPECT_FALSE(DialWanted);
        EXPECT_FALSE(dial.DialTimer.isActive()) << "no retry";
        EXPECT_FALSE(app.CheckRunning) << "the windows are idle again";
        EXPECT_TRUE(checks.isEmpty());
        // Drops the progress lines so only the error lines remain for comparison.
        const QVector<QByteArray> errors = [&] {
            QVector<QByteArray> out;
            for (const QByteArray &l : app.memo.lines())
                if (!l.startsWith(w("Соедининие")) && l != w("Порт открыт") && l != w("Набор номера"))
                    out << l;
            return out;
        }();
        EXPECT_EQ(errors, QVector<QByteArray>{w(c.line)});
    }
}

TEST_F(Dial, UnlimitedAttemptsRedialUntilStopWhichEndsTheRequest)
{
    app.settings.DCount_Value = 0;
    backend.script = {Outcome::Fail};
    start(CheckSource::StartBtn);
    // Six failed dials show the redial keeps going with no limit; then Stop must end it.
    ASSERT_TRUE(pumpUntil([&] { return backend.dialledNumbers.size() >= 6; }));
    EXPECT_TRUE(DialWanted);
    dial.stop();
    const int dials = backend.dialledNumbers.size();
    // Two more event-loop turns give any queued retry a chance to dial.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(backend.dialledNumbers.size(), dials) << "no dial after Стоп";
    EXPECT_FALSE(dial.DialTimer.isActive());
    EXPECT_FALSE(DialWanted);
    EXPECT_FALSE(app.CheckRunning) << "no check holds the windows busy any more";
    EXPECT_TRUE(checks.isEmpty());
}

// NeverAnswer leaves the dial pending. Stop hangs up once, and the fake's Disconnected report
// writes the line-down memo. A Connected report emitted by hand afterwards must not start a check.
TEST_F(Dial, StopEndsADialInProgressAndALateConnectionStartsNoCheck)
{
    backend.script = {Outcome::NeverAnswer};
    start(CheckSource::N5);
    ASSERT_TRUE(pumpUntil([&] { return memoHas("Набор номера"); }));
    ASSERT_TRUE(dial.dialInProgress());
    dial.stop();
    EXPECT_EQ(backend.hangUps, 1);
    EXPECT_FALSE(backend.pending);
    EXPECT_TRUE(memoHas("Связь разорвана"));
    EXPECT_FALSE(app.CheckRunning);

    emit backend.stateChanged(DialState::Connected, {}, 0);
    EXPECT_TRUE(checks.isEmpty());
}

TEST_F(Dial, StopWhileTheServiceAnswersDialsNothing)
{
    // Stop is called from inside connectionState, while the controller is still asking about the
    // line, so no dial may follow.
    backend.duringStateQuery = [this] { dial.stop(); };
    start(CheckSource::StartBtn);
    QCoreApplication::processEvents();
    EXPECT_TRUE(backend.dialledNumbers.isEmpty());
    EXPECT_FALSE(app.CheckRunning);
    EXPECT_EQ(DialAttempts, 0);
}

// Three attempts over two numbers dial 111, 222, 111. The next request continues with 222, so the
// position in the list is kept between requests.
TEST_F(Dial, NumbersAreDialledInTurnAndThePositionOutlivesTheCheck)
{
    numbers({"111", "222"});
    app.settings.DCount_Value = 3;
    backend.script = {Outcome::Fail};
    start(CheckSource::StartBtn);
    ASSERT_TRUE(settle());
    EXPECT_EQ(backend.dialledNumbers, (QVector<QByteArray>{"111", "222", "111"}));

    backend.script = {Outcome::Connect};
    backend.dialledNumbers.clear();
    start(CheckSource::Timer1);
    ASSERT_TRUE(settle());
    EXPECT_EQ(backend.dialledNumbers, QVector<QByteArray>{"222"});
}

TEST_F(Dial, PulseAndToneFormOfTheNumberDialled)
{
    struct Case {
        const char *number;
        bool pulse;
        const char *dialled;
    } cases[] = {
        {"P123", true, "P123"}, {"p123", true, "p123"}, {"123", true, "p123"},
        {"P123", false, "123"}, {"p123", false, "123"}, {"123", false, "123"},
        {"", true, ""},
    };
    // Pulse mode adds a lower-case 'p' only when the number has no P or p prefix. Tone mode strips
    // either prefix. An empty number stays empty.
    for (const Case &c : cases)
        EXPECT_EQ(applyDialMode(c.number, c.pulse), QByteArray(c.dialled)) << c.number << c.pulse;

    // The status line shows the number as stored; the prefix rule applies to the dial only.
    numbers({"P123"});
    // Tone dialling strips the stored "P", while the memo line keeps it.
    app.settings.PDial_Checked = false;
    start(CheckSource::N5);
    ASSERT_TRUE(settle());
    EXPECT_EQ(backend.dialledNumbers, QVector<QByteArray>{"123"});
    EXPECT_TRUE(memoHas("Соедининие по номеру P123"));
}

// No settle is needed: with the line already up the check is handed over during StartDialUp
// itself, with no dial and no attempt counted.
TEST_F(Dial, LineAlreadyUpRunsTheCheckAtOnceForItsOwnSource)
{
    backend.lineUp = true;
    start(CheckSource::ChkOneMail);
    EXPECT_EQ(checks, QVector<CheckSource>{CheckSource::ChkOneMail}) << "a one-mailbox check stays one";
    EXPECT_TRUE(backend.dialledNumbers.isEmpty());
    EXPECT_EQ(DialAttempts, 0);
}

TEST_F(Dial, AConnectionReportedTwiceRunsTheCheckOnce)
{
    // The fake reports Connected twice in a row; the second report must not start a second check.
    backend.script = {Outcome::ConnectTwice};
    start(CheckSource::N5);
    ASSERT_TRUE(settle());
    QCoreApplication::processEvents();
    EXPECT_EQ(checks.size(), 1);
}

// An empty stored password makes the controller ask for a login once, prefilled with the stored
// user. The answer is stored with the entry, so the second request finds a password and does not
// ask.
TEST_F(Dial, LoginBoxAskedOnceAndTheLoginStoredWithTheEntry)
{
    backend.params["Modem"] = {"olduser", ""};
    start(CheckSource::N5);
    ASSERT_TRUE(settle());
    EXPECT_EQ(login.asked, 1);
    EXPECT_EQ(login.prefilledUser, "olduser");
    ASSERT_EQ(backend.stored.size(), 1);
    EXPECT_EQ(backend.stored[0].userName, "user");
    EXPECT_EQ(backend.stored[0].password, "secret");

    // The line stays up after the first check because hang-up after a check is off, so it is
    // dropped by hand here.
    backend.lineUp = false;
    checks.clear();
    start(CheckSource::N5);
    ASSERT_TRUE(settle());
    EXPECT_EQ(login.asked, 1) << "the next dial does not ask";
    EXPECT_EQ(checks.size(), 1);
}

// Cancelling the login box neither dials nor gives up: the request and the busy windows stay until
// Stop.
TEST_F(Dial, CancelledLoginBoxDialsNothingAndKeepsTheWindowsBusyUntilStop)
{
    backend.params["Modem"] = {"user", ""};
    login.confirm = false;
    start(CheckSource::StartBtn);
    QCoreApplication::processEvents();
    EXPECT_TRUE(backend.dialledNumbers.isEmpty());
    EXPECT_TRUE(checks.isEmpty());
    EXPECT_TRUE(app.CheckRunning);
    EXPECT_TRUE(DialWanted);
    EXPECT_TRUE(backend.stored.isEmpty());
    dial.stop();
    EXPECT_FALSE(app.CheckRunning);
    EXPECT_FALSE(DialWanted);
}

// "Gone" is not among the backend's entries, so the earlier chosen "Modem" stays selected and is
// dialled.
TEST_F(Dial, UnknownEntryLeavesTheChosenOneAndTheDialGoesAhead)
{
    start(CheckSource::N5);
    ASSERT_TRUE(settle());
    ASSERT_EQ(dial.entry().name, "Modem");

    app.settings.DialUpName_Text = "Gone";
    backend.lineUp = false;
    checks.clear();
    start(CheckSource::N5);
    ASSERT_TRUE(settle());
    EXPECT_EQ(backend.dialledEntries.last(), "Modem");
    EXPECT_EQ(checks.size(), 1);
}

// With both flags set and the statistics window visible, the line stays up after the check despite
// hang-up after a check. Only BreakConnection takes it down and ends the request.
TEST_F(Dial, LineStaysUpWhileTheStatisticsWindowIsShownUntilBreakConnection)
{
    app.settings.CBDUpDisconect_Checked = true;
    app.settings.CBDUpWhite_Checked = true;
    ui.statVisible = true;
    start(CheckSource::N5);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(backend.lineUp);
    EXPECT_EQ(backend.hangUps, 0);

    SetBusyState(app);
    dial.BreakConnection();
    EXPECT_FALSE(backend.lineUp);
    EXPECT_EQ(backend.hangUps, 1);
    EXPECT_FALSE(DialWanted);
    EXPECT_FALSE(app.CheckRunning);
}

TEST_F(Dial, NumberListComesFromTheEntryOnceAndFromTheSettingsFileAfterwards)
{
    // The entry's own number comes first, then its alternates with the empty one skipped: 100,
    // 200, 300. The list is written to the settings file and read back, giving a count of 3.
    backend.properties["Modem"] = {"100", {"200", "", "300"}};
    dial.selectEntry("Modem");
    EXPECT_EQ(dial.fillNumberList(), (QVector<QByteArray>{"100", "200", "300"}));
    EXPECT_EQ(app.settings.DialNumCount, 3) << "copied into the settings file and read again";

    // Once the settings file has a list, it is used instead of the entry's numbers. "7", "", "8"
    // give 7 and 8, and because the count changed the list is written back without the gap.
    numbers({"7", "", "8"});
    dial.selectEntry("Modem");
    EXPECT_EQ(dial.fillNumberList(), (QVector<QByteArray>{"7", "8"}));
    EXPECT_EQ(app.settings.DialNumCount, 2) << "the count differed: written without the gap";
}

// The real cycle behind the dial: a one-time check whose first dial fails still examines
// every enabled mailbox, once, and the line goes down afterwards.
struct RecordingSessions : MailboxSessions {
    // Records each mailbox row the cycle checks; no network connection is made.
    QVector<int> checked;
    void checkPop3(int row) override { checked << row; }
    void checkImap(int row) override { checked << row; }
    void closeConnectionsNow() override {}
    void ForceDisconnect() override {}
};

TEST_F(Dial, FirstDialFailsSecondConnectsAndTheWholeCheckRunsOnce)
{
    // Loading at start replaces the settings, so the dial-up settings are set again afterwards.
    ASSERT_TRUE(app.loadAtStart());
    app.settings.RBDialUp_Checked = true;
    app.settings.DialUpName_Text = "Modem";
    app.logFileField = "Quillfence.log";
    RecordingSessions sessions;
    app.sessions = &sessions;
    for (const char *address : {"a@x", "b@x", "c@x"}) {
        const int r = app.MailBoxMT.appendRow();
        app.MailBoxMT.setValue(r, "MB_ADRESS", address);
        app.MailBoxMT.setValue(r, "MB_CHK", true);
    }
    // Row 1 is disabled, so only rows 0 and 2 should be checked.
    app.MailBoxMT.setValue(1, "MB_CHK", false);
    app.settings.CBDUpDisconect_Checked = true;
    app.settings.DCount_Value = 5;
    backend.script = {Outcome::Fail, Outcome::Connect};
    // From here on the handed-over check runs the real check cycle as well as being recorded.
    runCheck = [this](CheckSource s) {
        checks << s;
        RunCheckCycle(app, s);
    };
    start(CheckSource::N5);
    ASSERT_TRUE(settle());
    QCoreApplication::processEvents();
    EXPECT_EQ(checks.size(), 1);
    EXPECT_EQ(sessions.checked, (QVector<int>{0, 2}));
    // One failed dial and one that connected.
    EXPECT_EQ(DialAttempts, 2);
    EXPECT_FALSE(backend.lineUp);
    EXPECT_FALSE(app.CheckRunning);
    // sessions is a local of this test body and is destroyed before the fixture's app, so the
    // pointer is cleared first.
    app.sessions = nullptr;
}

} // namespace
