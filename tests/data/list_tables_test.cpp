/*
 * Tests ListTables, which loads, expires, shares and saves the bwlist, Rules and iplist files kept
 * under a temporary home. Each test builds a Lists fixture. Its ListTables resolves file names
 * through that home, and every message it would show is recorded in shown. A test seeds files with
 * write, then drives prepareAtStart, the acquire and release calls, saveChanged or closeAll, and
 * afterwards rereads the files with read and checks the recorded messages.
 */
#include "data/DataFile.h"
#include "data/DayNumber.h"
#include "data/ListTables.h"
#include "data/TableDefs.h"
#include "platform/Codec.h"
#include "support/TempHome.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

using namespace qf;

namespace {

// Member order matters: home and shown are constructed before lists, whose two lambdas capture
// this and use both.
struct Lists {
    test::TempHome home;
    QVector<QByteArray> shown;
    ListTables lists{[this](const QString &n) { return home.data(n); },
                     [this](const QByteArray &m) { shown << m; }};

    QString path(const char *name) const { return home.data(QString::fromLatin1(name)); }
    void write(const char *name, MemTable &t) const
    {
        QString err;
        ASSERT_TRUE(DataFile::save(t, path(name), &err));
    }
    // Falls back to t, an empty table with no rows, when the file loads under none of the three
    // names, so a missing or unreadable file reads back as zero rows.
    MemTable read(const char *name, const QVector<FieldDef> &design) const
    {
        MemTable t("x", design);
        QString err;
        // the file's table name decides; try each system name
        for (const char *tn : {"BWList", "RulTable", "IPList"}) {
            MemTable c(tn, design);
            if (DataFile::load(c, path(name), &err))
                return c;
        }
        return t;
    }
};

// The date is written only when the design has BL_DATA, so rows in a five-field design get no
// date; black becomes BL_DEL.
void addSender(MemTable &t, const char *address, bool black, int date)
{
    const int r = t.appendRow();
    t.setValue(r, "bl_adress", address);
    t.setValue(r, "BL_DEL", black);
    if (t.hasField("BL_DATA"))
        t.setValue(r, "BL_DATA", date);
}

} // namespace

// Day 1 is 0001-01-01. From 1899-12-30 to 1999-12-30 is 100*365 + 24 leap days = 36524, plus 2
// days to 2000-01-01 gives 36526, and 730120 - 693594 = 36526.
TEST(DayNumber, CountsFromTheFirstOfJanuaryOfYearOne)
{
    EXPECT_EQ(dayNumber(QDate(1, 1, 1)), 1);
    EXPECT_EQ(dayNumber(QDate(1899, 12, 30)), 693594);
    EXPECT_EQ(dayNumber(QDate(2000, 1, 1)), 730120);
}

TEST(ListTables, MissingFilesAreCreatedEmptyAtStart)
{
    Lists l;
    // The last two arguments are the expiry ages in days for sender rows and IP rows, as the
    // expiry test shows; creating the files leaves BWList closed and shows nothing.
    l.lists.prepareAtStart(dayNumber(QDate(2026, 12, 15)), 20, 30);
    for (const char *f : {"bwlist.fnq", "Rules.fnq", "iplist.fnq"})
        EXPECT_TRUE(QFileInfo::exists(l.path(f))) << f;
    EXPECT_EQ(l.read("bwlist.fnq", tables::BWList()).fields(), tables::BWList());
    EXPECT_FALSE(l.lists.BWList.isOpen());
    EXPECT_TRUE(l.shown.isEmpty());
}

TEST(ListTables, ExpiryKeepsTheBoundaryDayAndWhiteEntries)
{
    Lists l;
    const int today = dayNumber(QDate(2026, 12, 15));
    MemTable bw("BWList", tables::BWList());
    // With a limit of 20, a black row aged exactly 20 days stays and one aged 21 goes, so an age
    // equal to the limit is kept; a row with BL_DEL false stays even at 500 days.
    addSender(bw, "exactly20@x", true, today - 20);
    addSender(bw, "older21@x", true, today - 21);
    addSender(bw, "white-old@x", false, today - 500);
    l.write("bwlist.fnq", bw);
    MemTable ip("IPList", tables::IPList());
    // IP rows use the second limit, 30: the row aged 30 stays and the row aged 31 is dropped.
    for (int age : {30, 31}) {
        const int r = ip.appendRow();
        ip.setValue(r, "IPADR", QByteArray("10.0.0.") + QByteArray::number(age));
        ip.setValue(r, "DATA", today - age);
    }
    l.write("iplist.fnq", ip);

    l.lists.prepareAtStart(today, 20, 30);
    MemTable bwBack = l.read("bwlist.fnq", tables::BWList());
    ASSERT_EQ(bwBack.rowCount(), 2);
    EXPECT_EQ(bwBack.text(0, "bl_adress"), "exactly20@x");
    EXPECT_EQ(bwBack.text(1, "bl_adress"), "white-old@x");
    MemTable ipBack = l.read("iplist.fnq", tables::IPList());
    ASSERT_EQ(ipBack.rowCount(), 1);
    EXPECT_EQ(ipBack.text(0, "IPADR"), "10.0.0.30");
}

TEST(ListTables, ExpiryOffFiveFieldFilesAndAllRowsExpired)
{
    Lists l;
    const int today = dayNumber(QDate(2026, 12, 15));
    // Five-field sender file: never expired, never given a date.
    MemTable five("BWList", tables::BWList().mid(0, 5));
    addSender(five, "ancient@x", true, 0);
    l.write("bwlist.fnq", five);
    // Every IP row expires: the emptied table is saved empty.
    MemTable ip("IPList", tables::IPList());
    ip.setValue(ip.appendRow(), "DATA", today - 1000);
    l.write("iplist.fnq", ip);
    l.lists.prepareAtStart(today, 20, 30);
    // Read with the full design, the file still has five fields, so expiry keeps the file's own
    // layout and adds no date field.
    EXPECT_EQ(l.read("bwlist.fnq", tables::BWList()).fieldCount(), 5);
    EXPECT_EQ(l.read("bwlist.fnq", tables::BWList()).rowCount(), 1);
    EXPECT_EQ(l.read("iplist.fnq", tables::IPList()).rowCount(), 0);

    // Expiry switched off: the files are not even loaded (a damaged one goes unnoticed).
    Lists off;
    QFile f(off.path("bwlist.fnq"));
    f.open(QIODevice::WriteOnly);
    f.write("junk");
    f.close();
    off.lists.prepareAtStart(today, 0, 0);
    EXPECT_TRUE(off.shown.isEmpty());
}

TEST(ListTables, TwoHoldersShareOneOpenTableSavedOnceByTheLast)
{
    Lists l;
    l.lists.prepareAtStart(dayNumber(QDate(2026, 12, 15)), 20, 30);
    ListTables::Hold check;
    // false, false asks for neither rules nor IP list, so only BWList is opened and marked in
    // check.
    ASSERT_TRUE(l.lists.AcquireListTables(false, false, &check));
    EXPECT_TRUE(check.bw);
    EXPECT_FALSE(check.rules);
    EXPECT_FALSE(check.ip);
    EXPECT_FALSE(l.lists.RulTable.isOpen());
    EXPECT_FALSE(l.lists.IPList.isOpen());

    // A second holder raises useCount on the same open table instead of loading another copy.
    ASSERT_TRUE(l.lists.acquireBWList());   // an editor
    EXPECT_EQ(l.lists.BWList.useCount, 2);
    addSender(l.lists.BWList, "added@x", true, 1);
    // The filter hides the black row just added; the save at the last release must still write it.
    l.lists.BWList.setFilter([](const MemTable &t, int r) { return !t.boolean(r, "BL_DEL"); });

    // Releasing one of two holders leaves the table open and writes nothing, so the file keeps the
    // zero rows prepareAtStart created.
    l.lists.ReleaseListTables(check);
    EXPECT_TRUE(l.lists.BWList.isOpen());
    EXPECT_EQ(l.read("bwlist.fnq", tables::BWList()).rowCount(), 0) << "not saved while held";
    l.lists.releaseBWList();
    EXPECT_FALSE(l.lists.BWList.isOpen());
    EXPECT_EQ(l.read("bwlist.fnq", tables::BWList()).rowCount(), 1) << "saved with the filter cleared";
}

TEST(ListTables, RulesLoadedForACheckListPassRulesFirst)
{
    Lists l;
    MemTable rules("RulTable", tables::RulTable());
    for (auto [del, text] : {std::pair{true, "b"}, {false, "z"}, {true, "a"}, {false, "c"}}) {
        const int r = rules.appendRow();
        rules.setValue(r, "Del", del);
        rules.setValue(r, "RulText", text);
    }
    l.write("Rules.fnq", rules);
    l.lists.prepareAtStart(1, 20, 30);
    ListTables::Hold h;
    // true, true also loads the rules and the IP list, as h.rules and h.ip confirm below.
    ASSERT_TRUE(l.lists.AcquireListTables(true, true, &h));
    QByteArray order;
    for (int r = 0; r < l.lists.RulTable.rowCount(); ++r)
        order += l.lists.RulTable.text(r, "RulText");
    // Rows with Del false come first, each group in RulText order: z and c give cz, then b and a
    // give ab, so rows stored as b z a c come back as czab.
    EXPECT_EQ(order, "czab");
    EXPECT_TRUE(h.rules && h.ip);
    l.lists.ReleaseListTables(h);
    EXPECT_FALSE(l.lists.RulTable.isOpen());
}

TEST(ListTables, DamagedFileShowsItsMessageAndIsNeverOverwritten)
{
    struct Case {
        const char *file;
        const char *message;
    };
    const Case cases[] = {
        {"bwlist.fnq", "Поврежден Файл списков (bwlist.fnq)."},
        {"Rules.fnq", "Поврежден файл с правилами (rules.fnq)."},
        {"iplist.fnq", "Поврежден Файл списков IP адресов (iplist.fnq)."},
    };
    // A fresh Lists per case, with expiry off, so prepareAtStart only creates the files; the
    // damage is written afterwards and shown is cleared so only the acquire's messages count.
    for (const Case &c : cases) {
        Lists l;
        l.lists.prepareAtStart(1, 0, 0);
        QFile f(l.path(c.file));
        f.open(QIODevice::WriteOnly);
        f.write("broken");
        f.close();
        l.shown.clear();
        ListTables::Hold h;
        EXPECT_FALSE(l.lists.AcquireListTables(true, true, &h)) << c.file;
        // One message per damaged file, and after release and closeAll the bytes are still there,
        // so a table that failed to load is not saved over its file.
        ASSERT_EQ(l.shown.size(), 1);
        EXPECT_EQ(l.shown[0], w(c.message));
        l.lists.ReleaseListTables(h);
        l.lists.closeAll();
        QFile again(l.path(c.file));
        again.open(QIODevice::ReadOnly);
        EXPECT_EQ(again.readAll(), "broken") << c.file;
    }
}

TEST(ListTables, ListEmptiedByTheUserStaysEmptyButAFailedLoadNeverWipesTheFile)
{
    Lists l;
    MemTable bw("BWList", tables::BWList());
    addSender(bw, "last@x", true, 5);
    l.write("bwlist.fnq", bw);
    ASSERT_TRUE(l.lists.acquireBWList());
    l.lists.BWList.deleteRow(0);
    // Deleting the last row and releasing writes an empty file: an emptied list counts as a change
    // and is saved.
    l.lists.releaseBWList();
    EXPECT_EQ(l.read("bwlist.fnq", tables::BWList()).rowCount(), 0);
    // The next use reads the empty file, not the deleted entry.
    ASSERT_TRUE(l.lists.acquireBWList());
    EXPECT_EQ(l.lists.BWList.rowCount(), 0);
    l.lists.releaseBWList();

    // A rules file that cannot be read leaves an empty table behind; closing everything at
    // the end must not save that over the file.
    QFile f(l.path("Rules.fnq"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("broken");
    f.close();
    EXPECT_FALSE(l.lists.acquireRulTable());
    l.lists.closeAll();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "broken");
}

TEST(ListTables, SaveFailureShowsItsMessageAndTheTableCloses)
{
    Lists l;
    l.lists.prepareAtStart(1, 20, 30);
    ASSERT_TRUE(l.lists.acquireRulTable());
    l.lists.RulTable.appendRow();
    // A folder where the new file would be written makes the save fail, even for root.
    QDir().mkpath(l.path("Rules.fnq") + ".new/blocker");
    // The release closes the table even though its save fails, and shows one message naming the
    // file in capitals.
    l.lists.releaseRulTable();
    ASSERT_EQ(l.shown.size(), 1);
    EXPECT_EQ(l.shown[0], w("Немогу сохранить файл RULES.FNQ"));
    EXPECT_FALSE(l.lists.RulTable.isOpen());
}

// What a check learns goes to disk while the check still holds the tables; an unchanged
// table is not written at all.
TEST(ListTables, SaveChangedWritesOnlyChangedOpenTablesAndKeepsThemOpen)
{
    Lists l;
    const int today = dayNumber(QDate(2026, 12, 15));
    MemTable bw("BWList", tables::BWList());
    bw.open();
    addSender(bw, "black@x", true, today - 3);
    l.write("bwlist.fnq", bw);
    l.lists.prepareAtStart(today, 20, 30);
    ListTables::Hold check;
    ASSERT_TRUE(l.lists.AcquireListTables(true, true, &check));

    // Nothing changed, and the same date written again is no change either.
    l.lists.BWList.setValue(0, "BL_DATA", today - 3);
    // With the rules file gone, any write of the unchanged rules table would show up as the file
    // reappearing.
    ASSERT_TRUE(QFile::remove(l.path("rules.fnq")));
    ASSERT_TRUE(l.lists.saveChanged());
    EXPECT_FALSE(QFile::exists(l.path("rules.fnq"))) << "an unchanged table is not written";

    // A real date change and a new IP row mark BWList and IPList as changed; saveChanged writes
    // both, keeps both open, shows nothing and still leaves rules unwritten.
    l.lists.BWList.setValue(0, "BL_DATA", today);
    const int ip = l.lists.IPList.appendRow();
    l.lists.IPList.setValue(ip, "IPADR", QByteArray("10.1.2.3"));
    ASSERT_TRUE(l.lists.saveChanged());
    EXPECT_TRUE(l.lists.BWList.isOpen());
    EXPECT_TRUE(l.lists.IPList.isOpen());
    const MemTable onDisk = l.read("bwlist.fnq", tables::BWList());
    ASSERT_EQ(onDisk.rowCount(), 1);
    EXPECT_EQ(onDisk.integer(0, "BL_DATA"), today);
    EXPECT_EQ(l.read("iplist.fnq", tables::IPList()).rowCount(), 1);
    EXPECT_FALSE(QFile::exists(l.path("rules.fnq")));
    EXPECT_TRUE(l.shown.isEmpty());

    // Unlike saveChanged, the release writes the rules table although it never changed.
    l.lists.ReleaseListTables(check);
    EXPECT_TRUE(QFile::exists(l.path("rules.fnq"))) << "closing saves as before";
}
