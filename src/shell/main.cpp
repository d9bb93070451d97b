// Program entry: options, the single-instance guard, the headless check, and the three
// long-lived windows created in order.
#include "editors/MBoxList.h"
#include "engine/AppCore.h"
#include "engine/MailSessions.h"
#include "platform/AppPaths.h"
#include "platform/SingleInstance.h"
#include "review/StatView.h"
#include "shell/MainWindow.h"
#include "shell/QtTranslations.h"
#include "shell/TrayIcon.h"
#include "shell/logic/HeadlessCheck.h"
#include "shell/logic/HeadlessQuarantine.h"


#include <QApplication>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <memory>

namespace {

struct Options {
    QString home, settings, mailbox, restore, purge;
    bool check = false, json = false, help = false, version = false, quarantine = false;
    QString error;
};

Options parse(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        auto value = [&](QString &out) {
            if (i + 1 >= argc) {
                o.error = a + QStringLiteral(" needs a value");
                return;
            }
            out = QString::fromLocal8Bit(argv[++i]);
        };
        if (a == "--home") value(o.home);
        else if (a.startsWith("--home=")) o.home = a.mid(7);
        else if (a == "--settings") value(o.settings);
        else if (a.startsWith("--settings=")) o.settings = a.mid(11);
        else if (a == "--mailbox") value(o.mailbox);
        else if (a.startsWith("--mailbox=")) o.mailbox = a.mid(10);
        else if (a == "--check") o.check = true;
        else if (a == "--quarantine") o.quarantine = true;
        else if (a == "--restore") value(o.restore);
        else if (a == "--purge") value(o.purge);
        else if (a == "--json") o.json = true;
        else if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--version") o.version = true;
        else o.error = QStringLiteral("unknown option ") + a;
        if (!o.error.isEmpty())
            break;
    }
    const int quarantineActions = int(o.quarantine) + int(!o.restore.isEmpty()) + int(!o.purge.isEmpty());
    if (o.error.isEmpty() && (quarantineActions > 1 || (quarantineActions == 1 && o.check)))
        o.error = QStringLiteral("--check, --quarantine, --restore and --purge go one at a time");
    if (o.error.isEmpty() && !o.check && !o.quarantine && (o.json || !o.mailbox.isEmpty()))
        o.error = QStringLiteral("--json goes with --check or --quarantine, --mailbox with --check");
    if (o.error.isEmpty() && o.quarantine && !o.mailbox.isEmpty())
        o.error = QStringLiteral("--mailbox goes with --check");
    return o;
}

const char *kUsage =
    "usage: quillfence [--home DIR] [--settings FILE]\n"
    "       quillfence [--home DIR] [--settings FILE] --check [--mailbox ADDRESS] [--json]\n"
    "       quillfence [--home DIR] [--settings FILE] --quarantine [--json]\n"
    "       quillfence [--home DIR] [--settings FILE] --restore ID | --purge ID\n";

} // namespace

int main(int argc, char **argv)
{
    const Options opt = parse(argc, argv);
    if (opt.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (opt.version) {
        std::printf("quillfence %s\n", QF_VERSION);
        return 0;
    }
    if (!opt.error.isEmpty()) {
        std::fprintf(stderr, "quillfence: %s\n%s", opt.error.toLocal8Bit().constData(), kUsage);
        return 2;
    }

    if (opt.check) {
        QCoreApplication app(argc, argv);
        app.setApplicationName("quillfence");
        const qf::AppPaths paths = qf::AppPaths::resolve(opt.home, opt.settings);
        qf::SingleInstance guard(paths.home);
        if (!guard.acquire()) {
            std::fprintf(stderr, "quillfence: another copy uses %s\n", paths.home.toLocal8Bit().constData());
            return 3;
        }
        QTextStream out(stdout), err(stderr);
        return qf::RunHeadlessCheck(paths, opt.mailbox, opt.json, out, err);
    }

    if (opt.quarantine || !opt.restore.isEmpty() || !opt.purge.isEmpty()) {
        QCoreApplication app(argc, argv);
        app.setApplicationName("quillfence");
        const qf::AppPaths paths = qf::AppPaths::resolve(opt.home, opt.settings);
        QTextStream out(stdout), err(stderr);
        bool ok = true;
        const QString idText = opt.restore.isEmpty() ? opt.purge : opt.restore;
        const qint64 id = idText.isEmpty() ? 0 : idText.toLongLong(&ok);
        if (!ok || (!idText.isEmpty() && id <= 0)) {
            err << "quillfence: not a quarantine id: " << idText << '\n';
            return 2;
        }
        const qf::QuarantineAction action = opt.quarantine ? qf::QuarantineAction::List
                                            : opt.restore.isEmpty() ? qf::QuarantineAction::Purge
                                                                    : qf::QuarantineAction::Restore;
        return qf::RunHeadlessQuarantine(paths, action, id, opt.json, out, err);
    }

    QApplication app(argc, argv);
    app.setApplicationName("quillfence");
    QGuiApplication::setApplicationDisplayName(QStringLiteral("QuillFENCE"));
    app.setQuitOnLastWindowClosed(false);   // hiding to the tray is not quitting
    QApplication::setWindowIcon(qf::TrayIcon::programIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quillfence.QuillFence"));
    qf::installQtRussian();   // without it the standard buttons stay English; not fatal
    const qf::AppPaths paths = qf::AppPaths::resolve(opt.home, opt.settings);
    qf::SingleInstance guard(paths.home);
    if (!guard.acquire()) {
        // Another copy runs in this home: bring its window forward and end.
        guard.activateRunning();
        return 0;
    }
    guard.listen();

    qf::AppCore core(paths);
    qf::MailSessions sessions(core);
    core.sessions = &sessions;
    auto mainForm = std::make_unique<qf::MainWindow>(core);
    auto mboxList = std::make_unique<qf::MBoxList>(core, mainForm.get());
    auto statView = std::make_unique<qf::StatView>(core, mainForm->starter());
    qf::TrayIcon tray;
    mainForm->attach(statView.get(), &tray);
    QObject::connect(&guard, &qf::SingleInstance::activationRequested, mainForm.get(),
                     &qf::MainWindow::restoreAndRaise);
    QObject::connect(mainForm.get(), &qf::MainWindow::programEnded, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    mainForm->show();
    const int rc = app.exec();
    core.sessions = nullptr;
    return rc;
}
