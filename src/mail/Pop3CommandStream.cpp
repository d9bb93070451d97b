#include "mail/Pop3CommandStream.h"

#include <algorithm>

namespace qf {

bool Pop3CommandStream::isPositive(const QByteArray &line)
{
    return line.startsWith("+OK") && (line.size() == 3 || line.at(3) == ' ');
}

qint64 Pop3CommandStream::send(Kind kind, const QByteArray &line, const QByteArray &traceText, int count)
{
    try {
        if (traceText.isEmpty())
            transport_.writeLine(line);
        else
            transport_.writeLine(line, traceText);
    } catch (const SessionError &) {
        if (!transport_.isConnected())
            reset();
        throw;
    }
    const qint64 id = nextId_++;
    due_.push_back({id, kind, count});
    return id;
}

QVector<qint64> Pop3CommandStream::sendBatch(const QList<Command> &commands)
{
    QList<QByteArray> lines;
    for (const Command &c : commands)
        lines << c.line;
    try {
        transport_.writeLines(lines);
    } catch (const SessionError &) {
        if (!transport_.isConnected())
            reset();
        throw;
    }
    QVector<qint64> ids;
    for (const Command &c : commands) {
        ids << nextId_;
        due_.push_back({nextId_++, c.kind, 0});
    }
    return ids;
}

Pop3CommandStream::Reply Pop3CommandStream::await(qint64 id)
{
    for (;;) {
        if (const auto it = kept_.find(id); it != kept_.end()) {
            Reply r = std::move(it->second);
            kept_.erase(it);
            return r;
        }
        if (due_.empty())
            throw SessionError(SessionError::Kind::Usage, "no reply due");
        const Due due = due_.front();
        Reply r;
        try {
            r = readReply(due);
        } catch (const SessionError &) {
            // The transport or the reader dropped the connection, and with it every reply
            // still due.
            reset();
            throw;
        }
        if (!due_.empty())
            due_.pop_front();
        const bool wanted = wanted_.erase(due.id) > 0;
        if (due.id == id)
            return r;
        if (wanted)
            kept_[due.id] = std::move(r);
    }
}

void Pop3CommandStream::dropKept()
{
    kept_.clear();
    wanted_.clear();
}

void Pop3CommandStream::reset()
{
    due_.clear();
    dropKept();
}

Pop3CommandStream::Reply Pop3CommandStream::readReply(const Due &due)
{
    Reply r;
    r.status = transport_.readLine();
    r.ok = isPositive(r.status);
    if (!r.ok)
        return r;   // RFC 1939 section 3: a negative reply is never multi-line
    switch (due.kind) {
    case Kind::Status:
        break;
    case Kind::Top:
        r.text = readMultiLine(kMaxTopBytes);
        break;
    case Kind::Retr:
        r.text = readMultiLine(kMaxRetrBytes);
        break;
    case Kind::Capa:
        r.text = readMultiLine(kMaxCapaBytes);
        break;
    case Kind::List:
        r.sizes = readListing(due.count);
        break;
    }
    return r;
}

QByteArray Pop3CommandStream::readMultiLine(qint64 limit)
{
    // RFC 1939 section 3: lines end with CR LF, a line of one "." ends the reply, and a
    // line that starts with "." had one more "." put in front by the server.
    QByteArray text;
    for (;;) {
        QByteArray line = transport_.readLine();
        if (line == ".")
            return text;
        if (line.startsWith('.'))
            line.remove(0, 1);
        if (text.size() + line.size() + 2 > limit) {
            // The rest of the reply is still on its way; the conversation cannot go on.
            transport_.close();
            throw SessionError(SessionError::Kind::TooLarge,
                               "reply larger than " + QByteArray::number(limit) + " bytes");
        }
        text += line;
        text += "\r\n";
    }
}

QVector<qint64> Pop3CommandStream::readListing(int count)
{
    // RFC 1939 section 5: "msg size" a line. A listing longer than its messages need is not
    // a listing; it is read line by line, so it never sits in memory whole.
    const qint64 limit = std::min(kListBaseBytes + kListBytesPerMessage * qint64(count), kMaxRetrBytes);
    QVector<qint64> sizes(count, -1);
    qint64 read = 0;
    for (;;) {
        QByteArray line = transport_.readLine();
        if (line == ".")
            return sizes;
        if (line.startsWith('.'))
            line.remove(0, 1);
        read += line.size() + 2;
        if (read > limit) {
            transport_.close();
            throw SessionError(SessionError::Kind::TooLarge,
                               "listing larger than " + QByteArray::number(limit) + " bytes");
        }
        const QList<QByteArray> words = line.simplified().split(' ');
        bool okNumber = false, okSize = false;
        const int n = words.at(0).toInt(&okNumber);
        const qint64 size = words.value(1).toLongLong(&okSize);
        if (okNumber && n >= 1 && n <= count)
            sizes[n - 1] = okSize && size >= 0 ? size : -1;
    }
}

} // namespace qf
