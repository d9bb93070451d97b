/*
 * Works out where the program's files live from command-line arguments, environment variables and
 * XDG defaults, and makes each of them an absolute path. Folders inside the program folder go
 * through resolveIgnoringCase, so an existing entry in another letter case is reused. resolve only
 * computes the paths; createFolders is the separate step that makes them on disk.
 */
#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace qf {

namespace {

QString envOr(const char *name, const QString &fallback)
{
    // An empty variable counts as unset, so the fallback is used.
    const QString v = qEnvironmentVariable(name);
    return v.isEmpty() ? fallback : v;
}

QString xdgDir(const char *var, const QString &underHome)
{
    // For example, with XDG_DATA_HOME unset or empty this gives $HOME/.local/share.
    const QString v = qEnvironmentVariable(var);
    return v.isEmpty() ? QDir::homePath() + '/' + underHome : v;
}

} // namespace

AppPaths AppPaths::resolve(const QString &homeArg, const QString &settingsArg)
{
    AppPaths p;
    const QString dataHome = xdgDir("XDG_DATA_HOME", ".local/share");
    const QString configHome = xdgDir("XDG_CONFIG_HOME", ".config");
    // Precedence is the argument, then QUILLFENCE_HOME, then <data home>/quillfence.
    p.home = homeArg.isEmpty() ? envOr("QUILLFENCE_HOME", dataHome + "/quillfence") : homeArg;
    p.home = QDir(p.home).absolutePath();
    p.settingsFile = settingsArg.isEmpty()
        ? envOr("QUILLFENCE_SETTINGS", configHome + "/Brackwater.ini") : settingsArg;
    p.settingsFile = QFileInfo(p.settingsFile).absoluteFilePath();
    // applicationDirPath needs a QCoreApplication instance; without one, the current folder is
    // used.
    const QString appDir = QCoreApplication::instance()
        ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    // Beside the executable in a build folder; share/quillfence/sounds once installed.
    QString media = appDir + "/sounds";
    if (!QFileInfo::exists(media) && QFileInfo::exists(appDir + "/../share/quillfence/sounds"))
        media = QDir::cleanPath(appDir + "/../share/quillfence/sounds");
    p.mediaFolder = envOr("QUILLFENCE_MEDIA", media);
    p.keyFile = envOr("QUILLFENCE_KEYFILE", configHome + "/quillfence/secret.key");
    return p;
}

QStringList AppPaths::createFolders() const
{
    QStringList failed;
    const QString settingsDir = QFileInfo(settingsFile).absolutePath();
    // A failure does not stop the loop, so every folder that could not be made is reported.
    for (const QString &dir : {settingsDir, home, dataDir(), certsDir()})
        if (!dir.isEmpty() && !QDir().mkpath(dir))
            failed << dir;
    return failed;
}

QString AppPaths::dataDir() const
{
    return resolveIgnoringCase(home, "DATA");
}

QString AppPaths::dataFile(const QString &name) const
{
    return resolveIgnoringCase(dataDir(), name);
}

QString AppPaths::certsDir() const
{
    return resolveIgnoringCase(home, "certs");
}

QString AppPaths::inHome(const QString &name) const
{
    return hasFolderPart(name) ? name : home + '/' + name;
}

QString resolveIgnoringCase(const QString &dir, const QString &name)
{
    QDir d(dir);
    // The folder is scanned only when the exact name is missing. Hidden entries are included so
    // dot-files can match too. If several entries differ only in case, the first in entryList
    // order wins. With no match, dir/name is returned anyway, so a caller can create it.
    if (!d.exists(name)) {
        const QStringList entries = d.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QString &e : entries)
            if (e.compare(name, Qt::CaseInsensitive) == 0)
                return d.filePath(e);
    }
    return d.filePath(name);
}

bool hasFolderPart(const QString &path)
{
    return path.contains('/') || path.contains('\\');
}

} // namespace qf
