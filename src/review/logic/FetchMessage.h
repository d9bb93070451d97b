// The viewer's mail operation for one statistics row: connect to its mailbox, find the message
// by its Message-ID, read the labels and the text, disconnect. Runs in the busy state with the
// periodic timer stopped; the window that shows the result is the caller's.
#pragma once
#include "engine/AppCore.h"

#include <QByteArray>
#include <QDateTime>

namespace qf {

class ImapClient;
class Pop3Client;

// What the viewer shows.
struct ViewedMessage {
    QByteArray fromName;      // decoded
    QByteArray fromAddress;
    QByteArray toAddress;     // ParseToAddress of the header
    QByteArray subject;       // decoded
    QDateTime date;           // local time; invalid without a readable Date
    qint64 size = -1;         // as the server reports it
    QByteArray text;          // the body as shown (lines joined with CR LF)
};

enum class ViewOutcome {
    Nothing,        // not reachable now (a check runs, N7 disabled) or no such mailbox
    NotConnected,   // the connect step reported it
    NotFound,       // no message with that Message-ID (or no folder to look in)
    Failed,         // lost connection, time-out, refusal or abort while reading
    Shown,          // read: show the viewer
    ShownPartly,    // the multipart walk failed: show what was read (already told)
};

// The whole operation for row `statRow` of RxMD1, with `pop3`/`imap` as the clients (each
// left disconnected). The user's abort ("Прервать сеанс") closes the client in use.
ViewOutcome ViewMessageOperation(AppCore &app, int statRow, Pop3Client &pop3, ImapClient &imap,
                                 ViewedMessage &out);

// The viewer's reading of a message kept in the quarantine: the same labels and text from
// the stored bytes, without a connection. Shown, or ShownPartly after a failed walk (told).
ViewOutcome ViewStoredMessage(AppCore &app, const QByteArray &message, ViewedMessage &out);

// The same with clients of its own.
ViewOutcome ViewMessageOperation(AppCore &app, int statRow, ViewedMessage &out);

} // namespace qf
