// Data files: each an SQLite database holding one table named like the system's table, its
// columns the fields in order with declared types (BOOLEAN, SMALLINT, INTEGER, VARCHAR(n),
// DATE), text as Windows-1251 bytes. Loading replaces the table's layout by the file's.
// Saving writes a new file beside the old one and renames it over, so a crash mid-save
// leaves the old file or the new one, never a broken one.
#pragma once
#include "data/MemTable.h"

#include <QString>

namespace qf {

class PasswordVault;

// Fields stored protected: sealed on save, opened on load.
struct SecretField {
    QList<QByteArray> names;
    PasswordVault *vault = nullptr;
};

// Why a file could not be used. Only Damaged (not a database, or one that fails its check)
// is a reason to set a file aside; the others leave it where it is.
enum class FileProblem {
    None,
    Missing,      // no such file
    Busy,         // another program holds a lock past the busy time-out
    Unreadable,   // cannot be opened or read (permissions, I/O)
    Damaged,      // not a database, or a damaged one
    Layout,       // a database without the table or a column the program needs
};

struct LoadReport {
    int unopenedSecrets = 0;   // protected values that could not be opened (loaded empty)
    FileProblem problem = FileProblem::None;
    QByteArray missingField;   // with Layout: the needed column the file lacks
};

namespace DataFile {

// Loads the file's layout and rows. A layout that lacks a design field the program needs
// (missingRequiredField) fails with Layout; columns of the user's own are kept.
bool load(MemTable &table, const QString &path, QString *error,
          const SecretField *secret = nullptr, LoadReport *report = nullptr);
// Writes a new file and renames it over the old one while holding the old file's write lock,
// so a program in the middle of a transaction on it is waited for (then Busy), never
// overwritten. The new file gets the old file's mode; a new file is 0600 when it holds a
// secret.
bool save(const MemTable &table, const QString &path, QString *error,
          const SecretField *secret = nullptr, FileProblem *problem = nullptr);

// How long a load or save waits for another program's lock before it reports Busy.
int busyTimeoutMs();
void setBusyTimeoutMs(int ms);

QByteArray declaredType(const FieldDef &f);
bool parseDeclaredType(const QByteArray &declared, FieldDef *f);

} // namespace DataFile

} // namespace qf
