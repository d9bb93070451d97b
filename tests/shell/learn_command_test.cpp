// Learning from what the user already has, without windows: `--learn` from an mbox, a
// Maildir and .eml files, from a mailbox's IMAP folder on a real Dovecot, and `--classify`
// telling the outcome and its strongest tokens. Generated Russian and English mail.
#include "engine/learning/Learner.h"
#include "platform/Codec.h"
#include "shell/logic/LearnCommand.h"
#include "support/DovecotServer.h"
#include "support/MailboxHome.h"
#include "support/QtApp.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace qf;

namespace {

// message() picks entry i % 4 and appends i. For example, i = 5 gives the second subject followed
// by " 5".
const char *const kSpamSubjects[] = {"Cheap pills discount offer", "Дешевые таблетки скидка", "Win casino bonus now",
                                     "Кредит без справок быстро"};
const char *const kLetterSubjects[] = {"Meeting notes for the project", "Протокол совещания по проекту",
                                       "Re: patch review comments", "Отчет за неделю"};

QByteArray message(bool spam, int i)
{
    const QByteArray n = QByteArray::number(i);
    const QByteArray subject = w((spam ? kSpamSubjects : kLetterSubjects)[i % 4]) + ' ' + n;
    return (spam ? "Received: from bulk" + n + " ([203.0.113." + QByteArray::number(i % 200) + "])\r\n\tby mx.box.ru;"
                 : QByteArray("Received: from mail.friends.example (mail.friends.example [192.0.2.10])\r\n\tby mx.box.ru;"))
           + " Tue, 3 Sep 2002 10:00:00 +0000\r\nFrom: " + (spam ? "Promo <promo" + n + "@bulk.example>" : QByteArray("Ann <ann@friends.example>"))
           + "\r\nTo: me@box.ru\r\nSubject: " + subject + "\r\nMessage-ID: <" + (spam ? "s" : "h") + n
           + (spam ? "@bulk.example>" : "@friends.example>") + "\r\nDate: Tue, 3 Sep 2002 10:00:00 +0000\r\n"
           + "Content-Type: text/plain; charset=windows-1251\r\n\r\nBody " + n + "\r\n";
}

// True only if the file opened and every byte was written.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

struct Ran {
    int code = -1;
    QString out, err;
};

Ran learnFiles(const AppPaths &paths, const QString &kind, const QStringList &sources)
{
    Ran r;
    QTextStream out(&r.out), err(&r.err);
    r.code = RunLearnFiles(paths, kind, sources, out, err);
    return r;
}

// A new Learner on the store file each time, so every read sees the store as earlier runs left it
// in that file.
learning::TokenStore storeOf(const AppPaths &paths)
{
    learning::Learner l(paths.dataFile(QString::fromLatin1(learning::kStoreFileName)));
    return l.store();
}

// An mbox of `count` spam, a Maildir of `count` letters and one .eml letter under `root`.
void writeSources(const QString &root, int count)
{
    QByteArray mbox;
    // Each mbox message gets a From_ separator line before it and a blank line after it, which is
    // how an mbox marks where messages start and end.
    for (int i = 0; i < count; ++i)
        mbox += "From promo@bulk.example Tue Sep  3 10:00:00 2002\n" + message(true, i) + "\n";
    ASSERT_TRUE(writeFile(root + "/Junk", mbox));
    // A Maildir needs its cur, new and tmp subfolders.
    for (const char *sub : {"cur", "new", "tmp"})
        ASSERT_TRUE(QDir().mkpath(root + "/Inbox/" + sub));
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(writeFile(root + QStringLiteral("/Inbox/cur/%1:2,S").arg(i), message(false, i)));
    ASSERT_TRUE(writeFile(root + "/letter.eml", message(false, 1000)));
}

} // namespace

// Counts traced: Junk gives 3 spam. The Maildir's 3 letters plus letter.eml give 4 letters.
// Repeating that run learns 0 and finds 4 known. Relearning Junk as letters moves 3, so spam goes
// from 3 to 0 and letters from 4 to 7.
TEST(LearnCommand, FilesAreLearnedOnceAndMovedWhenLearnedAsTheOtherKind)
{
    test::TempHome home;
    const QString root = home.dir.path();
    writeSources(root, 3);

    Ran r = learnFiles(home.paths, "spam", {root + "/Junk"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("Изучено: 3, перенесено: 0, уже известно: 0. Всего спама: 3, писем: 0")))
        << r.out.toStdString();
    r = learnFiles(home.paths, "ham", {root + "/Inbox", root + "/letter.eml"});
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("Изучено: 4, перенесено: 0, уже известно: 0. Всего спама: 3, писем: 4")))
        << r.out.toStdString();
    // The same files again: nothing counts twice.
    r = learnFiles(home.paths, "ham", {root + "/Inbox", root + "/letter.eml"});
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("Изучено: 0, перенесено: 0, уже известно: 4.")))
        << r.out.toStdString();
    // The spam learned as letters after all.
    r = learnFiles(home.paths, "ham", {root + "/Junk"});
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("Изучено: 0, перенесено: 3, уже известно: 0. Всего спама: 0, писем: 7")))
        << r.out.toStdString();
    const learning::TokenStore s = storeOf(home.paths);
    EXPECT_EQ(s.spamMessages(), 0);
    EXPECT_EQ(s.hamMessages(), 7);

    struct Bad {
        const char *kind;
        QStringList sources;
        QString err;
    };
    // An unknown kind, no sources and an unreadable path each give code 2 and one exact error
    // line.
    const Bad bad[] = {
        {"junk", {root + "/Junk"}, QStringLiteral("--learn ждёт spam или ham и хотя бы один путь.\n")},
        {"spam", {}, QStringLiteral("--learn ждёт spam или ham и хотя бы один путь.\n")},
        {"spam", {root + "/missing"}, root + QStringLiteral("/missing: cannot be read\n")},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.kind);
        r = learnFiles(home.paths, b.kind, b.sources);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, b.err);
    }
    EXPECT_EQ(storeOf(home.paths).hamMessages(), 7) << "a refused run changes nothing";
}

TEST(LearnCommand, ClassifyTellsTheOutcomeAndTheStrongestTokens)
{
    test::TempHome home;
    const QString root = home.dir.path();
    ASSERT_TRUE(writeFile(root + "/new.eml", message(true, 500)));
    auto classify = [&] {
        Ran r;
        QTextStream out(&r.out), err(&r.err);
        r.code = RunClassify(home.paths, root + "/new.eml", out, err);
        return r;
    };
    Ran r = classify();
    EXPECT_EQ(r.code, 0);
    // With nothing learned, the score is 0.5000 and the outcome is "not sure", naming the
    // 50-message threshold.
    EXPECT_TRUE(r.out.contains(QStringLiteral("итог: не уверен, оценка 0.5000 (изучено меньше 50 спама или писем")))
        << r.out.toStdString();

    // Sixty of each kind passes the threshold. The spam with i % 4 == 0 shares new.eml's subject
    // words.
    writeSources(root, 60);
    ASSERT_EQ(learnFiles(home.paths, "spam", {root + "/Junk"}).code, 0);
    ASSERT_EQ(learnFiles(home.paths, "ham", {root + "/Inbox"}).code, 0);
    r = classify();
    EXPECT_EQ(r.code, 0);
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 4) << r.out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Cheap pills discount offer 500"));
    // A score printed as 1.0000 is accepted too, since rounding to four decimals can reach it.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("  итог: спам, оценка 0.9"))
                || lines[1] == QStringLiteral("  итог: спам, оценка 1.0000"))
        << lines[1].toStdString();
    EXPECT_EQ(lines[2], QStringLiteral("  за спам:"));
    // hamSide is the index of the letters' header. Spam clues sit between index 3 and it, so
    // hamSide - 3 counts them, at most ten.
    const qsizetype hamSide = lines.indexOf(QStringLiteral("  за письмо:"));
    ASSERT_GT(hamSide, 3) << r.out.toStdString();
    EXPECT_LE(hamSide - 3, 10) << "ten tokens each way at most";
    // Each clue a line "    probability  token", the spam side above 0.5, the letter side below.
    const QRegularExpression clue(QStringLiteral("^    ([01]\\.\\d{3})  (\\S.*)$"));
    QStringList spamSide;
    for (qsizetype i = 3; i < lines.size(); ++i) {
        if (i == hamSide)
            continue;
        const QRegularExpressionMatch m = clue.match(lines[i]);
        ASSERT_TRUE(m.hasMatch()) << lines[i].toStdString() << "\n" << r.out.toStdString();
        // Lines above the letters' header need a probability over 0.5; lines below need 0.5 or
        // less.
        EXPECT_EQ(m.captured(1).toDouble() > 0.5, i < hamSide) << lines[i].toStdString();
        if (i < hamSide)
            spamSide << m.captured(2);
    }
    EXPECT_TRUE(spamSide.contains(QStringLiteral("n:promo"))) << r.out.toStdString();
    // Classifying again must give identical output, which shows classify leaves the store
    // unchanged.
    EXPECT_EQ(classify().out, r.out) << "classifying learns nothing";
}

// Four spam go to a Junk folder and one letter to INBOX. Learning Junk through the configured
// mailbox must count exactly 4.
TEST(LearnCommand, ImapFolderOfAConfiguredMailbox)
{
    test::ensureApp();
    QF_SHARED_DOVECOT(s);
    const test::DovecotServer::User user = s.newUser();
    ASSERT_TRUE(s.createFolder(user.login, "Junk"));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(s.deliver(user.login, message(true, i), "Junk"));
    ASSERT_TRUE(s.deliver(user.login, message(false, 1), "INBOX"));
    test::TempHome home;
    const test::MailboxHome folder(home.paths);
    QString error;
    ASSERT_TRUE(folder.writeMailboxes(
        {test::dovecotMailbox(s, test::DovecotServer::Service::Imap, "me@box.ru", user)}, &error));

    auto learnFolder = [&](const QString &mailbox, const QString &name) {
        Ran r;
        QTextStream out(&r.out), err(&r.err);
        r.code = RunLearnImapFolder(home.paths, "spam", mailbox, name, out, err);
        return r;
    };
    Ran r = learnFolder("me@box.ru", "Junk");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("Изучено: 4, перенесено: 0, уже известно: 0. Всего спама: 4, писем: 0")))
        << r.out.toStdString();
    // The server's copies are the messages a file of them would be.
    QByteArray mbox;
    for (int i = 0; i < 4; ++i)
        mbox += "From x Tue Sep  3 10:00:00 2002\n" + message(true, i) + "\n";
    ASSERT_TRUE(writeFile(home.dir.path() + "/saved", mbox));
    // The same four messages read from a local mbox learn none and find four known. So the IMAP
    // copies were taken as the very same messages.
    EXPECT_TRUE(learnFiles(home.paths, "spam", {home.dir.path() + "/saved"}).out.startsWith(
        QStringLiteral("Изучено: 0, перенесено: 0, уже известно: 4.")));
    EXPECT_EQ(s.messages(user.login, "Junk").size(), 4) << "learning leaves the folder as it was";

    // A missing folder and an unknown mailbox each give code 2, and the store keeps its 4 spam.
    r = learnFolder("me@box.ru", "Nothing");
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("Папка Nothing ящика me@box.ru не прочитана: "))) << r.err.toStdString();
    r = learnFolder("other@box.ru", "Junk");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, QStringLiteral("Нет почтового ящика с адресом other@box.ru.\n"));
    EXPECT_EQ(storeOf(home.paths).spamMessages(), 4);
}
