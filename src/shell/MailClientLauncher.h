// Starting the user's mail client from the tray: the desktop's default client through
// xdg-email, or the user's own command; the extra arguments follow after one space. The
// command is split into program and arguments (no shell) and started detached.
#pragma once
#include <QString>

class QWidget;

namespace qf {

struct RunningSettings;

class MailClientLauncher {
public:
    // The command line the settings ask for.
    static QString commandLine(const RunningSettings &s);
    // Starts it without waiting; 0 when it started, else the error number (ENOENT for a
    // missing program or an empty command, EACCES for a file that is not executable).
    static int start(const QString &commandLine);
    // Starts the client the settings ask for under the busy cursor; a failure is shown as
    // "Ошибка " and the error number, in a box that does not wait.
    static void launch(const RunningSettings &s, QWidget *parent);
};

} // namespace qf
