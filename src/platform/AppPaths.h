// Where the program's files live: the program folder (data folder, log file, skins, certs),
// the settings file, the media folder of shipped sounds and the per-user key file.
#pragma once
#include <QString>
#include <QStringList>

namespace qf {

struct AppPaths {
    QString home;          // the program folder
    QString settingsFile;  // "Brackwater.ini" unless given
    QString mediaFolder;   // shipped sounds
    QString keyFile;       // per-user key protecting stored passwords

    // From --home / --settings (already taken out of `args`), else QUILLFENCE_HOME /
    // QUILLFENCE_SETTINGS, else the XDG defaults. Folders are not created here.
    static AppPaths resolve(const QString &homeArg, const QString &settingsArg);

    // Creates what a new account lacks: the settings file's folder, the program folder, its
    // DATA and certs. Returns the folders that could not be made (empty when all exist).
    QStringList createFolders() const;

    QString dataDir() const;                       // "DATA" in the program folder
    QString dataFile(const QString &name) const;   // a data file, name matched ignoring case
    QString certsDir() const;                      // extra trusted certificates
    // A name without a folder part lies in the program folder.
    QString inHome(const QString &name) const;
};

// Returns dir/name, or dir/<existing entry> when an entry matches the name ignoring case,
// so files named on another system in another letter case are still found.
QString resolveIgnoringCase(const QString &dir, const QString &name);

// True when the text names a folder as well as a file ("/" or "\" in it).
bool hasFolderPart(const QString &path);

} // namespace qf
