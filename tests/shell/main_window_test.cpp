#include "engine/AppCore.h"
#include "engine/CheckCycle.h"
#include "engine/MailboxSessions.h"
#include "platform/Codec.h"
#include "platform/IniFile.h"
#include "review/StatView.h"
#include "shell/MainWindow.h"
#include "shell/TrayIcon.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace qf;

namespace {

QApplication *guiApp()
{
    if (!qApp) {
        static int argc = 1;
        static char name[] = "qf-shell-test";
        static char *argv[] = {name, nullptr};
        // Never destroyed: a static application torn down after main() crashes in Qt's
        // own input-device clean-up.
        new QApplication(argc, argv);
    }
    return qobject_cast<QApplication *>(qApp);
}

struct CountingSessions : MailboxSessions {
    AppCore &app;
    int checks = 0;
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
    test::TempHome home;
    AppCore core{(guiApp(), home.paths)};
    CountingSessions sessions{core};
    std::unique_ptr<MainWindow> main;
    std::unique_ptr<StatView> stat;
    std::unique_ptr<TrayIcon> tray;

    explicit Program(const QByteArray &ini = QByteArray())
    {
        if (!ini.isEmpty()) {
            QFile f(home.paths.settingsFile);
            f.open(QIODevice::WriteOnly);
            f.write(ini);
        }
        core.sessions = &sessions;
        main = std::make_unique<MainWindow>(core);
        stat = std::make_unique<StatView>(core, main->starter());
        tray = std::make_unique<TrayIcon>();
        main->attach(stat.get(), tray.get());
        const int r = core.MailBoxMT.appendRow();
        core.MailBoxMT.setValue(r, "MB_ADRESS", w("почта@пример.рф"));
        core.MailBoxMT.setValue(r, "MB_CHK", true);
        stat->refreshMailboxes();
    }
    ~Program()
    {
        core.settings.ExitConf_Checked = false;
        core.sessions = nullptr;
    }
    // Runs the event loop until `done` or a generous limit.
    static bool waitFor(const std::function<bool()> &done, int ms = 3000)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QTest::qWait(10);
        return done();
    }
};

void grab(QWidget *w, const char *name)
{
    w->grab().save(QString::fromLatin1(QF_BINARY_DIR) + "/" + name + ".png");
}

} // namespace

TEST(Startup, StoredStateIsRestoredAndStart1BeginsCheckingAfterTheTick)
{
    Program p("[TMainForm]\r\nstart1_Checked=True\r\nsPanel1_Tag=2\r\nsRulCheck_Checked=True\r\n"
              "stime_Value=9\r\nDelSpam_Checked=1\r\nFName1_Text=my.log\r\n");
    EXPECT_TRUE(p.main->start1->isChecked());
    EXPECT_EQ(p.main->stime->value(), 9);
    EXPECT_TRUE(p.main->DelSpam->isChecked());
    EXPECT_EQ(p.main->FName1->text(), "my.log");
    p.main->show();
    EXPECT_TRUE(p.main->srb2->isChecked());
    EXPECT_EQ(p.core.mode, 2);
    EXPECT_TRUE(p.core.rulesOn);
    ASSERT_TRUE(Program::waitFor([&] { return p.sessions.checks == 1; }));
    EXPECT_EQ(p.main->StartBtn->text(), "Стоп");
    EXPECT_EQ(p.core.runningMark, 1);
    EXPECT_TRUE(p.core.Timer1.isActive());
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
    Program p("[TMainForm]\r\nwinstate=0\r\n");
    p.main->show();
    ASSERT_TRUE(Program::waitFor([&] { return p.core.startedMark == 1; }));
    EXPECT_TRUE(p.main->isMinimized());
    if (!TrayIcon::available())
        EXPECT_TRUE(p.main->isVisible()) << "without a tray the window must not disappear";
    EXPECT_EQ(p.sessions.checks, 0);
    EXPECT_FALSE(p.core.Timer1.isActive());
}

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
    Program p("[TMainForm]\r\nStrCount1=abc\r\n");
    EXPECT_EQ(p.stat->sLineCount1->value(), 200);
    Program q("[TMainForm]\r\nStrCount1=30\r\n");
    EXPECT_EQ(q.core.memo.lineLimit, 30);
}

TEST(Shutdown, ClosingDuringACheckUnwindsItFirstAndSavesTheListsOnce)
{
    Program p;
    p.main->show();
    p.core.settings.ExitConf_Checked = false;
    bool closedDuring = false;
    p.sessions.during = [&] {
        p.main->close();
        closedDuring = !p.main->isVisible();
        EXPECT_FALSE(p.core.CheckRunning);
    };
    QTest::mouseClick(p.main->StartBtn, Qt::LeftButton);
    EXPECT_FALSE(closedDuring) << "the window stays until the check has unwound";
    ASSERT_TRUE(Program::waitFor([&] { return !p.main->isVisible(); }));
    EXPECT_FALSE(p.core.lists.BWList.isOpen());
    const IniFile ini = IniFile::read(p.home.paths.settingsFile);
    EXPECT_EQ(ini.value("TMainForm", "winstate"), "1");
}

// Runs the real program: a second start in the same home hands over and exits; a start in
// another home runs beside the first.
TEST(SingleInstance, SecondStartInTheSameHomeEndsAndAnotherHomeRuns)
{
    const QString exe = QString::fromLatin1(QF_BINARY_DIR) + "/quillfence";
    if (!QFileInfo::exists(exe))
        GTEST_SKIP() << "program not built";
    test::TempHome a, b;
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
    ASSERT_TRUE(Program::waitFor([&] { return QFileInfo::exists(a.paths.home + "/DATA/bwlist.fnq"); }, 10000));
    std::unique_ptr<QProcess> second(start(a));
    EXPECT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    std::unique_ptr<QProcess> other(start(b));
    EXPECT_FALSE(other->waitForFinished(1500)) << "another home runs side by side";
    for (QProcess *p : {first.get(), other.get()}) {
        p->terminate();
        if (!p->waitForFinished(5000))
            p->kill();
        p->waitForFinished();
    }
}
