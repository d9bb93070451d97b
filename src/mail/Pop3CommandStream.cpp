#include "mail/Pop3CommandStream.h"

#include <algorithm>

namespace qf {

namespace {

// "LIST k" and "UIDL k" (RFC 1939 section 5, section 7): their reply names k again.
int echoOf(const QByteArray &line)
{
    if (!line.startsWith("LIST ") && !line.startsWith("UIDL "))
        return 0;
    bool ok = false;
    const int k = line.mid(5).toInt(&ok);
    return ok && k > 0 ? k : 0;
}

} // namespace

bool Pop3CommandStream::isPositive(const QByteArray &line)
{
    return line.startsWith("+OK") && (line.size() == 3 || line.at(3) == ' ');
}

bool Pop3CommandStream::isNegative(const QByteArray &line)
{
    return line.startsWith("-ERR") && (line.size() == 4 || line.at(4) == ' ');
}

void Pop3CommandStream::outOfStep(const QByteArray &why)
{
    transport_.close();
    reset();
    throw SessionError(SessionError::Kind::OutOfStep, "replies out of step: " + why);
}

void Pop3CommandStream::checkNothingExtra()
{
    // Nothing is due, so whatever has come is a reply to no command (a repeated one, or one
    // the reading took for another's).
    if (due_.empty() && transport_.hasUnreadBytes())
        outOfStep("data from the server while no reply was due");
}

void Pop3CommandStream::settle()
{
    while (!due_.empty())
        await(due_.back().id);
    checkNothingExtra();
}

qint64 Pop3CommandStream::send(Kind kind, const QByteArray &line, const QByteArray &traceText, int count)
{
    checkNothingExtra();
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
    due_.push_back({id, kind, count, echoOf(line)});
    return id;
}

QVector<qint64> Pop3CommandStream::sendBatch(const QList<Command> &commands)
{
    QList<QByteArray> lines;
    for (const Command &c : commands)
        lines << c.line;
    checkNothingExtra();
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
        due_.push_back({nextId_++, c.kind, 0, echoOf(c.line)});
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
        if (mustSucceed_.erase(due.id) > 0 && !r.ok) {
            transport_.close();
            reset();
            throw SessionError(SessionError::Kind::Refused, "a command sent ahead was refused: " + r.status.left(200));
        }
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
    mustSucceed_.clear();
    dropKept();
}

Pop3CommandStream::Reply Pop3CommandStream::readReply(const Due &due)
{
    Reply r;
    r.status = transport_.readLine();
    r.ok = isPositive(r.status);
    if (!r.ok) {
        // RFC 1939 section 3: a reply starts with a status indicator; anything else is a
        // line of some other reply read in this one's place.
        if (!isNegative(r.status))
            outOfStep("not a status line: " + r.status.left(80));
        return r;   // a negative reply is never multi-line
    }
    if (due.echo > 0) {
        const QList<QByteArray> words = r.status.simplified().split(' ');
        if (words.size() < 3 || words.at(1) != QByteArray::number(due.echo))
            outOfStep("reply for message " + QByteArray::number(due.echo) + ": " + r.status.left(80));
    }
    switch (due.kind) {
    case Kind::Status:
        break;
    case Kind::Top:
        // A header over the bound is read to its end and dropped: the conversation goes on.
        r.text = readMultiLine(kMaxTopBytes, &r.tooLarge);
        break;
    case Kind::Retr:
        // Read to its end when too large, like a header: the DELEs behind it stay in step.
        r.text = readMultiLine(kMaxRetrBytes, &r.tooLarge);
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

QByteArray Pop3CommandStream::readMultiLine(qint64 limit, bool *over)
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
        if (over && (*over || text.size() + line.size() + 2 > limit)) {
            *over = true;
            text.clear();
            text.squeeze();
            continue;
        }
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
    // The vector grows with the entries that arrive, not with the count STAT announced.
    QVector<qint64> sizes;
    qint64 read = 0;
    qint64 lines = 0;
    for (;;) {
        QByteArray line = transport_.readLine();
        if (line == ".")
            return sizes;
        if (line.startsWith('.'))
            line.remove(0, 1);
        read += line.size() + 2;
        ++lines;
        if (read > limit) {
            transport_.close();
            throw SessionError(SessionError::Kind::TooLarge,
                               "listing larger than " + QByteArray::number(limit) + " bytes");
        }
        const QList<QByteArray> words = line.simplified().split(' ');
        bool okNumber = false, okSize = false;
        const int n = words.at(0).toInt(&okNumber);
        const qint64 size = words.value(1).toLongLong(&okSize);
        // An entry far beyond the lines read so far would cost room no listing has sent.
        if (!okNumber || n < 1 || n > count || n > lines + kListLeap)
            continue;
        if (n > sizes.size())
            sizes.resize(n, -1);
        sizes[n - 1] = okSize && size >= 0 ? size : -1;
    }
}

} // namespace qf
