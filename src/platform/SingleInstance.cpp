#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace qf {

SingleInstance::SingleInstance(const QString &home, QObject *parent) : QObject(parent)
{
    const QString canonical = QDir(home).absolutePath();
    const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    serverName_ = QStringLiteral("quillfence-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
    QDir().mkpath(canonical);
    lock_ = std::make_unique<QLockFile>(canonical + QStringLiteral("/.quillfence.lock"));
    lock_->setStaleLockTime(0);   // a lock is stale only when its process is gone
}

SingleInstance::~SingleInstance()
{
    if (server_)
        server_->close();
}

bool SingleInstance::acquire()
{
    return lock_->tryLock(0);
}

bool SingleInstance::activateRunning()
{
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write("show\n");
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::listen()
{
    server_ = new QLocalServer(this);
    QLocalServer::removeServer(serverName_);
    server_->listen(serverName_);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            emit activationRequested();
        }
    });
}

} // namespace qf
