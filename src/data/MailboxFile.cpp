#include "data/MailboxFile.h"

#include "data/DataFile.h"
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
    return table.addField(FieldDef{name, type, size > 0 ? size : 0}, def);
}

bool LoadMailboxTable(MemTable &mailboxes, const QString &path, PasswordVault &vault,
                      const ShowMessage &show)
{
    const SecretField secret{"MB_PASS", &vault};
    if (QFileInfo::exists(path)) {
        QString error;
        LoadReport report;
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
            return false;
        }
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
    if (!mailboxes.hasField("MB_SSL")) {
        AddTableField(mailboxes, "MB_SSL", FieldType::Boolean, false, 0);
        QString error;
        if (!SaveMailboxTable(mailboxes, path, vault, &error) && show)
            show(w("Немогу сохранить файл ADRESSBOOK.FNQ"));
    }
    return true;
}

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
    if (!mailboxes.isOpen()) {
        if (error)
            *error = QStringLiteral("the mailbox file was not read; it is not overwritten");
        return false;
    }
    const SecretField secret{"MB_PASS", &vault};
    return DataFile::save(mailboxes, path, error, &secret);
}

bool PasswordUnreadable(const MemTable &mailboxes, int row)
{
    const int f = mailboxes.fieldIndex("MB_PASS");
    return f >= 0 && row >= 0 && row < mailboxes.rowCount() && !mailboxes.keptValue(row, f).isEmpty();
}

} // namespace qf
