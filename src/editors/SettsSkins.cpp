/*
 * Keeps the skin name and the on/off switch, and turns them into the application-wide style sheet
 * through apply(), which installs the skin file's text or an empty sheet.
 */
#include "editors/SettsSkins.h"

#include "platform/SkinFolder.h"

#include <QApplication>
#include <QFileInfo>

namespace qf {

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
    // While skins are off a new name is only recorded; apply() uses it once they are switched on.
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
        const QString file = skinFile(folders_, name_);
        QByteArray text;
        if (readSkinFile(file, &text)) {
            sheet = resolveSkinUrls(QString::fromUtf8(text), QFileInfo(file).path());
            applied_ = file;
        }
    }
    // The sheet is set only when it differs, so reapplying the same skin does not restyle every
    // widget.
    if (qApp && qApp->styleSheet() != sheet)
        qApp->setStyleSheet(sheet);
}

} // namespace qf
