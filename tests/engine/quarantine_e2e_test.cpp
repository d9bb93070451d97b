// The quarantine against a real Dovecot: a filtering check with deletion keeps every message
// it deletes byte for byte, with its reason; an IMAP message goes back where it was with its
// date and flags; a quarantine that cannot be written stops the deletion; the headless list.
#include "engine/QuarantineRestore.h"
#include "engine/learning/Learner.h"
#include "mail/ImapClient.h"
#include "mail/MailMessage.h"
#include "platform/Codec.h"
#include "shell/logic/HeadlessQuarantine.h"
#include "support/DovecotServer.h"
#include "support/MailboxHome.h"
#include "support/MixedMail.h"
#include "support/TempHome.h"
#include "support/WholeCheck.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace qf;
using test::DovecotServer;

namespace {

// Every mailbox written by writeHome uses this address, and each kept entry must carry it back as
// its mailbox.
const QByteArray kBox = "alice@example.ru";
// The tests index these IDs and the fixture files with the same number, so kIds[i] is read as the
// Message-ID of fixture(i).
const auto &kIds = test::kMixedIds;

QByteArray fixture(int i)
{
    // Gives an empty array when the file cannot be opened, so a missing fixture shows up as a
    // failed byte comparison and not as a crash.
    QFile f(QStringLiteral(QF_FIXTURES_DIR "/mail/") + QString::fromLatin1(test::kMixedFixtures[i]));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds on the mixed-mail fixture, whose seed, left and account the tests use, and adds a
// temporary home that the check, the store and the headless commands all read from.
struct QuarantineE2e : test::MixedMailFixture {
    test::TempHome home;

    // ASSERT macros inside a void helper return only from the helper, so a failed write is
    // reported but the calling test body keeps going.
    void writeHome(const DovecotServer &s, DovecotServer::Service service)
    {
        const test::MailboxHome folder(home.paths);
        QString error;
        ASSERT_TRUE(folder.writeMailboxes({test::dovecotMailbox(s, service, kBox, account)}, &error))
            << error.toStdString();
        ASSERT_TRUE(test::writeMixedMailLists(home.paths, &error)) << error.toStdString();
        ASSERT_TRUE(folder.writeSettings({}));
    }
    // Message-ID → kept entry.
    std::map<std::string, QuarantineEntry> kept()
    {
        // Each call opens a new store on the Quarantine folder under the home, so it sees whatever
        // the check has written there.
        QuarantineStore store(home.paths.home + "/Quarantine");
        std::map<std::string, QuarantineEntry> out;
        // When two entries share a Message-ID, the later one replaces the earlier, so the size of
        // the map counts distinct IDs.
        for (const QuarantineEntry &e : store.list())
            out[e.messageId.toStdString()] = e;
        return out;
    }
    QByteArray keptBytes(const QuarantineEntry &e)
    {
        QuarantineStore store(home.paths.home + "/Quarantine");
        return store.read(e);
    }
};

// The message with `id` in the INBOX: its UID there and what a FETCH of it gives.
std::optional<ImapClient::WholeMessage> fetchById(const DovecotServer &s, const DovecotServer::User &u,
                                                   const QByteArray &id)
{
    // Uses a connection of its own with a fresh login, so it can be called before and after a
    // check or a restore without sharing session state.
    ImapClient c;
    c.setOptions(s.options(DovecotServer::Service::Imap));
    c.setUsername(u.login);
    c.setPassword(u.password);
    c.connectAndLogin();
    c.select("INBOX");
    std::optional<ImapClient::WholeMessage> got;
    for (int i = 0; i < c.messageCount(); ++i)
        if (c.message(i).messageId() == id)
            got = c.fetchWhole(c.uid(i));
    c.logout();
    return got;
}

} // namespace

TEST_F(QuarantineE2e, AFilteringCheckKeepsEveryDeletedMessageByteForByte)
{
    QF_SHARED_DOVECOT(s);
    for (const DovecotServer::Service service : {DovecotServer::Service::Pop3, DovecotServer::Service::Imap}) {
        SCOPED_TRACE(service == DovecotServer::Service::Pop3 ? "POP3" : "IMAP");
        // Wiping the home before each service drops the previous pass's quarantine and log, so the
        // count of three and the log line belong to this pass alone.
        home.dir.remove();
        ASSERT_TRUE(QDir().mkpath(home.paths.home + "/DATA"));
        // Reseeding puts all six messages back on the server before the check runs again.
        seed(s);
        writeHome(s, service);
        test::DeletionPorts ui;
        // The first value 1 runs the check in the mode that deletes; WithDeletionOffNothingIsKept
        // passes 0, which leaves spam on the server.
        test::runCheck(home.paths, {1, false}, ui);
        // Black-list filtering deletes the black-listed sender and the two subject signs.
        ASSERT_EQ(left(s), (std::vector<std::string>{kIds[0], kIds[2], kIds[3]}));

        const std::map<std::string, QuarantineEntry> k = kept();
        // Three entries, one for each of fixtures 1, 4 and 5, the ones missing from the server
        // list above.
        ASSERT_EQ(k.size(), 3u);
        // Subject reasons are checked only by their start, because the matched sign follows the
        // fixed prefix.
        const struct {
            int fixture;
            const char *reasonStart;
        } deleted[] = {{1, "чёрный список: black@spam.example"}, {4, "признак темы: "}, {5, "признак темы: "}};
        for (const auto &d : deleted) {
            SCOPED_TRACE(kIds[d.fixture]);
            const auto it = k.find(kIds[d.fixture]);
            ASSERT_NE(it, k.end());
            const QuarantineEntry &e = it->second;
            // The kept bytes must equal the fixture file as it was put on the server, with no
            // header-only cut.
            EXPECT_EQ(keptBytes(e), fixture(d.fixture));
            EXPECT_FALSE(e.headerOnly);
            EXPECT_EQ(e.mailbox, kBox);
            EXPECT_EQ(e.isImap(), service == DovecotServer::Service::Imap);
            // The reason is stored in Windows-1251, which w produces, so it is decoded only to
            // make the failure message readable.
            EXPECT_TRUE(e.reason.startsWith(w(d.reasonStart))) << fromWin1251(e.reason).toStdString();
            EXPECT_EQ(e.size, fixture(d.fixture).size());
        }
        // The log block names the reason of each deletion.
        QFile log(home.paths.home + "/Quillfence.log");
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        // The deletion line ends in CRLF and puts the reason between separators before "Deleted".
        EXPECT_TRUE(log.readAll().contains(w(" | чёрный список: black@spam.example | Deleted\r\n")));
    }
}

TEST_F(QuarantineE2e, RestorePutsAnImapMessageBackWithItsDateAndFlags)
{
    QF_SHARED_DOVECOT(s);
    seed(s);
    writeHome(s, DovecotServer::Service::Imap);
    // Bytes, internal date and flags are taken before the check, so the restore can be compared
    // with the server's own earlier state.
    const std::optional<ImapClient::WholeMessage> before = fetchById(s, account, kIds[1]);
    ASSERT_TRUE(before);
    EXPECT_FALSE(before->flags.contains("\\Seen"));

    test::DeletionPorts ui;
    test::runCheck(home.paths, {1, false}, ui);
    ASSERT_FALSE(fetchById(s, account, kIds[1])) << "the check deleted it";
    // at throws if the message was not kept, so the test stops here instead of restoring a wrong
    // ID.
    const qint64 id = kept().at(kIds[1]).id;

    AppCore app(home.paths);
    ASSERT_TRUE(app.loadAtStart());
    // With learning on, the black list taught it as spam; taken back, it is a letter.
    app.settings.sLearn_Checked = true;
    const MailMessage message = MailMessage::parse(fixture(1));
    app.learner().learn(message, learning::Kind::Spam, app.TodayDayNumber);
    ImapClient client;
    const RestoreOutcome r = RestoreFromQuarantine(app, client, id);
    ASSERT_TRUE(r.restored) << fromWin1251(r.text).toStdString();
    // A separate Learner opened on the saved store file shows that the ham verdict reached disk
    // and is not only held in memory.
    learning::Learner saved(home.paths.dataFile(QString::fromLatin1(learning::kStoreFileName)));
    EXPECT_EQ(saved.store().learnedAs(learning::MessageKey(message)), learning::Kind::Ham) << "saved, moved";
    const std::optional<ImapClient::WholeMessage> after = fetchById(s, account, kIds[1]);
    ASSERT_TRUE(after) << "found again by its Message-ID";
    // Same bytes and same internal date mean the message was appended with its original date and
    // not the time of the restore.
    EXPECT_EQ(after->bytes, before->bytes);
    EXPECT_EQ(after->internalDate, before->internalDate);
    // The message was unseen before, so finding no \Seen flag shows the flags came back as they
    // were.
    EXPECT_FALSE(after->flags.contains("\\Seen")) << after->flags.toStdString();
    EXPECT_FALSE(app.quarantine.find(id)) << "a restored message leaves the quarantine";

    // A POP3 message cannot go back: the outcome names its file and it stays kept.
    QuarantineEntry pop;
    pop.mailbox = kBox;
    // Protocol 0 makes this a POP3 entry, which has no server folder to go back to.
    pop.protocol = 0;
    // keep fills in pop.id, which the next calls read.
    ASSERT_TRUE(app.quarantine.keep(pop, "Subject: x\r\n\r\ny\r\n"));
    const RestoreOutcome p = RestoreFromQuarantine(app, client, pop.id);
    EXPECT_FALSE(p.restored);
    // The outcome text carries the kept file's path, so the copy can still be reached by hand.
    EXPECT_TRUE(fromWin1251(p.text).contains(app.quarantine.filePath(pop)));
    EXPECT_TRUE(app.quarantine.find(pop.id));
}

TEST_F(QuarantineE2e, NoCopyNoDeletion)
{
    QF_SHARED_DOVECOT(s);
    for (const DovecotServer::Service service : {DovecotServer::Service::Pop3, DovecotServer::Service::Imap}) {
        SCOPED_TRACE(service == DovecotServer::Service::Pop3 ? "POP3" : "IMAP");
        home.dir.remove();
        ASSERT_TRUE(QDir().mkpath(home.paths.home + "/DATA"));
        seed(s);
        writeHome(s, service);
        // A file where the quarantine folder should be: every copy fails, as on a full disk.
        QFile blocker(home.paths.home + "/Quarantine");
        // A plain file at the folder's path means the store cannot create its folder, so every
        // copy fails.
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        test::DeletionPorts ui;
        const test::Checked got = test::runCheck(home.paths, {1, false}, ui);
        // All six messages stay because a failed copy forbids its deletion.
        EXPECT_EQ(left(s).size(), 6u) << "nothing is deleted without its copy";
        EXPECT_EQ(got.rows.size(), 6u) << "the spam stays in the statistics";
        int told = 0;
        for (const QByteArray &line : got.memo)
            told += fromWin1251(line).contains(QStringLiteral("не сохранена")) ? 1 : 0;
        // One "не сохранена" memo line for each of the three messages the check would have
        // deleted.
        EXPECT_EQ(told, 3);
    }
}

TEST_F(QuarantineE2e, WithDeletionOffNothingIsKept)
{
    QF_SHARED_DOVECOT(s);
    seed(s);
    writeHome(s, DovecotServer::Service::Pop3);
    test::DeletionPorts ui;
    // Mode 0 only learns, so nothing should be deleted and nothing kept.
    test::runCheck(home.paths, {0, false}, ui);   // learning: spam stays on the server
    EXPECT_EQ(left(s).size(), 6u);
    // No index file shows the quarantine store was not even created.
    EXPECT_FALSE(QFileInfo::exists(home.paths.home + "/Quarantine/index.sqlite"));
}

TEST_F(QuarantineE2e, HeadlessListsRestoresAndPurges)
{
    QF_SHARED_DOVECOT(s);
    seed(s);
    writeHome(s, DovecotServer::Service::Imap);
    test::DeletionPorts ui;
    test::runCheck(home.paths, {1, false}, ui);

    QString outText, errText;
    {
        QTextStream out(&outText), err(&errText);
        // The list call passes true, and its output is read as a JSON array.
        ASSERT_EQ(RunHeadlessQuarantine(home.paths, QuarantineAction::List, 0, true, out, err), 0);
    }
    const QJsonArray a = QJsonDocument::fromJson(outText.toUtf8()).array();
    ASSERT_EQ(a.size(), 3) << outText.toStdString();
    std::map<std::string, QJsonObject> byId;
    for (const QJsonValue &v : a) {
        const QJsonObject o = v.toObject();
        for (const char *key : {"id", "mailbox", "protocol", "message_id", "from", "subject", "size", "deleted_at",
                                "reason", "file"})
            EXPECT_TRUE(o.contains(QLatin1String(key))) << key;
        // Each listed file path must point to a file that exists on disk.
        EXPECT_TRUE(QFileInfo::exists(o["file"].toString()));
        byId[o["message_id"].toString().toStdString()] = o;
    }
    EXPECT_EQ(byId[kIds[1]]["reason"].toString(), QStringLiteral("чёрный список: black@spam.example"));
    EXPECT_EQ(byId[kIds[1]]["protocol"].toString(), QStringLiteral("IMAP"));

    // New streams write into the same strings; the JSON in outText has already been parsed, and
    // errText collects restore errors for the failure message.
    QTextStream out(&outText), err(&errText);
    EXPECT_EQ(RunHeadlessQuarantine(home.paths, QuarantineAction::Restore,
                                    byId[kIds[1]]["id"].toInteger(), false, out, err), 0)
        << errText.toStdString();
    EXPECT_TRUE(fetchById(s, account, kIds[1]));
    EXPECT_EQ(RunHeadlessQuarantine(home.paths, QuarantineAction::Purge, byId[kIds[4]]["id"].toInteger(), false,
                                    out, err), 0);
    EXPECT_FALSE(QFileInfo::exists(byId[kIds[4]]["file"].toString()));
    // An ID with no entry makes the command exit with status 1.
    EXPECT_EQ(RunHeadlessQuarantine(home.paths, QuarantineAction::Purge, 999, false, out, err), 1);
    // Three kept, minus the one restored and the one purged, leaves only kIds[5].
    EXPECT_EQ(kept().size(), 1u);
}
