// Whole IMAP checks against a real Dovecot, plain and over TLS: a mixed INBOX in each
// filtering mode, the deleted-items folder, an empty INBOX, a wrong password before a good
// mailbox, stop and abort, and the headless check compared with the same mail over POP3.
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
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace qf;
using test::DovecotServer;
using Service = DovecotServer::Service;
using test::Checked;
using test::runCheck;
using test::kPassedByList;
using test::kSpam;
using test::kUnrecognised;
using Row = test::VerdictRow;

namespace {

const QByteArray kBox = "alice@example.ru";
// The six mixed messages are named by their Message-IDs at indices 0 to 5; a summary's first
// count, 6, and the expected deletions, 6 minus the messages left, both rest on that total.
const auto &kIds = test::kMixedIds;

// One row of a folder's mailbox list: the address the summary reports, the Dovecot account it logs
// in with, and the service (IMAP, IMAPS or POP3) it connects through.
struct Mailbox {
    QByteArray address;
    DovecotServer::User user;
    Service service;
};

// A program folder as a user sets it up: the mailboxes, the two lists and an IP list, the
// settings, and the test CA in the certs folder.
void writeHome(const test::TempHome &home, const DovecotServer &server, const QVector<Mailbox> &mailboxes,
               const QVector<std::pair<QByteArray, QByteArray>> &settings = {})
{
    // A failed ASSERT in this void helper returns from writeHome only, so the calling test goes on
    // and fails later on the check itself.
    const test::MailboxHome folder(home.paths);
    QVector<test::MailboxRow> rows;
    for (const Mailbox &m : mailboxes)
        rows << test::dovecotMailbox(server, m.service, m.address, m.user);
    QString error;
    ASSERT_TRUE(folder.writeMailboxes(rows, &error)) << error.toStdString();
    ASSERT_TRUE(test::writeMixedMailLists(home.paths, &error)) << error.toStdString();
    ASSERT_TRUE(folder.trustCa(server.caCertPath()));
    // An empty settings list skips writeSettings entirely.
    if (!settings.isEmpty())
        ASSERT_TRUE(folder.writeSettings(settings));
}

// Counts log lines that end in " | Deleted"; a log that cannot be opened counts as 0, the same as
// a log with no deletions.
int deletionLogLines(const AppPaths &paths)
{
    QFile log(paths.home + "/Quillfence.log");
    return log.open(QIODevice::ReadOnly) ? int(log.readAll().count(" | Deleted\r\n")) : 0;
}

// The test's own home serves the single-folder tests; looped cases build a fresh TempHome per case
// instead.
struct ImapE2e : test::MixedMailFixture {
    test::TempHome home;
};

} // namespace

TEST_F(ImapE2e, MixedInboxInEachMode)
{
    QF_SHARED_DOVECOT(s);
    // mode and ipList go into runCheck's options; rows maps Message-ID to expected verdict, left
    // is what INBOX keeps, and trayMark is the expected tray state.
    struct Case {
        const char *name;
        Service service;
        int mode;
        bool ipList;
        std::map<std::string, Row> rows;
        std::vector<std::string> left;
        std::string summary;
        int trayMark;
    };
    // As over POP3, but the white-listed sender counts as decided (ADETECT) in an IMAP box.
    const Case cases[] = {
        {"learning, IP list on: only the listed server's message goes", Service::Imap, 0, true,
         {{kIds[0], kPassedByList}, {kIds[1], kSpam}, {kIds[2], kUnrecognised}, {kIds[4], kSpam}, {kIds[5], kSpam}},
         {kIds[0], kIds[1], kIds[2], kIds[4], kIds[5]}, "alice@example.ru:6/5/4/1", 2},
        {"black-list filtering", Service::Imap, 1, false,
         {{kIds[0], kPassedByList}, {kIds[2], kUnrecognised}, {kIds[3], kUnrecognised}},
         {kIds[0], kIds[2], kIds[3]}, "alice@example.ru:6/5/3/3", 2},
        {"white-list-only", Service::Imap, 2, false, {{kIds[0], kPassedByList}}, {kIds[0]}, "alice@example.ru:6/5/5/5", 1},
        {"black-list filtering over TLS", Service::Imaps, 1, false,
         {{kIds[0], kPassedByList}, {kIds[2], kUnrecognised}, {kIds[3], kUnrecognised}},
         {kIds[0], kIds[2], kIds[3]}, "alice@example.ru:6/5/3/3", 2},
    };
    // Each case reseeds the shared server and writes a new folder, so no case sees another's mail,
    // flags or log.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome h;
        seed(s);
        writeHome(h, s, {{kBox, account, c.service}});
        test::DeletionPorts ui;
        const Checked got = runCheck(h.paths, {c.mode, c.ipList}, ui);
        EXPECT_EQ(got.rows, c.rows);
        EXPECT_EQ(left(s), c.left) << "flagged messages are gone after EXPUNGE";
        EXPECT_EQ(got.summary, std::vector<std::string>{c.summary});
        EXPECT_EQ(got.trayMark, c.trayMark);
        // Every message not left must be logged once: black-list mode keeps 3 of 6, so 3 lines;
        // white-list-only keeps 1, so 5.
        EXPECT_EQ(deletionLogLines(h.paths), 6 - int(c.left.size()));
    }
}

TEST_F(ImapE2e, SpamIsCopiedToTheDeletedItemsFolder)
{
    QF_SHARED_DOVECOT(s);
    // folder becomes the deleted-items name; present means it is created and given one message
    // before the check; copies means the three spam copies must land in it.
    struct Case {
        const char *name;
        QByteArray folder;
        bool present;
        bool copies;
    };
    const Case cases[] = {
        {"folder present", "Deleted", true, true},
        {"folder absent: the check creates it", "Trash", false, true},
        {"a name the server refuses: flagged only, no error", "Old/Deleted", false, false},
    };
    // The messages black-list mode removes; INBOX keeps indices 0, 2 and 3.
    const std::vector<std::string> spam{kIds[1], kIds[4], kIds[5]};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome h;
        seed(s);
        if (c.present) {
            ASSERT_TRUE(s.createFolder(account.login, QString::fromLatin1(c.folder)));
            ASSERT_TRUE(s.deliverFixture(account.login, "mixed/03-plain-win1251.eml", QString::fromLatin1(c.folder)));
        }
        writeHome(h, s, {{kBox, account, Service::Imap}});
        test::DeletionPorts ui;
        const Checked got = runCheck(h.paths, {1, false, true, c.folder}, ui);
        EXPECT_EQ(got.summary, std::vector<std::string>{"alice@example.ru:6/5/3/3"});
        EXPECT_EQ(left(s), (std::vector<std::string>{kIds[0], kIds[2], kIds[3]}));
        std::vector<std::string> inFolder = c.copies ? spam : std::vector<std::string>{};
        // The fixture delivered beforehand carries kIds[2] and arrived first, so it heads the
        // folder's list ahead of the copies.
        if (c.present)
            inFolder.insert(inFolder.begin(), kIds[2]);
        // With no copies and no pre-filled folder there is nothing to list, so the folder is not
        // inspected at all.
        if (c.copies || c.present)
            EXPECT_EQ(left(s, QString::fromLatin1(c.folder)), inFolder);
        // The third memo line shows the connection was made even when the folder name was refused.
        EXPECT_TRUE(got.memo.at(2).startsWith(w("Соединение установлено ")));
        for (const QByteArray &l : got.memo)
            EXPECT_FALSE(l.contains(w("Ошибка"))) << fromWin1251(l).toStdString();
    }
}

TEST_F(ImapE2e, EmptyInbox)
{
    QF_SHARED_DOVECOT(s);
    // A fresh user that is never seeded leaves INBOX empty.
    account = s.newUser();
    ASSERT_FALSE(account.login.isEmpty());
    writeHome(home, s, {{kBox, account, Service::Imaps}});
    test::DeletionPorts ui;
    const Checked got = runCheck(home.paths, {1, false, true}, ui);
    // An empty mailbox reports a single count with no slashes.
    EXPECT_EQ(got.summary, std::vector<std::string>{"alice@example.ru:0"});
    EXPECT_TRUE(got.memo.contains(w("Получено - 0 сообщений")));
    // The second-to-last memo line carries the disconnect notice.
    EXPECT_TRUE(got.memo.at(got.memo.size() - 2).startsWith(w("Соединение разорвано ")));
    EXPECT_EQ(got.trayMark, 0);
    EXPECT_TRUE(got.rows.empty());
}

TEST_F(ImapE2e, WrongPasswordThenAGoodMailboxInTheSameCycle)
{
    QF_SHARED_DOVECOT(s);
    seed(s);
    DovecotServer::User wrong = s.newUser();
    ASSERT_FALSE(wrong.login.isEmpty());
    // The account exists, but the altered password makes its login fail.
    wrong.password += "-wrong";
    writeHome(home, s, {{"bad@example.ru", wrong, Service::Imaps}, {kBox, account, Service::Imap}});
    test::DeletionPorts ui;
    const Checked got = runCheck(home.paths, {1}, ui);
    // One summary line per mailbox in list order: the failed one gives the error text instead of
    // counts, and the good one after it is still checked in full.
    EXPECT_EQ(got.summary, (std::vector<std::string>{"bad@example.ru: Ошибка соединения", "alice@example.ru:6/5/3/3"}));
    ASSERT_GE(got.memo.size(), 4);
    // The third memo line is the bad mailbox's error, indented by three spaces.
    EXPECT_EQ(got.memo.at(2), w("   Ошибка соединения"));
    EXPECT_EQ(left(s), (std::vector<std::string>{kIds[0], kIds[2], kIds[3]}));
    // The wrong password must never appear in the memo or the status texts.
    for (const QByteArray &l : got.memo + ui.statusTexts)
        EXPECT_FALSE(l.contains(wrong.password)) << l.constData();
}

TEST_F(ImapE2e, StopLeavesTheFlaggedMessagesAndAbortExpungesThem)
{
    QF_SHARED_DOVECOT(s);
    {
        SCOPED_TRACE("stop");
        test::TempHome h;
        seed(s);
        writeHome(h, s, {{kBox, account, Service::Imap}});
        test::DeletionPorts ui;
        // "Стоп" right after the first notice, once the flags of all three are confirmed.
        const Checked got = runCheck(h.paths, {1}, ui, test::stopAtFirstDeletion(ui));
        // Stop ends without EXPUNGE, so all six stay even though three carry the Deleted flag.
        EXPECT_EQ(left(s).size(), 6u) << "no EXPUNGE: the flagged messages stay";
        EXPECT_EQ(got.summary, std::vector<std::string>{"alice@example.ru:6/5/3/3"});
        EXPECT_EQ(deletionLogLines(h.paths), 0) << "no log line may claim a deletion the server did not carry out";
    }
    {
        SCOPED_TRACE("abort");
        test::TempHome h;
        seed(s);
        writeHome(h, s, {{kBox, account, Service::Imap}});
        test::DeletionPorts ui;
        // The abort lets the session end with EXPUNGE: what was flagged goes, and is told.
        const Checked got = runCheck(h.paths, {1}, ui, test::abortAtFirstDeletion(ui));
        // Abort still ends the session with EXPUNGE, so the three flagged messages go and are
        // logged.
        EXPECT_EQ(left(s).size(), 3u);
        EXPECT_EQ(got.summary, std::vector<std::string>{"alice@example.ru:6/5/3/3"});
        EXPECT_EQ(deletionLogLines(h.paths), 3);
    }
}

namespace {

// The headless check's JSON report for a program folder: the built program when it exists,
// else the same check called in this process.
QJsonObject headlessJson(const AppPaths &paths)
{
    QByteArray jsonText;
    QString errText;
    const QString binary = QStringLiteral(QF_BINARY_DIR "/quillfence");
    if (QFileInfo(binary).isExecutable()) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The key file and media folder travel in the environment, while home and settings go as
        // arguments.
        env.insert("QUILLFENCE_KEYFILE", paths.keyFile);
        env.insert("QUILLFENCE_MEDIA", paths.mediaFolder);
        p.setProcessEnvironment(env);
        p.start(binary, {"--home", paths.home, "--settings", paths.settingsFile, "--check", "--json"});
        EXPECT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0);
        jsonText = p.readAllStandardOutput();
        errText = QString::fromUtf8(p.readAllStandardError());
    } else {
        QString outText;
        QTextStream out(&outText), err(&errText);
        EXPECT_EQ(RunHeadlessCheck(paths, QString(), true, out, err), 0);
        // Both branches end with UTF-8 bytes, so the same fromJson call parses either.
        jsonText = outText.toUtf8();
    }
    EXPECT_TRUE(errText.isEmpty()) << errText.toStdString();
    // Text that does not parse gives an empty object, which the caller rejects with
    // ASSERT_FALSE(isEmpty).
    return QJsonDocument::fromJson(jsonText).object();
}

// Memo lines with the connect and disconnect times cut off.
QStringList memoWithoutTimes(const QJsonObject &o)
{
    QStringList lines;
    for (const QJsonValue &v : o.value("memo").toArray()) {
        QString l = v.toString();
        // A line starting with one of the three timed prefixes is cut down to the prefix, so
        // "Соединение установлено " plus any time compares equal across runs.
        for (const char *timed : {"Начало соединения в ", "Соединение установлено ", "Соединение разорвано "})
            if (l.startsWith(QString::fromUtf8(timed)))
                l = QString::fromUtf8(timed);
        lines << l;
    }
    return lines;
}

} // namespace

TEST_F(ImapE2e, HeadlessCheckOverImapsGivesThePop3Verdicts)
{
    QF_SHARED_DOVECOT(s);
    // IMAPFolder_Text names the folder that must receive the spam copies; the check against "Spam"
    // further down depends on it.
    const QVector<std::pair<QByteArray, QByteArray>> settings{
        {"sPanel1_Tag", "1"}, {"DelSpam_Checked", "1"}, {"MoveSpam_Checked", "True"},
        {"SaveLog_Checked", "True"}, {"sRulCheck_Checked", "True"}, {"IMAPFolder_Text", "Spam"}};

    seed(s);
    // The IMAP run's user is kept apart from account, so the final password check names the login
    // this report came from, whatever the second seed does to account.
    const DovecotServer::User imapUser = account;
    writeHome(home, s, {{kBox, imapUser, Service::Imaps}}, settings);
    const QJsonObject imap = headlessJson(home.paths);
    ASSERT_FALSE(imap.isEmpty());
    EXPECT_EQ(left(s), (std::vector<std::string>{kIds[0], kIds[2], kIds[3]}));
    EXPECT_EQ(left(s, "Spam"), (std::vector<std::string>{kIds[1], kIds[4], kIds[5]}));

    // A separate folder keeps the IMAP run's log and settings out of the POP3 run.
    test::TempHome pop3Home;
    seed(s);
    writeHome(pop3Home, s, {{kBox, account, Service::Pop3}}, settings);
    const QJsonObject pop3 = headlessJson(pop3Home.paths);
    ASSERT_FALSE(pop3.isEmpty());
    EXPECT_EQ(left(s), (std::vector<std::string>{kIds[0], kIds[2], kIds[3]}));

    EXPECT_EQ(imap.value("summary"), pop3.value("summary"));
    EXPECT_EQ(imap.value("summary").toArray().at(0).toString().toStdString(), "alice@example.ru:6/5/3/3");
    EXPECT_EQ(imap.value("trayMark"), pop3.value("trayMark"));
    EXPECT_EQ(imap.value("myMailFlag"), pop3.value("myMailFlag"));
    EXPECT_EQ(memoWithoutTimes(imap), memoWithoutTimes(pop3));

    const QJsonArray imapRows = imap.value("rows").toArray(), pop3Rows = pop3.value("rows").toArray();
    ASSERT_EQ(imapRows.size(), 3);
    ASSERT_EQ(imapRows.size(), pop3Rows.size());
    // Rows are paired by position, so both reports must list the messages in the same order.
    for (qsizetype i = 0; i < imapRows.size(); ++i) {
        QJsonObject a = imapRows.at(i).toObject(), b = pop3Rows.at(i).toObject();
        SCOPED_TRACE(a.value("IDMESS").toString().toStdString());
        // ADETECT of the white-listed sender is the only field allowed to differ; it is removed
        // from both rows before the whole-object comparison.
        if (a.value("FROM_EMAIL").toString() == "friend@example.ru") {
            EXPECT_TRUE(a.value("ADETECT").toBool()) << "white-listed in an IMAP mailbox";
            EXPECT_FALSE(b.value("ADETECT").toBool()) << "white-listed in a POP3 mailbox";
            a.remove("ADETECT");
            b.remove("ADETECT");
        }
        EXPECT_EQ(a, b);
    }
    // The IMAP report must not contain the password anywhere.
    EXPECT_FALSE(QJsonDocument(imap).toJson().contains(imapUser.password));
}
