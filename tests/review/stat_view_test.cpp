// The statistics window under the offscreen platform, driven by object names: layout, tabs
// and counts, marking, sorting, the memo and the log view, the list actions, the skip item,
// the rule dialog, the splitter and the mailbox selector.
#include "data/TableDefs.h"
#include "editors/NewRuleDialog.h"
#include "engine/CheckCycle.h"
#include "engine/MailboxSessions.h"
#include "engine/learning/Learner.h"
#include "mail/MailMessage.h"
#include "platform/IniFile.h"
#include "review/MemoView.h"
#include "review/StatGrid.h"
#include "review/StatGridModel.h"
#include "StatViewHarness.h"
#include "support/TickClicks.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSplitter>
#include <QRegularExpression>
#include <QTabBar>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qf;
using test::Row;
using test::StatViewHarness;

namespace {

// Reads the display text of one field's column for every row of the model, in grid order.
QStringList gridColumn(const StatView &v, const char *field)
{
    QStringList out;
    const int c = StatGridModel::columnOf(field);
    for (int r = 0; r < v.model()->rowCount(); ++r)
        out << v.model()->index(r, c).data().toString();
    return out;
}

void clickTitle(StatView &v, const char *field, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QHeaderView *h = v.DBEh1->horizontalHeader();
    const int c = StatGridModel::columnOf(field);
    // The click point is the horizontal middle of the field's header section, taken from its
    // viewport position plus half its size, at half the header's height.
    const QPoint at(h->sectionViewportPosition(c) + h->sectionSize(c) / 2, h->height() / 2);
    // The click goes to the header's viewport, where the sections are drawn.
    QTest::mouseClick(h->viewport(), Qt::LeftButton, mods, at);
}

QPoint cellCentre(StatView &v, int gridRow, const char *field)
{
    // The centre of the cell's visual rectangle, for mouse clicks on a grid row.
    return v.DBEh1->visualRect(v.model()->index(gridRow, StatGridModel::columnOf(field))).center();
}

} // namespace

TEST(StatView, LayoutColumnsAndMenu)
{
    StatViewHarness h;
    StatView &v = *h.stat;
    EXPECT_EQ(v.windowTitle(), "Статистика");
    EXPECT_EQ(v.size(), QSize(800, 480)) << "room for every caption and the subject";
    EXPECT_FALSE(v.windowIcon().isNull());
    // The pixel at (24, 22) of the 32-pixel icon must not be transparent.
    EXPECT_FALSE(v.windowIcon().pixmap(32).toImage().pixelColor(24, 22) == QColor(Qt::transparent))
        << "the program's envelope, not an empty icon";
    EXPECT_EQ(v.sPageControl1->tabText(0), "Нераспознанные / СПАМ (0)");
    EXPECT_EQ(v.sPageControl1->tabText(1), "Пропущенные сообщения (0)");

    struct Col {
        const char *field;
        QString title;
        int width;
        bool hidden;
    } cols[] = {{"DEL", "Уд.", 20, false},        {"FROM_NAME", "От", 116, false},
                {"FROM_EMAIL", "E-mail", 125, false}, {"TOADR", "Кому", 144, false},
                {"SIZE", "Размер", 50, false},       {"SUBJECT", "Тема", 200, false},
                {"FROM", "Name<Email>", 100, true},  {"IDMESS", "IDMESS", 0, true},
                {"DATEMES", "Дата получения", 87, false}, {"IPADR", "IP адрес", 110, false}};
    // Ten columns in a fixed order; columnOf must give each field its place in the table above.
    ASSERT_EQ(v.model()->columnCount(), 10);
    for (int c = 0; c < 10; ++c) {
        SCOPED_TRACE(cols[c].field);
        EXPECT_EQ(StatGridModel::columnOf(cols[c].field), c);
        EXPECT_EQ(v.model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), cols[c].title);
        EXPECT_EQ(v.DBEh1->isColumnHidden(c), cols[c].hidden);
        // At least the set width, and never narrower than the caption; the subject takes the rest.
        if (!cols[c].hidden && qstrcmp(cols[c].field, "SUBJECT") != 0) {
            // The table's width is a minimum; the caption's text advance plus 12 pixels is a
            // second minimum.
            EXPECT_GE(v.DBEh1->columnWidth(c), cols[c].width);
            EXPECT_GE(v.DBEh1->columnWidth(c), v.DBEh1->horizontalHeader()->fontMetrics().horizontalAdvance(cols[c].title) + 12);
        }
    }

    QStringList menu;
    for (QAction *a : v.PopupMenu1->actions())
        menu << (a->isSeparator() ? a->objectName() + "-" : a->objectName() + ":" + a->text());
    EXPECT_EQ(menu, (QStringList{"N1:Добавить в черный список", "N2:Добавить в белый список",
                                 "N5:Создать правило", "N8-", "N9:Пропустить сообщение", "N6-",
                                 "N7:Просмотреть содержание сообщения", "NLearnSep-", "NLearnSpam:Это спам",
                                 "NLearnHam:Это не спам"}));
    EXPECT_TRUE(v.N9->isVisible());
    EXPECT_FALSE(v.N7->isEnabled());
    EXPECT_TRUE(v.sButton4->isEnabled());
    EXPECT_TRUE(v.sButton8->isHidden());

    // With the second harness argument false, the skip item and its separator are hidden and
    // sButton4 is off.
    StatViewHarness noDelete(QByteArray(), false);
    EXPECT_FALSE(noDelete.stat->N9->isVisible());
    EXPECT_FALSE(noDelete.stat->N8->isVisible());
    EXPECT_FALSE(noDelete.stat->sButton4->isEnabled());

    // A settings text with RBDialUp_Checked=True makes the hang-up button visible; one click
    // counts one hang-up and leaves no check running.
    StatViewHarness dialUp("[TMainForm]\r\nRBDialUp_Checked=True\r\n");
    dialUp.stat->show();
    EXPECT_TRUE(dialUp.stat->sButton8->isVisible());
    QTest::mouseClick(dialUp.stat->sButton8, Qt::LeftButton);
    EXPECT_EQ(dialUp.hangUps, 1);
    EXPECT_FALSE(dialUp.core.CheckRunning);
}

TEST(StatView, TabsCountsAndMarkAll)
{
    StatViewHarness h;
    StatView &v = *h.stat;
    v.show();
    h.add({1, false, "Друг", "friend@example.ru", "Привет", "<p1>", 1234567});
    h.add({2, false, "Незнакомец", "who@example.ru", "Вопрос", "<u1>", 999});
    h.add({3, true, "Спамер", "spam@bulk.example", "Скидки", "<s1>", 0});
    EXPECT_EQ(v.sPageControl1->tabText(0), "Нераспознанные / СПАМ (2)");
    EXPECT_EQ(v.sPageControl1->tabText(1), "Пропущенные сообщения (1)");
    EXPECT_EQ(gridColumn(v, "SUBJECT"), (QStringList{"Вопрос", "Скидки"}));
    // A size of 0 shows as an empty cell.
    EXPECT_EQ(gridColumn(v, "SIZE"), (QStringList{"999", ""}));

    // Mark all ticks the two rows of the first tab and leaves the passed row.
    QTest::mouseClick(v.sCheckBox2, Qt::LeftButton);
    EXPECT_TRUE(h.core.RxMD1.boolean(1, "DEL"));
    EXPECT_TRUE(h.core.RxMD1.boolean(2, "DEL"));
    EXPECT_FALSE(h.core.RxMD1.boolean(0, "DEL")) << "the passed row of the other tab";

    v.sPageControl1->setCurrentIndex(1);
    EXPECT_FALSE(v.sPanel3->isVisible()) << "mark all belongs to the first tab";
    EXPECT_EQ(gridColumn(v, "SUBJECT"), QStringList{"Привет"});
    EXPECT_EQ(gridColumn(v, "SIZE").first().remove(QRegularExpression("\\D")), "1234567");
    // Seven digits plus two group separators make nine characters.
    EXPECT_EQ(gridColumn(v, "SIZE").first().size(), 9) << "thousands grouped";

    // A tick in the DEL column is stored at once.
    QTest::mouseClick(v.DBEh1->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(v, 0, "DEL"));
    EXPECT_TRUE(h.core.RxMD1.boolean(0, "DEL"));
    // The marked row leaves on its list action; its tab's caption comes down to 0.
    QTest::mouseClick(v.sButton3, Qt::LeftButton);
    EXPECT_EQ(v.sPageControl1->tabText(1), "Пропущенные сообщения (0)");
    EXPECT_EQ(v.model()->rowCount(), 0);
    v.sPageControl1->setCurrentIndex(0);
    EXPECT_TRUE(v.sPanel3->isVisible());
    // Back on the first tab its two rows are still there and mark all shows again.
    EXPECT_EQ(v.model()->rowCount(), 2);
}

TEST(StatView, EveryClickInTheTickCellAndSpaceToggle)
{
    StatViewHarness h;
    StatView &v = *h.stat;
    v.show();
    for (int i = 0; i < 3; ++i)
        h.add({2, false, "Отправитель", "a@x.ru", "Тема", QByteArray("<" + QByteArray::number(i) + ">").constData()});
    const int del = StatGridModel::columnOf("DEL");
    // Grid row 1 is mapped to its table row through tableRow, since grid order and table order can
    // differ.
    test::expectEveryClickToggles(v.DBEh1, v.model()->index(1, del),
                                  [&] { return h.core.RxMD1.boolean(v.model()->tableRow(1), "DEL"); });
    EXPECT_FALSE(h.core.RxMD1.boolean(v.model()->tableRow(0), "DEL")) << "only the clicked row";

    // Space ticks the current row's box whichever cell is current.
    v.DBEh1->setCurrentIndex(v.model()->index(2, StatGridModel::columnOf("SUBJECT")));
    // Three presses flip the tick each time: on, off, on.
    for (bool expected : {true, false, true}) {
        QTest::keyClick(v.DBEh1, Qt::Key_Space);
        EXPECT_EQ(h.core.RxMD1.boolean(v.model()->tableRow(2), "DEL"), expected);
    }
}

TEST(StatView, TickColumnStaysInViewAndSizesAreRemembered)
{
    // The first harness lives in its own block, so it is destroyed after its settings file is read
    // and before the second harness starts from that text.
    QByteArray ini;
    {
        StatViewHarness h;
        StatView &v = *h.stat;
        v.show();
        // At this width the columns cannot all fit and the grid can scroll sideways.
        v.resize(520, 360);   // narrower than the columns' widths together
        h.add({2, false, "Отправитель", "a@x.ru", "Очень длинная тема письма", "<1>"});
        // A short wait lets the resize and the new row be laid out before rectangles are read.
        QTest::qWait(1);
        const QRect subject = v.DBEh1->visualRect(v.model()->index(0, StatGridModel::columnOf("SUBJECT")));
        QTest::mouseClick(v.DBEh1->viewport(), Qt::LeftButton, {}, subject.center());
        // Moving to the date column would scroll the view; the tick column must stay at the left
        // edge with the scroll bar at 0.
        v.DBEh1->setCurrentIndex(v.model()->index(0, StatGridModel::columnOf("DATEMES")));
        EXPECT_EQ(v.DBEh1->columnViewportPosition(0), 0) << "«Уд.» stays at the left edge";
        EXPECT_EQ(v.DBEh1->horizontalScrollBar()->value(), 0);

        v.resize(900, 500);
        v.DBEh1->setColumnWidth(StatGridModel::columnOf("FROM_NAME"), 171);
        // Closing the window writes its size and column widths to the settings file.
        v.close();
        QFile f(h.home.paths.settingsFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        ini = f.readAll();
    }
    StatViewHarness again(ini);
    EXPECT_EQ(again.stat->size(), QSize(900, 500));
    EXPECT_EQ(again.stat->DBEh1->columnWidth(StatGridModel::columnOf("FROM_NAME")), 171);

    // A damaged value leaves the defaults.
    StatViewHarness damaged("[TStatView]\r\nGeometry=???\r\nColumns=FROM_NAME:x,NOPE:5,DEL\r\n");
    EXPECT_EQ(damaged.stat->size(), QSize(800, 480));
    EXPECT_GE(damaged.stat->DBEh1->columnWidth(StatGridModel::columnOf("FROM_NAME")), 116);
}

TEST(StatView, DatesAreRussianUnderAnyLocale)
{
    const QLocale saved;
    // Each default locale gets a new harness; the expected date has dots between day, month and
    // year under every one.
    for (const QLocale &l : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale::c(),
                             QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(l);
        StatViewHarness h;
        h.add({2, false, "", "a@x.ru", "", "<1>"});
        EXPECT_EQ(h.stat->model()->index(0, StatGridModel::columnOf("DATEMES")).data().toString(), "14.12.2026")
            << l.name().toStdString();
    }
    // The default locale is put back so later tests are not affected.
    QLocale::setDefault(saved);
}

TEST(StatView, SpamColourOnMarkedRows)
{
    StatViewHarness h;
    h.core.settings.CkSColor_Checked = true;
    // The stored colour has red in its lowest byte: 0x0000FF gives red 255 and no green or blue.
    h.core.settings.SColor_SelectedColor = 0x0000FF;   // red as the settings store it
    h.add({3, true, "", "a@x", "", "<1>"});
    h.add({2, false, "", "b@x", "", "<2>"});
    EXPECT_EQ(h.stat->model()->index(0, 1).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 0, 0));
    // The row with 2 and false gets no background.
    EXPECT_FALSE(h.stat->model()->index(1, 1).data(Qt::BackgroundRole).isValid());
    h.core.settings.CkSColor_Checked = false;
    // Turning the setting off removes the colour even from the marked row.
    EXPECT_FALSE(h.stat->model()->index(0, 1).data(Qt::BackgroundRole).isValid());
}

TEST(StatView, TitleClicksSortWithCtrlForASecondKey)
{
    StatViewHarness h;
    StatView &v = *h.stat;
    v.show();
    h.add({2, false, "Борис", "", "Б", "<1>", 300});
    h.add({2, false, "Анна", "", "Я", "<2>", 100});
    h.add({2, false, "Борис", "", "А", "<3>", 200});
    clickTitle(v, "FROM_NAME");
    EXPECT_EQ(v.logic().SortFieldList, "FROM_NAME");
    clickTitle(v, "SUBJECT", Qt::ControlModifier);
    EXPECT_EQ(v.logic().SortFieldList, "FROM_NAME;SUBJECT");
    // Sorted by name then subject: Анна/Я, then Борис/А and Борис/Б.
    EXPECT_EQ(gridColumn(v, "SUBJECT"), (QStringList{"Я", "А", "Б"}));
    EXPECT_EQ(v.DBEh1->currentIndex().row(), 0) << "sorting goes to the first row";
    clickTitle(v, "SIZE");
    // A click on the size title leaves the sort list as it was.
    EXPECT_EQ(v.logic().SortFieldList, "FROM_NAME;SUBJECT") << "Размер is not a sort button";
    clickTitle(v, "SUBJECT");
    // A plain click replaces both keys with the subject alone.
    EXPECT_EQ(v.logic().SortFieldList, "SUBJECT");
    EXPECT_EQ(gridColumn(v, "SUBJECT"), (QStringList{"А", "Б", "Я"}));
}

TEST(StatView, AppendedRowKeepsScrollAndSelection)
{
    StatViewHarness h;
    StatView &v = *h.stat;
    v.show();
    for (int i = 0; i < 60; ++i)
        h.add({2, false, "", "a@x", "", QByteArray("<" + QByteArray::number(i) + ">").constData()});
    // The spies count how the model reports the new rows: inserts rather than a reset.
    QSignalSpy resets(v.model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(v.model(), &QAbstractItemModel::rowsInserted);
    v.DBEh1->selectRow(30);
    v.DBEh1->scrollTo(v.model()->index(30, 1), QAbstractItemView::PositionAtCenter);
    const int scroll = v.DBEh1->verticalScrollBar()->value();
    ASSERT_GT(scroll, 0);
    // A first-tab row is inserted; the passed row belongs to the other tab and is not.
    h.add({3, true, "", "new@x", "", "<new>"});
    h.add({1, false, "", "passed@x", "", "<passed>"});   // another tab: not inserted here
    // 60 rows plus the one first-tab row; one insert signal, no reset, and scroll position,
    // selection and current row unchanged.
    EXPECT_EQ(v.model()->rowCount(), 61);
    EXPECT_EQ(inserts.count(), 1);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(v.DBEh1->verticalScrollBar()->value(), scroll);
    EXPECT_EQ(v.DBEh1->selectionModel()->selectedRows().value(0).row(), 30);
    EXPECT_EQ(v.DBEh1->currentIndex().row(), 30);
    // A check's start empties the grid at once.
    h.core.RxMD1.clearRows();
    EXPECT_EQ(v.model()->rowCount(), 0);
}

TEST(StatView, MemoLimitAndLogView)
{
    // StrCount1=3 caps the memo at its last three lines, as the first check shows.
    StatViewHarness h("[TMainForm]\r\nStrCount1=3\r\n");
    StatView &v = *h.stat;
    v.show();
    EXPECT_EQ(v.sLineCount1->value(), 3);
    for (int i = 1; i <= 5; ++i)
        h.core.memo.AddStatusLine("line " + QByteArray::number(i));
    EXPECT_EQ(v.Memo1->toPlainText(), "line 3\nline 4\nline 5");
    v.sLineCount1->setValue(0);
    for (int i = 6; i <= 9; ++i)
        h.core.memo.AddStatusLine("line " + QByteArray::number(i));
    // With a limit of 0 the memo keeps growing: three lines kept earlier plus four new ones make
    // seven.
    EXPECT_EQ(v.Memo1->document()->blockCount(), 7) << "0: no limit";
    // Leaving the spin edit stores its value.
    v.sLineCount1->setFocus();
    v.sButton1->setFocus();
    v.sLineCount1->setValue(40);
    QEvent out(QEvent::FocusOut);
    // The FocusOut event is sent straight to the spin box; the value stored in the settings file
    // is the one it held then.
    QApplication::sendEvent(v.sLineCount1, &out);
    EXPECT_EQ(IniFile::read(h.home.paths.settingsFile).value("TMainForm", "StrCount1"), "40");

    // A quoted name opens the file named without the quotes.
    QFile log(h.home.paths.home + "/my log.txt");
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write(w("***** запись") + "\r\nsecond\r\n");
    log.close();
    // The quotes are stripped and the name is read relative to the home folder.
    h.core.logFileField = "\"my log.txt\"";
    QTest::mouseClick(v.sButton7, Qt::LeftButton);
    EXPECT_EQ(v.Memo1->toPlainText(), "***** запись\nsecond");
    h.core.memo.AddStatusLine("after");
    // The log view is replaced, not added to, by the next status line.
    EXPECT_EQ(v.Memo1->toPlainText(), "after") << "the next status line clears the log view";

    h.core.logFileField = "missing.log";
    QTest::mouseClick(v.sButton7, Qt::LeftButton);
    auto *box = v.findChild<QMessageBox *>("ErrorBox");
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible()) << "shown without blocking";
    // The error names the full path of the missing file and leaves the memo unchanged.
    EXPECT_EQ(box->text(), "Ошибка открытия файла " + h.home.paths.home + "/missing.log");
    EXPECT_EQ(v.Memo1->toPlainText(), "after");
    box->close();
}

TEST(StatView, SkipItemTogglesWithItsCheckMark)
{
    StatViewHarness h;
    StatView &v = *h.stat;
    v.show();
    h.add({3, true, "", "a@x", "", "<one@x>"});
    h.add({3, true, "", "b@x", "", "<two@x>"});
    // A right press and release on the subject cell makes that row current and opens the menu,
    // which is hidden again at once so the test can go on.
    auto rightClick = [&](int row) {
        QTest::mousePress(v.DBEh1->viewport(), Qt::RightButton, Qt::NoModifier, cellCentre(v, row, "SUBJECT"));
        QTest::mouseRelease(v.DBEh1->viewport(), Qt::RightButton, Qt::NoModifier, cellCentre(v, row, "SUBJECT"));
        v.PopupMenu1->hide();
    };
    rightClick(1);
    EXPECT_TRUE(v.N9->isEnabled());
    EXPECT_FALSE(v.N9->isChecked());
    v.N9->trigger();   // a checkable item flips its mark as it is chosen
    // Skipping the second message adds its id to MyMesList as its first row.
    EXPECT_EQ(h.core.MyMesList.locate("UIDMESS", "<two@x>"), 0);
    rightClick(0);
    EXPECT_FALSE(v.N9->isChecked()) << "another message is not skipped";
    rightClick(1);
    EXPECT_TRUE(v.N9->isChecked());
    v.N9->trigger();
    // Triggering the checked item again removes the message from the skip list.
    EXPECT_EQ(h.core.MyMesList.rowCount(), 0);
}

// The context menu's "Это спам" and "Это не спам" teach the filter the current row's header.
TEST(StatView, LearnItemsTeachTheCurrentRow)
{
    StatViewHarness h;
    StatView &v = *h.stat;
    v.show();
    const QByteArray header = "From: a@x\r\nSubject: Offer\r\nMessage-ID: <one@x>\r\n";
    // Each row carries its own header text, and the learn items take the one of the current row.
    h.add({3, false, "", "a@x", "Offer", "<one@x>", 0, "me@example.ru", header});
    h.add({3, false, "", "b@x", "Other", "<two@x>", 0, "me@example.ru", "Subject: Other\r\n"});
    QTest::mouseClick(v.DBEh1->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(v, 0, "SUBJECT"));
    const learning::TokenStore &store = h.core.learner().store();
    v.findChild<QAction *>("NLearnSpam")->trigger();
    // Learning as spam counts one spam message and records the key of the parsed header as spam.
    EXPECT_EQ(store.spamMessages(), 1);
    EXPECT_EQ(store.learnedAs(learning::MessageKey(MailMessage::parse(header))), learning::Kind::Spam);
    v.findChild<QAction *>("NLearnHam")->trigger();
    // Learning the same message as not spam moves it: the spam count drops to 0 and the ham count
    // rises to 1.
    EXPECT_EQ(store.spamMessages(), 0);
    EXPECT_EQ(store.hamMessages(), 1);
}

TEST(StatView, CreateRuleOpensThePrefilledDialogAndHoldsTheRules)
{
    StatViewHarness h;
    StatView &v = *h.stat;
    v.show();
    h.add({2, false, "Иван", "no-at-sign", "Скидки на телевизоры", "<1>", 0, "me@example.ru"});
    v.DBEh1->setCurrentIndex(v.model()->index(0, 1));
    QTest::mouseClick(v.sButton5, Qt::LeftButton);
    auto *d = v.findChild<NewRuleDialog *>("newrules");
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->isVisible() && d->isModal());
    EXPECT_EQ(d->windowTitle(), "Новое правило");
    // The rule table is held while the dialog is open and given back when it closes.
    EXPECT_EQ(h.core.lists.RulTable.useCount, 1);
    EXPECT_EQ(d->sRulText->text(), "Скидки на телевизоры");
    // The length label counts characters: the 20 characters of the subject.
    EXPECT_EQ(d->sLabel3->text(), "20");
    test::grab(d, "new-rule-dialog");
    struct Kind {
        int index;
        QString text;
        int comparison;
    } kinds[] = {{3, "no-at-sign", 0}, {4, "", 0}, {1, "Иван", 0}, {5, "me@example.ru", 1}, {0, "Скидки на телевизоры", 1}};
    // Each kind fills the text from the current row (the address, nothing, the name, the
    // recipient, the subject) and sets its own comparison.
    for (const Kind &k : kinds) {
        d->sRule->setCurrentIndex(k.index);
        EXPECT_EQ(d->sRulText->text(), k.text) << k.index;
        EXPECT_EQ(d->sRule1->currentIndex(), k.comparison) << k.index;
    }
    d->sRulText->setText(QString(120, QLatin1Char('x')));
    // The label shows all 120 characters, but the stored rule text holds only the first 100.
    EXPECT_EQ(d->sLabel3->text(), "120");
    d->SRBFalse->setChecked(true);
    QTest::mouseClick(d->sButton1, Qt::LeftButton);
    EXPECT_EQ(h.core.lists.RulTable.useCount, 0);
    // After OK the hold is released and the table is closed, so it is acquired again to read the
    // new rule.
    EXPECT_FALSE(h.core.lists.RulTable.isOpen()) << "released: closed and saved";
    ASSERT_TRUE(h.core.lists.acquireRulTable());
    const MemTable &rules = h.core.lists.RulTable;
    ASSERT_EQ(rules.rowCount(), 1);
    EXPECT_EQ(rules.text(0, "RulText"), QByteArray(100, 'x'));
    EXPECT_FALSE(rules.boolean(0, "Del"));
    EXPECT_EQ(rules.integer(0, "Type"), 0);
    // Type 0 and Type1 1 come from the last kind chosen above, the subject with comparison 1.
    EXPECT_EQ(rules.integer(0, "Type1"), 1);
    h.core.lists.releaseRulTable();

    // Cancel adds nothing and gives the hold back; an empty grid gives an empty text.
    h.core.RxMD1.clearRows();
    // Processing deferred deletes removes the closed dialog, so the next click builds a new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(v.findChild<NewRuleDialog *>("newrules")) << "a closed dialog is destroyed";
    QTest::mouseClick(v.sButton5, Qt::LeftButton);
    d = v.findChild<NewRuleDialog *>("newrules");
    ASSERT_TRUE(d);
    // With an empty grid the rule text starts empty.
    EXPECT_TRUE(d->sRulText->text().isEmpty());
    // Cancel adds no rule and brings the use count back to 0.
    QTest::mouseClick(d->sButton2, Qt::LeftButton);
    EXPECT_EQ(h.core.lists.RulTable.useCount, 0);
}

TEST(StatView, SplitterKeepsBothPanesAndSelectorOpensInsideTheWindow)
{
    StatViewHarness h;
    StatView &v = *h.stat;
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    EXPECT_FALSE(v.sSplitter1->childrenCollapsible());
    v.sSplitter1->setSizes({0, 2000});
    // The grid pane keeps at least 60 pixels, and the second pane keeps some room when dragged to
    // zero.
    EXPECT_GE(v.sSplitter1->sizes().value(0), 60) << "the grid cannot be dragged away";
    v.sSplitter1->setSizes({2000, 0});
    EXPECT_GT(v.sSplitter1->sizes().value(1), 0);

    for (int i = 0; i < 3; ++i) {
        const int r = h.core.MailBoxMT.appendRow();
        // Long addresses test that the popup is kept inside the window.
        h.core.MailBoxMT.setValue(r, "MB_ADRESS", w("очень-длинный-адрес-почтового-ящика-") + QByteArray::number(i) + "@example.ru");
    }
    EXPECT_EQ(v.ChkOneMail->width(), 165);
    EXPECT_EQ(v.sButton6->width(), 146);
    // The selector sits at the same place as the check button and is wider than it.
    EXPECT_EQ(v.ChkOneMail->mapToGlobal(QPoint()), v.sButton6->mapToGlobal(QPoint()));
    v.ChkOneMail->showPopup();
    QWidget *popup = v.ChkOneMail->view()->window();
    ASSERT_TRUE(popup && popup->isVisible());
    // The three mailboxes appear only once the popup is opened.
    EXPECT_EQ(v.ChkOneMail->count(), 3) << "the list is read when it opens";
    const QRect window(v.mapToGlobal(QPoint()), v.size());
    const QRect close(v.sButton1->mapToGlobal(QPoint()), v.sButton1->size());
    EXPECT_TRUE(window.contains(popup->geometry())) << "popup inside the window";
    EXPECT_FALSE(popup->geometry().intersects(close)) << "not over Закрыть";
    // The popup's right edge lines up with the selector's right edge.
    EXPECT_EQ(popup->geometry().right(), v.ChkOneMail->mapToGlobal(QPoint(v.ChkOneMail->width() - 1, 0)).x());
    v.ChkOneMail->hidePopup();
}

TEST(StatView, CheckButtonBusyStateAndCtrl)
{
    StatViewHarness h;
    StatView &v = *h.stat;
    QSignalSpy client(&v, &StatView::mailClientRequested);
    QSignalSpy deletion(&v, &StatView::deleteMarkedRequested);
    // In the busy state the check button reads as an abort and the deletion button and view item
    // are off.
    SetBusyState(h.core);
    EXPECT_EQ(v.sButton6->text(), "Прервать сеанс");
    EXPECT_FALSE(v.sButton4->isEnabled());
    EXPECT_FALSE(v.N7->isEnabled());
    QTest::mouseClick(v.sButton6, Qt::LeftButton);
    // Clicking during the busy state ends the check and restores the button's text and the other
    // controls.
    EXPECT_FALSE(h.core.CheckRunning) << "the abort";
    EXPECT_EQ(v.sButton6->text(), "Пров./Пол. почту");
    EXPECT_TRUE(v.sButton4->isEnabled());
    EXPECT_TRUE(v.N7->isEnabled());
    // Ctrl-click asks for the mail program only while CtrlClik_Checked is set; with it off no
    // signal is sent.
    QTest::mouseClick(v.sButton6, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(client.count(), 1);
    h.core.settings.CtrlClik_Checked = false;
    QTest::mouseClick(v.sButton6, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(client.count(), 1);
    QTest::mouseClick(v.sButton4, Qt::LeftButton);
    // sButton4 only emits the request to delete marked rows.
    EXPECT_EQ(deletion.count(), 1);
}

// The rule dialog and the log-file error opened in the middle of a check let it go on.
TEST(StatView, DialogsOpenedDuringACheckDoNotStallIt)
{
    // Fake sessions run the during callback in the middle of each POP3 or IMAP check instead of
    // connecting.
    struct Sessions : MailboxSessions {
        std::function<void()> during;
        void checkPop3(int) override { during(); }
        void checkImap(int) override { during(); }
        void closeConnectionsNow() override {}
        void ForceDisconnect() override {}
    } sessions;
    StatViewHarness h;
    StatView &v = *h.stat;
    const int r = h.core.MailBoxMT.appendRow();
    // One mailbox ticked for checking, so the check calls the fake sessions.
    h.core.MailBoxMT.setValue(r, "MB_CHK", true);
    h.core.sessions = &sessions;
    // A missing log file, so sButton7 opens the error box.
    h.core.logFileField = "missing.log";
    bool stalled = false;
    // Should a dialog block the check, this closes it after a while and the test fails.
    QTimer guard;
    guard.setSingleShot(true);
    // If a dialog blocks the check, the guard marks the stall after 2 seconds and closes every
    // top-level dialog so the test can end.
    QObject::connect(&guard, &QTimer::timeout, [&] {
        stalled = true;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog *>(w))
                w->close();
    });
    sessions.during = [&] {
        // The guard starts inside the check, before the two buttons that open dialogs are clicked.
        guard.start(2000);
        QTest::mouseClick(v.sButton5, Qt::LeftButton);
        QTest::mouseClick(v.sButton7, Qt::LeftButton);
    };
    v.show();
    QTest::mouseClick(v.sButton6, Qt::LeftButton);
    h.core.sessions = nullptr;
    EXPECT_FALSE(stalled);
    // The check ended while the rule dialog and the error box were still open.
    EXPECT_FALSE(h.core.CheckRunning) << "the check has ended";
    auto *d = v.findChild<NewRuleDialog *>("newrules");
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(v.findChild<QMessageBox *>("ErrorBox"));
    // The rule dialog is rejected so it gives its hold back.
    d->reject();
}
