// Sender list figures: load and save of a 100,000-row file, and the exact look-up of one
// sender at 1,000 / 10,000 / 100,000 rows (the check does one per message).
#include "data/DataFile.h"
#include "data/TableDefs.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace qf;

namespace {

// Entries with i % 3 == 0 have BL_DEL set, and BL_DATA cycles through 50 values. This gives the
// saved file varied fields.
MemTable senders(int n)
{
    MemTable t("BWList", tables::BWList());
    for (int i = 0; i < n; ++i) {
        const int r = t.appendRow();
        t.setValue(r, "bl_name", QByteArray("Sender ") + QByteArray::number(i));
        t.setValue(r, "bl_adress", QByteArray("user") + QByteArray::number(i) + "@example.ru");
        t.setValue(r, "BL_SERV", "example.ru");
        t.setValue(r, "BL_DEL", i % 3 == 0);
        t.setValue(r, "BL_DATA", 739000 + i % 50);
    }
    return t;
}

void BM_SaveSenderList(benchmark::State &state)
{
    QTemporaryDir dir;
    const MemTable t = senders(int(state.range(0)));
    for (auto _ : state) {
        QString err;
        // Every iteration writes the same table to the same path, replacing the previous file.
        if (!DataFile::save(t, dir.filePath("bwlist.fnq"), &err))
            state.SkipWithError("save failed");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_LoadSenderList(benchmark::State &state)
{
    QTemporaryDir dir;
    QString err;
    // The file is written once, before timing starts. Each iteration then loads it into a fresh
    // table, so rows never pile up across iterations.
    DataFile::save(senders(int(state.range(0))), dir.filePath("bwlist.fnq"), &err);
    for (auto _ : state) {
        MemTable t("BWList", tables::BWList());
        if (!DataFile::load(t, dir.filePath("bwlist.fnq"), &err))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(t.rowCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The index is built at the first look-up after loading; later look-ups are hash probes.
void BM_LookupSender(benchmark::State &state)
{
    const int n = int(state.range(0));
    MemTable t = senders(n);
    // "warm-up" matches none of the user…@example.ru addresses. Its only effect is to build the
    // index before timing starts.
    t.locate("bl_adress", "warm-up");
    int i = 0;
    for (auto _ : state) {
        // The stride of 7919 spreads the keys across the table. For n = 1000, the first keys are
        // user0, user919 and user838, and every key exists.
        const QByteArray key = QByteArray("user") + QByteArray::number((i++ * 7919) % n) + "@example.ru";
        benchmark::DoNotOptimize(t.locate("bl_adress", key));
    }
}

void BM_FirstLookupAfterLoad(benchmark::State &state)
{
    const MemTable base = senders(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // base itself is never searched. Each timed locate on a fresh copy therefore includes the
        // first look-up's index build, while the copy itself stays untimed.
        MemTable t = base;
        state.ResumeTiming();
        benchmark::DoNotOptimize(t.locate("bl_adress", "user1@example.ru"));
    }
}

} // namespace

BENCHMARK(BM_SaveSenderList)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSenderList)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupSender)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_FirstLookupAfterLoad)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
