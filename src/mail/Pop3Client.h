// The POP3 client of a mailbox session (RFC 1939): connect and log in with USER/PASS, then
// STAT, CAPA, LIST, NOOP, TOP, RETR, DELE and QUIT. Every refusal or failure is a SessionError.
// Commands go out through one ordered stream: with the server's PIPELINING (RFC 2449) the
// headers of the next messages of a walk are asked for ahead, and every other command is
// sent behind them and answered after their replies, which are read and kept (or dropped).
#pragma once
#include "mail/LineTransport.h"
#include "mail/Pop3CommandStream.h"
#include "mail/SaslOAuth.h"

#include <QByteArray>
#include <QList>
#include <QVector>

#include <map>

namespace qf {

class Pop3Client {
public:
    // Bounds on replies (Pop3CommandStream).
    static constexpr qint64 kMaxTopBytes = Pop3CommandStream::kMaxTopBytes;
    static constexpr qint64 kMaxRetrBytes = Pop3CommandStream::kMaxRetrBytes;
    // listAll() holds a size for every message; a larger STAT count is listed one by one.
    static constexpr int kMaxListedMessages = 2'000'000;
    // TOPs of a walk asked for and not yet taken, with PIPELINING: enough to keep a 50 ms
    // link busy, few enough that the headers held ahead stay small (at most this many times
    // kMaxTopBytes from a hostile server, a few hundred kilobytes from a real one).
    static constexpr int kPipelineDepth = 128;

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
    // An access token to sign in with (SASL OAUTHBEARER or XOAUTH2, Pop3OAuthSignIn.cpp)
    // instead of the password; none: the password.
    void setOAuth(const OAuthCredentials &credentials) { oauth_ = credentials; }

    // Connects, reads the greeting, with options().startTls switches to TLS by STLS (not
    // offered or refused: Refused with a userText, nothing more sent), and signs in: AUTH
    // PLAIN where an encrypted connection's CAPA offers it, else USER and PASS (with
    // setOAuth(), AUTH OAUTHBEARER or XOAUTH2 instead: Pop3OAuthSignIn.cpp). Login and
    // password are sent as given (the engine passes UTF-8). A login or password
    // holding CR, LF or NUL is refused before anything is sent (Usage). On any failure the
    // connection is dropped and SessionError is thrown.
    void connectAndLogin();
    bool isConnected() const;

    Stat stat();                          // "STAT"
    // "CAPA": the capability names (first word of each line, upper case), asked once per
    // connection. A server that refuses it has none; that is not an error.
    const QList<QByteArray> &capabilities();
    bool pipelining();                    // capabilities() holds "PIPELINING"
    // "LIST": the sizes of messages 1..count (index k - 1); -1 where the listing has no
    // entry for a message or its size is not a number. The vector ends at the last entry
    // given, so it may be shorter than count. A refusal throws Refused and keeps
    // the connection.
    QVector<qint64> listAll(int count);
    void noop();                          // "NOOP"
    // "TOP n lines": header (and lines of body), CR LF lines. A reply over kMaxTopBytes is
    // read to its end and dropped: SessionError(TooLarge) with the connection kept.
    QByteArray top(int n, int lines = 0);
    // "RETR n": the whole message, CR LF lines. Over kMaxRetrBytes: read to its end and
    // dropped, SessionError(TooLarge) with the connection kept.
    QByteArray retr(int n);
    qint64 list(int n);                   // "LIST n": size in octets, -1 when it is not a number
    void dele(int n);                     // "DELE n"

    // Commands in the walk's stream that nobody waits for, where the server announces
    // PIPELINING (pipelinesCommands()); each reply is still read in its turn and checked.
    bool pipelinesCommands() { return readAheadAllowed_ && pipelining(); }
    // "DELE n" sent without a wait. A refusal read later drops the connection
    // (SessionError Refused), so no QUIT commits a conversation that lost a deletion.
    // Without pipelining it is dele(n).
    void deleAhead(int n);
    // "RETR n" sent without a wait; its reply is kept until takeRetr(). Pipelining only.
    qint64 retrAhead(int n);
    // The reply to retrAhead() has been read already (no wait to take it).
    bool retrArrived(qint64 ticket) const { return stream_.isKept(ticket); }
    // The message asked for by retrAhead(), read now if it has not come yet. A refusal is
    // Refused and a message over kMaxRetrBytes TooLarge, both with the connection kept.
    QByteArray takeRetr(qint64 ticket);
    // Reads every reply still due (each checked against its command) and makes sure no
    // extra one came. A conversation out of step throws SessionError(OutOfStep) with the
    // connection dropped, so no QUIT can commit its DELEs.
    void settle();
    // "QUIT" (the server then removes the messages marked by DELE) and close, sent only once
    // settle() found every reply in step. The client is disconnected afterwards even when
    // this throws.
    void quit();
    // Closes the socket without "QUIT": messages marked by DELE stay. Safe from a handler
    // while a command waits (that command then throws SessionError Closed).
    void abort();

    // A walk over the headers of messages in ascending order, up to `last`: once top(n, 0)
    // is asked for, "TOP m 0" for the following messages and "LIST m" after each (its echo
    // of m ties the TOP reply before it to m) are sent ahead, in batches, kPipelineDepth TOPs at most, when the server
    // announces PIPELINING; without it nothing is sent ahead. With `keepAliveEvery` > 0 a
    // "NOOP" goes ahead of every TOP m with m a multiple of it, and noop() called after
    // message m - 1 was taken reads its reply. Asks CAPA if it was not asked yet.
    void startReadAhead(int last, int keepAliveEvery = 0);
    // Off: one command at a time even where the server announces PIPELINING (a server whose
    // pipelining misbehaves; a comparison with the plain conversation). On by default.
    void setReadAheadAllowed(bool allowed) { readAheadAllowed_ = allowed; }
    bool readAheadAllowed() const { return readAheadAllowed_; }
    // Ends the walk: nothing more is sent ahead, and replies still due are dropped unread
    // until the next command reads past them.
    void stopReadAhead();

    void setTrace(bool on) { transport_.setTrace(on); }
    LineTransport &transport() { return transport_; }

private:
    using Kind = Pop3CommandStream::Kind;
    using Reply = Pop3CommandStream::Reply;

    static QByteArray messageOf(const Reply &r);
    Reply exchange(Kind kind, const QByteArray &line, const QByteArray &traceText = {}, int count = 0);
    QByteArray command(const QByteArray &line, const QByteArray &traceText = {});
    qint64 takeAhead(std::map<int, qint64> &ahead, int n);
    void sendAhead();
    bool walking() const { return aheadLast_ > 0; }
    void startTls();
    void signInOAuth();
    QByteArray authenticateOAuth(OAuthMechanism mechanism, const QByteArray &token);
    void forgetCapabilities();
    const QList<QByteArray> &saslMechanisms();
    void resetStream();
    static void checkMessageNumber(int n);
    [[noreturn]] static void refused(const Reply &r);

    LineTransport transport_;
    TransportOptions options_;
    QByteArray login_;
    QByteArray password_;
    OAuthCredentials oauth_;

    Pop3CommandStream stream_{transport_};
    // The walk: message number -> id of its "TOP m 0" or "LIST m" sent ahead.
    std::map<int, qint64> topsAhead_;
    std::map<int, qint64> listsAhead_;
    std::map<int, qint64> noopsAhead_;   // by the message the NOOP goes before
    int aheadLast_ = 0;       // 0: no walk
    int aheadNext_ = 1;       // the next message to ask for ahead
    int aheadKeepAlive_ = 0;
    int lastTaken_ = 0;       // the last message whose TOP the walk handed out
    bool readAheadAllowed_ = true;

    bool capaAsked_ = false;
    QList<QByteArray> capabilities_;
    QList<QByteArray> sasl_;      // the mechanisms of CAPA's "SASL" line
};

} // namespace qf
