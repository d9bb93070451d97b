#include "mail/Pop3Client.h"

#include <algorithm>

namespace qf {

namespace {

bool hasLineBreakOrNul(const QByteArray &s)
{
    return s.contains('\r') || s.contains('\n') || s.contains('\0');
}

// RFC 1939 section 3: a status indicator "+OK" or "-ERR", then optional text.
bool isPositive(const QByteArray &line)
{
    return line.startsWith("+OK") && (line.size() == 3 || line.at(3) == ' ');
}

// "+OK msg size" (LIST n) or "msg size" (a line of the listing): the size, -1 when it is
// missing or not a number.
qint64 sizeWord(const QList<QByteArray> &words, int at)
{
    if (words.size() <= at)
        return -1;
    bool ok = false;
    const qint64 size = words.at(at).toLongLong(&ok);
    return ok && size >= 0 ? size : -1;
}

} // namespace

Pop3Client::Pop3Client() = default;
Pop3Client::~Pop3Client() = default;

bool Pop3Client::isConnected() const
{
    return transport_.isConnected();
}

void Pop3Client::connectAndLogin()
{
    if (hasLineBreakOrNul(login_) || hasLineBreakOrNul(password_))
        throw SessionError(SessionError::Kind::Usage, "login or password holds a line break");
    resetStream();
    capaAsked_ = false;
    capabilities_.clear();
    try {
        transport_.connectToHost(options_);
        // RFC 1939 section 4: the server greets with a positive response.
        readStatus();
        // RFC 1939 section 7: USER name, then PASS string.
        command("USER " + login_);
        command("PASS " + password_, "PASS ****");
    } catch (const SessionError &) {
        transport_.close();
        resetStream();
        throw;
    }
}

Pop3Client::Stat Pop3Client::stat()
{
    // RFC 1939 section 5: "+OK nn mm" — message count and maildrop size.
    const QByteArray reply = command("STAT");
    const QList<QByteArray> words = reply.simplified().split(' ');
    bool okCount = false, okSize = false;
    Stat s;
    if (words.size() >= 3) {
        s.count = words.at(1).toInt(&okCount);
        s.size = words.at(2).toLongLong(&okSize);
    }
    if (!okCount || !okSize || s.count < 0 || s.size < 0)
        throw SessionError(SessionError::Kind::Protocol, "unreadable STAT reply: " + reply.left(200));
    return s;
}

const QList<QByteArray> &Pop3Client::capabilities()
{
    if (capaAsked_)
        return capabilities_;
    capaAsked_ = true;
    // RFC 2449 section 5: CAPA, a multi-line reply of one capability a line (a tag, then
    // parameters). A server of plain RFC 1939 answers "-ERR": it has no extensions.
    const Reply r = exchange(Kind::Capa, "CAPA");
    if (r.ok) {
        for (const QByteArray &line : r.text.split('\n')) {
            const QByteArray tag = line.trimmed().split(' ').value(0).toUpper();
            if (!tag.isEmpty())
                capabilities_.append(tag);
        }
    }
    return capabilities_;
}

bool Pop3Client::pipelining()
{
    // RFC 2449 section 6.6: the client may send several commands without waiting.
    return capabilities().contains("PIPELINING");
}

QVector<qint64> Pop3Client::listAll(int count)
{
    if (count < 0 || count > kMaxListedMessages)
        throw SessionError(SessionError::Kind::Usage, "message count out of range for a listing");
    // RFC 1939 section 5: LIST without an argument — "+OK", then "msg size" for each
    // message, as a multi-line reply.
    const Reply r = exchange(Kind::List, "LIST", {}, count);
    if (!r.ok)
        refused(r);
    return r.sizes;
}

void Pop3Client::noop()
{
    // RFC 1939 section 5: NOOP, answered "+OK". The one a walk sent ahead of the next
    // message is already on its way.
    if (const auto it = noopsAhead_.find(lastTaken_ + 1); walking() && it != noopsAhead_.end()) {
        const qint64 id = it->second;
        noopsAhead_.erase(it);
        wanted_.erase(id);
        const Reply r = await(id);
        if (!r.ok)
            refused(r);
        return;
    }
    command("NOOP");
}

QByteArray Pop3Client::top(int n, int lines)
{
    checkMessageNumber(n);
    if (lines < 0)
        throw SessionError(SessionError::Kind::Usage, "negative line count");
    // RFC 1939 section 7: TOP msg n — the header, the blank line, then n body lines,
    // as a multi-line reply.
    const QByteArray line = "TOP " + QByteArray::number(n) + ' ' + QByteArray::number(lines);
    qint64 id = 0;
    if (lines == 0 && walking()) {
        // The window is topped up before the wait, so the link stays busy meanwhile.
        if (n == aheadNext_ || topsAhead_.contains(n))
            sendAhead();
        if (const auto it = topsAhead_.find(n); it != topsAhead_.end()) {
            id = it->second;
            topsAhead_.erase(it);
            wanted_.erase(id);
        } else {
            id = send(Kind::Top, line);
            if (aheadLists_ && !listsAhead_.contains(n)) {
                const qint64 listId = send(Kind::Status, "LIST " + QByteArray::number(n));
                listsAhead_[n] = listId;
                wanted_.insert(listId);
            }
        }
        aheadNext_ = std::max(aheadNext_, n + 1);
        lastTaken_ = n;
    } else {
        id = send(Kind::Top, line);
    }
    const Reply r = await(id);
    if (!r.ok)
        refused(r);
    return r.text;
}

QByteArray Pop3Client::retr(int n)
{
    checkMessageNumber(n);
    // RFC 1939 section 5: RETR msg — the whole message as a multi-line reply.
    const Reply r = exchange(Kind::Retr, "RETR " + QByteArray::number(n));
    if (!r.ok)
        refused(r);
    return r.text;
}

qint64 Pop3Client::list(int n)
{
    checkMessageNumber(n);
    // RFC 1939 section 5: LIST msg — "+OK msg size" as a single line.
    qint64 id = 0;
    if (const auto it = listsAhead_.find(n); it != listsAhead_.end()) {
        id = it->second;
        listsAhead_.erase(it);
        wanted_.erase(id);
    } else {
        id = send(Kind::Status, "LIST " + QByteArray::number(n));
    }
    const Reply r = await(id);
    if (!r.ok)
        refused(r);
    return sizeWord(r.status.simplified().split(' '), 2);
}

void Pop3Client::dele(int n)
{
    checkMessageNumber(n);
    // RFC 1939 section 5: DELE msg marks the message; it goes only at QUIT (section 6).
    command("DELE " + QByteArray::number(n));
}

void Pop3Client::quit()
{
    // RFC 1939 section 6: QUIT enters the UPDATE state; "-ERR" means some marked
    // messages could not be removed. The replies due before it are read and dropped.
    stopReadAhead();
    try {
        command("QUIT");
    } catch (const SessionError &) {
        transport_.close();
        resetStream();
        throw;
    }
    transport_.close();
    resetStream();
}

void Pop3Client::abort()
{
    transport_.close();
    resetStream();
}

void Pop3Client::startReadAhead(int last, bool withList, int keepAliveEvery)
{
    stopReadAhead();
    if (last < 1 || !readAheadAllowed_ || !pipelining())
        return;
    aheadLast_ = last;
    aheadNext_ = 1;
    aheadLists_ = withList;
    aheadKeepAlive_ = std::max(keepAliveEvery, 0);
}

void Pop3Client::stopReadAhead()
{
    aheadLast_ = 0;
    aheadNext_ = 1;
    aheadLists_ = false;
    aheadKeepAlive_ = 0;
    lastTaken_ = 0;
    topsAhead_.clear();
    listsAhead_.clear();
    noopsAhead_.clear();
    wanted_.clear();
    kept_.clear();
}

void Pop3Client::sendAhead()
{
    // Topped up once half the window is taken, many TOPs in one write: fewer packets for
    // both ends than one a header. TOPs asked for and not yet taken stay <= kPipelineDepth.
    if (aheadNext_ > aheadLast_ || int(topsAhead_.size()) > kPipelineDepth / 2)
        return;
    QList<QByteArray> lines;
    const int first = aheadNext_;
    int last = first - 1;
    while (last < aheadLast_ && int(topsAhead_.size()) + (last - first + 1) < kPipelineDepth) {
        ++last;
        if (aheadKeepAlive_ > 0 && last % aheadKeepAlive_ == 0)
            lines << "NOOP";
        lines << "TOP " + QByteArray::number(last) + " 0";
        if (aheadLists_)
            lines << "LIST " + QByteArray::number(last);
    }
    try {
        transport_.writeLines(lines);
    } catch (const SessionError &) {
        if (!transport_.isConnected())
            resetStream();
        throw;
    }
    for (int m = first; m <= last; ++m) {
        if (aheadKeepAlive_ > 0 && m % aheadKeepAlive_ == 0) {
            const qint64 noopId = nextId_++;
            inFlight_.push_back({noopId, Kind::Status, 0});
            noopsAhead_[m] = noopId;
            wanted_.insert(noopId);
        }
        const qint64 id = nextId_++;
        inFlight_.push_back({id, Kind::Top, 0});
        topsAhead_[m] = id;
        wanted_.insert(id);
        if (aheadLists_) {
            const qint64 listId = nextId_++;
            inFlight_.push_back({listId, Kind::Status, 0});
            listsAhead_[m] = listId;
            wanted_.insert(listId);
        }
    }
    aheadNext_ = last + 1;
}

qint64 Pop3Client::send(Kind kind, const QByteArray &line, const QByteArray &traceText, int count)
{
    try {
        if (traceText.isEmpty())
            transport_.writeLine(line);
        else
            transport_.writeLine(line, traceText);
    } catch (const SessionError &) {
        if (!transport_.isConnected())
            resetStream();
        throw;
    }
    const qint64 id = nextId_++;
    inFlight_.push_back({id, kind, count});
    return id;
}

Pop3Client::Reply Pop3Client::await(qint64 id)
{
    for (;;) {
        if (const auto it = kept_.find(id); it != kept_.end()) {
            Reply r = std::move(it->second);
            kept_.erase(it);
            return r;
        }
        if (inFlight_.empty())
            throw SessionError(SessionError::Kind::Usage, "no reply due");
        const Request request = inFlight_.front();
        Reply r;
        try {
            r = readReply(request);
        } catch (const SessionError &) {
            // A broken, timed-out or overflowing reply has cost the connection (the transport
            // or the reader dropped it), and with it every reply still due.
            resetStream();
            throw;
        }
        if (!inFlight_.empty())
            inFlight_.pop_front();
        if (request.id == id)
            return r;
        if (wanted_.contains(request.id))
            kept_[request.id] = std::move(r);
    }
}

Pop3Client::Reply Pop3Client::exchange(Kind kind, const QByteArray &line, const QByteArray &traceText, int count)
{
    return await(send(kind, line, traceText, count));
}

QByteArray Pop3Client::command(const QByteArray &line, const QByteArray &traceText)
{
    const Reply r = exchange(Kind::Status, line, traceText);
    if (!r.ok)
        refused(r);
    return r.status;
}

Pop3Client::Reply Pop3Client::readReply(const Request &request)
{
    Reply r;
    r.status = transport_.readLine();
    r.ok = isPositive(r.status);
    if (!r.ok)
        return r;   // RFC 1939 section 3: a negative reply is never multi-line
    switch (request.kind) {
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
        r.sizes = readListing(request.count);
        break;
    }
    return r;
}

QByteArray Pop3Client::readStatus()
{
    const QByteArray line = transport_.readLine();
    if (!isPositive(line))
        throw SessionError(SessionError::Kind::Refused, line.left(512));
    return line;
}

QByteArray Pop3Client::readMultiLine(qint64 limit)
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

QVector<qint64> Pop3Client::readListing(int count)
{
    // A listing longer than its messages need is not a listing; it is read line by line,
    // so it never sits in memory whole.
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
        bool ok = false;
        const int n = words.at(0).toInt(&ok);
        if (ok && n >= 1 && n <= count)
            sizes[n - 1] = sizeWord(words, 1);
    }
}

void Pop3Client::resetStream()
{
    inFlight_.clear();
    stopReadAhead();
}

void Pop3Client::checkMessageNumber(int n)
{
    if (n < 1)
        throw SessionError(SessionError::Kind::Usage, "message numbers start at 1");
}

void Pop3Client::refused(const Reply &r)
{
    throw SessionError(SessionError::Kind::Refused, r.status.left(512));
}

} // namespace qf
