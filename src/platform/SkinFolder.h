// Skins are Qt style sheets, one NAME.qss file per skin. They are looked for in the "Skins"
// folder of the program folder (the user's own) and then in the "Skins" folder shipped beside
// the executable; a user's skin hides a shipped one of the same name.
#pragma once
#include <QString>
#include <QStringList>

namespace qf {

struct AppPaths;

// The folders searched, in order: the program folder's "Skins", then the shipped one.
QStringList skinFolders(const AppPaths &paths);
// The skin names found (file names without ".qss"), sorted, each name once ignoring case.
QStringList findSkinNames(const QStringList &folders);
// The file of the named skin (name compared ignoring case), or empty when there is none.
QString skinFile(const QStringList &folders, const QString &name);

// The largest skin read: a style sheet, not a data file.
constexpr qint64 kMaxSkinBytes = 1 << 20;

// The skin file's text when it is a regular file (a link to one counts) of at most
// kMaxSkinBytes; false for anything else (a device, a FIFO, a folder, a larger file), which
// is never read from, so a link to /dev/zero or a pipe cannot hang or fill memory.
bool readSkinFile(const QString &file, QByteArray *text);

// The sheet with each relative url(...) made absolute against the skin's folder, so a skin's
// images are found wherever the program runs from.
QString resolveSkinUrls(const QString &sheet, const QString &folder);

} // namespace qf
