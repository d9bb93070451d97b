// The ordered command stream of a POP3 connection (RFC 1939 replies, RFC 2449 PIPELINING):
// commands are written as they come, and their replies are read strictly in the order the
// commands went out. A reply read while a later one is waited for is kept when its command
// was marked to keep, and dropped otherwise. Every read is bounded.
//
// Every reply is checked against the command in its place as it is read, kept or dropped
// alike: a status line must be "+OK" or "-ERR", "LIST k" and "UIDL k" must echo k, and bytes
// that arrive while no reply is due are extra. Anything out of step drops the connection
// with SessionError(OutOfStep): nothing asked on it may be committed by a QUIT.
#pragma once
#include "mail/LineTransport.h"

#include <QByteArray>
#include <QList>
#include <QVector>

#include <deque>
#include <map>
#include <set>

namespace qf {

class Pop3CommandStream {
public:
    // Bounds on multi-line replies: a header block from TOP, a whole message from RETR, a
    // CAPA reply; a LIST reply gets a base plus so many bytes a message of its STAT count.
    static constexpr qint64 kMaxTopBytes = 1024 * 1024;
    static constexpr qint64 kMaxRetrBytes = 64 * 1024 * 1024;
    static constexpr qint64 kMaxCapaBytes = 64 * 1024;
    static constexpr qint64 kListBaseBytes = 4096;
    static constexpr qint64 kListBytesPerMessage = 48;
    // A listing entry may name a message at most this far past the lines read before it.
    static constexpr qint64 kListLeap = 1024;

    // How a reply is read: a status line alone, or a status line and, when positive, the
    // multi-line body of TOP, RETR, CAPA or the bare LIST.
    enum class Kind { Status, Top, Retr, List, Capa };
    struct Reply {
        bool ok = false;
        QByteArray status;      // the status line
        QByteArray text;        // a multi-line reply's body, unstuffed, CR LF lines
        QVector<qint64> sizes;  // the bare LIST: size of message k at k - 1, -1 where missing or past the end
        bool tooLarge = false;  // a TOP or RETR body over its bound: read to its end, not kept
    };
    struct Command {
        QByteArray line;
        Kind kind = Kind::Status;
    };

    explicit Pop3CommandStream(LineTransport &transport) : transport_(transport) {}

    // Writes one command; its id. `count`: for the bare LIST, the STAT count it lists.
    qint64 send(Kind kind, const QByteArray &line, const QByteArray &traceText = {}, int count = 0);
    // Writes several commands in one write; their ids, in order.
    QVector<qint64> sendBatch(const QList<Command> &commands);
    // The reply to `id` is kept if it is read while a later one is waited for.
    void keep(qint64 id) { wanted_.insert(id); }
    // A kept reply to `id` has been read and waits to be taken.
    bool isKept(qint64 id) const { return kept_.count(id) > 0; }
    // Neither keeps nor holds the reply to `id` any more; it is dropped when read.
    void forget(qint64 id)
    {
        wanted_.erase(id);
        kept_.erase(id);
    }
    // A command nobody waits for (a DELE sent in the stream) whose refusal must not pass
    // unseen: a negative reply to `id` drops the connection with SessionError(Refused), so
    // no QUIT can commit what the conversation asked for after it.
    void requireOk(qint64 id) { mustSucceed_.insert(id); }
    // The reply to `id`: a kept one, or read now, after the replies due before it. A broken,
    // timed-out or overlong reply costs the connection: SessionError, nothing left due.
    Reply await(qint64 id);
    // Reads every reply still due (dropping those not kept), then makes sure nothing more
    // came: what a QUIT must wait for, so it commits nothing asked on a conversation out of
    // step. Throws SessionError (OutOfStep for extra bytes) with the connection dropped.
    void settle();
    // Forgets every kept reply and every mark to keep; the replies still due are dropped as
    // they are read.
    void dropKept();
    // Nothing due any more (the connection is gone).
    void reset();

    // RFC 1939 section 3: "+OK", alone or followed by a space.
    static bool isPositive(const QByteArray &line);
    static bool isNegative(const QByteArray &line);   // "-ERR", alone or followed by a space

private:
    struct Due {
        qint64 id = 0;
        Kind kind = Kind::Status;
        int count = 0;
        int echo = 0;   // "LIST k" / "UIDL k": the k its reply must name
    };
    Reply readReply(const Due &due);
    QByteArray readMultiLine(qint64 limit, bool *over = nullptr);
    void checkNothingExtra();
    [[noreturn]] void outOfStep(const QByteArray &why);
    QVector<qint64> readListing(int count);

    LineTransport &transport_;
    std::deque<Due> due_;          // commands whose replies are still to be read, in order
    std::map<qint64, Reply> kept_;
    std::set<qint64> wanted_;
    std::set<qint64> mustSucceed_;
    qint64 nextId_ = 1;
};

} // namespace qf
