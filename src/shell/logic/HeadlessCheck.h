// The check without windows, for cron jobs and acceptance tests: loads the program's files
// as start-up does, checks all enabled mailboxes (or one), saves the lists, and reports.
#pragma once
#include "platform/AppPaths.h"

#include <QString>
#include <QTextStream>

namespace qf {

class DialBackend;

// The dial before a headless check, when dial-up is configured. Nobody can press "Стоп" or
// answer a login box here, so the request is bounded: a login box is answered "cancelled",
// "no limit" on attempts becomes `unlimitedAttempts`, and a line not up by `deadlineMs` ends
// the dial. In every such case no mailbox is checked and a line on `err` says why.
struct HeadlessDial {
    DialBackend *backend = nullptr;   // null: NetworkManager
    int retryIntervalMs = 5000;
    int unlimitedAttempts = 3;
    int deadlineMs = 5 * 60 * 1000;
};

// Runs one check. `mailbox` empty: every enabled mailbox, as the tray's "Проверить почту";
// otherwise the mailbox with that address alone, as the statistics window's selector.
// Prints the memo lines as they are written and then the summary lines (UTF-8), or with
// `json` one object {"memo", "summary", "trayMark", "myMailFlag", "rows"}.
// Returns 0; 2 with a message on `err` for an unknown mailbox or a data file that cannot
// be read. Messages meant for message boxes go to `err` as well.
// SIGTERM, SIGINT or SIGHUP stops the check as "Стоп" does; the lists are saved and it returns
// 128 + the signal's number after a line on `err`.
// With dial-up configured the check runs once the line is up; a dial that never connects
// still returns 0 after its line on `err`, as a check of no mailbox does.
int RunHeadlessCheck(const AppPaths &paths, const QString &mailbox, bool json, QTextStream &out,
                     QTextStream &err, const HeadlessDial &dial = HeadlessDial());

} // namespace qf
