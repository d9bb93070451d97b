#include "data/MailboxFile.h"

#include "data/DataFile.h"
#include "platform/Codec.h"
#include "platform/PasswordVault.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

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
    bool ok = true;
    if (QFileInfo::exists(path)) {
        QString error;
        LoadReport report;
        if (DataFile::load(mailboxes, path, &error, &secret, &report)) {
            if (report.unopenedSecrets > 0 && show)
                show(w("Не удалось расшифровать сохраненные пароли некоторых почтовых ящиков "
                       "(ключ отсутствует или принадлежит другому пользователю). "
                       "Их пароли оставлены в файле как есть; чтобы проверять эти ящики, "
                       "введите пароли заново."));
        } else {
            ok = false;
            const QString aside = path + QStringLiteral(".damaged-")
                + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
            QFile::rename(path, aside);
            if (show)
                show(w("Не удалось прочитать файл почтовых ящиков (Adressbook.fnq). "
                       "Он сохранен под именем ") + toWin1251(QFileInfo(aside).fileName())
                     + w(", список ящиков пуст."));
            mailboxes.resetToDesign();
        }
    } else {
        mailboxes.resetToDesign();
    }
    mailboxes.open();
    if (!mailboxes.hasField("MB_SSL")) {
        AddTableField(mailboxes, "MB_SSL", FieldType::Boolean, false, 0);
        QString error;
        if (!SaveMailboxTable(mailboxes, path, vault, &error) && show)
            show(w("Немогу сохранить файл ADRESSBOOK.FNQ"));
    }
    return ok;
}

bool SaveMailboxTable(const MemTable &mailboxes, const QString &path, PasswordVault &vault,
                      QString *error)
{
    const SecretField secret{"MB_PASS", &vault};
    return DataFile::save(mailboxes, path, error, &secret);
}

} // namespace qf
