// The line transport against scripted servers (time-out, close while waiting, line limit)
// and against Dovecot over TLS (trusted, unknown issuer, wrong host name).
#include "mail/LineTransport.h"
#include "support/DovecotServer.h"
#include "support/ScriptedServer.h"
#include "support/ThrownSessionError.h"
#include "support/TraceCapture.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using qf::LineTransport;
using qf::SessionError;
using qf::TransportOptions;
using qf::test::DovecotServer;
using qf::test::ScriptedServer;
using qf::test::sessionError;
using qf::test::TraceCapture;

// The argument to options() is the wait limit for the transport; at 3000 here, the read must
// outlast whatever pause the scenario puts before the greeting and still return the greeting line.
TEST(LineTransport, ReadsLinesAndWaitsLongerThanTheServerPause)
{
    ScriptedServer server;
    ASSERT_TRUE(server.loadScenario("pop3-slow-greeting.txt"));
    LineTransport t;
    t.connectToHost(server.options(3000));
    EXPECT_TRUE(t.isConnected());
    EXPECT_EQ(t.readLine(), "+OK POP3 ready");
}

// With a 300 limit against a server that never speaks, readLine must throw Timeout, and the
// connection must be gone afterwards.
TEST(LineTransport, SilentServerTimesOut)
{
    ScriptedServer server;
    ASSERT_TRUE(server.loadScenario("pop3-silent.txt"));
    LineTransport t;
    t.connectToHost(server.options(300));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(sessionError([&] { t.readLine(); }).first, SessionError::Kind::Timeout);
    // Only a lower bound, 50 below the limit: it proves the wait was not cut short, without
    // failing on a slow machine.
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_FALSE(t.isConnected());
}

// The limit of 10000 would outlast the test, so only the timer's close can end the wait.
TEST(LineTransport, CloseFromATimerEndsTheWaitAtOnce)
{
    ScriptedServer server;
    ASSERT_TRUE(server.loadScenario("pop3-silent.txt"));
    LineTransport t;
    t.connectToHost(server.options(10000));
    // A single-shot timer fires only while an event loop runs, so this close reaching the
    // transport shows that readLine keeps processing events while it blocks.
    QTimer::singleShot(100, &t, [&t] { t.close(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(sessionError([&] { t.readLine(); }).first, SessionError::Kind::Closed);
    // The bound of 5000 sits far below the limit of 10000, which separates an end caused by the
    // close from a time-out.
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_FALSE(t.isConnected());
    // Later calls fail the same way until the next connect.
    EXPECT_EQ(sessionError([&] { t.writeLine("NOOP"); }).first, SessionError::Kind::Closed);
}

// The greeting line exceeds the transport's line limit, so readLine throws TooLarge and drops the
// connection instead of buffering the whole line.
TEST(LineTransport, TenMegabyteLineIsAnErrorNotMemory)
{
    ScriptedServer server;
    ASSERT_TRUE(server.loadScenario("pop3-huge-greeting.txt"));
    LineTransport t;
    t.connectToHost(server.options(5000));
    EXPECT_EQ(sessionError([&] { t.readLine(); }).first, SessionError::Kind::TooLarge);
    EXPECT_FALSE(t.isConnected());
}

TEST(LineTransport, RefusesAbsurdByteCountsAndLineBreaksInCommands)
{
    ScriptedServer server;
    ASSERT_TRUE(server.loadScenario("pop3-silent.txt"));
    LineTransport t;
    t.connectToHost(server.options(1000));
    // An embedded CR LF would put a second command ("DELE 1") on the wire, so writeLine refuses
    // the text as a Usage error.
    EXPECT_EQ(sessionError([&] { t.writeLine("USER a\r\nDELE 1"); }).first, SessionError::Kind::Usage);
    // A byte count one above kMaxBytes is refused as TooLarge before anything is read.
    EXPECT_EQ(sessionError([&] { t.readBytes(LineTransport::kMaxBytes + 1); }).first,
              SessionError::Kind::TooLarge);
    // An empty list here shows that both refusals happen before any byte is sent.
    EXPECT_EQ(server.received(), QList<QByteArray>{});
}

TEST(LineTransport, TraceMasksLoginCommandsEvenWithoutAMaskedText)
{
    TraceCapture trace;
    {
        ScriptedServer server;
        // Lines prefixed "C: " are what the server expects to receive from the client; this script
        // never answers.
        ASSERT_TRUE(server.setScript("C: a1 LOGIN alice secret1\nC: pass secret2\nC: NOOP\n"));
        LineTransport t;
        t.setTrace(true);
        t.connectToHost(server.options(300));
        t.writeLine("a1 LOGIN alice secret1");
        t.writeLine("pass secret2");
        // The second argument is the text written to the trace in place of the command itself.
        t.writeLine("NOOP", "NOOP (keep-alive)");
        // The read lasts until the 300 limit, which gives the server time to take all three lines
        // before the scope closes it.
        EXPECT_THROW(t.readLine(), SessionError);   // let the server read; it never answers
        EXPECT_EQ(server.mismatch(), QString());
        EXPECT_TRUE(server.finished());
    }
    trace.stop();
    const QStringList &traced = trace.lines();
    // Masking keeps the tag and verb and replaces the rest with ****, for LOGIN and for lowercase
    // pass alike, even though neither write passed a trace text.
    EXPECT_TRUE(traced.contains(QStringLiteral("C: a1 LOGIN ****"))) << traced.join('|').toStdString();
    EXPECT_TRUE(traced.contains(QStringLiteral("C: pass ****")));
    EXPECT_TRUE(traced.contains(QStringLiteral("C: NOOP (keep-alive)")));
    // Neither password appears in any traced line.
    EXPECT_FALSE(traced.join(' ').contains(QStringLiteral("secret")));
}

TEST(LineTransport, ReadsExactByteCountsAcrossLines)
{
    ScriptedServer server;
    // The literal announces 5 bytes, and the count runs across a line break.
    ASSERT_TRUE(server.setScript("S: * 1 FETCH {5}\nS: ab\nS: rest\n"));
    LineTransport t;
    t.connectToHost(server.options(2000));
    EXPECT_EQ(t.readLine(), "* 1 FETCH {5}");
    // The CR LF between the lines counts toward the bytes: "ab" (2), CR LF (2) and "r" (1) make 5.
    EXPECT_EQ(t.readBytes(5), "ab\r\nr");
    // The next readLine resumes right after the fifth byte, in the middle of the server's line.
    EXPECT_EQ(t.readLine(), "est");
}

TEST(LineTransport, ConnectionRefusedIsANetworkError)
{
    quint16 port;
    {
        // Once the server is destroyed its port is closed again, so a connect to it is refused.
        ScriptedServer gone;   // a port that was just free again
        port = gone.port();
    }
    LineTransport t;
    TransportOptions o;
    o.host = QStringLiteral("127.0.0.1");
    o.port = port;
    o.timeoutMs = 2000;
    // A refused connect surfaces as a Network error, within the 2000 limit.
    EXPECT_EQ(sessionError([&] { t.connectToHost(o); }).first, SessionError::Kind::Network);
}

TEST(LineTransportTls, TrustedServerByAddressAndByName)
{
    QF_SHARED_DOVECOT(dovecot);
    // Connecting by IP address and by DNS name must both verify, so the server certificate has to
    // cover both.
    for (const QString host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
        TransportOptions o = dovecot.options(DovecotServer::Service::Pop3s);
        o.host = host;
        LineTransport t;
        t.connectToHost(o);
        EXPECT_TRUE(t.isConnected()) << host.toStdString();
        EXPECT_TRUE(t.readLine().startsWith("+OK")) << host.toStdString();
    }
}

// The certsDir option controls which certificate authorities are trusted for the connection.
TEST(LineTransportTls, UnknownIssuerIsRefused)
{
    QF_SHARED_DOVECOT(dovecot);
    QTemporaryDir otherCa;
    qf::test::TestCa stranger(otherCa.path() + QStringLiteral("/ca"));
    ASSERT_TRUE(stranger.ok()) << stranger.error().toStdString();
    QTemporaryDir empty;
    // No extra certificates at all, and a folder that trusts some other CA.
    for (const QString dir : {empty.path(), otherCa.path() + QStringLiteral("/ca")}) {
        TransportOptions o = dovecot.options(DovecotServer::Service::Imaps);
        o.certsDir = dir;
        LineTransport t;
        // A failed verification is reported as a Network error, with "certificate" in its text.
        const auto [kind, message] = sessionError([&] { t.connectToHost(o); });
        EXPECT_EQ(kind, SessionError::Kind::Network);
        EXPECT_TRUE(message.contains("certificate")) << message.toStdString();
        // After a refused handshake the transport is left disconnected.
        EXPECT_FALSE(t.isConnected());
    }
}

TEST(LineTransportTls, WrongHostNameIsRefused)
{
    // This test starts its own server with a different certificate instead of the shared one, so
    // it needs dovecot to be installed.
    if (!DovecotServer::installed())
        GTEST_SKIP() << "dovecot is not installed";
    DovecotServer::Options opts;
    // The certificate names only mail.invalid and lists no IP address, so it cannot match the host
    // that options() gives.
    opts.certDnsNames = {QStringLiteral("mail.invalid")};
    opts.certIps = {};
    DovecotServer wrongHost(opts);
    ASSERT_TRUE(wrongHost.isRunning()) << wrongHost.error().toStdString();
    LineTransport t;
    const auto [kind, message] =
        sessionError([&] { t.connectToHost(wrongHost.options(DovecotServer::Service::Pop3s)); });
    EXPECT_EQ(kind, SessionError::Kind::Network);
    EXPECT_TRUE(message.contains("certificate")) << message.toStdString();
    EXPECT_FALSE(t.isConnected());
}
