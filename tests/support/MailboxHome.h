// A program folder as a user sets it up for a check: the mailbox file, the CA a server's
// certificate comes from in the certs folder, and the settings. The mailbox rows also go
// straight into a table, for tests that hold the application in memory.
#pragma once
#include "data/MemTable.h"
#include "platform/AppPaths.h"
#include "support/DovecotServer.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <utility>

namespace qf::test {

// One row of the mailbox list (MailBoxMT), checked for the next check, on 127.0.0.1.
struct MailboxRow {
    QByteArray address;
    QByteArray login;
    QByteArray password;
    quint16 port = 0;
    bool imap = false;        // else POP3
    bool tls = false;
    int timeoutSeconds = 10;
    bool deleteSpam = true;   // MB_DEL: the check may remove spam from this mailbox
    // How it signs in (MB_AUTH, MB_AUTHCMD, MB_AUTHPROV, MB_AUTHTOKEN): the password by default.
    int auth = 0;
    QByteArray authCommand;
    QByteArray authProvider;
    QByteArray refreshToken;
};

// Returns the new row's index.
int appendMailboxRow(MemTable &boxes, const MailboxRow &row);

// A Dovecot user's mailbox on one of the server's services; protocol and TLS follow it.
MailboxRow dovecotMailbox(const DovecotServer &server, DovecotServer::Service service,
                          const QByteArray &address, const DovecotServer::User &user);

class MailboxHome {
public:
    explicit MailboxHome(const AppPaths &paths) : paths_(paths) {}

    // The mailbox file in the data folder, passwords protected with the folder's key file.
    bool writeMailboxes(const QVector<MailboxRow> &rows, QString *error) const;
    // Copies a CA's PEM into the certs folder as `name`, replacing an older copy: the
    // program then trusts the servers that CA signed for.
    bool trustCa(const QString &caPemPath, const QString &name = QStringLiteral("test-ca.pem")) const;
    // Values of the main window's section of the settings file.
    bool writeSettings(const QVector<std::pair<QByteArray, QByteArray>> &values) const;

private:
    AppPaths paths_;
};

} // namespace qf::test
