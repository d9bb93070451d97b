// The learning filter measured through the program itself, as a user would meet it: the
// built `quillfence` learns one part of a corpus with `--learn`, then a whole headless check
// (`--check --json`) against a real Dovecot on loopback judges the other part, with
// "Учитывать обучение" on, no lists or rules, and every other setting at its default.
// The spam to judge and the letters to judge sit in two mailboxes, so each row's mailbox
// tells which it was. bench/learning_accuracy.sh lays the corpus out and runs this.
//
// Usage: learning_heldout --learn-spam DIR… --learn-ham DIR… --test-spam DIR… --test-ham DIR…
//                         [--imap] [--spam-cut N --ham-cut N]
//   --imap            the two mailboxes over IMAP (default POP3)
//   --spam-cut/--ham-cut  cut-offs written to the settings (default: the program's own)
// Prints the share of each mailbox judged spam, with the reasons the verdicts gave.
#include "support/DovecotServer.h"
#include "support/MailboxHome.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>

#include <cstdio>
#include <tuple>

using namespace qf;

namespace {

const QString kBinary = QStringLiteral(QF_BINARY_DIR "/quillfence");

struct Run {
    int code = -1;
    QByteArray out, err;
};

Run runProgram(const AppPaths &paths, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUILLFENCE_KEYFILE", paths.keyFile);
    env.insert("QUILLFENCE_MEDIA", paths.mediaFolder);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(kBinary, QStringList{"--home", paths.home, "--settings", paths.settingsFile} + args);
    Run r;
    if (!p.waitForFinished(30 * 60 * 1000)) {
        p.kill();
        p.waitForFinished();
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Every message under the folders into the user's INBOX, as delivery leaves it: without the
// mbox "From " line the corpus files begin with.
int deliverAll(test::DovecotServer &server, const QByteArray &login, const QStringList &dirs)
{
    int n = 0;
    for (const QString &dir : dirs) {
        QDir d(dir);
        for (const QFileInfo &fi : d.entryInfoList(QDir::Files, QDir::Name)) {
            QFile f(fi.filePath());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            QByteArray message = f.readAll();
            if (message.startsWith("From "))
                message.remove(0, message.indexOf('\n') + 1);
            if (server.deliver(login, message))
                ++n;
        }
    }
    return n;
}

// The first words of a reason: "обучение", "признак темы", "не распознано", …
QString reasonKind(const QString &reason)
{
    QString r = reason.section(QLatin1Char(';'), 0, 0);
    r = r.section(QLatin1Char(':'), 0, 0);
    r = r.section(QLatin1Char('('), 0, 0).trimmed();
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList learnSpam, learnHam, testSpam, testHam;
    bool imap = false;
    QByteArray spamCut, hamCut;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        const QString next = i + 1 < args.size() ? args[i + 1] : QString();
        if (a == "--learn-spam") learnSpam << next, ++i;
        else if (a == "--learn-ham") learnHam << next, ++i;
        else if (a == "--test-spam") testSpam << next, ++i;
        else if (a == "--test-ham") testHam << next, ++i;
        else if (a == "--imap") imap = true;
        else if (a == "--spam-cut") spamCut = next.toLatin1(), ++i;
        else if (a == "--ham-cut") hamCut = next.toLatin1(), ++i;
        else {
            std::fprintf(stderr, "unknown argument %s\n", qPrintable(a));
            return 2;
        }
    }
    if (learnSpam.isEmpty() || learnHam.isEmpty() || testSpam.isEmpty() || testHam.isEmpty()) {
        std::fprintf(stderr, "usage: learning_heldout --learn-spam DIR… --learn-ham DIR… --test-spam DIR… --test-ham DIR…\n");
        return 2;
    }
    if (!QFileInfo(kBinary).isExecutable() || !test::DovecotServer::installed()) {
        std::fprintf(stderr, "needs %s built and dovecot installed\n", qPrintable(kBinary));
        return 2;
    }

    test::TempHome home;
    QVector<std::pair<QByteArray, QByteArray>> settings{{"sLearn_Checked", "True"}};
    if (!spamCut.isEmpty())
        settings.append({"sLearnSpam_Value", spamCut});
    if (!hamCut.isEmpty())
        settings.append({"sLearnHam_Value", hamCut});
    const test::MailboxHome folder(home.paths);
    if (!folder.writeSettings(settings)) {
        std::fprintf(stderr, "cannot write the settings\n");
        return 2;
    }

    QElapsedTimer t;
    t.start();
    for (const auto &[kind, dirs] : {std::pair{QStringLiteral("spam"), learnSpam}, std::pair{QStringLiteral("ham"), learnHam}}) {
        const Run r = runProgram(home.paths, QStringList{"--learn", kind} + dirs);
        std::printf("--learn %s: %s", qPrintable(kind), r.out.constData());
        if (r.code != 0) {
            std::fprintf(stderr, "--learn failed (%d): %s\n", r.code, r.err.constData());
            return 1;
        }
    }
    std::printf("learned in %.1f s\n", t.elapsed() / 1000.0);

    test::DovecotServer server;
    if (!server.isRunning()) {
        std::fprintf(stderr, "dovecot: %s\n", qPrintable(server.error()));
        return 1;
    }
    const test::DovecotServer::User spamUser = server.newUser(), hamUser = server.newUser();
    const QByteArray spamBox = "spam@judged.example", hamBox = "letters@judged.example";
    const int spamCount = deliverAll(server, spamUser.login, testSpam);
    const int hamCount = deliverAll(server, hamUser.login, testHam);
    const auto service = imap ? test::DovecotServer::Service::Imap : test::DovecotServer::Service::Pop3;
    QString error;
    if (!folder.writeMailboxes({test::dovecotMailbox(server, service, spamBox, spamUser),
                                test::dovecotMailbox(server, service, hamBox, hamUser)},
                               &error)) {
        std::fprintf(stderr, "mailboxes: %s\n", qPrintable(error));
        return 1;
    }

    t.restart();
    const Run check = runProgram(home.paths, {"--check", "--json"});
    if (check.code != 0) {
        std::fprintf(stderr, "--check failed (%d): %s\n", check.code, check.err.constData());
        return 1;
    }
    std::printf("checked in %.1f s (%s)\n", t.elapsed() / 1000.0, imap ? "IMAP" : "POP3");
    const QJsonArray rows = QJsonDocument::fromJson(check.out).object().value("rows").toArray();

    struct Tally {
        int rows = 0, spam = 0;
        QMap<QString, int> reasons;   // of the rows judged spam
        QMap<QString, int> others;    // of the rest
    };
    QMap<QString, Tally> byBox;
    for (const QJsonValue &v : rows) {
        const QJsonObject row = v.toObject();
        Tally &t = byBox[row.value("BOXNAME").toString()];
        ++t.rows;
        const bool spam = row.value("TYPE").toInt() == 3;
        t.spam += spam;
        ++(spam ? t.reasons : t.others)[reasonKind(row.value("REASON").toString())];
    }
    const QString cuts = QStringLiteral("spam cut-off %1, letter cut-off %2")
                             .arg(spamCut.isEmpty() ? QStringLiteral("default") : QString::fromLatin1(spamCut),
                                  hamCut.isEmpty() ? QStringLiteral("default") : QString::fromLatin1(hamCut));
    std::printf("%s\n", qPrintable(cuts));
    for (const auto &[box, delivered, spamBoxToo] :
         {std::tuple{QString::fromLatin1(spamBox), spamCount, true}, std::tuple{QString::fromLatin1(hamBox), hamCount, false}}) {
        const Tally &t = byBox.value(box);
        std::printf("%s: %d delivered, %d rows, %d judged spam = %.2f %% %s\n", qPrintable(box), delivered, t.rows,
                    t.spam, 100.0 * t.spam / qMax(1, delivered), spamBoxToo ? "caught" : "of letters misjudged");
        for (auto it = t.reasons.begin(); it != t.reasons.end(); ++it)
            std::printf("    spam by %s: %d\n", qPrintable(it.key()), it.value());
        for (auto it = t.others.begin(); it != t.others.end(); ++it)
            std::printf("    not spam, %s: %d\n", qPrintable(it.key()), it.value());
    }
    return 0;
}
