// Classification of one message, recording included, against sender lists of 1,000 /
// 10,000 / 100,000 entries and a 10,000-entry IP list: a sender that is not listed (every
// step runs: sender look-up, rules, the seven signs, the IP look-up, the row) and a
// black-listed sender in learning mode (look-up, date renewal, the row).
#include "data/TableDefs.h"
#include "engine/AppCore.h"
#include "engine/Classifier.h"
#include "platform/Codec.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace qf;

namespace {

// Builds one QCoreApplication the first time it is called and returns the same one after that. It
// is shared by every Setup in the process. argc and argv are static because QCoreApplication keeps
// referring to them for as long as it lives.
QCoreApplication *app()
{
    static int argc = 1;
    static char name[] = "classify_bench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return &a;
}

struct Setup {
    QTemporaryDir dir;
    AppCore core;
    CurrentMessage m;
    RuleSet rules;
    ClassifyScope scope;

    explicit Setup(int senders, bool ipNetworks)
        : core((app(), AppPaths{dir.path(), dir.filePath("Brackwater.ini"), dir.path(), dir.filePath("k")})),
          scope{core, m, rules, {"me@box.ru", true}, false, [](int) {}}
    {
        MemTable &bw = core.lists.BWList;
        bw.open();
        for (int i = 0; i < senders; ++i) {
            const int r = bw.appendRow();
            bw.setValue(r, "bl_adress", "user" + QByteArray::number(i) + "@example.ru");
            bw.setValue(r, "BL_DEL", i % 2 == 0);
            bw.setValue(r, "BL_DATA", 739000);
        }
        MemTable &ip = core.lists.IPList;
        ip.open();
        for (int i = 0; i < 10000; ++i) {
            const int r = ip.appendRow();
            const QByteArray net = "10." + QByteArray::number(i / 256) + "." + QByteArray::number(i % 256);
            ip.setValue(r, "IPADR", net + ".1");
            ip.setValue(r, "IPLAN", net);
        }
        core.settings.IPSave_Checked = true;
        core.settings.IPLan_Checked = ipNetworks;
        core.RxMD1.open();
        core.mode = 0;
        core.rulesOn = true;
        QVector<Rule> list;
        for (int i = 0; i < 20; ++i)
            list.append({i % 2 == 0, qint16(i % 6), 0, "rule" + QByteArray::number(i)});
        rules = RuleSet(list);
        m.FromName = w("Иван Петров");
        m.FromText = w("Иван Петров <ivan@mail.ru>");
        m.Subject = w("Отчет за январь и февраль");
        m.ToAddress = "me@box.ru";
        m.SenderIp = "192.0.2.77";
        m.MessageId = "<12345@mail.ru>";
        m.MessageSize = 2048;
    }
    void run(benchmark::State &state, const QByteArray &from)
    {
        m.FromAddress = from;
        int n = 0;
        for (auto _ : state) {
            // The flag is reset before each call, so every iteration starts from the same message
            // state.
            m.DecidedByRule = false;
            ClassifyMessage(scope, ++n);
            // The record table grows as messages are classified. It is emptied outside the timed
            // region once it reaches 10,000 rows, so its size stays bounded across iterations.
            if (core.RxMD1.rowCount() >= 10000) {
                state.PauseTiming();
                core.RxMD1.clearRows();
                state.ResumeTiming();
            }
        }
        state.SetItemsProcessed(state.iterations());
    }
};

void BM_ClassifyUnlistedSender(benchmark::State &state)
{
    Setup s(int(state.range(0)), state.range(1) != 0);
    s.run(state, "ivan@mail.ru");
}

void BM_ClassifyBlackListedSender(benchmark::State &state)
{
    Setup s(int(state.range(0)), false);
    s.run(state, "user" + QByteArray::number(state.range(0) / 2 * 2 - 2) + "@example.ru");
}

void BM_IsListedIp(benchmark::State &state)
{
    // No sender rows are added. The argument only switches IPLan_Checked, so the same address is
    // looked up with and without network matching.
    Setup s(0, state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(IsListedIp(s.core, "10.20.30.1"));
}

} // namespace

BENCHMARK(BM_ClassifyUnlistedSender)
    ->ArgNames({"senders", "ipNetworks"})
    ->Args({1000, 0})->Args({10000, 0})->Args({100000, 0})->Args({100000, 1});
BENCHMARK(BM_ClassifyBlackListedSender)->ArgName("senders")->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_IsListedIp)->ArgName("ipNetworks")->Arg(0)->Arg(1);

BENCHMARK_MAIN();
