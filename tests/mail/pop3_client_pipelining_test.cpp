// The POP3 client's ordered command stream against scripted servers: CAPA, the bare LIST
// and its bounds, the window of TOPs sent ahead, and the replies dropped before QUIT's.
#include "mail/Pop3Client.h"
#include "support/ScriptedServer.h"
#include "support/ThrownSessionError.h"

#include <gtest/gtest.h>

using qf::Pop3Client;
using qf::SessionError;
using qf::test::ScriptedServer;
using qf::test::sessionError;

namespace {

const QByteArray kLogin = "S: +OK ready\nC: USER alice\nS: +OK\nC: PASS alicepw\nS: +OK\n";

QByteArray num(int n)
{
    return QByteArray::number(n);
}

QByteArray topReply(int k)
{
    return "S: +OK\nS: Subject: m" + num(k) + "\nS:\nS: .\n";
}

QByteArray listReply(int k)
{
    return "S: +OK " + num(k) + " 10\n";
}

void logIn(Pop3Client &client, const ScriptedServer &server)
{
    client.setOptions(server.options());
    client.setUsername("alice");
    client.setPassword("alicepw");
    client.connectAndLogin();
}

} // namespace

// A walk over three windows' worth: a window of TOPs (each with its LIST) goes out in one
// batch; once half of them are taken, the next half; the rest of the replies are read and
// checked before QUIT goes out.
TEST(Pop3Pipelining, WindowOfTopsAheadAndQuitAfterTheRest)
{
    constexpr int depth = Pop3Client::kPipelineDepth, half = depth / 2;
    QByteArray script = kLogin + "C: CAPA\nS: +OK\nS: top\nS: pipelining\nS: .\n";
    for (int k = 1; k <= depth; ++k)
        script += "C: TOP " + num(k) + " 0\nC: LIST " + num(k) + "\n";
    script += "QUIET 100\n";
    for (int k = 1; k <= half; ++k)
        script += topReply(k) + listReply(k);
    for (int k = depth + 1; k <= depth + half; ++k)
        script += "C: TOP " + num(k) + " 0\nC: LIST " + num(k) + "\n";
    script += "QUIET 100\n" + topReply(half + 1) + listReply(half + 1);
    for (int k = half + 2; k <= depth + half; ++k)
        script += topReply(k) + listReply(k);
    script += "C: QUIT\nS: +OK bye\n";
    ScriptedServer server;
    ASSERT_TRUE(server.setScript(script));
    Pop3Client client;
    logIn(client, server);
    EXPECT_TRUE(client.pipelining());
    client.startReadAhead(3 * depth);
    for (int k = 1; k <= half + 1; ++k)
        EXPECT_EQ(client.top(k), "Subject: m" + num(k) + "\r\n\r\n");
    client.quit();
    EXPECT_FALSE(client.isConnected());
    EXPECT_TRUE(server.finished());
    EXPECT_EQ(server.mismatch(), QString());
}

TEST(Pop3Pipelining, BareListing)
{
    struct Case {
        const char *name;
        QByteArray reply;
        QVector<qint64> sizes;
        SessionError::Kind error;   // Usage: none
        bool connectedAfter;
    };
    const Case cases[] = {
        {"entries missing, not numbers, out of range", "S: +OK 4 messages\nS: 1 100\nS: 2 x\nS: 4  50\nS: 99 7\nS: 0 5\nS: junk\nS: .\n",
         {100, -1, -1, 50}, SessionError::Kind::Usage, true},
        {"refused", "S: -ERR no listing\n", {}, SessionError::Kind::Refused, true},
        {"longer than four messages can need", "S: +OK\nS: 1 100\nBIGLINE 5000\nS: .\n", {}, SessionError::Kind::TooLarge, false},
        {"cut off", "S: +OK\nS: 1 100\nX\n", {}, SessionError::Kind::Network, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        ASSERT_TRUE(server.setScript(kLogin + "C: LIST\n" + c.reply));
        Pop3Client client;
        logIn(client, server);
        if (c.error == SessionError::Kind::Usage)
            EXPECT_EQ(client.listAll(4), c.sizes);
        else
            EXPECT_EQ(sessionError([&] { client.listAll(4); }).first, c.error);
        EXPECT_EQ(client.isConnected(), c.connectedAfter);
        EXPECT_EQ(server.mismatch(), QString());
    }
    // Room grows with the entries that arrive, not with the count STAT announced: one entry
    // for a message two million lines away costs nothing.
    {
        ScriptedServer server;
        ASSERT_TRUE(server.setScript(kLogin + "C: LIST\nS: +OK\nS: 1 100\nS: 1999999 5\nS: 2 7\nS: .\n"));
        Pop3Client client;
        logIn(client, server);
        EXPECT_EQ(client.listAll(Pop3Client::kMaxListedMessages), (QVector<qint64>{100, 7}));
    }
    // A STAT count no listing is held for is refused before anything is sent.
    Pop3Client idle;
    EXPECT_EQ(sessionError([&] { idle.listAll(Pop3Client::kMaxListedMessages + 1); }).first,
              SessionError::Kind::Usage);
}

// CAPA refused: no extensions, no read-ahead, and the TOP goes out alone.
TEST(Pop3Pipelining, RefusedCapaMeansOneCommandAtATime)
{
    ScriptedServer server;
    ASSERT_TRUE(server.setScript(kLogin + "C: CAPA\nS: -ERR unknown command\nC: TOP 1 0\nQUIET 100\n" + topReply(1)
                                 + "C: TOP 2 0\nQUIET 100\n" + topReply(2)));
    Pop3Client client;
    logIn(client, server);
    client.startReadAhead(2);
    EXPECT_TRUE(client.capabilities().isEmpty());
    EXPECT_FALSE(client.pipelining());
    client.top(1);
    client.top(2);
    EXPECT_TRUE(server.finished());
    EXPECT_EQ(server.mismatch(), QString());
    EXPECT_EQ(server.received().count("CAPA"), 1) << "asked once per connection";
}
