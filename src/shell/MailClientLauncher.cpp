#include "shell/MailClientLauncher.h"

#include "data/Settings.h"
#include "platform/Codec.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>

namespace qf {

QString MailClientLauncher::commandLine(const RunningSettings &s)
{
    // The desktop's default mail client stands for the system's built-in one.
    QString cmd = s.sMCOther_Checked ? fromWin1251(s.edMClient_Text) : QStringLiteral("xdg-email");
    if (!s.AddMCSet_Text.isEmpty())
        cmd += ' ' + fromWin1251(s.AddMCSet_Text);
    return cmd;
}

int MailClientLauncher::start(const QString &commandLine)
{
    QStringList args = QProcess::splitCommand(commandLine);
    if (args.isEmpty())
        return ENOENT;
    const QString program = args.takeFirst();
    QString path;
    if (program.contains('/')) {
        if (!QFileInfo::exists(program))
            return ENOENT;
        path = program;
    } else {
        path = QStandardPaths::findExecutable(program);
        if (path.isEmpty())
            return ENOENT;
    }
    const QFileInfo fi(path);
    if (!fi.isFile() || !fi.isExecutable())
        return EACCES;
    QProcess proc;
    proc.setProgram(path);
    proc.setArguments(args);
    proc.setStandardInputFile(QProcess::nullDevice());
    return proc.startDetached() ? 0 : ENOEXEC;
}

void MailClientLauncher::launch(const RunningSettings &s, QWidget *parent)
{
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    const int error = start(commandLine(s));
    QGuiApplication::restoreOverrideCursor();
    if (error == 0)
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("QuillFENCE"),
                                QStringLiteral("Ошибка ") + QString::number(error), QMessageBox::Ok, parent);
    box->setObjectName("MailClientError");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace qf
