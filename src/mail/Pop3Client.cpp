#include "mail/Pop3Client.h"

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
    try {
        transport_.connectToHost(options_);
        // RFC 1939 section 4: the server greets with a positive response.
        readStatus();
        // RFC 1939 section 7: USER name, then PASS string.
        command("USER " + login_);
        command("PASS " + password_, "PASS ****");
    } catch (const SessionError &) {
        transport_.close();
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

void Pop3Client::noop()
{
    // RFC 1939 section 5: NOOP, answered "+OK".
    command("NOOP");
}

QByteArray Pop3Client::top(int n, int lines)
{
    checkMessageNumber(n);
    if (lines < 0)
        throw SessionError(SessionError::Kind::Usage, "negative line count");
    // RFC 1939 section 7: TOP msg n — the header, the blank line, then n body lines,
    // as a multi-line reply.
    command("TOP " + QByteArray::number(n) + ' ' + QByteArray::number(lines));
    return readMultiLine(kMaxTopBytes);
}

QByteArray Pop3Client::retr(int n)
{
    checkMessageNumber(n);
    // RFC 1939 section 5: RETR msg — the whole message as a multi-line reply.
    command("RETR " + QByteArray::number(n));
    return readMultiLine(kMaxRetrBytes);
}

qint64 Pop3Client::list(int n)
{
    checkMessageNumber(n);
    // RFC 1939 section 5: LIST msg — "+OK msg size" as a single line.
    const QByteArray reply = command("LIST " + QByteArray::number(n));
    const QList<QByteArray> words = reply.simplified().split(' ');
    if (words.size() < 3)
        return -1;
    bool ok = false;
    const qint64 size = words.at(2).toLongLong(&ok);
    return ok && size >= 0 ? size : -1;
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
    // messages could not be removed.
    try {
        command("QUIT");
    } catch (const SessionError &) {
        transport_.close();
        throw;
    }
    transport_.close();
}

void Pop3Client::abort()
{
    transport_.close();
}

QByteArray Pop3Client::command(const QByteArray &line, const QByteArray &traceText)
{
    if (traceText.isEmpty())
        transport_.writeLine(line);
    else
        transport_.writeLine(line, traceText);
    return readStatus();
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

void Pop3Client::checkMessageNumber(int n)
{
    if (n < 1)
        throw SessionError(SessionError::Kind::Usage, "message numbers start at 1");
}

} // namespace qf
