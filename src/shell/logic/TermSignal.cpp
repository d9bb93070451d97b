/*
 * Turns SIGTERM, SIGINT and SIGHUP into a Qt signal. A process-wide handler writes the signal's
 * number as one byte into a nonblocking socket pair. A QSocketNotifier on the read end calls
 * onReadable in the event loop, which drains the socket and emits received with the last number.
 * The socket pair and the saved previous handlers are file-scope globals, so only the first live
 * instance installs anything, and only its destructor restores the handlers and closes the pair.
 */
#include "shell/logic/TermSignal.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace qf {

namespace {

// The order of these signals matches the indices of g_previous used when installing and restoring.
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_pipe[2] = {-1, -1};
struct sigaction g_previous[3];

void onSignal(int signo)
{
    // Only async-signal-safe calls here; a full pipe drops the byte, and one pending
    // request is as good as many.
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(signo);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &b, 1);
    errno = saved;
}

} // namespace

TermSignal::TermSignal(QObject *parent) : QObject(parent)
{
    // An instance created while another is installed leaves notifier_ null, so installed() is
    // false and its destructor does nothing.
    if (g_pipe[0] >= 0)
        return;   // another one is installed
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { onReadable(); });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        ::sigaction(kSignals[i], &sa, &g_previous[i]);
}

TermSignal::~TermSignal()
{
    if (!notifier_)
        return;
    for (int i = 0; i < 3; ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    delete notifier_;
    notifier_ = nullptr;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void TermSignal::onReadable()
{
    unsigned char buf[16];
    int signo = 0;
    for (;;) {
        const ssize_t n = ::read(g_pipe[0], buf, sizeof buf);
        if (n <= 0)
            break;
        // Only the last byte read is kept. Signal numbers are never 0, so 0 means nothing was
        // read.
        signo = buf[n - 1];
    }
    if (signo == 0)
        return;
    last_ = signo;
    emit received(signo);
}

} // namespace qf
