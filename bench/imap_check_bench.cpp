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

#include "data/DataFile.h"
#include "data/DayNumber.h"
#include "data/MailboxFile.h"
#include "data/TableDefs.h"
#include "engine/AppCore.h"
#include "engine/MailSessions.h"
#include "engine/UiPorts.h"
#include "mail/ImapClient.h"
#include "mail/LineTransport.h"
#include "platform/Codec.h"
#include "platform/IniFile.h"
#include "shell/logic/CheckStarter.h"
#include "support/DovecotServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qf;
using test::DovecotServer;

namespace {

const QByteArray kBox = "bench@example.ru";

// Headers of a real mailbox's shape: relays, encoded names and subjects in the three
// Russian charsets, list mail, senders of the sender list on every tenth message.
QByteArray message(int i)
{
    static const char *const subjects[] = {
        "Subject: =?KOI8-R?Q?=F0=D2=C9=D7=C5=D4?=\r\n",
        "Subject: =?windows-1251?B?z/Do4uXy?=\r\n",
        "Subject: =?KOI8-R?B?8NLJ18XU?=\r\n",
        "Subject: Weekly report\r\n",
    };
    const QByteArray n = QByteArray::number(i);
    const QByteArray from = i % 10 == 0 ? "user" + QByteArray::number((i / 10) % 1000 * 2) + "@example.ru"
                                        : "sender" + n + "@mail.example";
    return "Received: from relay" + n + ".example ([192.0.2." + QByteArray::number(i % 250) + "])\r\n"
           "\tby mx.example.ru with ESMTP id " + n + "; Tue, 6 Jan 2004 12:00:00 +0300\r\n"
           "From: =?koi8-r?B?8NLJ18XUIPPJ0sXO2Q==?= " + n + " <" + from + ">\r\n"
           "To: " + (i % 7 == 0 ? QByteArray("list@lists.example") : kBox) + "\r\n"
           + subjects[i % 4] +
           "Message-ID: <" + n + "@mail.example>\r\n"
           "Date: Tue, 6 Jan 2004 12:00:00 +0300\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=koi8-r\r\n\r\n"
           "Body of message " + n + ".\r\n";
}

bool writeHome(const AppPaths &paths, const DovecotServer &server, const DovecotServer::User &user, bool tls)
{
    QDir().mkpath(paths.home + "/DATA");
    QDir().mkpath(paths.home + "/certs");
    QFile::copy(server.caCertPath(), paths.home + "/certs/test-ca.pem");
    MemTable boxes("MailBoxMT", tables::MailBoxMT());
    boxes.open();
    const int r = boxes.appendRow();
    boxes.setValue(r, "MB_CHK", true);
    boxes.setValue(r, "MB_PROTOKOL", 1);
    boxes.setValue(r, "MB_LOGIN", user.login);
    boxes.setValue(r, "MB_PASS", user.password);
    boxes.setValue(r, "MB_SERVER", QByteArray("127.0.0.1"));
    boxes.setValue(r, "MB_PORT", int(server.port(tls ? DovecotServer::Service::Imaps : DovecotServer::Service::Imap)));
    boxes.setValue(r, "MB_ADRESS", kBox);
    boxes.setValue(r, "MB_TIMEOUT", 30);
    boxes.setValue(r, "MB_SSL", tls);
    PasswordVault vault(paths.keyFile);
    QString error;
    if (!SaveMailboxTable(boxes, paths.dataFile("Adressbook.fnq"), vault, &error))
        return false;

    // A sender list of 1,000, 1,000 IP addresses and 20 rules: every step of the
    // classification has something to do.
    MemTable bw("BWList", tables::BWList());
    bw.open();
    for (int i = 0; i < 1000; ++i) {
        const int b = bw.appendRow();
        bw.setValue(b, "bl_adress", "user" + QByteArray::number(i * 2) + "@example.ru");
        bw.setValue(b, "BL_DEL", i % 2 == 0);
        bw.setValue(b, "BL_DATA", todayDayNumber());
    }
    MemTable ip("IPList", tables::IPList());
    ip.open();
    for (int i = 0; i < 1000; ++i) {
        const int k = ip.appendRow();
        ip.setValue(k, "IPADR", "10.0." + QByteArray::number(i / 250) + "." + QByteArray::number(i % 250));
        ip.setValue(k, "IPLAN", "10.0." + QByteArray::number(i / 250));
        ip.setValue(k, "DATA", todayDayNumber());
    }
    MemTable rules("RulTable", tables::RulTable());
    rules.open();
    for (int i = 0; i < 20; ++i) {
        const int k = rules.appendRow();
        rules.setValue(k, "Del", i % 2 == 0);
        rules.setValue(k, "Type", i % 6);
        rules.setValue(k, "RulText", "rule-text-" + QByteArray::number(i));
    }
    return DataFile::save(bw, paths.dataFile("bwlist.fnq"), &error)
           && DataFile::save(ip, paths.dataFile("iplist.fnq"), &error)
           && DataFile::save(rules, paths.dataFile("Rules.fnq"), &error)
           // Learning mode and no deletion: every round sees the same INBOX.
           && IniFile::writeValues(paths.settingsFile, "TMainForm",
                                   {{"IPSave_Checked", "True"}, {"sRulCheck_Checked", "True"}});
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
    c.setOptions(options);
    c.setUsername(user.login);
    c.setPassword(user.password);
    c.connectAndLogin();
    const long long before = alloc_counter::resetPeak();
    c.select("INBOX");
    if (memory) {
        memory->rawBytes = c.messages().rawBytes();
        memory->kept = alloc_counter::live.load() - before;
        memory->peak = alloc_counter::peak.load() - before;
    }
    const int n = c.messageCount();
    int keepAlive = 1;
    for (int k = 1; k <= n; ++k) {
        if (keepAlive > 30) {
            c.noop();
            keepAlive = 1;
        } else {
            ++keepAlive;
        }
        c.fetchSize(k);
    }
    c.expunge();
    c.logout();
    *count = n;
    return t.nsecsElapsed();
}

struct CheckResult {
    qint64 ns = 0;
    int rows = 0;
    qint64 maxGapNs = -1;
    qint64 maxGapEndNs = 0;   // when the longest gap ended, from the start of the check
    qint64 turns = 0;
    long long heapPeak = 0;   // highest heap during the check, above its start
    qint64 sessionEndNs = 0;  // when the session wrote its disconnect line
    qint64 maxGapInSessionNs = 0;
    QByteArray summary;
};

// The memo and status bar of the check: notes when the session has disconnected, so the
// gaps of the session and those of the driver's end steps can be told apart.
struct EndWatch : StatusPort {
    QElapsedTimer *clock = nullptr;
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
    AppCore core(paths);
    core.loadAtStart();
    core.rulesOn = true;
    core.logFileField = "bench.log";
    MailSessions sessions(core);
    core.sessions = &sessions;
    CheckStarter starter(core);

    CheckResult r;
    QElapsedTimer clock;
    EndWatch watch;
    watch.clock = &clock;
    watch.sessionEnd = &r.sessionEndNs;
    core.status = &watch;
    core.memo.setPort(&watch);
    qint64 last = 0;
    QTimer gaps;
    gaps.setInterval(0);
    QObject::connect(&gaps, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (now - last > r.maxGapNs) {
            r.maxGapNs = now - last;
            r.maxGapEndNs = now;
        }
        if (r.sessionEndNs == 0)
            r.maxGapInSessionNs = std::max(r.maxGapInSessionNs, now - last);
        last = now;
        ++r.turns;
    });
    const long long before = alloc_counter::resetPeak();
    clock.start();
    if (measureGaps)
        gaps.start();
    starter.N5Click();
    r.ns = clock.nsecsElapsed();
    if (measureGaps) {
        if (r.ns - last > r.maxGapNs) {
            r.maxGapNs = r.ns - last;
            r.maxGapEndNs = r.ns;
        }
        gaps.stop();
    }
    r.heapPeak = alloc_counter::peak.load() - before;
    r.rows = core.RxMD1.rowCount();
    r.summary = core.SummaryLines.value(0);
    core.closeListTables();
    return r;
}

qint64 median(std::vector<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

double mb(long long bytes)
{
    return double(bytes) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool tls = args.contains("--tls");
    QStringList numbers = args.mid(1);
    numbers.removeAll("--tls");
    const int messages = numbers.value(0, "10000").toInt();
    const int rounds = std::max(1, numbers.value(1, "3").toInt());

    DovecotServer server;
    if (!server.isRunning()) {
        std::fprintf(stderr, "dovecot: %s\n", qPrintable(server.error()));
        return 1;
    }
    const DovecotServer::User user = server.newUser();
    QElapsedTimer seedClock;
    seedClock.start();
    for (int i = 1; i <= messages; ++i)
        if (!server.deliver(user.login, message(i))) {
            std::fprintf(stderr, "cannot seed message %d\n", i);
            return 1;
        }
    const qint64 seedNs = seedClock.nsecsElapsed();

    QTemporaryDir dir;
    AppPaths paths{dir.filePath("home"), dir.filePath("Brackwater.ini"), dir.filePath("media"),
                   dir.filePath("secret.key")};
    if (!writeHome(paths, server, user, tls)) {
        std::fprintf(stderr, "cannot write the program folder\n");
        return 1;
    }
    const TransportOptions options =
        server.options(tls ? DovecotServer::Service::Imaps : DovecotServer::Service::Imap, 30000);
    LineTransport::systemCertificates();   // the program loads the trust store at start-up

    std::printf("IMAP%s check of %d messages (seeded in %.0f ms)\n", tls ? "S" : "", messages, ms(seedNs));
    int count = 0;
    ListMemory memory;
    try {
        bareRun(options, user, &count, &memory);   // warm-up: Dovecot builds its index and caches
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bare client: %s\n", e.what());
        return 1;
    }

    std::vector<qint64> bare, check;
    CheckResult last;
    for (int round = 0; round < rounds; ++round) {
        bare.push_back(bareRun(options, user, &count));
        last = checkRun(paths, false);
        check.push_back(last.ns);
        std::printf("  round %d: bare %.1f ms, check %.1f ms (%d rows, %s)\n", round + 1, ms(bare.back()),
                    ms(check.back()), last.rows, last.summary.constData());
    }
    const CheckResult gaps = checkRun(paths, true);

    const double ratio = double(median(check)) / double(median(bare));
    std::printf("bare client   median %8.1f ms  %7.0f messages/s\n", ms(median(bare)),
                count / (double(median(bare)) / 1e9));
    std::printf("check         median %8.1f ms  %7.0f messages/s\n", ms(median(check)),
                count / (double(median(check)) / 1e9));
    std::printf("ratio check/bare     %8.3f  (target <= 1.25)\n", ratio);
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
