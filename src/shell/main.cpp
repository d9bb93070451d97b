// Program entry: options, the single-instance guard, the headless check, and the three
// long-lived windows created in order.
#include "editors/MBoxList.h"
#include "engine/AppCore.h"
#include "engine/MailSessions.h"
#include "platform/AppPaths.h"
#include "platform/LocalZone.h"
#include "platform/SingleInstance.h"
#include "review/StatView.h"
#include "shell/MainWindow.h"
#include "shell/QtTranslations.h"
#include "shell/TrayIcon.h"
#include "shell/WindowActivation.h"
#include "shell/logic/HeadlessCheck.h"
#include "shell/logic/LearnCommand.h"
#include "shell/logic/TrustCertificate.h"
#include "shell/logic/TermSignal.h"
#include "shell/logic/HeadlessQuarantine.h"


#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QSessionManager>
#include <QTextStream>

#include <cstdio>
#include <memory>

namespace {

// Every field starts empty or false and parse fills only what it sees; main treats an empty
// QString as "not given", so an option whose value is an empty argument counts the same as a
// missing one.
struct Options {
    QString home, settings, mailbox, restore, purge;
    QString learn, classify, folder;   // the learning filter's commands
    QStringList paths;
    bool check = false, json = false, help = false, version = false, yes = false, quarantine = false;
    QString trustCertificate, startTls;   // --trust-certificate HOST:PORT [--starttls pop3|imap]
    // The first problem found. Once it is set, parsing stops, and main prints it with kUsage and
    // exits 2.
    QString error;
};

// Reads the arguments left to right, then checks the combinations only if no per-option error came
// first. The checks run in a fixed order, so the first rule broken is the one reported. For
// example, "--quarantine --mailbox a@x" passes the first two rules and is stopped by the third.
Options parse(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        // Consumes the next argument by advancing the loop's own i, so a value such as "-3" is
        // never read again as an option. At the last argument it leaves out unchanged and sets the
        // error instead: "--purge" alone gives "--purge needs a value".
        auto value = [&](QString &out) {
            if (i + 1 >= argc) {
                o.error = a + QStringLiteral(" needs a value");
                return;
            }
            out = QString::fromLocal8Bit(argv[++i]);
        };
        // Only the three path options also take the "--opt=VALUE" form. The mid() offsets equal
        // the prefix lengths: "--home=" is 7 characters, "--settings=" is 11 and "--mailbox=" is
        // 10.
        if (a == "--home") value(o.home);
        else if (a.startsWith("--home=")) o.home = a.mid(7);
        else if (a == "--settings") value(o.settings);
        else if (a.startsWith("--settings=")) o.settings = a.mid(11);
        else if (a == "--mailbox") value(o.mailbox);
        else if (a.startsWith("--mailbox=")) o.mailbox = a.mid(10);
        else if (a == "--check") o.check = true;
        else if (a == "--trust-certificate") value(o.trustCertificate);
        else if (a == "--starttls") value(o.startTls);
        else if (a == "--yes") o.yes = true;
        else if (a == "--quarantine") o.quarantine = true;
        else if (a == "--restore") value(o.restore);
        else if (a == "--purge") value(o.purge);
        else if (a == "--json") o.json = true;
        else if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--version") o.version = true;
        else if (a == "--learn") value(o.learn);
        else if (a == "--classify") value(o.classify);
        else if (a == "--folder") value(o.folder);
        else if (!a.startsWith("-") && !o.learn.isEmpty()) o.paths.append(a);
        else o.error = QStringLiteral("unknown option ") + a;
        // Stopping here keeps the first error, and later options never overwrite it.
        if (!o.error.isEmpty())
            break;
    }
    // This is the one combination outside --check in which --mailbox is allowed.
    const bool learnFolder = !o.learn.isEmpty() && !o.folder.isEmpty();
    // Each bool adds 0 or 1. "--restore 5 --purge 6" gives 2, and so does "--quarantine --restore
    // 5"; both get the one-at-a-time error.
    const int quarantineActions = int(o.quarantine) + int(!o.restore.isEmpty()) + int(!o.purge.isEmpty());
    if (o.error.isEmpty() && (quarantineActions > 1 || (quarantineActions == 1 && o.check)))
        o.error = QStringLiteral("--check, --quarantine, --restore and --purge go one at a time");
    // Applies when neither --check nor --quarantine is given. Then --json is refused outright,
    // which also rejects "--restore 5 --json". --mailbox is refused unless --learn and --folder
    // are both present.
    if (o.error.isEmpty() && !o.check && !o.quarantine && (o.json || (!o.mailbox.isEmpty() && !learnFolder)))
        o.error = QStringLiteral("--json goes with --check or --quarantine, --mailbox with --check or --learn --folder");
    if (o.error.isEmpty() && o.quarantine && !o.mailbox.isEmpty())
        o.error = QStringLiteral("--mailbox goes with --check");
    // --folder needs both --learn and --mailbox, and no bare paths.
    if (o.error.isEmpty() && !o.folder.isEmpty() && (o.learn.isEmpty() || o.mailbox.isEmpty() || !o.paths.isEmpty()))
        o.error = QStringLiteral("--folder goes with --learn and --mailbox, without paths");
    if (o.error.isEmpty() && o.trustCertificate.isEmpty() && (o.yes || !o.startTls.isEmpty()))
        o.error = QStringLiteral("--starttls and --yes go with --trust-certificate");
    return o;
}

// Printed to stdout for --help and to stderr after every usage error.
const char *kUsage =
    "usage: quillfence [--home DIR] [--settings FILE]\n"
    "       quillfence [common] --check [--mailbox ADDRESS] [--json]\n"
    "       quillfence [common] --trust-certificate HOST:PORT [--starttls pop3|imap] [--yes]\n"
    "       quillfence [common] --quarantine [--json]\n"
    "       quillfence [common] --restore ID | --purge ID\n"
    "       quillfence [common] --learn spam|ham PATH...\n"
    "       quillfence [common] --learn spam|ham --mailbox ADDRESS --folder NAME\n"
    "       quillfence [common] --classify PATH\n"
    "       quillfence --help | --version\n";

// The same options as the manual page, quillfence(1).
const char *kOptions =
    "\n"
    "common:\n"
    "  --home DIR                 program folder (QUILLFENCE_HOME; default ~/.local/share/quillfence)\n"
    "  --settings FILE            settings file (QUILLFENCE_SETTINGS; default ~/.config/Brackwater.ini)\n"
    "\n"
    "  --check                    check every enabled mailbox once without windows, then exit\n"
    "  --mailbox ADDRESS          with --check: that mailbox alone; with --learn: the mailbox of --folder\n"
    "  --json                     with --check or --quarantine: print JSON\n"
    "  --trust-certificate HOST:PORT\n"
    "                             show the server's certificate and trust exactly it after you confirm\n"
    "  --starttls pop3|imap       with --trust-certificate: reach TLS through STARTTLS\n"
    "  --yes                      with --trust-certificate: trust without asking\n"
    "  --quarantine               list the messages the program deleted and kept\n"
    "  --restore ID               put a kept message back (IMAP) or say where its .eml is (POP3)\n"
    "  --purge ID                 remove a kept message for good\n"
    "  --learn spam|ham PATH...   teach the learning filter from mbox files, Maildir folders, .eml files\n"
    "  --folder NAME              with --learn and --mailbox: teach from that IMAP folder's headers\n"
    "  --classify PATH            the learning filter's outcome, score and strongest tokens for a message\n"
    "  -h, --help                 print this text\n"
    "  --version                  print the version\n"
    "\n"
    "Exit status: 0 done, 1 not trusted or not restored, 2 usage error, unreadable data file or\n"
    "a program folder that cannot be written, 3 another copy uses the folder, 128+N --check ended\n"
    "by signal N.\n"
    "See quillfence(1).\n";

// The lock file that cannot be written (a full disk, no right to write), in place of a claim
// that another copy runs.
QString unwritableLockText(const qf::SingleInstance &guard)
{
    return QStringLiteral("Файл блокировки %1 не записывается (нет места на диске или прав на запись).")
        .arg(guard.lockFilePath());
}

// Without windows: 0 when this copy now holds the program folder, else the exit status after
// a line on stderr.
int holdFolder(qf::SingleInstance &guard, const QString &home)
{
    // Returning 0 lets the caller's "if (const int status = ...)" fall through into the mode.
    if (guard.acquire())
        return 0;
    // Distinguishes a lock held by a live copy (exit 3) from a lock file that cannot be written
    // (exit 2), matching the exit statuses listed in kOptions.
    if (guard.heldByAnother()) {
        std::fprintf(stderr, "quillfence: another copy uses %s\n", home.toLocal8Bit().constData());
        return 3;
    }
    std::fprintf(stderr, "quillfence: %s\n", unwritableLockText(guard).toUtf8().constData());
    return 2;
}

} // namespace

// The dispatch order matters. --help and --version win over a parse error only if they came before
// the bad argument: "--help --bogus" prints help, while "--bogus --help" exits 2. Each window-less
// mode builds only a QCoreApplication and returns before QApplication is created.
int main(int argc, char **argv)
{
    const Options opt = parse(argc, argv);
    if (opt.help) {
        std::fputs(kUsage, stdout);
        std::fputs(kOptions, stdout);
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
    qf::PinLocalZone();

    // Learning and classifying hold the folder guard like --check. --trust-certificate below takes
    // no guard and creates no folders.
    if (!opt.learn.isEmpty() || !opt.classify.isEmpty()) {
        QCoreApplication app(argc, argv);
        app.setApplicationName("quillfence");
        const qf::AppPaths paths = qf::AppPaths::resolve(opt.home, opt.settings);
        qf::SingleInstance guard(paths.home);
        if (const int status = holdFolder(guard, paths.home))
            return status;
        QTextStream out(stdout), err(stderr);
        // Parse allows both options together, and then --classify runs and --learn is ignored.
        if (!opt.classify.isEmpty())
            return qf::RunClassify(paths, opt.classify, out, err);
        if (!opt.folder.isEmpty())
            return qf::RunLearnImapFolder(paths, opt.learn, opt.mailbox, opt.folder, out, err);
        return qf::RunLearnFiles(paths, opt.learn, opt.paths, out, err);
    }
    if (!opt.trustCertificate.isEmpty()) {
        QCoreApplication app(argc, argv);
        app.setApplicationName("quillfence");
        const qf::AppPaths paths = qf::AppPaths::resolve(opt.home, opt.settings);
        QTextStream in(stdin), out(stdout), err(stderr);
        return qf::RunTrustCertificate(paths, opt.trustCertificate, opt.startTls, opt.yes, in, out, err);
    }

    // The folders are created before the guard is taken on paths.home.
    if (opt.check) {
        QCoreApplication app(argc, argv);
        app.setApplicationName("quillfence");
        const qf::AppPaths paths = qf::AppPaths::resolve(opt.home, opt.settings);
        paths.createFolders();   // what stays missing is reported where it is used
        qf::SingleInstance guard(paths.home);
        if (const int status = holdFolder(guard, paths.home))
            return status;
        QTextStream out(stdout), err(stderr);
        return qf::RunHeadlessCheck(paths, opt.mailbox, opt.json, out, err);
    }

    // The quarantine actions run without the folder guard.
    if (opt.quarantine || !opt.restore.isEmpty() || !opt.purge.isEmpty()) {
        QCoreApplication app(argc, argv);
        app.setApplicationName("quillfence");
        const qf::AppPaths paths = qf::AppPaths::resolve(opt.home, opt.settings);
        QTextStream out(stdout), err(stderr);
        bool ok = true;
        // Parse lets at most one of --restore and --purge through, so at most one of them is
        // non-empty.
        const QString idText = opt.restore.isEmpty() ? opt.purge : opt.restore;
        // For --quarantine there is no id: id stays 0 and ok stays true, so the check below
        // passes.
        const qint64 id = idText.isEmpty() ? 0 : idText.toLongLong(&ok);
        // "--restore abc" fails toLongLong and "--purge -3" or "--purge 0" fail the sign test;
        // each exits 2 before any file is touched.
        if (!ok || (!idText.isEmpty() && id <= 0)) {
            err << "quillfence: not a quarantine id: " << idText << '\n';
            return 2;
        }
        // Once List is ruled out, an empty restore means --purge was the one given.
        const qf::QuarantineAction action = opt.quarantine ? qf::QuarantineAction::List
                                            : opt.restore.isEmpty() ? qf::QuarantineAction::Purge
                                                                    : qf::QuarantineAction::Restore;
        return qf::RunHeadlessQuarantine(paths, action, id, opt.json, out, err);
    }

    // Read before QApplication: the X11 platform takes DESKTOP_STARTUP_ID out of the environment.
    const QByteArray startToken = qf::SingleInstance::startToken();
    QApplication app(argc, argv);
    // Caught from the start: a request that comes while the windows are made is handled
    // once the loop runs.
    qf::TermSignal term;
    app.setApplicationName("quillfence");
    // No display name: Qt would append it to every window title after the caption.
    app.setQuitOnLastWindowClosed(false);   // hiding to the tray is not quitting
    QApplication::setWindowIcon(qf::TrayIcon::programIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quillfence.QuillFence"));
    qf::installQtRussian();   // without it the standard buttons stay English; not fatal
    const qf::AppPaths paths = qf::AppPaths::resolve(opt.home, opt.settings);
    paths.createFolders();   // what stays missing is reported where it is used
    qf::SingleInstance guard(paths.home);
    // A failed acquire has two causes, told apart as in holdFolder. The window version shows a
    // dialog where the window-less modes print a line.
    if (!guard.acquire()) {
        if (!guard.heldByAnother()) {
            // No copy runs here, so ending quietly would look like a start that never came.
            QMessageBox::critical(nullptr, QStringLiteral("QuillFENCE"),
                                  unwritableLockText(guard) + QStringLiteral("\nПрограмма не запущена."));
            return 2;
        }
        // Another copy runs in this home: bring its window forward and end.
        guard.activateRunning(startToken);
        return 0;
    }
    // Listening starts only once this copy holds the folder, so later copies' activation requests
    // reach the copy that owns it.
    guard.listen();

    // core.sessions points at a local that is destroyed before core, and it is cleared again after
    // exec returns.
    qf::AppCore core(paths);
    qf::MailSessions sessions(core);
    core.sessions = &sessions;
    auto mainForm = std::make_unique<qf::MainWindow>(core);
    auto mboxList = std::make_unique<qf::MBoxList>(core, mainForm.get());
    // The windows are built in dependency order: StatView needs mainForm's starter(), and MBoxList
    // takes mainForm itself.
    auto statView = std::make_unique<qf::StatView>(core, mainForm->starter());
    qf::TrayIcon tray;
    mainForm->attach(statView.get(), &tray);
    // With mainForm as the context object, Qt drops the connection when the window is destroyed,
    // even though guard outlives it.
    QObject::connect(&guard, &qf::SingleInstance::activationRequested, mainForm.get(),
                     [main = mainForm.get()](const QByteArray &token) {
                         qf::adoptActivationToken(token);
                         main->restoreAndRaise();
                     });
    // Queued, so quit is posted and runs only after the slots reacting to programEnded have
    // returned to the loop.
    QObject::connect(mainForm.get(), &qf::MainWindow::programEnded, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // A logout or a kill asks to end: save, and leave through the normal exit path.
    QObject::connect(&term, &qf::TermSignal::received, mainForm.get(), &qf::MainWindow::endSession);
#ifndef QT_NO_SESSIONMANAGER
    // Direct, because the QSessionManager reference is valid only during the signal, so the state
    // is saved before the signal returns.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, mainForm.get(),
                     [form = mainForm.get()](QSessionManager &) { form->saveState(); },
                     Qt::DirectConnection);
#endif
    // However the loop ends (a session manager may quit it directly), nothing learned is left
    // unsaved; after the normal exit path the lists are closed and this does nothing.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&core] { core.lists.saveChanged(); });
    mainForm->show();
    // The event loop runs until quit, either through programEnded or directly from a session
    // manager.
    const int rc = app.exec();
    // Locals are destroyed in reverse order, sessions before core, so core no longer holds the
    // address of sessions once sessions is gone.
    core.sessions = nullptr;
    return rc;
}
