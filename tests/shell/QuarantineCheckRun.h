// A filtering check with deletion run by the program itself, headless, on a fresh Dovecot user
// with spam among letters, through a tap that audits every command on its way: a deletion
// and the command that makes it final may pass only once the copies they concern are in the
// quarantine. Shared by the kill -9 and the full-disk tests of the quarantine.
#pragma once
#include "data/QuarantineStore.h"
#include "support/CommandTap.h"
#include "support/DovecotServer.h"
#include "support/MailboxHome.h"
#include "support/MixedMail.h"
#include "support/ProgramChild.h"
#include "support/TempHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTimer>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>

namespace qf::test::quarantine {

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
inline QByteArray middleMarker(int n)
{
    return "MIDDLE-OF-LETTER-" + QByteArray::number(n);
}

inline Letter letter(int n, bool spam, int size)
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
inline QVector<Letter> mailbox(int bigSize)
{
    return {letter(1, false, 600),     letter(2, true, 900), letter(3, true, bigSize), letter(4, false, 700),
            letter(5, true, 1200),     letter(6, true, bigSize), letter(7, false, 500), letter(8, true, 800)};
}

inline bool onServer(const QList<QByteArray> &server, const Letter &l)
{
    for (const QByteArray &m : server)
        if (m.contains("Message-ID: " + l.id + "\r\n"))
            return true;
    return false;
}

inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The files the quarantine index names for a Message-ID, read while the program may be running:
// a read-only connection, so nothing of an unfinished keep is swept or rolled back from here.
inline QStringList indexedFiles(const QString &quarantine, const QByteArray &messageId)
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

inline bool hasCopy(const QString &quarantine, const Letter &l)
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

inline QVector<int> numberSet(const QByteArray &set, bool *unbounded)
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

inline Command commandOf(const QByteArray &line, bool imap)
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
inline bool serverSessionsOver(const DovecotServer &s, const QByteArray &login)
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
inline Outcome runCheck(DovecotServer &s, const DovecotServer::User &user, bool imap, const Folder &f,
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

struct CheckSetup {
    DovecotServer::User user;
    std::unique_ptr<Folder> folder;
};

// A fresh user with the letters, and a program folder set to delete black-listed spam.
inline CheckSetup prepare(DovecotServer &s, const QVector<Letter> &mail)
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

inline std::string faultText(const QStringList &faults)
{
    return faults.join(QLatin1Char('\n')).toStdString();
}

// The end of a check that ran to its end: spam gone with its copies, the letters kept, no
// temporary file left.
inline void expectCheckedThrough(DovecotServer &s, const CheckSetup &c, const QVector<Letter> &mail, const Outcome &o)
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

} // namespace qf::test::quarantine
