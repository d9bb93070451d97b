/*
 * Opens the message behind a statistics row for the viewer: it finds the row's mailbox by BOXNAME,
 * connects over POP3 or IMAP by the mailbox's MB_PROTOKOL, and looks for the message whose
 * identifier matches the row's IDMESS. The found message fills a ViewedMessage with decoded
 * sender, recipient, subject, local date, size and body text, and the result is told as a
 * ViewOutcome. While connected, BusyScope keeps the application busy with Timer1 stopped and puts
 * ViewerSessions in app.sessions, so stopping the session cuts the viewer's clients.
 * ViewStoredMessage decodes bytes kept on disk the same way, with no connection.
 */
#include "review/logic/FetchMessage.h"

#include "data/MailboxFile.h"
#include "engine/CheckCycle.h"
#include "engine/Classifier.h"
#include "engine/HeaderDecoder.h"
#include "engine/ImapSession.h"
#include "engine/MailboxSessions.h"
#include "engine/Pop3Session.h"
#include "mail/ImapClient.h"
#include "mail/MailMessage.h"
#include "mail/Pop3Client.h"
#include "mail/SessionError.h"
#include "platform/Codec.h"
#include "review/logic/MimeWalk.h"

namespace qf {

namespace {

// Stands in for the check's sessions while the viewer holds a connection, so that "Стоп" and
// "Прервать сеанс" close the viewer's client (the waiting command then fails).
class ViewerSessions : public MailboxSessions {
public:
    // inner is the sessions object that was installed before; it may be null, and then the two
    // check calls do nothing.
    ViewerSessions(MailboxSessions *inner, Pop3Client &pop3, ImapClient &imap)
        : inner_(inner), pop3_(pop3), imap_(imap) {}
    void checkPop3(int row) override { if (inner_) inner_->checkPop3(row); }
    void checkImap(int row) override { if (inner_) inner_->checkImap(row); }
    // Both ways of stopping abort the two clients at once, so a command waiting on a server fails
    // and the view ends through its exception path.
    void closeConnectionsNow() override { cut(); }
    void ForceDisconnect() override { cut(); }

private:
    void cut()
    {
        pop3_.abort();
        imap_.abort();
    }
    MailboxSessions *inner_;
    Pop3Client &pop3_;
    ImapClient &imap_;
};

// Busy with the timer off for the operation's life; the idle state and the timer come back
// whichever way it ends.
class BusyScope {
public:
    // The member order matters: saved_ takes app.sessions before stand_ is built around that same
    // pointer, and only then does the body replace app.sessions with stand_.
    BusyScope(AppCore &app, Pop3Client &pop3, ImapClient &imap)
        : app_(app), saved_(app.sessions), stand_(app.sessions, pop3, imap)
    {
        app_.Timer1.stop();
        SetBusyState(app_);
        app_.sessions = &stand_;
    }
    ~BusyScope()
    {
        // The saved sessions come back first, then the timer restarts only when runningMark is 1.
        // Its minutes are bounded to 1..1440: 0 gives 60000 ms, 2000 gives 1440 × 60000 = 86400000
        // ms.
        app_.sessions = saved_;
        if (app_.runningMark == 1) {
            app_.Timer1.setInterval(qBound(1, app_.stimeMinutes, 1440) * 60000);
            app_.Timer1.start();
        }
        SetIdleState(app_);
    }

private:
    AppCore &app_;
    MailboxSessions *saved_;
    ViewerSessions stand_;
};

// The first MailBoxMT row with this exact address, or -1 when none has it.
int findMailbox(const AppCore &app, const QByteArray &address)
{
    for (int r = 0; r < app.MailBoxMT.rowCount(); ++r)
        if (app.MailBoxMT.text(r, "MB_ADRESS") == address)
            return r;
    return -1;
}

// The statistics table keeps the identifier cut to its field's width.
bool sameMessage(const QByteArray &id, const QByteArray &stored, int width)
{
    if (id == stored)
        return true;
    // A shorter id never matches. Example with width 120: a 120-byte stored value that begins a
    // 150-byte identifier matches, while a 50-byte stored value matches only when it is equal to
    // the identifier.
    return stored.size() >= width && id.startsWith(stored);
}

// The date is shown in local time, and an unparsable date stays an invalid QDateTime.
void fillLabels(ViewedMessage &out, const MailMessage &msg, const QByteArray &headerCharset)
{
    out.toAddress = ParseToAddress(msg.rawHeader());
    out.fromAddress = msg.fromAddress();
    out.fromName = DecodeHeaderText(msg.fromName(), headerCharset, QByteArray());
    out.subject = DecodeHeaderText(msg.subject(), headerCharset, QByteArray());
    const QDateTime date = msg.date();
    out.date = date.isValid() ? date.toLocalTime() : QDateTime();
}

// A message without Content-Type is plain text (RFC 2045 section 5.2).
QByteArray contentTypeOf(const MailMessage &msg)
{
    const QByteArray ct = msg.headerValue("Content-Type");
    return ct.isEmpty() ? QByteArray("text/plain") : ct;
}

// The multipart walk; a failure is told at once and the text read so far kept.
bool walkParts(AppCore &app, ViewedMessage &out, const QByteArray &body, const QByteArray &message,
               const QByteArray &ct, const QByteArray &headerCharset)
{
    // The part list comes from the whole message and the text from body, so a failure part-way
    // still leaves out.text with what was decoded before it.
    MimeWalker walker(body, ParseMimeParts(message), headerCharset);
    bool whole = true;
    try {
        walker.run(ct);
    } catch (const std::exception &) {
        whole = false;
        app.showMessage(w("Не удалось прочитать сообщение"));
    }
    out.text = walker.text();
    return whole;
}

void readFailed(AppCore &app)
{
    app.memo.appendLine(w("Ошибка получения сообщения.\r\n"));
}

void announceDisconnect(AppCore &app)
{
    app.memo.appendLine(w("Отсоединение.\r\n"));
    app.setStatusText(w("Отсоединение"));
}

ViewOutcome viewPop3(AppCore &app, Pop3Client &client, int box, const QByteArray &id, int idWidth,
                     ViewedMessage &out)
{
    // On a failed connection nothing was started and there is nothing to close.
    if (!ConnectPop3(app, client, box))
        return ViewOutcome::NotConnected;
    const QByteArray address = app.MailBoxMT.text(box, "MB_ADRESS");
    bool whole = true;
    try {
        app.setStatusText("(" + address + w(") Загрузка сообщения ..."));
        const int count = client.stat().count;
        int found = 0;
        MailMessage msg;
        if (count > 0)
            client.startReadAhead(count);
        // Messages are scanned from 1 by header only (TOP k 0) and the scan stops at the first
        // match. A message whose header comes back empty is read whole with RETR so that its
        // identifier can still be compared.
        for (int k = 1; k <= count && !found; ++k) {
            msg.clear();
            msg = MailMessage::parse(client.top(k, 0));
            if (msg.isEmpty())
                msg = MailMessage::parse(client.retr(k));
            if (sameMessage(msg.messageId(), id, idWidth))
                found = k;
        }
        client.stopReadAhead();
        // Not found still ends the session with QUIT, so the server is left properly.
        if (!found) {
            client.quit();
            return ViewOutcome::NotFound;
        }
        app.memo.appendLine(w("Чтение сообщения ...\r\n"));
        const QByteArray &raw = msg.rawHeader();
        const qsizetype at = raw.indexOf("charset=");
        // Takes at most six bytes after the first "charset=" in the raw header; an empty value
        // when the header has none.
        const QByteArray headerCharset = at < 0 ? QByteArray() : raw.mid(at + 8, 6);
        fillLabels(out, msg, headerCharset);
        out.size = client.list(found);

        const QByteArray ct = contentTypeOf(msg);
        const QByteArray upper = ct.toUpper();
        // Other content types show only the labels and size, without fetching the body.
        if (upper.contains("TEXT/") || upper.contains("MULTIPART")) {
            const QByteArray message = client.retr(found);
            // The body is what follows as many lines of the retrieved message as the header had.
            const QByteArray body = BodyAfterHeader(message, CountLines(raw));
            if (upper.contains("TEXT/"))
                out.text = DecodeTextBody(body, ct, msg.headerValue("Content-Transfer-Encoding"));
            else
                whole = walkParts(app, out, body, message, ct, headerCharset);
        }
        announceDisconnect(app);
        client.quit();
        app.setStatusText(w("Ожидание"));
    } catch (const std::exception &) {
        client.abort();
        readFailed(app);
        return ViewOutcome::Failed;
    }
    return whole ? ViewOutcome::Shown : ViewOutcome::ShownPartly;
}

void logoutQuietly(ImapClient &client)
{
    try {
        client.logout();
    } catch (const std::exception &) {
        // logout() leaves the client disconnected.
    }
}

ViewOutcome viewImap(AppCore &app, ImapClient &client, int box, const QByteArray &id, int idWidth,
                     ViewedMessage &out)
{
    DeletedFolderState folder;
    if (!ConnectImap(app, client, box, folder))
        return ViewOutcome::NotConnected;
    const QByteArray address = app.MailBoxMT.text(box, "MB_ADRESS");
    bool whole = true;
    try {
        bool selected = true;
        try {
            client.select("INBOX");
        } catch (const SessionError &e) {
            // Only a refused SELECT is taken as an empty mailbox that leads to NotFound. Any other
            // session error goes to the outer handler as Failed.
            if (e.kind() != SessionError::Kind::Refused)
                throw;
            selected = false;
        }
        int index = -1;
        // Uses the identifiers from the selection; the first index that matches wins.
        for (int i = 0; selected && i < client.messageCount() && index < 0; ++i)
            if (sameMessage(client.message(i).messageId(), id, idWidth))
                index = i;
        if (index < 0) {
            logoutQuietly(client);
            return ViewOutcome::NotFound;
        }
        app.memo.appendLine(w("Чтение сообщения ...\r\n"));
        app.setStatusText("(" + address + w(") Загрузка сообщения ..."));
        const quint32 uid = client.uid(index);
        const QByteArray message = client.fetchMessage(uid);
        const MailMessage msg = MailMessage::parse(message);
        const QByteArray headerCharset = HeaderCharsetOf(msg.rawHeader());
        fillLabels(out, msg, headerCharset);
        // The selection listed every size already; one request only where it did not.
        out.size = client.messageSize(index) >= 0 ? client.messageSize(index) : client.fetchSize(uid);

        const QByteArray ct = contentTypeOf(msg);
        const QByteArray upper = ct.toUpper();
        const bool text = upper.contains("TEXT/HTML") || upper.contains("TEXT/PLAIN");
        if (text || upper.contains("MULTIPART")) {
            // The text after the header block of the message already fetched (what BODY[TEXT]
            // would send again), as the same lines the POP3 path takes.
            const qsizetype blank = message.startsWith("\r\n") ? 0 : message.indexOf("\r\n\r\n");
            const QByteArray body = blank < 0 ? QByteArray()
                : NormalizeLines(QByteArrayView(message).sliced(blank + (blank == 0 ? 2 : 4)));
            if (text)
                out.text = DecodeTextBody(body, ct, msg.headerValue("Content-Transfer-Encoding"));
            else
                whole = walkParts(app, out, body, message, ct, headerCharset);
        }
        announceDisconnect(app);
        client.logout();
        app.setStatusText(w("Ожидание"));
    } catch (const std::exception &) {
        client.abort();
        readFailed(app);
        return ViewOutcome::Failed;
    }
    return whole ? ViewOutcome::Shown : ViewOutcome::ShownPartly;
}

} // namespace

ViewOutcome ViewMessageOperation(AppCore &app, int statRow, Pop3Client &pop3, ImapClient &imap,
                                 ViewedMessage &out)
{
    // N7 is enabled only when idle with DelSpam enabled.
    if (app.CheckRunning || app.cycleActive || !app.delSpamEnabled)
        return ViewOutcome::Nothing;
    if (statRow < 0 || statRow >= app.RxMD1.rowCount())
        return ViewOutcome::Nothing;
    const int box = findMailbox(app, app.RxMD1.text(statRow, "BOXNAME"));
    if (box < 0)
        return ViewOutcome::Nothing;
    const QByteArray id = app.RxMD1.text(statRow, "IDMESS");

    // From here on, every return goes through ~BusyScope, which restores sessions, the timer and
    // the idle state.
    BusyScope busy(app, pop3, imap);
    // Without an identifier any message lacking one would match: the wrong message.
    if (id.isEmpty())
        return ViewOutcome::NotFound;
    // A mailbox whose password cannot be read is never contacted; the memo asks for the password
    // to be entered again.
    if (PasswordUnreadable(app.MailBoxMT, box)) {
        app.memo.appendLine(app.MailBoxMT.text(box, "MB_ADRESS"));
        app.memo.AddStatusLine(w("   Пароль не прочитан, введите его заново") + "\r\n");
        return ViewOutcome::NotConnected;
    }
    const int field = app.RxMD1.fieldIndex("IDMESS");
    // The width the stored identifier may have been cut to: the IDMESS field's declared size, or
    // 120 when the field is missing or its size is not positive.
    const int idWidth = field >= 0 && app.RxMD1.fields()[field].size > 0 ? app.RxMD1.fields()[field].size : 120;
    if (app.MailBoxMT.integer(box, "MB_PROTOKOL") != 0)
        return viewImap(app, imap, box, id, idWidth, out);
    return viewPop3(app, pop3, box, id, idWidth, out);
}

ViewOutcome ViewStoredMessage(AppCore &app, const QByteArray &message, ViewedMessage &out)
{
    // The same reading as the IMAP path, from bytes kept on disk: no connection.
    const MailMessage msg = MailMessage::parse(message);
    const QByteArray headerCharset = HeaderCharsetOf(msg.rawHeader());
    fillLabels(out, msg, headerCharset);
    // The size is that of the stored bytes themselves, not a server's figure.
    out.size = message.size();
    const QByteArray ct = contentTypeOf(msg);
    const QByteArray upper = ct.toUpper();
    const bool text = upper.contains("TEXT/HTML") || upper.contains("TEXT/PLAIN");
    if (!text && !upper.contains("MULTIPART"))
        return ViewOutcome::Shown;
    const qsizetype blank = message.startsWith("\r\n") ? 0 : message.indexOf("\r\n\r\n");
    const QByteArray bodyText = blank < 0 ? QByteArray() : message.mid(blank + (blank == 0 ? 2 : 4));
    // Splitting the body into lines and joining them again gives it the same line form as the
    // connected paths.
    const QByteArray body = JoinLines(SplitLines(bodyText));
    if (text) {
        out.text = DecodeTextBody(body, ct, msg.headerValue("Content-Transfer-Encoding"));
        return ViewOutcome::Shown;
    }
    return walkParts(app, out, body, message, ct, headerCharset) ? ViewOutcome::Shown : ViewOutcome::ShownPartly;
}

// Uses short-lived clients of its own, so no one else holds a reference to them once the call
// returns.
ViewOutcome ViewMessageOperation(AppCore &app, int statRow, ViewedMessage &out)
{
    Pop3Client pop3;
    ImapClient imap;
    return ViewMessageOperation(app, statRow, pop3, imap, out);
}

} // namespace qf
