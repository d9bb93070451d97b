/*
 * Relays one loopback client's TCP connection to a fixed target. The client's bytes are split into
 * lines so the onClientLine hook can inspect or stop each one before it goes upstream, while each
 * server chunk passes through onServerData to the client unchanged. onNewConnection pairs the
 * accepted client with a fresh upstream socket, and fromClient and fromServer run on readyRead of
 * each side. Lines that arrive before the upstream connects queue in waiting_ and are flushed on
 * connected. When either side disconnects, the other is closed.
 */
#include "support/CommandTap.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace qf::test {

CommandTap::CommandTap(const QString &targetHost, quint16 targetPort, QObject *parent)
    : QObject(parent), host_(targetHost), targetPort_(targetPort), server_(new QTcpServer(this))
{
    connect(server_, &QTcpServer::newConnection, this, &CommandTap::onNewConnection);
    // Port 0 lets the system choose a free port, which port() then reports (0 if listening
    // failed).
    server_->listen(QHostAddress::LocalHost, 0);
}

CommandTap::~CommandTap() = default;

quint16 CommandTap::port() const
{
    return server_->isListening() ? server_->serverPort() : 0;
}

void CommandTap::onNewConnection()
{
    QTcpSocket *c = server_->nextPendingConnection();
    if (!c)
        return;
    // A second client while one is connected is aborted at once, since only one client/upstream
    // pair is kept.
    if (client_) {
        c->abort();
        c->deleteLater();
        return;
    }
    client_ = c;
    // Per-connection state is reset so bytes or a hold left by an earlier client cannot affect
    // this one.
    partial_.clear();
    waiting_.clear();
    holding_ = false;
    upstream_ = new QTcpSocket(this);
    connect(upstream_, &QTcpSocket::connected, this, [this] {
        if (!waiting_.isEmpty())
            upstream_->write(waiting_);
        waiting_.clear();
    });
    connect(upstream_, &QTcpSocket::readyRead, this, &CommandTap::fromServer);
    connect(upstream_, &QTcpSocket::disconnected, this, [this] {
        if (client_)
            client_->disconnectFromHost();
    });
    connect(client_, &QTcpSocket::readyRead, this, &CommandTap::fromClient);
    connect(client_, &QTcpSocket::disconnected, this, [this] {
        if (upstream_)
            upstream_->disconnectFromHost();
        if (client_)
            client_->deleteLater();
        client_ = nullptr;
    });
    upstream_->connectToHost(host_, targetPort_);
}

void CommandTap::fromClient()
{
    if (!client_)
        return;
    partial_ += client_->readAll();
    qsizetype nl;
    // Once holding_ is set the loop stops, and later bytes pile up in partial_ unsent; only a new
    // connection clears it.
    while (!holding_ && (nl = partial_.indexOf('\n')) >= 0) {
        // raw keeps the line ending, so the server gets exactly what the client sent, while the
        // hook sees it stripped: "QUIT\r\n" is sent as is and shown as "QUIT".
        const QByteArray raw = partial_.left(nl + 1);
        partial_.remove(0, nl + 1);
        QByteArray line = raw;
        line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (onClientLine && onClientLine(line) == Pass::Hold) {
            holding_ = true;
            break;
        }
        if (!upstream_)
            return;
        if (upstream_->state() == QAbstractSocket::ConnectedState)
            upstream_->write(raw);
        else
            waiting_ += raw;
    }
}

void CommandTap::fromServer()
{
    if (!upstream_)
        return;
    const QByteArray chunk = upstream_->readAll();
    if (onServerData)
        onServerData(chunk);
    if (client_)
        client_->write(chunk);
}

} // namespace qf::test
