// The quarantine when its copies cannot be written (a file-size limit standing for a full
// disk) and its expiry by the settings, through the program itself run headless.
#include "QuarantineCheckRun.h"

#include "support/QtApp.h"

#include <QRegularExpression>

#include <sys/resource.h>

using namespace qf;
using namespace qf::test::quarantine;
using test::DovecotServer;
using test::ProgramChild;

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
