/*
 * Keeps one running copy per home folder and hands later starts over to it. The constructor
 * derives two things from the folder's absolute path: a lock file inside the folder, and a local
 * socket name built from the user id and a hash of that path. acquire() tries the lock once. A
 * start that fails can call activateRunning() to send a single "show <token>" line to the holder's
 * server. The holder calls listen(), and each incoming connection then gives at most one
 * activationRequested signal: on its first full line, or when it closes.
 */
#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <memory>

#include <unistd.h>

namespace qf {

SingleInstance::SingleInstance(const QString &home, QObject *parent) : QObject(parent)
{
    const QString canonical = QDir(home).absolutePath();
    // Only the first 16 hex digits of the SHA-1 are kept, so user 1000 gets "quillfence-1000-"
    // followed by 16 hex digits. Other users and other folders get other names.
    const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    serverName_ = QStringLiteral("quillfence-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
    // The folder must exist before QLockFile can create its file inside it.
    QDir().mkpath(canonical);
    lockPath_ = canonical + QStringLiteral("/.quillfence.lock");
    lock_ = std::make_unique<QLockFile>(lockPath_);
    lock_->setStaleLockTime(0);   // a lock is stale only when its process is gone
}

SingleInstance::~SingleInstance()
{
    // Closing stops the listening; the server object itself goes away with this object, its
    // parent.
    if (server_)
        server_->close();
}

bool SingleInstance::acquire()
{
    // A timeout of 0 tries once and returns at once. On false, heldByAnother() tells a live holder
    // apart from a lock file that could not be written.
    return lock_->tryLock(0);
}

bool SingleInstance::heldByAnother() const
{
    return lock_->error() == QLockFile::LockFailedError;
}

QByteArray SingleInstance::startToken()
{
    // DESKTOP_STARTUP_ID is used only when XDG_ACTIVATION_TOKEN is unset or empty.
    QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    if (token.isEmpty())
        token = qgetenv("DESKTOP_STARTUP_ID");
    return token;
}

bool SingleInstance::activateRunning(const QByteArray &token)
{
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    // No server within one second gives false, as when the holder is a copy that never called
    // listen().
    if (!socket.waitForConnected(1000))
        return false;
    // One line; a token is printable ASCII, anything else is dropped rather than sent.
    QByteArray clean;
    // Only bytes from '!' to '~' are kept, so "a b\n" becomes "ab" and a token can never split or
    // end the line early.
    for (char c : token)
        if (c > ' ' && c < 127)
            clean += c;
    // With "show " and the newline, the line is at most 518 bytes, below the 600 the listener
    // reads.
    socket.write("show " + clean.left(512) + "\n");
    socket.flush();
    // This also counts as written when nothing was left queued to wait for.
    const bool written = socket.waitForBytesWritten(1000) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    // The wait is needed only when the disconnect did not finish at once.
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    return written;
}

void SingleInstance::listen()
{
    server_ = new QLocalServer(this);
    // This clears a socket left behind by a copy that ended without closing it; such a socket
    // would make listen() fail.
    QLocalServer::removeServer(serverName_);
    server_->listen(serverName_);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *s = server_->nextPendingConnection()) {
            // Every connection is one request, answered once: on its line, or when it closes
            // before sending one (an older copy, or a write cut short).
            auto answered = std::make_shared<bool>(false);
            auto answer = [this, s, answered](bool closing) {
                if (*answered)
                    return;
                // A readyRead without a complete line waits for more data.
                if (!closing && !s->canReadLine())
                    return;
                *answered = true;
                QByteArray line = s->readLine(600).trimmed();
                QByteArray token;
                // Any other line, and a connection closed without data, still emits, with an empty
                // token.
                if (line.startsWith("show "))
                    token = line.mid(5).trimmed();
                emit activationRequested(token);
            };
            connect(s, &QLocalSocket::readyRead, this, [answer] { answer(false); });
            connect(s, &QLocalSocket::disconnected, this, [answer, s] {
                answer(true);
                s->deleteLater();
            });
            // Data can already be buffered before the connections above were made.
            answer(false);
            // A client may have written and gone before this point, and then disconnected never
            // fires, so the socket is answered and freed here.
            if (s->state() == QLocalSocket::UnconnectedState) {
                answer(true);
                s->deleteLater();
            }
        }
    });
}

} // namespace qf
