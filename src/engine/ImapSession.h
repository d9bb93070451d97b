// One IMAP mailbox session of a check: connect, LOGIN and the deleted-items folder test,
// SELECT "INBOX" (which brings every header), classify each message, then the summary,
// "EXPUNGE", "LOGOUT", the log block and the marks.
#pragma once
#include "engine/AppCore.h"
#include "engine/ImapDisposal.h"
#include "engine/SessionSteps.h"
#include "mail/ImapClient.h"

namespace qf {

// What the stop and abort handlers share with a running session (SessionSteps.h).
using ImapSessionControl = SessionControl;

// Configures `client` from MailBoxMT row `row` as ConnectPop3 does, connects and logs in;
// then, with MoveSpam ticked, asks the server for the folder IMAPFolder_Text (STATUS, no
// message is read) or else creates it.
// `folder` says which name was tested and whether it is ready; errors of that test never
// fail the connection. Writes the status and memo lines of the attempt. True when the
// client is connected afterwards.
bool ConnectImap(AppCore &app, ImapClient &client, int row, DeletedFolderState &folder,
                 QByteArray *reason = nullptr);

// The whole session for MailBoxMT row `row`. A failed connection and any error inside the
// message loop are handled here. A refused or broken SELECT of "INBOX" and an error of
// "EXPUNGE" or "LOGOUT" escape as SessionError with the client disconnected.
void CheckImapMailbox(AppCore &app, ImapClient &client, int row, ImapSessionControl &control,
                      DeletedFolderState &folder);

} // namespace qf
