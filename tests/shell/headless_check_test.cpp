// The headless check as a cron job runs it, on files a user can make with sqlite3, a file
// another program holds, a password that cannot be opened, and mail whose header text would
// drive a terminal.
#include "data/DataFile.h"
#include "data/MailboxFile.h"
#include "data/TableDefs.h"
#include "platform/Codec.h"
#include "platform/PasswordVault.h"
#include "shell/logic/HeadlessCheck.h"
#include "support/DovecotServer.h"
#include "support/MailboxHome.h"
#include "support/MixedMail.h"
#include "support/QtApp.h"
#include "support/ScriptedServer.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace qf;

namespace {

// Holds one run's exit code, whether it ended abnormally, standard output as bytes and standard
// error as text, so the child-process path and the in-process path report results the same way.
// The code stays -1 when nothing sets it.
struct Outcome {
    int code = -1;
    bool crashed = false;
    QByteArray out;
    QString err;
};

// The program itself when it is built in this tree, else the same check in this process.
Outcome runCheck(const AppPaths &paths, const QStringList &extra = {})
{
    Outcome r;
    // QF_BINARY_DIR is pasted into the literal at compile time, so the program's path is fixed by
    // the build. When no executable file is there, the else branch runs the same check inside this
    // test process.
    const QString binary = QStringLiteral(QF_BINARY_DIR "/quillfence");
    if (QFileInfo(binary).isExecutable()) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The key file and media folder are handed over through the environment, and home and
        // settings through arguments, all taken from paths, so the child works on the temporary
        // home's files.
        env.insert("QUILLFENCE_KEYFILE", paths.keyFile);
        env.insert("QUILLFENCE_MEDIA", paths.mediaFolder);
        p.setProcessEnvironment(env);
        p.start(binary, QStringList{"--home", paths.home, "--settings", paths.settingsFile, "--check"} + extra);
        EXPECT_TRUE(p.waitForFinished(120000));
        // A child ended by a signal counts as crashed. QProcess gives a meaningful exitCode only
        // for a normal exit, so code matters only when crashed is false.
        r.crashed = p.exitStatus() != QProcess::NormalExit;
        r.code = p.exitCode();
        r.out = p.readAllStandardOutput();
        r.err = QString::fromUtf8(p.readAllStandardError());
    } else {
        QString out;
        QTextStream o(&out), e(&r.err);
        // The in-process path takes only --json from extra and ignores any other extra argument.
        // crashed stays false, since a crash here would end the test process itself.
        r.code = RunHeadlessCheck(paths, QString(), extra.contains("--json"), o, e);
        r.out = out.toUtf8();
    }
    return r;
}

// Builds data files through the sqlite3 library directly, as a user would with the sqlite3 tool,
// so the layout is exactly what the SQL says and nothing of DataFile shapes it. A failing
// ASSERT_EQ returns only from this helper, not from the calling test.
void execSql(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char *err = nullptr;
    // sqlite3_exec sets err only on failure; sqlite3_free accepts the null left on success.
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

QString u(const char *utf8) { return QString::fromUtf8(utf8); }

// The bytes a terminal would act on: controls other than tab and line feed.
bool holdsControls(const QByteArray &text)
{
    // Casting to unsigned char keeps UTF-8 bytes of 0x80 and up from turning negative and being
    // flagged. Only 0x00 to 0x1F other than tab and newline, plus 0x7F, count. Carriage return
    // counts too, which is why the log's CRLF endings are folded before its check.
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\t' && b != '\n') || b == 0x7f)
            return true;
    }
    return false;
}

} // namespace

// Each case writes one data file by hand into a fresh home and runs the check. An extra column of
// the user's is tolerated with code 0. A missing column or non-database bytes give code 2 and one
// error line. In no case may the file be moved, removed or copied aside as *.damaged-*.
TEST(HeadlessCheck, FilesOfTheUsersOwnLayoutNeverCrashIt)
{
    test::ensureApp();
    struct Case {
        const char *name;
        const char *file;
        const char *content;   // SQL, or raw bytes when it does not start with CREATE
        int code;
        QString err;           // the whole error stream
    };
    const Case cases[] = {
        {"a sender list with a column of the user's own", "bwlist.fnq",
         "CREATE TABLE BWList (bl_name VARCHAR(60), bl_adress VARCHAR(70), BL_LOGIN VARCHAR(25), "
         "BL_SERV VARCHAR(60), BL_DEL BOOLEAN, NOTE VARCHAR(40)); "
         "INSERT INTO BWList VALUES ('', 'a@x', '', 'x', 1, 'n');",
         0, {}},
        {"a sender list without BL_DEL", "bwlist.fnq",
         "CREATE TABLE BWList (bl_name VARCHAR(60), bl_adress VARCHAR(70), BL_LOGIN VARCHAR(25), "
         "BL_SERV VARCHAR(60), BL_DATA INTEGER); INSERT INTO BWList VALUES ('', 'a@x', '', 'x', 1);",
         2, u("Поврежден Файл списков (bwlist.fnq).\n")},
        {"a damaged sender list is reported once", "bwlist.fnq", "not a database at all", 2,
         u("Поврежден Файл списков (bwlist.fnq).\n")},
        {"an IP list without DATA", "iplist.fnq",
         "CREATE TABLE IPList (IPADR VARCHAR(15), IPLAN VARCHAR(11)); INSERT INTO IPList VALUES ('1.2.3.4', '1.2.3');",
         2, u("Поврежден Файл списков IP адресов (iplist.fnq).\n")},
        {"a mailbox file without MB_ADRESS", "Adressbook.fnq",
         "CREATE TABLE MailBoxMT (MB_CHK BOOLEAN, MB_LOGIN VARCHAR(30), MB_PASS VARCHAR(20), "
         "MB_SERVER VARCHAR(50), MB_PROTOKOL SMALLINT, MB_PORT SMALLINT, MB_TIMEOUT SMALLINT, "
         "MB_DEL BOOLEAN, MB_SSL BOOLEAN); INSERT INTO MailBoxMT VALUES (1, 'u', '', 's', 0, 110, 10, 0, 0);",
         2, u("Не удалось прочитать файл почтовых ящиков (Adressbook.fnq): в нем нет поля MB_ADRESS. "
              "Он оставлен на месте, список ящиков пуст.\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome h;
        ASSERT_TRUE(test::MailboxHome(h.paths).writeSettings({{"IPSave_Checked", "True"}}));
        const QString path = h.data(QString::fromLatin1(c.file));
        // Content starting with CREATE is run as SQL to build a real database. Anything else is
        // written as raw bytes; for example "not a database at all" becomes a file the check must
        // report as damaged.
        if (QByteArray(c.content).startsWith("CREATE")) {
            execSql(path, c.content);
        } else {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        const Outcome r = runCheck(h.paths);
        EXPECT_FALSE(r.crashed);
        EXPECT_EQ(r.code, c.code);
        // The whole error stream is compared, not a substring, which is what proves a damaged file
        // is reported exactly once.
        EXPECT_EQ(r.err.toStdString(), c.err.toStdString());
        EXPECT_TRUE(QFile::exists(path));
        // No *.damaged-* entry may appear in the data folder: a file in the user's own layout is
        // reported, never set aside.
        EXPECT_TRUE(QDir(h.paths.dataDir()).entryList({"*.damaged-*"}, QDir::Files).isEmpty());
    }
}

// A second sqlite3 connection holds an exclusive transaction on the mailbox file for the whole
// run, so the check can neither read it nor write it.
TEST(HeadlessCheck, ABusyMailboxFileIsReportedAndLeftWhereItIs)
{
    test::ensureApp();
    test::TempHome h;
    QString error;
    ASSERT_TRUE(test::MailboxHome(h.paths).writeMailboxes({{"a@x", "u", "p", 1}}, &error)) << error.toStdString();
    const QString path = h.data("Adressbook.fnq");
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // The lock is released only after runCheck returns, so the check meets the busy file for its
    // whole run. Closing the connection lets the file be loaded below.
    const Outcome r = runCheck(h.paths);   // waits out the busy time-out
    sqlite3_close(other);
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.startsWith(u("Файл почтовых ящиков (Adressbook.fnq) занят другой программой."))) << r.err.toStdString();
    EXPECT_EQ(QDir(h.paths.dataDir()).entryList({"*.damaged-*"}, QDir::Files), QStringList());
    // Reloading with the normal loader and finding the single row written at the start shows the
    // busy file was neither emptied nor replaced.
    MemTable boxes("MailBoxMT", tables::MailBoxMT());
    PasswordVault vault(h.paths.keyFile);
    ASSERT_TRUE(LoadMailboxTable(boxes, path, vault, nullptr));
    EXPECT_EQ(boxes.rowCount(), 1);
}

// The mailbox file is sealed with a different key file, so the check's own key cannot decrypt the
// password. The expected result is code 0, no connection to the server, and a notice to enter the
// password again.
TEST(HeadlessCheck, APasswordThatCannotBeOpenedIsNeverSent)
{
    test::ensureApp();
    test::ScriptedServer server;   // says nothing: a client that connects waits for its greeting
    // With an empty script, a client that connected would wait for a greeting until its 2-second
    // time-out. That makes connections() == 0 the real proof the password was not sent.
    ASSERT_TRUE(server.setScript(""));
    test::TempHome h;
    test::MailboxRow row{"sealed@x", "user", "secret", server.port()};
    row.timeoutSeconds = 2;
    AppPaths other = h.paths;
    other.keyFile = h.paths.keyFile + ".someone-else";
    QString error;
    ASSERT_TRUE(test::MailboxHome(other).writeMailboxes({row}, &error)) << error.toStdString();

    QString out, err;
    QTextStream o(&out), e(&err);
    // Code 0: a mailbox with an unreadable password is skipped with a notice, not counted as a
    // failed run.
    EXPECT_EQ(RunHeadlessCheck(h.paths, QString(), false, o, e), 0);
    EXPECT_EQ(server.connections(), 0);
    EXPECT_TRUE(server.received().isEmpty());
    EXPECT_TRUE(out.endsWith(u("sealed@x: пароль не прочитан, введите его заново\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(u("   Пароль не прочитан, введите его заново\n"))) << out.toStdString();
    EXPECT_TRUE(err.contains(u("Не удалось расшифровать"))) << "start-up still says why";
}

// Two spam messages carry control bytes in their subjects. One has them raw; the other hides them
// in a windows-1251 quoted-printable encoded word. This covers both the plain header path and the
// decoding path.
TEST(HeadlessCheck, ControlCharactersOfMailNeverReachTheTerminalOrTheLog)
{
    QF_SHARED_DOVECOT(s);
    const test::DovecotServer::User user = s.newUser();
    ASSERT_FALSE(user.login.isEmpty());
    // One subject with the escape sequences raw, one with them inside an encoded word.
    const QByteArray subjects[] = {"\x1b]0;raw-title\x07\x1b[2J raw",
                                   "=?windows-1251?Q?=1B]0;qp-title=07=1B[2J_qp?="};
    // n numbers the Message-IDs esc-1 and esc-2, so the two deliveries stay distinct messages.
    int n = 0;
    for (const QByteArray &subject : subjects)
        ASSERT_TRUE(s.deliver(user.login, "From: Spammer <black@spam.example>\r\nTo: alice@example.ru\r\n"
                                          "Subject: " + subject + "\r\nMessage-ID: <esc-" + QByteArray::number(++n)
                                          + "@spam.example>\r\nDate: Wed, 7 Jan 2004 09:15:00 +0300\r\n\r\nbody\r\n"));
    test::TempHome h;
    const test::MailboxHome folder(h.paths);
    QString error;
    ASSERT_TRUE(folder.writeMailboxes({test::dovecotMailbox(s, test::DovecotServer::Service::Pop3, "alice@example.ru", user)},
                                      &error)) << error.toStdString();
    ASSERT_TRUE(test::writeMixedMailLists(h.paths, &error)) << error.toStdString();

    // Learning mode: the spam stays, and the JSON report shows the subjects as they are.
    ASSERT_TRUE(folder.writeSettings({{"sPanel1_Tag", "0"}}));
    Outcome r = runCheck(h.paths, {"--json"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QStringList jsonSubjects;
    // In learning mode the parsed JSON subjects must still hold the control characters unchanged.
    // Only the plain text output and the log are cleaned.
    for (const QJsonValue &row : QJsonDocument::fromJson(r.out).object().value("rows").toArray())
        jsonSubjects << row.toObject().value("SUBJECT").toString();
    ASSERT_EQ(jsonSubjects.size(), 2);
    EXPECT_TRUE(jsonSubjects[0].contains(u("\x1b]0;raw-title\x07"))) << jsonSubjects[0].toStdString();
    EXPECT_TRUE(jsonSubjects[1].contains(u("\x1b]0;qp-title\x07"))) << jsonSubjects[1].toStdString();

    // Filtering with deletion: the memo's deletion notices and the log lines carry the subjects.
    ASSERT_TRUE(folder.writeSettings({{"sPanel1_Tag", "1"}, {"DelSpam_Checked", "1"}, {"SaveLog_Checked", "True"}}));
    r = runCheck(h.paths);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(holdsControls(r.out)) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("?]0;raw-title??[2J raw")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("?]0;qp-title??[2J qp")) << r.out.toStdString();
    QFile log(h.paths.home + "/Quillfence.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QByteArray logText = log.readAll();
    // Two " | Deleted" lines show both messages were deleted and logged before the text is
    // checked.
    EXPECT_EQ(logText.count(" | Deleted\r\n"), 2);
    // CRLF is folded to LF first, because holdsControls would flag every carriage return.
    logText.replace("\r\n", "\n");
    EXPECT_FALSE(holdsControls(logText)) << logText.toStdString();
    EXPECT_TRUE(logText.contains("?]0;qp-title??[2J qp"));
}
