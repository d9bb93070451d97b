/*
 * Checks DataFile's table files and the mailbox file through save/load round trips. Files are made
 * by DataFile::save, by hand with sqlite3 through execSql, or as raw bytes through writeBytes, and
 * then loaded back. The tests cover every field type at its extremes, refusal of damaged or
 * foreign files without touching the target table, and older layouts that are kept or upgraded.
 * They also cover a writer killed in the middle of a save, and passwords and tokens sealed with
 * PasswordVault under the user's key or a foreign one.
 */
#include "data/DataFile.h"
#include "data/MailboxFile.h"
#include "data/TableDefs.h"
#include "platform/Codec.h"
#include "platform/PasswordVault.h"
#include "support/TempHome.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <csignal>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qf;

namespace {

// Replaces the whole file with the given bytes, for contents that are not a database at all.
void writeBytes(const QString &p, const QByteArray &b)
{
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    f.write(b);
}

void execSql(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char *err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

} // namespace

TEST(DataFile, EveryFieldTypeRoundTripsByteForByte)
{
    test::TempHome h;
    MemTable t("RxMD1", tables::RxMD1());
    // Bytes 1 through 255, 255 in all with no zero byte, so every non-zero byte value goes through
    // FROM and SUBJECT.
    QByteArray all256;
    for (int i = 1; i < 256; ++i)
        all256 += char(i);
    const QDateTime when(QDate(2026, 12, 15), QTime(23, 59, 58));
    struct Row { bool del; QByteArray from; QDateTime date; qint32 size; qint16 type; };
    // int32 and int16 are tested at both ends, along with a null date and a date 100 years
    // earlier. The minimum is spelled -2147483647 - 1 so the expression stays an int.
    const Row rows[] = {
        {true, w("Вася Пупкин <вася@пример.рф>"), when, 2147483647, 32767},
        {false, all256.left(150), QDateTime(), -2147483647 - 1, -32768},
        {false, QByteArray(), when.addYears(-100), 0, 0},
    };
    for (const Row &r : rows) {
        const int i = t.appendRow();
        t.setValue(i, "DEL", r.del);
        t.setValue(i, "FROM", r.from);
        t.setValue(i, "SUBJECT", all256);   // 255 bytes, cut to 200 on write
        t.setValue(i, "DATEMES", r.date);
        t.setValue(i, "SIZE", r.size);
        t.setValue(i, "TYPE", r.type);
    }
    QString err;
    ASSERT_TRUE(DataFile::save(t, h.data("x.fnq"), &err)) << err.toStdString();
    // Made with no fields, so the load must take the whole field list from the file; it is
    // compared with RxMD1 below.
    MemTable back("RxMD1", {});
    ASSERT_TRUE(DataFile::load(back, h.data("x.fnq"), &err)) << err.toStdString();
    ASSERT_EQ(back.fields(), tables::RxMD1());
    ASSERT_EQ(back.rowCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back.boolean(i, "DEL"), rows[i].del);
        EXPECT_EQ(back.text(i, "FROM"), rows[i].from);
        EXPECT_EQ(back.text(i, "SUBJECT"), all256.left(200));
        EXPECT_EQ(back.date(i, "DATEMES"), rows[i].date);
        EXPECT_EQ(back.integer(i, "SIZE"), rows[i].size);
        EXPECT_EQ(back.integer(i, "TYPE"), rows[i].type);
    }
}

TEST(DataFile, DamagedTruncatedOrForeignFilesFailToLoad)
{
    test::TempHome h;
    MemTable good("BWList", tables::BWList());
    // 2000 rows make the file large enough that cutting it in half cuts through the data.
    for (int i = 0; i < 2000; ++i)
        good.setValue(good.appendRow(), "bl_adress", QByteArray("user") + QByteArray::number(i) + "@x.ru");
    QString err;
    ASSERT_TRUE(DataFile::save(good, h.data("good.fnq"), &err));
    QFile f(h.data("good.fnq"));
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();

    writeBytes(h.data("garbage.fnq"), "not a database at all, just text\n");
    writeBytes(h.data("truncated.fnq"), bytes.left(bytes.size() / 2));
    writeBytes(h.data("empty.fnq"), "");
    execSql(h.data("other.fnq"), "CREATE TABLE Something (a INTEGER)");
    execSql(h.data("badtype.fnq"), "CREATE TABLE BWList (bl_adress BLOBBY)");
    for (const char *name : {"garbage.fnq", "truncated.fnq", "empty.fnq", "other.fnq", "badtype.fnq", "missing.fnq"}) {
        MemTable t("BWList", tables::BWList());
        // Every table starts with one row, so a load that cleared the table before failing would
        // show up.
        t.appendRow();
        EXPECT_FALSE(DataFile::load(t, h.data(name), &err)) << name;
        EXPECT_EQ(t.rowCount(), 1) << name << ": a failed load leaves the table as it was";
    }
}

TEST(DataFile, OlderFiveFieldSenderFileKeepsItsLayout)
{
    test::TempHome h;
    execSql(h.data("bwlist.fnq"),
            "CREATE TABLE BWList (bl_name VARCHAR(60), bl_adress VARCHAR(70), BL_LOGIN VARCHAR(25),"
            " BL_SERV VARCHAR(60), BL_DEL BOOLEAN);"
            "INSERT INTO BWList VALUES ('N', 'a@b.ru', '', 'b.ru', 1);");
    MemTable t("BWList", tables::BWList());
    QString err;
    ASSERT_TRUE(DataFile::load(t, h.data("bwlist.fnq"), &err));
    // The file keeps its five fields, and the save below does not add a date column.
    EXPECT_EQ(t.fieldCount(), 5);
    EXPECT_FALSE(hasSenderDate(t));
    EXPECT_EQ(t.locate("bl_adress", "a@b.ru"), 0);
    ASSERT_TRUE(DataFile::save(t, h.data("bwlist.fnq"), &err));
    MemTable back("BWList", tables::BWList());
    ASSERT_TRUE(DataFile::load(back, h.data("bwlist.fnq"), &err));
    EXPECT_EQ(back.fieldCount(), 5);
}

// The IP list of an older program declares 15 and 11 characters: what it holds reads as it
// did (cut to the declaration), and an IPv6 address learned later is kept whole from then on.
TEST(DataFile, OlderIpListReadsAsBeforeAndTakesIpv6)
{
    test::TempHome h;
    execSql(h.data("iplist.fnq"),
            "CREATE TABLE IPList (IPADR VARCHAR(15), IPLAN VARCHAR(11), DATA INTEGER);"
            "INSERT INTO IPList VALUES ('203.0.113.5', '203.0.113', 740000);"
            "INSERT INTO IPList VALUES ('198.51.100.200xyz', '198.51.100.200', 740001);");
    MemTable t("IPList", tables::IPList());
    QString err;
    ASSERT_TRUE(DataFile::load(t, h.data("iplist.fnq"), &err)) << err.toStdString();
    ASSERT_EQ(t.rowCount(), 2);
    EXPECT_EQ(t.text(0, "IPADR"), "203.0.113.5");
    EXPECT_EQ(t.text(1, "IPADR"), "198.51.100.200x") << "cut to the file's 15, as before";
    EXPECT_EQ(t.text(1, "IPLAN"), "198.51.100.");
    const QByteArray v6 = "2001:db8:aaaa:bbbb:cccc:dddd:eeee:ffff";
    const int r = t.appendRow();
    t.setValue(r, "IPADR", v6);
    t.setValue(r, "IPLAN", QByteArray("2001:db8:aaaa:bbbb::"));
    EXPECT_EQ(t.text(r, "IPADR"), v6);
    ASSERT_TRUE(DataFile::save(t, h.data("iplist.fnq"), &err)) << err.toStdString();

    MemTable back("IPList", tables::IPList());
    ASSERT_TRUE(DataFile::load(back, h.data("iplist.fnq"), &err)) << err.toStdString();
    ASSERT_EQ(back.rowCount(), 3);
    EXPECT_EQ(back.text(0, "IPADR"), "203.0.113.5");
    EXPECT_EQ(back.text(2, "IPADR"), v6);
    EXPECT_EQ(back.text(2, "IPLAN"), "2001:db8:aaaa:bbbb::");
    // After a save and a load the IPADR field is 45 wide, which is why the IPv6 address comes back
    // whole.
    EXPECT_EQ(back.fields().at(back.fieldIndex("IPADR")).size, 45);
}

// A child process saves a large table over and over and is killed at an arbitrary moment:
// the file on disk must always load, holding either the old rows or the new ones.
TEST(DataFile, KilledMidSaveLeavesAWholeFile)
{
    test::TempHome h;
    const QString path = h.data("bwlist.fnq");
    MemTable small("BWList", tables::BWList());
    small.setValue(small.appendRow(), "bl_adress", "old@x.ru");
    QString err;
    ASSERT_TRUE(DataFile::save(small, path, &err));

    // The kill delay grows from 150 ms to 500 ms in steps of 70 ms, so the six kills land at
    // different points of a save.
    for (int attempt = 0; attempt < 6; ++attempt) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child saves forever and never returns; SIGKILL leaves it no chance to clean up.
        if (pid == 0) {
            MemTable big("BWList", tables::BWList());
            // 60000 rows make each save last long enough for a kill to interrupt one.
            for (int i = 0; i < 60000; ++i)
                big.setValue(big.appendRow(), "bl_adress", QByteArray("new") + QByteArray::number(i));
            for (;;)
                DataFile::save(big, path, nullptr);
        }
        usleep(150000 + attempt * 70000);
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        MemTable t("BWList", tables::BWList());
        ASSERT_TRUE(DataFile::load(t, path, &err)) << "attempt " << attempt << ": " << err.toStdString();
        // Exactly one of the two known states, never a mix or a partial table.
        EXPECT_TRUE(t.rowCount() == 1 || t.rowCount() == 60000) << t.rowCount();
    }
}

TEST(MailboxFile, FileWithoutSslIsUpgradedAndSavedOnce)
{
    test::TempHome h;
    const QString path = h.data("Adressbook.fnq");
    execSql(path,
            "CREATE TABLE MailBoxMT (MB_CHK BOOLEAN, MB_LOGIN VARCHAR(30), MB_PASS VARCHAR(20),"
            " MB_SERVER VARCHAR(50), MB_PROTOKOL SMALLINT, MB_PORT SMALLINT, MB_ADRESS VARCHAR(81),"
            " MB_TIMEOUT SMALLINT, MB_DEL BOOLEAN);"
            "INSERT INTO MailBoxMT VALUES (1, 'alice', 'oldpw', 'pop.x.ru', 0, 110, 'alice@x.ru', 30, 1);"
            "INSERT INTO MailBoxMT VALUES (0, 'bob', '', 'imap.x.ru', 1, 143, 'bob@x.ru', 60, 0);");
    PasswordVault vault(h.paths.keyFile);
    QVector<QByteArray> shown;
    MemTable mb("MailBoxMT", tables::MailBoxMT());
    ASSERT_TRUE(LoadMailboxTable(mb, path, vault, [&](const QByteArray &m) { shown << m; }));
    EXPECT_TRUE(shown.isEmpty());
    // Six fields are added to the older nine: the new ones follow the first nine, and MB_AUTHTOKEN
    // is last.
    ASSERT_EQ(mb.fieldCount(), 15);
    EXPECT_EQ(mb.fields().at(9).name, "MB_SSL");
    EXPECT_EQ(mb.fields().at(10).name, "MB_STARTTLS");
    EXPECT_EQ(mb.fields().at(11).name, "MB_AUTH");
    EXPECT_EQ(mb.fields().last().name, "MB_AUTHTOKEN");
    for (int r = 0; r < 2; ++r) {
        EXPECT_FALSE(mb.boolean(r, "MB_SSL"));
        EXPECT_EQ(mb.integer(r, "MB_AUTH"), 0) << "every mailbox signs in with its password, as before";
        EXPECT_EQ(mb.text(r, "MB_AUTHCMD"), "");
    }
    EXPECT_EQ(mb.text(0, "MB_PASS"), "oldpw");

    // Saved at once, with the clear password of the old version now protected.
    MemTable raw("MailBoxMT", {});
    QString err;
    ASSERT_TRUE(DataFile::load(raw, path, &err));
    EXPECT_EQ(raw.fieldCount(), 15);
    EXPECT_TRUE(PasswordVault::isSealed(raw.text(0, "MB_PASS")));
    EXPECT_EQ(raw.text(1, "MB_PASS"), "");
    EXPECT_EQ(raw.text(0, "MB_AUTHTOKEN"), "");

    // A second start finds the field and writes nothing.
    const QDateTime written = QFileInfo(path).lastModified();
    const auto inode = QFileInfo(path).fileTime(QFileDevice::FileMetadataChangeTime);
    usleep(20000);
    MemTable again("MailBoxMT", tables::MailBoxMT());
    ASSERT_TRUE(LoadMailboxTable(again, path, vault, nullptr));
    EXPECT_EQ(again.text(0, "MB_PASS"), "oldpw");
    EXPECT_EQ(QFileInfo(path).lastModified(), written);
    EXPECT_EQ(QFileInfo(path).fileTime(QFileDevice::FileMetadataChangeTime), inode);

    // The refresh token of an OAuth2 sign-in is sealed as the password is.
    const QByteArray token = "1//0refresh+token/" + QByteArray(1500, 'r');
    again.setValue(1, "MB_AUTHTOKEN", token);
    ASSERT_TRUE(SaveMailboxTable(again, path, vault, &err));
    ASSERT_TRUE(DataFile::load(raw, path, &err));
    EXPECT_TRUE(PasswordVault::isSealed(raw.text(1, "MB_AUTHTOKEN")));
    MemTable reread("MailBoxMT", tables::MailBoxMT());
    ASSERT_TRUE(LoadMailboxTable(reread, path, vault, nullptr));
    EXPECT_EQ(reread.text(1, "MB_AUTHTOKEN"), token);
}

TEST(MailboxFile, OlderLayoutGetsStartTlsWiderFieldsAndKeepsEveryValue)
{
    test::TempHome h;
    const QString path = h.data("Adressbook.fnq");
    // A file of the previous version: MB_SSL, but 30/20 characters and a 16-bit port; the
    // negative port is how such a file held 40000.
    execSql(path,
            "CREATE TABLE MailBoxMT (MB_CHK BOOLEAN, MB_LOGIN VARCHAR(30), MB_PASS VARCHAR(20),"
            " MB_SERVER VARCHAR(50), MB_PROTOKOL SMALLINT, MB_PORT SMALLINT, MB_ADRESS VARCHAR(81),"
            " MB_TIMEOUT SMALLINT, MB_DEL BOOLEAN, MB_SSL BOOLEAN);"
            "INSERT INTO MailBoxMT VALUES (1, 'alice', 'oldpw', 'pop.x.ru', 0, 995, 'alice@x.ru', 30, 1, 1);"
            "INSERT INTO MailBoxMT VALUES (0, 'bob', '', 'imap.x.ru', 1, -25536, 'bob@x.ru', 60, 0, 0);");
    PasswordVault vault(h.paths.keyFile);
    MemTable mb("MailBoxMT", tables::MailBoxMT());
    ASSERT_TRUE(LoadMailboxTable(mb, path, vault, nullptr));
    ASSERT_EQ(mb.fieldCount(), 15);
    EXPECT_TRUE(mb.boolean(0, "MB_SSL"));
    for (int r = 0; r < 2; ++r) {
        EXPECT_FALSE(mb.boolean(r, "MB_STARTTLS"));
        EXPECT_EQ(mb.integer(r, "MB_AUTH"), 0);
    }
    EXPECT_EQ(mb.text(0, "MB_LOGIN"), "alice");
    EXPECT_EQ(mb.text(0, "MB_PASS"), "oldpw");
    EXPECT_EQ(mb.integer(0, "MB_PORT"), 995);
    EXPECT_EQ(mb.integer(1, "MB_PORT"), -25536);   // stays as it was

    // Now the longest login and password, one with a character Windows-1251 lacks, and a
    // port above 32767 go through a save and a load unchanged.
    const QByteArray login(kMaxLoginChars, 'l');
    QString cyrillic;
    while (cyrillic.size() < kMaxPasswordChars)
        cyrillic += QStringLiteral("Пароль");
    cyrillic.truncate(kMaxPasswordChars);
    // The last two UTF-16 units are one four-byte UTF-8 character, so the length still equals the
    // maximum.
    QString withEmoji = cyrillic.left(kMaxPasswordChars - 2) + QString::fromUtf8("\xF0\x9F\x94\x91");
    ASSERT_EQ(withEmoji.size(), kMaxPasswordChars);   // the key sign counts as two UTF-16 units
    mb.setValue(0, "MB_LOGIN", login);
    mb.setValue(0, "MB_PASS", StoredPassword(cyrillic));
    mb.setValue(1, "MB_PASS", StoredPassword(withEmoji));
    mb.setValue(1, "MB_PORT", 40000);
    QString err;
    ASSERT_TRUE(SaveMailboxTable(mb, path, vault, &err)) << err.toStdString();
    MemTable again("MailBoxMT", tables::MailBoxMT());
    ASSERT_TRUE(LoadMailboxTable(again, path, vault, nullptr));
    EXPECT_EQ(again.text(0, "MB_LOGIN"), login);
    EXPECT_EQ(again.text(0, "MB_PASS"), toWin1251(cyrillic));   // stored as before: Windows-1251
    EXPECT_EQ(PasswordText(again.text(0, "MB_PASS")), cyrillic);
    EXPECT_EQ(PasswordText(again.text(1, "MB_PASS")), withEmoji);
    // PasswordUtf8 must yield the UTF-8 of the emoji password, which Windows-1251 cannot hold.
    EXPECT_EQ(PasswordUtf8(again, 1), withEmoji.toUtf8());
    EXPECT_EQ(again.integer(1, "MB_PORT"), 40000);
    EXPECT_EQ(again.text(0, "MB_SERVER"), "pop.x.ru");
}

TEST(MailboxFile, PasswordThatCannotBeOpenedLoadsEmptyAndIsKeptOnSave)
{
    test::TempHome h;
    const QString path = h.data("Adressbook.fnq");
    PasswordVault vault(h.paths.keyFile);
    MemTable mb("MailBoxMT", tables::MailBoxMT());
    ASSERT_TRUE(LoadMailboxTable(mb, path, vault, nullptr));   // no file: empty design table
    for (const char *login : {"alice", "bob"}) {
        const int r = mb.appendRow();
        mb.setValue(r, "MB_LOGIN", login);
        mb.setValue(r, "MB_PASS", QByteArray(login) + "-pw");
    }
    QString err;
    ASSERT_TRUE(SaveMailboxTable(mb, path, vault, &err));
    MemTable raw("MailBoxMT", {});
    ASSERT_TRUE(DataFile::load(raw, path, &err));
    const QByteArray sealedAlice = raw.text(0, "MB_PASS");

    // Another user's key: nothing can be opened; nothing secret is shown.
    PasswordVault foreign(h.dir.filePath("other.key"));
    QVector<QByteArray> shown;
    MemTable loaded("MailBoxMT", tables::MailBoxMT());
    ASSERT_TRUE(LoadMailboxTable(loaded, path, foreign, [&](const QByteArray &m) { shown << m; }));
    ASSERT_EQ(shown.size(), 1);
    // The one message mentions neither password.
    EXPECT_FALSE(shown[0].contains("pw"));
    EXPECT_EQ(loaded.text(0, "MB_PASS"), "");
    EXPECT_EQ(loaded.text(1, "MB_PASS"), "");

    // The user re-enters bob's password; alice's stored value must survive the save.
    loaded.setValue(1, "MB_PASS", "new-bob");
    ASSERT_TRUE(SaveMailboxTable(loaded, path, foreign, &err));
    MemTable mine("MailBoxMT", tables::MailBoxMT());
    ASSERT_TRUE(LoadMailboxTable(mine, path, vault, nullptr));
    // alice's sealed bytes were kept through the save under the foreign key, so the user's own key
    // still opens them.
    EXPECT_EQ(mine.text(0, "MB_PASS"), "alice-pw");
    MemTable theirs("MailBoxMT", tables::MailBoxMT());
    ASSERT_TRUE(LoadMailboxTable(theirs, path, foreign, nullptr));
    EXPECT_EQ(theirs.text(1, "MB_PASS"), "new-bob");
    EXPECT_FALSE(sealedAlice.isEmpty());
}

// A time-out written into the file by hand is brought into the dialog's range on reading.
TEST(MailboxFile, TimeoutIsClampedOnReading)
{
    test::TempHome h;
    const QString path = h.data("Adressbook.fnq");
    PasswordVault vault(h.paths.keyFile);
    MemTable mb("MailBoxMT", tables::MailBoxMT());
    ASSERT_TRUE(LoadMailboxTable(mb, path, vault, nullptr));
    const int stored[] = {999999, 0, -5, 10, 600, 3600, 3601};
    // The range is 10 to 3600: 0 and -5 rise to 10, while 3601 and 999999 drop to 3600.
    const int expected[] = {3600, 10, 10, 10, 600, 3600, 3600};
    for (const int t : stored)
        mb.setValue(mb.appendRow(), "MB_TIMEOUT", t);
    QString err;
    ASSERT_TRUE(SaveMailboxTable(mb, path, vault, &err)) << err.toStdString();
    MemTable loaded("MailBoxMT", tables::MailBoxMT());
    ASSERT_TRUE(LoadMailboxTable(loaded, path, vault, nullptr));
    ASSERT_EQ(loaded.rowCount(), 7);
    for (int r = 0; r < 7; ++r)
        EXPECT_EQ(loaded.integer(r, "MB_TIMEOUT"), expected[r]) << "stored " << stored[r];
}

// Unlike a readable file that lacks a column, unreadable bytes are renamed aside with a
// ".damaged-" suffix. The table is left open and empty, and the renamed copy keeps the original
// bytes.
TEST(MailboxFile, UnreadableFileIsSetAsideNotOverwritten)
{
    test::TempHome h;
    const QString path = h.data("Adressbook.fnq");
    writeBytes(path, "damaged bytes");
    PasswordVault vault(h.paths.keyFile);
    QVector<QByteArray> shown;
    MemTable mb("MailBoxMT", tables::MailBoxMT());
    EXPECT_FALSE(LoadMailboxTable(mb, path, vault, [&](const QByteArray &m) { shown << m; }));
    EXPECT_EQ(shown.size(), 1);
    EXPECT_TRUE(mb.isOpen());
    EXPECT_EQ(mb.rowCount(), 0);
    const QStringList aside = QDir(h.paths.dataDir()).entryList({"Adressbook.fnq.damaged-*"});
    ASSERT_EQ(aside.size(), 1);
    QFile f(QDir(h.paths.dataDir()).filePath(aside[0]));
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), "damaged bytes");
}
