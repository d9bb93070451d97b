// The learning filter's engine: combining, tokens, the store and its file, mail sources.
#include "engine/learning/ChiCombine.h"
#include "engine/learning/HeaderTokens.h"
#include "engine/learning/Learner.h"
#include "engine/learning/MailSources.h"
#include "engine/learning/TokenStore.h"
#include "mail/MailMessage.h"
#include "platform/Codec.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

using namespace qf;
using namespace qf::learning;

namespace {

QSet<QByteArray> tokenSet(const QByteArray &header)
{
    const QVector<QByteArray> t = HeaderTokens(header);
    return QSet<QByteArray>(t.begin(), t.end());
}

QSet<QByteArray> withPrefix(const QSet<QByteArray> &tokens, const QByteArray &prefix)
{
    QSet<QByteArray> out;
    for (const QByteArray &t : tokens)
        if (t.startsWith(prefix))
            out.insert(t);
    return out;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray header(const QByteArray &id, const QByteArray &subject)
{
    return "From: Ann <ann@mail.example>\r\nTo: me@box.ru\r\nSubject: " + subject + "\r\nMessage-ID: " + id
           + "\r\nDate: Tue, 3 Sep 2002 10:00:00 +0400\r\n";
}

} // namespace

TEST(ChiCombine, HandComputedValues)
{
    // Two degrees of freedom: the tail is e^(-x/2).
    EXPECT_NEAR(ChiSquareTail(2.0, 2), 0.36787944, 1e-8);
    // Four: e^(-x/2) (1 + x/2).
    EXPECT_NEAR(ChiSquareTail(2.0, 4), 0.73575888, 1e-8);
    EXPECT_DOUBLE_EQ(ChiSquareTail(0.0, 4), 1.0);
    // Robinson: p = 0.3 / (0.3 + 0.1) = 0.75; (0.45 * 0.5 + 4 * 0.75) / 4.45.
    EXPECT_NEAR(TokenProbability(3, 1, 10, 10), 0.72471910, 1e-8);
    EXPECT_DOUBLE_EQ(TokenProbability(0, 0, 10, 10), 0.5);
    // One token: the score is its own probability.
    EXPECT_NEAR(CombineChi({0.9}), 0.9, 1e-9);
    // Two at 0.9: S = 1 - 0.01 (1 + 4.60517) = 0.94394830, H = 1 - 0.81 (1 + 0.21072103) = 0.01931597.
    EXPECT_NEAR(CombineChi({0.9, 0.9}), (1 + 0.94394830 - 0.01931597) / 2, 1e-7);
    // Evidence both ways cancels; no evidence is 0.5.
    EXPECT_NEAR(CombineChi({0.2, 0.8}), 0.5, 1e-12);
    EXPECT_DOUBLE_EQ(CombineChi({}), 0.5);
    // Extreme probabilities do not overflow the logarithms.
    EXPECT_GT(CombineChi(QVector<double>(300, 0.999999)), 0.999);
    EXPECT_LT(CombineChi(QVector<double>(300, 0.0)), 0.001);
}

TEST(HeaderTokens, Table)
{
    const QByteArray hello = w("s:привет"), world = w("s:мир");
    struct Case {
        const char *name;
        QByteArray header;
        QSet<QByteArray> expected;   // must all be present
        QByteArray prefix;           // and, for this prefix, nothing else
    };
    const Case cases[] = {
        {"KOI8-R encoded word",
         "Subject: =?koi8-r?B?8NLJ18XUIM3J0g==?=\r\n", {hello, world}, "s:"},
        {"its UTF-8 twin",
         "Subject: =?UTF-8?B?0J/RgNC40LLQtdGCINC80LjRgA==?=\r\n", {hello, world}, "s:"},
        {"upper case folds, Ё to е",
         "Subject: =?UTF-8?B?0J/QoNCY0JLQldCiINCB0LbQuNC6IEhFTExP?=\r\n",
         {hello, w("s:ежик"), "s:hello", "s:(shouting)"}, "s:"},
        {"Received hop",
         "Received: from helo.example.com (mx.sender.example [192.0.2.7])\r\n\tby mx.box.ru with ESMTP id 1;"
         " Tue, 3 Sep 2002 10:00:00 +0000\r\n",
         {"rhelo:helo.example.com", "rhost:mx.sender.example", "rip:192.0.2.7", "rnet:192.0.2", "rby:mx.box.ru",
          "rwith:esmtp"},
         "r"},
        {"Authentication-Results",
         "Authentication-Results: mx.box.ru; spf=pass smtp.mailfrom=a.example; dkim=fail header.d=a.example;"
         " dmarc=none\r\n",
         {"auth:spf=pass", "auth:dkim=fail", "auth:dmarc=none"}, "auth:"},
        {"sender, reply-to and message id",
         "From: \"Big SALE\" <Promo@Shop.Mail.Example>\r\nReply-To: x@other.example\r\n"
         "Message-ID: <1@gen.example>\r\nList-Unsubscribe: <mailto:u@x>\r\nPrecedence: bulk\r\n",
         {"f:promo@shop.mail.example", "fl:promo", "fd:shop.mail.example", "fd:mail.example", "n:big",
          "n:sale", "rt:other.example", "mid:gen.example", "list:unsubscribe", "prec:bulk", "h:reply-to"},
         "f"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QSet<QByteArray> got = tokenSet(c.header);
        for (const QByteArray &t : c.expected)
            EXPECT_TRUE(got.contains(t)) << fromWin1251(t).toStdString();
        QSet<QByteArray> expectedOfPrefix;
        for (const QByteArray &t : c.expected)
            if (t.startsWith(c.prefix))
                expectedOfPrefix.insert(t);
        EXPECT_EQ(withPrefix(got, c.prefix), expectedOfPrefix);
    }
    // The 8-bit KOI8-R subject under a KOI8-R charset and the Windows-1251 one agree too.
    const QByteArray koi8 = "Content-Type: text/plain; charset=koi8-r\r\nSubject: \xf0\xd2\xc9\xd7\xc5\xd4\r\n";
    const QByteArray win = "Content-Type: text/plain; charset=windows-1251\r\nSubject: " + w("Привет") + "\r\n";
    EXPECT_EQ(withPrefix(tokenSet(koi8), "s:"), withPrefix(tokenSet(win), "s:"));
    // A header with nothing readable still gives its marks and never fails.
    EXPECT_TRUE(tokenSet("garbage without colon\r\n\xff\xfe: \r\n").contains("s:(none)"));
}

TEST(TokenStore, LearningIsIdempotentAndMoves)
{
    TokenStore s;
    const QVector<QByteArray> a{"s:cheap", "f:x@y"}, b{"s:cheap", "s:meeting"};
    EXPECT_EQ(s.learn(1, a, Kind::Spam, 10), LearnResult::Added);
    EXPECT_EQ(s.learn(1, a, Kind::Spam, 11), LearnResult::Already);
    EXPECT_EQ(s.spamMessages(), 1);
    EXPECT_EQ(s.counts("s:cheap").spam, 1u);
    EXPECT_EQ(s.learn(2, b, Kind::Ham, 11), LearnResult::Added);
    // Relearning message 1 as a letter takes its spam counts back.
    EXPECT_EQ(s.learn(1, a, Kind::Ham, 12), LearnResult::Moved);
    EXPECT_EQ(s.spamMessages(), 0);
    EXPECT_EQ(s.hamMessages(), 2);
    EXPECT_EQ(s.counts("s:cheap").spam, 0u);
    EXPECT_EQ(s.counts("s:cheap").ham, 2u);
    EXPECT_EQ(s.counts("f:x@y").ham, 1u);
    EXPECT_EQ(s.learnedAs(1), Kind::Ham);

    // The file keeps counts and the record of learned messages.
    test::TempHome home;
    const QString path = home.paths.home + "/Learned.db";
    QString error;
    ASSERT_TRUE(s.save(path, &error)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(path + ".new"));
    TokenStore back;
    ASSERT_TRUE(back.load(path, &error)) << error.toStdString();
    EXPECT_EQ(back.hamMessages(), 2);
    EXPECT_EQ(back.counts("s:cheap").ham, 2u);
    EXPECT_EQ(back.learn(1, a, Kind::Ham, 13), LearnResult::Already);
    EXPECT_EQ(back.learn(2, b, Kind::Spam, 13), LearnResult::Moved);
    EXPECT_EQ(back.counts("s:meeting").spam, 1u);
    EXPECT_EQ(back.counts("s:meeting").ham, 0u);
}

TEST(TokenStore, PruneKeepsFrequentAndRecentTokens)
{
    TokenStore s;
    for (int i = 0; i < 20; ++i)
        s.learn(quint64(100 + i), {"common", "rare" + QByteArray::number(i)}, Kind::Spam, i);
    ASSERT_EQ(s.tokenCount(), 21);
    s.prune(10);
    EXPECT_EQ(s.tokenCount(), 9);
    EXPECT_EQ(s.counts("common").spam, 20u);
    EXPECT_EQ(s.counts("rare19").spam, 1u) << "the newest rare tokens stay";
    EXPECT_EQ(s.counts("rare0").spam, 0u);
}

TEST(TokenStore, DamagedFileIsSetAsideNotLost)
{
    test::TempHome home;
    const QString path = home.paths.home + "/Learned.db";
    ASSERT_TRUE(writeFile(path, "this is not a database, but somebody's data"));
    TokenStore s;
    QString error;
    EXPECT_FALSE(s.load(path, &error));
    EXPECT_TRUE(error.contains("Learned.db.damaged")) << error.toStdString();
    EXPECT_EQ(s.tokenCount(), 0);
    QFile aside(path + ".damaged");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), "this is not a database, but somebody's data");
    // A missing file is an empty store, no error.
    error.clear();
    EXPECT_TRUE(s.load(home.paths.home + "/none.db", &error));
    EXPECT_TRUE(error.isEmpty());
}

TEST(Learner, JudgesAfterLearningAndKeysMessagesByIdentity)
{
    test::TempHome home;
    Learner l(home.paths.home + "/Learned.db");
    for (int i = 0; i < 60; ++i) {
        l.learnHeader(header("<s" + QByteArray::number(i) + "@bulk.example>", "Cheap pills offer " + QByteArray::number(i)),
                      Kind::Spam, 1);
        l.learnHeader(header("<h" + QByteArray::number(i) + "@mail.example>", "Meeting notes week " + QByteArray::number(i)),
                      Kind::Ham, 1);
    }
    EXPECT_TRUE(l.ready());
    const LearnedVerdict spam = l.judge(MailMessage::parse(header("<new1@bulk.example>", "Cheap pills")), 90, 40);
    EXPECT_EQ(spam.outcome, Outcome::Spam);
    EXPECT_GT(spam.score, 0.9);
    const LearnedVerdict ham = l.judge(MailMessage::parse(header("<new2@mail.example>", "Meeting notes")), 90, 40);
    EXPECT_EQ(ham.outcome, Outcome::Ham);
    EXPECT_FALSE(ham.clues.isEmpty());
    // The same message with a delivery line added on top is the same message.
    const QByteArray h = header("<s1@bulk.example>", "Cheap pills offer 1");
    EXPECT_EQ(MessageKey(MailMessage::parse(h)),
              MessageKey(MailMessage::parse("Received: from a by b; Tue, 3 Sep 2002 10:00:00 +0000\r\n" + h)));
    EXPECT_EQ(l.learnHeader("Delivered-To: me@box.ru\r\n" + h, Kind::Spam, 2), LearnResult::Already);
}

TEST(MailSources, MboxMaildirAndSingleFiles)
{
    test::TempHome home;
    const QString root = home.paths.home;
    // An mbox with a "From " line inside a body that is not a message start.
    ASSERT_TRUE(writeFile(root + "/Junk",
                          "From a@x Tue Sep  3 10:00:00 2002\nSubject: one\nFrom: a@x\n\nbody\nFrom here on\n\n"
                          "From b@x Tue Sep  3 10:00:00 2002\nSubject: two\n\nbody\n\n"
                          "From c@x Tue Sep  3 10:00:00 2002\r\nSubject: three\r\n\r\n"));
    QDir().mkpath(root + "/Maildir/cur");
    QDir().mkpath(root + "/Maildir/new");
    QDir().mkpath(root + "/Maildir/tmp");
    ASSERT_TRUE(writeFile(root + "/Maildir/cur/1:2,S", "Subject: four\r\n\r\nbody\r\n"));
    ASSERT_TRUE(writeFile(root + "/Maildir/new/2", "Subject: five\r\n\r\nbody\r\n"));
    ASSERT_TRUE(writeFile(root + "/Maildir/tmp/3", "Subject: not delivered\r\n\r\n"));
    ASSERT_TRUE(writeFile(root + "/one.eml", "Subject: six\r\nFrom: z@x\r\n\r\nFrom body\r\n"));

    QStringList subjects;
    const auto each = [&](const QByteArray &h) { subjects << QString::fromLatin1(MailMessage::parse(h).subject()); };
    QString error;
    ASSERT_TRUE(ReadMessageHeaders(root + "/Junk", each, &error));
    ASSERT_TRUE(ReadMessageHeaders(root + "/Maildir", each, &error));
    ASSERT_TRUE(ReadMessageHeaders(root + "/one.eml", each, &error));
    EXPECT_EQ(subjects, QStringList({"one", "two", "three", "four", "five", "six"}));
    EXPECT_FALSE(ReadMessageHeaders(root + "/missing", each, &error));
    EXPECT_TRUE(error.contains("missing"));
}
