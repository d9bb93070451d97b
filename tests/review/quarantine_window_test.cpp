// The window "Карантин" on a filled quarantine: order, filter, buttons by protocol, the
// viewer on stored bytes, "Сохранить как…", "Удалить навсегда" and the follow-ups of a
// restore (white list, the rule that caught it).
#include "engine/AppCore.h"
#include "engine/RuleMatcher.h"
#include "platform/Codec.h"
#include "review/MessageViewer.h"
#include "review/QuarantineWindow.h"
#include "review/logic/QuarantineFollowUp.h"
#include "StatViewHarness.h"
#include "support/RecordingPorts.h"
#include "support/TempHome.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace qf;

namespace {

struct QuarWindow : ::testing::Test {
    test::TempHome home;
    // The comma operator inside the parentheses calls test::guiApp() first and then hands
    // home.paths to AppCore, so the GUI application exists before the core is built.
    AppCore app{(test::guiApp(), home.paths)};
    test::RecordingPorts ui;

    void SetUp() override
    {
        // ASSERT_TRUE inside SetUp stops the test before the ports are attached when the core
        // cannot load.
        ASSERT_TRUE(app.loadAtStart());
        test::attachPorts(app, ui);
    }
    // Builds one entry and stores it with a minimal plain-text message whose body line is "body of
    // " plus the subject; later checks look for that line. A protocol of 0 leaves the folder
    // empty, any other value uses "INBOX". minutesAgo pushes deletedAt back by 60 seconds per
    // minute, so 30 gives 1800 seconds before now.
    QuarantineEntry keep(const QByteArray &box, int protocol, const QByteArray &subject, int minutesAgo,
                         const QByteArray &reason)
    {
        QuarantineEntry e;
        e.mailbox = box;
        e.protocol = protocol;
        e.folder = protocol ? "INBOX" : "";
        // The message id is derived from the subject, so "oldest" becomes "<oldest@x>", and each
        // entry gets its own id.
        e.messageId = "<" + subject + "@x>";
        e.from = w("Вася <vasya@spam.ru>");
        e.subject = subject;
        e.size = 60;
        e.reason = reason;
        e.deletedAt = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
        const QByteArray bytes = "From: vasya@spam.ru\r\nSubject: " + subject
                                 + "\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nbody of " + subject + "\r\n";
        // EXPECT rather than ASSERT, so a failed store is reported but the entry is still returned
        // and the test runs on.
        EXPECT_TRUE(app.quarantine.keep(e, bytes));
        return e;
    }
    // A missing item yields an empty string instead of dereferencing a null pointer.
    static QString cellText(QTableWidget *g, int r, int c) { return g->item(r, c) ? g->item(r, c)->text() : QString(); }
    // Answers the question the window opened with `yes` or "Нет".
    static void answer(QWidget *w, bool yes)
    {
        // Takes the last visible QMessageBox among the window's children; hidden ones are skipped.
        QMessageBox *box = nullptr;
        for (QMessageBox *b : w->findChildren<QMessageBox *>())
            if (b->isVisible())
                box = b;
        // ASSERT_NE in a void helper only returns from the helper; the calling test still goes on
        // to its own checks.
        ASSERT_NE(box, nullptr);
        box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        // Processing events lets the answer's effects reach the quarantine and the grid before the
        // caller checks them.
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST_F(QuarWindow, GridFilterButtonsViewerSaveAndPurge)
{
    keep("pop@x.ru", 0, "oldest", 30, w("признак темы: нет русских букв"));
    keep("imap@x.ru", 1, "newest", 1, w("чёрный список: vasya@spam.ru"));
    keep("pop@x.ru", 0, "middle", 10, w("помечено пользователем"));

    // Entries were kept out of order; the grid is expected newest first by deletedAt (1, 10, then
    // 30 minutes ago). Column 3 holds the subject and column 5 the reason.
    QuarantineWindow win(app);
    win.show();
    QTableWidget *g = win.QuarGrid;
    ASSERT_EQ(g->rowCount(), 3);
    EXPECT_EQ(cellText(g, 0, 3), "newest");
    EXPECT_EQ(cellText(g, 1, 3), "middle");
    EXPECT_EQ(cellText(g, 2, 3), "oldest");
    EXPECT_EQ(cellText(g, 0, 5), QStringLiteral("чёрный список: vasya@spam.ru"));
    test::grab(&win, "quarantine-window");

    // IMAP: restore, not the mail program; POP3 the other way round.
    EXPECT_TRUE(win.QuarRestore->isEnabled());
    // The first row, selected when the window opens, is the IMAP entry, so restore is on and the
    // mail program button is off.
    EXPECT_FALSE(win.QuarOpen->isEnabled());
    // Row 1 is the POP3 entry "middle", which flips both buttons.
    g->selectRow(1);
    EXPECT_FALSE(win.QuarRestore->isEnabled());
    EXPECT_TRUE(win.QuarOpen->isEnabled());

    // The filter by mailbox.
    ASSERT_EQ(win.QuarBox->count(), 3);
    win.QuarBox->setCurrentIndex(win.QuarBox->findText("pop@x.ru"));
    // Only the two POP3 entries remain, still newest first, so "middle" leads.
    ASSERT_EQ(g->rowCount(), 2);
    EXPECT_EQ(cellText(g, 0, 3), "middle");

    // The viewer reads the stored bytes.
    win.QuarView->click();
    // The viewer is looked up as a child of the window, not a top-level window.
    MessageViewer *viewer = win.findChild<MessageViewer *>();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->sMemo1->toPlainText().contains("body of middle"));
    viewer->close();

    // The target path is set on the window before the click; the file written there must end with
    // the stored body line.
    win.saveAsTarget = home.dir.filePath("saved.eml");
    win.QuarSaveAs->click();
    QFile saved(win.saveAsTarget);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().endsWith("body of middle\r\n"));

    // "Удалить навсегда" asks first: "Нет" keeps it, "Да" removes it.
    win.QuarPurge->click();
    // "Нет" leaves all three entries in the quarantine.
    answer(&win, false);
    EXPECT_EQ(app.quarantine.list().size(), 3);
    win.QuarPurge->click();
    answer(&win, true);
    // "Да" removes one entry from the store; the grid keeps its POP3 filter, so one row is left.
    EXPECT_EQ(app.quarantine.list().size(), 2);
    EXPECT_EQ(g->rowCount(), 1);
    test::grab(&win, "quarantine-window-after-purge");
}

TEST_F(QuarWindow, FollowUpsWhiteListTheSenderAndRemoveTheRule)
{
    // The hold taken here is given back at the end with ReleaseListTables.
    ListTables::Hold hold;
    ASSERT_TRUE(app.lists.AcquireListTables(true, false, &hold));
    MemTable &rules = app.lists.RulTable;
    // A first rule that must survive, so the removal below is shown to hit only the matching row.
    const int keepRow = rules.appendRow();
    rules.setValue(keepRow, "Del", true);
    rules.setValue(keepRow, "Type", 0);
    rules.setValue(keepRow, "Type1", 0);
    rules.setValue(keepRow, "RulText", w("другое"));
    const int r = rules.appendRow();
    rules.setValue(r, "Del", true);
    rules.setValue(r, "Type", 0);
    rules.setValue(r, "Type1", 0);
    rules.setValue(r, "RulText", w("СКИДКИ"));

    QuarantineEntry e;
    e.from = w("\"Вася\" <vasya@spam.ru>");
    // The reason text is built by RuleDescription from the same type and text as the second rule,
    // which is what RuleOfReason matches against.
    e.reason = RuleDescription(0, false, w("СКИДКИ"));
    // The address is taken from inside the angle brackets and the display name loses its quotes.
    EXPECT_EQ(SenderAddressOf(e), "vasya@spam.ru");
    EXPECT_EQ(SenderNameOf(e), w("Вася"));
    EXPECT_EQ(RuleOfReason(rules, e.reason), r);
    // A reason that describes no rule gives -1.
    EXPECT_EQ(RuleOfReason(rules, w("чёрный список: x")), -1);

    EXPECT_TRUE(WhiteListSenderOf(app, e));
    const int sender = app.lists.BWList.locate("bl_adress", "vasya@spam.ru");
    ASSERT_GE(sender, 0);
    // The white-listed sender is stored with BL_DEL false.
    EXPECT_FALSE(app.lists.BWList.boolean(sender, "BL_DEL"));
    EXPECT_TRUE(RemoveRuleOf(app, e));
    // Only the matched rule is removed, so the kept rule moves to row 0.
    EXPECT_EQ(rules.rowCount(), 1);
    EXPECT_EQ(rules.text(0, "RulText"), w("другое"));
    // A second call finds no matching rule and returns false.
    EXPECT_FALSE(RemoveRuleOf(app, e)) << "gone already";
    app.lists.ReleaseListTables(hold);
}
