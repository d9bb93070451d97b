#include "mail/Pop3Client.h"

#include "mail/SaslPlain.h"
#include "platform/Codec.h"

#include <algorithm>

namespace qf {

namespace {

bool hasLineBreakOrNul(const QByteArray &s)
{
    return s.contains('\r') || s.contains('\n') || s.contains('\0');
}

// "+OK msg size" (LIST n): the size, -1 when it is missing or not a number.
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
    forgetCapabilities();
    try {
        transport_.connectToHost(options_);
        // RFC 1939 section 4: the server greets with a positive response.
        const QByteArray greeting = transport_.readLine();
        if (!Pop3CommandStream::isPositive(greeting))
            throw SessionError(SessionError::Kind::Refused, greeting.left(512));
        if (options_.startTls && !options_.tls)
            startTls();
        // RFC 5034 section 4: AUTH PLAIN with the initial response, where CAPA announces
        // "SASL PLAIN" on an encrypted connection; a plain connection signs in as it always
        // did, without asking CAPA first.
        if (oauth_.active()) {
            signInOAuth();
        } else if (transport_.isEncrypted() && OffersSaslPlain(saslMechanisms())) {
            command("AUTH PLAIN " + SaslPlainResponse(login_, password_), "AUTH PLAIN ****");
        } else {
            // RFC 1939 section 7: USER name, then PASS string.
            command("USER " + login_);
            command("PASS " + password_, "PASS ****");
        }
        // RFC 2449 section 4: the capabilities may differ once signed in.
        forgetCapabilities();
    } catch (const SessionError &) {
        transport_.close();
        resetStream();
        throw;
    }
}

void Pop3Client::startTls()
{
    // RFC 2595 section 4: STLS, offered as the "STLS" capability. Without it nothing more is
    // sent: the password never goes in clear to a mailbox that asks for encryption.
    if (!capabilities().contains("STLS"))
        throw SessionError(SessionError::Kind::Refused, "the server does not offer STLS",
                           w("сервер не предлагает шифрование STARTTLS (STLS); пароль не отправлен"));
    try {
        command("STLS");
    } catch (const SessionError &e) {
        if (e.kind() != SessionError::Kind::Refused)
            throw;
        throw SessionError(e.kind(), e.message(),
                           w("сервер отказал в шифровании STARTTLS (STLS); пароль не отправлен"));
    }
    transport_.startTls();
    // RFC 2595 section 4: what was announced before the handshake is forgotten.
    forgetCapabilities();
}

void Pop3Client::forgetCapabilities()
{
    capaAsked_ = false;
    capabilities_.clear();
    sasl_.clear();
}

const QList<QByteArray> &Pop3Client::saslMechanisms()
{
    capabilities();
    return sasl_;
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
            const QList<QByteArray> words = line.simplified().split(' ');
            const QByteArray tag = words.value(0).toUpper();
            if (!tag.isEmpty())
                capabilities_.append(tag);
            if (tag == "SASL")   // RFC 2449 section 6.3: "SASL" mechanism ...
                sasl_ += words.mid(1);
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
    if (const qint64 id = walking() ? takeAhead(noopsAhead_, lastTaken_ + 1) : 0) {
        const Reply r = stream_.await(id);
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
        id = takeAhead(topsAhead_, n);
        if (id == 0) {
            id = stream_.send(Kind::Top, line);
            if (!listsAhead_.contains(n)) {
                listsAhead_[n] = stream_.send(Kind::Status, "LIST " + QByteArray::number(n));
                stream_.keep(listsAhead_[n]);
            }
        }
        aheadNext_ = std::max(aheadNext_, n + 1);
        lastTaken_ = n;
    } else {
        id = stream_.send(Kind::Top, line);
    }
    const Reply r = stream_.await(id);
    if (!r.ok)
        refused(r);
    if (r.tooLarge)
        throw SessionError(SessionError::Kind::TooLarge,
                           "header of message " + QByteArray::number(n) + " larger than "
                               + QByteArray::number(kMaxTopBytes) + " bytes");
    return r.text;
}

QByteArray Pop3Client::retr(int n)
{
    checkMessageNumber(n);
    // RFC 1939 section 5: RETR msg — the whole message as a multi-line reply.
    return messageOf(exchange(Kind::Retr, "RETR " + QByteArray::number(n)));
}

QByteArray Pop3Client::messageOf(const Reply &r)
{
    if (!r.ok)
        refused(r);
    if (r.tooLarge)
        throw SessionError(SessionError::Kind::TooLarge,
                           "message larger than " + QByteArray::number(kMaxRetrBytes) + " bytes");
    return r.text;
}

qint64 Pop3Client::retrAhead(int n)
{
    checkMessageNumber(n);
    const qint64 id = stream_.send(Kind::Retr, "RETR " + QByteArray::number(n));
    stream_.keep(id);
    return id;
}

QByteArray Pop3Client::takeRetr(qint64 ticket)
{
    return messageOf(stream_.await(ticket));
}

void Pop3Client::deleAhead(int n)
{
    if (!pipelinesCommands()) {
        dele(n);
        return;
    }
    checkMessageNumber(n);
    // RFC 2449 section 6.6: the reply is read in its turn, behind what was sent before it.
    stream_.requireOk(stream_.send(Kind::Status, "DELE " + QByteArray::number(n)));
}

qint64 Pop3Client::list(int n)
{
    checkMessageNumber(n);
    // RFC 1939 section 5: LIST msg — "+OK msg size" as a single line.
    qint64 id = takeAhead(listsAhead_, n);
    if (id == 0)
        id = stream_.send(Kind::Status, "LIST " + QByteArray::number(n));
    const Reply r = stream_.await(id);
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

void Pop3Client::settle()
{
    stopReadAhead();
    stream_.settle();
}

void Pop3Client::quit()
{
    // RFC 1939 section 6: QUIT enters the UPDATE state; "-ERR" means some marked
    // messages could not be removed. The replies due before it are read and checked first:
    // QUIT commits every DELE, so it never follows a reply out of step.
    settle();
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

void Pop3Client::startReadAhead(int last, int keepAliveEvery)
{
    stopReadAhead();
    if (last < 1 || !readAheadAllowed_ || !pipelining())
        return;
    aheadLast_ = last;
    aheadNext_ = 1;
    aheadKeepAlive_ = std::max(keepAliveEvery, 0);
}

void Pop3Client::stopReadAhead()
{
    aheadLast_ = 0;
    aheadNext_ = 1;
    aheadKeepAlive_ = 0;
    lastTaken_ = 0;
    // Only the walk's own replies are let go; a RETR asked for beside it stays kept.
    for (auto *ahead : {&topsAhead_, &listsAhead_, &noopsAhead_}) {
        for (const auto &[n, id] : *ahead)
            stream_.forget(id);
        ahead->clear();
    }
}

void Pop3Client::sendAhead()
{
    // Topped up once half the window is taken, many TOPs in one write: fewer packets for
    // both ends than one a header. TOPs asked for and not yet taken stay <= kPipelineDepth.
    if (aheadNext_ > aheadLast_ || int(topsAhead_.size()) > kPipelineDepth / 2)
        return;
    QList<Pop3CommandStream::Command> batch;
    const int first = aheadNext_;
    int last = first - 1;
    while (last < aheadLast_ && int(topsAhead_.size()) + (last - first + 1) < kPipelineDepth) {
        ++last;
        if (aheadKeepAlive_ > 0 && last % aheadKeepAlive_ == 0)
            batch.append({"NOOP", Kind::Status});
        batch.append({"TOP " + QByteArray::number(last) + " 0", Kind::Top});
        batch.append({"LIST " + QByteArray::number(last), Kind::Status});
    }
    const QVector<qint64> ids = stream_.sendBatch(batch);
    qsizetype i = 0;
    for (int m = first; m <= last; ++m) {
        if (aheadKeepAlive_ > 0 && m % aheadKeepAlive_ == 0)
            noopsAhead_[m] = ids.at(i++);
        topsAhead_[m] = ids.at(i++);
        listsAhead_[m] = ids.at(i++);
    }
    for (const qint64 id : ids)
        stream_.keep(id);
    aheadNext_ = last + 1;
}

qint64 Pop3Client::takeAhead(std::map<int, qint64> &ahead, int n)
{
    const auto it = ahead.find(n);
    if (it == ahead.end())
        return 0;
    const qint64 id = it->second;
    ahead.erase(it);
    return id;
}

Pop3Client::Reply Pop3Client::exchange(Kind kind, const QByteArray &line, const QByteArray &traceText, int count)
{
    return stream_.await(stream_.send(kind, line, traceText, count));
}

QByteArray Pop3Client::command(const QByteArray &line, const QByteArray &traceText)
{
    const Reply r = exchange(Kind::Status, line, traceText);
    if (!r.ok)
        refused(r);
    return r.status;
}

void Pop3Client::resetStream()
{
    stream_.reset();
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
