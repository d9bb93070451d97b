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
// the header (m.RawHeader) is kept, said in `logLines` when given (so is one the read
// finds too large). True: the deletion may
// go ahead (the copy is on disk, or keeping is off). False: nothing could be kept (disk
// full, a read the server refused); the memo says the message was not deleted, in place of
// the progress line when `replaceProgress`. A broken connection while reading throws.
bool KeepBeforeDelete(AppCore &app, const CurrentMessage &m, const KeepOrigin &origin,
                      const std::function<WholeMessage()> &readWhole,
                      QVector<QByteArray> *logLines, bool replaceProgress);

// The pieces of KeepBeforeDelete for a caller that reads the message in its own time (a
// read sent ahead in a pipelined conversation):
// whether the message is read whole first (keeping on, `size` not over the cap);
bool KeepsWholeMessage(const AppCore &app, qint64 size);
// stores the copy, `whole` or, when that is null or over the cap, the header alone (said in
// `logLines` when given). True when the copy is on disk or keeping is off; else `error`.
bool StoreKeptCopy(AppCore &app, const CurrentMessage &m, const KeepOrigin &origin, const WholeMessage *whole,
                   QVector<QByteArray> *logLines, QString *error);
// The memo's notice of a message left on the server because its copy failed, and the
// reason when the server would not give the message.
QByteArray NotKeptText(const CurrentMessage &m, const QString &why);
QString ServerGaveNoMessage();

// The copies of a run of deletions kept at the cost of one (QuarantineStore's group): begun
// at the first copy stored while it lives, made durable by commit(), given up at its end
// otherwise. A deletion whose copy was stored in the group waits for commit().
class KeepGroup {
public:
    explicit KeepGroup(AppCore &app) : app_(app) {}
    ~KeepGroup() { app_.quarantine.dropGroup(); }
    KeepGroup(const KeepGroup &) = delete;
    KeepGroup &operator=(const KeepGroup &) = delete;

    // Before a copy is stored; when the group cannot begin, the copy is flushed alone.
    void join();
    // True when every copy stored since join() is on the disk; else `error` and none is.
    bool commit(QString *error);

private:
    AppCore &app_;
};

QuarantineLimits QuarantineLimitsOf(const RunningSettings &s);

// Expiry by age and total size with the running settings (start-up and after each check).
void ExpireQuarantine(AppCore &app);

// The reason a message deleted by "Удалить сообщения" carries into the quarantine.
QByteArray MarkedByUserReason();

// KeepBeforeDelete for a message the user marked: that reason, the memo line added.
bool KeepMarked(AppCore &app, CurrentMessage m, const KeepOrigin &origin,
                const std::function<WholeMessage()> &readWhole);

} // namespace qf
