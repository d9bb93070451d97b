// What one wait of LineTransport costs before it waits: a local event loop, a timer and six
// signal connections made and undone for every wait, against one loop and timer kept for
// the connection, whose wait only starts the timer. The check of 10,000 messages on loopback
// waits some thousands of times.
#include <QCoreApplication>
#include <QEventLoop>
#include <QSslSocket>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

void connectAll(QSslSocket &s, QEventLoop &loop)
{
    QObject::connect(&s, &QSslSocket::readyRead, &loop, &QEventLoop::quit);
    QObject::connect(&s, &QSslSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(&s, &QSslSocket::encrypted, &loop, &QEventLoop::quit);
    QObject::connect(&s, &QSslSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&s, &QSslSocket::errorOccurred, &loop, &QEventLoop::quit);
    QObject::connect(&s, &QSslSocket::stateChanged, &loop, &QEventLoop::quit);
}

void BM_LoopAndTimerMadeForEachWait(benchmark::State &state)
{
    QSslSocket socket;
    for (auto _ : state) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(30000);
        connectAll(socket, loop);
        // The wait itself: one pass that finds an event waiting.
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
    }
}
BENCHMARK(BM_LoopAndTimerMadeForEachWait);

void BM_LoopAndTimerKept(benchmark::State &state)
{
    QSslSocket socket;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connectAll(socket, loop);
    for (auto _ : state) {
        timer.start(30000);
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
    }
}
BENCHMARK(BM_LoopAndTimerKept);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
