/*
 * Builds mailbox rows for a test program folder and writes that folder's files: the mailbox table
 * saved through the key file's vault, a CA copy in the certs folder and the main window's
 * settings. dovecotMailbox turns a Dovecot service into a row, and appendMailboxRow puts a row
 * into any MailBoxMT table.
 */
#include "support/MailboxHome.h"

#include "data/MailboxFile.h"
#include "data/TableDefs.h"
#include "platform/IniFile.h"
#include "platform/PasswordVault.h"

#include <QDir>
#include <QFile>

namespace qf::test {

int appendMailboxRow(MemTable &boxes, const MailboxRow &row)
{
    const int r = boxes.appendRow();
    boxes.setValue(r, "MB_CHK", true);
    boxes.setValue(r, "MB_PROTOKOL", row.imap ? 1 : 0);
    boxes.setValue(r, "MB_ADRESS", row.address);
    boxes.setValue(r, "MB_LOGIN", row.login);
    boxes.setValue(r, "MB_PASS", row.password);
    boxes.setValue(r, "MB_SERVER", QByteArray("127.0.0.1"));
    boxes.setValue(r, "MB_PORT", int(row.port));
    boxes.setValue(r, "MB_TIMEOUT", row.timeoutSeconds);
    boxes.setValue(r, "MB_DEL", row.deleteSpam);
    boxes.setValue(r, "MB_SSL", row.tls);
    // The sign-in columns are written only when the table definition has them.
    if (boxes.hasField("MB_AUTH")) {
        boxes.setValue(r, "MB_AUTH", row.auth);
        boxes.setValue(r, "MB_AUTHCMD", row.authCommand);
        boxes.setValue(r, "MB_AUTHPROV", row.authProvider);
        boxes.setValue(r, "MB_AUTHTOKEN", row.refreshToken);
    }
    return r;
}

MailboxRow dovecotMailbox(const DovecotServer &server, DovecotServer::Service service,
                          const QByteArray &address, const DovecotServer::User &user)
{
    using Service = DovecotServer::Service;
    MailboxRow row;
    row.address = address;
    row.login = user.login;
    row.password = user.password;
    row.port = server.port(service);
    row.imap = service == Service::Imap || service == Service::Imaps;
    // E.g. Imaps gives IMAP with TLS, Pop3 neither.
    row.tls = service == Service::Pop3s || service == Service::Imaps;
    return row;
}

bool MailboxHome::writeMailboxes(const QVector<MailboxRow> &rows, QString *error) const
{
    // The data folder may not exist yet in a fresh home.
    QDir().mkpath(paths_.dataDir());
    MemTable boxes("MailBoxMT", tables::MailBoxMT());
    boxes.open();
    for (const MailboxRow &row : rows)
        appendMailboxRow(boxes, row);
    PasswordVault vault(paths_.keyFile);
    return SaveMailboxTable(boxes, paths_.dataFile("Adressbook.fnq"), vault, error);
}

bool MailboxHome::trustCa(const QString &caPemPath, const QString &name) const
{
    const QString certs = paths_.home + "/certs";
    if (!QDir().mkpath(certs))
        return false;
    // QFile::copy does not overwrite an existing file, so the old copy goes first.
    QFile::remove(certs + "/" + name);
    return QFile::copy(caPemPath, certs + "/" + name);
}

bool MailboxHome::writeSettings(const QVector<std::pair<QByteArray, QByteArray>> &values) const
{
    return IniFile::writeValues(paths_.settingsFile, "TMainForm", values);
}

} // namespace qf::test
