#include "data/DataFile.h"

#include "platform/PasswordVault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

namespace qf {

namespace {

// Owns a connection; closing it rolls back any transaction that was not committed.
class Db {
public:
    ~Db() { if (db_) sqlite3_close_v2(db_); }
    bool open(const QString &path, int flags)
    {
        return sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, flags, nullptr) == SQLITE_OK;
    }
    sqlite3 *get() const { return db_; }
    QString error() const { return db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("no memory"); }
    bool exec(const char *sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    bool close()
    {
        const bool ok = sqlite3_close(db_) == SQLITE_OK;
        if (ok)
            db_ = nullptr;
        return ok;
    }

private:
    sqlite3 *db_ = nullptr;
};

class Stmt {
public:
    Stmt(sqlite3 *db, const QByteArray &sql) { sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st_, nullptr); }
    ~Stmt() { sqlite3_finalize(st_); }
    sqlite3_stmt *get() const { return st_; }
    explicit operator bool() const { return st_ != nullptr; }

private:
    sqlite3_stmt *st_ = nullptr;
};

QByteArray quoted(const QByteArray &ident)
{
    QByteArray q = ident;
    q.replace('"', "\"\"");
    return '"' + q + '"';
}

bool syncPath(const QString &path, bool directory)
{
    const int fd = ::open(QFile::encodeName(path).constData(), directory ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

QByteArray DataFile::declaredType(const FieldDef &f)
{
    switch (f.type) {
    case FieldType::Boolean: return "BOOLEAN";
    case FieldType::SmallInt: return "SMALLINT";
    case FieldType::Integer: return "INTEGER";
    case FieldType::Text: return "VARCHAR(" + QByteArray::number(f.size) + ')';
    case FieldType::Date: return "DATE";
    }
    return "";
}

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
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("no file"));
    Db db;
    if (!db.open(path, SQLITE_OPEN_READONLY))
        return fail(db.error());
    {
        // A damaged or truncated file must fail here rather than load part of its rows.
        Stmt check(db.get(), "PRAGMA quick_check");
        if (!check || sqlite3_step(check.get()) != SQLITE_ROW)
            return fail(db.error());
        const char *res = reinterpret_cast<const char *>(sqlite3_column_text(check.get(), 0));
        if (!res || qstrcmp(res, "ok") != 0)
            return fail(QString::fromUtf8(res ? res : "damaged"));
    }
    QByteArray tableName;
    {
        Stmt st(db.get(), "SELECT name FROM sqlite_master WHERE type='table'");
        if (!st)
            return fail(db.error());
        while (sqlite3_step(st.get()) == SQLITE_ROW) {
            const QByteArray n(reinterpret_cast<const char *>(sqlite3_column_text(st.get(), 0)));
            if (n.compare(table.name(), Qt::CaseInsensitive) == 0)
                tableName = n;
        }
    }
    if (tableName.isEmpty())
        return fail(QStringLiteral("no table %1").arg(QString::fromLatin1(table.name())));

    QVector<FieldDef> fields;
    {
        Stmt st(db.get(), "PRAGMA table_info(" + quoted(tableName) + ')');
        if (!st)
            return fail(db.error());
        while (sqlite3_step(st.get()) == SQLITE_ROW) {
            FieldDef f;
            f.name = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st.get(), 1)));
            const QByteArray decl(reinterpret_cast<const char *>(sqlite3_column_text(st.get(), 2)));
            if (f.name.isEmpty() || !parseDeclaredType(decl, &f))
                return fail(QStringLiteral("unknown column type %1").arg(QString::fromLatin1(decl)));
            fields.append(f);
        }
    }
    if (fields.isEmpty())
        return fail(QStringLiteral("no columns"));

    MemTable loaded(table.name(), table.designFields());
    loaded.setLayout(fields);
    const int secretField = secret ? loaded.fieldIndex(secret->name) : -1;
    LoadReport rep;
    Stmt st(db.get(), "SELECT * FROM " + quoted(tableName) + " ORDER BY rowid");
    if (!st)
        return fail(db.error());
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        const int row = loaded.appendRow();
        for (int c = 0; c < fields.size(); ++c) {
            sqlite3_stmt *s = st.get();
            if (sqlite3_column_type(s, c) == SQLITE_NULL)
                continue;
            switch (fields[c].type) {
            case FieldType::Boolean:
            case FieldType::SmallInt:
            case FieldType::Integer:
                loaded.setValue(row, c, qint64(sqlite3_column_int64(s, c)));
                break;
            case FieldType::Text: {
                const void *blob = sqlite3_column_blob(s, c);
                QByteArray bytes(static_cast<const char *>(blob), sqlite3_column_bytes(s, c));
                if (c == secretField && secret->vault) {
                    QByteArray clear;
                    if (secret->vault->unprotect(bytes, &clear) == PasswordVault::OpenResult::Failed) {
                        ++rep.unopenedSecrets;
                        loaded.setKeptValue(row, c, bytes);
                        break;
                    }
                    bytes = clear;
                }
                loaded.setValue(row, c, bytes);
                break;
            }
            case FieldType::Date: {
                const QByteArray txt(reinterpret_cast<const char *>(sqlite3_column_text(s, c)));
                loaded.setValue(row, c, QDateTime::fromString(QString::fromLatin1(txt), Qt::ISODate));
                break;
            }
            }
        }
    }
    if (rc != SQLITE_DONE)
        return fail(db.error());

    table.adoptContent(loaded);
    if (report)
        *report = rep;
    return true;
}

bool DataFile::save(const MemTable &table, const QString &path, QString *error,
                    const SecretField *secret)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QString tmp = path + QStringLiteral(".new");
    QFile::remove(tmp);
    {
        Db db;
        if (!db.open(tmp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE))
            return fail(db.error());
        db.exec("PRAGMA journal_mode=OFF");
        db.exec("PRAGMA synchronous=FULL");
        QByteArray create = "CREATE TABLE " + quoted(table.name()) + " (";
        QByteArray insert = "INSERT INTO " + quoted(table.name()) + " VALUES (";
        for (int c = 0; c < table.fieldCount(); ++c) {
            const FieldDef &f = table.fields()[c];
            create += (c ? ", " : "") + quoted(f.name) + ' ' + declaredType(f);
            insert += c ? ", ?" : "?";
        }
        create += ')';
        insert += ')';
        if (!db.exec("BEGIN") || !db.exec(create.constData()))
            return fail(db.error());
        {
        Stmt st(db.get(), insert);
        if (!st)
            return fail(db.error());
        const int secretField = secret ? table.fieldIndex(secret->name) : -1;
        for (int r = 0; r < table.rowCount(); ++r) {
            sqlite3_stmt *s = st.get();
            sqlite3_reset(s);
            for (int c = 0; c < table.fieldCount(); ++c) {
                const QVariant v = table.value(r, c);
                switch (table.fields()[c].type) {
                case FieldType::Boolean:
                case FieldType::SmallInt:
                case FieldType::Integer:
                    sqlite3_bind_int64(s, c + 1, v.toLongLong());
                    break;
                case FieldType::Text: {
                    QByteArray bytes = v.toByteArray();
                    if (c == secretField && secret->vault) {
                        const QByteArray kept = table.keptValue(r, c);
                        if (bytes.isEmpty() && !kept.isEmpty()) {
                            bytes = kept;   // a value we could not open is written back as it was
                        } else {
                            QByteArray sealed;
                            if (!secret->vault->protect(bytes, &sealed))
                                return fail(QStringLiteral("cannot protect a password"));
                            bytes = sealed;
                        }
                    }
                    sqlite3_bind_text(s, c + 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
                    break;
                }
                case FieldType::Date: {
                    const QDateTime d = v.toDateTime();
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
            if (sqlite3_step(s) != SQLITE_DONE)
                return fail(db.error());
        }
        } // the statement is finalised before the connection closes
        if (!db.exec("COMMIT"))
            return fail(db.error());
        if (!db.close())
            return fail(QStringLiteral("close failed"));
    }
    if (!syncPath(tmp, false))
        return fail(QStringLiteral("sync failed"));
    if (::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(tmp);
        return fail(QStringLiteral("rename failed"));
    }
    syncPath(QFileInfo(path).absolutePath(), true);
    return true;
}

} // namespace qf
