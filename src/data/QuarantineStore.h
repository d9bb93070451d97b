// The local quarantine: a copy of every message the program deletes on a server, kept in
// the program folder's "Quarantine" folder as one .eml file a message, with its facts in an
// SQLite index ("index.sqlite"). A copy is on disk (written, flushed, renamed) and in the
// index (committed) before keep() returns, or, kept in a group, before commitGroup() returns,
// so a crash can lose neither.
#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

struct sqlite3;

namespace qf {

// One kept message. Texts are Windows-1251 bytes, as everywhere in the engine.
struct QuarantineEntry {
    qint64 id = 0;
    QByteArray mailbox;       // MB_ADRESS of the mailbox it came from
    int protocol = 0;         // MB_PROTOKOL: 0 POP3, otherwise IMAP
    QByteArray folder;        // IMAP: the folder it was deleted from
    QByteArray messageId;
    QByteArray from;          // display name and address
    QByteArray subject;
    QDateTime messageDate;    // the Date header; invalid when unreadable
    QByteArray internalDate;  // IMAP INTERNALDATE as the server gave it, for APPEND
    QByteArray flags;         // IMAP flags as the server gave them, "(\Seen \Flagged)"
    qint64 size = -1;         // the message's size on the server
    qint64 storedSize = 0;    // bytes in the file
    bool headerOnly = false;  // the message was over the size cap: only its header is kept
    QDateTime deletedAt;      // UTC
    QByteArray reason;        // why it was deleted
    QString file;             // the file's name inside the quarantine folder

    bool isImap() const { return protocol != 0; }
};

// What expiry and keeping are bound by; the settings' defaults.
struct QuarantineLimits {
    int days = 30;                                  // older copies go
    qint64 totalBytes = 500LL * 1024 * 1024;        // beyond it the oldest go
    qint64 maxMessageBytes = 10LL * 1024 * 1024;    // above it only the header is kept
};

class QuarantineStore {
public:
    explicit QuarantineStore(QString folder);
    ~QuarantineStore();
    QuarantineStore(const QuarantineStore &) = delete;
    QuarantineStore &operator=(const QuarantineStore &) = delete;

    const QString &folder() const { return folder_; }

    // Creates the folder and the index when missing; removes leftovers of an interrupted
    // keep (temporary files, and .eml files the index does not name that are older than an
    // hour). Called by every operation below; false with `error` when it cannot be used.
    bool open(QString *error = nullptr);

    // Writes `bytes` to a temporary file, flushes it, renames it to its .eml name, flushes
    // the folder and commits the index row. On success `e.id`, `e.file`, `e.storedSize` and
    // `e.deletedAt` (when unset) are filled. On failure (disk full, a size limit, permissions)
    // nothing is left behind and `error` says why.
    bool keep(QuarantineEntry &e, const QByteArray &bytes, QString *error = nullptr);

    // A group of keeps at the cost of one: between beginGroup() and commitGroup() keep()
    // writes its file and index row unflushed and uncommitted, and commitGroup() flushes the
    // file system once and commits every row in one transaction. Only after commitGroup()
    // returns true are the group's copies durable (and may their deletions go out); on false,
    // or dropGroup(), or the store's end, none of them is kept.
    bool beginGroup(QString *error = nullptr);
    bool commitGroup(QString *error = nullptr);
    void dropGroup();
    bool inGroup() const { return grouped_; }

    // Every kept message, newest first; `mailbox` non-empty: only that mailbox's.
    QVector<QuarantineEntry> list(const QByteArray &mailbox = {});
    std::optional<QuarantineEntry> find(qint64 id);
    // A copy already kept of the message `messageId` of `size` octets from `mailbox` whose
    // file is still there (a check cut short after keeping it, before the deletion was
    // final, meets the message again). None for an empty identifier.
    std::optional<QuarantineEntry> findCopy(const QByteArray &mailbox, const QByteArray &messageId, qint64 size);
    QString filePath(const QuarantineEntry &e) const;
    // The stored bytes; empty with `error` when the file cannot be read.
    QByteArray read(const QuarantineEntry &e, QString *error = nullptr) const;
    // Removes the index row (committed first) and then the file.
    bool remove(qint64 id, QString *error = nullptr);

    // Copies deleted before now - days go, then the oldest until the total of the stored
    // sizes is within totalBytes. Returns how many went.
    int expire(const QuarantineLimits &limits, const QDateTime &now = QDateTime::currentDateTimeUtc());

private:
    bool ensureOpen(QString *error);
    void sweepLeftovers();

    QString folder_;
    sqlite3 *db_ = nullptr;
    bool grouped_ = false;
    int groupFolderFd_ = -1;
    QStringList groupFiles_;
};

// The index file inside the quarantine folder.
inline constexpr const char *kQuarantineIndexName = "index.sqlite";

} // namespace qf
