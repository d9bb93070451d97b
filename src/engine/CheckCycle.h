// One check over the mailbox table: preparation, one session per mailbox with the stop
// rules between mailboxes, and the end steps (log trimming, tray, sound, timer, idle state,
// statistics window, dial-up hang-up). Also the busy and idle states.
#pragma once
#include "engine/AppCore.h"

namespace qf {

void SetBusyState(AppCore &app);
void SetIdleState(AppCore &app);

// The caller has entered the busy state.
void RunCheckCycle(AppCore &app, CheckSource source);

void HangUpAfterCheck(AppCore &app);

// Puts what a session learned (list entries added or renewed) on disk. Called right before
// the command that makes the session's deletions final (POP3 "QUIT", IMAP "EXPUNGE"), so a
// kill after it cannot lose the learning of messages already gone from the server.
void SaveLearned(AppCore &app);

// The driver's part of a session's end: raises TrayMark and MyMailFlag from the counters.
void RaiseTrayMarks(AppCore &app);

} // namespace qf
