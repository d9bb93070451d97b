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

// Spam disposal of the message with sequence number k (message k - 1 of the list). Nothing
// after a stop. With "Удалять СПАМ ", MB_DEL and the message not kept by the user: "COPY k
// folder" first when MoveSpam is ticked and the folder is ready (a failed copy is ignored),
// then "STORE k +FLAGS.SILENT (\Deleted)" and the deletion's counters, log line and notice
// with k. A STORE the server refuses leaves the message recorded as kept spam; a broken
// connection throws. Otherwise the message is recorded as spam.
void DisposeSpamImap(AppCore &app, const CurrentMessage &m, const MailboxValues &box,
                     QVector<QByteArray> &logLines, ImapClient &client, const DeletedFolderState &folder,
                     int k);

} // namespace qf
