/*
 * Turns autorun on or off by writing or deleting a desktop entry in the autostart folder. The Exec
 * line holds the program path as quoted by desktopExecArgument.
 */
#include "platform/Autorun.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace qf {

QString autostartDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/autostart";
}

QString desktopExecArgument(const QString &arg)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString quoted = arg;
    // An empty argument is quoted as "" so that it does not vanish from the Exec line.
    bool needsQuotes = arg.isEmpty();
    for (QChar c : arg)
        needsQuotes = needsQuotes || reserved.contains(c);
    if (needsQuotes) {
        quoted.clear();
        for (QChar c : arg) {
            // Inside double quotes these four characters must be escaped with a backslash. For
            // example, a$b becomes "a\$b", and after the doubling below it becomes "a\\$b" in the
            // file.
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        quoted = '"' + quoted + '"';
    }
    // Field codes start with '%'; a literal one is doubled.
    quoted.replace('%', QStringLiteral("%%"));
    // The Exec value is a string: its backslashes are escaped once more in the file.
    quoted.replace('\\', QStringLiteral("\\\\"));
    return quoted;
}

bool setAutorun(bool on, const QString &programPath)
{
    const QString file = autostartDir() + "/Brackwater.desktop";
    // Removing an entry that does not exist counts as success.
    if (!on)
        return !QFile::exists(file) || QFile::remove(file);
    if (!QDir().mkpath(autostartDir()))
        return false;
    // QSaveFile writes a temporary file and renames it on commit, so a half-written entry never
    // replaces the old one.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=QuillFENCE\n"
                                        "Comment=Спам-фильтр почтовых ящиков\n"
                                        "Icon=quillfence\n"
                                        "Exec=%1\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(desktopExecArgument(programPath));
    out.write(text.toUtf8());
    return out.commit();
}

} // namespace qf
