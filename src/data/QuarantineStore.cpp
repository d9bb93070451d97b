/*
 * Keeps each deleted message as an .eml file in the quarantine folder, with one row of its facts
 * in an SQLite table that ensureOpen() opens on first use and then sweeps for leftovers. keep()
 * writes a .tmp file, renames it to its final name and only then inserts the row, so a row only
 * ever names a file that has already been renamed. Outside a group each keep flushes its own file
 * and the folder. Between beginGroup() and commitGroup() the store holds an open transaction, a
 * descriptor of the folder and the list of files written, and flushes them all once before COMMIT;
 * dropGroup(), which the destructor also calls, rolls back and deletes those files. remove()
 * deletes the row before the file, and expire() picks ids from list() by age and size cap and
 * removes each in turn.
 */
#include "data/QuarantineStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qf {

namespace {

// Text fields are bound as blobs, so the engine's Windows-1251 bytes come back byte for byte; the
// UNIQUE file column means no two rows can name the same file.
constexpr const char *kSchema =
    "CREATE TABLE IF NOT EXISTS Quarantine ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " mailbox BLOB NOT NULL, protocol INTEGER NOT NULL, folder BLOB,"
    " message_id BLOB, sender BLOB, subject BLOB, message_date TEXT,"
    " internal_date BLOB, flags BLOB, size INTEGER, stored_size INTEGER NOT NULL,"
    " header_only BOOLEAN NOT NULL, deleted_at TEXT NOT NULL, reason BLOB,"
    " file TEXT NOT NULL UNIQUE)";

// entryOf() reads these columns by position, so a column added here must also be read at the same
// place there.
constexpr const char *kColumns =
    "id, mailbox, protocol, folder, message_id, sender, subject, message_date, internal_date,"
    " flags, size, stored_size, header_only, deleted_at, reason, file";

// Owns one prepared statement for its scope and finalizes it on exit; a failed prepare leaves it
// null, which operator bool reports and every caller checks before stepping.
class Stmt {
public:
    Stmt(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &st_, nullptr); }
    ~Stmt() { sqlite3_finalize(st_); }
    sqlite3_stmt *get() const { return st_; }
    explicit operator bool() const { return st_ != nullptr; }

    // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary such as isoText()'s result can
    // be bound and dropped before the step.
    void bind(int i, const QByteArray &v) { sqlite3_bind_blob(st_, i, v.constData(), int(v.size()), SQLITE_TRANSIENT); }
    // File names go in as UTF-8, and entryOf() decodes them the same way.
    void bind(int i, const QString &v) { bind(i, v.toUtf8()); }
    void bind(int i, qint64 v) { sqlite3_bind_int64(st_, i, v); }
    // Column numbers count from 0, unlike bind's 1-based parameters; a NULL or zero-length column
    // gives an empty array.
    QByteArray bytes(int c) const
    {
        const void *p = sqlite3_column_blob(st_, c);
        return p ? QByteArray(static_cast<const char *>(p), sqlite3_column_bytes(st_, c)) : QByteArray();
    }
    qint64 number(int c) const { return sqlite3_column_int64(st_, c); }

private:
    sqlite3_stmt *st_ = nullptr;
};

// Dates are stored as UTC ISO text with milliseconds, so deleted_at compares as bytes in time
// order for list()'s ORDER BY; an invalid date becomes empty bytes, which fromIso() reads back as
// invalid.
QByteArray isoText(const QDateTime &t)
{
    return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs).toLatin1() : QByteArray();
}

// The millisecond form is tried first, then plain ISO for text without milliseconds; anything
// unreadable stays an invalid date.
QDateTime fromIso(const QByteArray &t)
{
    if (t.isEmpty())
        return QDateTime();
    QDateTime d = QDateTime::fromString(QString::fromLatin1(t), Qt::ISODateWithMs);
    if (!d.isValid())
        d = QDateTime::fromString(QString::fromLatin1(t), Qt::ISODate);
    return d.toUTC();
}

// The file name is decoded as UTF-8 because bind(QString) wrote it that way; the other texts stay
// raw bytes.
QuarantineEntry entryOf(const Stmt &s)
{
    QuarantineEntry e;
    e.id = s.number(0);
    e.mailbox = s.bytes(1);
    e.protocol = int(s.number(2));
    e.folder = s.bytes(3);
    e.messageId = s.bytes(4);
    e.from = s.bytes(5);
    e.subject = s.bytes(6);
    e.messageDate = fromIso(s.bytes(7));
    e.internalDate = s.bytes(8);
    e.flags = s.bytes(9);
    e.size = s.number(10);
    e.storedSize = s.number(11);
    e.headerOnly = s.number(12) != 0;
    e.deletedAt = fromIso(s.bytes(13));
    e.reason = s.bytes(14);
    e.file = QString::fromUtf8(s.bytes(15));
    return e;
}

// Why a file of the quarantine could not be written or read, for the status line the user
// sees: the causes a user can act on by name, anything else with the system's own words.
QString ioText(int err)
{
    switch (err) {
    case ENOSPC: return QStringLiteral("нет места на диске");
    case EFBIG: return QStringLiteral("файл больше, чем позволено записать");
    case EDQUOT: return QStringLiteral("превышена дисковая квота");
    case EACCES:
    case EPERM: return QStringLiteral("нет прав на запись");
    case EROFS: return QStringLiteral("диск только для чтения");
    case ENOENT: return QStringLiteral("файла нет");
    case EIO: return QStringLiteral("ошибка ввода-вывода");
    default: return QStringLiteral("ошибка записи: ") + QString::fromLocal8Bit(std::strerror(err));
    }
}

// The same for the index: SQLite's own message is English.
QString indexText(sqlite3 *db)
{
    // A null handle means SQLite could not allocate a connection at all, so the failure is
    // reported as lack of memory.
    const int code = db ? sqlite3_errcode(db) : SQLITE_NOMEM;
    switch (code) {
    case SQLITE_FULL: return QStringLiteral("нет места на диске для указателя карантина");
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN: return QStringLiteral("указатель карантина не открывается на запись");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return QStringLiteral("указатель карантина повреждён");
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return QStringLiteral("указатель карантина занят другой программой");
    case SQLITE_NOMEM: return QStringLiteral("не хватает памяти");
    default: {
        // An I/O error carries the system's errno, which names a full disk best.
        const int err = db ? sqlite3_system_errno(db) : 0;
        return QStringLiteral("указатель карантина не записывается")
               + (err ? QStringLiteral(": ") + ioText(err) : QString());
    }
    }
}

// Flushes a directory so that a rename inside it is on disk; the descriptor is closed whatever
// fsync returns.
bool syncFolder(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool syncFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    // errno is saved around close() so that the caller's ioText(errno) reports fsync's failure,
    // not close's.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

// Writes all of `bytes` to a new file and, when `flush`, flushes it to the disk. ioText() on
// failure.
bool writeFile(const QString &path, const QByteArray &bytes, bool flush, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL turns an existing file into an error instead of overwriting it; mode 0600 leaves the
    // copy readable only by its owner.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = ioText(errno);
        return false;
    }
    qint64 done = 0;
    while (done < bytes.size()) {
        // write() may take fewer bytes than asked, so the loop resumes from `done`, and a call cut
        // short by a signal (EINTR) is simply retried.
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns zero bytes without an errno is treated as a full disk; the partial
        // file is unlinked so no .tmp stays behind.
        if (n <= 0) {
            *error = ioText(n < 0 ? errno : ENOSPC);
            ::close(fd);
            ::unlink(native.constData());
            return false;
        }
        done += n;
    }
    if (flush && ::fsync(fd) != 0) {
        *error = ioText(errno);
        ::close(fd);
        ::unlink(native.constData());
        return false;
    }
    // A file of a group is flushed at the group's commit: its write to the disk starts now.
    if (!flush)
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    // close() can report a delayed write error, so a failing close also removes the file.
    if (::close(fd) != 0) {
        *error = ioText(errno);
        ::unlink(native.constData());
        return false;
    }
    return true;
}

// Yields the form yyyyMMdd-HHmmss-zzz-<hex>.eml; the random 64-bit part makes two keeps within the
// same millisecond unlikely to clash, and the names sort by time.
QString newFileName()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) + QLatin1Char('-')
           + QString::number(QRandomGenerator::global()->generate64(), 16) + QStringLiteral(".eml");
}

// Lets every caller pass a null error pointer.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

QuarantineStore::QuarantineStore(QString folder) : folder_(std::move(folder)) {}

// An unfinished group is rolled back and its files removed before the handle closes, so nothing
// uncommitted is left.
QuarantineStore::~QuarantineStore()
{
    dropGroup();
    if (db_)
        sqlite3_close_v2(db_);
}

bool QuarantineStore::open(QString *error)
{
    return ensureOpen(error);
}

bool QuarantineStore::ensureOpen(QString *error)
{
    // Once db_ is set the call returns at once, so the sweep runs only on this object's first
    // successful open.
    if (db_)
        return true;
    if (!QDir().mkpath(folder_)) {
        setError(error, QStringLiteral("папка %1 не создаётся").arg(folder_));
        return false;
    }
    const QByteArray path = QFile::encodeName(QDir(folder_).filePath(QLatin1String(kQuarantineIndexName)));
    sqlite3 *db = nullptr;
    // On a failed open SQLite may still return a handle carrying the error; indexText() reads it
    // before the handle is closed.
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        setError(error, indexText(db));
        sqlite3_close_v2(db);
        return false;
    }
    // Waits up to 5 seconds for another connection's lock before giving up with SQLITE_BUSY.
    sqlite3_busy_timeout(db, 5000);
    // A committed row must survive a power cut: it is what allows the deletion.
    if (sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) != SQLITE_OK
        || sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        setError(error, indexText(db));
        sqlite3_close_v2(db);
        return false;
    }
    // db_ is set only once the schema exists, so a failed open leaves the store closed and the
    // next call tries again.
    db_ = db;
    // The sweep runs after db_ is set because it queries the table.
    sweepLeftovers();
    return true;
}

void QuarantineStore::sweepLeftovers()
{
    QDir dir(folder_);
    // No row ever names a .tmp file, since rows are inserted only after the rename.
    for (const QFileInfo &f : dir.entryInfoList({QStringLiteral("*.tmp")}, QDir::Files))
        QFile::remove(f.filePath());
    // A file whose index row was never committed: the deletion it was kept for was never
    // sent either. Young ones may belong to a keep in progress in another copy of the program.
    QSet<QString> named;
    Stmt s(db_, "SELECT file FROM Quarantine");
    while (s && sqlite3_step(s.get()) == SQLITE_ROW)
        named.insert(QString::fromUtf8(s.bytes(0)));
    // Example: a file unnamed by any row and last modified 90 minutes ago is removed; one modified
    // 30 minutes ago stays until a later start.
    const QDateTime hourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (const QFileInfo &f : dir.entryInfoList({QStringLiteral("*.eml")}, QDir::Files))
        if (!named.contains(f.fileName()) && f.lastModified().toUTC() < hourAgo)
            QFile::remove(f.filePath());
}

bool QuarantineStore::keep(QuarantineEntry &e, const QByteArray &bytes, QString *error)
{
    if (!ensureOpen(error))
        return false;
    const QString name = newFileName();
    const QString finalPath = QDir(folder_).filePath(name);
    // The temporary name is the final name plus .tmp, so the sweep's *.tmp filter catches it and
    // its *.eml filter does not.
    const QString tempPath = finalPath + QStringLiteral(".tmp");
    // In a group the file and folder are flushed at its commit, with the others.
    const bool flush = !grouped_;
    QString why;
    if (!writeFile(tempPath, bytes, flush, &why)) {
        setError(error, why);
        return false;
    }
    // rename() switches the name in one step, so the folder never holds a half-written .eml;
    // inside a group the folder flush waits for commitGroup().
    if (::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(finalPath).constData()) != 0
        || (flush && !syncFolder(folder_))) {
        setError(error, ioText(errno));
        // Both names are removed because the failure may have come before or after the rename.
        QFile::remove(tempPath);
        QFile::remove(finalPath);
        return false;
    }
    // A deletion time set by the caller is kept; otherwise the time of keeping is used.
    if (!e.deletedAt.isValid())
        e.deletedAt = QDateTime::currentDateTimeUtc();
    e.file = name;
    e.storedSize = bytes.size();

    Stmt s(db_, "INSERT INTO Quarantine (mailbox, protocol, folder, message_id, sender, subject,"
                " message_date, internal_date, flags, size, stored_size, header_only, deleted_at,"
                " reason, file) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    if (s) {
        s.bind(1, e.mailbox);
        s.bind(2, qint64(e.protocol));
        s.bind(3, e.folder);
        s.bind(4, e.messageId);
        s.bind(5, e.from);
        s.bind(6, e.subject);
        s.bind(7, isoText(e.messageDate));
        s.bind(8, e.internalDate);
        s.bind(9, e.flags);
        s.bind(10, e.size);
        s.bind(11, e.storedSize);
        s.bind(12, qint64(e.headerOnly));
        s.bind(13, isoText(e.deletedAt));
        s.bind(14, e.reason);
        s.bind(15, e.file);
    }
    // A failed insert removes the file again; inside a group the file is not yet in groupFiles_,
    // so this removal is its only cleanup.
    if (!s || sqlite3_step(s.get()) != SQLITE_DONE) {
        setError(error, indexText(db_));
        QFile::remove(finalPath);
        return false;
    }
    e.id = sqlite3_last_insert_rowid(db_);
    // Only files that have a row join the group, to be flushed at the commit or removed by
    // dropGroup().
    if (grouped_)
        groupFiles_.append(finalPath);
    return true;
}

bool QuarantineStore::beginGroup(QString *error)
{
    // A second begin while grouped returns true and joins the open group.
    if (grouped_)
        return true;
    if (!ensureOpen(error))
        return false;
    // The folder whose flush at the commit makes the group's file names durable.
    groupFolderFd_ = ::open(QFile::encodeName(folder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (groupFolderFd_ < 0) {
        setError(error, ioText(errno));
        return false;
    }
    // BEGIN IMMEDIATE takes the write lock now, so a lock held elsewhere fails here rather than
    // midway through the group's inserts.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        setError(error, indexText(db_));
        ::close(groupFolderFd_);
        groupFolderFd_ = -1;
        return false;
    }
    grouped_ = true;
    return true;
}

bool QuarantineStore::commitGroup(QString *error)
{
    if (!grouped_)
        return true;
    // Every file was written before any is flushed: the first flush commits the journal that
    // holds all their names, so the rest find their data on its way and little left to do.
    // (A flush of the whole file system would be one call, but would also wait for whatever
    // else the user's programs have written, with the windows stalled.)
    for (const QString &f : std::as_const(groupFiles_)) {
        if (!syncFile(f)) {
            setError(error, ioText(errno));
            dropGroup();
            return false;
        }
    }
    // The folder is flushed after the files, so their renames are durable before COMMIT makes the
    // rows claim they exist; a group with no files skips it.
    if (!groupFiles_.isEmpty() && ::fsync(groupFolderFd_) != 0) {
        setError(error, ioText(errno));
        dropGroup();
        return false;
    }
    // Every failure path calls dropGroup(), which rolls back and removes all of the group's files,
    // so a false return leaves none of them.
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        setError(error, indexText(db_));
        dropGroup();
        return false;
    }
    ::close(groupFolderFd_);
    groupFolderFd_ = -1;
    groupFiles_.clear();
    grouped_ = false;
    return true;
}

void QuarantineStore::dropGroup()
{
    if (!grouped_)
        return;
    // ROLLBACK's result is ignored: the group's files are removed either way.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    for (const QString &f : std::as_const(groupFiles_))
        QFile::remove(f);
    ::close(groupFolderFd_);
    groupFolderFd_ = -1;
    groupFiles_.clear();
    grouped_ = false;
}

QVector<QuarantineEntry> QuarantineStore::list(const QByteArray &mailbox)
{
    QVector<QuarantineEntry> out;
    if (!ensureOpen(nullptr))
        return out;
    const QByteArray sql = QByteArray("SELECT ") + kColumns + " FROM Quarantine"
                           + (mailbox.isEmpty() ? "" : " WHERE mailbox = ?") + " ORDER BY deleted_at DESC, id DESC";
    Stmt s(db_, sql.constData());
    if (!s)
        return out;
    if (!mailbox.isEmpty())
        s.bind(1, mailbox);
    while (sqlite3_step(s.get()) == SQLITE_ROW)
        out.append(entryOf(s));
    return out;
}

std::optional<QuarantineEntry> QuarantineStore::findCopy(const QByteArray &mailbox, const QByteArray &messageId,
                                                         qint64 size)
{
    // size is matched exactly, so an entry kept with the default -1 matches only a query for -1.
    if (messageId.isEmpty() || !ensureOpen(nullptr))
        return std::nullopt;
    const QByteArray sql = QByteArray("SELECT ") + kColumns
                           + " FROM Quarantine WHERE mailbox = ? AND message_id = ? AND size = ? ORDER BY id DESC";
    Stmt s(db_, sql.constData());
    if (!s)
        return std::nullopt;
    s.bind(1, mailbox);
    s.bind(2, messageId);
    s.bind(3, size);
    // Newest row first; a row whose file is gone is passed over for an older one, and if every
    // file is gone the result is nullopt.
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        QuarantineEntry e = entryOf(s);
        if (QFileInfo(filePath(e)).isFile())
            return e;
    }
    return std::nullopt;
}

std::optional<QuarantineEntry> QuarantineStore::find(qint64 id)
{
    if (!ensureOpen(nullptr))
        return std::nullopt;
    // id is the AUTOINCREMENT key, so at most one row matches.
    const QByteArray sql = QByteArray("SELECT ") + kColumns + " FROM Quarantine WHERE id = ?";
    Stmt s(db_, sql.constData());
    if (!s)
        return std::nullopt;
    s.bind(1, id);
    if (sqlite3_step(s.get()) != SQLITE_ROW)
        return std::nullopt;
    return entryOf(s);
}

QString QuarantineStore::filePath(const QuarantineEntry &e) const
{
    return QDir(folder_).filePath(e.file);
}

QByteArray QuarantineStore::read(const QuarantineEntry &e, QString *error) const
{
    QFile f(filePath(e));
    if (!f.open(QIODevice::ReadOnly)) {
        // A missing file gets the ENOENT text; a file that exists but will not open gets a message
        // of its own.
        setError(error, f.exists() ? QStringLiteral("файл не открывается для чтения") : ioText(ENOENT));
        return QByteArray();
    }
    return f.readAll();
}

bool QuarantineStore::remove(qint64 id, QString *error)
{
    // find() opens the store, so db_ is usable below whenever it returns an entry.
    const std::optional<QuarantineEntry> e = find(id);
    if (!e) {
        setError(error, QStringLiteral("в карантине нет сообщения %1").arg(id));
        return false;
    }
    Stmt s(db_, "DELETE FROM Quarantine WHERE id = ?");
    if (!s) {
        setError(error, indexText(db_));
        return false;
    }
    s.bind(1, id);
    if (sqlite3_step(s.get()) != SQLITE_DONE) {
        setError(error, indexText(db_));
        return false;
    }
    // A file left by a crash here is swept as a leftover at a later start.
    QFile::remove(filePath(*e));
    return true;
}

int QuarantineStore::expire(const QuarantineLimits &limits, const QDateTime &now)
{
    if (!ensureOpen(nullptr))
        return 0;
    QVector<QuarantineEntry> all = list();   // newest first
    // qMax turns a negative day count into 0, which removes every copy deleted before `now`.
    const QDateTime oldest = now.addDays(-qMax(0, limits.days));
    qint64 total = 0;
    bool full = false;
    QVector<qint64> doomed;
    for (const QuarantineEntry &e : all) {
        // A copy whose deletion time is unreadable never expires by age, only by the size cap.
        if (e.deletedAt.isValid() && e.deletedAt < oldest) {
            doomed.append(e.id);
            continue;
        }
        // Walking from the newest, the first copy that would pass the cap and all older go.
        if (full || total + e.storedSize > limits.totalBytes) {
            full = true;
            doomed.append(e.id);
            continue;
        }
        total += e.storedSize;
    }
    int removed = 0;
    // A removal that fails is skipped and not counted, so the result can be smaller than
    // doomed.size().
    for (qint64 id : doomed)
        if (remove(id))
            ++removed;
    return removed;
}

} // namespace qf
