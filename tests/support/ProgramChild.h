// The program itself (this tree's build) as a child process on a test's program folder, its
// output kept for failure messages. Waiting runs the test's event loop, so a tap or a scripted
// server living there keeps serving while the child talks to it.
#pragma once
#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <functional>
#include <string>

namespace qf::test {

struct ProgramChild {
    QProcess p;

    static QString binary() { return QStringLiteral(QF_BINARY_DIR "/quillfence"); }
    static bool built() { return QFileInfo(binary()).isExecutable(); }

    // `inChild` runs in the child between fork and exec: a resource limit, a signal ignored.
    void start(const AppPaths &paths, const QStringList &extra, const std::function<void()> &inChild = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUILLFENCE_KEYFILE", paths.keyFile);
        env.insert("QUILLFENCE_MEDIA", paths.mediaFolder);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        if (inChild)
            p.setChildProcessModifier(inChild);
        p.start(binary(), QStringList{"--home", paths.home, "--settings", paths.settingsFile} + extra);
    }
    void signal(int signo) const { ::kill(pid_t(p.processId()), signo); }
    // Runs the event loop until `done` or the limit.
    static bool waitFor(const std::function<bool()> &done, int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
    bool waitForEnd(int ms)
    {
        return waitFor([this] { return p.state() == QProcess::NotRunning; }, ms);
    }
    std::string output()
    {
        return (p.readAllStandardOutput() + p.readAllStandardError()).toStdString();
    }
};

} // namespace qf::test
