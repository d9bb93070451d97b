/*
 * Tests MemTable over designs from TableDefs: values are cut or wrapped to their field's width,
 * field names ignore case, locate finds exact values, sortBy orders stably over a list of fields,
 * setFilter only limits the visible rows, and AddTableField widens a table that already has rows.
 */
#include "data/MailboxFile.h"
#include "data/MemTable.h"
#include "data/TableDefs.h"

#include <gtest/gtest.h>

using namespace qf;

TEST(MemTable, TextIsCutAndNumbersKeepTheirWidth)
{
    MemTable t("MailBoxMT", tables::MailBoxMT());
    const int r = t.appendRow();
    t.setValue(r, "MB_LOGIN", QByteArray(300, 'x'));
    t.setValue(r, "MB_TIMEOUT", 70000);   // 16-bit field
    t.setValue(r, "mb_chk", true);        // names ignore case
    // MB_LOGIN keeps at most 254 bytes, so the 300 written come back cut.
    EXPECT_EQ(t.text(r, "MB_LOGIN"), QByteArray(254, 'x'));
    // 70000 wraps in the 16-bit field: 70000 - 65536 = 4464 is what reads back.
    EXPECT_EQ(t.integer(r, "MB_TIMEOUT"), qint16(70000));
    EXPECT_TRUE(t.boolean(r, "MB_CHK"));
}

TEST(MemTable, LocateIsExactAndFollowsEdits)
{
    MemTable t("BWList", tables::BWList());
    for (const char *a : {"a@x.ru", "B@x.ru", "a@x.ru"})
        t.setValue(t.appendRow(), "bl_adress", a);
    // Of the two equal values, the first matching row, 0, is returned.
    EXPECT_EQ(t.locate("bl_adress", "a@x.ru"), 0);
    EXPECT_EQ(t.locate("bl_adress", "b@x.ru"), -1);   // letter case counts
    EXPECT_EQ(t.locate("bl_adress", "a@x.ru "), -1);  // no trimming
    t.setValue(0, "bl_adress", "c@x.ru");
    // Once row 0 is edited, the other copy at row 2 is found; deleting row 0 shifts it up to 1.
    EXPECT_EQ(t.locate("bl_adress", "a@x.ru"), 2);
    t.deleteRow(0);
    EXPECT_EQ(t.locate("bl_adress", "a@x.ru"), 1);
    EXPECT_EQ(t.locate("bl_adress", "c@x.ru"), -1);
}

TEST(MemTable, SortIsStableOverAFieldListAndFilterIsAView)
{
    MemTable t("RxMD1", tables::RxMD1());
    struct R { const char *name; const char *subj; int type; };
    for (R r : {R{"b", "2", 1}, R{"a", "9", 3}, R{"b", "1", 2}, R{"a", "1", 1}}) {
        const int i = t.appendRow();
        t.setValue(i, "FROM_NAME", r.name);
        t.setValue(i, "SUBJECT", r.subj);
        t.setValue(i, "TYPE", r.type);
    }
    // Rows (b,2), (a,9), (b,1), (a,1) are ordered by name, and then by subject within each name.
    t.sortBy({"FROM_NAME", "SUBJECT"});
    QByteArray order;
    for (int i = 0; i < t.rowCount(); ++i)
        order += t.text(i, "FROM_NAME") + t.text(i, "SUBJECT");
    EXPECT_EQ(order, "a1a9b1b2");
    t.setFilter([](const MemTable &m, int r) { return m.integer(r, "TYPE") > 1; });
    EXPECT_EQ(t.visibleRows().size(), 2);
    // rowCount still counts all four rows; only visibleRows applies the filter.
    EXPECT_EQ(t.rowCount(), 4);
}

TEST(MemTable, SortOrdersDatesWithTheEmptyFirstAndNumbersKeepingTies)
{
    MemTable t("RxMD1", tables::RxMD1());
    const QDateTime day(QDate(2026, 12, 14), QTime(10, 0));
    struct R { const char *tag; int size; QDateTime date; };
    for (R r : {R{"late", 5, day.addSecs(60)}, R{"empty", 5, QDateTime()}, R{"early", 7, day},
                R{"big", 300000, day}, R{"first5", 5, day}}) {
        const int i = t.appendRow();
        t.setValue(i, "SUBJECT", r.tag);
        t.setValue(i, "SIZE", r.size);
        if (r.date.isValid())
            t.setValue(i, "DATEMES", r.date);
    }
    auto order = [&] {
        QByteArray o;
        for (int i = 0; i < t.rowCount(); ++i)
            o += t.text(i, "SUBJECT") + " ";
        return o;
    };
    t.sortBy({"DATEMES"});
    // The row without a date sorts first; early, big and first5 share the same date and keep the
    // order they were added in.
    EXPECT_EQ(order(), "empty early big first5 late ");
    t.sortBy({"SIZE"});   // equal sizes keep the order they had
    // The size-5 rows keep their date order empty, first5, late; then come 7 and 300000.
    EXPECT_EQ(order(), "empty first5 late early big ");
    t.sortBy({"SIZE", "DATEMES"});
    // Adding DATEMES changes nothing, since among the size-5 rows the empty date is already first
    // and first5 already precedes late.
    EXPECT_EQ(order(), "empty first5 late early big ");
}

TEST(MemTable, AddTableFieldKeepsRowsAndGivesTheDefault)
{
    MemTable t("MailBoxMT", tables::MailBoxMT().mid(0, 9));
    t.setValue(t.appendRow(), "MB_LOGIN", "alice");
    t.setValue(t.appendRow(), "MB_LOGIN", "bob");
    ASSERT_TRUE(AddTableField(t, "MB_SSL", FieldType::Boolean, false, 0));
    EXPECT_EQ(t.fieldCount(), 10);
    EXPECT_EQ(t.text(1, "MB_LOGIN"), "bob");
    EXPECT_FALSE(t.boolean(0, "MB_SSL"));
    // The second call differs only in letter case and fails because a field of that name already
    // exists.
    EXPECT_FALSE(AddTableField(t, "mb_ssl", FieldType::Boolean, false, 0));
}
