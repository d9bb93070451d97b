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

ProcessResult runBounded(const QString &program, const QStringList &args, int timeoutMs,
                         const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

} // namespace qf
