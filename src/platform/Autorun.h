// Autorun at log-in: the XDG autostart entry "Brackwater.desktop" in the user's autostart
// folder ($XDG_CONFIG_HOME/autostart), whose Exec starts the program by its full path.
#pragma once
#include <QString>

namespace qf {

// The autostart folder of the current user.
QString autostartDir();
// Writes the entry when `on`, removes it otherwise. Failures are ignored by the caller's
// rule; the result only tells whether the file system now matches the wish.
bool setAutorun(bool on, const QString &programPath);
// One Exec argument quoted as the desktop-entry format asks (reserved characters inside
// double quotes, then the string escapes of the file's value type).
QString desktopExecArgument(const QString &arg);

} // namespace qf
