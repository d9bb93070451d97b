// The mailbox table's file: loading with its stored layout, the one schema upgrade (a file
// without "MB_SSL" gets the field and is saved at once), and saving with the passwords
// protected. The start-up and the mailbox list window call these.
#pragma once
#include "data/ListTables.h"
#include "data/MemTable.h"

#include <QString>

namespace qf {

class PasswordVault;

// Adds a field to an open table without losing its rows; every row gets `def`. The table's
// file is not written here.
bool AddTableField(MemTable &table, const QByteArray &name, FieldType type, const QVariant &def,
                   int size);

// Loads `path` into `mailboxes` (or builds the empty table when the file is missing), opens it
// and upgrades it. Returns false, after telling the user, when the file cannot be used: a
// damaged file is renamed aside and the table starts empty and open; a busy file, or one
// without a column the program needs, stays where it is and the table stays empty and
// closed, which SaveMailboxTable refuses to write over the file.
bool LoadMailboxTable(MemTable &mailboxes, const QString &path, PasswordVault &vault,
                      const ShowMessage &show);

// The read time-out in seconds a mailbox may have, as the mailbox dialog allows it.
constexpr int kMinMailboxTimeout = 10;
constexpr int kMaxMailboxTimeout = 3600;
// Brings every row's MB_TIMEOUT into that range (a file written by hand or by another
// program may hold anything); LoadMailboxTable does it on reading.
void ClampMailboxTimeouts(MemTable &mailboxes);

bool SaveMailboxTable(const MemTable &mailboxes, const QString &path, PasswordVault &vault,
                      QString *error);

// The row's stored password could not be opened (key missing, another user's, damaged): it
// loaded empty and must not be sent. Entering a new password clears this.
bool PasswordUnreadable(const MemTable &mailboxes, int row);

} // namespace qf
