// End-to-end IMAP check of a 10,000-message INBOX on a real Dovecot (loopback), timed
// against a bare client that gets the same headers and sizes the fastest legal way: LOGIN,
// SELECT "INBOX", one "FETCH 1:* (RFC822.SIZE BODY.PEEK[HEADER])", LOGOUT, nothing per
// message. Also measures the longest time between two turns of the event loop during a
// check (a 0 ms timer counting the gaps), and the heap the message list of the selection
// keeps and peaks at, against the raw header bytes (every allocation of the process is
// counted). With --rtt MS, both go through a loopback proxy that adds MS of round trip.
//
// Usage: imap_check_bench [messages] [rounds] [--tls] [--rtt MS]
#include "AllocationCounter.h"

#include "CheckBench.h"

#include "engine/UiPorts.h"
#include "mail/ImapClient.h"
#include "platform/Codec.h"
#include "support/LatencyProxy.h"

#include <QCoreApplication>

#include <algorithm>
#include <ctime>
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
    qint64 cpuNs = 0;         // CPU time of the selection in this thread
    long long kept = 0;       // heap held after the selection
    long long peak = 0;       // highest heap during it, above the start
};

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Reads one reply up to its tagged line, literals included; the number of untagged FETCH
// responses in it.
int readReply(LineTransport &io, const QByteArray &tag)
{
    int fetches = 0;
    for (;;) {
        QByteArray line = io.readLine();
        const bool fetch = line.startsWith("* ") && line.contains(" FETCH ");
        // A line ending in {n} announces n bytes of literal; the response goes on after them.
        while (line.endsWith('}')) {
            const qsizetype open = line.lastIndexOf('{');
            io.readBytes(line.mid(open + 1, line.size() - open - 2).toLongLong());
            line = io.readLine();
        }
        fetches += fetch;
        if (line.startsWith(tag + ' ')) {
            if (!line.startsWith(tag + " OK"))
                throw SessionError(SessionError::Kind::Refused, line);
            return fetches;
        }
    }
}

// The bare client: every header and size in one FETCH, nothing per message.
qint64 bareRun(const TransportOptions &options, const DovecotServer::User &user, int *count)
{
    QElapsedTimer t;
    t.start();
    LineTransport io;
    io.connectToHost(options);
    io.readLine();   // greeting
    io.writeLine("a1 LOGIN \"" + user.login + "\" \"" + user.password + "\"");
    readReply(io, "a1");
    io.writeLine("a2 SELECT \"INBOX\"");
    readReply(io, "a2");
    io.writeLine("a3 FETCH 1:* (RFC822.SIZE BODY.PEEK[HEADER])");
    *count = readReply(io, "a3");
    io.writeLine("a4 LOGOUT");
    readReply(io, "a4");
    io.close();
    return t.nsecsElapsed();
}

// The message list the client's selection keeps and peaks at.
ListMemory listMemory(const TransportOptions &options, const DovecotServer::User &user)
{
    ListMemory memory;
    ImapClient c;
    logIn(c, options, user);
    const long long before = alloc_counter::resetPeak();
    const qint64 cpu = threadCpuNs();
    c.select("INBOX");
    memory.cpuNs = threadCpuNs() - cpu;
    memory.rawBytes = c.messages().rawBytes();
    memory.kept = alloc_counter::live.load() - before;
    memory.peak = alloc_counter::peak.load() - before;
    c.logout();
    return memory;
}

struct CheckResult : CheckTiming {
    long long heapPeak = 0;   // highest heap during the check, above its start
    qint64 sessionEndNs = 0;  // when the session wrote its disconnect line
    qint64 maxGapInSessionNs = 0;
    qint64 maxGapInSessionEndNs = 0;   // when that gap ended, from the start of the check
    qint64 selectionEndNs = 0;         // when the session wrote "Получено - ..."
    // The same gaps in CPU time of this thread: what the program itself did between two
    // turns, without the time a loaded machine kept it waiting for a core.
    qint64 maxCpuGapInSessionNs = 0;
};


// The memo and status bar of the check: notes when the session has disconnected, so the
// gaps of the session and those of the driver's end steps can be told apart.
struct EndWatch : StatusPort {
    const QElapsedTimer *clock = nullptr;
    qint64 *sessionEnd = nullptr;
    qint64 *selectionEnd = nullptr;
    void setStatusText(const QByteArray &) override {}
    void memoAppended(const QByteArray &line) override
    {
        if (line.startsWith(w("Соединение разорвано ")))
            *sessionEnd = clock->nsecsElapsed();
        if (line.startsWith(w("Получено - ")))
            *selectionEnd = clock->nsecsElapsed();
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
    watch.selectionEnd = &r.selectionEndNs;
    check.core().status = &watch;
    check.core().memo.setPort(&watch);
    qint64 lastCpu = threadCpuNs();
    check.onTurn = [&](qint64 gap) {
        const qint64 cpu = threadCpuNs();
        if (r.sessionEndNs == 0) {
            r.maxCpuGapInSessionNs = std::max(r.maxCpuGapInSessionNs, cpu - lastCpu);
            if (gap > r.maxGapInSessionNs) {
                r.maxGapInSessionNs = gap;
                r.maxGapInSessionEndNs = check.clock().nsecsElapsed();
            }
        }
        lastCpu = cpu;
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

// The program folder's mailbox row, pointed at the proxy.
bool throughProxy(BenchMailbox &box, DovecotServer::Service service, quint16 port)
{
    test::MailboxRow row = test::dovecotMailbox(box.server, service, kBox, box.user);
    row.port = port;
    row.timeoutSeconds = 30;
    row.deleteSpam = false;
    QString error;
    box.options.port = port;
    return test::MailboxHome(box.paths).writeMailboxes({row}, &error);
}

int main(int argc, char **argv)
{
    PinLocalZone();   // as the program starts
    QCoreApplication app(argc, argv);
    QStringList argList = app.arguments();
    int rttMs = 0;
    if (const qsizetype at = argList.indexOf("--rtt"); at >= 0) {
        rttMs = argList.value(at + 1).toInt();
        argList.remove(at, qMin<qsizetype>(2, argList.size() - at));
    }
    const BenchArgs args = benchArgs(argList);
    const DovecotServer::Service service = args.tls ? DovecotServer::Service::Imaps : DovecotServer::Service::Imap;
    BenchMailbox box;
    if (!box.prepare(args.messages, message, service))
        return 1;
    std::unique_ptr<test::LatencyProxy> proxy;
    if (rttMs > 0) {
        proxy = std::make_unique<test::LatencyProxy>(box.server.host(), box.server.port(service), rttMs);
        if (proxy->port() == 0 || !throughProxy(box, service, proxy->port())) {
            std::fprintf(stderr, "cannot set up the latency proxy\n");
            return 1;
        }
    }

    std::printf("IMAP%s check of %d messages%s (seeded in %.0f ms)\n", args.tls ? "S" : "", args.messages,
                rttMs > 0 ? qPrintable(QStringLiteral(" at %1 ms round trip").arg(rttMs)) : "", ms(box.seedNs));
    int count = 0;
    if (!warmUp([&] { bareRun(box.options, box.user, &count); }))
        return 1;
    const ListMemory memory = listMemory(box.options, box.user);

    // CPU time of this thread as well: on a shared, loaded machine the wall times mostly
    // measure the wait for a core (ours and the server's).
    std::vector<qint64> bare, check, bareCpu, checkCpu;
    const CheckResult last = runRounds<CheckResult>(
        args.rounds,
        [&] {
            const qint64 cpu = threadCpuNs();
            const qint64 ns = bareRun(box.options, box.user, &count);
            bareCpu.push_back(threadCpuNs() - cpu);
            return ns;
        },
        [&] {
            const qint64 cpu = threadCpuNs();
            CheckResult r = checkRun(box.paths, false);
            checkCpu.push_back(threadCpuNs() - cpu);
            return r;
        },
        &bare, &check);
    const CheckResult gaps = checkRun(box.paths, true);

    printComparison(bare, check, count);
    std::printf("CPU time of the client thread: bare median %.1f ms, check median %.1f ms, the client's\n"
                "            selection alone (SELECT and the list of every message) %.1f ms\n",
                ms(median(bareCpu)), ms(median(checkCpu)), ms(memory.cpuNs));
    std::printf("event loop: longest gap %.1f ms (ending %.1f ms into the check) over %lld turns,\n"
                "            check %.1f ms with the gap timer (target <= 50 ms);\n"
                "            longest gap before the session's disconnect line (at %.1f ms) %.1f ms, ending\n"
                "            %.1f ms into the check (the selection ended at %.1f ms); in CPU time of\n"
                "            this thread the longest gap in the session was %.1f ms\n",
                ms(gaps.maxGapNs), ms(gaps.maxGapEndNs), static_cast<long long>(gaps.turns), ms(gaps.ns),
                ms(gaps.sessionEndNs), ms(gaps.maxGapInSessionNs), ms(gaps.maxGapInSessionEndNs),
                ms(gaps.selectionEndNs), ms(gaps.maxCpuGapInSessionNs));
    std::printf("message list: raw headers %.2f MB, kept %.2f MB (%.3f x raw; target <= 1.1 x), peak during\n"
                "              the selection %.2f MB (%.2f x raw); whole check heap peak %.2f MB\n",
                mb(memory.rawBytes), mb(memory.kept), double(memory.kept) / double(memory.rawBytes),
                mb(memory.peak), double(memory.peak) / double(memory.rawBytes), mb(last.heapPeak));
    return 0;
}
