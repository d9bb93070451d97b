/*
 * Tests QuarantineStore, which keeps message copies as files in a folder together with an index of
 * their facts. A keep writes the bytes and records an entry with its id. find, list, read and
 * remove then work on what was kept, also from a new store opened on the same folder. Groups make
 * several keeps all or nothing, expire drops copies by age and by total size, and opening sweeps
 * leftover files; the tests check both the index and the *.eml and *.tmp files.
 */
#include "data/QuarantineStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qf;

namespace {

// Fills each fact with a fixed value except the message id, the reason built from it and
// deletedAt, which stays invalid unless given, so keep has to set it.
QuarantineEntry entry(const QByteArray &id, const QDateTime &deletedAt = QDateTime())
{
    QuarantineEntry e;
    e.mailbox = "box@example.org";
    e.protocol = 1;
    e.folder = "INBOX";
    e.messageId = id;
    e.from = "Spam <s@spam.ru>";
    e.subject = "\xcf\xf0\xe8\xe2\xe5\xf2";   // Windows-1251 bytes stay bytes
    e.messageDate = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    e.internalDate = "01-Mar-2026 10:00:00 +0000";
    e.flags = "(\\Flagged)";
    e.size = 100;
    e.deletedAt = deletedAt;
    e.reason = "reason of " + id;
    return e;
}

QStringList filesIn(const QString &folder, const QString &pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Files);
}

} // namespace

TEST(QuarantineStore, KeepsBytesAndFactsAcrossAReopen)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("Quarantine");
    // The explicit length 41 keeps the embedded NUL and every byte after it; without it the
    // literal would end at the NUL.
    const QByteArray body("From: s@spam.ru\r\nSubject: x\r\n\r\n\0binary\xff\r\n", 41);
    qint64 id = 0;
    {
        QuarantineStore store(folder);
        QuarantineEntry e = entry("<1@x>");
        QString error;
        ASSERT_TRUE(store.keep(e, body, &error)) << error.toStdString();
        // keep writes the new id, the stored size and the deletion time back into e.
        id = e.id;
        EXPECT_GT(id, 0);
        EXPECT_EQ(e.storedSize, body.size());
        EXPECT_TRUE(e.deletedAt.isValid());
    }
    QuarantineStore again(folder);
    const std::optional<QuarantineEntry> got = again.find(id);
    ASSERT_TRUE(got);
    const QuarantineEntry want = entry("<1@x>");
    EXPECT_EQ(got->mailbox, want.mailbox);
    EXPECT_EQ(got->protocol, 1);
    EXPECT_EQ(got->folder, want.folder);
    EXPECT_EQ(got->messageId, want.messageId);
    EXPECT_EQ(got->subject, want.subject);
    EXPECT_EQ(got->messageDate, want.messageDate);
    EXPECT_EQ(got->internalDate, want.internalDate);
    EXPECT_EQ(got->flags, want.flags);
    EXPECT_EQ(got->reason, want.reason);
    EXPECT_EQ(again.read(*got), body);
    EXPECT_EQ(filesIn(folder, "*.tmp"), QStringList());

    // remove deletes both the index row and the .eml file; removing the same id again returns
    // false.
    ASSERT_TRUE(again.remove(id));
    EXPECT_FALSE(again.find(id));
    EXPECT_EQ(filesIn(folder, "*.eml"), QStringList());
    EXPECT_FALSE(again.remove(id));
}

// A group is all or nothing: committed, every copy is there after a reopen; given up or cut
// off by the store's end (a kill), none is in the index and no file is left.
TEST(QuarantineStore, AGroupOfCopiesIsKeptWholeOrNotAtAll)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("Quarantine");
    for (const char *end : {"commit", "drop", "end of the store"}) {
        SCOPED_TRACE(end);
        // Each pass starts from an empty folder, so no pass sees another pass's copies.
        QDir(folder).removeRecursively();
        {
            QuarantineStore store(folder);
            ASSERT_TRUE(store.beginGroup());
            for (int i = 0; i < 3; ++i) {
                QuarantineEntry e = entry("<" + QByteArray::number(i) + "@x>");
                ASSERT_TRUE(store.keep(e, "message " + QByteArray::number(i)));
            }
            // Uncommitted rows are already found, so a message met twice is kept once.
            EXPECT_TRUE(store.findCopy(entry("<1@x>").mailbox, "<1@x>", entry("<1@x>").size));
            if (QByteArray(end) == "commit")
                EXPECT_TRUE(store.commitGroup());
            else if (QByteArray(end) == "drop")
                store.dropGroup();
            // Only the pass that neither commits nor drops is still in a group when the store is
            // destroyed.
            EXPECT_EQ(store.inGroup(), QByteArray(end) == "end of the store");
        }
        QuarantineStore again(folder);
        const QVector<QuarantineEntry> kept = again.list();
        if (QByteArray(end) == "commit") {
            ASSERT_EQ(kept.size(), 3);
            for (const QuarantineEntry &e : kept)
                EXPECT_EQ(again.read(e), "message " + e.messageId.mid(1, 1));
        } else {
            EXPECT_TRUE(kept.isEmpty());
            EXPECT_EQ(filesIn(folder, "*.eml"), QStringList());
        }
    }
}

TEST(QuarantineStore, ListIsNewestFirstAndFiltersByMailbox)
{
    QTemporaryDir dir;
    QuarantineStore store(dir.filePath("Quarantine"));
    const QDateTime t0(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < 3; ++i) {
        QuarantineEntry e = entry("<" + QByteArray::number(i) + ">", t0.addSecs(i * 60));
        if (i == 1)
            e.mailbox = "other@example.org";
        ASSERT_TRUE(store.keep(e, "m"));
    }
    QByteArrayList ids;
    for (const QuarantineEntry &e : store.list())
        ids << e.messageId;
    // deletedAt is t0, t0 + 60 s and t0 + 120 s, so newest first gives <2>, <1>, <0>.
    EXPECT_EQ(ids, (QByteArrayList{"<2>", "<1>", "<0>"}));
    ASSERT_EQ(store.list("other@example.org").size(), 1);
    EXPECT_EQ(store.list("other@example.org").first().messageId, "<1>");
}

TEST(QuarantineStore, ExpiresByAgeThenOldestBeyondTheTotal)
{
    const QDateTime now(QDate(2026, 6, 30), QTime(12, 0), Qt::UTC);
    struct Case {
        const char *name;
        int days;
        qint64 totalBytes;
        QByteArrayList left;   // newest first
    };
    // Copies of 100 bytes deleted 40, 20, 10 and 1 days ago.
    const Case cases[] = {
        {"nothing due", 60, 1000, {"<1>", "<10>", "<20>", "<40>"}},
        {"age", 30, 1000, {"<1>", "<10>", "<20>"}},
        {"total keeps the newest", 60, 250, {"<1>", "<10>"}},
        {"age and total", 15, 100, {"<1>"}},
        {"a copy larger than the total", 60, 50, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        QuarantineStore store(dir.filePath("Quarantine"));
        for (int age : {40, 20, 10, 1}) {
            QuarantineEntry e = entry("<" + QByteArray::number(age) + ">", now.addDays(-age));
            ASSERT_TRUE(store.keep(e, QByteArray(100, 'x')));
        }
        QuarantineLimits limits;
        limits.days = c.days;
        limits.totalBytes = c.totalBytes;
        // Age goes first: 30 days removes <40>, and 15 days removes <40> and <20>. The total then
        // keeps the newest copies that fit, so 250 keeps <1> and <10> (200 bytes, a third would
        // make 300). expire returns the number removed.
        EXPECT_EQ(store.expire(limits, now), 4 - c.left.size());
        QByteArrayList left;
        for (const QuarantineEntry &e : store.list())
            left << e.messageId;
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(filesIn(store.folder(), "*.eml").size(), c.left.size());
    }
}

TEST(QuarantineStore, AFullDiskKeepsNothingAndSaysSo)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("Quarantine");
    {
        QuarantineStore store(folder);
        ASSERT_TRUE(store.open());   // the index exists before the limit bites
    }
    // A child with a file-size limit of 4 KiB stands for a full disk: the write fails with
    // EFBIG, as it would with ENOSPC.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Ignoring SIGXFSZ makes the write past the limit fail with EFBIG instead of killing the
        // child.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        QuarantineStore store(folder);
        QuarantineEntry e = entry("<big@x>");
        QString error;
        const bool kept = store.keep(e, QByteArray(64 * 1024, 'x'), &error);
        ::_exit(kept ? 1 : (error.isEmpty() ? 2 : 0));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: kept past the limit, 2: failed without a reason";
    // A store opened in the parent finds no entry, .eml or .tmp left by the failed keep.
    QuarantineStore store(folder);
    EXPECT_TRUE(store.list().isEmpty());
    EXPECT_EQ(filesIn(folder, "*.eml"), QStringList());
    EXPECT_EQ(filesIn(folder, "*.tmp"), QStringList());
}

TEST(QuarantineStore, SweepsLeftoversOfAnInterruptedKeep)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("Quarantine");
    QDir().mkpath(folder);
    auto write = [&](const QString &name, const QDateTime &modified) {
        QFile f(QDir(folder).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        // Flushing writes the byte now, so closing the file later does not overwrite the
        // modification time set next.
        f.flush();
        ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
    };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The .tmp is swept although it is fresh; of the .eml files with no index row, only the one
    // two hours old is removed.
    write("a.eml.tmp", now);
    write("old-orphan.eml", now.addSecs(-7200));
    write("young-orphan.eml", now);   // may be a keep of another copy, not yet committed
    QuarantineStore store(folder);
    ASSERT_TRUE(store.open());
    EXPECT_EQ(filesIn(folder, "*.tmp"), QStringList());
    EXPECT_EQ(filesIn(folder, "*.eml"), QStringList{"young-orphan.eml"});
}

TEST(QuarantineStore, AnUnusableFolderIsAnError)
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath("Quarantine"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));   // a file where the folder should be
    blocker.close();
    QuarantineStore store(dir.filePath("Quarantine"));
    QuarantineEntry e = entry("<1>");
    QString error;
    // keep fails with a reason when the folder cannot be used, and nothing is listed.
    EXPECT_FALSE(store.keep(e, "m", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(store.list().isEmpty());
}
