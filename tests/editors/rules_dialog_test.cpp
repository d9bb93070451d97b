// The rules dialog opened from the main window: one kind of rule in its own view while a
// check still matches every rule, the comparison label, sorting, in-place edits, "Новое"
// through the plain new-rule dialog, "Удалить", and the hold on the rule table given back
// however the dialog closes. Also the tray's "Доп. настройки".
#include "data/DataFile.h"
#include "data/TableDefs.h"
#include "editors/MemTableModel.h"
#include "editors/NewRuleDialog.h"
#include "editors/RulesDialog.h"
#include "editors/Setts.h"
#include "engine/AppCore.h"
#include "engine/Classifier.h"
#include "platform/Codec.h"
#include "review/StatView.h"
#include "shell/MainWindow.h"
#include "shell/TrayIcon.h"
#include "support/TempHome.h"
#include "EditorTesting.h"
#include "support/TickClicks.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using namespace qf;

namespace {

// One rule as SetUp writes it: `type` is the kind, matching the index of the dialog's kind box (0
// is "Тема сообщения", 5 is "Адрес получателя"). `type1` is the comparison. `text` is UTF-8 and
// goes through `w` before it is stored. `del` is the rule's action.
struct RuleRow {
    int type;
    int type1;
    const char *text;
    bool del;
};

// Two subject rules (one "Равно", one "Содержит"), a sender address rule, a recipient rule,
// and one subject rule with a comparison no version writes.
const RuleRow kRules[] = {
    {0, 1, "привет", false},
    {0, 0, "скидки", true},
    {2, 1, "spam@x.ru", true},
    {5, 1, "me@box.ru", true},
    {0, 7, "архив", false},
};
// Five rules: the baseline for every row count and saved-file size below.
constexpr int kRuleCount = int(std::size(kRules));

// Each test starts from a fresh temporary home whose rules file already holds kRules, with a main
// window wired to a stat view and a tray icon.
struct RulesEditor : ::testing::Test {
    test::TempHome home;
    // The comma expression calls test::guiApp() before AppCore is built, so the application object
    // exists first. `home` is declared above `app`, so `home.paths` is ready when it is passed.
    AppCore app{(test::guiApp(), home.paths)};
    std::unique_ptr<MainWindow> main;
    std::unique_ptr<StatView> stat;
    std::unique_ptr<TrayIcon> tray;

    void SetUp() override
    {
        // The rules are saved to disk before MainWindow exists, so the table the dialog later
        // opens is read from this file.
        MemTable rules("RulTable", tables::RulTable());
        rules.open();
        for (const RuleRow &rule : kRules) {
            const int r = rules.appendRow();
            rules.setValue(r, "Type", rule.type);
            rules.setValue(r, "Type1", rule.type1);
            rules.setValue(r, "RulText", w(rule.text));
            rules.setValue(r, "Del", rule.del);
        }
        QString error;
        // An ASSERT in SetUp stops the test when the file can't be written, with the save error as
        // the message.
        ASSERT_TRUE(DataFile::save(rules, home.data(files::Rules), &error)) << error.toStdString();
        main = std::make_unique<MainWindow>(app);
        stat = std::make_unique<StatView>(app, main->starter());
        tray = std::make_unique<TrayIcon>();
        main->attach(stat.get(), tray.get());
    }
    void TearDown() override
    {
        // TearDown clears the same setting that the program-end test clears before main->close().
        app.settings.ExitConf_Checked = false;
        main.reset();
    }

    // Clicks the main window's button for the rules dialog and finds the dialog among the window's
    // children. It returns null, with a failed expectation, when none is visible, so callers
    // ASSERT on the result.
    RulesDialog *open()
    {
        main->sButton1->click();
        auto *d = main->findChild<RulesDialog *>();
        EXPECT_TRUE(d && d->isVisible());
        return d;
    }
    static QStringList texts(const RulesDialog *d)
    {
        // Column 1 of the dialog's model in view order, so the result reflects the kind filter and
        // any sort rather than table order.
        QStringList out;
        for (int r = 0; r < d->model()->rowCount(); ++r)
            out << d->model()->index(r, 1).data().toString();
        return out;
    }
    static void clickCell(RulesDialog *d, int row)
    {
        QTableView *g = d->DBGridEh1;
        const QRect cell = g->visualRect(d->model()->index(row, 1));
        // A real mouse click at the cell's centre, so the grid's current-row handling runs just as
        // it does for a user.
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cell.center());
    }
    static void clickTitle(RulesDialog *d, int column)
    {
        QHeaderView *h = d->DBGridEh1->horizontalHeader();
        // Clicks 5 px into the header section of `column`, which sorts by that column.
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(column) + 5, 5));
    }
    // Rule texts in the rules file on disk.
    QStringList savedTexts() const
    {
        // Reads the file back into a separate table, so the result shows what reached disk and not
        // the shared in-memory table. Texts are decoded from Windows-1251.
        MemTable saved("RulTable", tables::RulTable());
        QString error;
        EXPECT_TRUE(DataFile::load(saved, home.data(files::Rules), &error)) << error.toStdString();
        QStringList out;
        for (int r = 0; r < saved.rowCount(); ++r)
            out << fromWin1251(saved.text(r, "RulText"));
        return out;
    }
    // Delivers pending deleteLater events, so closed dialogs are really destroyed before the next
    // check.
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

QStringList utf8(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *s : list)
        out << QString::fromUtf8(s);
    return out;
}

} // namespace

TEST_F(RulesEditor, ShowsOneKindWhileACheckStillMatchesEveryRule)
{
    RulesDialog *d = open();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->windowTitle(), QString::fromUtf8("Правила"));
    EXPECT_NE(d->windowModality(), Qt::NonModal);
    // Opening takes one hold on the rule table; the second click below neither opens another
    // dialog nor adds a hold.
    EXPECT_EQ(app.lists.RulTable.useCount, 1);
    main->sButton1->click();
    EXPECT_EQ(main->findChildren<RulesDialog *>().size(), 1) << "one rules dialog at a time";
    EXPECT_EQ(app.lists.RulTable.useCount, 1);

    EXPECT_EQ(d->sRulType->currentText(), QString::fromUtf8("Тема сообщения"));
    // Only the three Type 0 rules are shown, in table order; the sender and recipient rules are
    // hidden.
    EXPECT_EQ(texts(d), utf8({"привет", "скидки", "архив"}));
    EXPECT_EQ(d->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromUtf8("Уд."));
    EXPECT_EQ(d->model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
              QString::fromUtf8("Содержание"));

    // The comparison label: empty until a click, then by Type1; an unknown value keeps it.
    EXPECT_TRUE(d->sLabel2->text().isEmpty());
    // скидки has Type1 0, giving "Содержит"; привет has Type1 1, giving "Равно". архив has Type1 7
    // and leaves "Равно" from the previous click in place.
    for (auto [row, label] : {std::pair{1, "Содержит"}, std::pair{0, "Равно"}, std::pair{2, "Равно"}}) {
        clickCell(d, row);
        EXPECT_EQ(d->sLabel2->text(), QString::fromUtf8(label)) << row;
    }

    d->sRulType->setCurrentIndex(5);   // "Адрес получателя"
    EXPECT_EQ(texts(d), QStringList{"me@box.ru"});
    test::grabTo(d, "editors-rules");

    // A check meanwhile reads the table whole: subject and recipient rules both match.
    const MemTable &table = app.lists.RulTable;
    // The filter lives only in the view: the shared table keeps all five rows and reports no
    // filter.
    EXPECT_EQ(table.rowCount(), kRuleCount);
    EXPECT_FALSE(table.isFiltered());
    const RuleSet rules = LoadRuleSet(table);
    // LoadRuleSet drops the Type1 7 rule, leaving 4 of 5.
    EXPECT_EQ(rules.size(), kRuleCount - 1) << "all but the rule of an unknown comparison";
    CurrentMessage bySubject;
    bySubject.Subject = w("СКИДКИ недели");
    // "СКИДКИ недели" matches the "Содержит" rule "скидки" despite the case difference. In these
    // three cases a delete rule (Del true) gives 1 and a pass rule (привет, Del false) gives 2.
    EXPECT_EQ(MatchRules(rules, bySubject), 1);
    CurrentMessage byRecipient;
    byRecipient.ToAddress = "me@box.ru";
    EXPECT_EQ(MatchRules(rules, byRecipient), 1);
    CurrentMessage passed;
    passed.Subject = w("привет");
    EXPECT_EQ(MatchRules(rules, passed), 2);
}

TEST_F(RulesEditor, SortsByTitleAndEditsInPlace)
{
    RulesDialog *d = open();
    ASSERT_TRUE(d);
    // Ascending by text: архив, привет, скидки, with the current row moved to the top.
    clickTitle(d, 1);
    EXPECT_EQ(texts(d), utf8({"архив", "привет", "скидки"}));
    EXPECT_EQ(d->DBGridEh1->currentIndex().row(), 0);
    clickTitle(d, 0);   // pass rules (Del false) first, table order within
    EXPECT_EQ(texts(d), utf8({"привет", "архив", "скидки"}));

    // Ticking "Уд." changes the rule's action in the table; a text edit is cut to 100.
    MemTable &table = app.lists.RulTable;
    // After the sort by column 0, view row 0 is привет (table row 0) and view row 1 is архив
    // (table row 4). That is why the checks read table rows 0 and 4.
    MemTableModel *m = d->model();
    EXPECT_TRUE(m->flags(m->index(0, 0)) & Qt::ItemIsUserCheckable);
    ASSERT_TRUE(m->setData(m->index(0, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(table.boolean(0, "Del"));
    ASSERT_TRUE(m->setData(m->index(1, 1), QString(120, QLatin1Char('y')), Qt::EditRole));
    EXPECT_EQ(table.text(4, "RulText"), QByteArray(100, 'y'));
}

TEST_F(RulesEditor, EveryClickInTheTickCellAndSpaceToggle)
{
    RulesDialog *d = open();
    ASSERT_TRUE(d);
    MemTable &table = app.lists.RulTable;
    MemTableModel *m = d->model();
    // The whole 40-px cell reacts, not only the box at its left edge, and so do quick clicks.
    test::expectEveryClickToggles(d->DBGridEh1, m->index(1, 0), [&] { return table.boolean(m->tableRow(1), "Del"); });
    // The tick column is wide enough for the title "Уд." plus 12 px.
    EXPECT_GE(d->DBGridEh1->columnWidth(0),
              d->DBGridEh1->horizontalHeader()->fontMetrics().horizontalAdvance(QString::fromUtf8("Уд.")) + 12);

    // Space on the text cell ticks the row's box and starts no edit.
    d->DBGridEh1->setCurrentIndex(m->index(2, 1));
    // View rows are mapped through tableRow, since the view's order and filter differ from the
    // table's.
    const bool before = table.boolean(m->tableRow(2), "Del");
    QTest::keyClick(d->DBGridEh1, Qt::Key_Space);
    EXPECT_NE(table.boolean(m->tableRow(2), "Del"), before);
    for (QLineEdit *editor : d->DBGridEh1->viewport()->findChildren<QLineEdit *>())
        EXPECT_FALSE(editor->isVisible()) << "no cell editor opened by the Space";
    // A second Space restores the flag, so Space toggles it rather than setting it.
    QTest::keyClick(d->DBGridEh1, Qt::Key_Space);
    EXPECT_EQ(table.boolean(m->tableRow(2), "Del"), before);
}

TEST_F(RulesEditor, NewGoesThroughThePlainDialogAndDeleteAsksNothing)
{
    RulesDialog *d = open();
    ASSERT_TRUE(d);
    // Sender rules are shown when "Новое" is pressed, yet the new dialog still starts at kind 0.
    d->sRulType->setCurrentIndex(2);
    d->sButton2->click();
    auto *n = d->findChild<NewRuleDialog *>("newrules");
    ASSERT_TRUE(n && n->isVisible());
    EXPECT_NE(n->windowModality(), Qt::NonModal);
    EXPECT_EQ(n->sRule->currentIndex(), 0) << "a new rule starts as a subject rule whatever is shown";
    EXPECT_EQ(n->sRule1->currentIndex(), 0);
    EXPECT_TRUE(n->SRBTrue->isChecked());
    // The label counts the characters of the text: "0" for an empty one, "120" below.
    EXPECT_EQ(n->sLabel3->text(), "0");
    test::grabTo(n, "editors-new-rule-plain");

    // Plain mode: a change of kind leaves the text and the comparison alone.
    n->sRulText->setText(QString(120, QChar(0x0436)));   // "ж" x 120
    // The comparison is set before the kind changes, so the loop shows that a kind change keeps
    // it.
    n->sRule1->setCurrentIndex(1);
    for (int kind : {5, 3}) {
        n->sRule->setCurrentIndex(kind);
        EXPECT_EQ(n->sRulText->text().size(), 120);
        EXPECT_EQ(n->sRule1->currentIndex(), 1);
    }
    EXPECT_EQ(n->sLabel3->text(), "120");
    n->SRBFalse->setChecked(true);
    QTest::keyClick(n->sRulText, Qt::Key_Return);   // the default button "Применить"
    EXPECT_FALSE(n->isVisible());
    MemTable &table = app.lists.RulTable;
    ASSERT_EQ(table.rowCount(), kRuleCount + 1);
    // Type comes from the last kind chosen (3) and Type1 from the comparison box. Each "ж" is
    // stored as one byte 0xE6, cut to 100 bytes, while the dialog counted 120.
    EXPECT_EQ(table.integer(kRuleCount, "Type"), 3);
    EXPECT_EQ(table.integer(kRuleCount, "Type1"), 1);
    EXPECT_EQ(table.text(kRuleCount, "RulText"), QByteArray(100, '\xE6'));
    EXPECT_FALSE(table.boolean(kRuleCount, "Del"));
    // The view still shows kind 2, so the new kind 3 rule appears only after the switch below.
    EXPECT_EQ(texts(d), QStringList{"spam@x.ru"}) << "another kind is not shown";
    d->sRulType->setCurrentIndex(3);
    EXPECT_EQ(texts(d), QStringList{QString(100, QChar(0x0436))});

    // "Отмена" and the close box add nothing.
    for (bool cancel : {true, false}) {
        // Without this, findChild could return the previous dialog, closed but not yet deleted.
        flushDeletes();
        d->sButton2->click();
        n = d->findChild<NewRuleDialog *>("newrules");
        ASSERT_TRUE(n);
        n->sRulText->setText("x");
        if (cancel)
            n->sButton2->click();
        else
            n->close();
        EXPECT_FALSE(n->isVisible());
        EXPECT_EQ(table.rowCount(), kRuleCount + 1);
    }

    // "Удалить" removes the current rule at once: no question box.
    d->sRulType->setCurrentIndex(0);
    // In the subject view, row 1 is скидки.
    clickCell(d, 1);
    d->sButton1->click();
    EXPECT_FALSE(test::openMessage(d));
    EXPECT_EQ(table.rowCount(), kRuleCount);
    EXPECT_EQ(table.locate("RulText", w("скидки")), -1);
    EXPECT_EQ(texts(d), utf8({"привет", "архив"}));
    // After the removal the current row stays at index 1, now архив.
    EXPECT_EQ(d->DBGridEh1->currentIndex().row(), 1);
}

TEST_F(RulesEditor, EveryWayOfClosingGivesTheHoldBackAndSavesWhenNoOneElseHoldsTheRules)
{
    enum Way { Button, CloseBox, Escape };
    // Each pass deletes one more rule, so the expected file size shrinks by one per way of
    // closing.
    int deleted = 0;
    for (Way way : {Button, CloseBox, Escape}) {
        SCOPED_TRACE(int(way));
        RulesDialog *d = open();
        ASSERT_TRUE(d);
        // The dialog's sButton1 removes the current rule, which is the first subject rule right
        // after opening.
        d->sButton1->click();   // the first subject rule
        ++deleted;
        // The file still holds the count left by the previous pass: the deletion reaches disk only
        // on close.
        EXPECT_EQ(savedTexts().size(), kRuleCount - deleted + 1) << "not saved while open";
        switch (way) {
        case Button: d->sButton3->click(); break;
        case CloseBox: d->close(); break;
        case Escape: QTest::keyClick(d, Qt::Key_Escape); break;
        }
        flushDeletes();
        EXPECT_FALSE(main->findChild<RulesDialog *>()) << "a closed dialog is destroyed";
        // Whichever way the dialog closes, its hold is released, and as the last holder it closes
        // the table and writes the file.
        EXPECT_EQ(app.lists.RulTable.useCount, 0);
        EXPECT_FALSE(app.lists.RulTable.isOpen());
        EXPECT_EQ(savedTexts().size(), kRuleCount - deleted);
    }
}

TEST_F(RulesEditor, ACheckHoldingTheRulesKeepsThemOpenUntilItEnds)
{
    RulesDialog *d = open();
    ASSERT_TRUE(d);
    ListTables::Hold check;
    // A second hold taken through the same list-tables call a check uses.
    ASSERT_TRUE(app.lists.AcquireListTables(true, false, &check));
    d->sButton1->click();
    d->close();
    flushDeletes();
    // The dialog's hold is gone but the check's remains, so the table stays open and the file is
    // unchanged.
    EXPECT_EQ(app.lists.RulTable.useCount, 1);
    EXPECT_TRUE(app.lists.RulTable.isOpen());
    EXPECT_EQ(savedTexts().size(), kRuleCount) << "the check still holds the table";
    // Releasing the last hold closes the table and saves the deletion made in the dialog.
    app.lists.ReleaseListTables(check);
    EXPECT_FALSE(app.lists.RulTable.isOpen());
    EXPECT_EQ(savedTexts().size(), kRuleCount - 1);
}

TEST_F(RulesEditor, ProgramEndSavesTheRulesUnderAnOpenDialog)
{
    RulesDialog *d = open();
    ASSERT_TRUE(d);
    d->sButton1->click();
    app.settings.ExitConf_Checked = false;
    // Closing the main window with the dialog still open closes and saves the rule table.
    main->close();
    EXPECT_FALSE(app.lists.RulTable.isOpen());
    EXPECT_EQ(savedTexts().size(), kRuleCount - 1);
    main.reset();   // the dialog goes with its window; its hold was already dropped
    EXPECT_EQ(app.lists.RulTable.useCount, 0);
}

TEST_F(RulesEditor, TrayItemOpensTheOneSettingsDialog)
{
    tray->N10->trigger();
    Setts *s = main->settsDialog();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->isVisible());
    tray->N10->trigger();
    // A second trigger returns the same Setts instance; no second dialog is created.
    EXPECT_EQ(main->settsDialog(), s);
    EXPECT_EQ(main->findChildren<Setts *>().size(), 1);
}
