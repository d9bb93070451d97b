/*
 * Tests the check cycle that CheckStarter drives on an AppCore whose mail sessions are replaced by
 * FakeSessions and whose window, sound and dial-up ports record what they are told. Each test adds
 * rows to MailBoxMT and starts a check through StartBtnClick, N5Click, ChkOneMailClick or
 * PeriodicTick. It then reads back which rows got a session, the summary and memo lines, the
 * sounds, animations and status texts, and the timer state. FakeSessions writes scripted counts
 * into AppCore's counters and can run a hook or throw in the middle of a session, so a test can
 * stop, abort, nest or break a check partway.
 */
#include "data/MailboxFile.h"
#include "data/TableDefs.h"
#include "engine/AppCore.h"
#include "engine/CheckCycle.h"
#include "engine/MailboxSessions.h"
#include "mail/SessionError.h"
#include "platform/Codec.h"
#include "engine/CheckStarter.h"
#include "support/QtApp.h"
#include "support/RecordingPorts.h"
#include "support/TempHome.h"

#include <QFile>
#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace qf;

namespace {

// A session that records the rows it was asked to check and plays a scripted result.
struct FakeSessions : MailboxSessions {
    // The core whose counters and SummaryLines each run fills in, where the cycle reads them after
    // the session returns.
    AppCore &app;
    // Row indexes in the order sessions were started; tests compare it to tell which mailboxes a
    // start covered and in what order.
    QVector<int> checked;
    // Counters only: how often the cycle asked to close connections at once or to force a
    // disconnect.
    int closedNow = 0, forced = 0;
    // The four counts go, in this order, to MessageCount, SuspectedCount, SessionSpamCount and
    // DeletedCount, which lets the tests write a result as {2, 1, 1, 0}.
    struct Result {
        int messages = 0, suspected = 0, spam = 0, deleted = 0;
        std::function<void()> during;   // runs in the middle of the session
        // When set, the session throws a SessionError of kind Closed after the hook has run and
        // before any counter is written.
        bool throws = false;
    };
    // results[row] default-constructs an entry, so a row with no script reports zero messages and
    // no hook.
    std::map<int, Result> results;

    explicit FakeSessions(AppCore &a) : app(a) {}
    // Records the row first, so a row whose session throws or is interrupted still appears in
    // checked.
    void run(int row)
    {
        checked << row;
        // A copy is taken, so a hook that edits results changes later sessions only, never the one
        // running.
        const Result r = results[row];
        // The hook may re-enter the starter, as the stop, abort and nesting tests do.
        if (r.during)
            r.during();
        if (r.throws)
            throw SessionError(SessionError::Kind::Closed, "dropped");
        app.MessageCount = r.messages;
        app.SuspectedCount = r.suspected;
        app.SessionSpamCount = r.spam;
        app.DeletedCount = r.deleted;
        // Gives lines such as "a@x:0" for an address a@x with no messages, the shape the summary
        // checks expect.
        app.SummaryLines << app.MailBoxMT.text(row, "MB_ADRESS") + ":" + QByteArray::number(r.messages);
        // Called after all four counters are set, so the tray marks are raised from this session's
        // own values.
        RaiseTrayMarks(app);
    }
    // Both protocols go to run, so a mailbox's MB_PROTOKOL changes nothing here apart from which
    // override is called.
    void checkPop3(int row) override { run(row); }
    void checkImap(int row) override { run(row); }
    void closeConnectionsNow() override { ++closedNow; }
    void ForceDisconnect() override { ++forced; }
};

struct Cycle : ::testing::Test {
    test::TempHome home;
    // The comma operator makes ensureApp run before AppCore is built from home.paths. app is
    // declared before sessions and starter, which hold references to it, so it exists before them.
    AppCore app{(test::ensureApp(), home.paths)};
    test::RecordingPorts ui;
    FakeSessions sessions{app};
    CheckStarter starter{app};

    void SetUp() override
    {
        // Two four-byte files named as sounds give the cycle real paths to pick; the sound tests
        // compare these paths.
        QDir().mkpath(home.paths.mediaFolder);
        for (const char *f : {"Chimes.wav", "Notify.wav"}) {
            QFile wav(home.paths.mediaFolder + "/" + f);
            wav.open(QIODevice::WriteOnly);
            wav.write("RIFF");
        }
        // Loads the stored state before the ports and fake sessions are attached, which then
        // replace whatever loading set up.
        ASSERT_TRUE(app.loadAtStart());
        test::attachPorts(app, ui);
        app.dialUp = &ui;
        app.sessions = &sessions;
        // The cycle's log file name; EmptyLogFieldIsFilledAndStored clears it to see it filled
        // again.
        app.logFileField = "Quillfence.log";
    }
    // Each row gets a login and a server, so status texts read "(login@server) ...". protocol
    // defaults to 0.
    void addMailbox(const char *address, bool enabled, int protocol = 0)
    {
        const int r = app.MailBoxMT.appendRow();
        app.MailBoxMT.setValue(r, "MB_ADRESS", address);
        app.MailBoxMT.setValue(r, "MB_CHK", enabled);
        app.MailBoxMT.setValue(r, "MB_PROTOKOL", protocol);
        app.MailBoxMT.setValue(r, "MB_LOGIN", "login");
        app.MailBoxMT.setValue(r, "MB_SERVER", "server");
    }
    // Rows 0 to 2, all enabled; row 1 uses protocol 1.
    void three() { addMailbox("a@x", true); addMailbox("b@x", true, 1); addMailbox("c@x", true); }
};

} // namespace

// With only a disabled mailbox no session runs, yet the end of the check still happens: the timer
// is armed, busy goes on and then off, and the lists are released.
TEST_F(Cycle, NoEnabledMailboxSaysSoAndStillEndsTheCheckAndReArmsTheTimer)
{
    addMailbox("off@x", false);
    app.stimeMinutes = 7;
    starter.StartBtnClick();
    EXPECT_TRUE(sessions.checked.isEmpty());
    EXPECT_EQ(app.TrayMark, 0);
    EXPECT_TRUE(ui.sounds.isEmpty());
    EXPECT_EQ(ui.statusTexts.last(), w(" Нет почтовых ящиков для проверки"));
    ASSERT_FALSE(app.memo.lines().isEmpty());
    EXPECT_TRUE(app.memo.lines().first().contains(w("Настройка почтовых ящиков")));
    EXPECT_EQ(app.SummaryLines, (QVector<QByteArray>{w("Нет почтовых ящиков для проверки")}));
    EXPECT_TRUE(app.Timer1.isActive());
    // 7 minutes times 60000 gives 420000 ms.
    EXPECT_EQ(app.Timer1.interval(), 7 * 60000);
    EXPECT_FALSE(app.CheckRunning);
    EXPECT_EQ(ui.busyStates, (QVector<bool>{true, false}));
    EXPECT_FALSE(app.lists.BWList.isOpen()) << "released once at the end";
}

TEST_F(Cycle, SelectorChecksTheChosenMailboxAloneWhateverItsFlag)
{
    three();
    addMailbox("disabled@x", false);
    // Row 3 is the disabled one. The selector runs it anyway and, unlike a periodic start, leaves
    // the timer off.
    ASSERT_TRUE(starter.ChkOneMailClick(3));
    EXPECT_EQ(sessions.checked, QVector<int>{3});
    EXPECT_FALSE(app.Timer1.isActive());
}

TEST_F(Cycle, OneTimeCheckCoversEveryEnabledMailboxWithPeriodicOff)
{
    three();
    // With row 1 disabled, the one-time check covers rows 0 and 2 only, and their summary lines
    // appear in that order.
    app.MailBoxMT.setValue(1, "MB_CHK", false);
    starter.N5Click();
    EXPECT_EQ(sessions.checked, (QVector<int>{0, 2}));
    EXPECT_FALSE(app.Timer1.isActive());
    EXPECT_EQ(app.SummaryLines, (QVector<QByteArray>{"a@x:0", "c@x:0"}));
}

// A second StartBtnClick during row 1 stops the check: connections are closed once, row 2 is never
// started, and row 0's spam brings no sound or animation.
TEST_F(Cycle, StopInTheSecondOfThreeEndsWithoutEndSteps)
{
    three();
    sessions.results[0] = {3, 3, 3, 0, nullptr, false};   // spam left: would animate and play
    // Runs while the check is still going, so the click acts as a stop and not as a new start.
    sessions.results[1].during = [this] { starter.StartBtnClick(); };
    starter.StartBtnClick();
    EXPECT_EQ(sessions.checked, (QVector<int>{0, 1}));
    EXPECT_EQ(sessions.closedNow, 1);
    EXPECT_TRUE(ui.sounds.isEmpty());
    EXPECT_EQ(ui.animations, QVector<int>{0}) << "only the preparation's 'animation off'";
    EXPECT_FALSE(app.Timer1.isActive());
    EXPECT_FALSE(app.CheckRunning);
    EXPECT_EQ(app.runningMark, 0);
    EXPECT_FALSE(app.lists.BWList.isOpen());
    EXPECT_EQ(ui.statusTexts.first(), w("(login@server) Проверка прервана"));
    EXPECT_EQ(ui.statusTexts.last(), w(" Ожидание"));
}

// A forced disconnect plus the idle state, unlike the stop above, still runs the end steps:
// animation on, the chimes play and the timer is armed again.
TEST_F(Cycle, AbortInTheSecondOfThreeRunsTheEndSteps)
{
    three();
    sessions.results[0] = {2, 0, 0, 0, nullptr, false};
    sessions.results[1].during = [this] {
        sessions.ForceDisconnect();
        SetIdleState(app);
    };
    app.runningMark = 1;   // periodic checking on: the end steps re-arm the timer
    starter.PeriodicTick();
    EXPECT_EQ(sessions.checked, (QVector<int>{0, 1}));
    EXPECT_EQ(ui.animations.last(), 1);
    EXPECT_EQ(ui.sounds, QStringList{home.paths.mediaFolder + "/Chimes.wav"});
    EXPECT_TRUE(app.Timer1.isActive());
}

// Each case re-checks the same single mailbox with a new NoSound_Tag and new counts. Compare
// {2,0,0,0}: TrayMark 1 with chimes under tag 2, and no sound under tag 0.
TEST_F(Cycle, SoundFollowsNoSoundTagAndTheMarks)
{
    struct Case {
        int noSound;
        FakeSessions::Result result;
        int trayMark;
        QStringList sounds;
    };
    const QString chimes = home.paths.mediaFolder + "/Chimes.wav";
    const QString notify = home.paths.mediaFolder + "/Notify.wav";
    const Case cases[] = {
        {1, {2, 2, 2, 0}, 2, {}},           // only spam: MyMailFlag false, no sound
        {1, {2, 1, 1, 0}, 2, {chimes}},     // some own mail
        {2, {2, 2, 2, 0}, 2, {notify}},
        {2, {2, 0, 0, 0}, 1, {chimes}},
        {2, {2, 2, 2, 2}, 0, {}},           // everything deleted: nothing left on the server
        {0, {2, 0, 0, 0}, 1, {}},
    };
    addMailbox("a@x", true);
    // The recorded sounds are cleared before each case, so only that check's sounds are compared.
    for (const Case &c : cases) {
        ui.sounds.clear();
        app.settings.NoSound_Tag = c.noSound;
        sessions.results[0] = c.result;
        starter.N5Click();
        EXPECT_EQ(app.TrayMark, c.trayMark);
        EXPECT_EQ(ui.sounds, c.sounds) << "NoSound_Tag " << c.noSound;
    }
}

// With no suspected letter, the statistics window opens on tab 1; one suspected letter gives tab
// 0.
TEST_F(Cycle, StatisticsWindowOpensOnTheTabOfTheResult)
{
    addMailbox("a@x", true);
    app.settings.sCkShStat_Checked = true;
    sessions.results[0] = {2, 0, 0, 0};
    starter.N5Click();
    EXPECT_EQ(ui.statShows, 1);
    EXPECT_EQ(ui.selectedTabs, QVector<int>{1});
    sessions.results[0] = {2, 1, 0, 0};
    starter.N5Click();
    EXPECT_EQ(ui.selectedTabs.last(), 0);
}

// The throw in row 0 becomes a connection-error summary line and a memo line followed by a blank
// line, and rows 1 and 2 are still checked.
TEST_F(Cycle, AnEscapedErrorIsReportedAndTheNextMailboxIsChecked)
{
    three();
    sessions.results[0].throws = true;
    starter.N5Click();
    EXPECT_EQ(sessions.checked, (QVector<int>{0, 1, 2}));
    EXPECT_EQ(app.SummaryLines.first(), "a@x" + w(": Ошибка соединения."));
    EXPECT_EQ(app.memo.lines().mid(0, 2), (QVector<QByteArray>{w("Разрыв соединения с сервером"), ""}));
}

TEST_F(Cycle, DamagedSenderFileExaminesNoMailbox)
{
    three();
    // bwlist.fnq holds text that is not a valid list file, so the start reports it as damaged and
    // examines no mailbox.
    QFile f(home.data("bwlist.fnq"));
    f.open(QIODevice::WriteOnly);
    f.write("garbage");
    f.close();
    starter.StartBtnClick();
    EXPECT_TRUE(sessions.checked.isEmpty());
    EXPECT_EQ(ui.messages, QVector<QByteArray>{w("Поврежден Файл списков (bwlist.fnq).")});
    EXPECT_FALSE(app.CheckRunning);
    EXPECT_FALSE(app.Timer1.isActive()) << "periodic checking stays stopped";
}

// A limit of 0 leaves the log as it is. A limit of 3 keeps the last three CRLF lines: from 1 to 5
// only 3, 4 and 5 remain.
TEST_F(Cycle, LogTrimmingFollowsTheLineLimit)
{
    addMailbox("a@x", true);
    const QString log = home.paths.home + "/Quillfence.log";
    auto writeLog = [&] {
        QFile f(log);
        f.open(QIODevice::WriteOnly);
        f.write("1\r\n2\r\n3\r\n4\r\n5\r\n");
    };
    auto readLog = [&] {
        QFile f(log);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    writeLog();
    app.settings.sLLCount_Value = 0;
    starter.N5Click();
    EXPECT_EQ(readLog(), "1\r\n2\r\n3\r\n4\r\n5\r\n");
    app.settings.sLLCount_Value = 3;
    starter.N5Click();
    EXPECT_EQ(readLog(), "3\r\n4\r\n5\r\n");
}

// Starts made from inside row 0's session are ignored: checked stays {0, 1, 2} and ChkOneMailClick
// returns false.
TEST_F(Cycle, NoSecondCheckWhileOneRuns)
{
    three();
    int nested = 0;
    sessions.results[0].during = [&] {
        starter.N5Click();
        nested += starter.ChkOneMailClick(2) ? 1 : 0;
        starter.PeriodicTick();
    };
    starter.N5Click();
    EXPECT_EQ(sessions.checked, (QVector<int>{0, 1, 2}));
    EXPECT_EQ(nested, 0);
}

// An empty log field is set to Quillfence.log, shown in the window and written to the settings
// file as FName1_Text.
TEST_F(Cycle, EmptyLogFieldIsFilledAndStored)
{
    app.logFileField.clear();
    starter.N5Click();
    EXPECT_EQ(app.logFileField, "Quillfence.log");
    EXPECT_EQ(ui.logField, "Quillfence.log");
    QFile ini(home.paths.settingsFile);
    ini.open(QIODevice::ReadOnly);
    EXPECT_TRUE(ini.readAll().contains("FName1_Text=Quillfence.log"));
}

TEST_F(Cycle, MailboxWhosePasswordCannotBeOpenedIsSkippedUntilANewOneIsEntered)
{
    // The mailbox file written under another user's key: the second password cannot be
    // opened here; the first is empty.
    {
        // A vault on a different key file seals "secret" so that the app's own vault cannot open
        // it.
        PasswordVault foreign(home.paths.keyFile + ".other");
        MemTable boxes("MailBoxMT", tables::MailBoxMT());
        boxes.open();
        int r = boxes.appendRow();
        boxes.setValue(r, "MB_ADRESS", "a@x");
        boxes.setValue(r, "MB_CHK", true);
        boxes.setValue(r, "MB_PASS", "");
        r = boxes.appendRow();
        boxes.setValue(r, "MB_ADRESS", "sealed@x");
        boxes.setValue(r, "MB_CHK", true);
        boxes.setValue(r, "MB_PASS", "secret");
        QString err;
        // Written as Adressbook.fnq, the file the following loadAtStart reads the mailboxes from.
        ASSERT_TRUE(SaveMailboxTable(boxes, home.data("Adressbook.fnq"), foreign, &err));
    }
    ASSERT_TRUE(app.loadAtStart());
    ASSERT_EQ(app.MailBoxMT.rowCount(), 2);
    ASSERT_TRUE(PasswordUnreadable(app.MailBoxMT, 1));
    EXPECT_FALSE(PasswordUnreadable(app.MailBoxMT, 0)) << "an empty password is not an unreadable one";

    // Two passes show that the sealed row is skipped and reported on every check, not only the
    // first.
    for (int check = 0; check < 2; ++check) {
        sessions.checked.clear();
        app.memo.clear();
        starter.N5Click();
        EXPECT_EQ(sessions.checked, QVector<int>{0}) << "no session, so no login, for the sealed one";
        EXPECT_EQ(app.SummaryLines, (QVector<QByteArray>{"a@x:0", "sealed@x" + w(": пароль не прочитан, введите его заново")}));
        EXPECT_EQ(app.memo.lines(),
                  (QVector<QByteArray>{"sealed@x", w("   Пароль не прочитан, введите его заново"), ""}));
    }
    // The mailbox selector does not get round it either.
    sessions.checked.clear();
    // The selector accepts the click but still starts no session for the sealed row.
    ASSERT_TRUE(starter.ChkOneMailClick(1));
    EXPECT_TRUE(sessions.checked.isEmpty());

    // A newly entered password makes row 1 readable again, so it is checked after row 0.
    app.MailBoxMT.setValue(1, "MB_PASS", "new password");
    sessions.checked.clear();
    starter.N5Click();
    EXPECT_EQ(sessions.checked, (QVector<int>{0, 1}));
}
