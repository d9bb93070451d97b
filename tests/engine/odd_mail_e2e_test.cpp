// Whole checks against a real Dovecot with mail that once stopped a mailbox's filtering or
// endangered a letter: one message with a 2 MB header among spam (POP3 and IMAP), and a
// message another client only flagged \Deleted, which our checks must leave to it.
#include "engine/SessionSteps.h"
#include "mail/ImapClient.h"
#include "platform/Codec.h"
#include "support/DovecotServer.h"
#include "support/MailboxHome.h"
#include "support/MixedMail.h"
#include "support/TempHome.h"
#include "support/WholeCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qf;
using test::Checked;
using test::DovecotServer;
using test::runCheck;
using Service = DovecotServer::Service;

namespace {

const QByteArray kBox = "alice@example.ru";
const auto &kIds = test::kMixedIds;

// A black-listed sender's message whose header block is about 2 MB.
QByteArray hugeHeaderMessage()
{
    QByteArray m = "From: Black <black@spam.example>\nTo: alice@example.ru\nSubject: huge\n"
                   "Message-ID: <huge-1@spam.example>\n";
    const QByteArray pad = "X-Pad: " + QByteArray(90, 'p') + "\n";
    while (m.size() < 2 * 1024 * 1024)
        m += pad;
    return m + "\nbody\n";
}

struct OddMail : test::MixedMailFixture {
    test::TempHome home;

    void writeHome(DovecotServer &s, Service service)
    {
        const test::MailboxHome folder(home.paths);
        QString error;
        ASSERT_TRUE(folder.writeMailboxes({test::dovecotMailbox(s, service, kBox, account)}, &error))
            << error.toStdString();
        ASSERT_TRUE(test::writeMixedMailLists(home.paths, &error)) << error.toStdString();
    }
    int messagesLeft(DovecotServer &s) const { return int(s.messages(account.login).size()); }
};

} // namespace

// The huge header is message 3: it is read past and named in the memo, and every other spam
// of the mailbox is still deleted; the huge message itself stays, unjudged.
TEST_F(OddMail, HugeHeaderAmongSpamIsSkippedAndTheRestFiltered)
{
    QF_SHARED_DOVECOT(s);
    for (const Service service : {Service::Pop3, Service::Imap}) {
        SCOPED_TRACE(service == Service::Pop3 ? "POP3" : "IMAP");
        account = s.newUser();
        ASSERT_FALSE(account.login.isEmpty());
        for (int i = 0; i < 6; ++i) {
            if (i == 2)
                ASSERT_TRUE(s.deliver(account.login, hugeHeaderMessage()));
            ASSERT_TRUE(s.deliverFixture(account.login, QString::fromLatin1(test::kMixedFixtures[i])));
        }
        writeHome(s, service);
        test::DeletionPorts ui;
        const Checked got = runCheck(home.paths, {1, false}, ui);
        EXPECT_EQ(left(s), (std::vector<std::string>{kIds[0], kIds[2], kIds[3]}));
        EXPECT_EQ(messagesLeft(s), 4) << "the unjudged message stays";
        EXPECT_TRUE(got.memo.contains(NotJudgedLine(3)));
        EXPECT_EQ(got.summary, std::vector<std::string>{"alice@example.ru:7/5/3/3"});
    }
}

// Another client flagged the white-listed letter \Deleted and left it for its user to undelete
// or expunge. A learning check (deletes nothing) and a filtering check (deletes spam) both
// leave it on the server.
TEST_F(OddMail, AnotherClientsDeletedFlagIsLeftAlone)
{
    QF_SHARED_DOVECOT(s);
    seed(s);
    {
        ImapClient other;
        other.setOptions(s.options(Service::Imap));
        other.setUsername(account.login);
        other.setPassword(account.password);
        other.connectAndLogin();
        other.select("INBOX");
        ASSERT_EQ(other.storeDeleted(other.uid(0)), ImapClient::StoreResult::Flagged);
        other.logout();   // no EXPUNGE: the flag is all it leaves
    }
    writeHome(s, Service::Imap);
    test::DeletionPorts ui;
    runCheck(home.paths, {0, false}, ui);
    EXPECT_EQ(messagesLeft(s), 6) << "learning deletes nothing and expunges nothing";
    runCheck(home.paths, {1, false}, ui);
    EXPECT_EQ(left(s), (std::vector<std::string>{kIds[0], kIds[2], kIds[3]}))
        << "the spam is gone, the flagged letter is not";
}
