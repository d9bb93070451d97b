/*
 * Puts a quarantined message back on its IMAP server, or explains why it cannot. The checks run in
 * order: the entry exists, it came from IMAP, it is whole, its mailbox is still listed, and its
 * file is readable. Each failed check returns an outcome that names the file where one exists.
 * Only after the APPEND is answered is the entry removed and the message learned as ham.
 */
#include "engine/QuarantineRestore.h"

#include "data/MailboxFile.h"
#include "engine/SessionSteps.h"
#include "engine/learning/Learner.h"
#include "engine/signin/MailboxSignIn.h"
#include "mail/MailMessage.h"
#include "mail/SessionError.h"
#include "platform/Codec.h"

namespace qf {

RestoreOutcome RestoreFromQuarantine(AppCore &app, ImapClient &client, qint64 id)
{
    RestoreOutcome out;
    const std::optional<QuarantineEntry> e = app.quarantine.find(id);
    if (!e) {
        out.text = w("В карантине нет сообщения ") + QByteArray::number(id);
        return out;
    }
    const QByteArray file = toWin1251(app.quarantine.filePath(*e));
    if (!e->isImap()) {
        out.text = w("Ящик POP3: сообщение нельзя вернуть на сервер, оно сохранено в файле ") + file;
        return out;
    }
    if (e->headerOnly) {
        out.text = w("В карантине только заголовок сообщения (оно было слишком большим): ") + file;
        return out;
    }
    // A negative row means no mailbox with the entry's address is in the list any more.
    const int row = app.MailBoxMT.locate("MB_ADRESS", e->mailbox);
    if (row < 0) {
        out.text = w("Ящика ") + e->mailbox + w(" больше нет в списке; сообщение в файле ") + file;
        return out;
    }
    QString error;
    const QByteArray bytes = app.quarantine.read(*e, &error);
    // An empty result is taken as a failed read, so a zero-byte file is also reported as
    // unreadable.
    if (bytes.isEmpty()) {
        out.text = w("Не читается файл ") + file + ": " + toWin1251(error);
        return out;
    }
    client.setOptions(MailboxTransportOptions(app, row));
    try {
        SignInMailbox(app, client, row);
        // An entry without a folder goes back to INBOX.
        client.append(e->folder.isEmpty() ? QByteArray("INBOX") : e->folder, e->flags, e->internalDate, bytes);
    } catch (const SessionError &err) {
        // The connection is dropped, so a half-finished sign-in or APPEND leaves no session open,
        // and the entry stays in the quarantine.
        client.abort();
        // The user-facing explanation is preferred, with the raw message when there is none.
        out.text = w("Сообщение не восстановлено: ") + (err.userText().isEmpty() ? err.message() : err.userText());
        return out;
    }
    try {
        client.logout();
    } catch (const std::exception &) {
        // The APPEND was answered OK: the message is back whatever the goodbye did.
    }
    app.quarantine.remove(id);
    // The user took it back: a letter, whatever it was judged (learned as spam, it moves).
    if (app.settings.sLearn_Checked) {
        // The learner is given the parsed bytes that were restored, and the learning is saved at
        // once.
        app.learner().learn(MailMessage::parse(bytes), learning::Kind::Ham, app.TodayDayNumber);
        app.saveLearning();
    }
    out.restored = true;
    out.text = w("Сообщение восстановлено в ящике ") + e->mailbox;
    return out;
}

} // namespace qf
