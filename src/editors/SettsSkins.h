// The skin manager: the skin name, skins on or off, and the style sheet of the whole
// application that follows them, so every window changes at once. Started from the settings
// at program start; the settings dialog changes it directly.
#pragma once
#include <QString>
#include <QStringList>

namespace qf {

class SettsSkins {
public:
    explicit SettsSkins(QStringList folders) : folders_(std::move(folders)) {}

    const QStringList &folders() const { return folders_; }
    QStringList names() const;

    // Program start: the stored name, on exactly when skins are used.
    void start(const QString &name, bool on);
    void setName(const QString &name);
    void setActive(bool on);

    const QString &name() const { return name_; }
    bool active() const { return active_; }
    // The sheet file in use, empty with skins off or the named skin missing.
    const QString &appliedFile() const { return applied_; }

private:
    void apply();
    QStringList folders_;
    QString name_;
    bool active_ = false;
    QString applied_;
};

} // namespace qf
