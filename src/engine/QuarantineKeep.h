// Keep before delete: the copy of a message the program is about to delete on a server is
// put into the quarantine (QuarantineStore) and on disk before the deletion is sent.
#pragma once
#include "data/QuarantineStore.h"
#include "engine/AppCore.h"
#include "engine/CurrentMessage.h"

#include <QByteArray>
#include <functional>

namespace qf {

// Where the message is and what the server said about it.
struct KeepOrigin {
    int protocol = 0;        // 0 POP3, 1 IMAP
    QByteArray mailbox;      // MB_ADRESS
    QByteArray folder;       // IMAP: the folder it is deleted from
    qint64 size = -1;        // the server's size of the message; -1 unknown
};

// The whole message as read from the server, with the IMAP facts a restore needs.
struct WholeMessage {
    QByteArray bytes;
    QByteArray flags;        // "(\Seen)" as the server gave them; empty for POP3
    QByteArray internalDate; // INTERNALDATE; empty for POP3
};

// Keeps a copy of message `m` (its reason in m.Reason) before it is deleted. `readWhole`
// reads it from the server; it is not called for a message over the size cap, of which only
// the header (m.RawHeader) is kept, said in `logLines` when given. True: the deletion may
// go ahead (the copy is on disk, or keeping is off). False: nothing could be kept (disk
// full, a read the server refused); the memo says the message was not deleted, in place of
// the progress line when `replaceProgress`. A broken connection while reading throws.
bool KeepBeforeDelete(AppCore &app, const CurrentMessage &m, const KeepOrigin &origin,
                      const std::function<WholeMessage()> &readWhole,
                      QVector<QByteArray> *logLines, bool replaceProgress);

QuarantineLimits QuarantineLimitsOf(const RunningSettings &s);

// Expiry by age and total size with the running settings (start-up and after each check).
void ExpireQuarantine(AppCore &app);

// The reason a message deleted by "Удалить сообщения" carries into the quarantine.
QByteArray MarkedByUserReason();

// KeepBeforeDelete for a message the user marked: that reason, the memo line added.
bool KeepMarked(AppCore &app, CurrentMessage m, const KeepOrigin &origin,
                const std::function<WholeMessage()> &readWhole);

} // namespace qf
