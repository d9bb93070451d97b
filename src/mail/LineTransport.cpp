/*
 * Carries a line-based mail conversation over one QSslSocket, plain or TLS, blocking each call in
 * a nested event loop until it is done. connectToHost builds the socket and waits for the
 * connection or the handshake. The write methods refuse line breaks and trace each line. readLine,
 * readBytes and skipBytes take bytes from buffer_, where pos_ marks the consumed prefix, and they
 * pull from the socket only as much as the current request needs. A time-out, an overlong line or
 * a lost connection goes through fail, which drops the socket and clears the buffer before
 * throwing. close() or the destructor quits a running wait so that the blocked call throws.
 */
#include "mail/LineTransport.h"

#include "platform/Codec.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

Q_LOGGING_CATEGORY(lcMailTrace, "qf.mail.trace")

namespace qf {

namespace {

// Qt's own socket buffer is capped so that a flood from the server waits in the kernel,
// not in our memory, until a reader asks for it.
constexpr qint64 kSocketBuffer = 256 * 1024;
// Files in the certs folder larger than this are skipped without being read.
constexpr qint64 kMaxCertFile = 1024 * 1024;
// Trace lines are cut to this many bytes, with the full size appended.
constexpr int kMaxTraceLine = 400;

// Reads every readable file in dir in name order as PEM and appends whatever
// QSslCertificate::fromData returns; an empty dir adds nothing.
QList<QSslCertificate> extraCertificates(const QString &dir)
{
    QList<QSslCertificate> certs;
    if (dir.isEmpty())
        return certs;
    const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo &info : files) {
        if (info.size() > kMaxCertFile)
            continue;
        QFile file(info.filePath());
        if (file.open(QIODevice::ReadOnly))
            certs += QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    }
    return certs;
}

QByteArray hostPort(const TransportOptions &o)
{
    // Joins the host, converted with toWin1251, and the port: host h on port 993 gives "h:993".
    return toWin1251(o.host) + ':' + QByteArray::number(o.port);
}

// A safety net for the protocol log: the clients already pass masked trace texts.
QByteArray maskSecrets(const QByteArray &line)
{
    // A line starting with PASS in any case keeps its first five bytes and hides the rest: "pass
    // secret" becomes "pass ****".
    if (line.size() >= 5 && line.left(5).toUpper() == "PASS ")
        return line.left(5) + "****";
    const QList<QByteArray> words = line.split(' ');
    // For a tag followed by LOGIN and at least one argument, the tag and command stay and every
    // argument is hidden: "a1 LOGIN user pw" becomes "a1 LOGIN ****".
    if (words.size() > 2 && words.at(1).toUpper() == "LOGIN")
        return words.at(0) + ' ' + words.at(1) + " ****";
    return line;
}

} // namespace

LineTransport::LineTransport(QObject *parent) : QObject(parent) {}

const QList<QSslCertificate> &LineTransport::systemCertificates()
{
    // Reading the system's trust store takes ~100 ms; once per process, not per connect,
    // so a check's connects do not stall the windows.
    static const QList<QSslCertificate> certs = QSslConfiguration::systemCaCertificates();
    return certs;
}

LineTransport::~LineTransport()
{
    // With closing_ set, a waitFor woken by the quit fails with Closed instead of touching the
    // socket again.
    closing_ = true;
    if (loop_)
        loop_->quit();
    if (socket_) {
        // Disconnecting first keeps abort from delivering sslErrors into the lambda that writes
        // this object's members.
        socket_->disconnect(this);
        socket_->abort();
    }
}

void LineTransport::connectToHost(const TransportOptions &options)
{
    // A running wait means a call is blocked inside its loop; reconnecting from a handler would
    // swap the socket under it, so it is refused.
    if (loop_)
        throw SessionError(SessionError::Kind::Usage, "transport busy");
    // The old connection is dropped and the per-connection state is reset before the options are
    // checked, so a rejected call still leaves no old socket behind.
    dropSocket();
    closing_ = false;
    buffer_.clear();
    pos_ = 0;
    sslErrorText_.clear();
    options_ = options;
    if (options.host.isEmpty() || options.port == 0)
        throw SessionError(SessionError::Kind::Usage, "no host or port");
    if (options.tls && !QSslSocket::supportsSsl())
        throw SessionError(SessionError::Kind::Network, "TLS is not available on this system");

    socket_ = new QSslSocket(this);
    socket_->setReadBufferSize(kSocketBuffer);
    if (options.tls) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // Trusted roots are the cached system store plus the PEM files of certsDir, which are
        // re-read on each connect.
        config.setCaCertificates(systemCertificates() + extraCertificates(options.certsDir));
        // Verification is never switched off: a self-signed server is trusted by putting
        // its certificate into the certs folder.
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        socket_->setSslConfiguration(config);
        socket_->setPeerVerifyName(options.host);
        // The handler only records the errors, so the handshake is not told to ignore them;
        // waitFor later reports this text instead of the socket's own error.
        connect(socket_, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
            QStringList texts;
            for (const QSslError &e : errors)
                texts << e.errorString();
            sslErrorText_ = toWin1251(texts.join(QStringLiteral("; ")));
        });
        traceLine("--", "connecting with TLS to " + hostPort(options));
        socket_->connectToHostEncrypted(options.host, options.port);
        // Waits until the socket is encrypted, not merely connected, so the handshake and
        // verification finish within the time-out or throw.
        waitFor(Wait::Encrypted, "connect");
    } else {
        traceLine("--", "connecting to " + hostPort(options));
        socket_->connectToHost(options.host, options.port);
        waitFor(Wait::Connected, "connect");
    }
}

bool LineTransport::isConnected() const
{
    // A TLS connection counts as connected only once it is encrypted, so no command is written in
    // clear before the handshake ends.
    return socket_ && !closing_ && socket_->state() == QAbstractSocket::ConnectedState
           && (!options_.tls || socket_->isEncrypted());
}

void LineTransport::writeLine(const QByteArray &line)
{
    // The trace shows the line after maskSecrets.
    writeLine(line, maskSecrets(line));
}

void LineTransport::writeLine(const QByteArray &line, const QByteArray &traceText)
{
    // A line break inside a command would let a value smuggle in a second command.
    if (line.contains('\r') || line.contains('\n'))
        throw SessionError(SessionError::Kind::Usage, "line break inside a command");
    // Throws Closed after close() and Network otherwise.
    if (!isConnected())
        failNotConnected();
    traceLine("C:", traceText);
    // A write error goes through fail and drops the connection; flush then pushes the bytes on
    // without waiting for the server.
    if (socket_->write(line + "\r\n") < 0)
        fail(SessionError::Kind::Network, "write failed: " + toWin1251(socket_->errorString()));
    socket_->flush();
}

void LineTransport::writeLines(const QList<QByteArray> &lines)
{
    QByteArray bytes;
    // Every line is checked before anything is written, so one bad line leaves the whole batch
    // unsent.
    for (const QByteArray &line : lines) {
        if (line.contains('\r') || line.contains('\n'))
            throw SessionError(SessionError::Kind::Usage, "line break inside a command");
        bytes += line + "\r\n";
    }
    if (!isConnected())
        failNotConnected();
    for (const QByteArray &line : lines)
        traceLine("C:", maskSecrets(line));
    if (socket_->write(bytes) < 0)
        fail(SessionError::Kind::Network, "write failed: " + toWin1251(socket_->errorString()));
    socket_->flush();
}

void LineTransport::writeRaw(const QByteArray &bytes)
{
    if (!isConnected())
        failNotConnected();
    // Raw data is traced only by its size.
    traceLine("C:", "<" + QByteArray::number(bytes.size()) + " bytes>");
    if (socket_->write(bytes) < 0)
        fail(SessionError::Kind::Network, "write failed: " + toWin1251(socket_->errorString()));
    socket_->flush();
}

QByteArray LineTransport::readLine()
{
    // Everything unread is part of the current line whenever more is pulled in, so the
    // cap on unread bytes is the line limit plus its CR LF.
    constexpr qint64 cap = kMaxLine + 2;
    // scanned records how far the buffer has already been searched, so each pass looks for LF only
    // in newly pulled bytes.
    qint64 scanned = 0;
    for (;;) {
        const qint64 lf = buffer_.indexOf('\n', pos_ + scanned);
        if (lf >= 0) {
            qint64 end = lf;
            // A bare LF also ends a line; a CR directly before it is removed.
            if (end > pos_ && buffer_.at(end - 1) == '\r')
                --end;
            // The limit counts the line without CR LF: exactly 1048576 bytes are accepted, and one
            // byte more fails.
            if (end - pos_ > kMaxLine)
                fail(SessionError::Kind::TooLarge, "reply line too long");
            QByteArray line = buffer_.mid(pos_, end - pos_);
            pos_ = lf + 1;
            // The consumed prefix is removed only when it is over 64 KiB and more than half the
            // buffer (pos_ 70000 of 100000 bytes is removed), so short lines do not shift the
            // buffer every time.
            if (pos_ > 64 * 1024 && pos_ * 2 > buffer_.size()) {
                buffer_.remove(0, pos_);
                pos_ = 0;
            }
            traceLine("S:", line);
            return line;
        }
        scanned = unread();
        // If cap unread bytes (1048578) contain no LF, the line cannot fit and the call fails.
        if (unread() >= cap)
            fail(SessionError::Kind::TooLarge, "reply line too long");
        if (!socket_ || closing_)
            failNotConnected();
        // Waits only when the socket has nothing queued; otherwise it pulls right away.
        if (socket_->bytesAvailable() <= 0)
            waitFor(Wait::Data, "read");
        // Pulls at most enough to bring unread up to cap, so the rest stays in the socket.
        pullAvailable(cap);
    }
}

QByteArray LineTransport::readBytes(qint64 count)
{
    if (count < 0)
        throw SessionError(SessionError::Kind::Protocol, "negative byte count");
    // Checked before anything is read, so an announced size over 64 MiB drops the connection
    // without buffering any data.
    if (count > kMaxBytes)
        fail(SessionError::Kind::TooLarge, "announced data too large: " + QByteArray::number(count));
    while (unread() < count) {
        if (!socket_ || closing_)
            failNotConnected();
        if (socket_->bytesAvailable() <= 0)
            waitFor(Wait::Data, "read");
        // Pulls only up to count unread bytes, so bytes of the next response stay in the socket.
        pullAvailable(count);
    }
    QByteArray bytes = buffer_.mid(pos_, count);
    pos_ += count;
    // After the data is taken, the consumed prefix is always removed, so buffer_ keeps only what
    // follows it.
    buffer_.remove(0, pos_);
    pos_ = 0;
    traceLine("S:", "<" + QByteArray::number(count) + " bytes>");
    return bytes;
}

void LineTransport::skipBytes(qint64 count)
{
    if (count < 0)
        throw SessionError(SessionError::Kind::Protocol, "negative byte count");
    // Skipped data passes through buffer_ in pieces of at most 256 KiB, so a huge literal is never
    // held in memory all at once.
    constexpr qint64 kChunk = 256 * 1024;
    const qint64 total = count;
    while (count > 0) {
        // Pulls only when buffer_ is empty; bytes already buffered are dropped first.
        if (unread() == 0) {
            if (!socket_ || closing_)
                failNotConnected();
            if (socket_->bytesAvailable() <= 0)
                waitFor(Wait::Data, "read");
            pullAvailable(qMin(count, kChunk));
        }
        const qint64 n = qMin(unread(), count);
        pos_ += n;
        count -= n;
        buffer_.remove(0, pos_);
        pos_ = 0;
    }
    traceLine("S:", "<" + QByteArray::number(total) + " bytes skipped>");
}

bool LineTransport::hasUnreadBytes() const
{
    // Counts bytes still queued in the socket as well as those in buffer_.
    return unread() > 0 || (socket_ && !closing_ && socket_->bytesAvailable() > 0);
}

void LineTransport::close()
{
    // With closing_ set, a call waiting in waitFor fails with Closed rather than Network once its
    // loop quits.
    closing_ = true;
    dropSocket();
    buffer_.clear();
    pos_ = 0;
    if (loop_)
        loop_->quit();
}

void LineTransport::pullAvailable(qint64 wantUnread)
{
    const qint64 room = wantUnread - unread();
    // Takes at least one byte even when unread already meets wantUnread; with wantUnread 10, 4
    // unread and 100 available, it pulls 6.
    const qint64 n = qMin(socket_->bytesAvailable(), qMax<qint64>(room, 1));
    if (n <= 0)
        return;
    const qint64 old = buffer_.size();
    buffer_.resize(old + n);
    const qint64 got = socket_->read(buffer_.data() + old, n);
    // On a read error (-1) the buffer shrinks back to its old size.
    buffer_.resize(old + qMax<qint64>(got, 0));
}

bool LineTransport::reached(Wait what) const
{
    switch (what) {
    case Wait::Connected:
        return socket_->state() == QAbstractSocket::ConnectedState;
    case Wait::Encrypted:
        return socket_->isEncrypted();
    case Wait::Data:
        // Data means bytes queued in the socket, not in buffer_.
        return socket_->bytesAvailable() > 0;
    }
    return false;
}

void LineTransport::waitFor(Wait what, const char *doing)
{
    // A time-out of zero or less becomes 1 ms; one deadline covers every pass of this wait, not
    // each pass separately.
    const QDeadlineTimer deadline(qMax(options_.timeoutMs, 1));
    for (;;) {
        if (closing_ || !socket_)
            failNotConnected();
        if (reached(what))
            return;
        // A socket back in UnconnectedState means the connect failed or the server hung up; a
        // recorded certificate error replaces the generic reason.
        if (socket_->state() == QAbstractSocket::UnconnectedState) {
            QByteArray why = what == Wait::Data ? QByteArray("connection closed by the server")
                                                : toWin1251(socket_->errorString());
            if (!sslErrorText_.isEmpty())
                why = "certificate not accepted: " + sslErrorText_;
            fail(SessionError::Kind::Network, QByteArray(doing) + " " + hostPort(options_) + ": " + why);
        }
        if (deadline.hasExpired())
            fail(SessionError::Kind::Timeout, QByteArray(doing) + " " + hostPort(options_) + ": timed out");

        // Each pass runs a fresh event loop until a socket signal or the remaining time ends it,
        // then checks everything again from the top.
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(qMax<qint64>(deadline.remainingTime(), 0));
        QSslSocket *s = socket_;
        connect(s, &QSslSocket::readyRead, &loop, &QEventLoop::quit);
        connect(s, &QSslSocket::connected, &loop, &QEventLoop::quit);
        connect(s, &QSslSocket::encrypted, &loop, &QEventLoop::quit);
        connect(s, &QSslSocket::disconnected, &loop, &QEventLoop::quit);
        connect(s, &QSslSocket::errorOccurred, &loop, &QEventLoop::quit);
        connect(s, &QSslSocket::stateChanged, &loop, &QEventLoop::quit);
        // While set, loop_ marks the transport busy for connectToHost and lets close() or the
        // destructor quit this loop from a handler.
        loop_ = &loop;
        loop.exec();
        loop_ = nullptr;
    }
}

void LineTransport::fail(SessionError::Kind kind, const QByteArray &message)
{
    // After a time-out, an overlong line or a broken connection the conversation is out of
    // step with the server; the connection is dropped so the next command cannot misread it.
    traceLine("--", message);
    dropSocket();
    buffer_.clear();
    pos_ = 0;
    throw SessionError(kind, message);
}

void LineTransport::failNotConnected() const
{
    // Closed follows close() or destruction; Network means the socket is simply absent.
    if (closing_)
        throw SessionError(SessionError::Kind::Closed, "connection closed");
    throw SessionError(SessionError::Kind::Network, "not connected");
}

void LineTransport::dropSocket()
{
    if (!socket_)
        return;
    QSslSocket *s = socket_;
    socket_ = nullptr;
    s->disconnect(this);
    s->abort();
    // deleteLater rather than delete, since close() may run from a handler while the socket is
    // still delivering its signals.
    s->deleteLater();
}

void LineTransport::traceLine(const char *direction, const QByteArray &line) const
{
    // With tracing off, nothing is built or logged.
    if (!trace_)
        return;
    // A cut line ends with its full size: a 1000-byte line shows 400 bytes, then "... (1000
    // bytes)".
    QByteArray shown = line.left(kMaxTraceLine);
    if (line.size() > kMaxTraceLine)
        shown += "... (" + QByteArray::number(line.size()) + " bytes)";
    qCDebug(lcMailTrace).noquote() << direction << fromWin1251(shown);
}

} // namespace qf
