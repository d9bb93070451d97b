#include "editors/SettsSkins.h"

#include "platform/SkinFolder.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>

namespace qf {

namespace {
constexpr qint64 kMaxSheetBytes = 1 << 20;   // a style sheet, not a data file
} // namespace

QStringList SettsSkins::names() const
{
    return findSkinNames(folders_);
}

void SettsSkins::start(const QString &name, bool on)
{
    name_ = name;
    active_ = on;
    apply();
}

void SettsSkins::setName(const QString &name)
{
    if (name == name_)
        return;
    name_ = name;
    if (active_)
        apply();
}

void SettsSkins::setActive(bool on)
{
    if (on == active_)
        return;
    active_ = on;
    apply();
}

void SettsSkins::apply()
{
    QString sheet;
    applied_.clear();
    if (active_) {
        // A missing or unreadable skin leaves the plain look; nothing to report.
        QFile f(skinFile(folders_, name_));
        if (!f.fileName().isEmpty() && f.size() <= kMaxSheetBytes && f.open(QIODevice::ReadOnly)) {
            sheet = resolveSkinUrls(QString::fromUtf8(f.readAll()), QFileInfo(f.fileName()).path());
            applied_ = f.fileName();
        }
    }
    if (qApp && qApp->styleSheet() != sheet)
        qApp->setStyleSheet(sheet);
}

} // namespace qf
