// The statistics window after a real check of the mixed sample mailbox on Dovecot: the rows
// and counts the check leaves, readable Cyrillic, and grabs of both tabs to look at
// (build/stat-view-spam.png, build/stat-view-passed.png).
#include "engine/MailSessions.h"
#include "review/StatGrid.h"
#include "review/StatGridModel.h"
#include "StatViewHarness.h"
#include "support/MailboxHome.h"
#include "support/MixedMail.h"

#include <QPushButton>
#include <QTabBar>
#include <gtest/gtest.h>

using namespace qf;

namespace {

struct StatAfterCheck : test::MixedMailFixture {};

QStringList column(const StatView &v, const char *field)
{
    QStringList out;
    for (int r = 0; r < v.model()->rowCount(); ++r)
        out << v.model()->index(r, StatGridModel::columnOf(field)).data().toString();
    return out;
}

} // namespace

TEST_F(StatAfterCheck, MixedMailboxFillsBothTabs)
{
    test::guiApp();   // before the server fixture, which would make a plain application
    QF_SHARED_DOVECOT(s);
    seed(s);
    test::StatViewHarness h(QByteArray(), true, [&](const AppPaths &paths) {
        const test::MailboxHome folder(paths);
        QString error;
        ASSERT_TRUE(folder.writeMailboxes(
            {test::dovecotMailbox(s, test::DovecotServer::Service::Pop3, "alice@example.ru", account)}, &error))
            << error.toStdString();
        ASSERT_TRUE(test::writeMixedMailLists(paths, &error)) << error.toStdString();
    });
    MailSessions sessions(h.core);
    h.core.sessions = &sessions;
    h.core.mode = 0;   // learning: spam stays on the server and in the statistics
    StatView &v = *h.stat;
    v.show();
    QTest::mouseClick(v.sButton6, Qt::LeftButton);
    h.core.sessions = nullptr;

    EXPECT_EQ(h.core.RxMD1.rowCount(), 6);
    EXPECT_EQ(h.core.SpamCount + h.core.PassedCount, 6);
    EXPECT_EQ(h.core.PassedCount, 1);
    EXPECT_EQ(v.sPageControl1->tabText(0), QStringLiteral("Нераспознанные / СПАМ (%1)").arg(h.core.SpamCount));
    EXPECT_EQ(v.model()->rowCount(), h.core.SpamCount) << "the first tab shows its count of rows";
    EXPECT_TRUE(column(v, "SUBJECT").contains("Привет")) << column(v, "SUBJECT").join('|').toStdString();
    EXPECT_TRUE(column(v, "FROM_NAME").contains("Иван"));
    test::grab(&v, "stat-view-spam");

    v.sPageControl1->setCurrentIndex(1);
    EXPECT_EQ(v.sPageControl1->tabText(1), "Пропущенные сообщения (1)");
    EXPECT_EQ(column(v, "SUBJECT"), QStringList{"Привет! Скидки!!! 100%"});
    EXPECT_EQ(column(v, "FROM_EMAIL"), QStringList{"friend@example.ru"});
    test::grab(&v, "stat-view-passed");
}
