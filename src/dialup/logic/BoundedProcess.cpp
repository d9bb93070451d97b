/*
 * Starts a program and waits in a local QEventLoop until it finishes, fails to start, or the
 * single-shot limit timer fires, then gathers its output and exit status into a ProcessResult.
 */
#include "dialup/logic/BoundedProcess.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

namespace qf {

ProcessResult runBounded(const QString &program, const QStringList &args, int timeoutMs,
                         const QProcessEnvironment &env)
{
    ProcessResult r;
    QProcess p;
    p.setProcessEnvironment(env);
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    bool failedToStart = false;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    // Only a start failure ends the wait here; a crash still emits finished.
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
    // Either check can report a start failure, including one seen before the loop ran; the result
    // then says the program neither started nor timed out.
    if (failedToStart || p.error() == QProcess::FailedToStart) {
        r.started = false;
        r.timedOut = false;
        return r;
    }
    r.started = true;
    // A process still running after the loop means the limit ended the wait, so it is killed and
    // given up to 1000 ms to finish before output and exit status are read.
    if (p.state() != QProcess::NotRunning) {
        r.timedOut = true;
        p.kill();
        p.waitForFinished(1000);
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    r.exitCode = p.exitCode();
    return r;
}

} // namespace qf
