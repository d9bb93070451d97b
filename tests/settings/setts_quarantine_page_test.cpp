// The settings page "Карантин": the size cap follows keeping, Применить reaches the running
// settings, and the page tells what the quarantine holds without making one.
#include "SettsFixture.h"

#include "data/QuarantineStore.h"
#include "editors/logic/SettingsKeys.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>

using namespace qf;

namespace {

void showQuarantinePage(Setts &d)
{
    d.sTreeView1->setCurrentItem(d.sTreeView1->topLevelItem(settings::Quarantine));
}

} // namespace

TEST(SettsQuarantine, TheSizeCapFollowsKeepingAsReadAndAsClicked)
{
    test::SettsFixture f("[TMainForm]\r\nQuarKeep_Checked=False\r\n");
    f.open();
    auto capEnabled = [&] {
        return f.c<QSpinBox>("QuarMsgMB")->isEnabled() && f.c<QLabel>("QuarMsgLabel")->isEnabled()
               && f.c<QLabel>("QuarMsgLine")->isEnabled();
    };
    EXPECT_FALSE(f.c<QCheckBox>("QuarKeep")->isChecked());
    EXPECT_FALSE(capEnabled());
    EXPECT_TRUE(f.c<QSpinBox>("QuarDays")->isEnabled()) << "copies already kept still expire";
    EXPECT_TRUE(f.c<QSpinBox>("QuarTotalMB")->isEnabled());
    f.c<QCheckBox>("QuarKeep")->click();
    EXPECT_TRUE(capEnabled());
}

TEST(SettsQuarantine, ApplyReachesTheRunningSettingsWithinTheLoadersRanges)
{
    test::SettsFixture f;
    Setts &d = f.open();
    showQuarantinePage(d);
    f.core->reloadSettings();
    auto *days = f.c<QSpinBox>("QuarDays");
    auto *total = f.c<QSpinBox>("QuarTotalMB");
    auto *msg = f.c<QSpinBox>("QuarMsgMB");
    // The spin boxes stop where the loader would clamp: no value the dialog writes reads back
    // as something else, and none of zero (which would read as the default).
    EXPECT_EQ(days->minimum(), spin::QuarDays.min);
    EXPECT_EQ(days->maximum(), spin::QuarDays.max);
    EXPECT_EQ(total->minimum(), spin::QuarTotalMB.min);
    EXPECT_EQ(total->maximum(), spin::QuarTotalMB.max);
    EXPECT_EQ(msg->minimum(), spin::QuarMsgMB.min);
    EXPECT_EQ(msg->maximum(), spin::QuarMsgMB.max);

    f.c<QCheckBox>("QuarKeep")->click();
    days->setValue(0);            // below the range: the smallest
    total->setValue(1000000);     // above it: the largest
    msg->setValue(25);
    QTest::mouseClick(d.sButton3, Qt::LeftButton);
    EXPECT_EQ(f.value("QuarKeep_Checked"), "False");
    EXPECT_EQ(f.value("QuarDays_Value"), "1");
    EXPECT_EQ(f.value("QuarTotalMB_Value"), "999999");
    EXPECT_FALSE(f.core->settings.QuarKeep_Checked);
    EXPECT_EQ(f.core->settings.QuarDays_Value, 1);
    EXPECT_EQ(f.core->settings.QuarTotalMB_Value, 999999);
    EXPECT_EQ(f.core->settings.QuarMsgMB_Value, 25);
}

TEST(SettsQuarantine, ThePageTellsWhatIsKeptAndMakesNoQuarantine)
{
    test::SettsFixture f;
    Setts &d = f.open();
    const QString folder = f.home.paths.home + "/Quarantine";
    showQuarantinePage(d);
    EXPECT_EQ(f.c<QLabel>("QuarCounts")->text(), QStringLiteral("Карантин пуст."));
    EXPECT_FALSE(QFileInfo::exists(folder)) << "looking at the page made the folder";

    {
        QuarantineStore store(folder);
        for (int i = 0; i < 2; ++i) {
            QuarantineEntry e;
            e.mailbox = "alice@example.ru";
            ASSERT_TRUE(store.keep(e, QByteArray(60 * 1024, 'x')));
        }
    }
    // Shown again (another page, then this one): read anew.
    d.sTreeView1->setCurrentItem(d.sTreeView1->topLevelItem(0));
    showQuarantinePage(d);
    EXPECT_EQ(f.c<QLabel>("QuarCounts")->text(), QStringLiteral("Сейчас в карантине сообщений: 2 (0,1 МБ)."));
    d.grab().save(QString::fromLatin1(QF_BINARY_DIR) + "/setts_quarantine_page.png");
}
