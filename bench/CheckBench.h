// What the two end-to-end check benchmarks share: the command line, a seeded Dovecot user
// with a program folder that checks its mailbox, the check timed with the gaps between
// turns of the event loop, and the report of the rounds.
#pragma once
#include "data/DataFile.h"
#include "data/DayNumber.h"
#include "data/TableDefs.h"
#include "engine/AppCore.h"
#include "engine/MailSessions.h"
#include "mail/LineTransport.h"
#include "engine/CheckStarter.h"
#include "platform/LocalZone.h"
#include "support/DovecotServer.h"
#include "support/MailboxHome.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace qf::bench {

using test::DovecotServer;

inline const QByteArray kBox = "bench@example.ru";

// [messages] [rounds] [--tls]
struct BenchArgs {
    bool tls = false;
    int messages = 10000;
    int rounds = 3;
};

inline BenchArgs benchArgs(const QStringList &args)
{
    BenchArgs a;
    a.tls = args.contains("--tls");
    QStringList numbers = args.mid(1);
    numbers.removeAll("--tls");
    a.messages = numbers.value(0, "10000").toInt();
    a.rounds = std::max(1, numbers.value(1, "3").toInt());
    return a;
}

// The sender of the i-th seeded message: every tenth one is on the classification load's
// sender list, half of those black.
inline QByteArray senderOf(int i)
{
    return i % 10 == 0 ? "user" + QByteArray::number((i / 10) % 1000 * 2) + "@example.ru"
                       : "sender" + QByteArray::number(i) + "@mail.example";
}

// The Subject line of the i-th seeded message: encoded words in the Russian charsets, or
// plain text.
inline QByteArray subjectLineOf(int i)
{
    static const char *const subjects[] = {
        "Subject: =?KOI8-R?Q?=F0=D2=C9=D7=C5=D4?=\r\n",
        "Subject: =?windows-1251?B?z/Do4uXy?=\r\n",
        "Subject: =?KOI8-R?B?8NLJ18XU?=\r\n",
        "Subject: Weekly report\r\n",
    };
    return subjects[i % 4];
}

// A sender list of 1,000 (every tenth message comes from one of them), 1,000 IP addresses
// and 20 rules, so every step of the classification has something to do; learning mode and
// no deletion, so every round sees the same mailbox.
inline bool writeClassificationLoad(const AppPaths &paths)
{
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
    QString error;
    return DataFile::save(bw, paths.dataFile("bwlist.fnq"), &error)
           && DataFile::save(ip, paths.dataFile("iplist.fnq"), &error)
           && DataFile::save(rules, paths.dataFile("Rules.fnq"), &error)
           && test::MailboxHome(paths).writeSettings({{"IPSave_Checked", "True"}, {"sRulCheck_Checked", "True"}});
}

// A Dovecot of its own with one user whose mailbox holds `messages` messages, and a program
// folder that checks that mailbox on `service` under the classification load.
struct BenchMailbox {
    DovecotServer server;
    DovecotServer::User user;
    qint64 seedNs = 0;
    QTemporaryDir dir;
    AppPaths paths;
    TransportOptions options;

    // Says on stderr what failed.
    bool prepare(int messages, const std::function<QByteArray(int)> &message, DovecotServer::Service service)
    {
        if (!server.isRunning()) {
            std::fprintf(stderr, "dovecot: %s\n", qPrintable(server.error()));
            return false;
        }
        user = server.newUser();
        QElapsedTimer seedClock;
        seedClock.start();
        for (int i = 1; i <= messages; ++i)
            if (!server.deliver(user.login, message(i))) {
                std::fprintf(stderr, "cannot seed message %d\n", i);
                return false;
            }
        seedNs = seedClock.nsecsElapsed();

        paths = AppPaths{dir.filePath("home"), dir.filePath("Brackwater.ini"), dir.filePath("media"),
                         dir.filePath("secret.key")};
        const test::MailboxHome home(paths);
        home.trustCa(server.caCertPath());
        test::MailboxRow row = test::dovecotMailbox(server, service, kBox, user);
        row.timeoutSeconds = 30;
        row.deleteSpam = false;
        QString error;
        if (!home.writeMailboxes({row}, &error) || !writeClassificationLoad(paths)) {
            std::fprintf(stderr, "cannot write the program folder\n");
            return false;
        }
        options = server.options(service, 30000);
        LineTransport::systemCertificates();   // the program loads the trust store at start-up
        return true;
    }
};

// The bare client's login, as the session logs in.
template <typename Client>
void logIn(Client &c, const TransportOptions &options, const DovecotServer::User &user)
{
    c.setOptions(options);
    c.setUsername(user.login);
    c.setPassword(user.password);
    c.connectAndLogin();
}

// The session's keep-alive: a NOOP before every 31st message.
struct KeepAlive {
    int count = 1;
    bool due()
    {
        if (count > 30) {
            count = 1;
            return true;
        }
        ++count;
        return false;
    }
};

// The first run of the bare client, which makes Dovecot build its index and fill its
// caches; says on stderr when it failed.
inline bool warmUp(const std::function<void()> &bareRun)
{
    try {
        bareRun();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bare client: %s\n", e.what());
        return false;
    }
    return true;
}

struct CheckTiming {
    qint64 ns = 0;
    int rows = 0;
    qint64 maxGapNs = -1;
    qint64 maxGapEndNs = 0;   // when the longest gap ended, from the start of the check
    qint64 turns = 0;
    QByteArray summary;
};

// One check of the program folder as the tray's "Проверить почту" starts it, timed, with
// the longest time between two turns of the event loop (a 0 ms timer counting the gaps):
// how long the windows could stay unresponsive. Made for one run.
class TimedCheck {
public:
    explicit TimedCheck(const AppPaths &paths) : core_(paths)
    {
        core_.loadAtStart();
        core_.rulesOn = true;
        core_.logFileField = "bench.log";
        sessions_ = std::make_unique<MailSessions>(core_);
        core_.sessions = sessions_.get();
        starter_ = std::make_unique<CheckStarter>(core_);
        gaps_.setInterval(0);
        QObject::connect(&gaps_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (now - last_ > timing_.maxGapNs) {
                timing_.maxGapNs = now - last_;
                timing_.maxGapEndNs = now;
            }
            if (onTurn)
                onTurn(now - last_);
            last_ = now;
            ++timing_.turns;
        });
    }
    ~TimedCheck() { core_.closeListTables(); }

    AppCore &core() { return core_; }
    const QElapsedTimer &clock() const { return clock_; }
    // Called at every turn of the loop with the gap that turn ended.
    std::function<void(qint64 gapNs)> onTurn;

    CheckTiming run(bool measureGaps)
    {
        clock_.start();
        if (measureGaps)
            gaps_.start();
        starter_->N5Click();
        timing_.ns = clock_.nsecsElapsed();
        if (measureGaps) {
            if (timing_.ns - last_ > timing_.maxGapNs) {
                timing_.maxGapNs = timing_.ns - last_;
                timing_.maxGapEndNs = timing_.ns;
            }
            gaps_.stop();
        }
        timing_.rows = core_.RxMD1.rowCount();
        timing_.summary = core_.SummaryLines.value(0);
        return timing_;
    }

private:
    AppCore core_;
    std::unique_ptr<MailSessions> sessions_;
    std::unique_ptr<CheckStarter> starter_;
    QElapsedTimer clock_;
    QTimer gaps_;
    qint64 last_ = 0;
    CheckTiming timing_;
};

// "--name=N" among the arguments, else `fallback`.
inline int optionValue(const QStringList &args, const QString &name, int fallback)
{
    for (const QString &a : args)
        if (a.startsWith(name + '='))
            return a.mid(name.size() + 1).toInt();
    return fallback;
}

inline qint64 median(std::vector<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

// Each round times the bare client, then the check, and prints a line; returns the last
// round's check.
template <typename Result>
Result runRounds(int rounds, const std::function<qint64()> &bare, const std::function<Result()> &check,
                 std::vector<qint64> *bareNs, std::vector<qint64> *checkNs)
{
    Result last;
    for (int round = 0; round < rounds; ++round) {
        bareNs->push_back(bare());
        last = check();
        checkNs->push_back(last.ns);
        std::printf("  round %d: bare %.1f ms, check %.1f ms (%d rows, %s)\n", round + 1, ms(bareNs->back()),
                    ms(checkNs->back()), last.rows, last.summary.constData());
    }
    return last;
}

// The medians of the rounds, in messages a second, and their ratio.
inline void printComparison(const std::vector<qint64> &bare, const std::vector<qint64> &check, int count)
{
    const double ratio = double(median(check)) / double(median(bare));
    std::printf("bare client   median %8.1f ms  %7.0f messages/s\n", ms(median(bare)),
                count / (double(median(bare)) / 1e9));
    std::printf("check         median %8.1f ms  %7.0f messages/s\n", ms(median(check)),
                count / (double(median(check)) / 1e9));
    std::printf("ratio check/bare     %8.3f  (target on loopback: <= 1.3)\n", ratio);
}

} // namespace qf::bench
