/*
 * Turns the settings into a program and its arguments and starts it detached, with no shell. start
 * resolves the program, checks that it is an executable file and returns 0 or an errno code;
 * startOrTell wraps it with a busy cursor and a warning box that does not wait. For the desktop
 * default, launch first asks xdg-mime for the mailto handler in the background and finishes in its
 * signal handlers, telling the user when none is set.
 */
#include "shell/MailClientLauncher.h"

#include "data/Settings.h"
#include "platform/Codec.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>

namespace qf {

namespace {

const char *const kWhereToSet = "Укажите почтовый клиент: «Доп. настройки» → «Почтовый клиент».";

// The program's file: a name with a "/" as it is, else looked up in PATH; empty when missing.
QString resolve(const QString &program)
{
    if (program.isEmpty())
        return {};
    // A name with a slash is only checked for existence here, e.g. "./mutt", while "mutt" is
    // searched in PATH; start checks executability afterwards.
    if (program.contains('/'))
        return QFileInfo::exists(program) ? program : QString();
    return QStandardPaths::findExecutable(program);
}

void tell(QWidget *parent, const QString &text, const QString &detail)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("QuillFENCE"), text, QMessageBox::Ok, parent);
    box->setObjectName("MailClientError");
    box->setInformativeText(detail);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void tellNoDesktopClient(QWidget *parent)
{
    tell(parent, QStringLiteral("Почтовый клиент не установлен"),
         QStringLiteral("У рабочего стола нет почтового клиента по умолчанию. ")
             + QString::fromUtf8(kWhereToSet));
}

} // namespace

// Only for showing: e.g. own client "mutt" with extra "-s x" gives "mutt -s x", neither split nor
// quoted.
QString MailClientLauncher::commandLine(const RunningSettings &s)
{
    // The desktop's default mail client stands for the system's built-in one.
    QString cmd = s.sMCOther_Checked ? fromWin1251(s.edMClient_Text) : QStringLiteral("xdg-email");
    if (!s.AddMCSet_Text.isEmpty())
        cmd += ' ' + fromWin1251(s.AddMCSet_Text);
    return cmd;
}

MailClientLauncher::Command MailClientLauncher::command(const RunningSettings &s)
{
    Command c;
    if (!s.sMCOther_Checked) {
        c.program = QStringLiteral("xdg-email");
    } else {
        const QString own = fromWin1251(s.edMClient_Text).trimmed();
        // An existing file path is taken whole, so "/opt/My Mail/client" is not split at its
        // space.
        if (own.contains('/') && QFileInfo(own).isFile()) {
            c.program = own;
        } else {
            c.arguments = QProcess::splitCommand(own);
            // An empty own setting leaves the program empty; start then returns ENOENT and the box
            // says no client is set.
            if (!c.arguments.isEmpty())
                c.program = c.arguments.takeFirst();
        }
    }
    c.arguments += QProcess::splitCommand(fromWin1251(s.AddMCSet_Text));
    return c;
}

int MailClientLauncher::start(const QString &commandLine)
{
    QStringList args = QProcess::splitCommand(commandLine);
    if (args.isEmpty())
        return ENOENT;
    const QString program = args.takeFirst();
    return start(Command{program, args});
}

int MailClientLauncher::start(const Command &c)
{
    const QString path = resolve(c.program);
    if (path.isEmpty())
        return ENOENT;
    const QFileInfo fi(path);
    if (!fi.isFile() || !fi.isExecutable())
        return EACCES;
    QProcess proc;
    proc.setProgram(path);
    proc.setArguments(c.arguments);
    // The detached client gets no standard input from this process.
    proc.setStandardInputFile(QProcess::nullDevice());
    return proc.startDetached() ? 0 : ENOEXEC;
}

void MailClientLauncher::startOrTell(const Command &c, QWidget *parent)
{
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    const int error = start(c);
    QGuiApplication::restoreOverrideCursor();
    if (error == 0)
        return;
    QString detail;
    // Only missing or non-executable programs get the where-to-set hint; ENOEXEC shows just its
    // number.
    if (error == ENOENT || error == EACCES)
        detail = (c.program.isEmpty() ? QStringLiteral("Почтовый клиент не указан. ")
                                      : QStringLiteral("Не удаётся запустить «%1». ").arg(c.program))
                 + QString::fromUtf8(kWhereToSet);
    tell(parent, QStringLiteral("Ошибка ") + QString::number(error), detail);
}

void MailClientLauncher::launch(const RunningSettings &s, QWidget *parent)
{
    Command c = command(s);
    if (!s.sMCOther_Checked) {
        // xdg-email says nothing when the desktop has no mail client; ask the desktop first
        // (without waiting for it: the windows stay live), then start by the path found now.
        c.program = resolve(c.program);
        const QString query = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
        if (c.program.isEmpty()) {
            tellNoDesktopClient(parent);
            return;
        }
        if (!query.isEmpty()) {
            auto *proc = new QProcess;
            QPointer<QWidget> owner = parent;
            QObject::connect(proc, &QProcess::finished, proc, [proc, owner, c, hadParent = parent != nullptr] {
                // Only a clean exit with empty output means no handler; a crash or a nonzero exit
                // still tries the start.
                const bool none = proc->exitStatus() == QProcess::NormalExit && proc->exitCode() == 0
                                  && proc->readAllStandardOutput().trimmed().isEmpty();
                proc->deleteLater();
                // A parent that existed but was destroyed while the query ran cancels everything;
                // a null parent still gets its box.
                if (hadParent && !owner)
                    return;
                if (none)
                    tellNoDesktopClient(owner);
                else
                    startOrTell(c, owner);
            });
            QObject::connect(proc, &QProcess::errorOccurred, proc, [proc, owner, c](QProcess::ProcessError e) {
                // After other errors, finished still arrives and handles the answer; FailedToStart
                // emits no finished, so the start happens here.
                if (e != QProcess::FailedToStart)
                    return;
                proc->deleteLater();
                startOrTell(c, owner);
            });
            proc->setStandardInputFile(QProcess::nullDevice());
            proc->start(query, {QStringLiteral("query"), QStringLiteral("default"),
                                QStringLiteral("x-scheme-handler/mailto")});
            return;
        }
    }
    startOrTell(c, parent);
}

} // namespace qf
