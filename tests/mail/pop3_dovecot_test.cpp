// The POP3 client against a real Dovecot: login over POP3 and POP3S, STAT, TOP, LIST,
// RETR, and what DELE does with QUIT and without it.
#include "mail/MailMessage.h"
#include "mail/Pop3Client.h"
#include "support/DovecotServer.h"

#include <gtest/gtest.h>

using qf::MailMessage;
using qf::Pop3Client;
using qf::SessionError;
using qf::test::DovecotServer;

namespace {

// Hands the client the server's transport options for the chosen service plus the user's login and
// password. It does not connect, so each test calls connectAndLogin itself afterwards.
void setUp(Pop3Client &client, const DovecotServer &server, const DovecotServer::User &user,
           DovecotServer::Service service = DovecotServer::Service::Pop3)
{
    client.setOptions(server.options(service));
    client.setUsername(user.login);
    client.setPassword(user.password);
}

QByteArray crlf(QByteArray lfText)
{
    // The stored copies the tests read back have LF line ends, while the POP3 replies compared
    // against them have CR LF. The parameter is taken by value, so replace changes only this copy;
    // e.g. "A\n\nB\n" becomes "A\r\n\r\nB\r\n".
    return lfText.replace("\n", "\r\n");
}

} // namespace

TEST(Pop3Dovecot, ReadsHeadersSizesAndMessagesPlainAndTls)
{
    QF_SHARED_DOVECOT(dovecot);
    // A new user on each pass keeps every mailbox at exactly the two delivered fixtures, so STAT's
    // count of 2 holds for both services.
    for (auto service : {DovecotServer::Service::Pop3, DovecotServer::Service::Pop3s}) {
        const DovecotServer::User user = dovecot.newUser();
        ASSERT_TRUE(dovecot.deliverFixture(user.login, QStringLiteral("plain-ascii.eml")));
        ASSERT_TRUE(dovecot.deliverFixture(user.login, QStringLiteral("dotted-body.eml")));
        Pop3Client client;
        setUp(client, dovecot, user, service);
        client.connectAndLogin();
        ASSERT_TRUE(client.isConnected());
        const Pop3Client::Stat st = client.stat();
        EXPECT_EQ(st.count, 2);
        EXPECT_GT(st.size, 0);

        const MailMessage first = MailMessage::parse(client.top(1));
        EXPECT_EQ(first.subject(), "Quarterly report");
        EXPECT_EQ(first.fromAddress(), "bob@example.org");
        EXPECT_EQ(first.messageId(), "<plain-1@example.org>");
        const QByteArray stored = dovecot.messages(user.login).at(0);
        // Adding 1 to indexOf("\n\n") keeps the LF that ends the last header line and drops the
        // blank separator. E.g. in "A: 1\n\nbody" indexOf gives 4, left(5) is "A: 1\n", and crlf
        // turns that into "A: 1\r\n".
        EXPECT_EQ(first.rawHeader(), crlf(stored.left(stored.indexOf("\n\n") + 1)));
        // LIST gives the size with CR LF line ends, so it is compared with the converted length,
        // not the stored one.
        EXPECT_EQ(client.list(1), crlf(stored).size());

        // Body lines starting with "." survive the stuffing on the wire.
        EXPECT_EQ(client.retr(2), crlf(dovecot.messages(user.login).at(1)));
        // After QUIT the client must report itself disconnected, so the next pass starts from a
        // new client.
        client.quit();
        EXPECT_FALSE(client.isConnected());
    }
}

TEST(Pop3Dovecot, WrongPasswordIsRefused)
{
    QF_SHARED_DOVECOT(dovecot);
    const DovecotServer::User user = dovecot.newUser();
    Pop3Client client;
    // The braced pair builds a User with the real login and a wrong password, in the member order
    // login then password.
    setUp(client, dovecot, {user.login, "not-the-password"});
    try {
        client.connectAndLogin();
        FAIL() << "login accepted";
    } catch (const SessionError &e) {
        // The failure must be classed as a refusal, and its message must not echo the password
        // that was sent.
        EXPECT_EQ(e.kind(), SessionError::Kind::Refused);
        EXPECT_FALSE(e.message().contains("not-the-password"));
    }
    EXPECT_FALSE(client.isConnected());
}

TEST(Pop3Dovecot, DeleThenQuitRemovesDeleThenAbortKeeps)
{
    QF_SHARED_DOVECOT(dovecot);
    const DovecotServer::User user = dovecot.newUser();
    // After a deletion the message numbers shift, so only these distinct Message-IDs show which
    // message went.
    for (const char *id : {"<m1@x>", "<m2@x>", "<m3@x>"})
        ASSERT_TRUE(dovecot.deliver(user.login, QByteArray("Message-ID: ") + id + "\n\nbody\n"));

    Pop3Client client;
    setUp(client, dovecot, user);
    client.connectAndLogin();
    client.dele(2);
    // abort closes without QUIT, so the session never reaches POP3's UPDATE state and the DELE
    // mark is dropped. All three messages stay.
    client.abort();
    EXPECT_EQ(dovecot.messages(user.login).size(), 3);

    // The same client reconnects after abort; the new session numbers the messages 1 to 3 again.
    client.connectAndLogin();
    EXPECT_EQ(client.stat().count, 3);
    client.dele(2);
    EXPECT_THROW(client.top(2), SessionError);   // a marked message is gone for the session
    // Only QUIT commits the mark: message 2 goes, and 1 and 3 remain in their order.
    client.quit();
    const QList<QByteArray> left = dovecot.messages(user.login);
    ASSERT_EQ(left.size(), 2);
    EXPECT_TRUE(left.at(0).contains("<m1@x>"));
    EXPECT_TRUE(left.at(1).contains("<m3@x>"));
}

TEST(Pop3Dovecot, PipelinedWalkReadsWhatOneAtATimeReads)
{
    QF_SHARED_DOVECOT(dovecot);
    const DovecotServer::User user = dovecot.newUser();
    constexpr int kCount = 70;   // past two windows of TOPs sent ahead
    for (int i = 1; i <= kCount; ++i)
        ASSERT_TRUE(dovecot.deliver(user.login, "Subject: m" + QByteArray::number(i) + "\nMessage-ID: <" + QByteArray::number(i)
                                                   + "@x>\n\n" + QByteArray(i * 7, 'b') + "\n"));

    struct Read {
        QList<QByteArray> headers;
        QVector<qint64> sizes;
        QVector<qint64> listEach;
    };
    // Both walks make the same calls and differ only in the read-ahead flag. The test passes only
    // if headers, bulk sizes and single LIST sizes come out identical.
    const auto walk = [&](bool ahead) {
        Pop3Client client;
        setUp(client, dovecot, user);
        client.connectAndLogin();
        EXPECT_TRUE(client.pipelining()) << "Dovecot announces PIPELINING";
        client.setReadAheadAllowed(ahead);
        Read r;
        // listAll takes the count from STAT and returns one size per message. These sizes are
        // checked at the end against the LIST n answers.
        r.sizes = client.listAll(client.stat().count);
        client.startReadAhead(kCount);
        for (int n = 1; n <= kCount; ++n) {
            r.headers << client.top(n);
            r.listEach << client.list(n);   // with read-ahead, the LIST n sent beside the TOP
            // The DELE at 20 and the NOOP at 40 put other commands among pipelined ones, and each
            // reply must still reach its own request.
            if (n == 20)
                client.dele(5);   // behind the TOPs sent ahead, answered after them
            if (n == 40)
                client.noop();
        }
        client.abort();   // no QUIT: the deletion is not kept
        return r;
    };
    const Read ahead = walk(true);
    const Read plain = walk(false);
    ASSERT_EQ(ahead.headers.size(), kCount);
    EXPECT_EQ(ahead.headers, plain.headers);
    EXPECT_EQ(ahead.sizes, plain.sizes);
    EXPECT_EQ(ahead.listEach, plain.listEach);
    // Index 69 is message 70, since reading starts at 1. TOP returns the headers with CR LF and
    // the blank separator but no body line.
    EXPECT_EQ(ahead.headers.at(69), "Subject: m70\r\nMessage-ID: <70@x>\r\n\r\n");
    EXPECT_EQ(plain.sizes, plain.listEach) << "one LIST gives what LIST n gives";
}
