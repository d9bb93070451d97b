/*
 * Finds and reads Qt style sheet skins. skinFolders() lists the search folders in priority order.
 * findSkinNames() and skinFile() walk them in that order, so a name met in an earlier folder wins.
 * readSkinFile() loads a file only when it is a regular file within kMaxSkinBytes.
 * resolveSkinUrls() then rewrites relative url(...) references so they point into the skin's
 * folder.
 */
#include "platform/SkinFolder.h"

#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qf {

namespace {

QFileInfoList sheetsIn(const QString &folder)
{
    // Both spellings of the extension are matched. Sorting ignores case, so the order within one
    // folder does not depend on capitals.
    return QDir(folder).entryInfoList({QStringLiteral("*.qss"), QStringLiteral("*.QSS")},
                                      QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
}

} // namespace

QStringList skinFolders(const AppPaths &paths)
{
    // The user's folder comes first, so its sheets hide shipped ones of the same name.
    QStringList folders{resolveIgnoringCase(paths.home, QStringLiteral("Skins"))};
    // Without an application object the executable's folder cannot be asked, so only the user's
    // folder is searched.
    if (QCoreApplication::instance()) {
        // Beside the executable in a build folder; share/quillfence/Skins once installed.
        const QString appDir = QCoreApplication::applicationDirPath();
        folders.append(appDir + QStringLiteral("/Skins"));
        folders.append(QDir::cleanPath(appDir + QStringLiteral("/../share/quillfence/Skins")));
    }
    return folders;
}

QStringList findSkinNames(const QStringList &folders)
{
    QStringList names;
    for (const QString &folder : folders)
        for (const QFileInfo &fi : sheetsIn(folder)) {
            const QString name = fi.completeBaseName();
            // "Dark.qss" in the user's folder and "dark.qss" shipped give the one name "Dark".
            // "a.b.qss" gives "a.b".
            if (!name.isEmpty() && !names.contains(name, Qt::CaseInsensitive))
                names.append(name);
        }
    names.sort(Qt::CaseInsensitive);
    return names;
}

QString skinFile(const QStringList &folders, const QString &name)
{
    // A name holding a path separator is refused before any folder is searched.
    if (name.isEmpty() || name.contains('/') || name.contains('\\'))
        return QString();
    for (const QString &folder : folders)
        for (const QFileInfo &fi : sheetsIn(folder))
            if (fi.completeBaseName().compare(name, Qt::CaseInsensitive) == 0)
                return fi.filePath();
    return QString();
}

bool readSkinFile(const QString &file, QByteArray *text)
{
    if (file.isEmpty())
        return false;
    // Non-blocking, so opening a FIFO never waits for a writer; the kind is checked on the
    // opened file, so a swap after a look at the name changes nothing.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // This rejects what is not a regular file and any file already over the cap, before a single
    // byte is read.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxSkinBytes;
    QByteArray out;
    while (ok) {
        // Bounded by the cap, not by the size seen: a file may grow while it is read.
        char buf[16384];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0)
            break;
        // A read error or going over the cap drops everything read so far.
        if (n < 0 || out.size() + n > kMaxSkinBytes)
            ok = false;
        else
            out.append(buf, n);
    }
    ::close(fd);
    // On failure *text is left as it was.
    if (ok)
        *text = out;
    return ok;
}

QString resolveSkinUrls(const QString &sheet, const QString &folder)
{
    // The pattern matches url(, an optional quote, a target with no quote or ')', the same quote
    // again, then ')'. For url('img/a.png') the target is img/a.png.
    static const QRegularExpression url(QStringLiteral(R"(url\(\s*(["']?)([^"')]+)\1\s*\))"));
    QString out;
    qsizetype last = 0;
    for (auto it = url.globalMatch(sheet); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString target = m.captured(2).trimmed();
        out += sheet.mid(last, m.capturedStart() - last);
        // Absolute paths, Qt resource paths starting with ':' and URLs with a scheme are kept
        // exactly as written.
        if (target.startsWith('/') || target.startsWith(':') || target.contains(QStringLiteral("://")))
            out += m.captured(0);
        else
            out += QStringLiteral("url(\"") + QDir(folder).filePath(target) + QStringLiteral("\")");
        last = m.capturedEnd();
    }
    return out + sheet.mid(last);
}

} // namespace qf
