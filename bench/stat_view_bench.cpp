// The statistics window over one big mailbox's rows (10,000 and 100,000): opening it (first
// paint included), switching between its two tabs and sorting by a column title, each
// measured up to the repaint the user waits for.
#include "engine/AppCore.h"
#include "engine/CheckStarter.h"
#include "engine/CurrentMessage.h"
#include "engine/Recorder.h"
#include "platform/AppPaths.h"
#include "review/StatGrid.h"
#include "review/StatGridModel.h"
#include "review/StatView.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QTabBar>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

using namespace qf;

namespace {

// A program folder whose statistics table holds `n` rows, two in three of them spam.
struct BigTable {
    // Declared first, so it is destroyed last: the starter and core go before the temporary folder
    // is removed.
    QTemporaryDir dir;
    AppPaths paths;
    std::unique_ptr<AppCore> core;
    std::unique_ptr<CheckStarter> starter;

    // Makes every path inside the temporary folder, starts the core, then records `n` messages one
    // by one into one box.
    explicit BigTable(int n)
    {
        paths.home = dir.path() + "/home";
        paths.settingsFile = dir.path() + "/Brackwater.ini";
        paths.mediaFolder = dir.path() + "/media";
        paths.keyFile = dir.path() + "/secret.key";
        QDir().mkpath(paths.home + "/DATA");
        core = std::make_unique<AppCore>(paths);
        core->loadAtStart();
        starter = std::make_unique<CheckStarter>(*core);
        // One message value is reused; each field it sets is overwritten in every round.
        CurrentMessage m;
        for (int i = 0; i < n; ++i) {
            // Keys come shuffled: with n = 10,000, i = 1 gives 7919 and i = 2 gives 5838. 7919
            // shares no factor with 10,000 or 100,000, so each key from 0 to n-1 occurs once, and
            // for these n the product stays below 2^31.
            const QByteArray k = QByteArray::number((i * 7919) % n);
            m.FromName = "Sender " + k;
            m.FromAddress = "user" + k + "@example.ru";
            m.FromText = m.FromName + " <" + m.FromAddress + ">";
            m.ToAddress = "me@example.ru";
            m.Subject = "Subject of message " + k;
            m.MessageId = "<" + k + "@example.ru>";
            // Sizes run from 1000 to 90,999 bytes; i = 3 gives 1111.
            m.MessageSize = 1000 + (i * 37) % 90000;
            m.MessageDate = QDateTime(QDate(2026, 1, 1).addDays(i % 365), QTime(9, 30));
            // Rows 0, 3, 6 and so on get 1; the others get 2.
            RecordMessage(*core, m, "box@example.ru", qint16(i % 3 == 0 ? 1 : 2), false);
        }
    }
};

// repaint() paints at once; processEvents() then runs whatever was queued, so a round ends only
// after the window has drawn.
void settle(StatView &v)
{
    v.repaint();
    QApplication::processEvents();
}

void BM_OpenStatView(benchmark::State &state)
{
    BigTable t(int(state.range(0)));
    for (auto _ : state) {
        // Making and showing the view are timed. It is destroyed at the end of each round, after
        // timing resumes, so its teardown is measured too.
        StatView v(*t.core, *t.starter);
        v.show();
        settle(v);
        state.PauseTiming();
        v.hide();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(state.range(0));
}

void BM_SwitchTab(benchmark::State &state)
{
    BigTable t(int(state.range(0)));
    StatView v(*t.core, *t.starter);
    v.show();
    settle(v);
    int tab = 0;
    for (auto _ : state) {
        // Flips between tab 0 and tab 1, so every round changes the tab.
        tab = 1 - tab;
        v.sPageControl1->setCurrentIndex(tab);
        settle(v);
        // Reading the row count keeps the optimiser from discarding the work.
        benchmark::DoNotOptimize(v.model()->rowCount());
    }
}

void BM_SortByTitle(benchmark::State &state)
{
    BigTable t(int(state.range(0)));
    StatView v(*t.core, *t.starter);
    v.show();
    settle(v);
    // Alternating keys, so every round really reorders the rows.
    const int columns[] = {StatGridModel::columnOf("SUBJECT"), StatGridModel::columnOf("FROM_EMAIL"),
                           StatGridModel::columnOf("DATEMES")};
    int i = 0;
    for (auto _ : state) {
        // Emitting the header's click signal sorts as a click would; i++ % 3 cycles through the
        // three columns.
        emit v.DBEh1->horizontalHeader()->sectionClicked(columns[i++ % 3]);
        settle(v);
    }
}

} // namespace

BENCHMARK(BM_OpenStatView)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchTab)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByTitle)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Runs without a display by choosing Qt's offscreen platform, unless the caller set a
    // platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
