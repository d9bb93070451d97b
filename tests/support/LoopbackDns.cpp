/*
 * Starts dnsmasq as a child process on a random loopback address, answering only the given SRV
 * records, and stops it when the object goes. The constructor checks the preconditions, forks and
 * execs dnsmasq with its stderr going to a log in the temporary folder. It then polls with DNS
 * queries until the server answers or the tries run out, reporting the log as the error.
 */
#include "support/LoopbackDns.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>
#include <QUdpSocket>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qf::test {

namespace {

QString dnsmasqBinary()
{
    QString path = QStandardPaths::findExecutable(QStringLiteral("dnsmasq"));
    // Falls back to the sbin folders, which a user's PATH may leave out.
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(QStringLiteral("dnsmasq"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return path;
}

// Whether something answers a DNS query on address:53 (a query for the root's NS).
bool answers(const QHostAddress &address)
{
    QUdpSocket s;
    const QByteArray query = QByteArray::fromHex("abcd01000001000000000000" "00" "0002" "0001");
    s.writeDatagram(query, address, 53);
    return s.waitForReadyRead(100) && s.hasPendingDatagrams();
}

} // namespace

QString LoopbackDns::unavailable()
{
    if (dnsmasqBinary().isEmpty())
        return QStringLiteral("dnsmasq is not installed");
    if (::geteuid() != 0)
        return QStringLiteral("a DNS server on port 53 needs root");
    return QString();
}

LoopbackDns::LoopbackDns(const QStringList &srvRecords)
{
    if (!unavailable().isEmpty()) {
        error_ = unavailable();
        return;
    }
    // An address of its own in 127.53.0.0/16, so parallel tests do not meet.
    const quint32 n = QRandomGenerator::global()->bounded(1u, 65000u);
    address_ = QHostAddress((127u << 24) | (53u << 16) | n);
    // No configuration file, no upstream servers and no hosts file, so only the SRV records
    // answer; bind-interfaces binds just this address, so instances on other 127.53 addresses can
    // share port 53.
    QStringList args{QStringLiteral("--no-daemon"), QStringLiteral("--conf-file=/dev/null"),
                     QStringLiteral("--listen-address=") + address_.toString(),
                     QStringLiteral("--bind-interfaces"), QStringLiteral("--port=53"),
                     QStringLiteral("--no-resolv"), QStringLiteral("--no-hosts"),
                     QStringLiteral("--user=root"),
                     QStringLiteral("--pid-file=") + dir_.filePath(QStringLiteral("pid"))};
    for (const QString &r : srvRecords)
        args << QStringLiteral("--srv-host=") + r;
    const QByteArray bin = QFile::encodeName(dnsmasqBinary());
    QList<QByteArray> bytes;
    for (const QString &a : args)
        bytes << a.toLocal8Bit();
    // The argument strings are held in bytes and bin, so argv's pointers stay valid up to execv.
    std::vector<char *> argv{const_cast<char *>(bin.constData())};
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    const QByteArray log = QFile::encodeName(dir_.filePath(QStringLiteral("log")));
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        error_ = QStringLiteral("fork failed");
        return;
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
        // stderr goes to the log file, which the parent reads into the error when the server never
        // answers.
        if (FILE *f = std::freopen(log.constData(), "w", stderr))
            (void)f;
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    pid_ = pid;
    // Up to 50 tries, each a query waiting up to 100 ms plus a 20 ms pause; a child that has
    // exited is reaped and pid_ cleared, so isRunning is false and the destructor sends no signal.
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = 0;
            break;
        }
        if (answers(address_))
            return;
        QThread::msleep(20);
    }
    QFile f(dir_.filePath(QStringLiteral("log")));
    error_ = QStringLiteral("dnsmasq did not start: ")
             + (f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString());
}

LoopbackDns::~LoopbackDns()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

} // namespace qf::test
