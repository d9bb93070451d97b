// The IMAP client's exact conversation against scripted servers (tests/fixtures/scenarios/
// imap-*.txt): the selection's batched header fetch and what it leaves out, refusals,
// drops, bounds, awkward logins, and the commands addressed by UID.
#include "mail/ImapClient.h"
#include "platform/Codec.h"
#include "support/ScriptedServer.h"
#include "support/ThrownSessionError.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace qf;
using qf::test::ScriptedServer;
using qf::test::sessionError;
using Kind = SessionError::Kind;

namespace {

// One scripted conversation: the scenario file to load, the login and password handed to the
// client, and the body that drives the client. The body gets the server as well, so it can inspect
// what the server received.
struct Row {
    const char *scenario;
    QByteArray login;
    QByteArray password;
    std::function<void(ImapClient &, ScriptedServer &)> run;
};

// Gives every row a fresh server and client, so rows in one table share no state. SCOPED_TRACE
// labels each failure with the scenario name. ASSERT_TRUE stops this row at once if the scenario
// fails to load.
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
    // An empty mismatch means every line the client sent matched the script. finished() means no
    // scripted step was left unplayed, so a client that stops early fails here too.
    EXPECT_EQ(server.mismatch(), QString());
    EXPECT_TRUE(server.finished());
}

} // namespace

TEST(ImapClientScripted, SelectionFetchesEveryHeaderAndSizeInOneCommand)
{
    play({"imap-select-headers.txt", "alice", "secret", [](ImapClient &c, ScriptedServer &) {
              c.connectAndLogin();
              c.select("INBOX");
              // The count is the one the selection reported; "* 4 EXISTS" came later.
              ASSERT_EQ(c.messageCount(), 3);
              // The header literal is returned byte for byte, including the blank line that ends
              // it.
              EXPECT_EQ(c.rawHeader(0), "From: Alice <alice@example.org>\r\nSubject: one\r\n"
                                        "Message-ID: <1@example.org>\r\n\r\n");
              // The "{7}" inside the subject is header text, not a literal announcement; the
              // parsed subject below keeps it too.
              EXPECT_EQ(c.rawHeader(1), "From: Bob <bob@example.org>\r\nSubject: two {7}\r\n\r\n");
              EXPECT_EQ(c.message(0).messageId(), "<1@example.org>");
              EXPECT_EQ(c.message(1).fromAddress(), "bob@example.org");
              EXPECT_EQ(c.message(1).subject(), "two {7}");
              EXPECT_EQ(c.message(2).subject(), "three");
              // UIDs and sizes are read by index in selection order; the last size agrees with the
              // separate fetchSize(13) below.
              EXPECT_EQ((std::vector<quint32>{c.uid(0), c.uid(1), c.uid(2)}), (std::vector<quint32>{11, 12, 13}));
              EXPECT_EQ((std::vector<qint64>{c.messageSize(0), c.messageSize(1), c.messageSize(2)}),
                        (std::vector<qint64>{1000, 2000, 4423}));
              EXPECT_EQ(c.uidValidity(), 1700000000u);
              EXPECT_EQ(c.fetchSize(13), 4423);
              // After logout the client reports itself disconnected.
              c.noop();
              c.logout();
              EXPECT_FALSE(c.isConnected());
          }});
}

TEST(ImapClientScripted, WhatTheBatchLeavesOutIsAskedForAloneAndTheFirstNotGivenEndsTheList)
{
    // Collects UIDs in index order, so one comparison checks both the count and the order of the
    // list.
    const auto uids = [](const ImapClient &c) {
        std::vector<quint32> v;
        for (int i = 0; i < c.messageCount(); ++i)
            v.push_back(c.uid(i));
        return v;
    };
    const Row rows[] = {
        {"imap-select-half-range.txt", "alice", "secret",
         [&](ImapClient &c, ScriptedServer &) {
             c.connectAndLogin();
             c.select("INBOX");
             // All four messages are listed; the last two are filled in after the batch. Message 3
             // has a size and message 4 has none.
             EXPECT_EQ(uids(c), (std::vector<quint32>{11, 12, 13, 14}));
             EXPECT_EQ(c.message(2).subject(), "three");
             EXPECT_EQ(c.message(3).subject(), "four");
             EXPECT_EQ(c.messageSize(2), 3000);
             // A missing size is reported as -1, not 0.
             EXPECT_EQ(c.messageSize(3), -1) << "no size in the reply";
             // 78 + 49 + 43 + 40 = 210 bytes: a header that arrives twice is counted only once.
             EXPECT_EQ(c.messages().rawBytes(), 78 + 49 + 43 + 40) << "the repeated reply is kept once";
         }},
        {"imap-select-header-refused.txt", "alice", "secret",
         [&](ImapClient &c, ScriptedServer &) {
             c.connectAndLogin();
             c.select("INBOX");
             // Only UID 11 remains: the list ends at the first message the server would not give.
             // The connection stays up.
             EXPECT_EQ(uids(c), std::vector<quint32>{11});
             EXPECT_EQ(c.message(0).subject(), "one");
             EXPECT_TRUE(c.isConnected());
             EXPECT_EQ(c.fetchSize(11), -1);   // an OK reply without the size
         }},
        {"imap-select-header-missing.txt", "alice", "secret",
         [&](ImapClient &c, ScriptedServer &) {
             c.connectAndLogin();
             c.select("INBOX");
             // With no header given at all, the list is empty but the session still works, as the
             // following noop shows.
             EXPECT_EQ(c.messageCount(), 0);
             c.noop();
         }},
        {"imap-select-refused.txt", "alice", "secret",
         [](ImapClient &c, ScriptedServer &) {
             c.connectAndLogin();
             // sessionError returns the kind and text of the error the call throws. A NO on SELECT
             // is Refused. The text is the server's line without its tag, and the connection stays
             // open so CREATE and SELECT can follow.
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
             // A connection dropped mid-selection is a Network error and leaves the client
             // disconnected.
             const auto [kind, text] = sessionError([&] { c.select("INBOX"); });
             EXPECT_EQ(kind, Kind::Network);
             EXPECT_FALSE(c.isConnected());
         }},
        {"imap-select-literal-2gb.txt", "alice", "secret",
         [](ImapClient &c, ScriptedServer &) {
             c.connectAndLogin();
             // Times the failed selection: the refusal must arrive well under the client's wait
             // limit, that is, under 2000 ms.
             QElapsedTimer t;
             t.start();
             const auto [kind, text] = sessionError([&] { c.select("INBOX"); });
             // Refused on the announcement: no waiting for the bytes until the time-out.
             EXPECT_LT(t.elapsed(), 2000);
             EXPECT_EQ(kind, Kind::TooLarge);
             EXPECT_TRUE(text.contains("literal too large")) << text.constData();
             // No partial list is kept, and the connection is closed.
             EXPECT_EQ(c.messageCount(), 0);
             EXPECT_FALSE(c.isConnected());
         }},
        {"imap-select-header-too-large.txt", "alice", "secret",
         [](ImapClient &c, ScriptedServer &) {
             c.connectAndLogin();
             // An oversized header does not fail the selection. The message keeps its UID, its
             // header is empty and it is flagged; the next message parses normally.
             c.select("INBOX");
             ASSERT_EQ(c.messageCount(), 2);
             EXPECT_TRUE(c.headerTooLarge(0));
             EXPECT_EQ(c.uid(0), 7u);
             EXPECT_EQ(c.rawHeader(0), QByteArray());
             EXPECT_FALSE(c.headerTooLarge(1));
             EXPECT_EQ(c.rawHeader(1), "From: b\r\n\r\n");
             EXPECT_TRUE(c.isConnected());
         }},
        {"imap-select-huge-exists.txt", "alice", "secret",
         [](ImapClient &c, ScriptedServer &) {
             c.connectAndLogin();
             // The count follows the messages actually fetched, 2, not the huge EXISTS figure.
             c.select("INBOX");
             EXPECT_EQ(c.messageCount(), 2);
             EXPECT_EQ(c.uid(1), 8u);
             EXPECT_TRUE(c.isConnected());
         }},
        {"imap-wrong-tag.txt", "alice", "secret",
         [](ImapClient &c, ScriptedServer &) {
             c.connectAndLogin();
             // A reply under an unexpected tag is a Protocol error and drops the connection.
             EXPECT_EQ(sessionError([&] { c.noop(); }).first, Kind::Protocol);
             EXPECT_FALSE(c.isConnected());
         }},
        {"imap-garbled-reply.txt", "alice", "secret",
         [](ImapClient &c, ScriptedServer &) {
             c.connectAndLogin();
             // An unreadable reply is also a Protocol error, with a disconnect.
             EXPECT_EQ(sessionError([&] { c.fetchSize(1); }).first, Kind::Protocol);
             EXPECT_FALSE(c.isConnected());
         }},
        {"imap-abort-during-select.txt", "alice", "secret",
         [](ImapClient &c, ScriptedServer &) {
             c.connectAndLogin();
             // The timer can fire only if select processes Qt events while it waits. The abort
             // then surfaces as Closed.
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
             // The second received line starts with the login's literal bytes and ends with the
             // 6-byte announcement for the password. The password bytes themselves are not on that
             // line.
             EXPECT_EQ(s.received().value(1), "\xe2\xe0\xf1\xff {6}");
         }},
        {"imap-login-literal-refused.txt", "alice", w("пароль"),
         [](ImapClient &c, ScriptedServer &) {
             // When the server refuses to accept the literal, the login fails as Refused and the
             // client disconnects.
             EXPECT_EQ(sessionError([&] { c.connectAndLogin(); }).first, Kind::Refused);
             EXPECT_FALSE(c.isConnected());
         }},
        {"imap-login-refused.txt", "alice", "wrong",
         [](ImapClient &c, ScriptedServer &) {
             const auto [kind, text] = sessionError([&] { c.connectAndLogin(); });
             EXPECT_EQ(kind, Kind::Refused);
             EXPECT_EQ(text, "NO [AUTHENTICATIONFAILED] Authentication failed.");
             // The error text is the server's own line; the password "wrong" never appears in it.
             EXPECT_FALSE(text.contains("wrong"));
             EXPECT_FALSE(c.isConnected());
         }},
        {"imap-greeting-bye.txt", "alice", "secret",
         [](ImapClient &c, ScriptedServer &) {
             // A BYE greeting refuses the session before any login.
             EXPECT_EQ(sessionError([&] { c.connectAndLogin(); }).first, Kind::Refused);
             EXPECT_FALSE(c.isConnected());
         }},
        {"imap-greeting-preauth.txt", "alice", "secret",
         [](ImapClient &c, ScriptedServer &) {
             // After a PREAUTH greeting, connectAndLogin succeeds and the session can select.
             c.connectAndLogin();
             c.select("INBOX");
             EXPECT_EQ(c.messageCount(), 0);
         }},
    };
    for (const Row &row : rows)
        play(row);
}

// Uses no scenario file: a one-line script is enough, because connections() staying 0 proves every
// refusal happens before a socket is opened.
TEST(ImapClientScripted, RefusesLineBreaksBeforeConnecting)
{
    ScriptedServer server;
    ASSERT_TRUE(server.setScript("S: * OK ready.\n"));
    ImapClient client;
    client.setOptions(server.options());
    client.setUsername("alice");
    // Tests a CR LF carrying a second command, a lone LF, and an embedded NUL. The explicit length
    // 3 keeps the NUL in the array.
    for (const QByteArray &pw : {QByteArray("pw\r\nA2 DELETE INBOX"), QByteArray("p\nw"),
                                 QByteArray("p\0w", 3)}) {
        client.setPassword(pw);
        EXPECT_EQ(sessionError([&] { client.connectAndLogin(); }).first, Kind::Usage);
    }
    client.setPassword("pw");
    // A CR in the username is refused the same way as in the password.
    client.setUsername("al\rice");
    EXPECT_EQ(sessionError([&] { client.connectAndLogin(); }).first, Kind::Usage);
    EXPECT_EQ(server.connections(), 0);
}

TEST(ImapClientScripted, FolderCommandsOfTheSpamDisposal)
{
    using Stored = ImapClient::StoreResult;
    play({"imap-folder-commands.txt", "alice", "secret", [](ImapClient &c, ScriptedServer &s) {
              c.connectAndLogin();
              c.select("INBOX");
              // Copies by UID into the folder, then flags the same UID deleted.
              c.copy(12, "Deleted");
              EXPECT_EQ(c.storeDeleted(12), Stored::Flagged) << "its FETCH came among another's";
              EXPECT_EQ(sessionError([&] { c.copy(13, "Deleted"); }).first, Kind::Refused);
              EXPECT_EQ(c.storeDeleted(13), Stored::Gone) << "expunged by another client";
              // No FETCH in the reply does not mean Gone: the message still exists, already
              // flagged.
              EXPECT_EQ(c.storeDeleted(14), Stored::Flagged) << "flagged before: no FETCH, but it is there";
              c.expunge();
              // UID 0 is refused as Usage without being sent.
              EXPECT_EQ(sessionError([&] { c.copy(0, "Deleted"); }).first, Kind::Usage);
              // A new UIDVALIDITY: the old UIDs may name other messages, so nothing goes out.
              c.noop();
              EXPECT_TRUE(c.uidValidityChanged());
              // Counts the received lines so the next two refusals can be shown to put nothing on
              // the wire.
              const qsizetype sent = s.received().size();
              EXPECT_EQ(sessionError([&] { c.storeDeleted(15); }).first, Kind::Refused);
              EXPECT_EQ(sessionError([&] { c.copy(15, "Deleted"); }).first, Kind::Refused);
              EXPECT_EQ(s.received().size(), sent);
              // The server closes after BYE without the tagged OK: still a clean logout.
              c.logout();
              EXPECT_FALSE(c.isConnected());
          }});
}

TEST(ImapClientScripted, ViewerFetches)
{
    play({"imap-viewer-fetches.txt", "alice", "secret", [](ImapClient &c, ScriptedServer &) {
              c.connectAndLogin();
              // Fetches the whole message by UID; MailMessage::parse reads its subject from these
              // bytes.
              const QByteArray whole = c.fetchMessage(21);
              EXPECT_TRUE(whole.startsWith("From: Alice <alice@example.org>\r\n"));
              EXPECT_TRUE(whole.endsWith("--b1--\r\n\r\n"));
              EXPECT_EQ(MailMessage::parse(whole).subject(), "one");
              // Returns the body after the header, starting at the first multipart boundary.
              EXPECT_EQ(c.fetchBodyText(21),
                        "--b1\r\nContent-Type: text/plain; charset=koi8-r\r\n\r\nhello\r\n--b1--\r\n\r\n");
              const std::vector<ImapBodyPart> parts = c.fetchBodyStructure(21);
              ASSERT_EQ(parts.size(), 2u);
              // Parameter values come back quoted in the rebuilt content type.
              EXPECT_EQ(parts[0].contentType(), "text/plain; charset=\"koi8-r\"");
              EXPECT_EQ(parts[1].contentType(), "application/octet-stream; name=\"a.bin\"");
              EXPECT_EQ(parts[1].disposition, "attachment");
              EXPECT_EQ(c.fetchSize(21), -1);   // "RFC822.SIZE 12x" cannot be read
              // A NO reply carries the server's text without its tag.
              const auto [kind, text] = sessionError([&] { c.fetchMessage(29); });
              EXPECT_EQ(kind, Kind::Refused);
              EXPECT_EQ(text, "NO Invalid messageset");
              // The second structure request for the same UID gets a reply the client cannot read,
              // so it is reported as Protocol.
              EXPECT_EQ(sessionError([&] { c.fetchBodyStructure(21); }).first, Kind::Protocol);
          }});
}
