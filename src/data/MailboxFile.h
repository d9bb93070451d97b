// The mailbox table's file: loading with its stored layout, the schema upgrade (a file
// without "MB_SSL", "MB_STARTTLS" or the sign-in fields gets them, narrower MB_LOGIN/MB_PASS/MB_PORT are
// widened with their values kept, and the file is saved at once), and saving with the passwords
// protected. The start-up and the mailbox list window call these.
#pragma once
#include "data/ListTables.h"
#include "data/MemTable.h"

#include <QString>

namespace qf {

class PasswordVault;

// The longest login (a whole address, RFC 5321's path limit) and password a mailbox keeps.
inline constexpr int kMaxLoginChars = 254;
inline constexpr int kMaxPasswordChars = 256;
// How a mailbox signs in: MB_AUTH (0 the stored password, 1 a password command, 2 the
// program's own OAuth2 sign-in, 3 an access-token command), the command line, the OAuth2
// provider's key and the refresh token of the program's sign-in (stored protected as
// MB_PASS is).
inline constexpr int kMaxAuthCommandChars = 1000;
inline constexpr int kMaxAuthProviderChars = 20;
inline constexpr int kMaxAuthTokenChars = 8000;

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
// loaded empty and must not be sent. False for a row that signs in another way (MB_AUTH). Entering a new password clears this.
// The stored form of a typed password, without loss: Windows-1251 bytes where every
// character has one (as older versions stored it), else the marker byte 0x98 (the one code
// Windows-1251 leaves unassigned) followed by UTF-8.
inline constexpr char kUtf8PasswordMark = '\x98';
QByteArray StoredPassword(const QString &typed);
QString PasswordText(const QByteArray &stored);
// What goes on the wire at sign-in: the row's password and login as UTF-8.
QByteArray PasswordUtf8(const MemTable &mailboxes, int row);
QByteArray LoginUtf8(const MemTable &mailboxes, int row);

bool PasswordUnreadable(const MemTable &mailboxes, int row);

} // namespace qf
