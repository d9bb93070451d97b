/*
 * Relays loopback TCP connections to one target, holding each chunk for a fixed time in each
 * direction. LatencyProxy moves a worker to its own thread, has it listen there and blocks until
 * the port is known. Each accepted client gets an upstream socket and two DelayedPipe objects, one
 * per direction, that queue what one socket reads and write it to the other when due. Closing
 * travels the same queues, so a peer is disconnected only after the data read before the close has
 * gone through.
 */
#include "support/LatencyProxy.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <deque>
#include <future>

namespace qf::test {

namespace {

// One direction of one connection: chunks wait in arrival order until they are due.
class DelayedPipe : public QObject {
public:
    DelayedPipe(QTcpSocket *from, QTcpSocket *to, int delayMs, QObject *parent)
        : QObject(parent), from_(from), to_(to), delayMs_(delayMs)
    {
        clock_.start();
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] { flush(); });
        connect(from_, &QTcpSocket::readyRead, this, [this] { take(); });
    }

    bool idle() const { return queue_.empty(); }
    void take()
    {
        const QByteArray bytes = from_->readAll();
        if (bytes.isEmpty())
            return;
        // Every chunk gets the same delay on one monotonic clock, so due times never decrease
        // along the queue and the front is always the next to send; e.g. with 50 ms, chunks read
        // at 10 and 30 ms are due at 60 and 80 ms.
        queue_.push_back({clock_.elapsed() + delayMs_, bytes});
        if (!timer_.isActive())
            arm();
    }
    // Called when the source closed: the peer is closed once everything queued was sent.
    void closeWhenDone()
    {
        // Reads what came in before the disconnect signal, so the last bytes of the source are
        // queued too.
        take();
        closing_ = true;
        if (queue_.empty())
            to_->disconnectFromHost();
    }

private:
    struct Chunk {
        qint64 due;
        QByteArray bytes;
    };
    // Sleeps only until the front chunk is due, and not at all when it is already late.
    void arm() { timer_.start(int(std::max<qint64>(0, queue_.front().due - clock_.elapsed()))); }
    void flush()
    {
        const qint64 now = clock_.elapsed();
        // Sends every chunk due by now in one pass; in the example above, the firing at 60 ms
        // writes the first chunk and re-arms for the remaining 20 ms.
        while (!queue_.empty() && queue_.front().due <= now) {
            to_->write(queue_.front().bytes);
            queue_.pop_front();
        }
        if (!queue_.empty())
            arm();
        else if (closing_)
            to_->disconnectFromHost();
    }

    QTcpSocket *from_;
    QTcpSocket *to_;
    int delayMs_;
    QElapsedTimer clock_;
    QTimer timer_;
    std::deque<Chunk> queue_;
    bool closing_ = false;
};

} // namespace

class LatencyProxyWorker : public QObject {
public:
    LatencyProxyWorker(QString host, quint16 port, int oneWayMs)
        : host_(std::move(host)), port_(port), oneWayMs_(oneWayMs) {}

    quint16 listen()
    {
        server_ = new QTcpServer(this);
        connect(server_, &QTcpServer::newConnection, this, [this] { accept(); });
        return server_->listen(QHostAddress::LocalHost, 0) ? server_->serverPort() : 0;
    }

private:
    void accept()
    {
        while (QTcpSocket *client = server_->nextPendingConnection()) {
            auto *upstream = new QTcpSocket(client);
            upstream->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            auto *up = new DelayedPipe(client, upstream, oneWayMs_, client);
            auto *down = new DelayedPipe(upstream, client, oneWayMs_, client);
            // Bytes the client sends before the upstream connection is up wait in the socket.
            connect(upstream, &QTcpSocket::connected, up, [up] { up->take(); });
            connect(client, &QTcpSocket::disconnected, up, [up] { up->closeWhenDone(); });
            connect(upstream, &QTcpSocket::disconnected, down, [down] { down->closeWhenDone(); });
            // If the target fails, the client is closed at once only when no reply bytes still
            // wait for it.
            connect(upstream, &QTcpSocket::errorOccurred, client, [client, down](auto) {
                if (down->idle())
                    client->disconnectFromHost();
            });
            upstream->connectToHost(host_, port_);
        }
    }

    QString host_;
    quint16 port_;
    int oneWayMs_;
    QTcpServer *server_ = nullptr;
};

LatencyProxy::LatencyProxy(const QString &targetHost, quint16 targetPort, int roundTripMs)
    : roundTripMs_(roundTripMs)
{
    // Half the round trip per direction, by integer division: 101 ms gives 50 ms each way.
    worker_ = new LatencyProxyWorker(targetHost, targetPort, roundTripMs / 2);
    worker_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
    std::promise<quint16> listening;
    // The functor runs in the worker's thread; the reference to the local promise stays valid
    // because the constructor waits on its future right after.
    QMetaObject::invokeMethod(worker_, [this, &listening] { listening.set_value(worker_->listen()); });
    port_ = listening.get_future().get();
}

LatencyProxy::~LatencyProxy()
{
    thread_.quit();
    thread_.wait();
}

} // namespace qf::test
