// A real Dovecot (POP3, POP3S, IMAP, IMAPS on free 127.0.0.1 ports) run from a config in a
// temporary folder, with users in a passwd-file, maildirs seeded by writing files, and a
// test CA whose PEM the tests put into the program's certs folder. Stopped by its pid.
#pragma once
#include "mail/LineTransport.h"
#include "support/TestCa.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <sys/types.h>

namespace qf::test {

class DovecotServer {
public:
    struct Options {
        // Names the server certificate is issued for (a wrong-host server names others).
        QStringList certDnsNames{QStringLiteral("localhost")};
        QStringList certIps{QStringLiteral("127.0.0.1")};
        // Dovecot counts a client on its own address as secure, so a server that must refuse
        // passwords in clear listens on another loopback address (127.0.0.2, with certIps
        // naming it) and the client connects from 127.0.0.1.
        QString listenAddress = QStringLiteral("127.0.0.1");
        // ssl = required, no plain-text sign-in before TLS.
        bool tlsRequired = false;
        // With an address: OAuth2 sign-in too (the oauth2 pass database, tokens checked by
        // POSTing them to this introspection address), for these mechanisms; PLAIN and
        // LOGIN still take the passwd-file's passwords.
        QString oauth2IntrospectionUrl;
        QString oauth2Mechanisms = QStringLiteral("xoauth2 oauthbearer");
    };
    struct User {
        QByteArray login;
        QByteArray password;
    };
    enum class Service { Pop3, Pop3s, Imap, Imaps };

    static bool installed();   // the dovecot binary exists
    // One server per test program, started on first use and stopped at exit.
    static DovecotServer &shared();

    DovecotServer() : DovecotServer(Options{}) {}
    explicit DovecotServer(const Options &options);   // starts it; see isRunning()/error()
    ~DovecotServer();
    DovecotServer(const DovecotServer &) = delete;
    DovecotServer &operator=(const DovecotServer &) = delete;

    bool isRunning() const { return pid_ > 0 && error_.isEmpty(); }
    QString error() const { return error_; }
    QString host() const { return options_.listenAddress; }
    quint16 port(Service service) const;
    // Transport options for this server: TLS for POP3S/IMAPS, certsDir() trusted.
    TransportOptions options(Service service, int timeoutMs = 5000) const;

    QString caCertPath() const;       // PEM of the CA that signed the server certificate
    QString serverCertPath() const { return serverCert_; }   // PEM the server presents
    QString certsDir() const;         // a folder holding only that PEM
    QString logText() const;          // Dovecot's log so far, for failure messages

    // A user with an empty INBOX: "alice"/"alicepw" exists from the start; newUser() makes
    // a fresh one per test (u1/u1pw, u2/u2pw, ...). addUser() empties an existing mailbox
    // (and, when it changes a password, waits a second for Dovecot to see it).
    // An empty login in the result means the user could not be made.
    User addUser(const QByteArray &login, const QByteArray &password);
    User newUser();

    // Puts a message into the folder ("INBOX" or another folder's name) as Dovecot's own
    // delivery would: written into tmp/, then renamed into new/. False on failure.
    bool deliver(const QByteArray &login, const QByteArray &message,
                 const QString &folder = QStringLiteral("INBOX"));
    bool deliverFixture(const QByteArray &login, const QString &fixtureName,   // tests/fixtures/mail/
                        const QString &folder = QStringLiteral("INBOX"));
    bool createFolder(const QByteArray &login, const QString &folder);
    // The messages left in the folder, in the order they were delivered.
    QList<QByteArray> messages(const QByteArray &login,
                               const QString &folder = QStringLiteral("INBOX")) const;

private:
    bool start();
    void stop();
    bool writeConfig();
    bool writePasswd(const User &user);
    QString userHome(const QByteArray &login) const;
    QString maildir(const QByteArray &login, const QString &folder) const;
    bool makeMaildir(const QString &dir);
    void giveToMailOwner(const QString &path) const;

    Options options_;
    QTemporaryDir tmp_;
    QString root_;
    std::unique_ptr<TestCa> ca_;
    QString serverCert_;
    QString serverKey_;
    quint16 ports_[4] = {0, 0, 0, 0};
    pid_t pid_ = 0;
    uid_t mailUid_ = 0;
    gid_t mailGid_ = 0;
    QList<User> users_;
    int nextUser_ = 1;
    qint64 delivered_ = 0;
    QString error_;
};

// In a test: skips when Dovecot is not installed, fails when it would not start.
#define QF_SHARED_DOVECOT(var)                                                              \
    if (!::qf::test::DovecotServer::installed())                                            \
        GTEST_SKIP() << "dovecot is not installed";                                         \
    ::qf::test::DovecotServer &var = ::qf::test::DovecotServer::shared();                   \
    ASSERT_TRUE(var.isRunning()) << var.error().toStdString()

} // namespace qf::test
