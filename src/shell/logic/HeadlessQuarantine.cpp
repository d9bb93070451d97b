/*
 * Drives the quarantine from the command line. It builds an AppCore from the paths, reads the
 * settings and opens the quarantine store, then acts on the action. A list is written either as
 * one indented JSON array built by jsonOf or as one " | "-separated line per entry. A purge
 * removes the entry with the given id. Any other action restores: the mailbox table is loaded and
 * the entry is handed to RestoreFromQuarantine with a new ImapClient. The exit code is 2 when the
 * store does not open, 1 when a purge or restore did not happen, and 0 otherwise.
 */
#include "shell/logic/HeadlessQuarantine.h"

#include "data/MailboxFile.h"
#include "data/TableDefs.h"
#include "engine/AppCore.h"
#include "engine/LogFile.h"
#include "engine/QuarantineRestore.h"
#include "platform/Codec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qf {

namespace {

// Header text from mail may hold control characters, which must not reach a terminal.
QString clean(const QByteArray &text)
{
    return fromWin1251(MaskControlChars(text));
}

// Text fields are only decoded here, not masked as the text listing does, because QJsonDocument
// escapes control characters when it writes strings. An invalid message date becomes an empty
// string.
QJsonObject jsonOf(const QuarantineStore &store, const QuarantineEntry &e)
{
    QJsonObject o;
    o["id"] = e.id;
    o["mailbox"] = fromWin1251(e.mailbox);
    o["protocol"] = e.isImap() ? "IMAP" : "POP3";
    o["folder"] = fromWin1251(e.folder);
    o["message_id"] = fromWin1251(e.messageId);
    o["from"] = fromWin1251(e.from);
    o["subject"] = fromWin1251(e.subject);
    o["date"] = e.messageDate.isValid() ? e.messageDate.toString(Qt::ISODate) : QString();
    o["size"] = e.size;
    o["stored_size"] = e.storedSize;
    o["header_only"] = e.headerOnly;
    o["deleted_at"] = e.deletedAt.toString(Qt::ISODate);
    o["reason"] = fromWin1251(e.reason);
    o["file"] = store.filePath(e);
    return o;
}

} // namespace

int RunHeadlessQuarantine(const AppPaths &paths, QuarantineAction action, qint64 id, bool json,
                          QTextStream &out, QTextStream &err)
{
    AppCore app(paths);
    app.reloadSettings();
    QString error;
    if (!app.quarantine.open(&error)) {
        err << QString::fromUtf8("Карантин не открывается: ") << error << '\n';
        return 2;
    }

    if (action == QuarantineAction::List) {
        const QVector<QuarantineEntry> all = app.quarantine.list();
        if (json) {
            QJsonArray a;
            for (const QuarantineEntry &e : all)
                a.append(jsonOf(app.quarantine, e));
            out << QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Indented));
            return 0;
        }
        // Each entry becomes one line with these fields in order: the id, the deletion time in
        // local time, the mailbox, the sender, the subject, the size, the reason and the file
        // path. Header-derived fields go through clean.
        for (const QuarantineEntry &e : all)
            out << e.id << " | " << e.deletedAt.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")) << " | "
                << clean(e.mailbox) << " | " << clean(e.from) << " | " << clean(e.subject) << " | " << e.size
                << " | " << clean(e.reason) << " | " << app.quarantine.filePath(e) << '\n';
        return 0;
    }

    if (action == QuarantineAction::Purge) {
        // A failed removal gives exit code 1 with the store's reason on err, and nothing is
        // written to out.
        if (!app.quarantine.remove(id, &error)) {
            err << QString::fromUtf8("Не удалено из карантина: ") << error << '\n';
            return 1;
        }
        out << QString::fromUtf8("Удалено из карантина: ") << id << '\n';
        return 0;
    }

    // The mailbox table gives the server and the credentials; a table that cannot be read
    // has already said why on `err`.
    LoadMailboxTable(app.MailBoxMT, app.paths.dataFile(QString::fromLatin1(files::Mailboxes)), app.vault,
                     [&err](const QByteArray &t) { err << clean(t) << '\n'; });
    // Any action that is neither List nor Purge arrives here as a restore. The outcome's text is
    // masked and goes to out on success or to err otherwise.
    ImapClient client;
    const RestoreOutcome r = RestoreFromQuarantine(app, client, id);
    (r.restored ? out : err) << clean(r.text) << '\n';
    return r.restored ? 0 : 1;
}

} // namespace qf
