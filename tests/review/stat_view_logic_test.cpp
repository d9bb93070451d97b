// The statistics window's table work without windows: tab filters and counts, marking all,
// the sort keys, and reading the log file.
#include "review/logic/StatViewLogic.h"
#include "StatViewHarness.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace qf;
using test::Row;

namespace {

struct Stat {
    test::TempHome home;
    // The core is built without test::guiApp(): these checks need no windows.
    AppCore app{home.paths};
    int captionUpdates = 0;
    // captionUpdates counts each call of the callback given to the logic.
    StatViewLogic logic{app, [this] { ++captionUpdates; }};
    Stat()
    {
        app.RxMD1.open();
        // The table is opened before the start filter is applied to it.
        logic.applyStartFilter();
    }
    // Returns the given field of each visible row in the order the current filter and sort show
    // them.
    QVector<QByteArray> visible(const char *field = "IDMESS") const
    {
        QVector<QByteArray> out;
        for (int r : app.RxMD1.visibleRows())
            out << app.RxMD1.text(r, field);
        return out;
    }
};

} // namespace

TEST(StatViewLogic, TabsFilterTheirRowsAndDeletionsLowerTheirCounts)
{
    Stat s;
    test::addRow(s.app, {1, false, "", "", "", "<p1>"});
    test::addRow(s.app, {2, false, "", "", "", "<u1>"});
    test::addRow(s.app, {3, true, "", "", "", "<s1>"});
    // The first column of a Row decides the tab: the row with 1 is only on the second tab, the
    // rows with 2 and 3 on the first.
    EXPECT_EQ(s.visible(), (QVector<QByteArray>{"<u1>", "<s1>"}));
    s.logic.applyTabFilter(1);
    EXPECT_EQ(s.visible(), QVector<QByteArray>{"<p1>"});
    s.logic.applyTabFilter(0);
    EXPECT_EQ(s.visible(), (QVector<QByteArray>{"<u1>", "<s1>"}));
    ASSERT_EQ(s.app.SpamCount, 2);
    ASSERT_EQ(s.app.PassedCount, 1);
    // Row 0 is the passed row; after its removal the later rows move up, so row 1 below is "<s1>".
    s.app.RxMD1.deleteRow(0);
    EXPECT_EQ(s.app.PassedCount, 0) << "the last row of a tab brings its count to 0";
    s.app.RxMD1.deleteRow(1);
    EXPECT_EQ(s.app.SpamCount, 1);
    // Two caption updates in all across the adds, filters and deletions.
    EXPECT_EQ(s.captionUpdates, 2);
}

TEST(StatViewLogic, MarkAllTicksOnlyTheShownRows)
{
    Stat s;
    // With no rows markAll returns false.
    EXPECT_FALSE(s.logic.markAll(true)) << "no rows: nothing to do";
    test::addRow(s.app, {1, false, "", "", "", "<p1>"});
    test::addRow(s.app, {2, false, "", "", "", "<u1>"});
    test::addRow(s.app, {3, false, "", "", "", "<s1>"});
    // Only the first tab's rows are visible, so only they get DEL.
    s.logic.applyTabFilter(0);
    EXPECT_TRUE(s.logic.markAll(true));
    QVector<bool> del;
    for (int r = 0; r < 3; ++r)
        del << s.app.RxMD1.boolean(r, "DEL");
    // Rows 1 and 2 are ticked; row 0 belongs to the other tab and stays false.
    EXPECT_EQ(del, (QVector<bool>{false, true, true}));
    s.logic.markAll(false);
    EXPECT_FALSE(s.app.RxMD1.boolean(1, "DEL"));
}

TEST(StatViewLogic, SortKeysWithAndWithoutCtrl)
{
    Stat s;
    test::addRow(s.app, {2, false, "Борис", "", "Б", "<1>"});
    test::addRow(s.app, {2, false, "Анна", "", "Я", "<2>"});
    test::addRow(s.app, {2, false, "Борис", "", "А", "<3>"});
    test::addRow(s.app, {2, false, "Анна", "", "В", "<4>"});
    struct Step {
        const char *field;
        bool ctrl;
        QByteArray list;
        QVector<QByteArray> order;
    } steps[] = {
        {"FROM_NAME", false, "FROM_NAME", {"<2>", "<4>", "<1>", "<3>"}},
        {"SUBJECT", true, "FROM_NAME;SUBJECT", {"<4>", "<2>", "<3>", "<1>"}},
        {"FROM_NAME", true, "FROM_NAME;SUBJECT", {"<4>", "<2>", "<3>", "<1>"}},
        {"SUBJECT", false, "SUBJECT", {"<3>", "<1>", "<4>", "<2>"}},
    };
    // Each step builds on the last. A plain click replaces the sort list with its field; Ctrl adds
    // the field as a further key, and Ctrl on a field already in the list leaves it as it is.
    // Worked: by FROM_NAME then SUBJECT, Анна/В (<4>) comes before Анна/Я (<2>), then Борис/А
    // (<3>) and Борис/Б (<1>). Rows with equal keys keep their insertion order, as <2> before <4>
    // in the first step.
    for (const Step &st : steps) {
        SCOPED_TRACE(st.list.constData());
        s.logic.titleClick(st.field, st.ctrl);
        EXPECT_EQ(s.logic.SortFieldList, st.list);
        EXPECT_EQ(s.visible(), st.order);
    }
    // A new fixture gives an empty sort list.
    Stat fresh;
    fresh.logic.titleClick("SUBJECT", true);
    EXPECT_EQ(fresh.logic.SortFieldList, "SUBJECT") << "Ctrl on an empty list starts it";
}

TEST(StatViewLogic, ReadsTheLogFileOrFails)
{
    test::TempHome home;
    const QString path = home.paths.home + "/Quillfence.log";
    QVector<QByteArray> lines;
    // A missing file and a folder both give false.
    EXPECT_FALSE(StatViewLogic::readLogFile(path, &lines)) << "missing";
    EXPECT_FALSE(StatViewLogic::readLogFile(home.paths.home, &lines)) << "a folder";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("first\r\n" + w("второй") + "\r\n");
    f.close();
    ASSERT_TRUE(StatViewLogic::readLogFile(path, &lines));
    // Lines are split at CRLF with the breaks dropped, and the final break adds no empty line.
    EXPECT_EQ(lines, (QVector<QByteArray>{"first", w("второй")}));
}
