/*
 * Drives the program's windows in-process through GoogleTest and Qt's test helpers, plus some
 * checks that launch the built executable as separate processes. The Program fixture builds a
 * temporary home, the core, the main window, the statistics view and the tray icon in start-up
 * order, with one checked mailbox. CountingSessions takes the place of the mailbox session
 * methods: it counts each check, writes a memo line and runs an optional hook in the middle of the
 * check, so tests can click, close or stop while a check is running. Most tests run the event loop
 * through Program::waitFor until an expected state appears. Screenshots of key windows go to the
 * build folder.
 */
#include "engine/AppCore.h"
#include "engine/CheckCycle.h"
#include "engine/MailboxSessions.h"
#include "data/Settings.h"
#include "platform/Codec.h"
#include "platform/Autorun.h"
#include "platform/IniFile.h"
#include "review/StatView.h"
#include "editors/MBoxList.h"
#include "editors/SettsFileEdit.h"
#include "shell/AboutBox.h"
#include "shell/MainWindow.h"
#include "shell/QtTranslations.h"
#include "shell/TrayIcon.h"
#include "shell/WindowActivation.h"
#include "platform/SingleInstance.h"
#include "support/TempHome.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qf;

namespace {

// Returns the process's one QApplication, creating it on the first call, so any test or fixture
// can call it first.
QApplication *guiApp()
{
    if (!qApp) {
        // QApplication keeps a reference to argc and uses argv for its whole life, so both must be
        // static, not locals.
        static int argc = 1;
        static char name[] = "qf-shell-test";
        static char *argv[] = {name, nullptr};
        // Never destroyed: a static application torn down after main() crashes in Qt's
        // own input-device clean-up.
        new QApplication(argc, argv);
    }
    // qobject_cast yields null if qApp already exists but is not a QApplication.
    return qobject_cast<QApplication *>(qApp);
}

// Replaces the session calls with ones that only count: POP3 and IMAP checks share one body, so
// the tests count both kinds alike, and the disconnect calls do nothing.
struct CountingSessions : MailboxSessions {
    AppCore &app;
    int checks = 0;
    // Optional hook run inside each check, after the count and the memo line, so a test can act
    // while the check is still on the stack.
    std::function<void()> during;
    explicit CountingSessions(AppCore &a) : app(a) {}
    void checkPop3(int row) override
    {
        ++checks;
        app.memo.AddStatusLine(app.MailBoxMT.text(row, "MB_ADRESS") + w(" проверен"));
        if (during)
            during();
    }
    void checkImap(int row) override { checkPop3(row); }
    void closeConnectionsNow() override {}
    void ForceDisconnect() override {}
};

// The program's windows in a temporary home, created in start-up order.
struct Program {
    // Declared first, so it is built before core reads its paths and destroyed last, after every
    // window that might still write into it.
    test::TempHome home;
    // The comma expression makes sure a QApplication exists before AppCore is built from the
    // home's paths.
    AppCore core{(guiApp(), home.paths)};
    CountingSessions sessions{core};
    // Destroyed in reverse order of declaration, tray first, then stat and main, before sessions
    // and core.
    std::unique_ptr<MainWindow> main;
    std::unique_ptr<StatView> stat;
    std::unique_ptr<TrayIcon> tray;

    // The settings text is written before the window is made, so the window reads it during
    // construction; an empty argument leaves no settings file, and the window starts from its
    // defaults.
    explicit Program(const QByteArray &ini = QByteArray())
    {
        if (!ini.isEmpty()) {
            QFile f(home.paths.settingsFile);
            f.open(QIODevice::WriteOnly);
            f.write(ini);
        }
        // Set before the window exists, so any check the window starts goes to the counting
        // sessions.
        core.sessions = &sessions;
        main = std::make_unique<MainWindow>(core);
        // The statistics view is given the main window's starter, then both views are attached,
        // before the mailbox row is added.
        stat = std::make_unique<StatView>(core, main->starter());
        tray = std::make_unique<TrayIcon>();
        main->attach(stat.get(), tray.get());
        // One checked mailbox, so the tests below expect one count per check cycle;
        // refreshMailboxes lets the statistics view see it.
        const int r = core.MailBoxMT.appendRow();
        core.MailBoxMT.setValue(r, "MB_ADRESS", w("почта@пример.рф"));
        core.MailBoxMT.setValue(r, "MB_CHK", true);
        stat->refreshMailboxes();
    }
    // Turning the exit question off keeps the destruction of the windows from asking it, and
    // clearing the pointer leaves core with no reference to sessions, which is destroyed before
    // core.
    ~Program()
    {
        core.settings.ExitConf_Checked = false;
        core.sessions = nullptr;
    }
    // Runs the event loop until `done` or a generous limit.
    static bool waitFor(const std::function<bool()> &done, int ms = 3000)
    {
        // Polls every 10 ms while qWait runs the event loop, and checks done() once more after the
        // limit, so a state reached on the last wait still counts.
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QTest::qWait(10);
        return done();
    }
};

// Writes an owner-executable shell script; if the file cannot be opened the ASSERT ends the
// function early and the caller's later checks fail.
void writeScript(const QString &path, const QString &body)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(("#!/bin/sh\n" + body + "\n").toUtf8());
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

// Saves a screenshot named after the window into the build folder; whether the save succeeds is
// not checked.
void grab(QWidget *w, const char *name)
{
    w->grab().save(QString::fromLatin1(QF_BINARY_DIR) + "/" + name + ".png");
}

} // namespace

// The stored settings select mode 2, rules on, a 9-minute interval, DelSpam and a log file name,
// and start1 makes the window begin checking by itself.
TEST(Startup, StoredStateIsRestoredAndStart1BeginsCheckingAfterTheTick)
{
    Program p("[TMainForm]\r\nstart1_Checked=True\r\nsPanel1_Tag=2\r\nsRulCheck_Checked=True\r\n"
              "stime_Value=9\r\nDelSpam_Checked=1\r\nFName1_Text=my.log\r\n");
    // Field values are restored when the window is built, before it is shown.
    EXPECT_TRUE(p.main->start1->isChecked());
    EXPECT_EQ(p.main->stime->value(), 9);
    EXPECT_TRUE(p.main->DelSpam->isChecked());
    EXPECT_EQ(p.main->FName1->text(), "my.log");
    p.main->show();
    // The radio button and the mode come from sPanel1_Tag only once the window is shown.
    EXPECT_TRUE(p.main->srb2->isChecked());
    EXPECT_EQ(p.core.mode, 2);
    EXPECT_TRUE(p.core.rulesOn);
    // The first check does not run inside show(); it waits for a timer tick, hence the wait for
    // the count to reach 1.
    ASSERT_TRUE(Program::waitFor([&] { return p.sessions.checks == 1; }));
    EXPECT_EQ(p.main->StartBtn->text(), "Стоп");
    EXPECT_EQ(p.core.runningMark, 1);
    EXPECT_TRUE(p.core.Timer1.isActive());
    // stime is in minutes: 9 × 60000 gives a 540000 ms interval.
    EXPECT_EQ(p.core.Timer1.interval(), 9 * 60000);
    EXPECT_EQ(p.main->statusPanel1->text(), " Ожидание");
    EXPECT_EQ(p.stat->Memo1->toPlainText(), "почта@пример.рф проверен");
    grab(p.main.get(), "main-window");

    // Stop: the running mark goes to 0 and the timer stops.
    QTest::mouseClick(p.main->StartBtn, Qt::LeftButton);
    EXPECT_EQ(p.main->StartBtn->text(), "Старт");
    EXPECT_FALSE(p.core.Timer1.isActive());
}

TEST(Startup, WinstateZeroStartsMinimisedButKeepsTheWindowReachableWithoutATray)
{
    // winstate=0 without start1: the window starts minimised, no check runs and the timer stays
    // off.
    Program p("[TMainForm]\r\nwinstate=0\r\n");
    p.main->show();
    ASSERT_TRUE(Program::waitFor([&] { return p.core.startedMark == 1; }));
    EXPECT_TRUE(p.main->isMinimized());
    // The visibility check applies only where no system tray exists, such as the offscreen
    // platform.
    if (!TrayIcon::available())
        EXPECT_TRUE(p.main->isVisible()) << "without a tray the window must not disappear";
    EXPECT_EQ(p.sessions.checks, 0);
    EXPECT_FALSE(p.core.Timer1.isActive());
}

// Showing the statistics view opens the list tables and closing it closes them again; the check
// button runs one check.
TEST(StatWindow, ChecksAllOrOneAndShowsTheMemo)
{
    Program p;
    p.main->show();
    p.stat->show();
    EXPECT_TRUE(p.core.lists.BWList.isOpen()) << "the shown window holds the list tables";
    QTest::mouseClick(p.stat->sButton6, Qt::LeftButton);
    EXPECT_EQ(p.sessions.checks, 1);
    EXPECT_EQ(p.stat->sPageControl1->tabText(0), "Нераспознанные / СПАМ (0)");
    // The selector is refused while a check runs: no second check starts.
    p.sessions.during = [&] { p.stat->ChkOneMail->activated(0); };
    // The outer selection runs the second check, and the hook's nested selection during that check
    // is refused, so the count is 2, not 3, and the selector is left with no entry chosen.
    p.stat->ChkOneMail->activated(0);
    EXPECT_EQ(p.sessions.checks, 2);
    EXPECT_EQ(p.stat->ChkOneMail->currentIndex(), -1);
    EXPECT_EQ(p.stat->sButton6->text(), "Пров./Пол. почту");
    grab(p.stat.get(), "stat-window");
    p.stat->close();
    EXPECT_FALSE(p.core.lists.BWList.isOpen());
}

TEST(StatWindow, LineLimitComesFromTheSettings)
{
    // A value that is not a number falls back to 200 lines, while 30 reaches the memo's line
    // limit; the two Programs each use their own home.
    Program p("[TMainForm]\r\nStrCount1=abc\r\n");
    EXPECT_EQ(p.stat->sLineCount1->value(), 200);
    Program q("[TMainForm]\r\nStrCount1=30\r\n");
    EXPECT_EQ(q.core.memo.lineLimit, 30);
}

// Closing from inside a check must wait until the check has unwound; the hook records whether the
// window vanished at once.
TEST(Shutdown, ClosingDuringACheckUnwindsItFirstAndSavesTheListsOnce)
{
    Program p;
    p.main->show();
    p.core.settings.ExitConf_Checked = false;
    bool closedDuring = false;
    p.sessions.during = [&] {
        p.main->close();
        closedDuring = !p.main->isVisible();
        // Inside the hook, when close() returns, CheckRunning must already read false.
        EXPECT_FALSE(p.core.CheckRunning);
    };
    QTest::mouseClick(p.main->StartBtn, Qt::LeftButton);
    EXPECT_FALSE(closedDuring) << "the window stays until the check has unwound";
    ASSERT_TRUE(Program::waitFor([&] { return !p.main->isVisible(); }));
    EXPECT_FALSE(p.core.lists.BWList.isOpen());
    // After the close the lists are closed and the settings file holds winstate 1.
    const IniFile ini = IniFile::read(p.home.paths.settingsFile);
    EXPECT_EQ(ini.value("TMainForm", "winstate"), "1");
}

// Runs the real program: a second start in the same home hands over and exits; a start in
// another home runs beside the first.
TEST(SingleInstance, SecondStartInTheSameHomeEndsAndAnotherHomeRuns)
{
    // Needs the built executable; the test is skipped when it is not there.
    const QString exe = QString::fromLatin1(QF_BINARY_DIR) + "/quillfence";
    if (!QFileInfo::exists(exe))
        GTEST_SKIP() << "program not built";
    test::TempHome a, b;
    // Each start runs offscreen with its home's key file and its own home and settings file; the
    // caller takes ownership of the returned process.
    auto start = [&](test::TempHome &h) {
        auto *proc = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QUILLFENCE_KEYFILE", h.paths.keyFile);
        proc->setProcessEnvironment(env);
        proc->start(exe, {"--home", h.paths.home, "--settings", h.paths.settingsFile});
        return proc;
    };
    std::unique_ptr<QProcess> first(start(a));
    ASSERT_TRUE(first->waitForStarted());
    // The list file in DATA shows the first copy has finished starting, so the second start finds
    // the home taken; the limit is 10 s.
    ASSERT_TRUE(Program::waitFor([&] { return QFileInfo::exists(a.paths.home + "/DATA/bwlist.fnq"); }, 10000));
    std::unique_ptr<QProcess> second(start(a));
    EXPECT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    std::unique_ptr<QProcess> other(start(b));
    // waitForFinished returning false after 1.5 s means the copy in the other home is still
    // running.
    EXPECT_FALSE(other->waitForFinished(1500)) << "another home runs side by side";
    // Asks each copy to end, kills it after 5 s if it does not, then waits again so the process is
    // reaped before QProcess is destroyed.
    for (QProcess *p : {first.get(), other.get()}) {
        p->terminate();
        if (!p->waitForFinished(5000))
            p->kill();
        p->waitForFinished();
    }
}

// A lock file that cannot be written (here its folder cannot be made, a file stands in the
// way; a full disk is the other case, run in the quarantine's full-disk test) is not another
// copy: the start must say so rather than hand over to nobody.
TEST(SingleInstance, ALockFileThatCannotBeWrittenIsNoOtherCopy)
{
    // A home path under a plain file cannot be made, so acquire fails, yet heldByAnother stays
    // false because no other copy holds it.
    test::TempHome blocked;
    QFile file(blocked.dir.filePath("a-file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    SingleInstance guard(file.fileName() + "/home");
    EXPECT_FALSE(guard.acquire());
    EXPECT_FALSE(guard.heldByAnother());

    // Two guards in one home: the first wins, and the second fails and reports the home as held by
    // another.
    test::TempHome shared;
    SingleInstance first(shared.paths.home), second(shared.paths.home);
    ASSERT_TRUE(first.acquire());
    EXPECT_FALSE(second.acquire());
    EXPECT_TRUE(second.heldByAnother());
}

// ---- Stored state, hiding, autorun, exit, About box ----

namespace {

// Returns the raw settings bytes; if the file cannot be opened, readAll returns an empty array.
QByteArray settingsText(const Program &p)
{
    QFile f(p.home.paths.settingsFile);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A check box reacts to a click on its box or caption, not anywhere in its row.
void clickBox(QAbstractButton *b)
{
    // For a box 20 px high the click lands at (6, 10), on the indicator at its left.
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
}

// Returns an empty string when the file cannot be read, so later contains or startsWith checks
// fail instead of the test crashing.
QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Points $XDG_CONFIG_HOME at a temporary folder for one test.
struct TempXdgConfig {
    QTemporaryDir dir;
    // Captured before the constructor changes the variable; a variable that was set but empty is
    // unset on exit, not restored.
    QByteArray old = qgetenv("XDG_CONFIG_HOME");
    TempXdgConfig() { qputenv("XDG_CONFIG_HOME", dir.path().toUtf8()); }
    ~TempXdgConfig() { old.isEmpty() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", old); }
    // The autostart entry is expected in the autostart folder under the temporary config folder.
    QString entry() const { return dir.path() + "/autostart/Brackwater.desktop"; }
};

} // namespace

// The first Program stores its state when hidden, and its settings text is fed to a second Program
// to check that it comes back.
TEST(StoredState, ControlsModeAndPositionSurviveHideAndRestart)
{
    QByteArray saved;
    {
        Program p;
        p.main->move(123, 77);
        p.main->show();
        QTest::mouseClick(p.main->srb1, Qt::LeftButton);
        p.main->sRulCheck->setChecked(true);
        p.main->SaveLog->setChecked(true);
        p.main->stime->setValue(17);
        // Hiding writes the settings at once, so the file read just after already shows winstate 0
        // and the new values.
        QTest::mouseClick(p.main->sBitBtn2, Qt::LeftButton);   // "Спрятать"
        const IniFile ini = IniFile::read(p.home.paths.settingsFile);
        EXPECT_EQ(ini.value("TMainForm", "winstate"), "0");
        EXPECT_EQ(ini.value("TMainForm", "sPanel1_Tag"), "1");
        EXPECT_EQ(ini.value("TMainForm", "stime_Value"), "17");
        EXPECT_EQ(ini.value("TMainForm", "sRulCheck_Checked"), "True");
        const QRect frame = p.main->frameGeometry();
        EXPECT_EQ(frame.topLeft(), QPoint(123, 77));
        // NormPos holds left, top, right + 1, bottom + 1; QRect's right() is left + width − 1, so
        // a 400 px wide frame at 123 gives 523.
        EXPECT_EQ(ini.value("TMainForm", "NormPos"), QByteArray("123,77,") + QByteArray::number(frame.right() + 1)
                      + "," + QByteArray::number(frame.bottom() + 1));
        saved = settingsText(p);
    }
    Program again(saved);
    EXPECT_EQ(again.main->pos(), QPoint(123, 77)) << "the window comes back to the same place";
    EXPECT_TRUE(again.main->sRulCheck->isChecked());
    EXPECT_TRUE(again.main->SaveLog->isChecked());
    EXPECT_EQ(again.main->stime->value(), 17);
    again.main->show();
    EXPECT_TRUE(again.main->srb1->isChecked());
    EXPECT_EQ(again.core.mode, 1);
    ASSERT_TRUE(Program::waitFor([&] { return again.core.startedMark == 1; }));
    EXPECT_TRUE(again.main->isMinimized()) << "winstate 0 starts in the tray";
}

TEST(StoredState, UntickingDelSpamUnticksAndDisablesMoveSpamOnlyWhileVisible)
{
    // The settings store DelSpam as 1/0, while other boxes use True.
    Program p("[TMainForm]\r\nDelSpam_Checked=1\r\nMoveSpam_Checked=True\r\nMoveSpam_Enabled=True\r\n");
    // The window is still hidden, so the click flips DelSpam without touching MoveSpam.
    p.main->DelSpam->click();   // hidden: restoring state must not run the rule
    EXPECT_TRUE(p.main->MoveSpam->isChecked());
    EXPECT_TRUE(p.main->MoveSpam->isEnabled());
    // Ticked again, so the first visible click unticks it.
    p.main->DelSpam->setChecked(true);
    p.main->show();
    // A visible untick unticks and disables MoveSpam and stores 0 at once.
    clickBox(p.main->DelSpam);
    EXPECT_FALSE(p.main->DelSpam->isChecked());
    EXPECT_FALSE(p.main->MoveSpam->isChecked());
    EXPECT_FALSE(p.main->MoveSpam->isEnabled());
    EXPECT_EQ(IniFile::read(p.home.paths.settingsFile).value("TMainForm", "DelSpam_Checked"), "0");
    // Ticking again re-enables MoveSpam, leaves it unticked and stores 1.
    clickBox(p.main->DelSpam);
    EXPECT_TRUE(p.main->MoveSpam->isEnabled());
    EXPECT_FALSE(p.main->MoveSpam->isChecked()) << "ticking DelSpam again does not tick MoveSpam";
    EXPECT_EQ(IniFile::read(p.home.paths.settingsFile).value("TMainForm", "DelSpam_Checked"), "1");
}

TEST(Autorun, TickingWritesTheEntryAndUntickingRemovesIt)
{
    // Built before the Program, so every autorun write in this test goes to the temporary config
    // folder.
    TempXdgConfig xdg;
    Program p;
    EXPECT_EQ(p.main->sAutoRun->text(), "Запускать при входе в систему");
    p.main->show();
    clickBox(p.main->sAutoRun);
    const QString text = readFile(xdg.entry());
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n")) << text.toStdString();
    // The Exec line must be the quoted form of this test program's own path.
    EXPECT_TRUE(text.contains("\nExec=" + desktopExecArgument(QCoreApplication::applicationFilePath()) + "\n"));
    clickBox(p.main->sAutoRun);
    EXPECT_FALSE(QFileInfo::exists(xdg.entry()));
    // Unticking again with no entry, and a folder that cannot be made, are no errors.
    EXPECT_TRUE(setAutorun(false, "/usr/bin/x"));
    // The autostart folder is replaced by a plain file of the same name, so the folder cannot be
    // made; ticking then fails quietly and the box stays ticked.
    QFile blocker(xdg.dir.path() + "/autostart");
    QDir(xdg.dir.path() + "/autostart").removeRecursively();
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    clickBox(p.main->sAutoRun);
    EXPECT_TRUE(p.main->sAutoRun->isChecked()) << "the box keeps the user's choice";
}

TEST(Autorun, ExecQuotesAsTheDesktopEntryFormatAsks)
{
    // Each row pairs a path with its expected Exec value: spaces, $, backslash or apostrophe force
    // quotes; inside quotes $ and backslash get a backslash, and every backslash is then doubled
    // again; % is doubled without quoting.
    const struct {
        const char *path, *exec;
    } rows[] = {
        {"/usr/bin/quillfence", "/usr/bin/quillfence"},
        {"/opt/Quill Fence/quillfence", "\"/opt/Quill Fence/quillfence\""},
        {"/opt/a$b/q", "\"/opt/a\\\\$b/q\""},          // file text: \\$ (string escape of \$)
        {"/opt/back\\slash/q", "\"/opt/back\\\\\\\\slash/q\""},
        {"/opt/100%/q", "/opt/100%%/q"},
        {"/opt/it's/q", "\"/opt/it's/q\""},
    };
    for (const auto &r : rows)
        EXPECT_EQ(desktopExecArgument(QString::fromUtf8(r.path)), QString::fromUtf8(r.exec)) << r.path;

    TempXdgConfig xdg;
    ASSERT_TRUE(setAutorun(true, "/opt/Quill Fence/quillfence"));
    EXPECT_TRUE(readFile(xdg.entry()).contains("\nExec=\"/opt/Quill Fence/quillfence\"\n"));
    // Runs only when desktop-file-validate can be started; otherwise waitForFinished returns false
    // and the check is skipped, and a passing run must print nothing at all.
    QProcess validate;
    validate.start("desktop-file-validate", {xdg.entry()});
    if (validate.waitForFinished(10000)) {
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
        EXPECT_EQ(validate.readAllStandardOutput(), "");
    }
}

TEST(Exit, TheQuestionDoesNotBlockAndNoKeepsTheProgramRunning)
{
    Program p;
    // The Yes and No captions below are checked in Russian, so Qt's Russian translation must load.
    ASSERT_TRUE(installQtRussian()) << "qtbase_ru (package qt6-translations-l10n) is missing";
    p.main->show();
    p.core.settings.ExitConf_Checked = true;
    QSignalSpy ended(p.main.get(), &MainWindow::programEnded);
    // Asked in the middle of a check: the check goes on to its end without waiting.
    p.sessions.during = [&] { p.main->close(); };
    QTest::mouseClick(p.main->StartBtn, Qt::LeftButton);
    EXPECT_FALSE(p.core.cycleActive) << "the check finished while the question was open";
    // Returns the open question, or null when none is showing.
    QMessageBox *q = p.main->exitQuestion();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->text(), "Вы хотите закончить работу\nпрограммы QuillFENCE?");
    // remove('&') drops the shortcut marker from the button text.
    EXPECT_EQ(q->button(QMessageBox::Yes)->text().remove('&'), "Да");
    EXPECT_EQ(q->button(QMessageBox::No)->text().remove('&'), "Нет");
    grab(q, "exit-question");
    // No closes the question, and after the queued events have run the window stays and
    // programEnded is not emitted.
    q->button(QMessageBox::No)->click();
    QTest::qWait(20);
    EXPECT_TRUE(p.main->isVisible());
    EXPECT_EQ(ended.count(), 0);

    // A second close asks again; Yes ends the program, and the window hides.
    p.main->close();
    ASSERT_NE(p.main->exitQuestion(), nullptr);
    p.main->exitQuestion()->button(QMessageBox::Yes)->click();
    ASSERT_TRUE(Program::waitFor([&] { return ended.count() == 1; }));
    EXPECT_FALSE(p.main->isVisible());
}

TEST(Exit, WithoutExitConfThereIsNoQuestion)
{
    Program p;
    p.main->show();
    p.core.settings.ExitConf_Checked = false;
    // With the question off, programEnded is emitted within the trigger call, so the count is 1
    // straight away.
    QSignalSpy ended(p.main.get(), &MainWindow::programEnded);
    p.tray->N4->trigger();   // "Выход"
    EXPECT_EQ(p.main->exitQuestion(), nullptr);
    EXPECT_EQ(ended.count(), 1);
}

TEST(Status, StopInTheMiddleOfACheckComesBackToTheIdleText)
{
    Program p;
    p.main->show();
    // Stop is clicked mid-check, then the session sets a status text as it finishes; after the
    // unwind the idle text must replace it.
    p.sessions.during = [&] {
        QTest::mouseClick(p.main->StartBtn, Qt::LeftButton);   // "Стоп"
        p.core.setStatusText(w("Отсоединение"));              // the session's last word
    };
    QTest::mouseClick(p.main->StartBtn, Qt::LeftButton);
    EXPECT_EQ(p.main->StartBtn->text(), "Старт");
    EXPECT_EQ(p.main->statusPanel1->text(), " Ожидание");
}

TEST(Tray, OpenAfterHideAlwaysShowsTheWindow)
{
    Program p;
    p.main->show();
    // Ten rounds of hide and open, each with short waits for queued events; each round must end
    // with the window visible and not minimised.
    for (int i = 0; i < 10; ++i) {
        QTest::mouseClick(p.main->sBitBtn2, Qt::LeftButton);
        QTest::qWait(5);
        p.tray->N2->trigger();   // "Открыть"
        QTest::qWait(5);
        ASSERT_TRUE(p.main->isVisible()) << "try " << i;
        ASSERT_FALSE(p.main->isMinimized()) << "try " << i;
    }
}

TEST(MainWindowLayout, NoCaptionIsCutAndTheAboutBoxShowsTheVersion)
{
    Program p;
    p.main->show();
    // Every caption fits on its one line.
    for (QLabel *l : p.main->findChildren<QLabel *>())
        if (l->isVisible() && !l->text().isEmpty())
            EXPECT_GE(l->contentsRect().width() - qMax(0, l->indent()), l->fontMetrics().horizontalAdvance(l->text()))
                << l->text().toStdString();
    for (QAbstractButton *b : p.main->findChildren<QAbstractButton *>()) {
        // Push buttons need their text width plus 8 px; other buttons must be at least as wide as
        // their size hint.
        const int need = qobject_cast<QPushButton *>(b) ? b->fontMetrics().horizontalAdvance(b->text()) + 8
                                                        : b->sizeHint().width();
        // The log field's browse button is the line edit's own, sized by it.
        const bool fieldIcon = b->text().isEmpty() && qobject_cast<QLineEdit *>(b->parentWidget());
        if (b->isVisible() && !fieldIcon)
            EXPECT_GE(b->width(), need) << b->text().toStdString();
    }
    grab(p.main.get(), "main-window-idle");

    // The about box is found by its object name, at a fixed 253×174 size.
    QTest::mouseClick(p.main->ActionName, Qt::LeftButton);
    auto *about = p.main->findChild<AboutBox *>("TAbout");
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->windowTitle(), "О программе");
    EXPECT_EQ(about->size(), QSize(253, 174));
    EXPECT_EQ(about->findChild<QLabel *>("ProductName")->text(), "Quillfence free");
    EXPECT_EQ(about->findChild<QLabel *>("VersionCaption")->text(), "Версия");
    EXPECT_EQ(about->Version->text(), "4.32");
    grab(about, "about-box");
    // The QPointer turns null once the box is destroyed after OK, which the wait relies on.
    QPointer<AboutBox> gone = about;
    QTest::mouseClick(about->findChild<QPushButton *>("OKButton"), Qt::LeftButton);
    ASSERT_TRUE(Program::waitFor([&] { return gone.isNull(); }));
}

TEST(Tray, CtrlDefaultItemAndGetMailStartTheClientOrSayWhyNot)
{
    Program p;
    p.main->show();
    QTemporaryDir dir;
    const QString out = dir.path() + "/args.txt";
    const QString client = dir.path() + "/client.sh";
    QFile f(client);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The script writes its arguments to args.txt, so the file's presence shows the client was
    // started.
    f.write(("#!/bin/sh\necho \"$@\" > '" + out + "'\n").toUtf8());
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    RunningSettings &s = p.core.settings;
    s.sMCOther_Checked = true;
    // The path is stored in the settings' 1251 encoding, as the settings hold it.
    s.edMClient_Text = toWin1251(client);
    s.AddMCSet_Text = "-compose";
    p.tray->setTrayAnimation(2);

    // With CtrlClik off, Ctrl+N1Click does nothing; the 200 ms wait lets any queued start happen
    // before checking.
    s.CtrlClik_Checked = false;
    p.main->N1Click(Qt::ControlModifier);   // nothing at all
    QTest::qWait(200);
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_FALSE(p.stat->isVisible());

    s.CtrlClik_Checked = true;
    // With CtrlClik on, Ctrl+N1Click starts the chosen client, and the tray animation keeps
    // running.
    p.main->N1Click(Qt::ControlModifier);
    ASSERT_TRUE(Program::waitFor([&] { return QFile::exists(out); }, 5000));
    EXPECT_TRUE(p.tray->animating()) << "another client leaves the animation running";
    EXPECT_FALSE(p.stat->isVisible());

    // Without Ctrl the same call opens the statistics view.
    p.main->N1Click(Qt::NoModifier);
    EXPECT_TRUE(p.stat->isVisible());

    // A client path that does not exist makes the program show an error box; the test waits for it
    // to be destroyed after closing.
    s.edMClient_Text = toWin1251(dir.path() + "/gone");
    p.tray->N7->trigger();
    auto *box = p.main->findChild<QMessageBox *>("MailClientError");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Ошибка 2");
    QPointer<QMessageBox> first = box;
    box->close();
    ASSERT_TRUE(Program::waitFor([&] { return first.isNull(); }));

    // The desktop's default client (a stand-in xdg-email here, with a desktop that names a
    // mail client) stops the animation.
    QFile::copy(client, dir.path() + "/xdg-email");
    writeScript(dir.path() + "/xdg-mime", "echo mail-client.desktop");
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", dir.path().toUtf8() + ":" + oldPath);
    QFile::remove(out);
    s.sMCOther_Checked = false;
    p.tray->N7->trigger();
    // PATH is restored right after the trigger, so the program must find the tools within that
    // call.
    qputenv("PATH", oldPath);
    EXPECT_FALSE(p.tray->animating());
    ASSERT_TRUE(Program::waitFor([&] { return QFile::exists(out); }, 5000));
    EXPECT_EQ(p.main->findChild<QMessageBox *>("MailClientError"), nullptr);
}

// ---- A new account, a second start, the tray's tool tip, Qt's dialogs ----

TEST(NewAccount, FoldersAreMadeAndASaveThatStillFailsAtExitIsTold)
{
    guiApp();
    QTemporaryDir dir;
    AppPaths paths;
    paths.home = dir.path() + "/share/quillfence";
    paths.settingsFile = dir.path() + "/config/Brackwater.ini";
    paths.keyFile = dir.path() + "/config/quillfence/secret.key";
    paths.mediaFolder = dir.path() + "/media";
    // createFolders returns the folders it could not make; an empty list means config, home, DATA
    // and certs all exist.
    EXPECT_TRUE(paths.createFolders().isEmpty());
    for (const QString &folder : {dir.path() + "/config", paths.home, paths.home + "/DATA", paths.home + "/certs"})
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();

    // The settings folder gone while the program runs: the save at exit makes it again.
    ASSERT_TRUE(QDir(dir.path() + "/config").removeRecursively());
    {
        AppCore core(paths);
        MainWindow main(core);
        core.settings.ExitConf_Checked = false;
        main.show();
        main.srb1->click();
        main.close();
    }
    EXPECT_TRUE(readFile(paths.settingsFile).contains("sPanel1_Tag=1"));

    // A file where the folder should be: nothing can be made, and the user hears of it.
    QFile blocker(dir.path() + "/blocked");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AppPaths blocked = paths;
    blocked.settingsFile = dir.path() + "/blocked/Brackwater.ini";
    // A file where the settings folder should be: that one folder is reported as not made.
    EXPECT_EQ(blocked.createFolders(), QStringList{dir.path() + "/blocked"});
    AppCore core(blocked);
    MainWindow main(core);
    core.settings.ExitConf_Checked = false;
    main.show();
    QString told;
    QTimer poll;
    // Polls the top-level windows every 20 ms, so the save-error box raised while close() runs is
    // found, its text kept and the box accepted.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->objectName() == "SaveErrorBox" && box->isVisible()) {
                told = box->text();
                box->accept();
            }
    });
    poll.start(20);
    main.close();
    EXPECT_EQ(told, "Немогу сохранить файл настроек " + blocked.settingsFile);
}

TEST(SingleInstance, EverySecondStartShowsRaisesAndActivatesTheRunningWindow)
{
    const QString exe = QString::fromLatin1(QF_BINARY_DIR) + "/quillfence";
    if (!QFileInfo::exists(exe))
        GTEST_SKIP() << "program not built";
    Program p;
    // This process is the running copy; the program started below is the second one.
    SingleInstance guard(p.home.paths.home);
    ASSERT_TRUE(guard.acquire());
    guard.listen();
    QSignalSpy asked(&guard, &SingleInstance::activationRequested);
    // Each request passes its activation token on before the window is restored and raised.
    QObject::connect(&guard, &SingleInstance::activationRequested, p.main.get(), [&](const QByteArray &token) {
        adoptActivationToken(token);
        p.main->restoreAndRaise();
    });
    p.main->show();
    QWidget other;
    other.setObjectName("OtherWindow");
    other.resize(200, 100);
    other.show();
    // Counts as forward only when the window is visible, not minimised and active.
    auto forward = [&] { return p.main->isVisible() && !p.main->isMinimized() && p.main->isActiveWindow(); };
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        // In the tray, merely minimised, or behind another window.
        auto moveAway = [&] {
            // i % 3 picks the state: 0 hidden after minimising, 1 minimised, 2 behind the other
            // window; for example i = 4 leaves it minimised.
            if (i % 3 == 0) {
                p.main->showMinimized();
                p.main->hide();
            } else if (i % 3 == 1) {
                p.main->showMinimized();
            } else {
                other.raise();
                other.activateWindow();
            }
        };
        // The previous start's activation may still be on its way on a loaded machine: repeat
        // the move until it holds, so the start below is what brings the window forward.
        moveAway();
        ASSERT_TRUE(Program::waitFor([&] {
            if (forward())
                moveAway();
            return !forward();
        }, 10000));
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QUILLFENCE_KEYFILE", p.home.paths.keyFile);
        // Each start carries its own token, for example token-4 when i is 4, which the request
        // must pass on unchanged.
        env.insert("XDG_ACTIVATION_TOKEN", QStringLiteral("token-%1").arg(i));
        second.setProcessEnvironment(env);
        second.start(exe, {"--home", p.home.paths.home, "--settings", p.home.paths.settingsFile});
        ASSERT_TRUE(Program::waitFor([&] { return second.state() == QProcess::NotRunning; }, 15000));
        EXPECT_EQ(second.exitCode(), 0);
        ASSERT_TRUE(Program::waitFor(forward)) << "the running copy's window came forward: visible "
                                               << p.main->isVisible() << ", minimised " << p.main->isMinimized()
                                               << ", active " << p.main->isActiveWindow() << " ("
                                               << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "none")
                                               << ", focus window " << (QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->objectName().toStdString() : "none") << ")";
        // Exactly one request per start: after round i the spy holds i + 1 entries.
        ASSERT_EQ(asked.size(), i + 1);
        EXPECT_EQ(asked.last().at(0).toByteArray(), QByteArray("token-") + QByteArray::number(i));
    }
}

TEST(Tray, ToolTipHoldsTheSummaryWhereTheCustomHintCannotShow)
{
    Program p;
    // The custom hint needs mouse moves over the tray, which are not delivered here, so the
    // summary must go into the tool tip.
    ASSERT_FALSE(TrayIcon::movesDelivered()) << "no XEmbed tray here";
    p.core.settings.ChHint_Checked = false;
    p.main->show();
    EXPECT_EQ(p.tray->toolTip(), "") << "nothing before the first check";
    QStringList during;
    int round = 0;
    // The hook records the tool tip during the check, then adds one summary line; round counts up,
    // giving "…: 1 письма", then "…: 2 письма".
    p.sessions.during = [&] {
        during << p.tray->toolTip();
        p.core.SummaryLines.append(w("почта@пример.рф: ") + QByteArray::number(++round) + w(" письма"));
    };
    for (int i = 1; i <= 2; ++i) {
        p.tray->N5->trigger();
        // Waits for the cycle to end as well as the count, since the tool tip is filled after the
        // check.
        ASSERT_TRUE(Program::waitFor([&] { return p.sessions.checks == i && !p.core.cycleActive; }));
        EXPECT_EQ(p.tray->toolTip(), QStringLiteral("почта@пример.рф: %1 письма").arg(i));
    }
    EXPECT_EQ(during, (QStringList{"", ""})) << "cleared at the start of each check";
}

TEST(QtDialogs, FileDialogSpeaksRussianAndStartsInTheHomeFolder)
{
    guiApp();
    ASSERT_TRUE(installQtRussian());
    // Both checks prove the Russian Qt translations loaded before the dialog is opened.
    EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "Folder", "All other platforms"), "Папка");
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Перейти к:");
    // An empty start folder and one that does not exist both make the dialog open in the user's
    // home folder.
    for (const QString &start : {QString(), QStringLiteral("/no/such/folder")}) {
        SettsFileEdit field(QStringLiteral("*.wav"));
        field.startFolder = start;
        field.show();
        field.browse();
        auto *dialog = field.findChild<QFileDialog *>("FileDialog");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->directory().absolutePath(), QDir::homePath()) << start.toStdString();
        dialog->reject();
    }
}

TEST(Tray, GetMailWithoutAMailClientSaysSoAndWhereToSetOne)
{
    Program p;
    p.main->show();
    p.core.settings.sMCOther_Checked = false;
    QTemporaryDir dir;
    const QByteArray oldPath = qgetenv("PATH");
    struct Case {
        const char *what;
        bool xdgEmail;       // the desktop's tools are there
        const char *handler; // what the desktop names as its mail client
    } cases[] = {
        {"no xdg-email at all", false, ""},
        {"the desktop names no mail client", true, ""},
    };
    // Both scripts are removed at the start of each case, so the first case has neither.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(dir.path() + "/xdg-email");
        QFile::remove(dir.path() + "/xdg-mime");
        if (c.xdgEmail) {
            writeScript(dir.path() + "/xdg-email", "touch '" + dir.path() + "/started'");
            writeScript(dir.path() + "/xdg-mime", QStringLiteral("echo '%1'").arg(c.handler));
        }
        // PATH is replaced, not extended, so only the scripts in the temporary folder can be
        // found.
        qputenv("PATH", dir.path().toUtf8());
        p.tray->N7->trigger();
        qputenv("PATH", oldPath);
        QMessageBox *box = nullptr;
        // The assignment inside the condition keeps the box that was found.
        ASSERT_TRUE(Program::waitFor([&] { return (box = p.main->findChild<QMessageBox *>("MailClientError")); }));
        EXPECT_EQ(box->text(), "Почтовый клиент не установлен");
        EXPECT_TRUE(box->informativeText().contains("«Доп. настройки» → «Почтовый клиент»"));
        // The "started" file stays absent, because xdg-email must not run when no client is named.
        EXPECT_FALSE(QFile::exists(dir.path() + "/started"));
        grab(box, "main-no-mail-client");
        QPointer<QMessageBox> gone = box;
        box->close();
        ASSERT_TRUE(Program::waitFor([&] { return gone.isNull(); }));
    }
}

TEST(StatWindow, CtrlClickOnCheckStartsTheMailClientWhosePathHasASpace)
{
    Program p;
    QTemporaryDir dir;
    const QString out = dir.path() + "/args.txt";
    // A script path with a space must be started as one program, not split at the space.
    const QString client = dir.path() + "/my mail client";   // as the file picker stores it
    writeScript(client, "echo \"$@\" > '" + out + "'");
    RunningSettings &s = p.core.settings;
    s.sMCOther_Checked = true;
    s.edMClient_Text = toWin1251(client);
    s.AddMCSet_Text = "-compose";
    s.CtrlClik_Checked = true;
    p.stat->show();
    // Ctrl+click on the check button starts the client instead of a check, with -compose as its
    // only argument.
    QTest::mouseClick(p.stat->sButton6, Qt::LeftButton, Qt::ControlModifier);
    ASSERT_TRUE(Program::waitFor([&] { return QFile::exists(out); }, 5000));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().trimmed(), "-compose");
    EXPECT_EQ(p.sessions.checks, 0) << "Ctrl+click starts no check";
    EXPECT_EQ(p.main->findChild<QMessageBox *>("MailClientError"), nullptr);
}

TEST(FirstStart, WithoutMailboxesTheWindowSaysSoAndTheHintOpensTheMailboxList)
{
    Program p;
    // Deleting the fixture's only mailbox before show makes the window show the hint and the
    // no-mailbox status.
    p.core.MailBoxMT.deleteRow(0);
    p.main->show();
    ASSERT_TRUE(p.main->NoMailboxHint->isVisible());
    EXPECT_EQ(p.main->statusPanel1->text(), " Нет почтовых ящиков");
    grab(p.main.get(), "main-first-start");
    p.main->NoMailboxHint->click();
    auto *list = p.main->findChild<MBoxList *>();
    ASSERT_TRUE(list && list->isVisible());
    // A row is added directly, then the list's button closes it; the hint hides and the idle
    // status returns.
    const int r = p.core.MailBoxMT.appendRow();   // what the mailbox dialog adds
    p.core.MailBoxMT.setValue(r, "MB_ADRESS", QByteArray("new@box.ru"));
    list->sBitBtn4->click();
    EXPECT_FALSE(p.main->NoMailboxHint->isVisible());
    EXPECT_EQ(p.main->statusPanel1->text(), " Ожидание");

    // The fixture's default mailbox is there when the window first shows, so no hint appears.
    Program withOne;   // a mailbox there when the window shows: no hint
    withOne.main->show();
    EXPECT_FALSE(withOne.main->NoMailboxHint->isVisible());
    EXPECT_EQ(withOne.main->statusPanel1->text(), " Ожидание");
}

TEST(LogFile, TheBrowseButtonFillsTheFieldAndStoresIt)
{
    Program p;
    p.main->show();
    auto *field = qobject_cast<SettsFileEdit *>(p.main->FName1);
    ASSERT_TRUE(field);
    // The field has exactly one action, its browse button, and triggering it opens the file dialog
    // in the home folder.
    ASSERT_EQ(field->actions().size(), 1) << "the browse button at the field's end";
    field->actions().first()->trigger();
    auto *dialog = field->findChild<QFileDialog *>("FileDialog");
    ASSERT_TRUE(dialog && dialog->isVisible());
    EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir::homePath());
    const QString chosen = p.home.paths.home + "/checks.log";
    // The chosen file is created first, so the dialog accepts it as an existing file.
    QFile(chosen).open(QIODevice::WriteOnly);
    dialog->selectFile(chosen);
    // QFileDialog's accept() is protected, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
    EXPECT_EQ(p.main->FName1->text(), chosen);
    // The name must reach the field, the settings file (stored in 1251 and decoded here) and the
    // core's log field.
    EXPECT_EQ(fromWin1251(IniFile::read(p.home.paths.settingsFile).value("TMainForm", "FName1_Text")), chosen);
    EXPECT_EQ(p.core.logFileField, toWin1251(chosen));
}
