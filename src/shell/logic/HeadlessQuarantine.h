// The quarantine without windows: list the kept messages (text or JSON), put one back on its
// IMAP server, or remove one for good.
#pragma once
#include "platform/AppPaths.h"

#include <QString>
#include <QTextStream>

namespace qf {

enum class QuarantineAction { List, Restore, Purge };

// List: one line a message, newest first, or with `json` one array of objects {"id",
// "mailbox", "protocol" ("POP3"/"IMAP"), "folder", "message_id", "from", "subject", "date",
// "size", "stored_size", "header_only", "deleted_at", "reason", "file"}. Restore and purge
// name the message by `id`. Returns 0; 1 when a restore or purge did not happen (the reason
// on `err`; a POP3 message's file is named there); 2 when the quarantine cannot be opened.
int RunHeadlessQuarantine(const AppPaths &paths, QuarantineAction action, qint64 id, bool json,
                          QTextStream &out, QTextStream &err);

} // namespace qf
