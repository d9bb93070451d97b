// STARTTLS, SASL PLAIN with long UTF-8 credentials, and certificate failures against a real
// Dovecot that refuses passwords in clear (ssl = required). It listens on 127.0.0.2: Dovecot
// counts a client on its own address as secure, and the client comes from 127.0.0.1.
#include "mail/CertificateCheck.h"
#include "mail/ImapClient.h"
#include "mail/Pop3Client.h"
#include "platform/Codec.h"
#include "support/DovecotServer.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace qf;
using qf::test::DovecotServer;
using Service = DovecotServer::Service;

namespace {

// A function-local static, so the server starts on the first call and is shared by every test
// below. The certificate lists only the IP address and no DNS name, matching clients that connect
// by that address.
DovecotServer &tlsRequiredServer()
{
    static std::unique_ptr<DovecotServer> server = [] {
        DovecotServer::Options o;
        o.listenAddress = QStringLiteral("127.0.0.2");
        o.certDnsNames = {};
        o.certIps = {QStringLiteral("127.0.0.2")};
        o.tlsRequired = true;
        return std::make_unique<DovecotServer>(o);
    }();
    return *server;
}

// Expands to separate statements, not one block, so it must be used at the top of a test body,
// where var stays in scope. It skips when dovecot is missing and stops the test with the server's
// error if the server is not running.
#define QF_TLS_REQUIRED_DOVECOT(var)                                                        \
    if (!DovecotServer::installed())                                                        \
        GTEST_SKIP() << "dovecot is not installed";                                         \
    DovecotServer &var = tlsRequiredServer();                                               \
    ASSERT_TRUE(var.isRunning()) << var.error().toStdString()

// The longest login a mailbox keeps (a whole address) and the longest password, in Cyrillic.
QByteArray longLogin()
{
    // 242 'a' characters plus the 12 of "@example.com" make 254 bytes.
    return QByteArray(254 - 12, 'a') + "@example.com";
}

QByteArray longCyrillicPassword()
{
    QString p;
    // The 10-character phrase is repeated until there are at least 256 characters, then cut to
    // exactly 256. That is 25 whole copies plus its first 6 letters: 25 × 19 + 12 = 487 bytes in
    // UTF-8.
    while (p.size() < 256)
        p += QStringLiteral("пароль-ЁЖЩ");
    return p.left(256).toUtf8();
}

// Returns the user-facing reason of a failed sign-in. A successful sign-in is recorded as a test
// failure and yields an empty text; the template lets POP3 and IMAP clients share it.
template <typename Client>
QByteArray failureText(Client &client)
{
    try {
        client.connectAndLogin();
    } catch (const SessionError &e) {
        return e.userText();
    }
    ADD_FAILURE() << "signed in";
    return QByteArray();
}

// Sits between client and server and takes STARTTLS out of what the server announces (a
// downgrade attack), recording every byte the client sends.
class StrippingProxy : public QObject {
public:
    // Listens on a free loopback port. When the client connects, the proxy opens its own
    // connection to the real server and forwards the client's bytes unchanged, keeping a copy in
    // sent.
    StrippingProxy(const QString &host, quint16 port)
    {
        // With no port given, listen picks any free one, which port() then reports for the
        // client's options.
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this, host, port] {
            client_ = server_.nextPendingConnection();
            upstream_.connectToHost(host, port);
            connect(client_, &QTcpSocket::readyRead, this, [this] {
                const QByteArray bytes = client_->readAll();
                sent += bytes;
                upstream_.write(bytes);
            });
        });
        // Server output is cut into whole lines before forwarding, because a line may arrive in
        // pieces and the edits below must see it whole. An unfinished tail waits in pending_ for
        // the next read.
        connect(&upstream_, &QTcpSocket::readyRead, this, [this] {
            pending_ += upstream_.readAll();
            qsizetype lf;
            while ((lf = pending_.indexOf('\n')) >= 0) {
                QByteArray line = pending_.left(lf + 1);
                pending_.remove(0, lf + 1);
                // POP3's CAPA reply lists capabilities one per line, so the STLS line is dropped
                // entirely.
                if (line.trimmed().toUpper() == "STLS")
                    continue;
                // IMAP lists capabilities on one line, so only the word is removed; e.g. "*
                // CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED" becomes "* CAPABILITY IMAP4rev1
                // LOGINDISABLED".
                line.replace(" STARTTLS", "");
                if (client_)
                    client_->write(line);
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    // Public so the test can check afterwards which credentials, if any, passed through.
    QByteArray sent;

private:
    QTcpServer server_;
    // The accepted socket is a child of server_, so the proxy keeps only a pointer to it.
    QTcpSocket *client_ = nullptr;
    QTcpSocket upstream_;
    QByteArray pending_;
};

} // namespace

TEST(StartTlsDovecot, SignsInOverPop3AndImapWithLongUtf8Credentials)
{
    QF_TLS_REQUIRED_DOVECOT(dovecot);
    // One message is delivered so that STAT can show the POP3 session really reached the mailbox.
    const DovecotServer::User user = dovecot.addUser(longLogin(), longCyrillicPassword());
    ASSERT_FALSE(user.login.isEmpty());
    ASSERT_TRUE(dovecot.deliver(user.login, "Subject: hi\r\n\r\nbody\r\n"));

    // The server really refuses a password in clear: the plain sign-in fails.
    {
        Pop3Client plain;
        plain.setOptions(dovecot.options(Service::Pop3));
        plain.setUsername(user.login);
        plain.setPassword(user.password);
        EXPECT_THROW(plain.connectAndLogin(), SessionError);
        EXPECT_FALSE(plain.isConnected());
    }
    {
        // This is the same plain POP3 port as the refused attempt above, now upgraded with
        // STARTTLS before sign-in.
        TransportOptions o = dovecot.options(Service::Pop3);
        o.startTls = true;
        ASSERT_GT(o.port, 0);
        Pop3Client pop3;
        pop3.setOptions(o);
        pop3.setUsername(user.login);
        pop3.setPassword(user.password);
        pop3.connectAndLogin();
        ASSERT_TRUE(pop3.isConnected()) << dovecot.logText().toStdString();
        // isEncrypted shows the upgrade happened, and a count of 1 shows the long UTF-8
        // credentials were accepted.
        EXPECT_TRUE(pop3.transport().isEncrypted());
        EXPECT_EQ(pop3.stat().count, 1);
        pop3.quit();
    }
    {
        TransportOptions o = dovecot.options(Service::Imap);
        o.startTls = true;
        ImapClient imap;
        imap.setOptions(o);
        imap.setUsername(user.login);
        imap.setPassword(user.password);
        imap.connectAndLogin();
        ASSERT_TRUE(imap.isConnected()) << dovecot.logText().toStdString();
        EXPECT_TRUE(imap.transport().isEncrypted());
        // The mailbox must be selected before messageCount reports its one message.
        imap.select("INBOX");
        EXPECT_EQ(imap.messageCount(), 1);
        imap.logout();
    }
}

TEST(StartTlsDovecot, StrippedStartTlsFailsAndTheProxySeesNoPassword)
{
    QF_TLS_REQUIRED_DOVECOT(dovecot);
    const DovecotServer::User user = dovecot.newUser();
    ASSERT_FALSE(user.login.isEmpty());
    for (const Service service : {Service::Pop3, Service::Imap}) {
        // A new proxy for each service, pointed at the real server's port for that service.
        StrippingProxy proxy(dovecot.host(), dovecot.port(service));
        TransportOptions o = dovecot.options(service);
        o.host = QStringLiteral("127.0.0.1");
        o.port = proxy.port();
        o.startTls = true;
        QByteArray reason;
        if (service == Service::Imap) {
            ImapClient client;
            client.setOptions(o);
            client.setUsername(user.login);
            client.setPassword(user.password);
            reason = failureText(client);
        } else {
            Pop3Client client;
            client.setOptions(o);
            client.setUsername(user.login);
            client.setPassword(user.password);
            reason = failureText(client);
        }
        // The client must stop with the reason that the server does not offer STARTTLS.
        EXPECT_TRUE(fromWin1251(reason).contains(QStringLiteral("не предлагает шифрование STARTTLS")))
            << fromWin1251(reason).toStdString();
        EXPECT_FALSE(proxy.sent.contains(user.password)) << proxy.sent.toStdString();
        EXPECT_FALSE(proxy.sent.contains(user.password.toBase64().left(4)) && proxy.sent.contains("AUTH"));
        // No USER or LOGIN command may be sent at all, so not even the login name goes out
        // unencrypted.
        EXPECT_FALSE(proxy.sent.contains("USER") || proxy.sent.contains("LOGIN")) << proxy.sent.toStdString();
    }
}

TEST(StartTlsDovecot, UntrustedCertificateSaysWhyAndAcceptsOnlyThePinnedOne)
{
    QF_TLS_REQUIRED_DOVECOT(dovecot);
    // What the openssl command line prints for the server's certificate.
    QProcess openssl;
    // The openssl tool prints the certificate's SHA-256 fingerprint, which serves as the expected
    // pin.
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("x509"), QStringLiteral("-noout"),
                                              QStringLiteral("-fingerprint"), QStringLiteral("-sha256"),
                                              QStringLiteral("-in"), dovecot.serverCertPath()});
    ASSERT_TRUE(openssl.waitForFinished(10000));
    const QByteArray printed = openssl.readAllStandardOutput().trimmed();
    // Everything after the first "=" is kept, which drops the label that openssl prints before the
    // fingerprint.
    const QByteArray expected = printed.mid(printed.indexOf('=') + 1);
    // 32 bytes printed as two hex digits each, joined by 31 colons: 64 + 31 = 95 characters.
    ASSERT_EQ(expected.size(), 32 * 3 - 1) << printed.toStdString();

    QTemporaryDir noCerts;
    for (const Service service : {Service::Pop3s, Service::Imap}) {
        TransportOptions o = dovecot.options(service);
        // With an empty CA directory the chain cannot be verified, so only a matching pin can let
        // the connection through.
        o.certsDir = noCerts.path();   // the test CA is not trusted
        // Pop3s starts TLS at once, while IMAP on its plain port needs the STARTTLS exchange done
        // by hand below.
        o.startTls = service == Service::Imap;
        // Uses LineTransport directly, so only the TLS outcome is tested. It returns the
        // user-facing reason on failure and an empty string on success.
        const auto connectWith = [&](const QByteArray &pin) {
            o.pinnedSha256 = pin;
            LineTransport t;
            try {
                t.connectToHost(o);
                if (o.startTls) {
                    // The greeting is read first. After the tagged STARTTLS, every line is skipped
                    // until the reply tagged A1.
                    t.readLine();
                    t.writeLine("A1 STARTTLS");
                    while (!t.readLine().startsWith("A1 "))
                        ;
                    t.startTls();
                }
            } catch (const SessionError &e) {
                EXPECT_FALSE(t.isConnected());
                return fromWin1251(e.userText());
            }
            EXPECT_TRUE(t.isEncrypted());
            return QString();
        };
        // Without a pin, the failure names the unknown certification authority and includes the
        // real fingerprint in its text.
        const QString unknown = connectWith({});
        EXPECT_TRUE(unknown.contains(QStringLiteral("неизвестным центром сертификации"))) << unknown.toStdString();
        EXPECT_TRUE(unknown.contains(QString::fromLatin1(expected))) << unknown.toStdString();

        EXPECT_EQ(connectWith(expected), QString());
        // The pin must match whatever the case of its hex letters.
        EXPECT_EQ(connectWith(expected.toLower()), QString());

        QByteArray other = expected;
        // The first character is changed so the pin is still well formed but different; the
        // ternary makes sure it changes even when it was already 'A'.
        other[0] = other[0] == 'A' ? 'B' : 'A';
        const QString changed = connectWith(other);
        // A wrong pin is reported as a changed server certificate, and the text again shows the
        // real fingerprint.
        EXPECT_TRUE(changed.contains(QStringLiteral("сертификат сервера изменился"))) << changed.toStdString();
        EXPECT_TRUE(changed.contains(QString::fromLatin1(expected))) << changed.toStdString();
    }
}

TEST(CertificateCheck, ReasonsInRussianOnePerKind)
{
    const struct {
        QSslError::SslError error;
        const char *reason;
    } rows[] = {
        {QSslError::CertificateExpired, "срок действия сертификата истек"},
        {QSslError::CertificateNotYetValid, "сертификат еще не действует"},
        {QSslError::HostNameMismatch, "сертификат выдан для другого имени сервера"},
        {QSslError::SelfSignedCertificate, "сертификат самоподписанный"},
        {QSslError::SelfSignedCertificateInChain, "сертификат самоподписанный"},
        {QSslError::UnableToGetLocalIssuerCertificate, "сертификат выдан неизвестным центром сертификации"},
    };
    // Each kind alone gives exactly its one reason, and both self-signed kinds share the same
    // wording. With several errors, the reasons are joined by "; " in the order of the errors.
    for (const auto &row : rows)
        EXPECT_EQ(fromWin1251(CertificateReasons({QSslError(row.error)})), QString::fromUtf8(row.reason));
    // The same reason twice is said once.
    EXPECT_EQ(fromWin1251(CertificateReasons({QSslError(QSslError::SelfSignedCertificate),
                                              QSslError(QSslError::SelfSignedCertificateInChain),
                                              QSslError(QSslError::CertificateExpired)})),
              QStringLiteral("сертификат самоподписанный; срок действия сертификата истек"));
}
