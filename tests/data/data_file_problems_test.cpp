// Files as users and other programs leave them: layouts of the user's own made with sqlite3,
// files locked by another program, and the modes private files must keep.
#include "data/DataFile.h"
#include "data/ListTables.h"
#include "data/MailboxFile.h"
#include "data/TableDefs.h"
#include "platform/Codec.h"
#include "platform/PasswordVault.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <thread>

using namespace qf;

namespace {

// An ASSERT inside a void helper returns only from the helper; the calling test goes on and later
// checks show the failure.
void execSql(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char *err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

// One query's rows, each value as "type:text", joined by "|".
QStringList query(const QString &path, const char *sql)
{
    QStringList out;
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db);
        sqlite3_close(db);
        return out;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        QStringList row;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            // Indexed by sqlite3_column_type, whose codes are 1 to 5 (integer, float, text, blob,
            // null); slot 0 is unused. An integer 42 gives "int:42", a NULL gives "null:" (zero
            // bytes) and x'00ff' gives "blob:00ff".
            static const char *kinds[] = {"", "int", "real", "text", "blob", "null"};
            // sqlite3_column_blob is called before sqlite3_column_bytes, so the byte count is for
            // the same converted value. Reals come back as their text form, for example 2.5 as
            // "2.5".
            const QByteArray v(static_cast<const char *>(sqlite3_column_blob(st, c)), sqlite3_column_bytes(st, c));
            row << QString::fromLatin1(kinds[sqlite3_column_type(st, c)]) + ':'
                       + QString::fromLatin1(sqlite3_column_type(st, c) == SQLITE_BLOB ? v.toHex() : v);
        }
        // A row with no columns still adds an empty string to out.
        out << row.join('|');
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// A missing file gives an empty array, so a before/after comparison treats a missing file and an
// empty one alike.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Another program holding a lock on a data file, as sqlite3 does inside a transaction.
struct OtherProgram {
    sqlite3 *db = nullptr;
    // The connection stays open after the statement. A "BEGIN EXCLUSIVE" therefore keeps its lock
    // until the destructor closes the connection, and closing with the transaction still open
    // rolls it back.
    OtherProgram(const QString &path, const char *sql)
    {
        EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        char *err = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
        sqlite3_free(err);
    }
    // Lets a test finish the other program's transaction, as with "COMMIT" below.
    void exec(const char *sql) { EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK); }
    ~OtherProgram() { sqlite3_close(db); }
};

// The default member initializer reads the old timeout before the constructor body sets the new
// one, and the destructor puts the old one back for later tests.
struct BusyTimeout {
    int old = DataFile::busyTimeoutMs();
    explicit BusyTimeout(int ms) { DataFile::setBusyTimeoutMs(ms); }
    ~BusyTimeout() { DataFile::setBusyTimeoutMs(old); }
};

// home is declared before lists, so it already exists when the lambdas are stored. The lambdas map
// a file name into the home's data folder and collect every message shown into shown.
struct Lists {
    test::TempHome home;
    QVector<QByteArray> shown;
    ListTables lists{[this](const QString &n) { return home.data(n); },
                     [this](const QByteArray &m) { shown << m; }};
    QString path(const char *name) const { return home.data(QString::fromLatin1(name)); }
};

// The five columns of the older sender layout. Cases append more columns and the closing
// parenthesis.
const char *kSenderColumns = "bl_name VARCHAR(60), bl_adress VARCHAR(70), BL_LOGIN VARCHAR(25), "
                             "BL_SERV VARCHAR(60), BL_DEL BOOLEAN";

// Lists every file set aside with a ".damaged-" suffix; the tests here expect none.
QStringList damagedFiles(const test::TempHome &h)
{
    return QDir(h.paths.dataDir()).entryList({QStringLiteral("*.damaged-*")}, QDir::Files);
}

} // namespace

TEST(FileLayouts, ExtraColumnsAreKeptAndAMissingNeededColumnIsReported)
{
    // loads decides the branch below. Cases that load give a query and its rows after a save, and
    // cases that fail give the one message expected.
    struct Case {
        const char *name;
        const char *file;
        QByteArray sql;
        bool loads;
        QByteArray message;                // shown when it does not load
        const char *after = nullptr;       // a query on the file after a save
        QStringList expected;
    };
    // The closing parenthesis is left out, so each case adds its own extra columns before closing
    // the statement.
    const QByteArray senders = QByteArray("CREATE TABLE BWList (") + kSenderColumns;
    const Case cases[] = {
        {"the user's own column and no date column", "bwlist.fnq",
         senders + ", NOTE TEXT); INSERT INTO BWList VALUES ('', 'a@x', '', 'x', 1, 'keep me'), "
                   "('', 'b@x', '', 'x', 0, NULL);",
         true, {}, "SELECT bl_adress, NOTE FROM BWList ORDER BY rowid",
         {"text:a@x|text:keep me", "text:b@x|null:"}},
        {"a date and two columns of the user's own: expiry runs, the columns survive", "bwlist.fnq",
         senders + ", BL_DATA INTEGER, NOTE INT, RAW); INSERT INTO BWList VALUES "
                   "('', 'old@x', '', 'x', 1, 1, 1, x'00ff'), ('', 'new@x', '', 'x', 1, 900000, 42, 2.5);",
         true, {}, "SELECT bl_adress, NOTE, RAW FROM BWList ORDER BY rowid", {"text:new@x|int:42|real:2.5"}},
        {"the program's columns declared with types of the user's own", "bwlist.fnq",
         "CREATE TABLE BWList (bl_name TEXT, bl_adress TEXT, BL_LOGIN TEXT, BL_SERV TEXT, BL_DEL BOOL, "
         "BL_DATA INT); INSERT INTO BWList VALUES ('', 'old@x', '', 'x', 1, 1), ('', 'new@x', '', 'x', 1, 900000);",
         true, {}, "SELECT bl_adress, BL_DEL, BL_DATA FROM BWList ORDER BY rowid", {"text:new@x|int:1|int:900000"}},
        {"the older five-field layout", "bwlist.fnq",
         senders + "); INSERT INTO BWList VALUES ('', 'a@x', '', 'x', 1);", true, {},
         "SELECT bl_adress FROM BWList", {"text:a@x"}},
        {"no BL_DEL", "bwlist.fnq",
         "CREATE TABLE BWList (bl_name VARCHAR(60), bl_adress VARCHAR(70), BL_LOGIN VARCHAR(25), "
         "BL_SERV VARCHAR(60), BL_DATA INTEGER); INSERT INTO BWList VALUES ('', 'a@x', '', 'x', 1);",
         false, w("Поврежден Файл списков (bwlist.fnq).")},
        {"an IP list without DATA", "iplist.fnq",
         "CREATE TABLE IPList (IPADR VARCHAR(15), IPLAN VARCHAR(11), NOTE TEXT); "
         "INSERT INTO IPList VALUES ('1.2.3.4', '1.2.3', 'n');",
         false, w("Поврежден Файл списков IP адресов (iplist.fnq).")},
        {"rules without RulText", "Rules.fnq",
         "CREATE TABLE RulTable (Del BOOLEAN, Type SMALLINT, Type1 SMALLINT); INSERT INTO RulTable VALUES (1, 0, 0);",
         false, w("Поврежден файл с правилами (rules.fnq).")},
        {"a database without the table", "bwlist.fnq", "CREATE TABLE Other (a INTEGER);", false,
         w("Поврежден Файл списков (bwlist.fnq).")},
    };
    // Each case gets a fresh home, so no file carries over between cases.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Lists l;
        execSql(l.path(c.file), c.sql.constData());
        // Taken before any program code opens the file, for the unchanged-bytes check in the
        // failing branch.
        const QByteArray before = fileBytes(l.path(c.file));

        l.lists.prepareAtStart(739000, 20, 30);   // start-up expiry reads the sender and IP lists
        ListTables::Hold hold;
        // The return value must match c.loads. A case that loads must also show no message
        // (checked below).
        EXPECT_EQ(l.lists.AcquireListTables(true, true, &hold), c.loads);
        if (c.loads) {
            EXPECT_TRUE(l.shown.isEmpty()) << fromWin1251(l.shown.value(0)).toStdString();
            l.lists.BWList.setValue(0, "bl_name", "edited");   // so that the save is a real one
            // Releasing saves the edit, and the queries then check the user's columns and their
            // value types. In the dated case the row dated 1 is gone and the row dated 900000
            // stays.
            l.lists.ReleaseListTables(hold);
            EXPECT_FALSE(l.lists.BWList.isOpen());
            EXPECT_EQ(query(l.path(c.file), c.after), c.expected);
            EXPECT_EQ(query(l.path(c.file), "SELECT bl_name FROM BWList LIMIT 1"), QStringList{"text:edited"});
        } else {
            l.lists.ReleaseListTables(hold);
            // A failing case must show a message; only the last one is compared.
            ASSERT_FALSE(l.shown.isEmpty());
            EXPECT_EQ(l.shown.last(), c.message);
            l.lists.closeAll();
            EXPECT_EQ(fileBytes(l.path(c.file)), before) << "a file the program cannot use is never written";
        }
        // In neither branch is a file set aside as damaged.
        EXPECT_TRUE(damagedFiles(l.home).isEmpty());
    }
}

// A readable database that lacks a column fails to load and leaves the list empty. The save then
// refuses, so the user's bytes stay exactly as they were and no copy is set aside, unlike an
// unreadable file.
TEST(FileLayouts, MailboxFileWithoutANeededColumnStaysAndIsNotOverwritten)
{
    test::TempHome h;
    const QString path = h.data("Adressbook.fnq");
    execSql(path, "CREATE TABLE MailBoxMT (MB_CHK BOOLEAN, MB_LOGIN VARCHAR(30), MB_PASS VARCHAR(20), "
                  "MB_PROTOKOL SMALLINT, MB_PORT SMALLINT, MB_ADRESS VARCHAR(81), MB_TIMEOUT SMALLINT, "
                  "MB_DEL BOOLEAN); INSERT INTO MailBoxMT VALUES (1, 'u', 'p', 0, 110, 'a@x', 10, 0);");
    const QByteArray before = fileBytes(path);
    PasswordVault vault(h.paths.keyFile);
    MemTable mb("MailBoxMT", tables::MailBoxMT());
    QVector<QByteArray> shown;
    EXPECT_FALSE(LoadMailboxTable(mb, path, vault, [&](const QByteArray &m) { shown << m; }));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], w("Не удалось прочитать файл почтовых ящиков (Adressbook.fnq): в нем нет поля "
                          "MB_SERVER. Он оставлен на месте, список ящиков пуст."));
    EXPECT_EQ(mb.rowCount(), 0);
    QString err;
    EXPECT_FALSE(SaveMailboxTable(mb, path, vault, &err)) << "the empty list must not replace the user's file";
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_TRUE(damagedFiles(h).isEmpty());
}

TEST(BusyFiles, ALockedFileIsReportedBusyAndLeftWhereItIs)
{
    // 300 ms keeps the test short while the locks below never go away within it.
    const BusyTimeout timeout(300);
    Lists l;
    MemTable bw("BWList", tables::BWList());
    bw.open();
    bw.setValue(bw.appendRow(), "bl_adress", "a@x");
    QString err;
    ASSERT_TRUE(DataFile::save(bw, l.path("bwlist.fnq"), &err));
    MemTable mb("MailBoxMT", tables::MailBoxMT());
    mb.open();
    mb.setValue(mb.appendRow(), "MB_ADRESS", "box@x");
    PasswordVault vault(l.home.paths.keyFile);
    ASSERT_TRUE(SaveMailboxTable(mb, l.path("Adressbook.fnq"), vault, &err));

    {
        OtherProgram senders(l.path("bwlist.fnq"), "BEGIN EXCLUSIVE");
        OtherProgram boxes(l.path("Adressbook.fnq"), "BEGIN EXCLUSIVE");
        ListTables::Hold hold;
        // One message only, for the sender list, although both files are locked.
        EXPECT_FALSE(l.lists.AcquireListTables(false, false, &hold));
        ASSERT_EQ(l.shown.size(), 1);
        EXPECT_EQ(l.shown[0], w("Файл списков (bwlist.fnq) занят другой программой. Повторите позже."));

        MemTable loaded("MailBoxMT", tables::MailBoxMT());
        QVector<QByteArray> shown;
        EXPECT_FALSE(LoadMailboxTable(loaded, l.path("Adressbook.fnq"), vault,
                                      [&](const QByteArray &m) { shown << m; }));
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].startsWith(w("Файл почтовых ящиков (Adressbook.fnq) занят другой программой.")));
        // Saving over the locked mailbox file fails as well, so nothing replaces it.
        EXPECT_FALSE(SaveMailboxTable(loaded, l.path("Adressbook.fnq"), vault, &err));
        EXPECT_TRUE(damagedFiles(l.home).isEmpty());
    }
    // Once the other program lets go, the same files load as they were.
    MemTable loaded("MailBoxMT", tables::MailBoxMT());
    // By now the OtherProgram destructors have closed their connections and released the locks.
    EXPECT_TRUE(LoadMailboxTable(loaded, l.path("Adressbook.fnq"), vault, nullptr));
    EXPECT_EQ(loaded.text(0, "MB_ADRESS"), "box@x");
    EXPECT_TRUE(l.lists.acquireBWList());
    EXPECT_EQ(l.lists.BWList.rowCount(), 1);
}

TEST(BusyFiles, ALockReleasedWithinTheTimeOutIsWaitedFor)
{
    // The timeout is well above the 300 ms the lock is held, so the load must wait and then
    // succeed.
    const BusyTimeout timeout(5000);
    test::TempHome h;
    const QString path = h.data("bwlist.fnq");
    MemTable bw("BWList", tables::BWList());
    bw.setValue(bw.appendRow(), "bl_adress", "a@x");
    QString err;
    ASSERT_TRUE(DataFile::save(bw, path, &err));

    // The lock is on the heap so the thread can delete it; the join comes before the checks, so
    // the thread never outlives the test.
    auto *other = new OtherProgram(path, "BEGIN EXCLUSIVE");
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        delete other;
    });
    MemTable loaded("BWList", tables::BWList());
    LoadReport report;
    const bool ok = DataFile::load(loaded, path, &err, nullptr, &report);
    release.join();
    EXPECT_TRUE(ok) << err.toStdString();
    EXPECT_EQ(loaded.rowCount(), 1);
}

TEST(BusyFiles, SavingOverAFileInAnotherProgramsTransactionFailsAndLosesNothing)
{
    const BusyTimeout timeout(300);
    Lists l;
    MemTable bw("BWList", tables::BWList());
    bw.setValue(bw.appendRow(), "bl_adress", "old@x");
    QString err;
    ASSERT_TRUE(DataFile::save(bw, l.path("bwlist.fnq"), &err));
    ASSERT_TRUE(l.lists.acquireBWList());
    l.lists.BWList.setValue(l.lists.BWList.appendRow(), "bl_adress", "mine@x");

    // BEGIN IMMEDIATE plus an uncommitted insert holds the file through the program's save
    // attempt.
    OtherProgram other(l.path("bwlist.fnq"), "BEGIN IMMEDIATE; INSERT INTO BWList (bl_adress) VALUES ('theirs@x')");
    l.lists.releaseBWList();   // closing saves, and the file is held by the other program
    ASSERT_EQ(l.shown.size(), 1);
    EXPECT_EQ(l.shown[0], w("Немогу сохранить файл BWLIST.FNQ") + "\r\n"
                              + w("Файл занят другой программой, он оставлен как был."));
    // A failed save leaves no ".new" file behind.
    EXPECT_FALSE(QFile::exists(l.path("bwlist.fnq") + ".new"));
    other.exec("COMMIT");
    // Only the old row and the other program's row are in the file: the program's "mine@x" was
    // never written over them.
    EXPECT_EQ(query(l.path("bwlist.fnq"), "SELECT bl_adress FROM BWList ORDER BY rowid"),
              (QStringList{"text:old@x", "text:theirs@x"}))
        << "the other program's commit lands in the file the program left alone";
}

TEST(FileModes, SavingKeepsTheModeAndANewMailboxFileIsPrivate)
{
    struct Case {
        const char *name;
        const char *file;
        // For an existing file the mode is set after a first save, and the umask of the case then
        // changes nothing. A 0640 file saved under umask 077 stays 0640.
        int mode;        // of the existing file; -1: no file yet
        mode_t umask;
        int expected;
    };
    const Case cases[] = {
        {"private sender list", "bwlist.fnq", 0600, 022, 0600},
        {"group-readable sender list", "bwlist.fnq", 0640, 077, 0640},
        {"private mailbox file", "Adressbook.fnq", 0600, 0, 0600},
        {"new mailbox file, even with an open umask", "Adressbook.fnq", -1, 0, 0600},
        {"new sender list follows the umask", "bwlist.fnq", -1, 022, 0644},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome h;
        const QString path = h.data(QString::fromLatin1(c.file));
        const bool mailbox = qstrcmp(c.file, "Adressbook.fnq") == 0;
        MemTable t(mailbox ? "MailBoxMT" : "BWList", mailbox ? tables::MailBoxMT() : tables::BWList());
        t.open();
        t.setValue(t.appendRow(), mailbox ? "MB_ADRESS" : "bl_adress", "a@x");
        PasswordVault vault(h.paths.keyFile);
        QString err;
        auto save = [&] {
            return mailbox ? SaveMailboxTable(t, path, vault, &err) : DataFile::save(t, path, &err);
        };
        if (c.mode >= 0) {
            ASSERT_TRUE(save()) << err.toStdString();
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(c.mode)), 0);
        }
        // The umask is process-wide, so it is set only around the save under test and restored
        // before any assertion can return.
        const mode_t old = ::umask(c.umask);
        const bool saved = save();
        ::umask(old);
        ASSERT_TRUE(saved) << err.toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        // 07777 drops the file-type bits and keeps the permission, setuid, setgid and sticky bits.
        EXPECT_EQ(st.st_mode & 07777, mode_t(c.expected));
    }
}
