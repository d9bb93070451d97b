// A loopback TCP proxy that makes a server seem far away: every chunk is held for half the
// round-trip time in each direction, order kept. It runs in a thread of its own, so a client
// blocked in its own event loop still sees the delay it would see on a real link.
#pragma once
#include <QString>
#include <QThread>

#include <memory>

namespace qf::test {

class LatencyProxyWorker;

class LatencyProxy {
public:
    // Listens on 127.0.0.1 (a free port) and forwards each connection to targetHost:targetPort.
    LatencyProxy(const QString &targetHost, quint16 targetPort, int roundTripMs);
    ~LatencyProxy();
    LatencyProxy(const LatencyProxy &) = delete;
    LatencyProxy &operator=(const LatencyProxy &) = delete;

    quint16 port() const { return port_; }   // 0 when it could not listen
    int roundTripMs() const { return roundTripMs_; }

private:
    QThread thread_;
    LatencyProxyWorker *worker_ = nullptr;   // lives in thread_
    quint16 port_ = 0;
    int roundTripMs_ = 0;
};

} // namespace qf::test
