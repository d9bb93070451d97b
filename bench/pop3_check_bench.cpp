// End-to-end POP3 check on a real Dovecot, two ways:
//  1. a 10,000-message mailbox on loopback, timed against a bare client that takes the
//     fastest legal way (STAT, one LIST, "TOP k 0" pipelined kBareWindow deep, QUIT) and does
//     nothing else with what it reads;
//  2. a 1,000-message mailbox behind a proxy that adds 50 ms of round trip (a server in
//     another town), timed whole.
// Both report the longest time between two turns of the event loop during a check (a 0 ms
// timer counting the gaps), which is how long the windows could stay unresponsive.
//
// Usage: pop3_check_bench [messages] [rounds] [--tls] [--far=N] [--rtt=MS]
//   --far=N   messages of the far mailbox (default 1000; 0 skips it)
//   --rtt=MS  its round trip (default 50)
#include "CheckBench.h"

#include "mail/Pop3Client.h"
#include "support/LatencyProxy.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qf;
using namespace qf::bench;

namespace {

constexpr int kBareWindow = 128;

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

// Reads one reply: its status line, and for a positive multi-line one, the lines to ".".
void readReply(LineTransport &io, bool multiLine)
{
    const QByteArray status = io.readLine();
    if (!status.startsWith("+OK"))
        throw SessionError(SessionError::Kind::Refused, status);
    if (multiLine)
        while (io.readLine() != ".") {
        }
}

// The bare client: one LIST, then every header with up to kBareWindow TOPs in flight,
// written in batches of half a window.
qint64 bareRun(const TransportOptions &options, const DovecotServer::User &user, int *count)
{
    QElapsedTimer t;
    t.start();
    Pop3Client c;
    logIn(c, options, user);
    const int n = c.stat().count;
    LineTransport &io = c.transport();
    io.writeLine("LIST");
    readReply(io, true);
    int sent = 0;
    for (int done = 0; done < n; ++done) {
        // Topped up once half the window is answered: few, large writes.
        if (sent - done <= kBareWindow / 2) {
            QByteArray batch;
            for (; sent < n && sent - done < kBareWindow; ++sent)
                batch += "TOP " + QByteArray::number(sent + 1) + " 0\r\n";
            if (!batch.isEmpty())
                io.writeRaw(batch);
        }
        readReply(io, true);
    }
    c.quit();
    *count = n;
    return t.nsecsElapsed();
}

struct GapTiming {
    CheckTiming check;
    qint64 maxTurnGapNs = 0;   // the longest gap that a turn of the loop ended
};

CheckTiming checkRun(const AppPaths &paths)
{
    return TimedCheck(paths).run(false);
}

GapTiming gapRun(const AppPaths &paths)
{
    GapTiming g;
    TimedCheck check(paths);
    check.onTurn = [&g](qint64 gapNs) { g.maxTurnGapNs = std::max(g.maxTurnGapNs, gapNs); };
    g.check = check.run(true);
    return g;
}

// The longest gap overall, and the longest one a turn of the loop ended: the difference is
// the check's end (list tables given back and saved, end steps) after the last turn.
void printGap(const GapTiming &g)
{
    std::printf("event loop: longest gap %.1f ms (ending %.1f ms into the check) over %lld turns,\n"
                "            longest before the last turn %.1f ms,\n"
                "            check %.1f ms with the gap timer (target <= 50 ms)\n",
                ms(g.check.maxGapNs), ms(g.check.maxGapEndNs), static_cast<long long>(g.check.turns),
                ms(g.maxTurnGapNs), ms(g.check.ns));
}

// The loopback comparison with the bare client.
bool nearCheck(const BenchArgs &args, DovecotServer::Service service)
{
    BenchMailbox box;
    if (!box.prepare(args.messages, message, service))
        return false;
    std::printf("POP3%s check of %d messages on loopback (seeded in %.0f ms, %.0f messages/s)\n", args.tls ? "S" : "",
                args.messages, ms(box.seedNs), args.messages / (double(box.seedNs) / 1e9));
    int count = 0;
    if (!warmUp([&] { bareRun(box.options, box.user, &count); }))
        return false;
    std::vector<qint64> bare, check;
    runRounds<CheckTiming>(
        args.rounds, [&] { return bareRun(box.options, box.user, &count); },
        [&] { return checkRun(box.paths); }, &bare, &check);
    const GapTiming gaps = gapRun(box.paths);
    printComparison(bare, check, count);
    printGap(gaps);
    return true;
}

// The check of a mailbox whose server is `rttMs` away.
bool farCheck(const BenchArgs &args, DovecotServer::Service service, int messages, int rttMs)
{
    BenchMailbox box;
    if (!box.prepare(messages, message, service))
        return false;
    test::LatencyProxy proxy(box.server.host(), box.server.port(service), rttMs);
    if (proxy.port() == 0) {
        std::fprintf(stderr, "latency proxy: cannot listen\n");
        return false;
    }
    test::MailboxRow row = test::dovecotMailbox(box.server, service, kBox, box.user);
    row.port = proxy.port();
    row.timeoutSeconds = 30;
    row.deleteSpam = false;
    QString error;
    if (!test::MailboxHome(box.paths).writeMailboxes({row}, &error)) {
        std::fprintf(stderr, "cannot write the mailbox: %s\n", qPrintable(error));
        return false;
    }
    TransportOptions far = box.options;
    far.port = proxy.port();
    int count = 0;
    if (!warmUp([&] { bareRun(box.options, box.user, &count); }))
        return false;

    std::printf("\nPOP3%s check of %d messages %d ms of round trip away\n", args.tls ? "S" : "", messages, rttMs);
    std::vector<qint64> bare, check;
    runRounds<CheckTiming>(
        args.rounds, [&] { return bareRun(far, box.user, &count); }, [&] { return checkRun(box.paths); }, &bare,
        &check);
    const GapTiming gaps = gapRun(box.paths);
    std::printf("bare client   median %8.1f ms\n", ms(median(bare)));
    std::printf("check         median %8.1f ms  (target < 5000 ms)\n", ms(median(check)));
    printGap(gaps);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    PinLocalZone();   // as the program starts
    QCoreApplication app(argc, argv);
    QStringList plain = app.arguments();
    const int far = optionValue(plain, "--far", 1000);
    const int rtt = optionValue(plain, "--rtt", 50);
    plain.erase(std::remove_if(plain.begin(), plain.end(), [](const QString &a) { return a.startsWith("--far=") || a.startsWith("--rtt="); }),
                plain.end());
    const BenchArgs args = benchArgs(plain);
    const auto service = args.tls ? DovecotServer::Service::Pop3s : DovecotServer::Service::Pop3;
    if (args.messages > 0 && !nearCheck(args, service))
        return 1;
    if (far > 0 && !farCheck(args, service, far, rtt))
        return 1;
    return 0;
}
