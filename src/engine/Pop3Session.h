// One POP3 mailbox session of a check: connect and log in, count, read every header with
// "TOP n 0" (pipelined where the server allows it, Pop3HeaderWalk), classify each message
// in order, then the summary, "QUIT", the log block and the marks.
#pragma once
#include "engine/AppCore.h"
#include "engine/SessionSteps.h"
#include "mail/Pop3Client.h"

namespace qf {

// What the stop and abort handlers share with a running session (SessionSteps.h).
using Pop3SessionControl = SessionControl;

// Configures `client` from MailBoxMT row `row` (host, port, time-out, TLS with the program's
// certs folder trusted), connects and signs in as the row says (SignInMailbox: password,
// command, OAuth2); writes the status and memo lines of the attempt. True when the client is connected afterwards.
// `reason`: the failure's explanation for the user where there is one (userText).
bool ConnectPop3(AppCore &app, Pop3Client &client, int row, QByteArray *reason = nullptr);

// The whole session for MailBoxMT row `row`. A failed connection and any error inside the
// message loop are handled here; a refused "STAT" or a failing "QUIT" escapes as
// SessionError with the client disconnected.
void CheckPop3Mailbox(AppCore &app, Pop3Client &client, int row, Pop3SessionControl &control);

} // namespace qf
