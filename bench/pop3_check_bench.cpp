// End-to-end POP3 check of a 10,000-message mailbox on a real Dovecot (loopback), timed
// against a bare client that sends the same commands (STAT, TOP n 0, LIST n, NOOP every 31
// messages, QUIT) over the same kind of connection and does nothing else. Also measures the
// longest time between two turns of the event loop during a check (a 0 ms timer counting
// the gaps), which is how long the windows could stay unresponsive.
//
// Usage: pop3_check_bench [messages] [rounds] [--tls]
#include "CheckBench.h"

#include "mail/Pop3Client.h"

#include <QCoreApplication>

#include <cstdio>
#include <vector>

using namespace qf;
using namespace qf::bench;

namespace {

QByteArray message(int i)
{
    const QByteArray n = QByteArray::number(i);
    const QByteArray from = senderOf(i);
    return "Received: from relay" + n + ".example ([192.0.2." + QByteArray::number(i % 250) + "])\r\n"
           "From: Sender " + n + " <" + from + ">\r\n"
           "To: " + (i % 7 == 0 ? QByteArray("list@lists.example") : kBox) + "\r\n"
           + subjectLineOf(i) +
           "Message-ID: <" + n + "@mail.example>\r\n"
           "Date: Tue, 6 Jan 2004 12:00:00 +0300\r\n"
           "Content-Type: text/plain; charset=koi8-r\r\n\r\n"
           "Body of message " + n + ".\r\n";
}

// The bare client: the session's commands and nothing else.
qint64 bareRun(const TransportOptions &options, const DovecotServer::User &user, int *count)
{
    QElapsedTimer t;
    t.start();
    Pop3Client c;
    logIn(c, options, user);
    const int n = c.stat().count;
    KeepAlive keepAlive;
    for (int i = 1; i <= n; ++i) {
        if (keepAlive.due())
            c.noop();
        c.top(i, 0);
        c.list(i);
    }
    c.quit();
    *count = n;
    return t.nsecsElapsed();
}

CheckTiming checkRun(const AppPaths &paths, bool measureGaps)
{
    return TimedCheck(paths).run(measureGaps);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const BenchArgs args = benchArgs(app.arguments());
    BenchMailbox box;
    if (!box.prepare(args.messages, message, args.tls ? DovecotServer::Service::Pop3s : DovecotServer::Service::Pop3))
        return 1;

    std::printf("POP3%s check of %d messages (seeded in %.0f ms, %.0f messages/s)\n", args.tls ? "S" : "",
                args.messages, ms(box.seedNs), args.messages / (double(box.seedNs) / 1e9));
    int count = 0;
    if (!warmUp([&] { bareRun(box.options, box.user, &count); }))
        return 1;

    std::vector<qint64> bare, check;
    runRounds<CheckTiming>(
        args.rounds, [&] { return bareRun(box.options, box.user, &count); },
        [&] { return checkRun(box.paths, false); }, &bare, &check);
    const CheckTiming gaps = checkRun(box.paths, true);

    printComparison(bare, check, count);
    std::printf("event loop: longest gap %.1f ms (ending %.1f ms into the check) over %lld turns,\n"
                "            check %.1f ms with the gap timer (target <= 50 ms)\n",
                ms(gaps.maxGapNs), ms(gaps.maxGapEndNs), static_cast<long long>(gaps.turns), ms(gaps.ns));
    return 0;
}
