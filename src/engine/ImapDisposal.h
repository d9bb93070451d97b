// Removal of spam from an IMAP mailbox during a check: an optional copy into the
// deleted-items folder, then the \Deleted flag; the session's EXPUNGE makes it final.
#pragma once
#include "engine/AppCore.h"
#include "engine/Classifier.h"
#include "engine/CurrentMessage.h"
#include "mail/ImapClient.h"

#include <QByteArray>
#include <QVector>

namespace qf {

// The deleted-items folder as the connect found it: the name it tested (IMAPFolder_Text at
// that moment) and whether that folder exists or was created (DeletedFolderReady).
struct DeletedFolderState {
    QByteArray name;
    bool DeletedFolderReady = false;
};

// Spam disposal of message k of the list (sequence number k at the selection) whose UID is
// `uid`. Nothing after a stop. With "Удалять СПАМ ", MB_DEL and the message not kept by the
// user: "UID COPY uid folder" first when MoveSpam is ticked and the folder is ready (a
// failed copy is ignored), then "UID STORE uid +FLAGS (\Deleted)" and the deletion's
// counters, log line and notice with k. A STORE the server refuses (or a changed
// UIDVALIDITY) leaves the message recorded as kept spam; a message another client has
// removed is simply gone: nothing is counted, recorded or logged. A broken connection
// throws. Without those permissions the message is recorded as spam.
void DisposeSpamImap(AppCore &app, const CurrentMessage &m, const MailboxValues &box,
                     QVector<QByteArray> &logLines, ImapClient &client, const DeletedFolderState &folder,
                     int k, quint32 uid);

} // namespace qf
