#include "mail/ImapClient.h"

#include <climits>

namespace qf {

namespace {

// Literals are read in pieces, so memory grows with the bytes that really arrive, not
// with what the server announced.
constexpr qint64 kLiteralChunk = 1024 * 1024;

QByteArray refusalText(const ImapResponse &r)
{
    QByteArray text = r.name.isEmpty() ? QByteArray("refused") : r.name;
    if (!r.code.isEmpty())
        text += " [" + r.code + ']';
    if (!r.text.isEmpty())
        text += ' ' + r.text;
    return text;
}

} // namespace

ImapClient::ImapClient() = default;

ImapClient::~ImapClient()
{
    transport_.close();
}

QByteArray ImapClient::sequenceNumber(int k)
{
    if (k < 1)
        throw SessionError(SessionError::Kind::Usage,
                           "message sequence number " + QByteArray::number(k) + " is below 1");
    return QByteArray::number(k);
}

void ImapClient::connectAndLogin()
{
    // RFC 3501 section 6.2.3 LOGIN. Built first, so a bad login or password is refused
    // before a connection exists.
    ImapCommand login("LOGIN");
    login.string(login_).string(password_, true);

    abort();
    parser_.reset();
    tagCounter_ = 0;
    exists_ = 0;
    byeText_.clear();
    headers_.clear();
    try {
        transport_.connectToHost(options_);
        // RFC 3501 section 7.1: the greeting is an untagged OK, PREAUTH or BYE.
        const ImapResponse greeting = readResponse();
        if (greeting.kind != ImapResponse::Kind::Untagged
            || (greeting.status != ImapResponse::Status::Ok
                && greeting.status != ImapResponse::Status::Preauth
                && greeting.status != ImapResponse::Status::Bye))
            throw SessionError(SessionError::Kind::Protocol, "unexpected IMAP greeting");
        if (greeting.status == ImapResponse::Status::Bye)
            throw SessionError(SessionError::Kind::Refused, refusalText(greeting));
        if (greeting.status == ImapResponse::Status::Ok)
            runOk(login);
    } catch (const SessionError &) {
        transport_.close();
        throw;
    }
}

void ImapClient::select(const QByteArray &folder)
{
    // RFC 3501 section 6.3.1 SELECT: the untagged EXISTS gives the message count.
    ImapCommand command("SELECT");
    command.mailbox(folder);
    headers_.clear();
    exists_ = 0;
    runOk(command);

    // RFC 3501 section 6.4.5 FETCH RFC822.HEADER, one message at a time. A refusal or a
    // reply without the header ends the list; anything else wrong with the connection
    // is an error of the selection.
    const qint64 count = exists_;
    literalCap_ = kMaxHeaderBytes;
    struct RestoreCap {
        qint64 &cap;
        ~RestoreCap() { cap = LineTransport::kMaxBytes; }
    } restore{literalCap_};
    for (qint64 k = 1; k <= count && k <= INT_MAX; ++k) {
        FetchCapture capture{k, "RFC822.HEADER", std::nullopt};
        const ImapResponse done = execute(ImapCommand("FETCH")
                                              .atom(QByteArray::number(k))
                                              .atom("(RFC822.HEADER)"),
                                          &capture);
        if (done.status != ImapResponse::Status::Ok || !capture.value
            || capture.value->type != ImapValue::Type::String)
            break;
        if (headers_.rawBytes() + capture.value->text.size() > kMaxListBytes)
            break;
        headers_.append(capture.value->text);
    }
}

void ImapClient::create(const QByteArray &folder)
{
    // RFC 3501 section 6.3.3 CREATE
    ImapCommand command("CREATE");
    command.mailbox(folder);
    runOk(command);
}

void ImapClient::noop()
{
    // RFC 3501 section 6.1.2 NOOP: also collects untagged updates.
    runOk(ImapCommand("NOOP"));
}

qint64 ImapClient::fetchSize(int k)
{
    // RFC 3501 section 6.4.5 FETCH RFC822.SIZE
    FetchCapture capture{k, "RFC822.SIZE", std::nullopt};
    expectOk(execute(ImapCommand("FETCH").atom(sequenceNumber(k)).atom("(RFC822.SIZE)"), &capture));
    return capture.value ? capture.value->toNumber() : -1;
}

void ImapClient::copy(int k, const QByteArray &folder)
{
    // RFC 3501 section 6.4.7 COPY
    ImapCommand command("COPY");
    command.atom(sequenceNumber(k)).mailbox(folder);
    runOk(command);
}

void ImapClient::storeDeleted(int k)
{
    // RFC 3501 section 6.4.6 STORE; .SILENT spares the untagged FETCH of the new flags.
    runOk(ImapCommand("STORE").atom(sequenceNumber(k)).atom("+FLAGS.SILENT").atom("(\\Deleted)"));
}

void ImapClient::expunge()
{
    // RFC 3501 section 6.4.3 EXPUNGE: each removed message comes as "* n EXPUNGE".
    runOk(ImapCommand("EXPUNGE"));
}

QByteArray ImapClient::fetchMessage(int k)
{
    // RFC 3501 section 6.4.5 FETCH RFC822 (not a PEEK: the server marks the message seen)
    return fetchItem(k, "RFC822").text;
}

QByteArray ImapClient::fetchBodyText(int k)
{
    // RFC 3501 section 6.4.5 FETCH BODY[TEXT]
    return fetchItem(k, "BODY[TEXT]").text;
}

std::vector<ImapBodyPart> ImapClient::fetchBodyStructure(int k)
{
    // RFC 3501 section 6.4.5 FETCH BODYSTRUCTURE, described in section 7.4.2
    const ImapValue body = fetchItem(k, "BODYSTRUCTURE");
    std::vector<ImapBodyPart> parts;
    QByteArray error;
    if (!parseBodyStructure(body, parts, &error))
        throw SessionError(SessionError::Kind::Protocol, "unreadable body structure: " + error);
    return parts;
}

void ImapClient::logout()
{
    // RFC 3501 section 6.1.3 LOGOUT: an untagged BYE, the tagged OK, then the server closes.
    try {
        runOk(ImapCommand("LOGOUT"));
    } catch (const SessionError &e) {
        const bool closedAfterBye = !byeText_.isEmpty() && e.kind() == SessionError::Kind::Network;
        transport_.close();
        if (!closedAfterBye)
            throw;
        return;
    }
    transport_.close();
}

void ImapClient::abort()
{
    transport_.close();
}

ImapValue ImapClient::fetchItem(int k, const QByteArray &item)
{
    FetchCapture capture{k, item, std::nullopt};
    expectOk(execute(ImapCommand("FETCH").atom(sequenceNumber(k)).atom('(' + item + ')'), &capture));
    if (!capture.value || capture.value->isNil())
        throw SessionError(SessionError::Kind::Protocol,
                           "the server sent no " + item + " for message " + QByteArray::number(k));
    return std::move(*capture.value);
}

void ImapClient::runOk(const ImapCommand &command)
{
    expectOk(execute(command));
}

void ImapClient::expectOk(const ImapResponse &response) const
{
    if (response.status != ImapResponse::Status::Ok)
        throw SessionError(SessionError::Kind::Refused, refusalText(response));
}

ImapResponse ImapClient::execute(const ImapCommand &command, FetchCapture *capture)
{
    const QByteArray tag = 'A' + QByteArray::number(++tagCounter_).rightJustified(4, '0');
    try {
        const auto &lines = command.lines();
        const auto &trace = command.traceLines();
        const auto &literals = command.literals();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QByteArray prefix = i == 0 ? tag + ' ' : QByteArray();
            transport_.writeLine(prefix + lines[i], prefix + trace[i]);
            if (i >= literals.size())
                break;
            // RFC 3501 section 7.5: the literal goes only after the server's "+".
            for (;;) {
                const ImapResponse r = readResponse();
                if (r.kind == ImapResponse::Kind::Continuation)
                    break;
                if (r.kind == ImapResponse::Kind::Tagged) {
                    if (r.tag == tag && r.status != ImapResponse::Status::Ok)
                        return r;
                    throw SessionError(SessionError::Kind::Protocol,
                                       "unexpected tagged reply " + r.tag + " while sending a literal");
                }
                handleUntagged(r, capture);
            }
            transport_.writeRaw(literals[i]);
        }
        for (;;) {
            ImapResponse r = readResponse();
            if (r.kind == ImapResponse::Kind::Tagged) {
                if (r.tag != tag)
                    throw SessionError(SessionError::Kind::Protocol,
                                       "reply tag " + r.tag + " does not match " + tag);
                return r;
            }
            if (r.kind == ImapResponse::Kind::Continuation)
                throw SessionError(SessionError::Kind::Protocol, "unexpected continuation request");
            handleUntagged(r, capture);
        }
    } catch (const SessionError &e) {
        // Out of step with the server: nothing more can be read safely on this connection.
        transport_.close();
        if (!byeText_.isEmpty() && e.kind() == SessionError::Kind::Network)
            throw SessionError(e.kind(), e.message() + " (server said BYE: " + byeText_ + ')');
        throw;
    }
}

ImapResponse ImapClient::readResponse()
{
    parser_.reset();
    for (;;) {
        const qint64 owed = parser_.literalRemaining();
        QByteArray chunk;
        if (owed > 0) {
            chunk = transport_.readBytes(qMin(owed, kLiteralChunk));
        } else {
            chunk = transport_.readLine();
            chunk += "\r\n";
        }
        const ImapParser::Result r = parser_.feed(chunk);
        if (owed == 0 && parser_.literalRemaining() > literalCap_)
            throw SessionError(SessionError::Kind::TooLarge,
                               "reply literal of " + QByteArray::number(parser_.literalRemaining())
                                   + " bytes is larger than this command takes");
        if (r.status == ImapParser::Status::Error)
            throw SessionError(parser_.errorText().contains("too large")
                                   ? SessionError::Kind::TooLarge
                                   : SessionError::Kind::Protocol,
                               "unreadable IMAP reply: " + parser_.errorText());
        if (r.status == ImapParser::Status::Done) {
            if (r.consumed != chunk.size())
                throw SessionError(SessionError::Kind::Protocol, "unreadable IMAP reply: stray bytes");
            return parser_.takeResponse();
        }
    }
}

void ImapClient::handleUntagged(const ImapResponse &r, FetchCapture *capture)
{
    // Untagged data may come before the reply to any command (RFC 3501 section 7).
    if (r.name == "EXISTS" && r.number >= 0) {
        exists_ = r.number;
    } else if (r.name == "EXPUNGE") {
        if (exists_ > 0)
            --exists_;
    } else if (r.name == "FETCH") {
        if (capture && r.number == capture->number) {
            if (const ImapValue *v = r.fetchItem(capture->item))
                capture->value = *v;
        }
    } else if (r.status == ImapResponse::Status::Bye) {
        byeText_ = r.text.isEmpty() ? QByteArray("BYE") : r.text;
    }
    // Everything else (FLAGS, RECENT, OK [UIDVALIDITY ...], CAPABILITY, ...) changes
    // nothing this client keeps.
}

} // namespace qf
