// The POP3 client of a mailbox session (RFC 1939): connect and log in with USER/PASS, then
// STAT, NOOP, TOP, RETR, LIST, DELE and QUIT. Every refusal or failure is a SessionError.
#pragma once
#include "mail/LineTransport.h"

#include <QByteArray>

namespace qf {

class Pop3Client {
public:
    // Bounds on multi-line replies: a header block from TOP and a whole message from RETR.
    static constexpr qint64 kMaxTopBytes = 1024 * 1024;
    static constexpr qint64 kMaxRetrBytes = 64 * 1024 * 1024;

    struct Stat {
        qint32 count = 0;   // messages in the maildrop
        qint64 size = 0;    // their total size in octets
    };

    Pop3Client();
    ~Pop3Client();
    Pop3Client(const Pop3Client &) = delete;
    Pop3Client &operator=(const Pop3Client &) = delete;

    // Host, port, TLS, read time-out and trusted-certificate folder for the next connect.
    void setOptions(const TransportOptions &options) { options_ = options; }
    const TransportOptions &options() const { return options_; }
    void setUsername(const QByteArray &login) { login_ = login; }
    void setPassword(const QByteArray &password) { password_ = password; }

    // Connects, reads the greeting and logs in with USER and PASS. A login or password
    // holding CR, LF or NUL is refused before anything is sent (Usage). On any failure the
    // connection is dropped and SessionError is thrown.
    void connectAndLogin();
    bool isConnected() const;

    Stat stat();                          // "STAT"
    void noop();                          // "NOOP"
    QByteArray top(int n, int lines = 0); // "TOP n lines": header (and lines of body), CR LF lines
    QByteArray retr(int n);               // "RETR n": the whole message, CR LF lines
    qint64 list(int n);                   // "LIST n": size in octets, -1 when it is not a number
    void dele(int n);                     // "DELE n"
    // "QUIT" (the server then removes the messages marked by DELE) and close. The client
    // is disconnected afterwards even when this throws.
    void quit();
    // Closes the socket without "QUIT": messages marked by DELE stay. Safe from a handler
    // while a command waits (that command then throws SessionError Closed).
    void abort();

    void setTrace(bool on) { transport_.setTrace(on); }
    LineTransport &transport() { return transport_; }

private:
    QByteArray command(const QByteArray &line, const QByteArray &traceText = {});
    QByteArray readStatus();
    QByteArray readMultiLine(qint64 limit);
    static void checkMessageNumber(int n);

    LineTransport transport_;
    TransportOptions options_;
    QByteArray login_;
    QByteArray password_;
};

} // namespace qf
