// The IMAP client against a real Dovecot on loopback: login plain and over TLS, the
// selection's message list, folders, and copies and deletions that really happen.
#include "mail/ImapClient.h"
#include "platform/Codec.h"
#include "support/DovecotServer.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace qf;
using qf::test::DovecotServer;
using Service = DovecotServer::Service;

namespace {

// Builds message i with its number in the sender, subject, Message-ID and body, so each listed
// message can be matched to its delivery and its full size compared byte for byte.
QByteArray message(int i)
{
    return "From: Sender " + QByteArray::number(i) + " <s" + QByteArray::number(i)
           + "@example.org>\r\nTo: user@example.org\r\nSubject: message " + QByteArray::number(i)
           + "\r\nMessage-ID: <" + QByteArray::number(i) + "@test>\r\n"
           "Date: Mon, 4 Mar 2024 10:00:00 +0300\r\n\r\nbody " + QByteArray::number(i) + "\r\n";
}

// Options come from the server for the chosen service, plain IMAP by default. connectAndLogin
// reports failure by throwing SessionError, which the tests below rely on.
void logIn(ImapClient &client, const DovecotServer &server, const DovecotServer::User &user,
           Service service = Service::Imap)
{
    client.setOptions(server.options(service));
    client.setUsername(user.login);
    client.setPassword(user.password);
    client.connectAndLogin();
}

} // namespace

TEST(ImapClientDovecot, LogsInPlainAndOverTlsAndRefusesAWrongPassword)
{
    QF_SHARED_DOVECOT(server);
    const DovecotServer::User user = server.newUser();
    ASSERT_FALSE(user.login.isEmpty());
    // Each service runs the same login, logout and wrong-password sequence.
    for (Service service : {Service::Imap, Service::Imaps}) {
        SCOPED_TRACE(service == Service::Imap ? "imap" : "imaps");
        ImapClient client;
        logIn(client, server, user, service);
        EXPECT_TRUE(client.isConnected());
        client.logout();
        EXPECT_FALSE(client.isConnected());

        // The same client logs in again with a wrong password. The refusal must arrive as a
        // SessionError of kind Refused and leave the client disconnected.
        client.setPassword(user.password + "x");
        try {
            client.connectAndLogin();
            ADD_FAILURE() << "wrong password accepted";
        } catch (const SessionError &e) {
            EXPECT_EQ(e.kind(), SessionError::Kind::Refused) << e.message().constData();
        }
        EXPECT_FALSE(client.isConnected());
    }
}

TEST(ImapClientDovecot, AwkwardPasswordsLogIn)
{
    QF_SHARED_DOVECOT(server);
    // One password has a quote, a backslash and a space, and the other is Windows-1251 Cyrillic
    // bytes. Both must reach the server intact for the login to succeed.
    const QByteArray passwords[] = {"q\"uo\\te d", w("пароль")};
    for (int i = 0; i < 2; ++i) {
        const DovecotServer::User user = server.addUser("awk" + QByteArray::number(i), passwords[i]);
        ASSERT_FALSE(user.login.isEmpty());
        ImapClient client;
        logIn(client, server, user);
        EXPECT_TRUE(client.isConnected());
        client.logout();
    }
}

TEST(ImapClientDovecot, SelectInboxFillsTheMessageList)
{
    QF_SHARED_DOVECOT(server);
    const DovecotServer::User user = server.newUser();
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(server.deliver(user.login, message(i)));
    ImapClient client;
    logIn(client, server, user);
    client.select("INBOX");
    ASSERT_EQ(client.messageCount(), 3);
    for (int i = 0; i < 3; ++i) {
        // Indexes are zero-based, so index i holds message i + 1 in delivery order.
        const MailMessage m = client.message(i);
        EXPECT_EQ(m.subject(), "message " + QByteArray::number(i + 1));
        EXPECT_EQ(m.messageId(), "<" + QByteArray::number(i + 1) + "@test>");
        EXPECT_EQ(m.fromAddress(), "s" + QByteArray::number(i + 1) + "@example.org");
        // The raw header includes the blank line that ends it.
        EXPECT_TRUE(client.rawHeader(i).endsWith("\r\n\r\n"));
        // The listed size and a separate size fetch by UID must both equal the delivered bytes.
        EXPECT_EQ(client.messageSize(i), message(i + 1).size());
        EXPECT_EQ(client.fetchSize(client.uid(i)), message(i + 1).size());
    }
    client.noop();
    client.logout();
}

TEST(ImapClientDovecot, CreatesAndSelectsFolders)
{
    QF_SHARED_DOVECOT(server);
    const DovecotServer::User user = server.newUser();
    ASSERT_TRUE(server.deliver(user.login, message(1)));
    ImapClient client;
    logIn(client, server, user);
    // The second name holds Cyrillic and an ampersand, which IMAP's mailbox-name encoding treats
    // specially. It must be encoded alike in SELECT, CREATE and COPY.
    for (const QByteArray &folder : {QByteArray("Deleted"), w("Удаленные & старые")}) {
        SCOPED_TRACE(folder.toStdString());
        // Selecting a folder that does not exist is refused, yet the session stays usable.
        try {
            client.select(folder);
            ADD_FAILURE() << "a folder that does not exist was selected";
        } catch (const SessionError &e) {
            EXPECT_EQ(e.kind(), SessionError::Kind::Refused);
        }
        EXPECT_TRUE(client.isConnected());
        client.create(folder);
        client.select(folder);
        EXPECT_EQ(client.messageCount(), 0);
        // The name travels the same way in COPY: the copy lands in that folder.
        client.select("INBOX");
        client.copy(client.uid(0), folder);
        client.select(folder);
        ASSERT_EQ(client.messageCount(), 1);
        EXPECT_EQ(client.message(0).subject(), "message 1");
    }
    client.logout();
}

TEST(ImapClientDovecot, CopyStoreExpungeMoveAndDelete)
{
    QF_SHARED_DOVECOT(server);
    const DovecotServer::User user = server.newUser();
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(server.deliver(user.login, message(i)));
    ImapClient client;
    logIn(client, server, user);
    client.create("Deleted");
    client.select("INBOX");
    ASSERT_EQ(client.messageCount(), 3);
    // INBOX holds messages 1 to 3 at indexes 0 to 2. Message 2 is copied, then messages 2 and 3
    // are flagged.
    client.copy(client.uid(1), "Deleted");
    EXPECT_EQ(client.storeDeleted(client.uid(1)), ImapClient::StoreResult::Flagged);
    EXPECT_EQ(client.storeDeleted(client.uid(2)), ImapClient::StoreResult::Flagged);
    // Flagged only: still there until EXPUNGE.
    EXPECT_EQ(server.messages(user.login).size(), 3);
    // After EXPUNGE only message 1 is left in INBOX, and the copy of message 2 is in Deleted.
    client.expunge();
    client.logout();

    const QList<QByteArray> inbox = server.messages(user.login);
    ASSERT_EQ(inbox.size(), 1);
    EXPECT_TRUE(inbox[0].contains("Subject: message 1\r\n"));
    const QList<QByteArray> deleted = server.messages(user.login, QStringLiteral("Deleted"));
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_TRUE(deleted[0].contains("Subject: message 2\r\n"));
}

TEST(ImapClientDovecot, ViewerFetchesOfAMultipartMessage)
{
    QF_SHARED_DOVECOT(server);
    const DovecotServer::User user = server.newUser();
    // Two levels of multipart: the alternative holds 8-bit KOI8-R text and an HTML part, and a
    // base64 PDF attachment follows it.
    const QByteArray body =
        "--outer\r\nContent-Type: multipart/alternative; boundary=\"inner\"\r\n\r\n"
        "--inner\r\nContent-Type: text/plain; charset=koi8-r\r\n\r\n\xf0\xd2\xc9\xd7\xc5\xd4\r\n"
        "--inner\r\nContent-Type: text/html; charset=koi8-r\r\n\r\n<b>hi</b>\r\n--inner--\r\n"
        "--outer\r\nContent-Type: application/pdf; name=\"a.pdf\"\r\n"
        "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"a.pdf\"\r\n\r\n"
        "JVBERi0=\r\n--outer--\r\n";
    const QByteArray whole = "From: a@example.org\r\nSubject: parts\r\nMIME-Version: 1.0\r\n"
                             "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n" + body;
    ASSERT_TRUE(server.deliver(user.login, whole));
    ImapClient client;
    logIn(client, server, user);
    client.select("INBOX");
    const quint32 uid = client.uid(0);
    // The whole message comes back as delivered, and the body text is everything after the
    // header's blank line.
    EXPECT_EQ(client.fetchMessage(uid), whole);
    EXPECT_EQ(client.fetchBodyText(uid), body);
    const std::vector<ImapBodyPart> parts = client.fetchBodyStructure(uid);
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].partNumber, "1");
    // Comparisons fold case, so they do not depend on the case the server reports names in.
    EXPECT_EQ(parts[0].contentType().toLower(), "multipart/alternative; boundary=\"inner\"");
    EXPECT_EQ(parts[1].partNumber, "1.1");
    EXPECT_EQ(parts[1].charset().toLower(), "koi8-r");
    EXPECT_EQ(parts[2].subtype.toLower(), "html");
    EXPECT_EQ(parts[3].partNumber, "2");
    EXPECT_EQ(parts[3].encoding.toLower(), "base64");
    EXPECT_EQ(parts[3].disposition.toLower(), "attachment");
    EXPECT_EQ(parts[3].param("name"), "a.pdf");
    client.logout();
}

TEST(ImapClientDovecot, BatchedSelectionListsEveryMessageAsTheServerHoldsIt)
{
    // The mixed Russian sample mail and a message whose header is larger than a store block
    // shares: each listed header is the message's own header block byte for byte, each size
    // its size, the UIDs rise, and nothing was marked seen.
    QF_SHARED_DOVECOT(server);
    const DovecotServer::User user = server.newUser();
    QList<QByteArray> sent;
    for (const char *name : {"01-white-koi8r.eml", "02-black-koi8u.eml", "03-plain-win1251.eml",
                             "04-koi8r-8bit-listed-ip.eml", "05-sign-to-list-koi8r-b.eml", "06-sign-mixed-letters.eml"}) {
        QFile f(QStringLiteral(QF_FIXTURES_DIR "/mail/mixed/") + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        sent << f.readAll();
    }
    // Filler lines of 70 bytes each grow the header past 200 KiB. Inserted at index 3, this
    // message sits between the fixtures.
    QByteArray big = "From: big@example.org\r\nSubject: big\r\n";
    for (int i = 0; big.size() < 200 * 1024; ++i)
        big += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(70, 'f') + "\r\n";
    sent.insert(3, big + "\r\nbody\r\n");
    for (const QByteArray &m : sent)
        ASSERT_TRUE(server.deliver(user.login, m));

    ImapClient client;
    logIn(client, server, user);
    client.select("INBOX");
    ASSERT_EQ(client.messageCount(), sent.size());
    // UIDVALIDITY must have been read from the server, since IMAP never sends zero for it.
    EXPECT_NE(client.uidValidity(), 0u);
    for (int i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        // The expected header runs through the first blank line, including the 4 bytes of CR LF CR
        // LF.
        EXPECT_EQ(client.rawHeader(i), sent[i].left(sent[i].indexOf("\r\n\r\n") + 4));
        EXPECT_EQ(client.messageSize(i), sent[i].size());
        if (i > 0)
            EXPECT_GT(client.uid(i), client.uid(i - 1));
    }
    client.logout();
    // Maildir keeps the flags in the file name after ":2,"; S is \Seen.
    const QString maildir = server.certsDir() + "/../home/" + QString::fromLatin1(user.login) + "/Maildir/";
    // Messages sit in cur or new. A file in new has no ":2," part, so its flag section is empty.
    const QStringList files = QDir(maildir + "cur").entryList(QDir::Files) + QDir(maildir + "new").entryList(QDir::Files);
    EXPECT_EQ(files.size(), sent.size());
    for (const QString &file : files)
        EXPECT_FALSE(file.section(":2,", 1).contains('S')) << "marked seen: " << file.toStdString();
}
