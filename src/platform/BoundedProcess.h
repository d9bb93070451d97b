// Runs a program with an argument list (never through a shell) and waits for it in a local
// event loop, so the windows stay live, for at most a given time; a program still running
// then is killed.
#pragma once
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace qf {

struct ProcessResult {
    bool started = false;    // false: the program is missing or cannot be run
    bool timedOut = false;   // killed at the time limit
    int exitCode = -1;       // meaningful when started and neither timed out nor crashed
    bool crashed = false;
    QByteArray out, err;
    bool ok() const { return started && !timedOut && !crashed && exitCode == 0; }
};

struct ProcessOptions {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The program reads end-of-file at once instead of waiting on a pipe nobody writes to.
    bool noInput = false;
    // At most this much of each output is kept (the rest is read and dropped as it comes,
    // so a chatty program cannot fill the memory); -1: all of it.
    qint64 maxOutBytes = -1;
    qint64 maxErrBytes = -1;
};

ProcessResult runBounded(const QString &program, const QStringList &args, int timeoutMs,
                         const ProcessOptions &options = {});

} // namespace qf
