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

// One field stored protected: sealed on save, opened on load.
struct SecretField {
    QByteArray name;
    PasswordVault *vault = nullptr;
};

struct LoadReport {
    int unopenedSecrets = 0;   // protected values that could not be opened (loaded empty)
};

namespace DataFile {

bool load(MemTable &table, const QString &path, QString *error,
          const SecretField *secret = nullptr, LoadReport *report = nullptr);
bool save(const MemTable &table, const QString &path, QString *error,
          const SecretField *secret = nullptr);

QByteArray declaredType(const FieldDef &f);
bool parseDeclaredType(const QByteArray &declared, FieldDef *f);

} // namespace DataFile

} // namespace qf
