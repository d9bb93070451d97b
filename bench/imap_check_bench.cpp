// End-to-end IMAP check of a 10,000-message INBOX on a real Dovecot (loopback), timed
// against a bare client that sends the same commands (LOGIN, SELECT "INBOX" with the
// header fetch of every message, FETCH k (RFC822.SIZE), NOOP every 31 messages, EXPUNGE,
// LOGOUT) over the same kind of connection and does nothing else. Also measures the longest
// time between two turns of the event loop during a check (a 0 ms timer counting the gaps),
// and the heap the message list of the selection keeps and peaks at, against the raw
// header bytes (every allocation of the process is counted).
//
// Usage: imap_check_bench [messages] [rounds] [--tls]
#include "AllocationCounter.h"

#include "CheckBench.h"

#include "engine/UiPorts.h"
#include "mail/ImapClient.h"
#include "platform/Codec.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qf;
using namespace qf::bench;

namespace {

// Headers of a real mailbox's shape: relays, encoded names and subjects in the three
// Russian charsets, list mail, senders of the sender list on every tenth message.
QByteArray message(int i)
{
    const QByteArray n = QByteArray::number(i);
    const QByteArray from = senderOf(i);
    return "Received: from relay" + n + ".example ([192.0.2." + QByteArray::number(i % 250) + "])\r\n"
           "\tby mx.example.ru with ESMTP id " + n + "; Tue, 6 Jan 2004 12:00:00 +0300\r\n"
           "From: =?koi8-r?B?8NLJ18XUIPPJ0sXO2Q==?= " + n + " <" + from + ">\r\n"
           "To: " + (i % 7 == 0 ? QByteArray("list@lists.example") : kBox) + "\r\n"
           + subjectLineOf(i) +
           "Message-ID: <" + n + "@mail.example>\r\n"
           "Date: Tue, 6 Jan 2004 12:00:00 +0300\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=koi8-r\r\n\r\n"
           "Body of message " + n + ".\r\n";
}

struct ListMemory {
    qint64 rawBytes = 0;      // the headers as the server sent them
    long long kept = 0;       // heap held after the selection
    long long peak = 0;       // highest heap during it, above the start
};

// The bare client: the session's commands and nothing else. With `memory`, the heap of
// the selection is measured as well.
qint64 bareRun(const TransportOptions &options, const DovecotServer::User &user, int *count,
               ListMemory *memory = nullptr)
{
    QElapsedTimer t;
    t.start();
    ImapClient c;
    logIn(c, options, user);
    const long long before = alloc_counter::resetPeak();
    c.select("INBOX");
    if (memory) {
        memory->rawBytes = c.messages().rawBytes();
        memory->kept = alloc_counter::live.load() - before;
        memory->peak = alloc_counter::peak.load() - before;
    }
    const int n = c.messageCount();
    KeepAlive keepAlive;
    for (int k = 1; k <= n; ++k) {
        if (keepAlive.due())
            c.noop();
        c.fetchSize(k);
    }
    c.expunge();
    c.logout();
    *count = n;
    return t.nsecsElapsed();
}

struct CheckResult : CheckTiming {
    long long heapPeak = 0;   // highest heap during the check, above its start
    qint64 sessionEndNs = 0;  // when the session wrote its disconnect line
    qint64 maxGapInSessionNs = 0;
};

// The memo and status bar of the check: notes when the session has disconnected, so the
// gaps of the session and those of the driver's end steps can be told apart.
struct EndWatch : StatusPort {
    const QElapsedTimer *clock = nullptr;
    qint64 *sessionEnd = nullptr;
    void setStatusText(const QByteArray &) override {}
    void memoAppended(const QByteArray &line) override
    {
        if (line.startsWith(w("Соединение разорвано ")))
            *sessionEnd = clock->nsecsElapsed();
    }
    void memoLastReplaced(const QByteArray &) override {}
    void memoFirstRemoved() override {}
    void memoLastRemoved() override {}
    void memoCleared() override {}
};

CheckResult checkRun(const AppPaths &paths, bool measureGaps)
{
    CheckResult r;
    EndWatch watch;
    TimedCheck check(paths);
    watch.clock = &check.clock();
    watch.sessionEnd = &r.sessionEndNs;
    check.core().status = &watch;
    check.core().memo.setPort(&watch);
    check.onTurn = [&](qint64 gap) {
        if (r.sessionEndNs == 0)
            r.maxGapInSessionNs = std::max(r.maxGapInSessionNs, gap);
    };
    const long long before = alloc_counter::resetPeak();
    static_cast<CheckTiming &>(r) = check.run(measureGaps);
    r.heapPeak = alloc_counter::peak.load() - before;
    return r;
}

double mb(long long bytes)
{
    return double(bytes) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const BenchArgs args = benchArgs(app.arguments());
    BenchMailbox box;
    if (!box.prepare(args.messages, message, args.tls ? DovecotServer::Service::Imaps : DovecotServer::Service::Imap))
        return 1;

    std::printf("IMAP%s check of %d messages (seeded in %.0f ms)\n", args.tls ? "S" : "", args.messages,
                ms(box.seedNs));
    int count = 0;
    ListMemory memory;
    if (!warmUp([&] { bareRun(box.options, box.user, &count, &memory); }))
        return 1;

    std::vector<qint64> bare, check;
    const CheckResult last = runRounds<CheckResult>(
        args.rounds, [&] { return bareRun(box.options, box.user, &count); },
        [&] { return checkRun(box.paths, false); }, &bare, &check);
    const CheckResult gaps = checkRun(box.paths, true);

    printComparison(bare, check, count);
    std::printf("event loop: longest gap %.1f ms (ending %.1f ms into the check) over %lld turns,\n"
                "            check %.1f ms with the gap timer (target <= 50 ms);\n"
                "            longest gap before the session's disconnect line (at %.1f ms) %.1f ms\n",
                ms(gaps.maxGapNs), ms(gaps.maxGapEndNs), static_cast<long long>(gaps.turns), ms(gaps.ns),
                ms(gaps.sessionEndNs), ms(gaps.maxGapInSessionNs));
    std::printf("message list: raw headers %.2f MB, kept %.2f MB (%.2f x raw), peak during the selection\n"
                "              %.2f MB (%.2f x raw; target about 3 x); whole check heap peak %.2f MB\n",
                mb(memory.rawBytes), mb(memory.kept), double(memory.kept) / double(memory.rawBytes),
                mb(memory.peak), double(memory.peak) / double(memory.rawBytes), mb(last.heapPeak));
    return 0;
}
