// The quarantine through the program itself, run headless on a real Dovecot behind a tap that
// sees every command: killed with SIGKILL anywhere in a filtering check with deletion, or
// unable to write its copies (a file-size limit standing for a full disk), it never leaves a
// message gone from the server without its copy, byte for byte; and the settings' age and
// size bounds expire old copies at start-up.
#include "data/QuarantineStore.h"
#include "support/CommandTap.h"
#include "support/DovecotServer.h"
#include "support/MailboxHome.h"
#include "support/MixedMail.h"
#include "support/ProgramChild.h"
#include "support/QtApp.h"
#include "support/TempHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/resource.h>

#include <csignal>
#include <map>
#include <optional>

using namespace qf;
using test::DovecotServer;
using test::ProgramChild;

namespace {

const QByteArray kBox = "alice@example.ru";

// One message put into the mailbox: spam comes from the black-listed sender of the mixed-mail
// lists (deleted by a filtering check), the others from its white-listed friend.
struct Letter {
    QByteArray id;
    QByteArray bytes;
    bool spam = false;
};

// A marker in the middle of a large letter's body: seen on the wire only while the program
// reads the whole message for its copy.
QByteArray middleMarker(int n)
{
    return "MIDDLE-OF-LETTER-" + QByteArray::number(n);
}

Letter letter(int n, bool spam, int size)
{
    Letter l;
    l.id = "<crash-" + QByteArray::number(n) + "@test.example>";
    l.spam = spam;
    QByteArray &m = l.bytes;
    m = "From: " + QByteArray(spam ? "Offer <black@spam.example>" : "Friend <friend@example.ru>")
        + "\r\nTo: alice@example.ru\r\nSubject: letter " + QByteArray::number(n) + "\r\nMessage-ID: " + l.id
        + "\r\nDate: Mon, 14 Dec 2026 10:00:00 +0300\r\nMIME-Version: 1.0\r\n"
          "Content-Type: text/plain; charset=windows-1251\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
    // Lines a POP3 server dot-stuffs, a lone dot, and 8-bit text: the copy undoes the one and
    // keeps the others.
    m += ".starts with a dot\r\n..two dots\r\n.\r\n\xcf\xf0\xe8\xe2\xe5\xf2 \xec\xe8\xf0\r\n";
    for (int line = 0; m.size() < size; ++line) {
        if (m.size() > size / 2 && !m.contains(middleMarker(n)))
            m += middleMarker(n) + "\r\n";
        m += "line " + QByteArray::number(line) + " of letter " + QByteArray::number(n)
             + ", filling it out to its size\r\n";
    }
    return l;
}

// Five spam messages among eight, two of them of `bigSize` bytes.
QVector<Letter> mailbox(int bigSize)
{
    return {letter(1, false, 600),     letter(2, true, 900), letter(3, true, bigSize), letter(4, false, 700),
            letter(5, true, 1200),     letter(6, true, bigSize), letter(7, false, 500), letter(8, true, 800)};
}

bool onServer(const QList<QByteArray> &server, const Letter &l)
{
    for (const QByteArray &m : server)
        if (m.contains("Message-ID: " + l.id + "\r\n"))
            return true;
    return false;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The files the quarantine index names for a Message-ID, read while the program may be running:
// a read-only connection, so nothing of an unfinished keep is swept or rolled back from here.
QStringList indexedFiles(const QString &quarantine, const QByteArray &messageId)
{
    const QString index = quarantine + "/" + QLatin1String(kQuarantineIndexName);
    QStringList files;
    if (!QFileInfo::exists(index))
        return files;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(index).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT file FROM Quarantine WHERE message_id = ?", -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_blob(st, 1, messageId.constData(), int(messageId.size()), SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW)
                files << quarantine + "/"
                             + QString::fromUtf8(static_cast<const char *>(sqlite3_column_blob(st, 0)),
                                                 sqlite3_column_bytes(st, 0));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close_v2(db);
    return files;
}

bool hasCopy(const QString &quarantine, const Letter &l)
{
    for (const QString &file : indexedFiles(quarantine, l.id))
        if (fileBytes(file) == l.bytes)
            return true;
    return false;
}

// What a command the program sends does. The messages a deletion names are given by their
// POP3 number or IMAP UID.
enum class Kind { Other, Deletion, Commit };
struct Command {
    Kind kind = Kind::Other;
    QVector<int> numbers;
    bool unbounded = false;   // a set with "*"
};

QVector<int> numberSet(const QByteArray &set, bool *unbounded)
{
    QVector<int> out;
    for (const QByteArray &part : set.split(',')) {
        const QList<QByteArray> ends = part.split(':');
        if (part.contains('*')) {
            *unbounded = true;
            continue;
        }
        const int a = ends.first().toInt(), b = ends.last().toInt();
        for (int k = qMin(a, b); k <= qMax(a, b); ++k)
            out << k;
    }
    return out;
}

Command commandOf(const QByteArray &line, bool imap)
{
    Command c;
    const QByteArray up = line.toUpper();
    if (!imap) {
        if (up.startsWith("DELE ")) {
            c.kind = Kind::Deletion;
            c.numbers << up.mid(5).trimmed().toInt();
        } else if (up == "QUIT")
            c.kind = Kind::Commit;
        return c;
    }
    QList<QByteArray> words = up.split(' ');
    if (words.size() < 2)
        return c;
    words.removeFirst();   // the tag
    if (words.first() == "UID")
        words.removeFirst();
    const QByteArray verb = words.value(0);
    if ((verb == "STORE" && up.contains("+FLAGS") && up.contains("\\DELETED")) || verb == "MOVE") {
        c.kind = Kind::Deletion;
        c.numbers = numberSet(words.value(1), &c.unbounded);
    } else if (verb == "EXPUNGE" || verb == "CLOSE")
        c.kind = Kind::Commit;
    return c;
}

// Watches the commands on their way to the server: a deletion and the command that makes it
// final pass only when the copy of every message they concern is in the quarantine, index and
// file, and only spam is ever named. A POP3 number counts the messages on the server when the
// session began; an IMAP UID is the delivery position on a fresh mailbox.
struct Audit {
    const QVector<Letter> &mail;
    QString quarantine;
    bool imap = false;
    QVector<int> numbered;        // POP3: letter index of message number k at k - 1
    QVector<QByteArray> lines;
    QStringList faults;
    QSet<int> named;              // letter indexes named by deletions so far

    Audit(const QVector<Letter> &m, QString q, bool i, const QList<QByteArray> &server)
        : mail(m), quarantine(std::move(q)), imap(i)
    {
        for (int k = 0; k < mail.size(); ++k)
            if (onServer(server, mail[k]))
                numbered << k;
    }

    void see(const QByteArray &line)
    {
        lines << line;
        const Command c = commandOf(line, imap);
        if (c.unbounded)
            faults << QString::fromLatin1("a deletion of an unbounded set: " + line);
        if (c.kind == Kind::Deletion) {
            for (const int n : c.numbers) {
                const int k = imap ? n - 1 : numbered.value(n - 1, -1);
                if (k < 0 || k >= mail.size() || !mail[k].spam) {
                    faults << QString::fromLatin1("\"" + line + "\" names a letter that is not spam");
                    continue;
                }
                named.insert(k);
                if (!hasCopy(quarantine, mail[k]))
                    faults << QString::fromLatin1("\"" + line + "\" went before the copy of " + mail[k].id
                                                  + " was in the quarantine");
            }
        } else if (c.kind == Kind::Commit) {
            for (const int k : std::as_const(named))
                if (!hasCopy(quarantine, mail[k]))
                    faults << QString::fromLatin1("\"" + line + "\" went before the copy of " + mail[k].id
                                                  + " was in the quarantine");
        }
    }
};

// Where to kill the program: as it sends its line number `line` (before the server sees it,
// or with the line passed on), when the server's data holds `serverData`, or `afterMs` after
// its first line. `rerun`: a check after the kill must then finish the work.
struct KillPoint {
    std::string name;
    int line = -1;
    bool hold = true;
    QByteArray serverData;
    int afterMs = -1;
    bool rerun = false;
};

struct Outcome {
    bool killed = false;
    bool crashed = false;
    int exitCode = -1;
    qint64 firstLineToEndMs = 0;
    QByteArray out;
    QStringList faults;
    QVector<QByteArray> lines;
};

// Dovecot's log says when a session of the user is over, so what the server committed after
// the program's death is on disk before the test looks at it.
bool serverSessionsOver(const DovecotServer &s, const QByteArray &login)
{
    const QString log = s.logText();
    const QString user = QLatin1Char('(') + QString::fromLatin1(login) + QLatin1Char(')');
    int started = 0, over = 0;
    for (const QString &l : log.split(QLatin1Char('\n'))) {
        if (l.contains(QStringLiteral("Login: user=<") + QString::fromLatin1(login) + QLatin1Char('>')))
            ++started;
        if (l.contains(user) && l.contains(QStringLiteral("Disconnected")))
            ++over;
    }
    return over >= started;
}

struct Folder {
    test::TempHome home;
    QString quarantine() const { return home.paths.home + "/Quarantine"; }
};

// One headless check of the user's mailbox through a tap, killed at `kill` when given, in a
// child with `inChild` run before it starts (a file-size limit).
Outcome runCheck(DovecotServer &s, const DovecotServer::User &user, bool imap, const Folder &f,
                 const QVector<Letter> &mail, const std::optional<KillPoint> &kill,
                 const std::function<void()> &inChild = {})
{
    Outcome r;
    const test::MailboxHome folder(f.home.paths);
    test::MailboxRow box = test::dovecotMailbox(s, imap ? DovecotServer::Service::Imap : DovecotServer::Service::Pop3,
                                                kBox, user);
    test::CommandTap tap(QStringLiteral("127.0.0.1"), box.port);
    EXPECT_NE(tap.port(), 0);
    box.port = tap.port();
    QString error;
    EXPECT_TRUE(folder.writeMailboxes({box}, &error)) << error.toStdString();

    Audit audit(mail, f.quarantine(), imap, s.messages(user.login));
    ProgramChild child;
    QElapsedTimer sinceFirst;
    QTimer timed;
    timed.setSingleShot(true);
    QObject::connect(&timed, &QTimer::timeout, [&] {
        if (child.p.state() == QProcess::Running) {
            child.signal(SIGKILL);
            r.killed = true;
        }
    });
    tap.onClientLine = [&](const QByteArray &line) {
        const int index = int(audit.lines.size());
        if (index == 0) {
            sinceFirst.start();
            if (kill && kill->afterMs >= 0)
                timed.start(kill->afterMs);
        }
        audit.see(line);
        if (kill && kill->line == index && !r.killed) {
            child.signal(SIGKILL);
            r.killed = true;
            return kill->hold ? test::CommandTap::Pass::Hold : test::CommandTap::Pass::Forward;
        }
        return test::CommandTap::Pass::Forward;
    };
    QByteArray tail;   // the end of the server's last chunk: the marker may straddle two
    tap.onServerData = [&](const QByteArray &chunk) {
        if (!kill || kill->serverData.isEmpty() || r.killed)
            return;
        const QByteArray seen = tail + chunk;
        if (seen.contains(kill->serverData)) {
            child.signal(SIGKILL);
            r.killed = true;
        }
        tail = seen.right(kill->serverData.size());
    };
    child.start(f.home.paths, {"--check"}, inChild);
    EXPECT_TRUE(child.waitForEnd(60000)) << child.output();
    r.firstLineToEndMs = sinceFirst.isValid() ? sinceFirst.elapsed() : 0;
    timed.stop();
    r.crashed = child.p.exitStatus() != QProcess::NormalExit;
    r.exitCode = child.p.exitCode();
    r.out = child.p.readAllStandardOutput() + child.p.readAllStandardError();
    // What the killed program sent last may still be on its way through the tap.
    EXPECT_TRUE(ProgramChild::waitFor([&] { return serverSessionsOver(s, user.login); }, 10000))
        << s.logText().right(2000).toStdString();
    r.faults = audit.faults;
    r.lines = audit.lines;
    return r;
}

// The program's own listing of the quarantine (which must read its index), by Message-ID.
std::map<QByteArray, QStringList> listed(const Folder &f, std::string *trouble)
{
    std::map<QByteArray, QStringList> out;
    ProgramChild child;
    child.start(f.home.paths, {"--quarantine", "--json"});
    if (!child.waitForEnd(30000) || child.p.exitStatus() != QProcess::NormalExit || child.p.exitCode() != 0) {
        *trouble = "--quarantine failed: " + child.output();
        return out;
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(child.p.readAllStandardOutput(), &pe);
    if (!doc.isArray()) {
        *trouble = "--quarantine gave no JSON array: " + pe.errorString().toStdString();
        return out;
    }
    for (const QJsonValue &v : doc.array())
        out[v.toObject()["message_id"].toString().toLatin1()] << v.toObject()["file"].toString();
    return out;
}

bool indexIntact(const Folder &f)
{
    const QString index = f.quarantine() + "/" + QLatin1String(kQuarantineIndexName);
    if (!QFileInfo::exists(index))
        return true;   // nothing was ever kept
    sqlite3 *db = nullptr;
    bool ok = false;
    if (sqlite3_open_v2(QFile::encodeName(index).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK
            && sqlite3_step(st) == SQLITE_ROW)
            ok = qstrcmp(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), "ok") == 0;
        sqlite3_finalize(st);
    }
    sqlite3_close_v2(db);
    return ok;
}

// Every letter missing from the server was spam and has its copy, byte for byte, in the
// program's own listing of the quarantine.
void expectNothingLost(DovecotServer &s, const DovecotServer::User &user, const Folder &f,
                       const QVector<Letter> &mail)
{
    std::string trouble;
    const std::map<QByteArray, QStringList> kept = listed(f, &trouble);
    EXPECT_TRUE(trouble.empty()) << trouble;
    EXPECT_TRUE(indexIntact(f)) << "the quarantine index fails its integrity check";
    const QList<QByteArray> server = s.messages(user.login);
    for (const Letter &l : mail) {
        if (onServer(server, l))
            continue;
        EXPECT_TRUE(l.spam) << l.id.toStdString() << " is gone and was no spam";
        bool copy = false;
        const auto it = kept.find(l.id);
        for (const QString &file : it == kept.end() ? QStringList() : it->second)
            copy = copy || fileBytes(file) == l.bytes;
        EXPECT_TRUE(copy) << l.id.toStdString() << " is gone from the server without its copy";
    }
}

struct CheckSetup {
    DovecotServer::User user;
    std::unique_ptr<Folder> folder;
};

// A fresh user with the letters, and a program folder set to delete black-listed spam.
CheckSetup prepare(DovecotServer &s, const QVector<Letter> &mail)
{
    CheckSetup c;
    c.user = s.newUser();
    EXPECT_FALSE(c.user.login.isEmpty());
    for (const Letter &l : mail)
        EXPECT_TRUE(s.deliver(c.user.login, l.bytes));
    c.folder = std::make_unique<Folder>();
    QString error;
    EXPECT_TRUE(test::writeMixedMailLists(c.folder->home.paths, &error)) << error.toStdString();
    EXPECT_TRUE(test::MailboxHome(c.folder->home.paths).writeSettings({{"sPanel1_Tag", "1"}, {"DelSpam_Checked", "1"}}));
    return c;
}

std::string faultText(const QStringList &faults)
{
    return faults.join(QLatin1Char('\n')).toStdString();
}

// The end of a check that ran to its end: spam gone with its copies, the letters kept, no
// temporary file left.
void expectCheckedThrough(DovecotServer &s, const CheckSetup &c, const QVector<Letter> &mail, const Outcome &o)
{
    EXPECT_FALSE(o.crashed) << o.out.toStdString();
    EXPECT_EQ(o.exitCode, 0) << o.out.toStdString();
    EXPECT_TRUE(o.faults.isEmpty()) << faultText(o.faults);
    const QList<QByteArray> server = s.messages(c.user.login);
    for (const Letter &l : mail) {
        EXPECT_EQ(onServer(server, l), !l.spam) << l.id.toStdString();
        if (l.spam)
            EXPECT_TRUE(hasCopy(c.folder->quarantine(), l)) << l.id.toStdString();
    }
    EXPECT_EQ(QDir(c.folder->quarantine()).entryList({"*.tmp"}, QDir::Files), QStringList());
}

void killAnywhere(bool imap)
{
    if (!ProgramChild::built())
        GTEST_SKIP() << "the program is not built in this tree";
    test::ensureApp();
    QF_SHARED_DOVECOT(s);
    const QVector<Letter> mail = mailbox(200 * 1024);

    // A check to its end shows the commands the kill points are chosen from.
    Outcome whole;
    {
        const CheckSetup c = prepare(s, mail);
        whole = runCheck(s, c.user, imap, *c.folder, mail, std::nullopt);
        expectCheckedThrough(s, c, mail, whole);
    }
    std::map<Kind, std::vector<int>> byKind;
    for (int i = 0; i < whole.lines.size(); ++i)
        byKind[commandOf(whole.lines[i], imap).kind].push_back(i);
    ASSERT_FALSE(byKind[Kind::Deletion].empty()) << "the check sent no deletion";
    ASSERT_FALSE(byKind[Kind::Commit].empty()) << "the check sent nothing that makes a deletion final";

    // While a copy is read, once a deletion is on the server, on both sides of the command that
    // makes the deletions final, and at a moment of the clock. The first two leave work half
    // done (a partial copy, an IMAP message flagged \Deleted) for the next check to finish.
    std::vector<KillPoint> points;
    KillPoint midRead;
    midRead.name = "in the middle of reading a large spam message whole";
    midRead.serverData = middleMarker(3);
    midRead.rerun = true;
    points.push_back(midRead);
    const int deletion = byKind[Kind::Deletion].front(), commit = byKind[Kind::Commit].front();
    points.push_back({"right after sending the first deletion \"" + whole.lines[deletion].toStdString() + "\"",
                      deletion, false, {}, -1, true});
    points.push_back({"before the server sees \"" + whole.lines[commit].toStdString() + "\"", commit, true});
    points.push_back({"right after sending \"" + whole.lines[commit].toStdString() + "\"", commit, false});
    KillPoint timed;
    timed.afterMs = int(whole.firstLineToEndMs / 2);
    timed.name = "after " + std::to_string(timed.afterMs) + " ms of the session";
    points.push_back(timed);

    for (const KillPoint &p : points) {
        SCOPED_TRACE(p.name);
        const CheckSetup c = prepare(s, mail);
        const Outcome killed = runCheck(s, c.user, imap, *c.folder, mail, p);
        if (p.afterMs < 0)
            EXPECT_TRUE(killed.killed) << "the check ended before its kill point: " << killed.out.toStdString();
        if (killed.killed)
            EXPECT_TRUE(killed.crashed) << "killed, not ended";
        EXPECT_TRUE(killed.faults.isEmpty()) << faultText(killed.faults);
        expectNothingLost(s, c.user, *c.folder, mail);

        if (!p.rerun)
            continue;
        // The next check finds the quarantine as the killed one left it and finishes the work.
        const Outcome again = runCheck(s, c.user, imap, *c.folder, mail, std::nullopt);
        expectCheckedThrough(s, c, mail, again);
    }
}

} // namespace

TEST(QuarantineKill, AKillAnywhereInAPop3CheckLosesNoMessage)
{
    killAnywhere(false);
}

TEST(QuarantineKill, AKillAnywhereInAnImapCheckLosesNoMessage)
{
    killAnywhere(true);
}

namespace {

// A full disk in the child: writing past `bytes` fails (EFBIG, SIGXFSZ ignored) as a write to a
// full disk fails with ENOSPC. Runs between fork and exec.
std::function<void()> fileSizeLimit(rlim_t bytes)
{
    return [bytes] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{bytes, bytes};
        ::setrlimit(RLIMIT_FSIZE, &lim);
    };
}

// The status lines saying a copy could not be written and its message was not deleted; each
// line's reason, in its brackets, is Russian.
int notSavedLines(const QString &out, QStringList *latinReasons)
{
    static const QRegularExpression notSaved(
        QStringLiteral("Копия сообщения от <black@spam\\.example> не сохранена \\((.*)\\): сообщение не удалено\\."));
    int n = 0;
    for (auto it = notSaved.globalMatch(out); it.hasNext();) {
        const QString reason = it.next().captured(1);
        ++n;
        if (reason.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3,}"))))
            *latinReasons << reason;
    }
    return n;
}

} // namespace

TEST(QuarantineFullDisk, ASpamMessageWhoseCopyCannotBeWrittenStaysOnTheServer)
{
    if (!ProgramChild::built())
        GTEST_SKIP() << "the program is not built in this tree";
    test::ensureApp();
    QF_SHARED_DOVECOT(s);
    // The two large spam messages are 100 KiB. At 64 KiB the program's own files, the index and
    // the small copies fit and the large copies do not; at 1 KiB not even the index can be
    // made; at nothing the program cannot take its folder and checks nothing.
    struct Case {
        const char *name;
        rlim_t limit;
        QSet<int> staying;   // letter numbers of the spam left on the server
        int exitCode;
        const char *says;    // a line of its output
    };
    const Case cases[] = {
        {"the large copies do not fit", 64 * 1024, {3, 6}, 0, nullptr},
        {"the index cannot be made", 1024, {2, 3, 5, 6, 8}, 0, nullptr},
        {"not even the lock file", 0, {2, 3, 5, 6, 8}, 2, "не записывается (нет места на диске или прав на запись)"},
    };
    const QVector<Letter> mail = mailbox(100 * 1024);
    for (const bool imap : {false, true})
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(imap ? "IMAP, " : "POP3, ") + k.name);
            const CheckSetup c = prepare(s, mail);
            const Outcome full = runCheck(s, c.user, imap, *c.folder, mail, std::nullopt, fileSizeLimit(k.limit));
            EXPECT_FALSE(full.crashed) << full.out.toStdString();
            EXPECT_EQ(full.exitCode, k.exitCode) << full.out.toStdString();
            EXPECT_TRUE(full.faults.isEmpty()) << faultText(full.faults);
            const QList<QByteArray> server = s.messages(c.user.login);
            for (int i = 0; i < mail.size(); ++i) {
                const Letter &l = mail[i];
                const bool stays = !l.spam || k.staying.contains(i + 1);
                EXPECT_EQ(onServer(server, l), stays) << l.id.toStdString();
                if (!stays)
                    EXPECT_TRUE(hasCopy(c.folder->quarantine(), l)) << l.id.toStdString();
            }
            QStringList latin;
            EXPECT_EQ(notSavedLines(QString::fromUtf8(full.out), &latin), k.says ? 0 : k.staying.size())
                << full.out.toStdString();
            if (k.says)
                EXPECT_TRUE(QString::fromUtf8(full.out).contains(QString::fromUtf8(k.says))) << full.out.toStdString();
            EXPECT_TRUE(latin.isEmpty()) << "reasons not in Russian: " << latin.join(" | ").toStdString();
            const QDir q(c.folder->quarantine());
            EXPECT_EQ(q.entryList({"*.tmp"}, QDir::Files), QStringList());
            EXPECT_EQ(q.entryList({"*.eml"}, QDir::Files).size(), mail.size() - 3 - k.staying.size())
                << "a copy that failed leaves no file";

            // Room again: the next check deletes them, each with its copy.
            const Outcome again = runCheck(s, c.user, imap, *c.folder, mail, std::nullopt);
            expectCheckedThrough(s, c, mail, again);
        }
}

// Copies older than QuarDays_Value days, and the oldest beyond QuarTotalMB_Value megabytes, go
// when the program starts (here a check of no mailbox).
TEST(QuarantineExpiry, TheProgramExpiresCopiesByTheSettingsAgeAndTotal)
{
    if (!ProgramChild::built())
        GTEST_SKIP() << "the program is not built in this tree";
    test::ensureApp();
    struct Case {
        const char *name;
        QVector<std::pair<QByteArray, QByteArray>> settings;
        QStringList left;   // days since deletion of the copies left, newest first
    };
    // Copies of 400 KiB deleted 40, 20, 10 and 1 days ago.
    const Case cases[] = {
        {"the defaults: 30 days, 500 MB", {}, {"1", "10", "20"}},
        {"15 days", {{"QuarDays_Value", "15"}}, {"1", "10"}},
        {"1 MB keeps the two newest", {{"QuarDays_Value", "60"}, {"QuarTotalMB_Value", "1"}}, {"1", "10"}},
        {"5 days and 1 MB", {{"QuarDays_Value", "5"}, {"QuarTotalMB_Value", "1"}}, {"1"}},
        {"zero days: the default", {{"QuarDays_Value", "0"}}, {"1", "10", "20"}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        test::TempHome h;
        const QString folder = h.paths.home + "/Quarantine";
        {
            QuarantineStore store(folder);
            for (const int age : {40, 20, 10, 1}) {
                QuarantineEntry e;
                e.mailbox = kBox;
                e.messageId = QByteArray::number(age);
                e.deletedAt = QDateTime::currentDateTimeUtc().addDays(-age);
                ASSERT_TRUE(store.keep(e, QByteArray(400 * 1024, 'x')));
            }
        }
        ASSERT_TRUE(test::MailboxHome(h.paths).writeSettings(k.settings));
        ProgramChild child;
        child.start(h.paths, {"--check"});
        ASSERT_TRUE(child.waitForEnd(30000));
        EXPECT_EQ(child.p.exitCode(), 0) << child.output();
        QuarantineStore store(folder);
        QStringList left;
        for (const QuarantineEntry &e : store.list())
            left << QString::fromLatin1(e.messageId);
        EXPECT_EQ(left, k.left);
        EXPECT_EQ(QDir(folder).entryList({"*.eml"}, QDir::Files).size(), k.left.size());
    }
}
