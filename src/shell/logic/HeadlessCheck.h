// The check without windows, for cron jobs and acceptance tests: loads the program's files
// as start-up does, checks all enabled mailboxes (or one), saves the lists, and reports.
#pragma once
#include "platform/AppPaths.h"

#include <QString>
#include <QTextStream>

namespace qf {

// Runs one check. `mailbox` empty: every enabled mailbox, as the tray's "Проверить почту";
// otherwise the mailbox with that address alone, as the statistics window's selector.
// Prints the memo lines as they are written and then the summary lines (UTF-8), or with
// `json` one object {"memo", "summary", "trayMark", "myMailFlag", "rows"}.
// Returns 0; 2 with a message on `err` for an unknown mailbox or a data file that cannot
// be read. Messages meant for message boxes go to `err` as well.
int RunHeadlessCheck(const AppPaths &paths, const QString &mailbox, bool json, QTextStream &out,
                     QTextStream &err);

} // namespace qf
