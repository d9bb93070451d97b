/*
 * Reads, upgrades and writes the mailbox table, and converts passwords and logins between their
 * stored and wire forms. LoadMailboxTable loads through DataFile with MB_PASS and MB_AUTHTOKEN as
 * protected fields and tells the user about any file problem. It then opens the table, clamps
 * time-outs, adds missing fields and widens narrow ones, and saves at once if any of that changed
 * the table. SaveMailboxTable refuses a table that is not open, so a file that could not be read
 * is never replaced by an empty list. The password helpers store a typed password either as
 * Windows-1251 or as a marker byte followed by UTF-8.
 */
#include "data/MailboxFile.h"

#include "data/DataFile.h"
#include "data/TableDefs.h"
#include "platform/Codec.h"
#include "platform/PasswordVault.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace qf {

bool AddTableField(MemTable &table, const QByteArray &name, FieldType type, const QVariant &def,
                   int size)
{
    // A size of zero or below is stored as 0.
    return table.addField(FieldDef{name, type, size > 0 ? size : 0}, def);
}

namespace {

// Gives narrower text fields and 16-bit numbers of an older layout the design's width; every
// row keeps its values (and a password kept sealed). True when anything was widened.
bool widenToDesign(MemTable &mailboxes)
{
    // The layout is edited as a copy, and the table is rebuilt only when some field actually
    // widens. Foreign columns are never touched.
    QVector<FieldDef> fields = mailboxes.fields();
    bool changed = false;
    for (FieldDef &have : fields) {
        if (have.foreign)
            continue;
        for (const FieldDef &design : mailboxes.designFields()) {
            if (design.name.compare(have.name, Qt::CaseInsensitive) != 0)
                continue;
            // Widening only ever grows a field. For example, a VARCHAR(50) text field under a
            // design width of 254 becomes 254 wide, while an unsized text field (size 0) is left
            // alone.
            const bool widerText = design.type == FieldType::Text && have.type == FieldType::Text
                                   && have.size > 0 && have.size < design.size;
            const bool widerNumber = design.type == FieldType::Integer && have.type == FieldType::SmallInt;
            if (widerText || widerNumber) {
                have.type = design.type;
                have.size = design.size;
                changed = true;
            }
        }
    }
    if (!changed)
        return false;
    // Each row's values are copied into a fresh table with the widened layout. A row's kept bytes
    // must be set after setValue, because setValue erases the kept bytes of the field it writes.
    MemTable wide(mailboxes.name(), mailboxes.designFields());
    wide.setLayout(fields);
    for (int r = 0; r < mailboxes.rowCount(); ++r) {
        const int row = wide.appendRow();
        for (int f = 0; f < fields.size(); ++f) {
            wide.setValue(row, f, mailboxes.value(r, f));
            const QByteArray kept = mailboxes.keptValue(r, f);
            if (!kept.isEmpty())
                wide.setKeptValue(row, f, kept);
        }
    }
    // Only the layout and the rows move across. The table's open state and its hooks stay as they
    // were.
    mailboxes.adoptContent(wide);
    return true;
}

} // namespace

bool LoadMailboxTable(MemTable &mailboxes, const QString &path, PasswordVault &vault,
                      const ShowMessage &show)
{
    const SecretField secret{{"MB_PASS", "MB_AUTHTOKEN"}, &vault};
    if (QFileInfo::exists(path)) {
        QString error;
        LoadReport report;
        // On any failure the table is first reset to its design, so no partial layout or rows
        // survive.
        if (!DataFile::load(mailboxes, path, &error, &secret, &report)) {
            mailboxes.resetToDesign();
            if (report.problem == FileProblem::Damaged) {
                // Not a database: set aside (never overwritten), and the list starts anew.
                const QString aside = path + QStringLiteral(".damaged-")
                    + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
                QFile::rename(path, aside);
                if (show)
                    show(w("Не удалось прочитать файл почтовых ящиков (Adressbook.fnq). "
                           "Он сохранен под именем ") + toWin1251(QFileInfo(aside).fileName())
                         + w(", список ящиков пуст."));
                // Opening the empty table allows a later save to write a fresh file at the path,
                // which the rename has freed.
                mailboxes.open();
                return false;
            }
            // A busy file or one of a layout the program cannot use stays where it is, and
            // the table stays closed so that nothing saves the empty list over it.
            if (show) {
                if (report.problem == FileProblem::Busy)
                    show(w("Файл почтовых ящиков (Adressbook.fnq) занят другой программой. "
                           "Он оставлен на месте, список ящиков пуст; повторите запуск позже."));
                else
                    show(w("Не удалось прочитать файл почтовых ящиков (Adressbook.fnq)")
                         + (report.missingField.isEmpty() ? QByteArray()
                                                          : w(": в нем нет поля ") + report.missingField)
                         + w(". Он оставлен на месте, список ящиков пуст."));
            }
            // The table is still closed here, which is what makes SaveMailboxTable refuse to
            // overwrite the file.
            return false;
        }
        // The load still counts as a success. Rows whose protected value could not be opened load
        // empty, and PasswordUnreadable reports them.
        if (report.unopenedSecrets > 0 && show)
            show(w("Не удалось расшифровать сохраненные пароли некоторых почтовых ящиков "
                   "(ключ отсутствует или принадлежит другому пользователю). "
                   "Их пароли оставлены в файле как есть; чтобы проверять эти ящики, "
                   "введите пароли заново."));
    } else {
        mailboxes.resetToDesign();
    }
    mailboxes.open();
    ClampMailboxTimeouts(mailboxes);
    bool upgraded = false;
    if (!mailboxes.hasField("MB_SSL")) {
        AddTableField(mailboxes, "MB_SSL", FieldType::Boolean, false, 0);
        upgraded = true;
    }
    // STARTTLS, longer logins and passwords, ports above 32767: added and widened with every
    // stored value kept, so a mailbox of an older file connects exactly as before.
    if (mailboxes.hasField("MB_SSL") && !mailboxes.hasField("MB_STARTTLS")) {
        AddTableField(mailboxes, "MB_STARTTLS", FieldType::Boolean, false, 0);
        upgraded = true;
    }
    // How each mailbox signs in (MailboxSignIn.h): 0, the stored password, is how every
    // mailbox of an older file signs in.
    const FieldDef signIn[] = {{"MB_AUTH", FieldType::SmallInt, 0},
                               {"MB_AUTHCMD", FieldType::Text, kMaxAuthCommandChars},
                               {"MB_AUTHPROV", FieldType::Text, kMaxAuthProviderChars},
                               {"MB_AUTHTOKEN", FieldType::Text, kMaxAuthTokenChars}};
    for (const FieldDef &f : signIn) {
        if (mailboxes.hasField(f.name))
            continue;
        // New text fields start empty and new numbers start at 0. For MB_AUTH, 0 means the stored
        // password.
        AddTableField(mailboxes, f.name, f.type,
                      f.type == FieldType::Text ? QVariant(QByteArray()) : QVariant(0), f.size);
        upgraded = true;
    }
    if (widenToDesign(mailboxes))
        upgraded = true;
    // An upgraded table is written straight back. A failed write only shows a message; the load is
    // still reported as a success.
    if (upgraded) {
        QString error;
        if (!SaveMailboxTable(mailboxes, path, vault, &error) && show)
            show(w("Немогу сохранить файл ADRESSBOOK.FNQ"));
    }
    return true;
}

// For example, a time-out of 5 becomes 10 and 7200 becomes 3600. Rows already in range are not
// written.
void ClampMailboxTimeouts(MemTable &mailboxes)
{
    if (!mailboxes.hasField("MB_TIMEOUT"))
        return;
    for (int r = 0; r < mailboxes.rowCount(); ++r) {
        const int t = mailboxes.integer(r, "MB_TIMEOUT");
        const int clamped = std::clamp(t, kMinMailboxTimeout, kMaxMailboxTimeout);
        if (clamped != t)
            mailboxes.setValue(r, "MB_TIMEOUT", clamped);
    }
}

bool SaveMailboxTable(const MemTable &mailboxes, const QString &path, PasswordVault &vault,
                      QString *error)
{
    // A closed table was never read, or failed to load, so writing it would replace the user's
    // file with whatever the table holds.
    if (!mailboxes.isOpen()) {
        if (error)
            *error = QStringLiteral("the mailbox file was not read; it is not overwritten");
        return false;
    }
    const SecretField secret{{"MB_PASS", "MB_AUTHTOKEN"}, &vault};
    return DataFile::save(mailboxes, path, error, &secret);
}

// The Windows-1251 form is used only when converting it back gives the same text and it lacks the
// marker byte, which PasswordText would otherwise read as UTF-8. For example, "abc" is stored as
// those three bytes. A password containing a character with no Windows-1251 code is stored as the
// marker followed by its UTF-8 bytes.
QByteArray StoredPassword(const QString &typed)
{
    const QByteArray win = toWin1251(typed);
    if (fromWin1251(win) == typed && !win.contains(kUtf8PasswordMark))
        return win;
    return QByteArray(1, kUtf8PasswordMark) + typed.toUtf8();
}

QString PasswordText(const QByteArray &stored)
{
    if (stored.startsWith(kUtf8PasswordMark))
        return QString::fromUtf8(stored.mid(1));
    return fromWin1251(stored);
}

QByteArray PasswordUtf8(const MemTable &mailboxes, int row)
{
    return PasswordText(mailboxes.text(row, "MB_PASS")).toUtf8();
}

QByteArray LoginUtf8(const MemTable &mailboxes, int row)
{
    // The login is kept as Windows-1251 and is re-encoded as UTF-8 for sending.
    return fromWin1251(mailboxes.text(row, "MB_LOGIN")).toUtf8();
}

// True only for a row in range that signs in with the stored password (MB_AUTH 0, or no MB_AUTH
// field) and whose MB_PASS has kept bytes. Those bytes are the protected value that loaded empty.
bool PasswordUnreadable(const MemTable &mailboxes, int row)
{
    // A mailbox that signs in another way does not need the stored password.
    if (mailboxes.hasField("MB_AUTH") && row >= 0 && row < mailboxes.rowCount() && mailboxes.integer(row, "MB_AUTH") != 0)
        return false;
    const int f = mailboxes.fieldIndex("MB_PASS");
    return f >= 0 && row >= 0 && row < mailboxes.rowCount() && !mailboxes.keptValue(row, f).isEmpty();
}

} // namespace qf
