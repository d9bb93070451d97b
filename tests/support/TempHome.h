// A throw-away program folder for a test: home, settings file, key file and data folder.
#pragma once
#include "platform/AppPaths.h"

#include <QDir>
#include <QTemporaryDir>

namespace qf::test {

struct TempHome {
    QTemporaryDir dir;
    AppPaths paths;

    TempHome()
    {
        paths.home = dir.path() + "/home";
        paths.settingsFile = dir.path() + "/Brackwater.ini";
        paths.mediaFolder = dir.path() + "/media";
        paths.keyFile = dir.path() + "/config/quillfence/secret.key";
        QDir().mkpath(paths.home + "/DATA");
    }
    QString data(const QString &name) const { return paths.dataFile(name); }
};

} // namespace qf::test
