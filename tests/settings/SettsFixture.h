// A settings dialog over a temporary program folder and settings file, for the window tests
// of this folder: the file is written before the dialog is created and read back after.
#pragma once
#include "editors/Setts.h"
#include "editors/SettsSkins.h"
#include "engine/AppCore.h"
#include "platform/IniFile.h"
#include "support/TempHome.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <QFile>
#include <memory>

namespace qf::test {

inline QApplication *guiApp()
{
    if (!qApp) {
        static int argc = 1;
        static char name[] = "qf-settings-test";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);   // never torn down, as in the shell tests
    }
    return qobject_cast<QApplication *>(qApp);
}

struct SettsFixture {
    TempHome home;
    std::unique_ptr<AppCore> core;
    std::unique_ptr<SettsSkins> skins;
    std::unique_ptr<Setts> dlg;
    QStringList played;

    explicit SettsFixture(const QByteArray &ini = QByteArray())
    {
        guiApp();
        qApp->setStyleSheet(QString());
        writeIni(ini);
    }
    ~SettsFixture() { qApp->setStyleSheet(QString()); }

    QString skinDir() const { return home.paths.home + "/Skins"; }
    void writeIni(const QByteArray &ini) const
    {
        if (ini.isEmpty())
            return;
        QFile f(home.paths.settingsFile);
        f.open(QIODevice::WriteOnly);
        f.write(ini);
    }
    // Creates the dialog (as its first opening does) and shows it.
    Setts &open()
    {
        if (!core)
            core = std::make_unique<AppCore>(home.paths);
        if (!skins)
            skins = std::make_unique<SettsSkins>(QStringList{skinDir()});
        dlg = std::make_unique<Setts>(*core, *skins);
        dlg->playSound = [this](const QString &path) { played.append(path); };
        dlg->show();
        return *dlg;
    }
    template <typename T>
    T *c(const char *name) const
    {
        T *w = dlg->findChild<T *>(QString::fromLatin1(name));
        if (!w)
            ADD_FAILURE() << "no control " << name;
        return w;
    }
    IniFile ini() const { return IniFile::read(home.paths.settingsFile); }
    QByteArray value(const QByteArray &key) const { return ini().value("TMainForm", key); }
    bool has(const QByteArray &key) const { return ini().contains("TMainForm", key); }
    QByteArray fileBytes() const
    {
        QFile f(home.paths.settingsFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace qf::test
