// The POP3 client's exact conversation against scripted servers: commands, refusals,
// drops, dot-unstuffing, reply limits, and values that must never reach the wire.
#include "mail/MailMessage.h"
#include "mail/Pop3Client.h"
#include "support/ScriptedServer.h"
#include "support/ThrownSessionError.h"
#include "support/TraceCapture.h"

#include <QStringList>
#include <gtest/gtest.h>

using qf::MailMessage;
using qf::Pop3Client;
using qf::SessionError;
using qf::test::ScriptedServer;
using qf::test::sessionError;
using qf::test::TraceCapture;

namespace {

// Pairs a scripted server with a client that is already pointed at it, with user alice and the
// given password. Nothing connects until the test calls connectAndLogin.
struct Scripted {
    ScriptedServer server;
    Pop3Client client;
    explicit Scripted(const char *scenario, const QByteArray &password = "alicepw")
    {
        EXPECT_TRUE(server.loadScenario(QString::fromLatin1(scenario)));
        client.setOptions(server.options());
        client.setUsername("alice");
        client.setPassword(password);
    }
};

} // namespace

TEST(Pop3Client, WholeSessionSendsExactlyTheseCommands)
{
    Scripted s("pop3-session.txt");
    s.client.connectAndLogin();
    ASSERT_TRUE(s.client.isConnected());
    // stat() returns the message count and the total size from the server's reply.
    const Pop3Client::Stat st = s.client.stat();
    EXPECT_EQ(st.count, 2);
    EXPECT_EQ(st.size, 4321);
    const QByteArray header = s.client.top(1);
    EXPECT_EQ(header, "From: Ivan <ivan@example.ru>\r\nSubject: hello\r\n world\r\n\r\n");
    EXPECT_EQ(MailMessage::parse(header).subject(), "hello world");
    // list(n) returns the size of message n.
    EXPECT_EQ(s.client.list(1), 1234);
    s.client.dele(1);
    EXPECT_EQ(s.client.list(2), -1);   // "+OK 2 not-a-number"
    s.client.quit();
    EXPECT_FALSE(s.client.isConnected());
    // A finished script with no mismatch means the client sent exactly the scripted commands, in
    // order.
    EXPECT_TRUE(s.server.finished());
    EXPECT_EQ(s.server.mismatch(), QString());
}

TEST(Pop3Client, EmptyTopHeaderThenRetr)
{
    Scripted s("pop3-top-empty-header.txt");
    s.client.connectAndLogin();
    const MailMessage fromTop = MailMessage::parse(s.client.top(1));
    // A TOP reply without any header lines parses to an empty message, after which the test falls
    // back to RETR.
    EXPECT_TRUE(fromTop.isEmpty());
    const MailMessage whole = MailMessage::parse(s.client.retr(1));
    EXPECT_FALSE(whole.isEmpty());
    EXPECT_EQ(whole.subject(), "from RETR");
    // rawHeader() keeps only the header of the full RETR text, not its body.
    EXPECT_EQ(whole.rawHeader(), "From: a@example.ru\r\nSubject: from RETR\r\n");
    s.client.quit();
    EXPECT_TRUE(s.server.finished());
    EXPECT_EQ(s.server.mismatch(), QString());
}

TEST(Pop3Client, RefusedDeleCarriesTheServerTextAndKeepsTheConnection)
{
    Scripted s("pop3-dele-refused.txt");
    s.client.connectAndLogin();
    const auto [kind, text] = sessionError([&] { s.client.dele(3); });
    EXPECT_EQ(kind, SessionError::Kind::Refused);
    // The error text is the server's whole -ERR line, and the connection stays open for further
    // commands.
    EXPECT_EQ(text, "-ERR Message is locked by another session");
    EXPECT_TRUE(s.client.isConnected());
    s.client.quit();
    EXPECT_TRUE(s.server.finished());
    EXPECT_EQ(s.server.mismatch(), QString());
}

TEST(Pop3Client, RefusedNoopIsAnError)
{
    Scripted s("pop3-noop-refused.txt");
    s.client.connectAndLogin();
    EXPECT_EQ(sessionError([&] { s.client.noop(); }).first, SessionError::Kind::Refused);
    // What a session then does: close without QUIT.
    s.client.abort();
    EXPECT_FALSE(s.client.isConnected());
    // The last thing the server received is NOOP, so abort() closed the connection without sending
    // QUIT.
    EXPECT_EQ(s.server.received().last(), "NOOP");
}

TEST(Pop3Client, DropInTheMiddleOfAMultiLineReply)
{
    Scripted s("pop3-drop-in-retr.txt");
    s.client.connectAndLogin();
    // A connection that drops during a multi-line reply gives a Network error and leaves the
    // client disconnected.
    EXPECT_EQ(sessionError([&] { s.client.retr(1); }).first, SessionError::Kind::Network);
    EXPECT_FALSE(s.client.isConnected());
    // quit() on the dropped connection fails with Network too; the client does not reconnect.
    EXPECT_EQ(sessionError([&] { s.client.quit(); }).first, SessionError::Kind::Network);
}

TEST(Pop3Client, DotUnstuffing)
{
    Scripted s("pop3-dot-stuffed.txt");
    s.client.connectAndLogin();
    // Lines that start with a dot are returned with the stuffing dot removed, and the terminating
    // dot line is not part of the result.
    EXPECT_EQ(s.client.retr(1), "Subject: dots\r\n\r\n.\r\n..\r\n.leading dot\r\nmiddle . dot\r\n");
    s.client.quit();
    EXPECT_EQ(s.server.mismatch(), QString());
}

TEST(Pop3Client, RefusedLoginOrGreetingLeavesTheClientDisconnected)
{
    for (const char *scenario : {"pop3-login-refused.txt", "pop3-greeting-refused.txt"}) {
        // A refused login and a refused greeting each end as a Refused error that carries the
        // server's -ERR text, with the client disconnected.
        Scripted s(scenario, "wrong");
        const auto [kind, text] = sessionError([&] { s.client.connectAndLogin(); });
        EXPECT_EQ(kind, SessionError::Kind::Refused) << scenario;
        EXPECT_TRUE(text.startsWith("-ERR")) << scenario;
        EXPECT_FALSE(s.client.isConnected()) << scenario;
        EXPECT_TRUE(s.server.finished()) << scenario;
        EXPECT_EQ(s.server.mismatch(), QString()) << scenario;
    }
}

TEST(Pop3Client, LineBreaksOrNulInCredentialsAreRefusedBeforeConnecting)
{
    const QList<std::pair<QByteArray, QByteArray>> cases = {
        {"alice", "pw\r\nDELE 1"}, {"alice", "pw\n"}, {"alice\r", "pw"}, {"alice", QByteArray("p\0w", 3)}};
    for (const auto &[login, password] : cases) {
        ScriptedServer server;
        ASSERT_TRUE(server.loadScenario("pop3-session.txt"));
        Pop3Client client;
        client.setOptions(server.options());
        client.setUsername(login);
        client.setPassword(password);
        EXPECT_EQ(sessionError([&] { client.connectAndLogin(); }).first, SessionError::Kind::Usage);
        EXPECT_FALSE(client.isConnected());
        // No connection is made at all: the credentials are checked before connecting.
        EXPECT_EQ(server.connections(), 0);
        EXPECT_TRUE(server.received().isEmpty());
    }
}

TEST(Pop3Client, OversizedTopReplyIsReadPastAndTheConversationGoesOn)
{
    Scripted s("pop3-top-too-large.txt");
    s.client.connectAndLogin();
    // An oversized TOP reply gives TooLarge, but the client reads past the rest of the reply, so
    // the connection stays in step.
    EXPECT_EQ(sessionError([&] { s.client.top(1); }).first, SessionError::Kind::TooLarge);
    EXPECT_TRUE(s.client.isConnected());
    // The next TOP gets its own reply, which shows that nothing from the oversized one was left in
    // the stream.
    EXPECT_EQ(s.client.top(2), "Subject: next\r\n\r\n");
}

TEST(Pop3Client, TraceShowsTheConversationWithThePasswordMasked)
{
    TraceCapture trace;
    {
        Scripted s("pop3-noop-refused.txt");
        s.client.setTrace(true);
        s.client.connectAndLogin();
        EXPECT_THROW(s.client.noop(), SessionError);
    }
    trace.stop();
    const QStringList &traced = trace.lines();
    EXPECT_TRUE(traced.contains(QStringLiteral("S: +OK POP3 ready"))) << traced.join('|').toStdString();
    EXPECT_TRUE(traced.contains(QStringLiteral("C: USER alice")));
    // PASS is traced with the password masked, while the USER line is traced in full.
    EXPECT_TRUE(traced.contains(QStringLiteral("C: PASS ****")));
    EXPECT_TRUE(traced.contains(QStringLiteral("S: -ERR Idle too long")));
    for (const QString &line : std::as_const(traced))
        EXPECT_FALSE(line.contains(QStringLiteral("alicepw"))) << line.toStdString();
}

TEST(Pop3Client, CommandsWithoutAConnectionFail)
{
    Pop3Client client;
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(sessionError([&] { client.stat(); }).first, SessionError::Kind::Network);
    // top(0) fails with Usage even without a connection, so the message number is checked before
    // the connection state.
    EXPECT_EQ(sessionError([&] { client.top(0); }).first, SessionError::Kind::Usage);
    client.abort();   // harmless when not connected
}
