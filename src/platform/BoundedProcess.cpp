/*
 * Runs one child process in a local event loop that ends on finish, on a failed start or on the
 * timer. Output is gathered in bounded buffers as it arrives. After the loop the state is sorted
 * out: the program never started, it was killed at the time limit, or it exited with a code.
 */
#include "platform/BoundedProcess.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

namespace qf {

namespace {

// The chunk is always read in full, so the pipe keeps draining; only the kept part is capped. For
// example, with limit 10 and 8 bytes already kept, a 5-byte chunk adds 2.
void take(QByteArray &into, const QByteArray &chunk, qint64 limit)
{
    if (limit < 0)
        into += chunk;
    else if (into.size() < limit)
        into += chunk.left(limit - into.size());
}

} // namespace

ProcessResult runBounded(const QString &program, const QStringList &args, int timeoutMs,
                         const ProcessOptions &options)
{
    ProcessResult r;
    QProcess p;
    p.setProcessEnvironment(options.env);
    if (options.noInput)
        p.setStandardInputFile(QProcess::nullDevice());
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    bool failedToStart = false;
    QObject::connect(&p, &QProcess::readyReadStandardOutput, &loop,
                     [&] { take(r.out, p.readAllStandardOutput(), options.maxOutBytes); });
    QObject::connect(&p, &QProcess::readyReadStandardError, &loop,
                     [&] { take(r.err, p.readAllStandardError(), options.maxErrBytes); });
    // Three signals can end the loop: finished, a failed start and the timer. Which one did is
    // told afterwards from failedToStart and the process state.
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            failedToStart = true;
            loop.quit();
        }
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        r.timedOut = true;
        loop.quit();
    });
    p.start(program, args);
    limit.start(timeoutMs);
    // The loop may already be over when start() failed synchronously.
    if (!failedToStart && p.state() != QProcess::NotRunning)
        loop.exec();
    // A failed start is caught either by the signal or by the error state. timedOut is cleared,
    // since a program that never ran was not killed.
    if (failedToStart || p.error() == QProcess::FailedToStart) {
        r.started = false;
        r.timedOut = false;
        return r;
    }
    r.started = true;
    // A process still running here means the timer ended the loop. It is killed and given up to a
    // second to exit.
    if (p.state() != QProcess::NotRunning) {
        r.timedOut = true;
        p.kill();
        p.waitForFinished(1000);
    }
    // Collects what is still buffered after the last readyRead signal.
    take(r.out, p.readAllStandardOutput(), options.maxOutBytes);
    take(r.err, p.readAllStandardError(), options.maxErrBytes);
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    r.exitCode = p.exitCode();
    return r;
}

} // namespace qf
