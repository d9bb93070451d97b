#include "mail/ImapClient.h"

#include "mail/ImapListing.h"
#include "mail/SaslPlain.h"
#include "platform/Codec.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <set>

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

QByteArray ImapClient::uidArgument(quint32 uid) const
{
    if (uid == 0)
        throw SessionError(SessionError::Kind::Usage, "message UID 0");
    // RFC 3501 section 2.3.1.1: after a new UIDVALIDITY the old UIDs may name other messages.
    if (uidValidityChanged_)
        throw SessionError(SessionError::Kind::Refused, "UIDVALIDITY changed: the message list is out of date");
    return QByteArray::number(uid);
}

QList<QByteArray> ImapClient::uidSets(const std::vector<quint32> &uids) const
{
    if (uidValidityChanged_)
        throw SessionError(SessionError::Kind::Refused, "UIDVALIDITY changed: the message list is out of date");
    std::vector<quint32> sorted = uids;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    if (!sorted.empty() && sorted.front() == 0)
        throw SessionError(SessionError::Kind::Usage, "message UID 0");
    // Runs of neighbours as "a:b"; a piece ends before it passes this many characters.
    constexpr qsizetype kMaxSetText = 4000;
    QList<QByteArray> pieces;
    QByteArray set;
    for (size_t i = 0; i < sorted.size();) {
        size_t j = i;
        while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1)
            ++j;
        QByteArray range = QByteArray::number(sorted[i]);
        if (j > i)
            range += ':' + QByteArray::number(sorted[j]);
        if (!set.isEmpty() && set.size() + range.size() + 1 > kMaxSetText) {
            pieces << set;
            set.clear();
        }
        set += (set.isEmpty() ? QByteArray() : QByteArray(",")) + range;
        i = j + 1;
    }
    if (!set.isEmpty())
        pieces << set;
    return pieces;
}

void ImapClient::connectAndLogin()
{
    // RFC 3501 section 6.2.3 LOGIN. Built first, so a bad login or password is refused
    // before a connection exists.
    ImapCommand login("LOGIN");
    login.string(login_).string(password_, true);
    const QByteArray plain = SaslPlainResponse(login_, password_);

    abort();
    parser_.reset();
    tagCounter_ = 0;
    exists_ = 0;
    uidValidity_ = 0;
    uidValidityChanged_ = false;
    byeText_.clear();
    headers_.clear();
    capabilities_.clear();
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
        noteCapabilityCode(greeting);
        const bool startTls = options_.startTls && !options_.tls;
        if (startTls && greeting.status == ImapResponse::Status::Preauth)
            // Signed in before any encryption: the mail would travel in clear.
            throw SessionError(SessionError::Kind::Refused, "PREAUTH greeting where STARTTLS is required",
                               w("сервер не предлагает шифрование STARTTLS (вход без пароля до шифрования)"));
        if (startTls)
            this->startTls();
        if (greeting.status == ImapResponse::Status::Ok && oauth_.active())
            signInOAuth();
        else if (greeting.status == ImapResponse::Status::Ok)
            signIn(login, plain);
    } catch (const SessionError &) {
        transport_.close();
        throw;
    }
}

void ImapClient::startTls()
{
    // RFC 3501 section 6.2.1 STARTTLS. Without it in the capabilities nothing more is sent:
    // the password never goes in clear to a mailbox that asks for encryption.
    if (capabilities_.isEmpty())
        runOk(ImapCommand("CAPABILITY"));
    if (!capabilities_.contains("STARTTLS"))
        throw SessionError(SessionError::Kind::Refused, "the server does not offer STARTTLS",
                           w("сервер не предлагает шифрование STARTTLS; пароль не отправлен"));
    const ImapResponse r = execute(ImapCommand("STARTTLS"));
    if (r.status != ImapResponse::Status::Ok)
        throw SessionError(SessionError::Kind::Refused, refusalText(r),
                           w("сервер отказал в шифровании STARTTLS; пароль не отправлен"));
    transport_.startTls();
    // Section 6.2.1: capabilities from before the handshake are forgotten and asked again.
    capabilities_.clear();
    capabilitiesKnown_ = false;
    runOk(ImapCommand("CAPABILITY"));
}

void ImapClient::signIn(const ImapCommand &login, const QByteArray &plain)
{
    if (!transport_.isEncrypted()) {
        // RFC 3501 section 6.2.3: LOGINDISABLED — the server takes no password in clear.
        if (capabilities_.contains("LOGINDISABLED"))
            throw SessionError(SessionError::Kind::Refused, "LOGINDISABLED without TLS",
                               w("сервер не принимает пароль без шифрования; "
                                 "выберите в свойствах ящика безопасность \"STARTTLS\" или \"SSL/TLS\""));
        // A plain connection signs in as it always did.
        forgetCapabilities();
        runOk(login);
        return;
    }
    if (capabilities_.isEmpty())
        runOk(ImapCommand("CAPABILITY"));
    if (!capabilities_.contains("AUTH=PLAIN")) {
        forgetCapabilities();
        runOk(login);
        return;
    }
    // RFC 3501 section 6.2.2 AUTHENTICATE PLAIN (RFC 4616); with SASL-IR (RFC 4959) the
    // response goes on the command line, else after the server's "+".
    const bool initialResponse = capabilities_.contains("SASL-IR");
    forgetCapabilities();
    if (initialResponse) {
        const QByteArray tag = nextTag();
        transport_.writeLine(tag + " AUTHENTICATE PLAIN " + plain, tag + " AUTHENTICATE PLAIN ****");
        expectOk(readTagged(tag));
        return;
    }
    const QByteArray tag = nextTag();
    transport_.writeLine(tag + " AUTHENTICATE PLAIN");
    ImapResponse r = readResponse();
    while (r.kind == ImapResponse::Kind::Untagged) {
        handleUntagged(r, {});
        r = readResponse();
    }
    if (r.kind != ImapResponse::Kind::Continuation) {
        if (r.tag != tag)
            throw SessionError(SessionError::Kind::Protocol, "reply tag " + r.tag + " does not match " + tag);
        expectOk(r);
        return;
    }
    transport_.writeLine(plain, "****");
    expectOk(readTagged(tag));
}

void ImapClient::forgetCapabilities()
{
    // RFC 3501 section 6.2: what a server offers may change once signed in; the login's reply
    // may carry the new list, else it is asked when first needed.
    capabilities_.clear();
    capabilitiesKnown_ = false;
}

QByteArray ImapClient::nextTag()
{
    return 'A' + QByteArray::number(++tagCounter_).rightJustified(4, '0');
}

ImapResponse ImapClient::readTagged(const QByteArray &tag)
{
    for (;;) {
        ImapResponse r = readResponse();
        if (r.kind == ImapResponse::Kind::Tagged) {
            if (!outstanding_.isEmpty() && r.tag == outstanding_.first()) {
                readOutstanding(r);
                continue;
            }
            if (r.tag != tag)
                throw SessionError(SessionError::Kind::Protocol, "reply tag " + r.tag + " does not match " + tag);
            noteCapabilityCode(r);
            return r;
        }
        if (r.kind == ImapResponse::Kind::Continuation)
            throw SessionError(SessionError::Kind::Protocol, "unexpected continuation request");
        handleUntagged(r, {});
    }
}

void ImapClient::noteCapabilityCode(const ImapResponse &r)
{
    // RFC 3501 section 7.1: a CAPABILITY response code in a status response.
    if (r.code.size() > 11 && r.code.left(11).toUpper() == "CAPABILITY ")
        noteCapabilities(r.code.mid(11).simplified().split(' '));
}

void ImapClient::select(const QByteArray &folder)
{
    // RFC 3501 section 6.3.1 SELECT: the untagged EXISTS gives the message count, the
    // UIDVALIDITY code the epoch of the folder's UIDs.
    ImapCommand command("SELECT");
    command.mailbox(folder);
    headers_.clear();
    flagged_.clear();
    exists_ = 0;
    uidValidity_ = 0;
    uidValidityChanged_ = false;
    selecting_ = true;
    try {
        runOk(command);
    } catch (...) {
        selecting_ = false;
        throw;
    }
    selecting_ = false;

    const qint64 count = qMin<qint64>(exists_, INT_MAX);
    if (count <= 0)
        return;
    literalCap_ = kMaxHeaderBytes;
    skipOversized_ = true;
    struct RestoreCap {
        qint64 &cap;
        bool &skip;
        ~RestoreCap()
        {
            cap = LineTransport::kMaxBytes;
            skip = false;
        }
    } restore{literalCap_, skipOversized_};

    // Every reply is stored as it arrives; the list is put in order afterwards.
    ImapListing listing(headers_, count, kMaxListBytes);
    const FetchSink keep = [&listing](const ImapResponse &r) { listing.take(r); };
    // RFC 3501 section 6.4.5 FETCH, all messages in one command. Whatever it leaves out
    // (a refusal, half the range, a NIL header) is asked for message by message.
    fetchHeaders("1:" + QByteArray::number(count), keep);
    listing.finish([&](qint64 k) { return fetchHeaders(QByteArray::number(k), keep); });
}

bool ImapClient::fetchHeaders(const QByteArray &set, const FetchSink &sink)
{
    // BODY.PEEK leaves \Seen alone (RFC 3501 section 6.4.5).
    const ImapResponse done =
        execute(ImapCommand("FETCH").atom(set).atom("(UID RFC822.SIZE BODY.PEEK[HEADER])"), sink);
    return done.status == ImapResponse::Status::Ok;
}

void ImapClient::create(const QByteArray &folder)
{
    // RFC 3501 section 6.3.3 CREATE
    ImapCommand command("CREATE");
    command.mailbox(folder);
    runOk(command);
}

void ImapClient::status(const QByteArray &folder)
{
    // RFC 3501 section 6.3.10 STATUS: the folder stays unselected and no message is read.
    ImapCommand command("STATUS");
    command.mailbox(folder).atom("(UIDVALIDITY)");
    runOk(command);
}

void ImapClient::noop()
{
    // RFC 3501 section 6.1.2 NOOP: also collects untagged updates.
    runOk(ImapCommand("NOOP"));
}

void ImapClient::noopAhead()
{
    // RFC 3501 section 5.5: a client may send another command before a reply has come.
    const QByteArray tag = nextTag();
    try {
        transport_.writeLine(tag + " NOOP");
    } catch (const SessionError &) {
        transport_.close();
        throw;
    }
    outstanding_ << tag;
}

void ImapClient::readOutstanding(const ImapResponse &tagged)
{
    outstanding_.removeFirst();
    if (tagged.status != ImapResponse::Status::Ok)
        throw SessionError(SessionError::Kind::Refused, "a command sent ahead was refused: " + refusalText(tagged));
}

qint64 ImapClient::fetchSize(quint32 uid)
{
    // RFC 3501 section 6.4.5 FETCH RFC822.SIZE
    const std::optional<ImapValue> size = uidFetch(uid, "RFC822.SIZE");
    return size ? size->toNumber() : -1;
}

void ImapClient::copy(quint32 uid, const QByteArray &folder)
{
    // RFC 3501 section 6.4.7 COPY, by UID (section 6.4.8)
    ImapCommand command("UID");
    command.atom("COPY").atom(uidArgument(uid)).mailbox(folder);
    runOk(command);
}

ImapClient::StoreResult ImapClient::storeDeleted(quint32 uid)
{
    // RFC 3501 section 6.4.6 STORE, by UID. Not .SILENT: the untagged FETCH of the new flags
    // is how the server says the message was there. A UID that no longer exists is no error,
    // it just gets no FETCH.
    const QByteArray number = uidArgument(uid);
    bool flagged = false;
    const FetchSink seen = [&](const ImapResponse &r) {
        const ImapValue *u = r.fetchItem("UID");
        const ImapValue *flags = r.fetchItem("FLAGS");
        if (!u || u->toNumber() != qint64(uid) || !flags || !flags->isList())
            return;
        for (const ImapValue &f : flags->items)
            if (f.isAtom("\\Deleted"))
                flagged = true;
    };
    expectOk(execute(ImapCommand("UID").atom("STORE").atom(number).atom("+FLAGS").atom("(\\Deleted)"), seen));
    if (!flagged) {
        // Some servers send no FETCH when the flag was already set (by another client): ask
        // for the flags; a message that is gone gives none.
        execute(ImapCommand("UID").atom("FETCH").atom(number).atom("(FLAGS)"), seen);
    }
    if (!flagged)
        return StoreResult::Gone;
    flagged_.push_back(uid);
    return StoreResult::Flagged;
}

void ImapClient::copy(const std::vector<quint32> &uids, const QByteArray &folder)
{
    // RFC 3501 sections 6.4.7 and 6.4.8: UID COPY of a set.
    for (const QByteArray &set : uidSets(uids)) {
        ImapCommand command("UID");
        command.atom("COPY").atom(set).mailbox(folder);
        runOk(command);
    }
}

std::vector<quint32> ImapClient::storeDeleted(const std::vector<quint32> &uids)
{
    // As for one message: not .SILENT, the FETCH of the new flags says the message was there.
    std::set<quint32> asked(uids.begin(), uids.end());
    std::set<quint32> flagged;
    const FetchSink seen = [&](const ImapResponse &r) {
        const ImapValue *u = r.fetchItem("UID");
        const ImapValue *flags = r.fetchItem("FLAGS");
        if (!u || !flags || !flags->isList() || !asked.count(quint32(u->toNumber())))
            return;
        for (const ImapValue &f : flags->items)
            if (f.isAtom("\\Deleted"))
                flagged.insert(quint32(u->toNumber()));
    };
    const QList<QByteArray> sets = uidSets(uids);
    for (const QByteArray &set : sets)
        expectOk(execute(ImapCommand("UID").atom("STORE").atom(set).atom("+FLAGS").atom("(\\Deleted)"), seen));
    std::vector<quint32> unconfirmed;
    for (const quint32 uid : asked)
        if (!flagged.count(uid))
            unconfirmed.push_back(uid);
    // Some servers send no FETCH when the flag was already set: ask for the flags of those.
    if (!unconfirmed.empty())
        for (const QByteArray &set : uidSets(unconfirmed))
            execute(ImapCommand("UID").atom("FETCH").atom(set).atom("(FLAGS)"), seen);
    for (const quint32 uid : flagged)
        flagged_.push_back(uid);
    return {flagged.begin(), flagged.end()};
}

std::vector<quint32> ImapClient::present(const std::vector<quint32> &uids)
{
    // RFC 3501 section 6.4.8: a UID the server no longer has gives no FETCH and no error.
    const std::set<quint32> asked(uids.begin(), uids.end());
    std::set<quint32> found;
    const FetchSink seen = [&](const ImapResponse &r) {
        if (const ImapValue *u = r.fetchItem("UID"); u && asked.count(quint32(u->toNumber())))
            found.insert(quint32(u->toNumber()));
    };
    for (const QByteArray &set : uidSets(uids))
        expectOk(execute(ImapCommand("UID").atom("FETCH").atom(set).atom("(UID)"), seen));
    return {found.begin(), found.end()};
}

bool ImapClient::hasCapability(const QByteArray &name)
{
    if (!capabilitiesKnown_) {
        // RFC 3501 section 6.1.1 CAPABILITY: answered with an untagged CAPABILITY.
        runOk(ImapCommand("CAPABILITY"));
        capabilitiesKnown_ = true;
    }
    return capabilities_.contains(name.toUpper());
}

void ImapClient::noteCapabilities(const QList<QByteArray> &names)
{
    capabilities_.clear();
    for (const QByteArray &n : names)
        if (!n.isEmpty())
            capabilities_.append(n.toUpper());
    capabilitiesKnown_ = true;
}

void ImapClient::expunge()
{
    if (flagged_.empty())
        return;   // nothing of ours; what others flagged stays for them
    if (hasCapability("UIDPLUS")) {
        if (uidValidityChanged_)
            throw SessionError(SessionError::Kind::Refused, "UIDVALIDITY changed: the flagged UIDs are out of date");
        // RFC 4315 section 2.1 UID EXPUNGE: only the messages of the set that are flagged
        // \Deleted go.
        for (const QByteArray &set : uidSets(flagged_))
            runOk(ImapCommand("UID").atom("EXPUNGE").atom(set));
    } else {
        // RFC 3501 section 6.4.3 EXPUNGE: each removed message comes as "* n EXPUNGE". Only
        // when this session flagged something; it also removes what others flagged.
        runOk(ImapCommand("EXPUNGE"));
    }
    flagged_.clear();
}

QByteArray ImapClient::fetchMessage(quint32 uid)
{
    // RFC 3501 section 6.4.5 FETCH RFC822 (not a PEEK: the server marks the message seen)
    return fetchItem(uid, "RFC822").text;
}

ImapClient::WholeMessage ImapClient::fetchWhole(quint32 uid)
{
    // RFC 3501 sections 6.4.5 and 6.4.8: BODY.PEEK[] is the whole message and sets no \Seen;
    // the reply names it BODY[]. A message the server no longer has gives no FETCH.
    std::optional<WholeMessage> got;
    fetchWhole(std::vector<quint32>{uid}, [&](quint32, WholeMessage &&w) { got = std::move(w); });
    if (!got)
        throw SessionError(SessionError::Kind::Refused, "the server sent no message UID " + QByteArray::number(uid));
    return std::move(*got);
}

void ImapClient::fetchWhole(const std::vector<quint32> &uids, const std::function<void(quint32, WholeMessage &&)> &take)
{
    const std::set<quint32> asked(uids.begin(), uids.end());
    std::set<quint32> given;
    const FetchSink sink = [&](const ImapResponse &r) {
        const ImapValue *u = r.fetchItem("UID");
        const ImapValue *body = r.fetchItem("BODY[]");
        if (!u || !body || body->isNil())
            return;
        const quint32 uid = quint32(u->toNumber());
        // Each message once, and only one asked for.
        if (!asked.count(uid) || !given.insert(uid).second)
            return;
        WholeMessage w;
        w.bytes = body->text;
        QByteArray flags;
        if (const ImapValue *f = r.fetchItem("FLAGS"); f && f->isList())
            for (const ImapValue &flag : f->items)
                flags += (flags.isEmpty() ? "" : " ") + flag.text;
        w.flags = '(' + flags + ')';
        if (const ImapValue *d = r.fetchItem("INTERNALDATE"); d && !d->isNil())
            w.internalDate = d->text;
        take(uid, std::move(w));
    };
    // The literal is bounded by the transport; the caller keeps larger messages by header only.
    for (const QByteArray &set : uidSets(uids))
        expectOk(execute(ImapCommand("UID").atom("FETCH").atom(set).atom("(FLAGS INTERNALDATE BODY.PEEK[])"), sink));
}

void ImapClient::append(const QByteArray &folder, const QByteArray &flags, const QByteArray &internalDate,
                        const QByteArray &message)
{
    // RFC 3501 section 6.3.11 APPEND. \Recent is the server's to set (section 2.3.2).
    QByteArray kept;
    for (const QByteArray &f : flags.mid(flags.startsWith('(') ? 1 : 0).chopped(flags.endsWith(')') ? 1 : 0).split(' ')) {
        const QByteArray flag = f.trimmed();
        if (flag.isEmpty() || flag.compare("\\Recent", Qt::CaseInsensitive) == 0
            || flag.compare("\\Deleted", Qt::CaseInsensitive) == 0)
            continue;
        kept += (kept.isEmpty() ? "" : " ") + flag;
    }
    ImapCommand command("APPEND");
    command.mailbox(folder).atom('(' + kept + ')');
    if (!internalDate.isEmpty())
        command.string(internalDate);
    command.literal(message);
    runOk(command);
}

QByteArray ImapClient::fetchBodyText(quint32 uid)
{
    // RFC 3501 section 6.4.5 FETCH BODY[TEXT]
    return fetchItem(uid, "BODY[TEXT]").text;
}

std::vector<ImapBodyPart> ImapClient::fetchBodyStructure(quint32 uid)
{
    // RFC 3501 section 6.4.5 FETCH BODYSTRUCTURE, described in section 7.4.2
    const ImapValue body = fetchItem(uid, "BODYSTRUCTURE");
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
    outstanding_.clear();
    flagged_.clear();
    capabilities_.clear();
    capabilitiesKnown_ = false;
}

std::optional<ImapValue> ImapClient::uidFetch(quint32 uid, const QByteArray &item)
{
    // RFC 3501 section 6.4.8 UID FETCH: every reply carries the UID, so it is matched by it.
    std::optional<ImapValue> value;
    const FetchSink take = [&](const ImapResponse &r) {
        const ImapValue *u = r.fetchItem("UID");
        if (u && u->toNumber() == qint64(uid))
            if (const ImapValue *v = r.fetchItem(item))
                value = *v;
    };
    expectOk(execute(ImapCommand("UID").atom("FETCH").atom(uidArgument(uid)).atom('(' + item + ')'), take));
    return value;
}

ImapValue ImapClient::fetchItem(quint32 uid, const QByteArray &item)
{
    std::optional<ImapValue> value = uidFetch(uid, item);
    if (!value || value->isNil())
        throw SessionError(SessionError::Kind::Protocol,
                           "the server sent no " + item + " for message UID " + QByteArray::number(uid));
    return std::move(*value);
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

ImapResponse ImapClient::execute(const ImapCommand &command, const FetchSink &sink)
{
    const QByteArray tag = nextTag();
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
                    if (!outstanding_.isEmpty() && r.tag == outstanding_.first()) {
                        readOutstanding(r);
                        continue;
                    }
                    if (r.tag == tag && r.status != ImapResponse::Status::Ok)
                        return r;
                    throw SessionError(SessionError::Kind::Protocol,
                                       "unexpected tagged reply " + r.tag + " while sending a literal");
                }
                handleUntagged(r, sink);
            }
            transport_.writeRaw(literals[i]);
        }
        for (;;) {
            ImapResponse r = readResponse();
            if (r.kind == ImapResponse::Kind::Tagged) {
                if (!outstanding_.isEmpty() && r.tag == outstanding_.first()) {
                    readOutstanding(r);
                    continue;
                }
                if (r.tag != tag)
                    throw SessionError(SessionError::Kind::Protocol,
                                       "reply tag " + r.tag + " does not match " + tag);
                // RFC 3501 section 7.1: a LOGIN's OK may carry the capabilities as a code.
                if (r.status == ImapResponse::Status::Ok && r.code.toUpper().startsWith("CAPABILITY "))
                    noteCapabilities(r.code.mid(11).simplified().split(' '));
                return r;
            }
            if (r.kind == ImapResponse::Kind::Continuation)
                throw SessionError(SessionError::Kind::Protocol, "unexpected continuation request");
            handleUntagged(r, sink);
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
        if (owed == 0 && parser_.literalRemaining() > literalCap_) {
            if (!skipOversized_)
                throw SessionError(SessionError::Kind::TooLarge,
                                   "reply literal of " + QByteArray::number(parser_.literalRemaining())
                                       + " bytes is larger than this command takes");
            // The bound limits what is kept, not what is read: the rest of the reply and
            // the conversation go on without it.
            transport_.skipBytes(parser_.literalRemaining());
            if (!parser_.skipLiteral())
                throw SessionError(SessionError::Kind::Protocol, "unreadable IMAP reply: skipped literal");
            continue;
        }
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

void ImapClient::handleUntagged(const ImapResponse &r, const FetchSink &sink)
{
    // Untagged data may come before the reply to any command (RFC 3501 section 7).
    if (r.name == "EXISTS" && r.number >= 0) {
        exists_ = r.number;
    } else if (r.name == "EXPUNGE") {
        // Section 7.4.1: the numbers above it move down. Nothing here is addressed by
        // sequence number after the selection, so only the count follows.
        if (exists_ > 0)
            --exists_;
    } else if (r.name == "FETCH") {
        if (sink)
            sink(r);
    } else if (r.name == "CAPABILITY") {
        // RFC 3501 section 7.2.1
        QList<QByteArray> names;
        for (const ImapValue &v : r.values)
            if (!v.isList())
                names << v.text;
        noteCapabilities(names);
    } else if (r.status == ImapResponse::Status::Bye) {
        byeText_ = r.text.isEmpty() ? QByteArray("BYE") : r.text;
    } else if (r.status == ImapResponse::Status::Ok && r.code.startsWith("UIDVALIDITY ")) {
        bool ok = false;
        const quint32 v = r.code.mid(12).trimmed().toUInt(&ok);
        if (!ok)
            return;
        if (selecting_)
            uidValidity_ = v;
        else if (v != uidValidity_)
            uidValidityChanged_ = true;
    }
    // Everything else (FLAGS, RECENT, CAPABILITY, ...) changes nothing this client keeps.
}

} // namespace qf
