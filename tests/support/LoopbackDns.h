// A DNS server on a loopback address for look-up tests: dnsmasq answering only the SRV
// records given, nothing forwarded. Port 53 (the resolver a QDnsLookup asks has no other),
// so it needs root; started on a loopback address of its own and stopped by its pid.
#pragma once
#include <QHostAddress>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

namespace qf::test {

class LoopbackDns {
public:
    // Each record as dnsmasq's --srv-host takes it: "_imaps._tcp.example.test,imap.example.test,993,0,10";
    // without a target the name answers "." (service not offered).
    explicit LoopbackDns(const QStringList &srvRecords);
    ~LoopbackDns();
    LoopbackDns(const LoopbackDns &) = delete;
    LoopbackDns &operator=(const LoopbackDns &) = delete;

    // Why it cannot run here (no dnsmasq, not root), to skip the test; empty when it can.
    static QString unavailable();
    bool isRunning() const { return pid_ > 0; }
    QString error() const { return error_; }
    QHostAddress address() const { return address_; }

private:
    QTemporaryDir dir_;
    QHostAddress address_;
    pid_t pid_ = 0;
    QString error_;
};

} // namespace qf::test
