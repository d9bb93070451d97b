// Whole IMAP checks against a real Dovecot, plain and over TLS: a mixed INBOX in each
// filtering mode, the deleted-items folder, an empty INBOX, a wrong password before a good
// mailbox, stop and abort, and the headless check compared with the same mail over POP3.
#include "data/DataFile.h"
#include "data/DayNumber.h"
#include "data/MailboxFile.h"
#include "data/TableDefs.h"
#include "engine/AppCore.h"
#include "engine/CheckCycle.h"
#include "engine/MailSessions.h"
#include "platform/Codec.h"
#include "platform/IniFile.h"
#include "shell/logic/CheckStarter.h"
#include "shell/logic/HeadlessCheck.h"
#include "support/DovecotServer.h"
#include "support/RecordingPorts.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace qf;
using test::DovecotServer;
using Service = DovecotServer::Service;

namespace {

const QByteArray kBox = "alice@example.ru";

const char *const kMixed[] = {
    "mixed/01-white-koi8r.eml",          "mixed/02-black-koi8u.eml",
    "mixed/03-plain-win1251.eml",        "mixed/04-koi8r-8bit-listed-ip.eml",
    "mixed/05-sign-to-list-koi8r-b.eml", "mixed/06-sign-mixed-letters.eml",
};
const char *const kIds[] = {"<white-1@example.ru>", "<black-1@spam.example>", "<plain-1@mail.example>",
                            "<koi8-1@mail.example>", "<sign-1@bulk.example>", "<sign-2@bulk.example>"};

// Ports that can act when a deletion notice replaces the progress line.
struct Ports : test::RecordingPorts {
    std::function<void()> onDeletion;
    void memoLastReplaced(const QByteArray &l) override
    {
        RecordingPorts::memoLastReplaced(l);
        if (l.endsWith(w(" - удалено.")) && onDeletion) {
            auto f = std::move(onDeletion);
            f();
        }
    }
};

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
    MemTable boxes("MailBoxMT", tables::MailBoxMT());
    boxes.open();
    for (const Mailbox &m : mailboxes) {
        const int r = boxes.appendRow();
        const bool pop3 = m.service == Service::Pop3 || m.service == Service::Pop3s;
        const bool tls = m.service == Service::Pop3s || m.service == Service::Imaps;
        boxes.setValue(r, "MB_CHK", true);
        boxes.setValue(r, "MB_LOGIN", m.user.login);
        boxes.setValue(r, "MB_PASS", m.user.password);
        boxes.setValue(r, "MB_SERVER", QByteArray("127.0.0.1"));
        boxes.setValue(r, "MB_PROTOKOL", pop3 ? 0 : 1);
        boxes.setValue(r, "MB_PORT", int(server.port(m.service)));
        boxes.setValue(r, "MB_ADRESS", m.address);
        boxes.setValue(r, "MB_TIMEOUT", 10);
        boxes.setValue(r, "MB_DEL", true);
        boxes.setValue(r, "MB_SSL", tls);
    }
    PasswordVault vault(home.paths.keyFile);
    QString error;
    ASSERT_TRUE(SaveMailboxTable(boxes, home.data("Adressbook.fnq"), vault, &error)) << error.toStdString();

    MemTable bw("BWList", tables::BWList());
    bw.open();
    for (const auto &[address, black] : {std::pair{"friend@example.ru", false}, std::pair{"black@spam.example", true}}) {
        const int b = bw.appendRow();
        bw.setValue(b, "bl_adress", QByteArray(address));
        bw.setValue(b, "BL_DEL", black);
        bw.setValue(b, "BL_DATA", todayDayNumber());
    }
    ASSERT_TRUE(DataFile::save(bw, home.data("bwlist.fnq"), &error)) << error.toStdString();
    MemTable ip("IPList", tables::IPList());
    ip.open();
    const int i = ip.appendRow();
    ip.setValue(i, "IPADR", QByteArray("203.0.113.5"));
    ip.setValue(i, "IPLAN", QByteArray("203.0.113"));
    ip.setValue(i, "DATA", todayDayNumber());
    ASSERT_TRUE(DataFile::save(ip, home.data("iplist.fnq"), &error)) << error.toStdString();

    ASSERT_TRUE(QDir().mkpath(home.paths.home + "/certs"));
    QFile::remove(home.paths.home + "/certs/test-ca.pem");
    ASSERT_TRUE(QFile::copy(server.caCertPath(), home.paths.home + "/certs/test-ca.pem"));
    if (!settings.isEmpty())
        ASSERT_TRUE(IniFile::writeValues(home.paths.settingsFile, "TMainForm", settings));
}

using Row = std::array<int, 3>;   // TYPE, DEL, ADETECT
const Row kPassed{1, 0, 0}, kPassedByList{1, 0, 1}, kUnrecognised{2, 0, 0}, kSpam{3, 1, 1};

struct Checked {
    std::map<std::string, Row> rows;   // Message-ID → row
    std::vector<std::string> summary;  // UTF-8
    QVector<QByteArray> memo;
    int trayMark = 0;
};

struct Options {
    int mode = 1;
    bool ipList = false;
    bool moveSpam = false;
    QByteArray folder = "Deleted";
};

// One check of all mailboxes as the tray's "Проверить почту" starts it (or as `start` does).
Checked runCheck(const AppPaths &paths, const Options &o, Ports &ui,
                 const std::function<void(AppCore &, MailSessions &, CheckStarter &)> &start = {})
{
    AppCore app(paths);
    EXPECT_TRUE(app.loadAtStart());
    app.status = &ui;
    app.prompts = &ui;
    app.windows = &ui;
    app.notifier = &ui;
    app.memo.setPort(&ui);
    app.memo.lineLimit = 0;
    MailSessions sessions(app);
    app.sessions = &sessions;
    app.mode = o.mode;
    app.delSpamChecked = true;
    app.moveSpamChecked = o.moveSpam;
    app.saveLog = true;
    app.logFileField = "Quillfence.log";
    app.settings.IPSave_Checked = o.ipList;
    app.settings.IMAPFolder_Text = o.folder;
    CheckStarter starter(app);
    if (start)
        start(app, sessions, starter);
    else
        starter.N5Click();
    app.closeListTables();

    Checked c;
    for (int r = 0; r < app.RxMD1.rowCount(); ++r)
        c.rows[app.RxMD1.text(r, "IDMESS").toStdString()] = {app.RxMD1.integer(r, "TYPE"), app.RxMD1.boolean(r, "DEL"),
                                                            app.RxMD1.boolean(r, "ADETECT")};
    for (const QByteArray &l : app.SummaryLines)
        c.summary.push_back(fromWin1251(l).toStdString());
    c.memo = app.memo.lines();
    c.trayMark = app.TrayMark;
    return c;
}

int deletionLogLines(const AppPaths &paths)
{
    QFile log(paths.home + "/Quillfence.log");
    return log.open(QIODevice::ReadOnly) ? int(log.readAll().count(" | Deleted\r\n")) : 0;
}

struct ImapE2e : ::testing::Test {
    test::TempHome home;
    DovecotServer::User account;

    void seed(DovecotServer &s)
    {
        account = s.newUser();
        ASSERT_FALSE(account.login.isEmpty());
        for (const char *f : kMixed)
            ASSERT_TRUE(s.deliverFixture(account.login, QString::fromLatin1(f)));
    }
    // The Message-IDs of the mixed mail left in a folder, in delivery order.
    std::vector<std::string> left(DovecotServer &s, const QString &folder = QStringLiteral("INBOX")) const
    {
        std::vector<std::string> ids;
        for (const QByteArray &m : s.messages(account.login, folder))
            for (const char *id : kIds)
                if (m.contains(id))
                    ids.push_back(id);
        return ids;
    }
};

} // namespace

TEST_F(ImapE2e, MixedInboxInEachMode)
{
    QF_SHARED_DOVECOT(s);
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
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome h;
        seed(s);
        writeHome(h, s, {{kBox, account, c.service}});
        Ports ui;
        const Checked got = runCheck(h.paths, {c.mode, c.ipList}, ui);
        EXPECT_EQ(got.rows, c.rows);
        EXPECT_EQ(left(s), c.left) << "flagged messages are gone after EXPUNGE";
        EXPECT_EQ(got.summary, std::vector<std::string>{c.summary});
        EXPECT_EQ(got.trayMark, c.trayMark);
        EXPECT_EQ(deletionLogLines(h.paths), 6 - int(c.left.size()));
    }
}

TEST_F(ImapE2e, SpamIsCopiedToTheDeletedItemsFolder)
{
    QF_SHARED_DOVECOT(s);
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
        Ports ui;
        const Checked got = runCheck(h.paths, {1, false, true, c.folder}, ui);
        EXPECT_EQ(got.summary, std::vector<std::string>{"alice@example.ru:6/5/3/3"});
        EXPECT_EQ(left(s), (std::vector<std::string>{kIds[0], kIds[2], kIds[3]}));
        std::vector<std::string> inFolder = c.copies ? spam : std::vector<std::string>{};
        if (c.present)
            inFolder.insert(inFolder.begin(), kIds[2]);
        if (c.copies || c.present)
            EXPECT_EQ(left(s, QString::fromLatin1(c.folder)), inFolder);
        EXPECT_TRUE(got.memo.at(2).startsWith(w("Соединение установлено ")));
        for (const QByteArray &l : got.memo)
            EXPECT_FALSE(l.contains(w("Ошибка"))) << fromWin1251(l).toStdString();
    }
}

TEST_F(ImapE2e, EmptyInbox)
{
    QF_SHARED_DOVECOT(s);
    account = s.newUser();
    ASSERT_FALSE(account.login.isEmpty());
    writeHome(home, s, {{kBox, account, Service::Imaps}});
    Ports ui;
    const Checked got = runCheck(home.paths, {1, false, true}, ui);
    EXPECT_EQ(got.summary, std::vector<std::string>{"alice@example.ru:0"});
    EXPECT_TRUE(got.memo.contains(w("Получено - 0 сообщений")));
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
    wrong.password += "-wrong";
    writeHome(home, s, {{"bad@example.ru", wrong, Service::Imaps}, {kBox, account, Service::Imap}});
    Ports ui;
    const Checked got = runCheck(home.paths, {1}, ui);
    EXPECT_EQ(got.summary, (std::vector<std::string>{"bad@example.ru: Ошибка соединения", "alice@example.ru:6/5/3/3"}));
    ASSERT_GE(got.memo.size(), 4);
    EXPECT_EQ(got.memo.at(2), w("   Ошибка соединения"));
    EXPECT_EQ(left(s), (std::vector<std::string>{kIds[0], kIds[2], kIds[3]}));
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
        Ports ui;
        const Checked got = runCheck(h.paths, {1}, ui, [&](AppCore &, MailSessions &, CheckStarter &starter) {
            ui.onDeletion = [&] { starter.StartBtnClick(); };   // "Стоп" right after the first STORE
            starter.StartBtnClick();
        });
        EXPECT_EQ(left(s).size(), 6u) << "no EXPUNGE: the flagged message stays";
        EXPECT_EQ(got.summary, std::vector<std::string>{"alice@example.ru:6/1/1/1"});
        EXPECT_EQ(deletionLogLines(h.paths), 0) << "no log line may claim a deletion the server did not carry out";
    }
    {
        SCOPED_TRACE("abort");
        test::TempHome h;
        seed(s);
        writeHome(h, s, {{kBox, account, Service::Imap}});
        Ports ui;
        const Checked got = runCheck(h.paths, {1}, ui, [&](AppCore &app, MailSessions &sessions, CheckStarter &starter) {
            ui.onDeletion = [&] {   // the statistics window's "Прервать сеанс"
                sessions.ForceDisconnect();
                SetIdleState(app);
            };
            starter.N5Click();
        });
        EXPECT_EQ(left(s), (std::vector<std::string>{kIds[0], kIds[2], kIds[3], kIds[4], kIds[5]}));
        EXPECT_TRUE(got.memo.contains(w("Проверка прервана пользователем.")));
        EXPECT_EQ(got.summary, std::vector<std::string>{"alice@example.ru:6/1/1/1"});
        EXPECT_EQ(deletionLogLines(h.paths), 1);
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
        jsonText = outText.toUtf8();
    }
    EXPECT_TRUE(errText.isEmpty()) << errText.toStdString();
    return QJsonDocument::fromJson(jsonText).object();
}

// Memo lines with the connect and disconnect times cut off.
QStringList memoWithoutTimes(const QJsonObject &o)
{
    QStringList lines;
    for (const QJsonValue &v : o.value("memo").toArray()) {
        QString l = v.toString();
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
    const QVector<std::pair<QByteArray, QByteArray>> settings{
        {"sPanel1_Tag", "1"}, {"DelSpam_Checked", "1"}, {"MoveSpam_Checked", "True"},
        {"SaveLog_Checked", "True"}, {"sRulCheck_Checked", "True"}, {"IMAPFolder_Text", "Spam"}};

    seed(s);
    const DovecotServer::User imapUser = account;
    writeHome(home, s, {{kBox, imapUser, Service::Imaps}}, settings);
    const QJsonObject imap = headlessJson(home.paths);
    ASSERT_FALSE(imap.isEmpty());
    EXPECT_EQ(left(s), (std::vector<std::string>{kIds[0], kIds[2], kIds[3]}));
    EXPECT_EQ(left(s, "Spam"), (std::vector<std::string>{kIds[1], kIds[4], kIds[5]}));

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
    for (qsizetype i = 0; i < imapRows.size(); ++i) {
        QJsonObject a = imapRows.at(i).toObject(), b = pop3Rows.at(i).toObject();
        SCOPED_TRACE(a.value("IDMESS").toString().toStdString());
        if (a.value("FROM_EMAIL").toString() == "friend@example.ru") {
            EXPECT_TRUE(a.value("ADETECT").toBool()) << "white-listed in an IMAP mailbox";
            EXPECT_FALSE(b.value("ADETECT").toBool()) << "white-listed in a POP3 mailbox";
            a.remove("ADETECT");
            b.remove("ADETECT");
        }
        EXPECT_EQ(a, b);
    }
    EXPECT_FALSE(QJsonDocument(imap).toJson().contains(imapUser.password));
}
