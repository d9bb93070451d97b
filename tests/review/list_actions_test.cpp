// The list and rule actions on the tables, without windows: senders to the black or white
// list, the skip list, and rules from a subject.
#include "data/TableDefs.h"
#include "engine/learning/Learner.h"
#include "editors/logic/SenderRows.h"
#include "review/logic/ListActions.h"
#include "review/logic/StatViewLogic.h"
#include "StatViewHarness.h"

#include <gtest/gtest.h>

using namespace qf;
using test::Row;

namespace {

// The application's tables as the statistics window has them while shown.
struct Tables {
    // Declared first because members are built in declaration order, and app is built from
    // home.paths.
    test::TempHome home;
    AppCore app{home.paths};
    // Filters the statistics table that app holds; no window is passed.
    StatViewLogic logic{app, nullptr};

    // A fixed day number lets date fields be compared exactly. The tables are opened because the
    // tests below show that the actions do nothing on a closed table.
    Tables()
    {
        app.TodayDayNumber = 740000;
        app.RxMD1.open();
        app.MyMesList.open();
        app.lists.BWList.open();
        app.lists.RulTable.open();
        logic.applyStartFilter();
    }
    // Adds a black (true) or white list entry with server "old.server", so a test can see whether
    // an existing entry keeps its server.
    int sender(const char *name, const char *address, bool black, int day)
    {
        MemTable &bw = app.lists.BWList;
        const int r = bw.appendRow();
        bw.setValue(r, "bl_name", w(name));
        bw.setValue(r, "bl_adress", QByteArray(address));
        bw.setValue(r, "BL_SERV", QByteArray("old.server"));
        bw.setValue(r, "BL_DEL", black);
        bw.setValue(r, "BL_DATA", day);
        return r;
    }
    // Message-IDs of the statistics rows in table order, to see which rows an action removed.
    QVector<QByteArray> ids() const
    {
        QVector<QByteArray> out;
        for (int r = 0; r < app.RxMD1.rowCount(); ++r)
            out << app.RxMD1.text(r, "IDMESS");
        return out;
    }
    // Every rule added from a subject must be ticked, with Type and Type1 both 0. The texts come
    // back decoded from windows-1251 for comparison.
    QStringList rules() const
    {
        QStringList out;
        const MemTable &t = app.lists.RulTable;
        for (int r = 0; r < t.rowCount(); ++r) {
            EXPECT_TRUE(t.boolean(r, "Del"));
            EXPECT_EQ(t.integer(r, "Type"), 0);
            EXPECT_EQ(t.integer(r, "Type1"), 0);
            out << fromWin1251(t.text(r, "RulText"));
        }
        return out;
    }
};

} // namespace

TEST(AddSender, FillsAnEntryAndCutsTheServerAtTheFirstAt)
{
    struct Case {
        QByteArray address;
        QByteArray server;
    } cases[] = {{"ivan@mail.example", "mail.example"}, {"no-at-sign", "no-at-sign"}, {"a@b@c", "b@c"}};
    for (const Case &c : cases) {
        MemTable bw("BWList", tables::BWList());
        bw.open();
        AddSender(bw, w("Иван"), c.address, true, 740001);
        ASSERT_EQ(bw.rowCount(), 1);
        EXPECT_EQ(bw.text(0, "bl_name"), w("Иван"));
        EXPECT_EQ(bw.text(0, "bl_adress"), c.address);
        EXPECT_EQ(bw.text(0, "BL_SERV"), c.server) << c.address.constData();
        EXPECT_TRUE(bw.text(0, "BL_LOGIN").isEmpty());
        EXPECT_TRUE(bw.boolean(0, "BL_DEL"));
        EXPECT_EQ(bw.integer(0, "BL_DATA"), 740001);
    }
    // An older five-field list gets no date field written.
    MemTable old("BWList", tables::BWList().mid(0, 5));
    old.open();
    AddSender(old, "x", "x@y", false, 740001);
    EXPECT_EQ(old.fieldCount(), 5);
    EXPECT_FALSE(old.boolean(0, "BL_DEL"));
}

TEST(SendersToList, WhiteEntryTurnsBlackKeepingNameAndServer)
{
    Tables t;
    // An existing white entry dated 700000 under a different name than the row below.
    t.sender("Друг", "friend@example.ru", false, 700000);
    t.app.SpamCount = 0;
    // A row on tab 2, ticked, from a sender already listed white under another name.
    test::addRow(t.app, {2, true, "Другое имя", "friend@example.ru", "Привет", "<1@x>"});
    test::addRow(t.app, {2, false, "Кто-то", "other@example.ru", "Тема", "<2@x>"});
    // One ticked row is handled. The second row is not ticked and is left alone.
    EXPECT_EQ(SendersToList(t.app, true), 1);
    const MemTable &bw = t.app.lists.BWList;
    ASSERT_EQ(bw.rowCount(), 1) << "no second entry";
    EXPECT_EQ(bw.text(0, "bl_name"), w("Друг"));
    EXPECT_EQ(bw.text(0, "BL_SERV"), "old.server");
    EXPECT_TRUE(bw.boolean(0, "BL_DEL"));
    // The date becomes TodayDayNumber (740000). The name and server stay as they were.
    EXPECT_EQ(bw.integer(0, "BL_DATA"), 740000) << "the entry is renewed";
    EXPECT_EQ(t.ids(), QVector<QByteArray>{"<2@x>"}) << "the handled row leaves, the unmarked stays";
    EXPECT_EQ(t.app.SpamCount, 1);
}

TEST(SendersToList, TwoRowsOfOneNewSenderMakeOneEntryAndBothLeave)
{
    Tables t;
    test::addRow(t.app, {3, true, "Спамер", "spam@bulk.example", "Раз", "<1@x>"});
    test::addRow(t.app, {3, true, "Спамер 2", "spam@bulk.example", "Два", "<2@x>"});
    // Both ticked rows count. The second finds the entry the first added instead of adding
    // another.
    EXPECT_EQ(SendersToList(t.app, false), 2);
    const MemTable &bw = t.app.lists.BWList;
    ASSERT_EQ(bw.rowCount(), 1);
    EXPECT_EQ(bw.text(0, "bl_name"), w("Спамер")) << "the first row adds, the second finds it";
    EXPECT_FALSE(bw.boolean(0, "BL_DEL"));
    EXPECT_EQ(t.app.RxMD1.rowCount(), 0);
    EXPECT_EQ(t.app.SpamCount, 0);
}

TEST(SendersToList, OnlyMarkedRowsOfTheShownTab)
{
    Tables t;
    test::addRow(t.app, {3, true, "", "spam@x", "", "<spam@x>"});
    test::addRow(t.app, {1, true, "", "passed@x", "", "<passed@x>"});
    test::addRow(t.app, {1, false, "", "kept@x", "", "<kept@x>"});
    // Only tab 1 is shown. The ticked tab-3 row is outside the filter and is neither listed nor
    // removed.
    t.logic.applyTabFilter(1);
    EXPECT_EQ(SendersToList(t.app, true), 1);
    EXPECT_EQ(t.ids(), (QVector<QByteArray>{"<spam@x>", "<kept@x>"}));
    // locate gives the row index, or -1 when the address is not in the list.
    EXPECT_EQ(t.app.lists.BWList.locate("bl_adress", "passed@x"), 0);
    EXPECT_EQ(t.app.lists.BWList.locate("bl_adress", "spam@x"), -1);
    EXPECT_EQ(t.app.PassedCount, 1);
    EXPECT_EQ(t.app.SpamCount, 1);
}

TEST(SendersToList, LongAddressFindsTheEntryItMadeAndClosedListLosesNothing)
{
    Tables t;
    // 80 characters plus "@example.ru" makes 91. The test's message says the stored address is cut
    // to its field, so the second lookup must compare against the cut form.
    const QByteArray longAddress = QByteArray(80, 'a') + "@example.ru";
    test::addRow(t.app, {2, true, "", longAddress.constData(), "", "<1@x>"});
    SendersToList(t.app, true);
    test::addRow(t.app, {2, true, "", longAddress.constData(), "", "<2@x>"});
    SendersToList(t.app, false);
    ASSERT_EQ(t.app.lists.BWList.rowCount(), 1) << "an address cut to its field still finds its entry";
    EXPECT_FALSE(t.app.lists.BWList.boolean(0, "BL_DEL"));

    // With the list closed the action handles nothing, returns 0 and keeps the ticked row.
    t.app.lists.BWList.close();
    test::addRow(t.app, {2, true, "", "x@y", "", "<3@x>"});
    EXPECT_EQ(SendersToList(t.app, true), 0);
    EXPECT_EQ(t.app.RxMD1.rowCount(), 1) << "with the list closed the row stays for a later try";
}

TEST(SkipList, ToggleAddsAndRemoves)
{
    Tables t;
    MemTable &kept = t.app.MyMesList;
    // ToggleSkip returns true when it adds an ID and false when it removes one.
    EXPECT_TRUE(ToggleSkip(kept, "<a@x>"));
    EXPECT_TRUE(ToggleSkip(kept, "<b@x>"));
    EXPECT_EQ(SkipEntry(kept, "<a@x>"), 0);
    EXPECT_FALSE(ToggleSkip(kept, "<a@x>"));
    EXPECT_EQ(SkipEntry(kept, "<a@x>"), -1);
    // After <a@x> is removed, <b@x> moves up to row 0.
    EXPECT_EQ(SkipEntry(kept, "<b@x>"), 0);
    EXPECT_EQ(kept.rowCount(), 1);
}

TEST(AddSubjectRule, NoDuplicateIgnoringCaseAndNothingWhileClosed)
{
    Tables t;
    MemTable &rules = t.app.lists.RulTable;
    // The three spellings differ only in case, so only the first is kept, as written.
    AddSubjectRule(rules, w("Скидки"));
    AddSubjectRule(rules, w("СКИДКИ"));
    AddSubjectRule(rules, w("скидки"));
    EXPECT_EQ(t.rules(), QStringList{"Скидки"});
    // Same text in a rule of another kind or comparison is no duplicate.
    rules.setValue(0, "Type1", 1);
    AddSubjectRule(rules, w("скидки"));
    EXPECT_EQ(rules.rowCount(), 2);
    // A text longer than the field matches the rule it made.
    const QByteArray longText(120, 'x');
    AddSubjectRule(rules, longText);
    AddSubjectRule(rules, longText);
    EXPECT_EQ(rules.rowCount(), 3);
    // A closed table reports no rows and takes no new rule.
    rules.close();
    AddSubjectRule(rules, "other");
    EXPECT_EQ(rules.rowCount(), 0);
}

TEST(AddRulesFromSubject, WordsPaddingAndEndings)
{
    const QByteArray ten(10, ' ');
    struct Case {
        const char *name;
        QByteArray subject;
        QStringList rules;
    } cases[] = {
        {"the example", w("Скидки на телевизоры"), {"Скидки", "телевизор"}},
        {"four characters after trimming", w("  Тест\t "), {}},
        {"padded: one blank rule, words only before the run",
         w("Распродажа") + ten + w("и") + ten + w("мусорные слова"), {ten, "Распродаж"}},
        {"repeated words differ only in case", w("ЗДОРОВЬЕ  здоровье"), {"ЗДОРОВЬ"}},
        {"a word of four letters once cut is dropped", w("Новая книгу"), {}},
        {"Latin letters keep their endings", "Cheap watches", {"Cheap", "watches"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh set of tables for each case, so rules from one case cannot suppress another's.
        Tables t;
        AddRulesFromSubject(t.app.lists.RulTable, c.subject);
        EXPECT_EQ(t.rules(), c.rules);
    }
}

TEST(AddRulesFromSubject, ExistingRuleIsNotAddedAgain)
{
    Tables t;
    // The stored "ТЕЛЕВИЗОР" matches the derived "телевизор" without regard to case, so only
    // "Скидки" is added.
    AddSubjectRule(t.app.lists.RulTable, w("ТЕЛЕВИЗОР"));
    AddRulesFromSubject(t.app.lists.RulTable, w("Скидки на телевизоры"));
    EXPECT_EQ(t.rules(), (QStringList{"ТЕЛЕВИЗОР", "Скидки"}));
}

// "Это спам" / "Это не спам" learn the headers the rows were judged on: the ticked rows,
// else the current one; the other kind moves a message, the same kind again changes nothing,
// and what was learned is on disk. A row whose header is no longer kept is left alone, and
// the black list teaches its rows as spam while learning is on.
TEST(LearnRows, TickedRowsElseTheCurrentOne)
{
    Tables t;
    auto header = [](const char *id, const char *subject) {
        return "From: a@x.example\r\nSubject: " + QByteArray(subject) + "\r\nMessage-ID: " + id
               + "\r\nDate: Tue, 3 Sep 2002 10:00:00 +0000\r\n";
    };
    test::addRow(t.app, {3, true, "", "a@x.example", "One", "<1@x>", 0, "me@example.ru", header("<1@x>", "One")});
    test::addRow(t.app, {3, false, "", "a@x.example", "Two", "<2@x>", 0, "me@example.ru", header("<2@x>", "Two")});
    test::addRow(t.app, {3, true, "", "a@x.example", "Three", "<3@x>", 0, "me@example.ru", header("<3@x>", "Three")});
    // A row without header text, so there is nothing to learn from it.
    test::addRow(t.app, {3, false, "", "b@x.example", "Gone", "<4@x>"});   // its header was not kept
    learning::TokenStore &store = t.app.learner().store();
    // The store's file in the home's data folder, opened again below to prove that learning was
    // saved.
    const QString file = t.home.paths.dataFile(QString::fromLatin1(learning::kStoreFileName));

    // Rows 0 and 2 are ticked. The current row 1 is used only when nothing is ticked.
    EXPECT_EQ(RowsToLearn(t.app, 1), (QVector<int>{0, 2})) << "ticked rows before the current one";
    EXPECT_EQ(LearnRows(t.app, RowsToLearn(t.app, 1), true), 2);
    EXPECT_EQ(store.spamMessages(), 2);
    // A second Learner reading the file sees the same count, so LearnRows writes the store each
    // time.
    learning::Learner onDisk(file);
    EXPECT_EQ(onDisk.store().spamMessages(), 2);

    // With every tick cleared, RowsToLearn falls back to the current row.
    for (int r = 0; r < t.app.RxMD1.rowCount(); ++r)
        t.app.RxMD1.setValue(r, "DEL", false);
    EXPECT_EQ(RowsToLearn(t.app, 2), QVector<int>{2});
    // Learning row 2 as not spam moves it: spam goes from 2 to 1 and ham from 0 to 1. Repeating
    // the call still reports 1 but changes neither count.
    EXPECT_EQ(LearnRows(t.app, {2}, false), 1);
    EXPECT_EQ(LearnRows(t.app, {2}, false), 1);
    EXPECT_EQ(store.spamMessages(), 1) << "moved, once";
    EXPECT_EQ(store.hamMessages(), 1);
    // Row 3 has no kept header, so it is skipped and the count is 0.
    EXPECT_EQ(LearnRows(t.app, {3}, true), 0);
    EXPECT_EQ(store.spamMessages(), 1);

    // With learning on, the ticked row 1 is sent to the black list and also learned as spam,
    // raising spam from 1 to 2.
    t.app.settings.sLearn_Checked = true;
    t.app.RxMD1.setValue(1, "DEL", true);
    EXPECT_EQ(SendersToList(t.app, true), 1);
    EXPECT_EQ(store.spamMessages(), 2) << "row Two learned as spam by the black list";
}
