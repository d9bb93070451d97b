// The message list of a selection of 10,000 messages: the replies to the one batched
// "FETCH 1:n (UID RFC822.SIZE BODY.PEEK[HEADER])" go through the IMAP tokenizer into the
// header store as the client does it, then into sequence order. Reports time and the
// memory the list keeps and peaks at, against the raw header bytes (malloc is counted;
// target: kept <= 1.1 x raw).
#include "mail/ImapHeaderStore.h"
#include "mail/ImapParser.h"

#include "AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using namespace qf;

constexpr int kMessages = 10000;

// Headers of the sizes and shapes a real mailbox has: relays, a signature on half of
// them, encoded sender names and subjects.
QByteArray header(int i)
{
    quint32 seed = 2654435761u * quint32(i + 1);
    auto next = [&seed](int mod) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % quint32(mod));
    };
    const QByteArray n = QByteArray::number(i);
    QByteArray h = "Return-Path: <sender" + n + "@mail" + QByteArray::number(next(500)) + ".example.org>\r\n";
    for (int r = 0, relays = 1 + next(4); r < relays; ++r)
        h += "Received: from mx" + QByteArray::number(next(99)) + ".example.net (mx.example.net [10."
             + QByteArray::number(next(255)) + '.' + QByteArray::number(next(255)) + ".7])\r\n"
             "\tby mail.example.ru (Postfix) with ESMTP id 4F" + QByteArray::number(seed, 16).toUpper()
             + "\r\n\tfor <user@example.ru>; Mon, 4 Mar 2024 10:" + QByteArray::number(10 + next(49))
             + ":00 +0300 (MSK)\r\n";
    if (next(2)) {
        h += "DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=example.org; s=mail;\r\n"
             "\th=from:to:subject:date:message-id; bh=" + QByteArray(44, 'Q') + ";\r\n\tb=";
        for (int l = 0; l < 5; ++l)
            h += QByteArray(64, char('A' + next(26))) + "\r\n\t ";
        h += "AB==\r\n";
    }
    h += "From: =?koi8-r?B?8NLJ18XUIPPJ0sXO2Q==?= <sender" + n + "@example.org>\r\n"
         "To: user@example.ru\r\n"
         "Subject: =?windows-1251?B?" + QByteArray(20 + next(60), 'z') + "?=\r\n"
         "Date: Mon, 4 Mar 2024 10:00:00 +0300\r\n"
         "Message-ID: <" + n + '.' + QByteArray::number(seed) + "@example.org>\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=\"koi8-r\"\r\n"
         "Content-Transfer-Encoding: 8bit\r\n"
         "X-Mailer: Mailer " + QByteArray::number(next(20)) + ".0\r\n\r\n";
    return h;
}

struct Replies {
    QList<QByteArray> lines;   // what readLine/readBytes hand the client, in order
    qint64 rawBytes = 0;
};

// The server's reply to the batched fetch cut into the pieces the client reads: per
// message the line announcing the literal, the literal and the closing line; then the
// tagged OK.
const Replies &replies()
{
    static const Replies r = [] {
        Replies out;
        for (int k = 1; k <= kMessages; ++k) {
            const QByteArray h = header(k);
            out.rawBytes += h.size();
            out.lines << "* " + QByteArray::number(k) + " FETCH (UID " + QByteArray::number(k + 100)
                             + " RFC822.SIZE " + QByteArray::number(h.size() + 2000) + " BODY[HEADER] {"
                             + QByteArray::number(h.size()) + "}\r\n"
                      << h << ")\r\n";
        }
        out.lines << "A0003 OK Fetch completed.\r\n";
        return out;
    }();
    return r;
}

void fill(ImapHeaderStore &store, const Replies &r)
{
    ImapParser parser;
    std::vector<std::pair<qint64, int>> arrived;
    for (const QByteArray &piece : r.lines) {
        const ImapParser::Result res = parser.feed(piece);
        if (res.status == ImapParser::Status::Done) {
            const ImapResponse response = parser.takeResponse();
            const ImapValue *header = response.fetchItem("BODY[HEADER]");
            const ImapValue *uid = response.fetchItem("UID");
            const ImapValue *size = response.fetchItem("RFC822.SIZE");
            if (header && uid && size)
                arrived.emplace_back(response.number,
                                     store.append(header->text, quint32(uid->toNumber()), size->toNumber()));
        }
    }
    std::stable_sort(arrived.begin(), arrived.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<int> order;
    order.reserve(arrived.size());
    for (const auto &a : arrived)
        order.push_back(a.second);
    store.arrange(order);
}

void BM_SelectionList10k(benchmark::State &state)
{
    const Replies &r = replies();
    long long retained = 0, peak = 0;
    for (auto _ : state) {
        const long long before = alloc_counter::live.load();
        alloc_counter::resetPeak();
        {
            ImapHeaderStore store;
            fill(store, r);
            retained = alloc_counter::live.load() - before;
            peak = alloc_counter::peak.load() - before;
            if (store.size() != kMessages)
                state.SkipWithError("not every header was stored");
            benchmark::DoNotOptimize(store);
        }
    }
    state.counters["raw_MB"] = double(r.rawBytes) / 1e6;
    state.counters["kept_MB"] = double(retained) / 1e6;
    state.counters["peak_MB"] = double(peak) / 1e6;
    state.counters["kept_x_raw"] = double(retained) / double(r.rawBytes);
    state.counters["peak_x_raw"] = double(peak) / double(r.rawBytes);
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_SelectionList10k)->Unit(benchmark::kMillisecond);

// The session reads each listed message once; parsing on demand costs this much.
void BM_ParseListedMessages10k(benchmark::State &state)
{
    ImapHeaderStore store;
    fill(store, replies());
    for (auto _ : state) {
        qsizetype n = 0;
        for (int i = 0; i < store.size(); ++i)
            n += store.message(i).subject().size();
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_ParseListedMessages10k)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
