// "Удалить сообщения" from the statistics window: the run is wired to the button, "Старт" is
// disabled and the periodic timer stopped while it runs, both come back afterwards.
#include "engine/AppCore.h"
#include "platform/Codec.h"
#include "review/StatView.h"
#include "shell/MainWindow.h"
#include "shell/TrayIcon.h"
#include "support/MailboxHome.h"
#include "support/ScriptedServer.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

using namespace qf;

namespace {

QApplication *deleteTestApp()
{
    if (!qApp) {
        static int argc = 1;
        static char name[] = "qf-shell-test";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);   // never destroyed, as in the other shell tests
    }
    return qobject_cast<QApplication *>(qApp);
}

} // namespace

TEST(DeleteMarkedWindow, Sbutton4RunsTheDeletionWithStartDisabledAndTheTimerStopped)
{
    deleteTestApp();
    test::TempHome home;
    AppCore core(home.paths);
    test::ScriptedServer server;
    ASSERT_TRUE(server.loadScenario("pop3-deletion.txt"));
    MainWindow main(core);
    StatView stat(core, main.starter());
    TrayIcon tray;
    main.attach(&stat, &tray);
    test::appendMailboxRow(core.MailBoxMT, {"b@box.ru", "alice", "alicepw", server.port()});
    const int r = core.RxMD1.appendRow();
    core.RxMD1.setValue(r, "IDMESS", QByteArray("<three@x>"));
    core.RxMD1.setValue(r, "BOXNAME", QByteArray("b@box.ru"));
    core.RxMD1.setValue(r, "FROM_EMAIL", QByteArray("three@x.ru"));
    core.RxMD1.setValue(r, "TYPE", 2);
    core.RxMD1.setValue(r, "DEL", true);
    core.settings.QuarKeep_Checked = false;   // the script has no RETR; keeping is tested on Dovecot
    stat.show();
    stat.sCheckBox2->setChecked(true);
    core.runningMark = 1;   // periodic checking is on
    core.Timer1.start(60000);
    ASSERT_TRUE(stat.sButton4->isEnabled());

    bool startEnabledDuring = true, timerDuring = true, busyDuring = false;
    QTimer::singleShot(0, &main, [&] {
        startEnabledDuring = main.StartBtn->isEnabled();
        timerDuring = core.Timer1.isActive();
        busyDuring = core.CheckRunning;
    });
    QTest::mouseClick(stat.sButton4, Qt::LeftButton);

    EXPECT_TRUE(server.finished()) << server.mismatch().toStdString();
    EXPECT_FALSE(startEnabledDuring);
    EXPECT_FALSE(timerDuring);
    EXPECT_TRUE(busyDuring);
    EXPECT_EQ(core.RxMD1.rowCount(), 0);
    EXPECT_FALSE(stat.sCheckBox2->isChecked()) << "an emptied table clears \"Пометить все записи\"";
    EXPECT_TRUE(main.StartBtn->isEnabled());
    EXPECT_TRUE(core.Timer1.isActive());
    EXPECT_FALSE(core.CheckRunning);
    core.settings.ExitConf_Checked = false;
}
