// The IMAP client's exact conversation against scripted servers (tests/fixtures/scenarios/
// imap-*.txt): the selection's header fetches, refusals, drops, bounds, awkward logins.
#include "mail/ImapClient.h"
#include "platform/Codec.h"
#include "support/ScriptedServer.h"
#include "support/ThrownSessionError.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using namespace qf;
using qf::test::ScriptedServer;
using qf::test::sessionError;
using Kind = SessionError::Kind;

namespace {

struct Row {
    const char *scenario;
    QByteArray login;
    QByteArray password;
    std::function<void(ImapClient &, ScriptedServer &)> run;
};

void play(const Row &row)
{
    SCOPED_TRACE(row.scenario);
    ScriptedServer server;
    ASSERT_TRUE(server.loadScenario(QString::fromLatin1(row.scenario)));
    ImapClient client;
    client.setOptions(server.options());
    client.setUsername(row.login);
    client.setPassword(row.password);
    row.run(client, server);
    EXPECT_EQ(server.mismatch(), QString());
    EXPECT_TRUE(server.finished());
}

} // namespace

TEST(ImapClientScripted, SelectionFetchesEveryHeaderThroughUntaggedData)
{
    play({"imap-select-headers.txt", "alice", "secret", [](ImapClient &c, ScriptedServer &) {
              c.connectAndLogin();
              c.select("INBOX");
              // The count is the one the selection reported; "* 4 EXISTS" came later.
              ASSERT_EQ(c.messageCount(), 3);
              EXPECT_EQ(c.rawHeader(0), "From: Alice <alice@example.org>\r\nSubject: one\r\n"
                                        "Message-ID: <1@example.org>\r\n\r\n");
              EXPECT_EQ(c.rawHeader(1), "From: Bob <bob@example.org>\r\nSubject: two {7}\r\n\r\n");
              EXPECT_EQ(c.message(0).messageId(), "<1@example.org>");
              EXPECT_EQ(c.message(1).fromAddress(), "bob@example.org");
              EXPECT_EQ(c.message(1).subject(), "two {7}");
              EXPECT_EQ(c.message(2).subject(), "three");
              EXPECT_EQ(c.fetchSize(2), 4423);
              c.noop();
              c.logout();
              EXPECT_FALSE(c.isConnected());
          }});
}

TEST(ImapClientScripted, SelectionEndsAtTheFirstHeaderNotGiven)
{
    const Row rows[] = {
        {"imap-select-header-refused.txt", "alice", "secret",
         [](ImapClient &c, ScriptedServer &) {
             c.connectAndLogin();
             c.select("INBOX");
             ASSERT_EQ(c.messageCount(), 1);
             EXPECT_EQ(c.message(0).subject(), "one");
             EXPECT_TRUE(c.isConnected());
             EXPECT_EQ(c.fetchSize(1), -1);   // an OK reply without the size
         }},
        {"imap-select-header-missing.txt", "alice", "secret",
         [](ImapClient &c, ScriptedServer &) {
             c.connectAndLogin();
             c.select("INBOX");
             EXPECT_EQ(c.messageCount(), 0);
             c.noop();
         }},
        {"imap-select-refused.txt", "alice", "secret",
         [](ImapClient &c, ScriptedServer &) {
             c.connectAndLogin();
             const auto [kind, text] = sessionError([&] { c.select("Deleted"); });
             EXPECT_EQ(kind, Kind::Refused);
             EXPECT_EQ(text, "NO [NONEXISTENT] Mailbox doesn't exist: Deleted");
             EXPECT_TRUE(c.isConnected());
             c.create("Deleted");
             c.select("Deleted");
             EXPECT_EQ(c.messageCount(), 0);
         }},
    };
    for (const Row &row : rows)
        play(row);
}

TEST(ImapClientScripted, BrokenSelectionIsAnErrorAndDropsTheConnection)
{
    const Row rows[] = {
        {"imap-select-drop.txt", "alice", "secret",
         [](ImapClient &c, ScriptedServer &) {
             c.connectAndLogin();
             const auto [kind, text] = sessionError([&] { c.select("INBOX"); });
             EXPECT_EQ(kind, Kind::Network);
             EXPECT_FALSE(c.isConnected());
         }},
        {"imap-select-literal-2gb.txt", "alice", "secret",
         [](ImapClient &c, ScriptedServer &) {
             c.connectAndLogin();
             QElapsedTimer t;
             t.start();
             const auto [kind, text] = sessionError([&] { c.select("INBOX"); });
             // Refused on the announcement: no waiting for the bytes until the time-out.
             EXPECT_LT(t.elapsed(), 2000);
             EXPECT_EQ(kind, Kind::TooLarge);
             EXPECT_TRUE(text.contains("literal too large")) << text.constData();
             EXPECT_EQ(c.messageCount(), 0);
             EXPECT_FALSE(c.isConnected());
         }},
        {"imap-select-header-too-large.txt", "alice", "secret",
         [](ImapClient &c, ScriptedServer &) {
             c.connectAndLogin();
             EXPECT_EQ(sessionError([&] { c.select("INBOX"); }).first, Kind::TooLarge);
             EXPECT_FALSE(c.isConnected());
         }},
        {"imap-wrong-tag.txt", "alice", "secret",
         [](ImapClient &c, ScriptedServer &) {
             c.connectAndLogin();
             EXPECT_EQ(sessionError([&] { c.noop(); }).first, Kind::Protocol);
             EXPECT_FALSE(c.isConnected());
         }},
        {"imap-garbled-reply.txt", "alice", "secret",
         [](ImapClient &c, ScriptedServer &) {
             c.connectAndLogin();
             EXPECT_EQ(sessionError([&] { c.fetchSize(1); }).first, Kind::Protocol);
             EXPECT_FALSE(c.isConnected());
         }},
        {"imap-abort-during-select.txt", "alice", "secret",
         [](ImapClient &c, ScriptedServer &) {
             c.connectAndLogin();
             QTimer::singleShot(100, [&c] { c.abort(); });   // the stop button's handler
             EXPECT_EQ(sessionError([&] { c.select("INBOX"); }).first, Kind::Closed);
             EXPECT_FALSE(c.isConnected());
         }},
    };
    for (const Row &row : rows)
        play(row);
}

TEST(ImapClientScripted, LoginSendsAwkwardValuesExactly)
{
    const Row rows[] = {
        {"imap-login-quoted-password.txt", "al ice", "p\"a\\ss w",
         [](ImapClient &c, ScriptedServer &) {
             c.connectAndLogin();
             EXPECT_TRUE(c.isConnected());
         }},
        {"imap-login-literal-password.txt", w("вася"), w("пароль"),
         [](ImapClient &c, ScriptedServer &s) {
             c.connectAndLogin();
             EXPECT_TRUE(c.isConnected());
             EXPECT_EQ(s.received().value(1), "\xe2\xe0\xf1\xff {6}");
         }},
        {"imap-login-literal-refused.txt", "alice", w("пароль"),
         [](ImapClient &c, ScriptedServer &) {
             EXPECT_EQ(sessionError([&] { c.connectAndLogin(); }).first, Kind::Refused);
             EXPECT_FALSE(c.isConnected());
         }},
        {"imap-login-refused.txt", "alice", "wrong",
         [](ImapClient &c, ScriptedServer &) {
             const auto [kind, text] = sessionError([&] { c.connectAndLogin(); });
             EXPECT_EQ(kind, Kind::Refused);
             EXPECT_EQ(text, "NO [AUTHENTICATIONFAILED] Authentication failed.");
             EXPECT_FALSE(text.contains("wrong"));
             EXPECT_FALSE(c.isConnected());
         }},
        {"imap-greeting-bye.txt", "alice", "secret",
         [](ImapClient &c, ScriptedServer &) {
             EXPECT_EQ(sessionError([&] { c.connectAndLogin(); }).first, Kind::Refused);
             EXPECT_FALSE(c.isConnected());
         }},
        {"imap-greeting-preauth.txt", "alice", "secret",
         [](ImapClient &c, ScriptedServer &) {
             c.connectAndLogin();
             c.select("INBOX");
             EXPECT_EQ(c.messageCount(), 0);
         }},
    };
    for (const Row &row : rows)
        play(row);
}

TEST(ImapClientScripted, RefusesLineBreaksBeforeConnecting)
{
    ScriptedServer server;
    ASSERT_TRUE(server.setScript("S: * OK ready.\n"));
    ImapClient client;
    client.setOptions(server.options());
    client.setUsername("alice");
    for (const QByteArray &pw : {QByteArray("pw\r\nA2 DELETE INBOX"), QByteArray("p\nw"),
                                 QByteArray("p\0w", 3)}) {
        client.setPassword(pw);
        EXPECT_EQ(sessionError([&] { client.connectAndLogin(); }).first, Kind::Usage);
    }
    client.setPassword("pw");
    client.setUsername("al\rice");
    EXPECT_EQ(sessionError([&] { client.connectAndLogin(); }).first, Kind::Usage);
    EXPECT_EQ(server.connections(), 0);
}

TEST(ImapClientScripted, FolderCommandsOfTheSpamDisposal)
{
    play({"imap-folder-commands.txt", "alice", "secret", [](ImapClient &c, ScriptedServer &) {
              c.connectAndLogin();
              c.select("Deleted");
              c.copy(2, "Deleted");
              c.storeDeleted(2);
              EXPECT_EQ(sessionError([&] { c.copy(3, "Deleted"); }).first, Kind::Refused);
              c.storeDeleted(3);
              c.expunge();
              EXPECT_EQ(sessionError([&] { c.copy(0, "Deleted"); }).first, Kind::Usage);
              // The server closes after BYE without the tagged OK: still a clean logout.
              c.logout();
              EXPECT_FALSE(c.isConnected());
          }});
}

TEST(ImapClientScripted, ViewerFetches)
{
    play({"imap-viewer-fetches.txt", "alice", "secret", [](ImapClient &c, ScriptedServer &) {
              c.connectAndLogin();
              const QByteArray whole = c.fetchMessage(1);
              EXPECT_TRUE(whole.startsWith("From: Alice <alice@example.org>\r\n"));
              EXPECT_TRUE(whole.endsWith("--b1--\r\n\r\n"));
              EXPECT_EQ(MailMessage::parse(whole).subject(), "one");
              EXPECT_EQ(c.fetchBodyText(1),
                        "--b1\r\nContent-Type: text/plain; charset=koi8-r\r\n\r\nhello\r\n--b1--\r\n\r\n");
              const std::vector<ImapBodyPart> parts = c.fetchBodyStructure(1);
              ASSERT_EQ(parts.size(), 2u);
              EXPECT_EQ(parts[0].contentType(), "text/plain; charset=\"koi8-r\"");
              EXPECT_EQ(parts[1].contentType(), "application/octet-stream; name=\"a.bin\"");
              EXPECT_EQ(parts[1].disposition, "attachment");
              EXPECT_EQ(c.fetchSize(1), -1);   // "RFC822.SIZE 12x" cannot be read
              const auto [kind, text] = sessionError([&] { c.fetchMessage(9); });
              EXPECT_EQ(kind, Kind::Refused);
              EXPECT_EQ(text, "NO Invalid messageset");
              EXPECT_EQ(sessionError([&] { c.fetchBodyStructure(1); }).first, Kind::Protocol);
          }});
}
