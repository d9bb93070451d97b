// A request from outside to end the program: SIGTERM (a logout, a service manager, `kill`),
// SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal went away). The handler only writes
// the signal's number into a pipe; a notifier reads it in the event loop (a check's local
// loops included) and emits received(), so the program saves and leaves through its normal
// exit path instead of dying with unsaved lists.
#pragma once
#include <QObject>

class QSocketNotifier;

namespace qf {

class TermSignal : public QObject {
    Q_OBJECT
public:
    // One at a time: the handlers are the process's. The previous handlers come back when
    // it goes.
    explicit TermSignal(QObject *parent = nullptr);
    ~TermSignal() override;
    TermSignal(const TermSignal &) = delete;
    TermSignal &operator=(const TermSignal &) = delete;

    bool installed() const { return notifier_ != nullptr; }
    // The last signal received, 0 before any.
    int lastSignal() const { return last_; }

signals:
    void received(int signo);

private:
    void onReadable();

    QSocketNotifier *notifier_ = nullptr;
    int last_ = 0;
};

} // namespace qf
