/*
 * Loads a MemTable from a one-table SQLite file and saves it by building a new file and renaming
 * it over the old one. load checks the file, finds the table by name, maps each declared column
 * type to a FieldDef, reads the rows in rowid order and opens protected values through the vault.
 * It hands the rows to the table only when every step has succeeded. save holds an exclusive lock
 * on the old file and writes "<path>.new" in one transaction. It then sets the mode, syncs the
 * file, renames it and syncs the folder. Both map SQLite result codes to FileProblem.
 */
#include "data/DataFile.h"

#include "data/TableDefs.h"
#include "platform/PasswordVault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qf {

namespace {

// Owns a connection; closing it rolls back any transaction that was not committed.
class Db {
public:
    // sqlite3_close_v2 also accepts a connection that still has statements and closes it once they
    // are finalised.
    ~Db() { if (db_) sqlite3_close_v2(db_); }
    // sqlite3_open_v2 usually returns a handle even when it fails, so rc() and error() can still
    // read its error; the busy timeout makes later calls wait for a lock rather than fail at once.
    bool open(const QString &path, int flags)
    {
        rc_ = sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, flags, nullptr);
        if (db_)
            sqlite3_busy_timeout(db_, DataFile::busyTimeoutMs());
        return rc_ == SQLITE_OK;
    }
    // The result code of the last failed call on this connection.
    int rc() const { return db_ ? sqlite3_errcode(db_) : rc_; }
    sqlite3 *get() const { return db_; }
    QString error() const { return db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("no memory"); }
    bool exec(const char *sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    int execRc(const char *sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
    // Fails while a statement is unfinalised; db_ is then kept, so the destructor still closes it.
    bool close()
    {
        const bool ok = sqlite3_close(db_) == SQLITE_OK;
        if (ok)
            db_ = nullptr;
        return ok;
    }

private:
    sqlite3 *db_ = nullptr;
    int rc_ = SQLITE_OK;
};

// A failed prepare leaves st_ null, which the bool operator reports; finalising null does nothing.
class Stmt {
public:
    Stmt(sqlite3 *db, const QByteArray &sql) { sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st_, nullptr); }
    ~Stmt() { sqlite3_finalize(st_); }
    sqlite3_stmt *get() const { return st_; }
    explicit operator bool() const { return st_ != nullptr; }

private:
    sqlite3_stmt *st_ = nullptr;
};

// Doubles inner quotes: ab"c becomes "ab""c".
QByteArray quoted(const QByteArray &ident)
{
    QByteArray q = ident;
    q.replace('"', "\"\"");
    return '"' + q + '"';
}

// Shared by the whole process and read at each open, so a change applies only to connections
// opened after it.
int g_busyTimeoutMs = 3000;

// The mask keeps only the primary code, so an extended code such as SQLITE_BUSY_SNAPSHOT counts as
// SQLITE_BUSY.
FileProblem problemOf(int rc)
{
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return FileProblem::Busy;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
        return FileProblem::Damaged;
    default:
        return FileProblem::Unreadable;
    }
}

// A declared type written back into CREATE TABLE: the file's own, if it is a plain type name.
QByteArray safeDeclaredType(const QByteArray &declared)
{
    // Any character outside this set, such as a quote or a semicolon, makes the result empty, and
    // the column is then written with no type.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_ (),.+-]*$"));
    return plain.match(QString::fromLatin1(declared)).hasMatch() ? declared : QByteArray();
}

// Matches SQLite's rule that a column with no type or with BLOB in its type has BLOB affinity;
// save uses it to choose between binding bytes as a blob or as text.
bool blobAffinity(const QByteArray &declared)
{
    const QByteArray t = declared.trimmed().toUpper();
    return t.isEmpty() || t.contains("BLOB");
}

// The mask can only be read by setting it, so it is set to 0 and put back at once.
mode_t currentUmask()
{
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

// Directories need O_DIRECTORY here; syncing the folder makes a rename inside it durable.
bool syncPath(const QString &path, bool directory)
{
    const int fd = ::open(QFile::encodeName(path).constData(), directory ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Which columns of `table` hold a protected value.
QVector<bool> secretColumns(const MemTable &table, const SecretField *secret)
{
    QVector<bool> out(table.fieldCount(), false);
    if (!secret || !secret->vault)
        return out;
    for (const QByteArray &name : secret->names) {
        const int f = table.fieldIndex(name);
        if (f >= 0)
            out[f] = true;
    }
    return out;
}

} // namespace

int DataFile::busyTimeoutMs() { return g_busyTimeoutMs; }
void DataFile::setBusyTimeoutMs(int ms) { g_busyTimeoutMs = ms; }

// A Text field of size 40 gives "VARCHAR(40)". An empty result makes save write the column with no
// type.
QByteArray DataFile::declaredType(const FieldDef &f)
{
    if (f.foreign)
        return safeDeclaredType(f.declared);
    switch (f.type) {
    case FieldType::Boolean: return "BOOLEAN";
    case FieldType::SmallInt: return "SMALLINT";
    case FieldType::Integer: return "INTEGER";
    case FieldType::Text: return "VARCHAR(" + QByteArray::number(f.size) + ')';
    case FieldType::Date: return "DATE";
    }
    return "";
}

// Compared after trimming and upper-casing, so "varchar ( 15 )" gives Text of size 15. Types
// without a size set size 0. Any other declaration, such as "TEXT" or a six-digit width, returns
// false and leaves f untouched.
bool DataFile::parseDeclaredType(const QByteArray &declared, FieldDef *f)
{
    const QByteArray t = declared.trimmed().toUpper();
    static const QRegularExpression varchar(QStringLiteral("^VARCHAR\\s*\\(\\s*(\\d{1,5})\\s*\\)$"));
    if (t == "BOOLEAN") f->type = FieldType::Boolean;
    else if (t == "SMALLINT") f->type = FieldType::SmallInt;
    else if (t == "INTEGER") f->type = FieldType::Integer;
    else if (t == "DATE") f->type = FieldType::Date;
    else {
        const auto m = varchar.match(QString::fromLatin1(t));
        if (!m.hasMatch())
            return false;
        f->type = FieldType::Text;
        f->size = m.captured(1).toInt();
        return true;
    }
    f->size = 0;
    return true;
}

bool DataFile::load(MemTable &table, const QString &path, QString *error,
                    const SecretField *secret, LoadReport *report)
{
    LoadReport rep;
    // Hands back what the report has gathered so far, such as missingField, together with the
    // problem. The table passed in is never changed on failure.
    auto fail = [&](FileProblem problem, const QString &why) {
        if (error)
            *error = why;
        if (report) {
            *report = rep;
            report->problem = problem;
        }
        return false;
    };
    if (!QFileInfo::exists(path))
        return fail(FileProblem::Missing, QStringLiteral("no file"));
    if (!QFileInfo(path).isFile())
        return fail(FileProblem::Unreadable, QStringLiteral("not a file"));
    Db db;
    // Read-only: loading never writes to the file.
    if (!db.open(path, SQLITE_OPEN_READONLY))
        return fail(problemOf(db.rc()), db.error());
    {
        // A damaged or truncated file must fail here rather than load part of its rows.
        Stmt check(db.get(), "PRAGMA quick_check");
        if (!check)
            return fail(problemOf(db.rc()), db.error());
        if (sqlite3_step(check.get()) != SQLITE_ROW)
            return fail(problemOf(db.rc()), db.error());
        const char *res = reinterpret_cast<const char *>(sqlite3_column_text(check.get(), 0));
        if (!res || qstrcmp(res, "ok") != 0)
            return fail(FileProblem::Damaged, QString::fromUtf8(res ? res : "damaged"));
    }
    QByteArray tableName;
    {
        // Names are compared without letter case; if several tables match, the last one listed is
        // used.
        Stmt st(db.get(), "SELECT name FROM sqlite_master WHERE type='table'");
        if (!st)
            return fail(problemOf(db.rc()), db.error());
        int rc;
        while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
            const QByteArray n(reinterpret_cast<const char *>(sqlite3_column_text(st.get(), 0)));
            if (n.compare(table.name(), Qt::CaseInsensitive) == 0)
                tableName = n;
        }
        if (rc != SQLITE_DONE)
            return fail(problemOf(db.rc()), db.error());
    }
    if (tableName.isEmpty())
        return fail(FileProblem::Layout, QStringLiteral("no table %1").arg(QString::fromLatin1(table.name())));

    QVector<FieldDef> fields;
    QVector<int> readWidths;   // per column: the file's narrower width to cut values to, or 0
    {
        // Row columns 1 and 2 hold the name and the declared type. Rows come in column order,
        // which is the order SELECT * returns later, so fields[c] describes column c of each row.
        Stmt st(db.get(), "PRAGMA table_info(" + quoted(tableName) + ')');
        if (!st)
            return fail(problemOf(db.rc()), db.error());
        while (sqlite3_step(st.get()) == SQLITE_ROW) {
            FieldDef f;
            f.name = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st.get(), 1)));
            const QByteArray decl(reinterpret_cast<const char *>(sqlite3_column_text(st.get(), 2)));
            if (f.name.isEmpty())
                return fail(FileProblem::Layout, QStringLiteral("a column without a name"));
            // The program's own definition of this column, found without letter case, or end() if
            // the program has none.
            const auto design = std::find_if(table.designFields().begin(), table.designFields().end(),
                                             [&](const FieldDef &d) { return d.name.compare(f.name, Qt::CaseInsensitive) == 0; });
            if (parseDeclaredType(decl, &f)) {
                // A column the program has since widened (the IP addresses): what the file
                // holds reads as before, cut to its declaration; what is written from now on
                // may use the program's width.
                const bool widened = design != table.designFields().end() && design->type == FieldType::Text
                                     && f.type == FieldType::Text && f.size > 0 && design->size > f.size;
                readWidths.append(widened ? f.size : 0);
                if (widened)
                    f.size = design->size;
            } else {
                readWidths.append(0);
                if (design != table.designFields().end()) {
                    // One of the program's columns declared in a way of the user's own: it is
                    // read (and written back) as the program's type.
                    f.type = design->type;
                    f.size = design->size;
                } else {
                    // A column of the user's own: kept as it is, never interpreted.
                    f.type = FieldType::Text;
                    f.size = 0;
                    f.foreign = true;
                    f.declared = decl;
                }
            }
            fields.append(f);
        }
    }
    if (fields.isEmpty())
        return fail(FileProblem::Layout, QStringLiteral("no columns"));

    // The table's design fields are kept, but the layout is the file's columns in the file's
    // order.
    MemTable loaded(table.name(), table.designFields());
    loaded.setLayout(fields);
    // A required column missing from the file is named in the report's missingField, and the load
    // fails as Layout.
    const QByteArray missing = missingRequiredField(loaded);
    if (!missing.isEmpty()) {
        rep.missingField = missing;
        return fail(FileProblem::Layout, QStringLiteral("no column %1").arg(QString::fromLatin1(missing)));
    }
    const QVector<bool> secretColumn = secretColumns(loaded, secret);
    Stmt st(db.get(), "SELECT * FROM " + quoted(tableName) + " ORDER BY rowid");
    if (!st)
        return fail(problemOf(db.rc()), db.error());
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        // Each database row adds one row; NULL cells are skipped and stay unset.
        const int row = loaded.appendRow();
        for (int c = 0; c < fields.size(); ++c) {
            sqlite3_stmt *s = st.get();
            const int kind = sqlite3_column_type(s, c);
            if (kind == SQLITE_NULL)
                continue;
            // Integers, reals and the raw bytes of text or blobs are kept apart, so save's type
            // checks can write each value back with the same storage class.
            if (fields[c].foreign) {
                QVariant v;
                if (kind == SQLITE_INTEGER)
                    v = qint64(sqlite3_column_int64(s, c));
                else if (kind == SQLITE_FLOAT)
                    v = sqlite3_column_double(s, c);
                else
                    v = QByteArray(static_cast<const char *>(sqlite3_column_blob(s, c)), sqlite3_column_bytes(s, c));
                loaded.setValue(row, c, v);
                continue;
            }
            switch (fields[c].type) {
            case FieldType::Boolean:
            case FieldType::SmallInt:
            case FieldType::Integer:
                loaded.setValue(row, c, qint64(sqlite3_column_int64(s, c)));
                break;
            case FieldType::Text: {
                // Text is read as a blob, so the stored bytes arrive unconverted.
                const void *blob = sqlite3_column_blob(s, c);
                QByteArray bytes(static_cast<const char *>(blob), sqlite3_column_bytes(s, c));
                if (secretColumn[c]) {
                    QByteArray clear;
                    // An unopened value is counted, and its sealed bytes are kept beside the row
                    // while the field stays unset. save writes those bytes back unchanged while
                    // the field is still empty.
                    if (secret->vault->unprotect(bytes, &clear) == PasswordVault::OpenResult::Failed) {
                        ++rep.unopenedSecrets;
                        loaded.setKeptValue(row, c, bytes);
                        break;
                    }
                    bytes = clear;
                }
                // Cutting to the file's width does not apply to protected columns.
                if (readWidths[c] > 0 && !secretColumn[c])
                    bytes.truncate(readWidths[c]);
                loaded.setValue(row, c, bytes);
                break;
            }
            case FieldType::Date: {
                const QByteArray txt(reinterpret_cast<const char *>(sqlite3_column_text(s, c)));
                // Text that is not ISO gives an invalid QDateTime.
                loaded.setValue(row, c, QDateTime::fromString(QString::fromLatin1(txt), Qt::ISODate));
                break;
            }
            }
        }
    }
    if (rc != SQLITE_DONE)
        return fail(problemOf(db.rc()), db.error());

    // Reached only after every row has been read, so a failure part way through leaves the table
    // as it was.
    table.adoptContent(loaded);
    if (report)
        *report = rep;
    return true;
}

bool DataFile::save(const MemTable &table, const QString &path, QString *error,
                    const SecretField *secret, FileProblem *problem)
{
    // The new file sits beside the target, on the same file system, so the final rename replaces
    // the target in one step.
    const QString tmp = path + QStringLiteral(".new");
    const QByteArray tmpName = QFile::encodeName(tmp);
    bool tmpMade = false;
    // Also removes the half-written new file once it has been made.
    auto fail = [&](FileProblem why, const QString &text) {
        if (error)
            *error = text;
        if (problem)
            *problem = why;
        if (tmpMade)
            ::unlink(tmpName.constData());
        return false;
    };
    if (problem)
        *problem = FileProblem::None;

    // The old file's write lock is held until the new file has replaced it: a program in the
    // middle of a transaction on the old file is waited for, and would otherwise commit into
    // a file that is no longer there.
    struct stat old {};
    const bool hadOld = ::stat(QFile::encodeName(path).constData(), &old) == 0;
    Db oldDb;
    // oldDb stays open until save returns, so the lock lasts through the rename. Busy here means
    // the lock was not granted within the busy timeout.
    if (hadOld && oldDb.open(path, SQLITE_OPEN_READWRITE)) {
        const int rc = oldDb.execRc("BEGIN EXCLUSIVE");
        if (problemOf(rc) == FileProblem::Busy)
            return fail(FileProblem::Busy, QStringLiteral("the file is busy"));
        // Any other refusal (a damaged or read-only file) is no reason to keep the old one.
    }

    // Private from its first moment; it gets its final mode once written.
    const mode_t mode = hadOld ? (old.st_mode & 07777) : (secret ? 0600 : (0644 & ~currentUmask()));
    ::unlink(tmpName.constData());
    // O_EXCL makes the create fail if a file or link appears at that name in the meantime, rather
    // than writing through it.
    const int fd = ::open(tmpName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(FileProblem::Unreadable, QString::fromLocal8Bit(::strerror(errno)));
    ::close(fd);
    tmpMade = true;
    {
        Db db;
        if (!db.open(tmp, SQLITE_OPEN_READWRITE))
            return fail(problemOf(db.rc()), db.error());
        // The copy needs no journal: on any failure it is deleted, and the old file is never
        // touched.
        db.exec("PRAGMA journal_mode=OFF");
        db.exec("PRAGMA synchronous=FULL");
        // Columns follow table.fields() order, and each column gets one "?" in the INSERT
        // statement.
        QByteArray create = "CREATE TABLE " + quoted(table.name()) + " (";
        QByteArray insert = "INSERT INTO " + quoted(table.name()) + " VALUES (";
        for (int c = 0; c < table.fieldCount(); ++c) {
            const FieldDef &f = table.fields()[c];
            const QByteArray type = declaredType(f);
            // For fields ID (Integer) and NAME (Text, 30) this gives ("ID" INTEGER, "NAME"
            // VARCHAR(30)).
            create += (c ? ", " : "") + quoted(f.name) + (type.isEmpty() ? "" : ' ' + type);
            insert += c ? ", ?" : "?";
        }
        create += ')';
        insert += ')';
        // One transaction holds every insert, so they are committed together.
        if (!db.exec("BEGIN") || !db.exec(create.constData()))
            return fail(problemOf(db.rc()), db.error());
        {
        // One statement serves every row: it is reset before each row, and each column is bound
        // again.
        Stmt st(db.get(), insert);
        if (!st)
            return fail(problemOf(db.rc()), db.error());
        const QVector<bool> secretColumn = secretColumns(table, secret);
        for (int r = 0; r < table.rowCount(); ++r) {
            sqlite3_stmt *s = st.get();
            sqlite3_reset(s);
            for (int c = 0; c < table.fieldCount(); ++c) {
                const QVariant v = table.value(r, c);
                const FieldDef &f = table.fields()[c];
                if (f.foreign) {
                    // Written back as it was read: null, integer, real, text or bytes.
                    const int id = v.typeId();
                    // A null or invalid value is written as NULL.
                    if (v.isNull() || !v.isValid()) {
                        sqlite3_bind_null(s, c + 1);
                    } else if (id == QMetaType::LongLong || id == QMetaType::Int) {
                        sqlite3_bind_int64(s, c + 1, v.toLongLong());
                    } else if (id == QMetaType::Double) {
                        sqlite3_bind_double(s, c + 1, v.toDouble());
                    } else {
                        const QByteArray bytes = v.toByteArray();
                        // Columns with BLOB affinity get a blob and other columns get text, so the
                        // stored class matches what load read.
                        if (blobAffinity(f.declared))
                            sqlite3_bind_blob(s, c + 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
                        else
                            sqlite3_bind_text(s, c + 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
                    }
                    continue;
                }
                switch (f.type) {
                case FieldType::Boolean:
                case FieldType::SmallInt:
                case FieldType::Integer:
                    // Booleans are stored as integers.
                    sqlite3_bind_int64(s, c + 1, v.toLongLong());
                    break;
                case FieldType::Text: {
                    QByteArray bytes = v.toByteArray();
                    if (secretColumn[c]) {
                        const QByteArray kept = table.keptValue(r, c);
                        // An empty field with kept bytes is a value load could not open; any other
                        // value, an empty one included, is sealed again.
                        if (bytes.isEmpty() && !kept.isEmpty()) {
                            bytes = kept;   // a value we could not open is written back as it was
                        } else {
                            QByteArray sealed;
                            // One value that cannot be sealed aborts the whole save and removes
                            // the new file.
                            if (!secret->vault->protect(bytes, &sealed))
                                return fail(FileProblem::Unreadable, QStringLiteral("cannot protect a password"));
                            bytes = sealed;
                        }
                    }
                    sqlite3_bind_text(s, c + 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
                    break;
                }
                case FieldType::Date: {
                    const QDateTime d = v.toDateTime();
                    // An invalid date is written as NULL.
                    if (d.isValid()) {
                        const QByteArray iso = d.toString(Qt::ISODate).toLatin1();
                        sqlite3_bind_text(s, c + 1, iso.constData(), int(iso.size()), SQLITE_TRANSIENT);
                    } else {
                        sqlite3_bind_null(s, c + 1);
                    }
                    break;
                }
                }
            }
            // An insert that does not finish with SQLITE_DONE fails the save.
            if (sqlite3_step(s) != SQLITE_DONE)
                return fail(problemOf(db.rc()), db.error());
        }
        } // the statement is finalised before the connection closes
        // Nothing reaches the file before this commit, so a failed commit leaves only a file that
        // fail() removes.
        if (!db.exec("COMMIT"))
            return fail(problemOf(db.rc()), db.error());
        // Closing must succeed before the mode is set and the file synced, so everything is in the
        // file by then.
        if (!db.close())
            return fail(FileProblem::Unreadable, QStringLiteral("close failed"));
    }
    // The file stays 0600 while being written; the final mode is set only now.
    if (::chmod(tmpName.constData(), mode) != 0)
        return fail(FileProblem::Unreadable, QStringLiteral("chmod failed"));
    // Syncing before the rename keeps the rename from putting a file in place whose data is not
    // yet on disk.
    if (!syncPath(tmp, false))
        return fail(FileProblem::Unreadable, QStringLiteral("sync failed"));
    // Replaces the target in one step; oldDb still holds the replaced file open until return.
    if (::rename(tmpName.constData(), QFile::encodeName(path).constData()) != 0)
        return fail(FileProblem::Unreadable, QStringLiteral("rename failed"));
    // The new file now lives under the target's name, so fail() must no longer remove it.
    tmpMade = false;
    // Its result is ignored: the new file is already in place.
    syncPath(QFileInfo(path).absolutePath(), true);
    return true;
}

} // namespace qf
