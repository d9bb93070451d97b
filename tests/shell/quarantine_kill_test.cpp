// The program killed with SIGKILL anywhere in a filtering check with deletion, on POP3 and
// IMAP: while it reads a copy, once a deletion is on the server, on both sides of the command
// that makes the deletions final, at a moment of the clock. No message may be gone from the
// server without its copy, byte for byte, in a quarantine whose index the program still reads.
#include "QuarantineCheckRun.h"

#include "support/QtApp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>

using namespace qf;
using namespace qf::test::quarantine;
using test::DovecotServer;
using test::ProgramChild;

namespace {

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
