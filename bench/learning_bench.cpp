// The learning filter's costs: judging one header with a million tokens stored (target:
// under 20 µs, reading the header included) and learning from message files (target: 5,000
// messages a second or more, the store written at the end).
#include "engine/learning/HeaderTokens.h"
#include "engine/learning/Learner.h"
#include "engine/learning/MailSources.h"
#include "engine/learning/TokenStore.h"
#include "mail/MailMessage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace qf;
using namespace qf::learning;

namespace {

// A header as a check reads it: delivery hops, encoded subject, the usual fields.
QByteArray sampleHeader(int i)
{
    const QByteArray n = QByteArray::number(i);
    return "Return-Path: <news" + n + "@mail" + QByteArray::number(i % 97) + ".example.com>\r\n"
           "Received: from mx" + n + ".example.com (mx" + n + ".example.com [198.51." + QByteArray::number(i % 250)
           + ".7])\r\n\tby mx.box.ru (Postfix) with ESMTP id 4F1A2B3C; Tue, 3 Sep 2002 10:00:00 +0400\r\n"
           "Received: from [10.0.0.5] (helo=desk" + n + ")\r\n\tby mx" + n + ".example.com with smtp; Tue, 3 Sep 2002 09:59:58 +0400\r\n"
           "Authentication-Results: mx.box.ru; spf=pass smtp.mailfrom=example.com; dkim=none; dmarc=none\r\n"
           "From: =?koi8-r?B?8NLJ18XUIM3J0g==?= <sales" + n + "@example.com>\r\n"
           "To: me@box.ru\r\n"
           "Subject: =?UTF-8?B?0J/RgNC40LLQtdGCINC80LjRgA==?= offer number " + n + " for you today\r\n"
           "Date: Tue, 3 Sep 2002 10:00:00 +0400\r\n"
           "Message-ID: <" + n + ".abc@example.com>\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=\"koi8-r\"\r\n"
           "X-Mailer: Microsoft Outlook Express 6.00.2600.0000\r\n"
           "List-Unsubscribe: <mailto:unsub@example.com>\r\n"
           "Precedence: bulk\r\n";
}

TokenStore &millionTokens()
{
    static TokenStore store = [] {
        TokenStore s;
        // 20,000 messages of 50 tokens each, half spam: a million distinct tokens.
        for (int m = 0; m < 20000; ++m) {
            QVector<QByteArray> t;
            t.reserve(50);
            for (int k = 0; k < 50; ++k)
                t.append("s:w" + QByteArray::number(m * 50 + k));
            s.learn(quint64(m + 1), t, m % 2 ? Kind::Spam : Kind::Ham, 1);
        }
        // The sample's own tokens, learned both ways so that they count.
        for (int i = 0; i < 200; ++i)
            s.learn(quint64(1000000 + i), HeaderTokens(sampleHeader(i)), i % 3 ? Kind::Spam : Kind::Ham, 1);
        return s;
    }();
    return store;
}

void BM_JudgeHeaderMillionTokens(benchmark::State &state)
{
    const TokenStore &store = millionTokens();
    // The learned headers in turn, so that their counts are not all in the cache already.
    QVector<QByteArray> headers;
    for (int i = 0; i < 200; ++i)
        headers.append(sampleHeader(i));
    TokenList tokens;
    int next = 0;
    for (auto _ : state) {
        HeaderTokens(headers[next], tokens);   // as a check judges the header it has
        next = (next + 1) % headers.size();
        // As a check judges: the score alone, no clues copied out.
        const LearnedVerdict v = Judge(store, tokens, 90, 50, JudgeParams(), false);
        benchmark::DoNotOptimize(v.score);
    }
    state.counters["tokens"] = store.tokenCount();
}
BENCHMARK(BM_JudgeHeaderMillionTokens)->Unit(benchmark::kMicrosecond);

// Reading one header into tokens alone, to see where the time of judging goes.
void BM_TokensOfHeader(benchmark::State &state)
{
    const QByteArray header = sampleHeader(7);
    TokenList tokens;
    for (auto _ : state) {
        HeaderTokens(header, tokens);
        benchmark::DoNotOptimize(tokens.size());
    }
}
BENCHMARK(BM_TokensOfHeader)->Unit(benchmark::kMicrosecond);

void BM_LearnFromMaildir(benchmark::State &state)
{
    QTemporaryDir dir;
    const int messages = 2000;
    for (const char *sub : {"cur", "new", "tmp"})
        QDir().mkpath(dir.filePath(QString::fromLatin1("Maildir/") + QLatin1String(sub)));
    for (int i = 0; i < messages; ++i) {
        QFile f(dir.filePath(QStringLiteral("Maildir/cur/%1:2,S").arg(i)));
        f.open(QIODevice::WriteOnly);
        f.write(sampleHeader(i) + "\r\nBody text of the message, not read.\r\n");
    }
    int round = 0;
    for (auto _ : state) {
        Learner l(dir.filePath(QStringLiteral("Learned%1.db").arg(round++)));
        ReadMessageHeaders(dir.filePath(QStringLiteral("Maildir")),
                           [&](const QByteArray &h) { l.learnHeader(h, Kind::Spam, 1); }, nullptr);
        l.save();
    }
    state.SetItemsProcessed(state.iterations() * messages);
}
BENCHMARK(BM_LearnFromMaildir)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
