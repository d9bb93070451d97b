// A CR LF line transport over QSslSocket: plain TCP or TLS from the first byte, server
// certificate verified for the host name. Every wait runs a local event loop with the
// read time-out, so windows stay live; close() from any handler makes a waiting call fail.
#pragma once
#include "mail/SessionError.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>

class QSslSocket;
class QEventLoop;

namespace qf {

struct TransportOptions {
    QString host;
    quint16 port = 0;
    bool tls = false;
    int timeoutMs = 30000;      // read time-out; the mailbox's MB_TIMEOUT * 1000
    QString certsDir;           // extra trusted PEM files (the program folder's "certs")
};

class LineTransport : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxLine = 1024 * 1024;   // longer reply lines are a session error
    static constexpr qint64 kMaxBytes = 64 * 1024 * 1024;  // readBytes refuses larger counts

    explicit LineTransport(QObject *parent = nullptr);
    ~LineTransport() override;

    // Connects (and for TLS, handshakes and verifies). Throws SessionError.
    // The connect waits at most timeoutMs as well.
    void connectToHost(const TransportOptions &options);
    bool isConnected() const;

    void writeLine(const QByteArray &line);      // appends CR LF; throws SessionError
    // As writeLine, but the protocol trace shows `traceText` (a masked form) instead.
    void writeLine(const QByteArray &line, const QByteArray &traceText);
    // Several command lines in one write (a pipelined batch), each checked and traced as
    // writeLine does; throws SessionError.
    void writeLines(const QList<QByteArray> &lines);
    void writeRaw(const QByteArray &bytes);      // throws SessionError
    QByteArray readLine();                       // one line without CR LF; throws SessionError
    QByteArray readBytes(qint64 count);          // exactly count bytes (IMAP literals); throws
    // Reads and drops exactly count bytes, holding at most a chunk at a time; throws.
    void skipBytes(qint64 count);
    // Bytes received and not yet read: with nothing due from the server, a sign that the
    // conversation is out of step.
    bool hasUnreadBytes() const;

    // Drops the connection without any goodbye; safe from an event handler while another
    // call waits (that call then throws SessionError(Closed)).
    void close();

    // The system's trusted certificates, read once per process. The program calls it at
    // start-up so the first TLS connect of a check does not pay for it.
    static const QList<QSslCertificate> &systemCertificates();

    // Optional protocol log of lines sent and received (qDebug category "qf.mail.trace");
    // the clients mask passwords, and "PASS"/"LOGIN" lines are masked here as well.
    void setTrace(bool on) { trace_ = on; }

private:
    enum class Wait { Connected, Encrypted, Data };
    bool reached(Wait what) const;
    void waitFor(Wait what, const char *doing);
    [[noreturn]] void fail(SessionError::Kind kind, const QByteArray &message);
    [[noreturn]] void failNotConnected() const;
    void dropSocket();
    void traceLine(const char *direction, const QByteArray &line) const;
    qint64 unread() const { return buffer_.size() - pos_; }
    void pullAvailable(qint64 wantUnread);

    QSslSocket *socket_ = nullptr;
    QByteArray buffer_;           // received bytes; those before pos_ are consumed
    qint64 pos_ = 0;
    TransportOptions options_;
    QPointer<QEventLoop> loop_;
    QByteArray sslErrorText_;
    bool trace_ = false;
    bool closing_ = false;
};

} // namespace qf
