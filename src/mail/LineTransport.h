// A CR LF line transport over QSslSocket: plain TCP or TLS from the first byte, server
// certificate verified for the host name. Every wait runs a local event loop with the
// read time-out, so windows stay live; close() from any handler makes a waiting call fail.
#pragma once
#include "mail/SessionError.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class QSslSocket;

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

    explicit LineTransport(QObject *parent = nullptr);
    ~LineTransport() override;

    // Connects (and for TLS, handshakes and verifies). Throws SessionError.
    void connectToHost(const TransportOptions &options);
    bool isConnected() const;

    void writeLine(const QByteArray &line);      // appends CR LF; throws SessionError
    void writeRaw(const QByteArray &bytes);      // throws SessionError
    QByteArray readLine();                       // one line without CR LF; throws SessionError
    QByteArray readBytes(qint64 count);          // exactly count bytes (IMAP literals); throws

    // Drops the connection without any goodbye; safe from an event handler while another
    // call waits (that call then throws SessionError(Closed)).
    void close();

    // Optional protocol log of lines sent and received; the clients mask passwords.
    void setTrace(bool on) { trace_ = on; }

private:
    // implementation is the mail layer's own
    void waitForData(const char *what);
    QSslSocket *socket_ = nullptr;
    QByteArray buffer_;
    TransportOptions options_;
    bool trace_ = false;
    bool closing_ = false;
};

} // namespace qf
