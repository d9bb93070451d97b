// STARTTLS and sign-in refusals against scripted servers: whatever goes wrong before the
// handshake, the client stops with the reason for the user and sends no password.
#include "mail/ImapClient.h"
#include "mail/Pop3Client.h"
#include "platform/Codec.h"
#include "support/ScriptedServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace qf;
using qf::test::ScriptedServer;

namespace {

struct Row {
    const char *scenario;
    bool imap;
    bool startTls;
    SessionError::Kind kind;
    const char *userText;   // a part of the reason shown to the user (UTF-8)
};

template <typename Client>
SessionError attempt(Client &client)
{
    try {
        client.connectAndLogin();
    } catch (const SessionError &e) {
        return e;
    }
    ADD_FAILURE() << "signed in";
    return SessionError(SessionError::Kind::Usage, "<none>");
}

} // namespace

TEST(StartTlsScripted, FailsBeforeAnyPasswordIsSent)
{
    const Row rows[] = {
        {"pop3-stls-not-offered.txt", false, true, SessionError::Kind::Refused, "не предлагает шифрование STARTTLS"},
        {"pop3-stls-refused.txt", false, true, SessionError::Kind::Refused, "отказал в шифровании"},
        {"pop3-stls-injected.txt", false, true, SessionError::Kind::Protocol, "до начала шифрования"},
        {"imap-starttls-not-offered.txt", true, true, SessionError::Kind::Refused, "не предлагает шифрование STARTTLS"},
        {"imap-starttls-refused.txt", true, true, SessionError::Kind::Refused, "отказал в шифровании"},
        {"imap-starttls-injected.txt", true, true, SessionError::Kind::Protocol, "до начала шифрования"},
        // Not a STARTTLS mailbox: a plain connection to a server that refuses passwords in clear.
        {"imap-logindisabled.txt", true, false, SessionError::Kind::Refused, "не принимает пароль без шифрования"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.scenario);
        ScriptedServer server;
        ASSERT_TRUE(server.loadScenario(QString::fromLatin1(row.scenario)));
        TransportOptions o = server.options();
        o.startTls = row.startTls;
        const QByteArray password = "s3cr3t-PW";
        SessionError e(SessionError::Kind::Usage, "");
        bool connected = true;
        if (row.imap) {
            ImapClient client;
            client.setOptions(o);
            client.setUsername("alice");
            client.setPassword(password);
            e = attempt(client);
            connected = client.isConnected();
        } else {
            Pop3Client client;
            client.setOptions(o);
            client.setUsername("alice");
            client.setPassword(password);
            e = attempt(client);
            connected = client.isConnected();
        }
        EXPECT_EQ(e.kind(), row.kind) << e.message().toStdString();
        EXPECT_TRUE(fromWin1251(e.userText()).contains(QString::fromUtf8(row.userText)))
            << fromWin1251(e.userText()).toStdString();
        EXPECT_FALSE(connected);
        // Anything the client might still send (a handshake, a USER) arrives meanwhile.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(server.finished());
        EXPECT_EQ(server.mismatch(), QString());
        for (const QByteArray &line : server.received()) {
            EXPECT_FALSE(line.contains(password)) << line.toStdString();
            EXPECT_FALSE(line.startsWith("USER") || line.contains("LOGIN") || line.contains("AUTH"))
                << line.toStdString();
        }
    }
}
