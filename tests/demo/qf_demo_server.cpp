// The demo behind scripts/demo.sh: a throwaway Dovecot on loopback with a sample mailbox of
// mixed mail, a temporary program folder and settings for it, one run of the program on
// that folder (a headless check, or the windows with --gui), then what is left on the
// server and the log. Dovecot is stopped when this program ends.
//
// Usage: qf_demo_server --quillfence PATH [--json] [--gui] [--keep]
#include "data/DataFile.h"
#include "data/DayNumber.h"
#include "data/TableDefs.h"
#include "mail/MailMessage.h"
#include "platform/Codec.h"
#include "support/DovecotServer.h"
#include "support/MailboxHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QStringDecoder>
#include <QTextStream>

#include <algorithm>

#include <cstdio>

using namespace qf;
using test::DovecotServer;

namespace {

// The mailbox address used both for the server mailbox row and in the printed listing.
const QByteArray kBox = "alice@example.ru";

// A single stdout stream shared by all output. It is flushed before the program under test starts
// because that child writes to the same stdout.
QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

// Prepares the program folder: trusted CA, one POP3S mailbox row, the black/white list, one rule,
// one IP entry and the settings. Returns false at the first step that fails.
bool writeHome(const AppPaths &paths, const DovecotServer &server, const DovecotServer::User &user)
{
    const test::MailboxHome home(paths);
    // The demo server's certificate comes from a CA made for it; trusting that CA is what a
    // user does for a server with a certificate of its own.
    home.trustCa(server.caCertPath(), "demo-ca.pem");
    // Each network operation on this mailbox may take up to 30 seconds before it times out.
    test::MailboxRow row = test::dovecotMailbox(server, DovecotServer::Service::Pop3s, kBox, user);
    row.timeoutSeconds = 30;
    QString error;
    if (!home.writeMailboxes({row}, &error))
        return false;

    MemTable bw("BWList", tables::BWList());
    bw.open();
    const struct {
        const char *name, *address;
        bool black;
    } senders[] = {{"Друг", "friend@example.ru", false}, {"Spammer", "black@spam.example", true}};
    for (const auto &s : senders) {
        const int b = bw.appendRow();
        bw.setValue(b, "bl_name", w(s.name));
        bw.setValue(b, "bl_adress", QByteArray(s.address));
        bw.setValue(b, "BL_SERV", QByteArray(s.address).mid(QByteArray(s.address).indexOf('@') + 1));
        bw.setValue(b, "BL_DEL", s.black);
        bw.setValue(b, "BL_DATA", todayDayNumber());
    }
    MemTable rules("RulTable", tables::RulTable());
    rules.open();
    const int k = rules.appendRow();   // reports pass whoever sends them
    rules.setValue(k, "Del", false);
    rules.setValue(k, "Type", 0);
    rules.setValue(k, "Type1", 0);
    rules.setValue(k, "RulText", w("Отчет"));
    MemTable ip("IPList", tables::IPList());
    ip.open();
    const int i = ip.appendRow();
    // IPLAN holds the first three octets of IPADR.
    ip.setValue(i, "IPADR", QByteArray("198.51.100.10"));
    ip.setValue(i, "IPLAN", QByteArray("198.51.100"));
    ip.setValue(i, "DATA", todayDayNumber());
    // The saves stop at the first failure, and error then holds that save's message.
    if (!DataFile::save(bw, paths.dataFile("bwlist.fnq"), &error)
        || !DataFile::save(rules, paths.dataFile("Rules.fnq"), &error)
        || !DataFile::save(ip, paths.dataFile("iplist.fnq"), &error))
        return false;

    // Filter black-listed senders, delete spam, log deletions, rules and the IP list on.
    return home.writeSettings({{"sPanel1_Tag", "1"}, {"DelSpam_Checked", "1"}, {"SaveLog_Checked", "True"},
                               {"sRulCheck_Checked", "True"}, {"IPSave_Checked", "True"},
                               {"FName1_Text", "Quillfence.log"}});
}

// The subject as it travels: encoded words as they are, 8-bit text read in its charset.
QString subjectAsSent(const MailMessage &m)
{
    // Pure ASCII subjects, including encoded words, are shown untouched. Otherwise the raw bytes
    // are decoded with the charset from Content-Type.
    const QByteArray subject = m.headerValue("Subject");
    const bool ascii = std::all_of(subject.begin(), subject.end(), [](char c) { return uchar(c) < 0x80; });
    if (ascii)
        return QString::fromLatin1(subject);
    const QByteArray type = m.headerValue("Content-Type").toLower();
    // Takes the text after "charset=" with quotes removed, so `text/plain; charset="koi8-r"`
    // yields koi8-r.
    const QByteArray charset = type.mid(type.indexOf("charset=") + 8).replace('"', "").trimmed();
    QStringDecoder decode(charset.constData());
    // If Qt does not know the charset name, the bytes are shown as Latin-1, still tagged with the
    // name.
    const QString text = decode.isValid() ? decode(subject) : QString::fromLatin1(subject);
    return text + " (8-bit " + QString::fromLatin1(charset) + ")";
}

// Prints one line per raw message: sender decoded from Windows-1251 and padded to 22 columns, then
// the subject.
void listMessages(const QList<QByteArray> &messages)
{
    for (const QByteArray &raw : messages) {
        const MailMessage m = MailMessage::parse(raw);
        out() << "  " << fromWin1251(m.fromAddress()).leftJustified(22) << "  " << subjectAsSent(m) << '\n';
    }
    if (messages.isEmpty())
        out() << "  (none)\n";
}

} // namespace

// Exit codes: 2 for bad usage, 1 when the server, mailbox, folder or child cannot be set up or the
// child crashes, otherwise the child's own exit code.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf("--quillfence");
    // If --quillfence is the last argument, value() returns an empty string and the usage message
    // follows.
    const QString program = at >= 0 ? args.value(at + 1) : QString();
    if (program.isEmpty()) {
        std::fputs("usage: qf_demo_server --quillfence PATH [--json] [--gui] [--keep]\n", stderr);
        return 2;
    }
    const bool gui = args.contains("--gui"), json = args.contains("--json"), keep = args.contains("--keep");

    DovecotServer server;
    if (!server.isRunning()) {
        std::fprintf(stderr, "demo: Dovecot did not start: %s\n", qPrintable(server.error()));
        return 1;
    }
    const DovecotServer::User user = server.addUser("alice", "alicepw");
    // Files are delivered in name order, so the mailbox listing comes out the same on every run.
    const QDir fixtures(QStringLiteral(QF_FIXTURES_DIR "/mail/mixed"));
    for (const QString &f : fixtures.entryList({"*.eml"}, QDir::Files, QDir::Name))
        if (!server.deliverFixture(user.login, "mixed/" + f)) {
            std::fprintf(stderr, "demo: cannot put %s into the mailbox\n", qPrintable(f));
            return 1;
        }

    QTemporaryDir dir(QDir::tempPath() + "/quillfence-demo-XXXXXX");
    // With --keep the folder survives the QTemporaryDir destructor and its path is printed at the
    // end.
    dir.setAutoRemove(!keep);
    const QString home = dir.filePath("home"), settings = dir.filePath("Brackwater.ini");
    const QString keyFile = dir.filePath("secret.key");
    if (!writeHome(AppPaths{home, settings, QString(), keyFile}, server, user)) {
        std::fprintf(stderr, "demo: cannot write the program folder\n");
        return 1;
    }

    out() << "Dovecot runs on 127.0.0.1: POP3 over TLS on port " << server.port(DovecotServer::Service::Pop3s)
          << ", user " << user.login << ".\n"
          << "Program folder " << home << ", settings " << settings << ".\n"
          << "Mode: filter black-listed senders, delete spam; white list friend@example.ru, black list "
             "black@spam.example,\na pass rule for subjects containing \"Отчет\", the IP list holds 198.51.100.10.\n\n"
          << "Mailbox " << kBox << " before the check:\n";
    listMessages(server.messages(user.login));
    out() << '\n';
    // The child inherits stdout through ForwardedChannels, so buffered text must be written out
    // first or it would appear after the child's output.
    out().flush();

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The key file path reaches the child only through this variable. It points inside the
    // temporary folder.
    env.insert("QUILLFENCE_KEYFILE", keyFile);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList programArgs{"--home", home, "--settings", settings};
    // Without --gui the child runs one headless check, and --json is passed on only in that mode.
    if (!gui) {
        programArgs << "--check";
        if (json)
            programArgs << "--json";
        out() << "$ quillfence " << programArgs.join(' ') << '\n';
    } else {
        out() << "Starting QuillFENCE on this folder; close it to end the demo.\n";
    }
    out().flush();
    p.start(program, programArgs);
    if (!p.waitForStarted()) {
        std::fprintf(stderr, "demo: cannot start %s\n", qPrintable(program));
        return 1;
    }
    // No timeout: in GUI mode this waits until the user closes the windows.
    p.waitForFinished(-1);
    // A crash counts as failure (1) whatever exit code the crashed process left.
    const int rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : 1;

    out() << "\nLeft on the server after the check:\n";
    listMessages(server.messages(user.login));
    // Same name as FName1_Text in the settings; it is absent if nothing was logged.
    QFile log(home + "/Quillfence.log");
    if (log.open(QIODevice::ReadOnly)) {
        out() << "\nLog file " << log.fileName() << ":\n" << fromWin1251(log.readAll());
    }
    if (keep)
        out() << "\nThe program folder stays in " << dir.path() << ".\n";
    out() << "Stopping Dovecot.\n";
    out().flush();
    // Returning destroys the server and the temporary folder, which is removed unless --keep was
    // given.
    return rc;
}
