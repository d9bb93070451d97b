// SASL for OAuth2 tokens: the encodings against the RFC's and Google's examples, the choice
// of mechanism, the error challenge's status, and the clients' exchanges (the challenge
// answered, a refused token renewed once, no token in the trace).
#include "mail/ImapClient.h"
#include "mail/Pop3Client.h"
#include "mail/SaslOAuth.h"
#include "platform/Codec.h"
#include "support/ScriptedServer.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

using namespace qf;
using test::ScriptedServer;
using test::TraceCapture;

TEST(SaslOAuth, InitialResponsesMatchThePublishedExamples)
{
    // Each row gives the inputs to OAuthInitialResponse and the base64 text it must return. Host
    // and port take part only in the OAUTHBEARER form.
    struct Case {
        OAuthMechanism mechanism;
        QByteArray user, token;
        QString host;
        quint16 port;
        QByteArray expected;
    } const cases[] = {
        // RFC 7628 section 4.1
        {OAuthMechanism::OAuthBearer, "user@example.com", "vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==",
         "server.example.com", 143,
         "bixhPXVzZXJAZXhhbXBsZS5jb20sAWhvc3Q9c2VydmVyLmV4YW1wbGUuY29tAXBvcnQ9MTQzAWF1dGg9QmVhcmVyIHZGOWRmdDRxbVRjMk52YjNS"
         "bGNrQmhiSFJoZG1semRHRXVZMjl0Q2c9PQEB"},
        // RFC 5801's saslname: "=" and "," of the user are escaped; no host or port given
        {OAuthMechanism::OAuthBearer, "a=b,c", "t", QString(), 0, "bixhPWE9M0RiPTJDYywBYXV0aD1CZWFyZXIgdAEB"},
        // Google's XOAUTH2 example
        {OAuthMechanism::XOAuth2, "someuser@example.com", "ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg",
         "imap.gmail.com", 993,
         "dXNlcj1zb21ldXNlckBleGFtcGxlLmNvbQFhdXRoPUJlYXJlciB5YTI5LnZGOWRmdDRxbVRjMk52YjNSbGNrQmhkSFJoZG1semRHRXVZMjl0"
         "Q2cBAQ=="},
    };
    // The user name is streamed with a failure so that a mismatch names its row.
    for (const Case &c : cases)
        EXPECT_EQ(OAuthInitialResponse(c.mechanism, c.user, c.token, c.host, c.port), c.expected) << c.user.constData();
    // Tokens that must be rejected before encoding: empty, with a space, with a control byte, with
    // a leading "=", or with CR LF followed by an IMAP command that would split the command line.
    for (const QByteArray &bad : {QByteArray(), QByteArray("two words"), QByteArray("tok\x01"), QByteArray("=lead"),
                                  QByteArray("line\r\nA1 LOGOUT")}) {
        try {
            OAuthInitialResponse(OAuthMechanism::XOAuth2, "alice", bad, QString(), 0);
            ADD_FAILURE() << "accepted " << bad.constData();
        } catch (const SessionError &e) {
            // Each bad token must raise a Usage error, not a refusal or protocol error, since the
            // caller's input is what is wrong.
            EXPECT_EQ(e.kind(), SessionError::Kind::Usage);
        }
    }
    EXPECT_EQ(OAuthErrorAcknowledgement(OAuthMechanism::OAuthBearer), "AQ==");   // base64 of 0x01
    // XOAUTH2 answers an error challenge with an empty response, unlike OAUTHBEARER's single byte.
    EXPECT_EQ(OAuthErrorAcknowledgement(OAuthMechanism::XOAuth2), "");
}

TEST(SaslOAuth, MechanismChoiceAndChallengeStatus)
{
    // OAUTHBEARER wins over XOAUTH2 when both are offered, even though XOAUTH2 comes first in the
    // list.
    EXPECT_EQ(ChooseOAuthMechanism({"PLAIN", "XOAUTH2", "OAUTHBEARER"}), OAuthMechanism::OAuthBearer);
    // Mechanism names match regardless of case.
    EXPECT_EQ(ChooseOAuthMechanism({"plain", "xoauth2"}), OAuthMechanism::XOAuth2);
    // None is returned when no OAuth mechanism is offered.
    EXPECT_EQ(ChooseOAuthMechanism({"PLAIN", "LOGIN"}), OAuthMechanism::None);

    // Rows pair a base64 error challenge with the status OAuthErrorStatus must return. A numeric
    // JSON status comes back as text, and a non-JSON payload comes back decoded with its control
    // byte shown as "?". Text that is not base64 is returned unchanged, and a 200-character status
    // is cut to 80 characters plus "...".
    const struct {
        QByteArray challenge, status;
    } cases[] = {
        {QByteArray(R"({"status":"invalid_token","scope":"mail"})").toBase64(), "invalid_token"},
        {"eyJzdGF0dXMiOiI0MDEiLCJzY2hlbWVzIjoiYmVhcmVyIiwic2NvcGUiOiJtYWlsIn0=", "401"},   // Dovecot, XOAUTH2
        {QByteArray(R"({"status":401})").toBase64(), "401"},
        {QByteArray("not json\x01").toBase64(), "not json?"},
        {"***not base64***", "***not base64***"},
        {QByteArray(R"({"status":")" + QByteArray(200, 'x') + "\"}").toBase64(), QByteArray(80, 'x') + "..."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OAuthErrorStatus(c.challenge), c.status) << c.challenge.constData();

    EXPECT_NO_THROW(CheckOAuthChannel(false, QStringLiteral("127.0.0.1")));
    EXPECT_NO_THROW(CheckOAuthChannel(false, QStringLiteral("localhost")));
    EXPECT_NO_THROW(CheckOAuthChannel(true, QStringLiteral("imap.example.ru")));
    EXPECT_THROW(CheckOAuthChannel(false, QStringLiteral("imap.example.ru")), SessionError);
}

TEST(SaslOAuth, ImapAnswersTheChallengeAndSignsInWithTheRenewedToken)
{
    ScriptedServer server;
    ASSERT_TRUE(server.loadScenario(QStringLiteral("imap-xoauth2-renewed.txt")));
    ImapClient client;
    client.setOptions(server.options());
    client.setUsername("alice");
    QList<QByteArray> statuses;
    // setOAuth takes the first token, a callback that receives the refusal's status and returns a
    // new token, and a third value left empty here.
    client.setOAuth({"old.token",
                     [&](const QByteArray &status) {
                         statuses << status;
                         return QByteArray("fresh.token");
                     },
                     {}});
    client.setTrace(true);
    // The capture is made after setTrace and before connecting, so it holds every traced line of
    // the login and logout.
    TraceCapture trace;
    client.connectAndLogin();
    client.logout();
    // The scenario file fixes the whole exchange. mismatch() stays empty only if the client sent
    // what the script expects, and the callback must run once with status "401".
    EXPECT_EQ(statuses, QList<QByteArray>{"401"});
    EXPECT_EQ(server.mismatch(), QString());
    EXPECT_TRUE(server.finished());
    EXPECT_EQ(trace.lines().filter(QLatin1String("****")).size(), 2);   // the two responses, masked
    // Each line is checked for the base64 prefix and for "token", which both "old.token" and
    // "fresh.token" contain, so neither token may appear unmasked.
    for (const QString &line : trace.lines())
        EXPECT_FALSE(line.contains(QLatin1String("dXNlcj1h")) || line.contains(QLatin1String("token")))
            << line.toStdString();
}

// The first token is refused with a challenge, and the renewed token is 300 bytes long. The
// scenario refuses that one too, so the client must stop after one renewal instead of looping.
TEST(SaslOAuth, Pop3SendsALongTokenAfterTheChallengeAndGivesUpAfterTheSecondRefusal)
{
    ScriptedServer server;
    ASSERT_TRUE(server.loadScenario(QStringLiteral("pop3-xoauth2-refused-twice.txt")));
    Pop3Client client;
    client.setOptions(server.options());
    client.setUsername("alice");
    int renewals = 0;
    client.setOAuth({"short",
                     [&](const QByteArray &status) {
                         // The first refusal's challenge carries status "invalid_token", and this
                         // value reaches the callback.
                         EXPECT_EQ(status, "invalid_token");
                         ++renewals;
                         return QByteArray(300, 'L');
                     },
                     w("войдите заново где-нибудь")});
    try {
        client.connectAndLogin();
        ADD_FAILURE() << "signed in";
    } catch (const SessionError &e) {
        EXPECT_EQ(e.kind(), SessionError::Kind::Refused);
        // The second refusal came without a challenge: its reply text is the status.
        EXPECT_EQ(fromWin1251(e.userText()),
                  QStringLiteral("сервер не принял токен OAuth2 ([AUTH] Authentication failed.); войдите заново где-нибудь"));
    }
    // Exactly one renewal: the second refusal ends the login with a Refused error and does not
    // call the callback again.
    EXPECT_EQ(renewals, 1);
    // The client must be disconnected after the failure, and the server must have reached the end
    // of its script with no mismatch.
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(server.mismatch(), QString());
    EXPECT_TRUE(server.finished());
}
