/*
 * Keeps learned token counts and per-message learning records in memory, and moves them to and
 * from one SQLite file. learn takes back an earlier learning of the same message key, then counts
 * anew through count. count is the only place where tokens enter or leave the TokenTable during
 * learning. trimRecords and prune cap the two collections. load replaces the whole memory state
 * from a file. save writes everything to a side file and renames it into place, clearing dirty_
 * only on success.
 */
#include "engine/learning/TokenStore.h"

#include "engine/learning/HeaderTokens.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace qf::learning {

namespace {

// Owns a connection and closes it on scope exit. save clears db after its own checked close so the
// handle is not closed twice.
struct Db {
    sqlite3 *db = nullptr;
    ~Db() { if (db) sqlite3_close_v2(db); }
    bool exec(const char *sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    QString error() const { return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("no memory"); }
};

struct Stmt {
    sqlite3_stmt *st = nullptr;
    // A failed prepare leaves st null, and load tests st before use.
    Stmt(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &st, nullptr); }
    ~Stmt() { sqlite3_finalize(st); }
    QByteArray blob(int col) const
    {
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(st, col)), sqlite3_column_bytes(st, col));
    }
};

const char *kSchema =
    "CREATE TABLE Tokens (TOKEN BLOB, SPAM INTEGER, HAM INTEGER, SEEN INTEGER);"
    "CREATE TABLE Totals (SPAM INTEGER, HAM INTEGER);"
    "CREATE TABLE Learned (MSGKEY INTEGER PRIMARY KEY, KIND SMALLINT, SEEN INTEGER, TOKENS BLOB);";

bool flushFile(const QString &path)
{
    // Opens the file separately to fsync it, so its contents are on disk before the rename makes
    // it the store.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

quint64 TokenStore::hashOf(const QByteArray &token)
{
    return TokenHash(token);
}

TokenCounts TokenStore::counts(const QByteArray &token) const
{
    return counts(hashOf(token));
}

TokenCounts TokenStore::counts(quint64 tokenHash) const
{
    const TokenTable::Entry *e = tokens_.find(tokenHash);
    if (!e)
        return {};
    return {e->spam, e->ham};
}

Kind TokenStore::learnedAs(quint64 messageKey) const
{
    const auto it = records_.find(messageKey);
    return it == records_.end() ? Kind::None : it->second.kind;
}

void TokenStore::count(const QVector<QByteArray> &tokens, Kind kind, int delta, int day)
{
    for (const QByteArray &t : tokens) {
        // Skipping empty tokens also covers the empty piece that splitting an empty stored list
        // yields.
        if (t.isEmpty())
            continue;
        const quint64 h = hashOf(t);
        TokenTable::Entry *e = tokens_.find(h);
        if (!e) {
            if (delta < 0)
                continue;   // pruned meanwhile: nothing to take back
            e = &tokens_.insert(h, t, day);
        }
        quint32 &n = kind == Kind::Spam ? e->spam : e->ham;
        // Counts never go below zero, and seen moves only forward and only on counting up. A token
        // whose two counts both reach zero leaves the table.
        n = delta < 0 ? (n > 0 ? n - 1 : 0) : n + 1;
        if (delta > 0)
            e->seen = qMax(e->seen, day);
        if (e->spam == 0 && e->ham == 0)
            tokens_.erase(h);
    }
    int &total = kind == Kind::Spam ? spam_ : ham_;
    total = qMax(0, total + delta);
}

LearnResult TokenStore::learn(quint64 key, const QVector<QByteArray> &tokens, Kind kind, int day)
{
    auto it = records_.find(key);
    // Same key and kind counts nothing again. A key whose record trimRecords dropped is no longer
    // found, so learning it again counts as Added.
    if (it != records_.end() && it->second.kind == kind)
        return LearnResult::Already;
    LearnResult result = LearnResult::Added;
    if (it != records_.end()) {
        // Take back what the earlier learning counted, from the tokens it counted then.
        const QList<QByteArray> old = it->second.tokens.split('\n');
        count(QVector<QByteArray>(old.begin(), old.end()), it->second.kind, -1, day);
        result = LearnResult::Moved;
    }
    count(tokens, kind, +1, day);
    QByteArray joined;
    for (const QByteArray &t : tokens) {
        if (!joined.isEmpty())
            joined += '\n';
        joined += t;
    }
    records_[key] = Record{kind, day, joined};
    dirty_ = true;
    trimRecords();
    return result;
}

void TokenStore::trimRecords()
{
    if (records_.size() <= size_t(kMaxRecords))
        return;
    // The oldest records go: their messages stay counted but can no longer be moved.
    std::vector<std::pair<qint32, quint64>> ages;
    ages.reserve(records_.size());
    for (const auto &[k, r] : records_)
        ages.emplace_back(r.day, k);
    // Trims to nine tenths of kMaxRecords. With 200001 records, drop = 200001 - 180000 = 20001;
    // nth_element puts those with the smallest day (ties by key) first.
    const size_t drop = records_.size() - size_t(kMaxRecords) * 9 / 10;
    std::nth_element(ages.begin(), ages.begin() + drop, ages.end());
    for (size_t i = 0; i < drop; ++i)
        records_.erase(ages[i].second);
}

void TokenStore::clear()
{
    tokens_.clear();
    records_.clear();
    spam_ = ham_ = 0;
    dirty_ = true;
}

void TokenStore::prune(int bound)
{
    // A bound of zero or less turns pruning off.
    if (bound <= 0 || tokens_.size() <= size_t(bound))
        return;
    struct Age {
        quint64 total;
        qint32 seen;
        quint64 key;
    };
    std::vector<Age> ages;
    ages.reserve(tokens_.size());
    tokens_.forEach([&](const TokenTable::Entry &e) { ages.push_back({quint64(e.spam) + e.ham, e.seen, e.hash}); });
    // With bound 1000000 and 1000001 tokens, 100001 go and 900000 remain. The ones dropped have
    // the smallest spam+ham total and, among equal totals, the oldest seen day.
    const size_t drop = tokens_.size() - size_t(bound) * 9 / 10;
    std::nth_element(ages.begin(), ages.begin() + drop, ages.end(), [](const Age &a, const Age &b) {
        return a.total != b.total ? a.total < b.total : a.seen < b.seen;
    });
    for (size_t i = 0; i < drop; ++i)
        tokens_.erase(ages[i].key);
    dirty_ = true;
}

bool TokenStore::load(const QString &path, QString *error)
{
    // Memory is emptied before anything is read, so every false return leaves an empty store, not
    // a partial one.
    tokens_.clear();
    records_.clear();
    spam_ = ham_ = 0;
    dirty_ = false;
    if (!QFileInfo::exists(path))
        return true;
    // Moves the unreadable file to "<path>.damaged", replacing an earlier one there, so a later
    // save does not write over it. It also empties whatever was read so far.
    auto setAside = [&](const QString &why) {
        const QString aside = path + QStringLiteral(".damaged");
        QFile::remove(aside);
        QFile::rename(path, aside);
        tokens_.clear();
        records_.clear();
        spam_ = ham_ = 0;
        if (error)
            *error = QStringLiteral("%1: %2; set aside as %3, learning starts empty").arg(path, why, aside);
        return false;
    };
    Db d;
    // A file that cannot be opened at all is reported but left in place, unlike the failures
    // below.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &d.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        if (error)
            *error = path + QStringLiteral(": ") + d.error();
        return false;
    }
    {
        Stmt totals(d.db, "SELECT SPAM, HAM FROM Totals");
        if (!totals.st)
            return setAside(d.error());
        // Without a Totals row, both message totals stay zero.
        if (sqlite3_step(totals.st) == SQLITE_ROW) {
            spam_ = sqlite3_column_int(totals.st, 0);
            ham_ = sqlite3_column_int(totals.st, 1);
        }
    }
    Stmt rows(d.db, "SELECT TOKEN, SPAM, HAM, SEEN FROM Tokens");
    Stmt learned(d.db, "SELECT MSGKEY, KIND, SEEN, TOKENS FROM Learned");
    if (!rows.st || !learned.st)
        return setAside(d.error());
    int rc;
    while ((rc = sqlite3_step(rows.st)) == SQLITE_ROW) {
        const QByteArrayView text(static_cast<const char *>(sqlite3_column_blob(rows.st, 0)),
                                  sqlite3_column_bytes(rows.st, 0));
        if (text.isEmpty())
            continue;
        // Each token is hashed again from its stored text with the TokenHash that hashOf uses. Two
        // rows with the same text become one entry holding the later row's counts.
        const quint64 h = TokenHash(text);
        TokenTable::Entry *e = tokens_.find(h);
        if (!e)
            e = &tokens_.insert(h, text, 0);
        e->spam = quint32(qMax(0, sqlite3_column_int(rows.st, 1)));
        e->ham = quint32(qMax(0, sqlite3_column_int(rows.st, 2)));
        e->seen = sqlite3_column_int(rows.st, 3);
    }
    if (rc != SQLITE_DONE)
        return setAside(d.error());
    while ((rc = sqlite3_step(learned.st)) == SQLITE_ROW) {
        const int kind = sqlite3_column_int(learned.st, 1);
        // Rows of any other kind, None included, are dropped.
        if (kind != int(Kind::Spam) && kind != int(Kind::Ham))
            continue;
        // The token lists were packed with qCompress in save and are unpacked here.
        records_[quint64(sqlite3_column_int64(learned.st, 0))] =
            Record{Kind(kind), sqlite3_column_int(learned.st, 2), qUncompress(learned.blob(3))};
    }
    if (rc != SQLITE_DONE)
        return setAside(d.error());
    return true;
}

bool TokenStore::save(const QString &path, QString *error)
{
    // Everything goes to "<path>.new", and the old file is replaced only by the rename at the end.
    // Any failure removes the side file and leaves the old file as it was.
    const QString fresh = path + QStringLiteral(".new");
    QFile::remove(fresh);
    auto fail = [&](const QString &why) {
        if (error)
            *error = fresh + QStringLiteral(": ") + why;
        QFile::remove(fresh);
        return false;
    };
    {
        Db d;
        if (sqlite3_open_v2(QFile::encodeName(fresh).constData(), &d.db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            return fail(d.error());
        // A new file nobody else sees yet: no journal; the rename below is the commit.
        d.exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
        // The schema is created fresh because the side file was just removed. One transaction
        // wraps all the inserts.
        if (!d.exec(kSchema) || !d.exec("BEGIN"))
            return fail(d.error());
        {
            Stmt t(d.db, "INSERT INTO Totals VALUES (?, ?)");
            sqlite3_bind_int(t.st, 1, spam_);
            sqlite3_bind_int(t.st, 2, ham_);
            if (sqlite3_step(t.st) != SQLITE_DONE)
                return fail(d.error());
            Stmt ins(d.db, "INSERT INTO Tokens VALUES (?, ?, ?, ?)");
            bool written = true;
            tokens_.forEach([&](const TokenTable::Entry &e) {
                // forEach cannot be stopped, so after the first failed insert the remaining
                // entries are passed over.
                if (!written)
                    return;
                const QByteArrayView text = tokens_.textOf(e);
                // SQLITE_STATIC does not copy; the text stays in the table's buffer while the step
                // runs, and the reset follows before the next entry.
                sqlite3_bind_blob(ins.st, 1, text.data(), int(text.size()), SQLITE_STATIC);
                sqlite3_bind_int64(ins.st, 2, e.spam);
                sqlite3_bind_int64(ins.st, 3, e.ham);
                sqlite3_bind_int(ins.st, 4, e.seen);
                written = sqlite3_step(ins.st) == SQLITE_DONE;
                sqlite3_reset(ins.st);
            });
            if (!written)
                return fail(d.error());
            Stmt rec(d.db, "INSERT INTO Learned VALUES (?, ?, ?, ?)");
            for (const auto &[k, r] : records_) {
                const QByteArray packed = qCompress(r.tokens);
                sqlite3_bind_int64(rec.st, 1, qint64(k));
                sqlite3_bind_int(rec.st, 2, int(r.kind));
                sqlite3_bind_int(rec.st, 3, r.day);
                // SQLITE_TRANSIENT makes SQLite copy the blob, since `packed` lives only for this
                // iteration.
                sqlite3_bind_blob(rec.st, 4, packed.constData(), int(packed.size()), SQLITE_TRANSIENT);
                if (sqlite3_step(rec.st) != SQLITE_DONE)
                    return fail(d.error());
                sqlite3_reset(rec.st);
            }
        }
        if (!d.exec("COMMIT"))
            return fail(d.error());
        // A failed close counts as a failed save. The handle is then cleared so Db's destructor
        // does not close it again.
        if (sqlite3_close(d.db) != SQLITE_OK)
            return fail(d.error());
        d.db = nullptr;
    }
    // The new file takes the old file's permissions, so replacing it does not change who may read
    // it.
    if (QFileInfo::exists(path))
        QFile::setPermissions(fresh, QFile::permissions(path));
    // rename swaps the file in one step, so a reader sees either the old store or the complete new
    // one.
    if (!flushFile(fresh) || ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) != 0)
        return fail(QStringLiteral("cannot replace %1").arg(path));
    dirty_ = false;
    return true;
}

} // namespace qf::learning
