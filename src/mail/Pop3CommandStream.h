// The ordered command stream of a POP3 connection (RFC 1939 replies, RFC 2449 PIPELINING):
// commands are written as they come, and their replies are read strictly in the order the
// commands went out. A reply read while a later one is waited for is kept when its command
// was marked to keep, and dropped otherwise. Every read is bounded.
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

    // How a reply is read: a status line alone, or a status line and, when positive, the
    // multi-line body of TOP, RETR, CAPA or the bare LIST.
    enum class Kind { Status, Top, Retr, List, Capa };
    struct Reply {
        bool ok = false;
        QByteArray status;      // the status line
        QByteArray text;        // a multi-line reply's body, unstuffed, CR LF lines
        QVector<qint64> sizes;  // the bare LIST: size of message k at k - 1, -1 where missing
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
    // The reply to `id`: a kept one, or read now, after the replies due before it. A broken,
    // timed-out or overlong reply costs the connection: SessionError, nothing left due.
    Reply await(qint64 id);
    // Forgets every kept reply and every mark to keep; the replies still due are dropped as
    // they are read.
    void dropKept();
    // Nothing due any more (the connection is gone).
    void reset();

    // RFC 1939 section 3: "+OK", alone or followed by a space.
    static bool isPositive(const QByteArray &line);

private:
    struct Due {
        qint64 id = 0;
        Kind kind = Kind::Status;
        int count = 0;
    };
    Reply readReply(const Due &due);
    QByteArray readMultiLine(qint64 limit);
    QVector<qint64> readListing(int count);

    LineTransport &transport_;
    std::deque<Due> due_;          // commands whose replies are still to be read, in order
    std::map<qint64, Reply> kept_;
    std::set<qint64> wanted_;
    qint64 nextId_ = 1;
};

} // namespace qf
