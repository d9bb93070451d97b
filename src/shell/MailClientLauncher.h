// Starting the user's mail client from the tray and the statistics window: the desktop's
// default client through xdg-email, or the user's own program; the extra arguments follow.
// Nothing goes through a shell, and the client is started detached.
#pragma once
#include <QString>
#include <QStringList>

class QWidget;

namespace qf {

struct RunningSettings;

class MailClientLauncher {
public:
    struct Command {
        QString program;
        QStringList arguments;
    };
    // The command line the settings ask for, as one text (for showing).
    static QString commandLine(const RunningSettings &s);
    // The program and its arguments. The own client's setting that names an existing file is
    // that file, spaces and all (the file picker stores such paths); otherwise it is a command
    // line split into program and arguments.
    static Command command(const RunningSettings &s);
    // Starts it without waiting; 0 when it started, else the error number (ENOENT for a
    // missing program or an empty command, EACCES for a file that is not executable).
    static int start(const Command &c);
    static int start(const QString &commandLine);
    // Starts the client the settings ask for. A client that cannot start, or no desktop mail
    // client at all, is told in a box that does not wait, with where to set one.
    static void launch(const RunningSettings &s, QWidget *parent);

private:
    static void startOrTell(const Command &c, QWidget *parent);
};

} // namespace qf
