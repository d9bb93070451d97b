// The learning filter's engine: combining, tokens, dates, the token table, the store and its
// file, mail sources.
#include "engine/learning/ChiCombine.h"
#include "engine/learning/HeaderTokens.h"
#include "engine/learning/Learner.h"
#include "engine/learning/MailSources.h"
#include "engine/learning/TokenStore.h"
#include "engine/learning/TokenTable.h"
#include "engine/learning/WrittenDate.h"
#include "mail/MailDate.h"
#include "mail/MailMessage.h"
#include "platform/Codec.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace qf;
using namespace qf::learning;

namespace {

// Tokens as UTF-8 text, so that a failure prints them readably.
std::set<std::string> utf8Tokens(const QVector<QByteArray> &tokens)
{
    // Each token is converted from Windows-1251 to UTF-8. Duplicates collapse in the set, so the
    // tests compare which tokens appear, not how often.
    std::set<std::string> out;
    for (const QByteArray &t : tokens)
        out.insert(fromWin1251(t).toStdString());
    return out;
}

std::set<std::string> withPrefix(const std::set<std::string> &tokens, const std::string &prefix)
{
    std::set<std::string> out;
    for (const std::string &t : tokens)
        if (t.rfind(prefix, 0) == 0)
            out.insert(t);
    return out;
}

// Returns true only when the file opened and every byte was written; a short write counts as
// failure.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Sender, recipient and date are fixed, so two headers built here differ only in Message-ID and
// Subject.
QByteArray header(const QByteArray &id, const QByteArray &subject)
{
    return "From: Ann <ann@mail.example>\r\nTo: me@box.ru\r\nSubject: " + subject + "\r\nMessage-ID: " + id
           + "\r\nDate: Tue, 3 Sep 2002 10:00:00 +0400\r\n";
}

} // namespace

// Exact values worked out by hand for the chi-square tail, the per-token probability and the
// combined score.
TEST(ChiCombine, HandComputedValues)
{
    // Two degrees of freedom: the tail is e^(-x/2).
    EXPECT_NEAR(ChiSquareTail(2.0, 2), 0.36787944, 1e-8);
    // Four: e^(-x/2) (1 + x/2).
    EXPECT_NEAR(ChiSquareTail(2.0, 4), 0.73575888, 1e-8);
    // At x = 0 the tail is exactly 1.
    EXPECT_DOUBLE_EQ(ChiSquareTail(0.0, 4), 1.0);
    // Robinson: p = 0.3 / (0.3 + 0.1) = 0.75; (0.45 * 0.5 + 4 * 0.75) / 4.45.
    EXPECT_NEAR(TokenProbability(3, 1, 10, 10), 0.72471910, 1e-8);
    // A token never seen in either kind gets the neutral 0.5.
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

// Each case lists tokens that must appear and prefixes under which nothing else may appear. For
// the Authentication-Results case, any "auth:" token beyond the three listed fails.
TEST(HeaderTokens, Table)
{
    struct Case {
        const char *name;
        QByteArray header;
        std::set<std::string> expected;   // UTF-8; must all be present
        std::vector<std::string> only;     // and, for these prefixes, nothing else
    };
    // The hops count follows the number of Received lines: one line gives hops:0, two give hops:1.
    // The short prefixes "r" and "o" cover every r- and o- kind at once (rhost, rip, rnet, rpeer,
    // rwith, rp; o, otld, onet, owith).
    const Case cases[] = {
        {"KOI8-R encoded word", "Subject: =?koi8-r?B?8NLJ18XUIM3J0g==?=\r\n",
         {"s:привет", "s:мир", "s2:привет мир", "sch:koi8-r"}, {"s:", "s2:", "sch:"}},
        {"its UTF-8 twin", "Subject: =?UTF-8?B?0J/RgNC40LLQtdGCINC80LjRgA==?=\r\n",
         {"s:привет", "s:мир", "s2:привет мир", "sch:utf-8"}, {"s:", "s2:", "sch:"}},
        {"upper case folds, Ё to е", "Subject: =?UTF-8?B?0J/QoNCY0JLQldCiINCB0LbQuNC6IEhFTExP?=\r\n",
         {"s:привет", "s:ежик", "s:hello", "s:(shouting)"}, {"s:"}},
        {"subject marks", "Subject: Re: Cheap pills!   X9Y7Z\r\n",
         {"s:re", "s:cheap", "s:pills", "s:x9y7z", "s:(!)", "s:(gap)", "s:(letters+digits)", "s:(re, no thread)"},
         {"s:"}},
        {"a reply with its thread is no odd Re:", "Subject: Re: notes\r\nIn-Reply-To: <1@a.example>\r\n",
         {"s:re", "s:notes"}, {"s:"}},
        {"Received hop (from HELO (rDNS [IP]) by)",
         "Received: from helo.example.com (mx.sender.example [192.0.2.7])\r\n\tby mx.box.ru with ESMTP id 1;"
         " Tue, 3 Sep 2002 10:00:00 +0000\r\n",
         {"rhost:helo.example.com", "rhost:mx.sender.example", "rip:192.0.2.7", "rnet:192.0.2",
          "o:helo-other", "o:named", "otld:example", "onet:192.0", "owith:esmtp", "hops:0"},
         {"r", "o", "hops:"}},
        {"Exim hop, a home line",
         "Received: from dsl-7-253.pool.example.net ([198.51.7.253] helo=HOME-PC)\r\n\tby mx.box.ru with esmtp"
         " (Exim 4.96)\r\n\tid 1; Tue, 3 Sep 2002 10:00:00 +0000\r\n",
         {"rhost:home-pc", "rhost:dsl-7-253.pool.example.net", "rip:198.51.7.253",
          "rnet:198.51.7", "o:helo-bare", "o:dynamic", "otld:net", "onet:198.51", "owith:esmtp"},
         {"r", "o"}},
        {"qmail hop without a reverse name",
         "Received: from unknown (HELO mail.example.org) (203.0.113.9)\r\n  by mx.box.ru with SMTP;"
         " 3 Sep 2002 10:00:00 -0000\r\n",
         {"rhost:mail.example.org", "rip:203.0.113.9", "rnet:203.0.113", "rpeer:(no name)",
          "o:helo-no-rdns", "o:no-rdns", "otld:org", "onet:203.0", "owith:smtp"},
         {"r", "o"}},
        {"the sender's hop is the lowest from a public address; a forged name is told",
         "Received: from relay.example.org (relay.example.org [203.0.113.5] (may be forged))\r\n"
         "\tby mx.box.ru with ESMTP; Tue, 3 Sep 2002 10:00:00 +0000\r\n"
         "Received: from localhost (localhost [127.0.0.1])\r\n"
         "\tby relay.example.org with SMTP; Tue, 3 Sep 2002 09:59:00 +0000\r\n",
         {"rhost:relay.example.org", "rip:203.0.113.5", "rnet:203.0.113",
          "rpeer:(forged)", "rwith:smtp", "o:helo-same", "o:named", "otld:org", "onet:203.0",
          "owith:esmtp", "hops:1"},
         {"r", "o", "hops:"}},
        {"the user's own servers (down to the one that took it from a public address, with how they"
         " passed it on and their hops), the names of a private peer and what delivery adds are no clues",
         "Received: from mx1.box.ru (mx1.box.ru [10.0.0.2]) by pop.box.ru with IMAP; Tue, 3 Sep 2002 10:00:05"
         " +0000\r\n"
         "Received: from out.sender.example (out.sender.example [192.0.2.9]) by mx1.box.ru with LMTP;"
         " Tue, 3 Sep 2002 10:00:00 +0000\r\n"
         "Received: from pc1 (pc1 [192.168.1.5]) by out.sender.example with ESMTPA; Tue, 3 Sep 2002 09:59:00"
         " +0000\r\n"
         "Delivered-To: me@box.ru\r\nX-Status: O\r\nX-Virus-Scanned: by amavis\r\nTo: me@box.ru\r\n"
         "Return-Path: <bounce@box.ru>\r\nMessage-ID: <1@mx1.box.ru>\r\n",
         {"rhost:out.sender.example", "rip:192.0.2.9", "rwith:esmtpa", "rp:(own)", "tod:(own)", "mid:(own)",
          "h:received", "hops:1"},
         {"rhost:", "rwith:", "rp:", "tod:", "mid:", "h:d", "h:x", "xv:", "hops:"}},
        {"a To in the domain delivery wrote it to is the user's own, whatever their servers' domain; a"
         " Return-Path there is kept apart",
         "Received: from out.sender.example (out.sender.example [192.0.2.9]) by mx.host.example;"
         " Tue, 3 Sep 2002 10:00:00 +0000\r\n"
         "X-Original-To: me@alias.example\r\nTo: Me <me@alias.example>\r\nReturn-Path: <me@alias.example>\r\n"
         "From: a@sender.example\r\n",
         {"tod:(own)", "rp:alias.example"}, {"tod:", "rp:"}},
        {"Authentication-Results",
         "Authentication-Results: mx.box.ru; SPF=Pass smtp.mailfrom=a.example; dkim=fail header.d=a.example;"
         " dmarc=none\r\n",
         {"auth:spf=pass", "auth:dkim=fail", "auth:dmarc=none"}, {"auth:"}},
        {"sender, reply-to and message id",
         "From: \"Big SALE\" <Promo@Shop.Mail.Example>\r\nReply-To: x@other.example\r\n"
         "Message-ID: <1@gen.example>\r\nList-Unsubscribe: <mailto:u@x>\r\nPrecedence: bulk\r\n",
         {"f:promo@shop.mail.example", "fl:promo", "flshape:a", "fd:shop.mail.example", "fd:mail.example", "n:big",
          "n:sale", "rt:other.example", "mid:gen.example", "midshape:<9", "midrel:other", "list:unsubscribe",
          "prec:bulk", "h:reply-to", "xm:(none)"},
         {"f", "n:", "mid"}},
        {"a Message-ID a relay made", "Received: from a.example (a.example [192.0.2.1]) by mx.relay.example;"
         " Tue, 3 Sep 2002 10:00:00 +0000\r\nFrom: x@sender.example\r\nMessage-ID: <123@mx.relay.example>\r\n",
         {"midrel:relay"}, {"midrel:"}},
        {"sending software, lists, recipients",
         "X-Mailer: Microsoft Outlook Express 6.00.2600.0000\r\nList-Id: Users <users.lists.example>\r\n"
         "To: undisclosed-recipients:;\r\nCc: a@x.example, b@y.example\r\nX-Priority: 3 (Normal)\r\n"
         "Content-Type: text/plain; charset=\"KOI8-R\"\r\n",
         {"xm:microsoft outlook express 6.00.2600.0000", "xmw:outlook", "xmw:2600", "list:id",
          "lid:users.lists.example", "to:0", "to:(undisclosed)", "tod:(none)", "cc:2", "xv:x-priority=3 (normal)",
          "ct:text/plain", "cs:koi8-r"},
         {"list", "lid:", "to", "cc:", "ct", "cs:"}},
        {"the time of sending against the first server",
         "Received: from a (a.example [192.0.2.1]) by b.example; Wed, 4 Sep 2002 06:31:00 +0000\r\n"
         "Date: Tue, 3 Sep 2002 23:30:00 -0700\r\n",
         {"dh:23", "dw:2", "dskew:near", "dtz:-0700", "dshape:a, 9 a 9 9:9:9 -9"}, {"d"}},
        {"a date a day ahead, and one without a zone",
         "Received: from a (a.example [192.0.2.1]) by b.example; Tue, 3 Sep 2002 10:00:00 +0000\r\n"
         "Date: Thu, 05 Sep 2002 15:20:18\r\n",
         {"dh:15", "dw:4", "dskew:past-day", "dtz:(none)"}, {"dh", "dw", "dskew", "dtz"}},
        {"no date that can be read", "Date: soon\r\n", {"date:(none)"}, {"date:", "dh", "dw"}},
    };
    // One TokenList is reused for every case. Filling it must replace what the previous header
    // left, not add to it.
    TokenList reused;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The string overload parses the header itself. The overload taking a parsed message and a
        // list must give the same tokens in the same order, since whole vectors are compared.
        const std::set<std::string> got = utf8Tokens(HeaderTokens(c.header));
        for (const std::string &t : c.expected)
            EXPECT_TRUE(got.count(t)) << t;
        for (const std::string &prefix : c.only)
            EXPECT_EQ(withPrefix(got, prefix), withPrefix(c.expected, prefix)) << prefix;
        // A list filled again for the next header holds that header's tokens alone.
        HeaderTokens(MailMessage::parse(c.header), reused);
        EXPECT_EQ(reused.toVector(), HeaderTokens(c.header));
    }
    // The 8-bit KOI8-R subject under a KOI8-R charset and the Windows-1251 one agree too.
    const QByteArray koi8 = "Content-Type: text/plain; charset=koi8-r\r\nSubject: \xf0\xd2\xc9\xd7\xc5\xd4\r\n";
    const QByteArray win = "Content-Type: text/plain; charset=windows-1251\r\nSubject: " + w("Привет") + "\r\n";
    // Only the s: tokens are compared, because the charset tokens (cs:, sch:) name different
    // charsets for the two headers.
    EXPECT_EQ(withPrefix(utf8Tokens(HeaderTokens(koi8)), "s:"), withPrefix(utf8Tokens(HeaderTokens(win)), "s:"));
    // A header with nothing readable still gives its marks and never fails.
    EXPECT_TRUE(utf8Tokens(HeaderTokens("garbage without colon\r\n\xff\xfe: \r\n")).count("s:(none)"));
}

// The learning filter's hour, weekday and moment of a date are those of the message's own
// date, for the odd forms mail is sent with.
TEST(WrittenDate, AgreesWithTheMailDateReader)
{
    // The dates mix RFC forms, asctime order, two- and three-digit years, named and odd zones,
    // impossible values such as 31 Feb, +2500 or 24:00:00, and text with no date. For each one,
    // the expected answer is whatever parseMailDate decides.
    const char *const dates[] = {
        "Tue, 3 Sep 2002 10:00:00 +0400", "3 Sep 2002 10:00 -0000", "Tue, 03 Dec 2002 15:20:18",
        "Wed, 21 Aug 2002 20:31:57 -1600", "Mon, 2 Sep 02 23:59:60 EDT", "Sun, 1 Sep 102 10:00:00 GMT +0300",
        "Thu, 5 Sep 2002 10:00:00 Z", "Thu, 5 Sep 2002 10:00:00 XYZ", "Tue Sep  3 10:00:00 2002",
        "Sep 3 2002 10:00", "Tuesday, 3 September 2002 10:00:00 +02:30 (CEST)", "3 sep 2002 1:2 +0100",
        "31 Feb 2002 10:00:00 +0000", "Tue, 3 Sep 2002 10:00:00 +2500", "Tue, 3 Sep 2002 24:00:00 +0000",
        "Tue, 3 Sep 2002 10:00:00 +04x0", "(comment only)", "", "soon", "Tue, 3 Sep 0 10:00:00 +0000",
        "May 5 10:00:00 99", "Fri, 6 Sep 2002 10:00:00 PDT", "Jan 1 00:00:0  1 00:00:0 +"};
    for (const char *text : dates) {
        SCOPED_TRACE(text);
        const QDateTime expected = parseMailDate(text);
        const WrittenDate got = ReadWrittenDate(text);
        // A date only one of the two readers accepts fails here, before any field is compared.
        ASSERT_EQ(got.valid, expected.isValid());
        if (!got.valid)
            continue;
        // Converting to its own offset gives the wall-clock time as written. For "Tue, 3 Sep 2002
        // 10:00:00 +0400" that means hour 10 and weekday 2, not local or UTC time.
        const QDateTime written = expected.toOffsetFromUtc(expected.offsetFromUtc());
        EXPECT_EQ(got.hour, written.time().hour());
        EXPECT_EQ(got.weekday, written.date().dayOfWeek());
        // 1970-01-01 is Julian day 2440588, so 2440588 × 86400 seconds are taken off utcSeconds
        // before comparing it with seconds since the Unix epoch.
        EXPECT_EQ(got.utcSeconds - qint64(QDate(1970, 1, 1).toJulianDay()) * 86400, expected.toSecsSinceEpoch());
    }
}

// Probe runs that share a home slot and wrap past the end of the table, thinned from the
// middle: every entry left is still found, with its own text.
TEST(TokenTable, EntriesSurviveErasingInsideTheirProbeRun)
{
    TokenTable t;
    t.reserve(64);   // 128 slots, fixed for this test
    const quint64 home = 126;
    // Every key has 126 in its low 32 bits and differs only above them, which gives all twenty the
    // same home slot. In a 128-slot table, that run has to wrap past the last slot.
    auto keyOf = [&](int i) { return (quint64(i + 1) << 32) | home; };
    auto textOf = [](int i) { return "token-" + QByteArray::number(i); };
    for (int i = 0; i < 20; ++i)
        t.insert(keyOf(i), textOf(i), i).spam = quint32(i);
    // The erased keys are the first inserted, two neighbours, one in the middle and the last
    // inserted, so gaps open at both ends of the run and inside it.
    for (int i : {0, 3, 4, 10, 19})
        t.erase(keyOf(i));
    t.erase(keyOf(99));   // not there: nothing happens
    EXPECT_EQ(t.size(), 15u);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        const TokenTable::Entry *e = t.find(keyOf(i));
        if (i == 0 || i == 3 || i == 4 || i == 10 || i == 19) {
            EXPECT_EQ(e, nullptr);
            continue;
        }
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->spam, quint32(i));
        EXPECT_EQ(t.textOf(*e), textOf(i));
    }
    // Many erased texts are reclaimed without moving a survivor's text.
    TokenTable big;
    for (int i = 0; i < 20000; ++i)
        big.insert(TokenHash(textOf(i)), textOf(i), 0);
    // Two passes remove the keys with i % 4 == 0 and then those with i % 4 == 1, half of all
    // 20000.
    for (int i = 0; i < 20000; i += 4)
        big.erase(TokenHash(textOf(i)));
    for (int i = 1; i < 20000; i += 4)
        big.erase(TokenHash(textOf(i)));
    EXPECT_EQ(big.size(), 10000u);
    int found = 0, right = 0, gone = 0;
    for (int i = 0; i < 20000; ++i) {
        const TokenTable::Entry *e = big.find(TokenHash(textOf(i)));
        if (i % 4 < 2) {
            gone += e == nullptr;
        } else if (e) {
            ++found;
            // A survivor counts as right only if textOf still returns its own text after the
            // reclaiming.
            right += big.textOf(*e) == textOf(i);
        }
    }
    EXPECT_EQ(gone, 10000);
    EXPECT_EQ(found, 10000);
    EXPECT_EQ(right, 10000);
}

// Tokens of one kind count once: five spam-only hosts do not outvote one letter-only word.
TEST(Judge, OneClueOfEachKind)
{
    TokenStore s;
    const QVector<QByteArray> spamTokens{"rhost:a", "rhost:b", "rhost:c", "rhost:d", "rhost:e"};
    // Spam messages use ids 1 to 60 and ham messages ids 100 to 159. The ranges never overlap, so
    // no message is relearned.
    for (int i = 0; i < 60; ++i) {
        s.learn(quint64(i + 1), spamTokens, Kind::Spam, 1);
        s.learn(quint64(i + 100), {"s:meeting"}, Kind::Ham, 1);
    }
    const QVector<QByteArray> header = spamTokens + QVector<QByteArray>{"s:meeting"};
    const LearnedVerdict one = Judge(s, header, 90, 50);
    // With the default params only one rhost token is kept as a clue, plus s:meeting. That leaves
    // one clue each way, so the score sits near 0.5, like CombineChi({0.2, 0.8}).
    ASSERT_EQ(one.clues.size(), 2);
    EXPECT_EQ(one.clues[0].token, "rhost:a") << "the earlier of equals";
    EXPECT_EQ(one.clues[1].token, "s:meeting");
    EXPECT_NEAR(one.score, 0.5, 0.01);
    JudgeParams all;
    // With maxPerKind set to 0, all six tokens become clues.
    all.maxPerKind = 0;
    const LearnedVerdict every = Judge(s, header, 90, 50, all);
    EXPECT_EQ(every.clues.size(), 6);
    // Counted apart, the five lean the verdict to spam (one strong letter word holds the
    // chi-square hamminess up, so they do not carry it all the way).
    EXPECT_GT(every.score, one.score + 0.05);
    // Nothing learned speaks about a header: unsure, even where a cut-off lies at 0.5.
    const LearnedVerdict none = Judge(s, QVector<QByteArray>{"s:unknown"}, 60, 50);
    EXPECT_EQ(none.score, 0.5);
    EXPECT_EQ(none.outcome, Outcome::Unsure);
    // Asked for the score alone, the same score without the clues.
    TokenList list;
    HeaderTokens(MailMessage::parse("Subject: meeting\r\n"), list);
    // A false last argument asks for the score alone: no clues are returned, and the score matches
    // a full judgement.
    EXPECT_TRUE(Judge(s, list, 90, 50, JudgeParams(), false).clues.isEmpty());
    EXPECT_EQ(Judge(s, list, 90, 50, JudgeParams(), false).score, Judge(s, list, 90, 50).score);
}

TEST(TokenStore, LearningIsIdempotentAndMoves)
{
    TokenStore s;
    const QVector<QByteArray> a{"s:cheap", "f:x@y"}, b{"s:cheap", "s:meeting"};
    // Learning is keyed by message id: the same id and kind again gives Already, and a different
    // kind gives Moved. Tracing s:cheap: after message 1 as spam and message 2 as ham it stands at
    // spam 1, ham 1; moving message 1 to ham makes it spam 0, ham 2.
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
    // After a successful save, no .new file is left beside the store.
    EXPECT_FALSE(QFile::exists(path + ".new"));
    TokenStore back;
    ASSERT_TRUE(back.load(path, &error)) << error.toStdString();
    EXPECT_EQ(back.hamMessages(), 2);
    EXPECT_EQ(back.counts("s:cheap").ham, 2u);
    // The loaded store also has the per-message record. Relearning 1 as ham is therefore Already,
    // and moving 2 to spam shifts s:meeting from ham 1 to spam 1.
    EXPECT_EQ(back.learn(1, a, Kind::Ham, 13), LearnResult::Already);
    EXPECT_EQ(back.learn(2, b, Kind::Spam, 13), LearnResult::Moved);
    EXPECT_EQ(back.counts("s:meeting").spam, 1u);
    EXPECT_EQ(back.counts("s:meeting").ham, 0u);
}

TEST(TokenStore, PruneKeepsFrequentAndRecentTokens)
{
    TokenStore s;
    // The last argument grows with i, so rare19 comes from the most recent message. After
    // prune(10), nine tokens remain: common, learned 20 times, and rare tokens of recent messages.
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
    // The damaged file is renamed to .damaged with its bytes unchanged. The error names the new
    // file, and the store stays empty.
    EXPECT_FALSE(s.load(path, &error));
    EXPECT_TRUE(error.contains("Learned.db.damaged")) << error.toStdString();
    EXPECT_EQ(s.tokenCount(), 0);
    QFile aside(path + ".damaged");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), "this is not a database, but somebody's data");
    // A missing file is an empty store, no error.
    error.clear();
    // A path that does not exist loads as an empty store, returns true and sets no error.
    EXPECT_TRUE(s.load(home.paths.home + "/none.db", &error));
    EXPECT_TRUE(error.isEmpty());
}

TEST(Learner, JudgesAfterLearningAndKeysMessagesByIdentity)
{
    test::TempHome home;
    Learner l(home.paths.home + "/Learned.db");
    // Both kinds share sender, recipient and date, so only the Message-ID domain and the subject
    // words separate them. Sixty of each is enough for ready() to hold.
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
    // MessageKey ignores a Received line added on top. learnHeader with a Delivered-To line
    // prepended and a later time argument therefore finds the message already learned.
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
    // Only the Maildir cur and new folders are read, so the message in tmp is never reported.
    ASSERT_TRUE(writeFile(root + "/Maildir/tmp/3", "Subject: not delivered\r\n\r\n"));
    ASSERT_TRUE(writeFile(root + "/one.eml", "Subject: six\r\nFrom: z@x\r\n\r\nFrom body\r\n"));

    QStringList subjects;
    const auto each = [&](const QByteArray &h) { subjects << QString::fromLatin1(MailMessage::parse(h).subject()); };
    QString error;
    ASSERT_TRUE(ReadMessageHeaders(root + "/Junk", each, &error));
    ASSERT_TRUE(ReadMessageHeaders(root + "/Maildir", each, &error));
    ASSERT_TRUE(ReadMessageHeaders(root + "/one.eml", each, &error));
    // The order shows the mbox read in file order, then the Maildir's cur before new, then the
    // single file. one.eml's "From body" body line adds nothing.
    EXPECT_EQ(subjects, QStringList({"one", "two", "three", "four", "five", "six"}));
    // A missing path returns false and the error names it.
    EXPECT_FALSE(ReadMessageHeaders(root + "/missing", each, &error));
    EXPECT_TRUE(error.contains("missing"));
}
