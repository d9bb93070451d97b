// Whole checks against a real Dovecot: a mixed mailbox in each filtering mode, stop and
// abort in the middle, TLS with a trusted and an untrusted certificate, and the headless
// check as a user would run it.
#include "platform/Codec.h"
#include "shell/logic/HeadlessCheck.h"
#include "support/DovecotServer.h"
#include "support/MailboxHome.h"
#include "support/MixedMail.h"
#include "support/TempHome.h"
#include "support/WholeCheck.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace qf;
using test::DovecotServer;
using test::Checked;
using test::runCheck;
using test::kPassed;
using test::kSpam;
using test::kUnrecognised;
using Row = test::VerdictRow;

namespace {

// The mailbox address that each summary line begins with.
const QByteArray kBox = "alice@example.ru";
const auto &kIds = test::kMixedIds;

// A program folder as a new user sets it up: one mailbox, the two lists, the settings.
struct UserHome {
    test::TempHome home;

    // tls picks the POP3S service instead of plain POP3; settings are written as given, and an
    // empty list writes none.
    void write(const DovecotServer &server, const DovecotServer::User &user, bool tls,
               const QVector<std::pair<QByteArray, QByteArray>> &settings)
    {
        const test::MailboxHome folder(home.paths);
        QString error;
        ASSERT_TRUE(folder.writeMailboxes(
            {test::dovecotMailbox(server, tls ? DovecotServer::Service::Pop3s : DovecotServer::Service::Pop3, kBox, user)},
            &error))
            << error.toStdString();
        ASSERT_TRUE(test::writeMixedMailLists(home.paths, &error)) << error.toStdString();
        ASSERT_TRUE(folder.writeSettings(settings));
    }
};

// Adds one program folder to the mixed-mail fixture; tests that run several cases build their own
// UserHome for each case.
struct E2e : test::MixedMailFixture {
    UserHome user;
};

} // namespace

TEST_F(E2e, MixedMailboxInEachMode)
{
    QF_SHARED_DOVECOT(s);
    struct Case {
        const char *name;
        int mode;
        bool ipList;
        std::map<std::string, Row> rows;
        std::vector<std::string> left;
        std::string summary;
        int trayMark;
    };
    // Six messages are delivered each time; learning with the IP list deletes one, filtering
    // deletes three, and white-list-only deletes five, leaving only the white-listed letter.
    const Case cases[] = {
        {"learning, IP list on: only the listed server's message goes", 0, true,
         {{kIds[0], kPassed}, {kIds[1], kSpam}, {kIds[2], kUnrecognised}, {kIds[4], kSpam}, {kIds[5], kSpam}},
         {kIds[0], kIds[1], kIds[2], kIds[4], kIds[5]}, "alice@example.ru:6/5/4/1", 2},
        {"black-list filtering", 1, false,
         {{kIds[0], kPassed}, {kIds[2], kUnrecognised}, {kIds[3], kUnrecognised}},
         {kIds[0], kIds[2], kIds[3]}, "alice@example.ru:6/5/3/3", 2},
        {"white-list-only", 2, false, {{kIds[0], kPassed}}, {kIds[0]}, "alice@example.ru:6/5/5/5", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per case, so the lists and the log of one case never reach the next.
        UserHome home;
        seed(s);
        home.write(s, account, false, {});
        test::DeletionPorts ui;
        const Checked got = runCheck(home.home.paths, {c.mode, c.ipList}, ui);
        EXPECT_EQ(got.rows, c.rows);
        EXPECT_EQ(left(s), c.left) << "deletions are final after QUIT";
        EXPECT_EQ(got.summary, std::vector<std::string>{c.summary});
        EXPECT_EQ(got.trayMark, c.trayMark);
        QFile log(home.home.paths.home + "/Quillfence.log");
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        // One log line per deletion: 6 minus the letters left gives 1, 3 and 5 in the three cases.
        EXPECT_EQ(log.readAll().count(" | Deleted\r\n"), 6 - c.left.size());
    }
}

TEST_F(E2e, StopLeavesTheDeletionsOnTheServer)
{
    QF_SHARED_DOVECOT(s);
    seed(s);
    user.write(s, account, false, {});
    test::DeletionPorts ui;
    // "Стоп" right after the first DELE.
    const Checked got = runCheck(user.home.paths, {1, false}, ui, test::stopAtFirstDeletion(ui));
    // POP3 carries out DELE only in the update state after QUIT, so a session that stops without
    // QUIT leaves all six messages.
    EXPECT_EQ(left(s).size(), 6) << "no QUIT: the server keeps every message";
    EXPECT_EQ(got.summary, std::vector<std::string>{"alice@example.ru:6/1/1/1"});
    EXPECT_FALSE(QFile::exists(user.home.paths.home + "/Quillfence.log"))
        << "no log line may claim a deletion the server did not carry out";
}

TEST_F(E2e, AbortEndsTheSessionAtTheNextMessageWithQuit)
{
    QF_SHARED_DOVECOT(s);
    seed(s);
    user.write(s, account, false, {});
    test::DeletionPorts ui;
    const Checked got = runCheck(user.home.paths, {1, false}, ui, test::abortAtFirstDeletion(ui));
    // Only the first spam, kIds[1], is gone: the abort takes effect at the next message, and the
    // session still ends with QUIT, which commits that one DELE.
    EXPECT_EQ(left(s), (std::vector<std::string>{kIds[0], kIds[2], kIds[3], kIds[4], kIds[5]}));
    EXPECT_TRUE(got.memo.contains(w("Проверка прервана пользователем.")));
    // The summary matches the stop test's, so only QUIT tells stop and abort apart.
    EXPECT_EQ(got.summary, std::vector<std::string>{"alice@example.ru:6/1/1/1"});
}

TEST_F(E2e, TlsNeedsATrustedCertificate)
{
    QF_SHARED_DOVECOT(s);
    seed(s);
    user.write(s, account, true, {});
    test::DeletionPorts ui;
    // Nothing in the program's certs folder: the test CA is unknown, so no connection, and
    // the summary and status say why, with the certificate's fingerprint.
    Checked got = runCheck(user.home.paths, {0, false}, ui);
    const std::string why = "Ошибка соединения: сертификат выдан неизвестным центром сертификации; "
                            "отпечаток SHA-256: ";
    ASSERT_EQ(got.summary.size(), 1u);
    // rfind with start position 0 succeeds only at the beginning, so this checks a prefix.
    EXPECT_EQ(got.summary[0].rfind("alice@example.ru: " + why, 0), 0u) << got.summary[0];
    // The exact length fixes the fingerprint's size after the prefix, so a change in its format
    // fails here.
    EXPECT_EQ(got.summary[0].size(), ("alice@example.ru: " + why).size() + 95) << got.summary[0];
    EXPECT_TRUE(got.rows.empty());
    bool memoSaysWhy = false;
    for (const QByteArray &line : got.memo)
        memoSaysWhy = memoSaysWhy || line.startsWith(w("   Ошибка соединения: сертификат выдан неизвестным"));
    EXPECT_TRUE(memoSaysWhy);

    // Once the test CA is in the program's certs folder, the same learning check connects and
    // reads all six messages without deleting any.
    ASSERT_TRUE(test::MailboxHome(user.home.paths).trustCa(s.caCertPath()));
    got = runCheck(user.home.paths, {0, false}, ui);
    EXPECT_EQ(got.summary, std::vector<std::string>{"alice@example.ru:6/5/3/0"});
    EXPECT_EQ(got.rows.size(), 6u);
    EXPECT_EQ(left(s).size(), 6);
}

TEST_F(E2e, HeadlessCheckReportsAsJson)
{
    QF_SHARED_DOVECOT(s);
    seed(s);
    user.write(s, account, false,
               {{"sPanel1_Tag", "1"}, {"DelSpam_Checked", "1"}, {"SaveLog_Checked", "True"},
                {"sRulCheck_Checked", "True"}});
    const AppPaths &paths = user.home.paths;

    QByteArray jsonText;
    QString errText;
    // QF_BINARY_DIR is a compile-time definition; when no executable is there, the same check runs
    // inside this process.
    const QString binary = QStringLiteral(QF_BINARY_DIR "/quillfence");
    if (QFileInfo(binary).isExecutable()) {
        QProcess p;
        // The key that protects the stored password lives with the test's files.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both variables keep the run on the test's key file and media folder rather than the
        // user's.
        env.insert("QUILLFENCE_KEYFILE", paths.keyFile);
        env.insert("QUILLFENCE_MEDIA", paths.mediaFolder);
        p.setProcessEnvironment(env);
        p.start(binary, {"--home", paths.home, "--settings", paths.settingsFile, "--check", "--json"});
        // Waits up to 120 seconds before the test gives up.
        ASSERT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        jsonText = p.readAllStandardOutput();
        errText = QString::fromUtf8(p.readAllStandardError());
    } else {
        // The program is not built in this tree: the same check, called in this process.
        QString outText;
        QTextStream out(&outText), err(&errText);
        // An empty mailbox name checks every mailbox, and true asks for JSON output.
        EXPECT_EQ(RunHeadlessCheck(paths, QString(), true, out, err), 0);
        jsonText = outText.toUtf8();
    }
    EXPECT_TRUE(errText.isEmpty()) << errText.toStdString();

    const QJsonObject o = QJsonDocument::fromJson(jsonText).object();
    ASSERT_FALSE(o.isEmpty()) << jsonText.constData();
    EXPECT_EQ(o.value("summary").toArray().at(0).toString().toStdString(), "alice@example.ru:6/5/3/3");
    EXPECT_EQ(o.value("summary").toArray().size(), 1);
    EXPECT_EQ(o.value("trayMark").toInt(), 2);
    EXPECT_TRUE(o.value("myMailFlag").toBool());
    const QJsonArray rows = o.value("rows").toArray();
    ASSERT_EQ(rows.size(), 3);
    const QJsonObject first = rows.at(0).toObject();
    EXPECT_EQ(first.value("FROM_NAME").toString(), QString::fromUtf8("Друг"));
    EXPECT_EQ(first.value("SUBJECT").toString(), QString::fromUtf8("Привет! Скидки!!! 100%"));
    EXPECT_EQ(first.value("TYPE").toInt(), 1);
    // The day is compared after conversion to local time, so the expectation follows the machine's
    // time zone.
    EXPECT_EQ(first.value("DATEMES").toString(),
              QDateTime(QDate(2004, 1, 6), QTime(9, 0), QTimeZone::utc()).toLocalTime().date().toString(Qt::ISODate));
    EXPECT_EQ(rows.at(1).toObject().value("FROM_NAME").toString(), QString::fromUtf8("Иван"));
    EXPECT_EQ(rows.at(1).toObject().value("SUBJECT").toString(), QString::fromUtf8("Привет"));
    EXPECT_EQ(rows.at(2).toObject().value("SUBJECT").toString(), QString::fromUtf8("Отчет за январь"));
    EXPECT_EQ(rows.at(2).toObject().value("TYPE").toInt(), 2);
    const QStringList keys = first.keys();
    for (const char *k : {"DEL", "FROM_EMAIL", "FROM_NAME", "FROM", "SUBJECT", "DATEMES", "BOXNAME", "TOADR",
                          "ADETECT", "IDMESS", "SIZE", "IPADR", "TYPE"})
        EXPECT_TRUE(keys.contains(QString::fromLatin1(k))) << k;
    EXPECT_TRUE(o.value("memo").toArray().contains(QString::fromUtf8("Удалено - 3 сообщений")));
    EXPECT_EQ(left(s), (std::vector<std::string>{kIds[0], kIds[2], kIds[3]}));
    // The stored password must not appear anywhere in the JSON output.
    EXPECT_FALSE(jsonText.contains(account.password));
}

TEST_F(E2e, HeadlessCheckRefusesAnUnknownMailboxAndADamagedList)
{
    QF_SHARED_DOVECOT(s);
    seed(s);
    user.write(s, account, false, {});
    QString outText, errText;
    QTextStream out(&outText), err(&errText);
    // An address with no matching mailbox returns 2 and names that address on the error stream.
    EXPECT_EQ(RunHeadlessCheck(user.home.paths, "nobody@example.ru", false, out, err), 2);
    EXPECT_TRUE(errText.contains("nobody@example.ru"));

    // One mailbox chosen by address, printed as text.
    errText.clear();
    // With false the report is plain text: the received count and the summary, without per-message
    // progress lines.
    EXPECT_EQ(RunHeadlessCheck(user.home.paths, QString::fromLatin1(kBox), false, out, err), 0);
    EXPECT_TRUE(outText.contains(QString::fromUtf8("Получено - 6 сообщений")));
    EXPECT_TRUE(outText.endsWith("alice@example.ru:6/5/3/0\n")) << outText.toStdString();
    EXPECT_FALSE(outText.contains(QString::fromUtf8("Проверяется сообщение")));

    // Overwriting the list with bytes that are not a data file makes the whole run return 2, and
    // the error names the file.
    QFile damaged(user.home.data("bwlist.fnq"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("not a data file");
    damaged.close();
    errText.clear();
    EXPECT_EQ(RunHeadlessCheck(user.home.paths, QString(), false, out, err), 2);
    EXPECT_TRUE(errText.contains("bwlist.fnq")) << errText.toStdString();
}
