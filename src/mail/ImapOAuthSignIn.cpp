// The IMAP client's sign-in with an OAuth2 access token: AUTHENTICATE OAUTHBEARER or
// XOAUTH2 (RFC 3501 section 6.2.2, RFC 7628), a refused token renewed once.
#include "mail/ImapClient.h"

#include "platform/Codec.h"

namespace qf {

void ImapClient::signInOAuth()
{
    CheckOAuthChannel(transport_.isEncrypted(), options_.host);
    // The mechanisms are read from the AUTH= entries of capabilities_, so CAPABILITY is run when
    // none are held.
    if (capabilities_.isEmpty())
        runOk(ImapCommand("CAPABILITY"));
    QList<QByteArray> mechanisms;
    for (const QByteArray &c : std::as_const(capabilities_))
        if (c.startsWith("AUTH="))
            mechanisms.append(c.mid(5));
    const OAuthMechanism mechanism = ChooseOAuthMechanism(mechanisms);
    if (mechanism == OAuthMechanism::None)
        throw SessionError(SessionError::Kind::Refused, "the server offers neither OAUTHBEARER nor XOAUTH2",
                           w("сервер не предлагает вход OAuth2 (AUTH=OAUTHBEARER или AUTH=XOAUTH2)"));
    // RFC 4959: with SASL-IR the response goes on the command line.
    const bool initialResponse = capabilities_.contains("SASL-IR");
    // The held capabilities are dropped before signing in; a capability code on the tagged reply
    // is noted again in authenticateOAuth.
    forgetCapabilities();
    QByteArray status = authenticateOAuth(mechanism, initialResponse, oauth_.token);
    if (status.isNull())
        return;
    // A null status means the token was accepted. When a renew callback is set, it gets the
    // refusal text, and the fresh token is tried once. A second refusal, or any refusal without
    // renew, ends in ThrowTokenRefused.
    if (oauth_.renew) {
        const QByteArray fresh = oauth_.renew(status);
        status = authenticateOAuth(mechanism, initialResponse, fresh);
        if (status.isNull())
            return;
    }
    ThrowTokenRefused(status, oauth_.refusedAdvice);
}

QByteArray ImapClient::authenticateOAuth(OAuthMechanism mechanism, bool initialResponse,
                                         const QByteArray &token)
{
    const QByteArray name = OAuthMechanismName(mechanism);
    const QByteArray response = OAuthInitialResponse(mechanism, login_, token, options_.host, options_.port);
    const QByteArray tag = nextTag();
    // Untagged replies arriving during the exchange go to handleUntagged and are passed over, so r
    // is a continuation or a tagged reply.
    const auto nextNotUntagged = [this] {
        ImapResponse r = readResponse();
        while (r.kind == ImapResponse::Kind::Untagged) {
            handleUntagged(r, {});
            r = readResponse();
        }
        return r;
    };
    ImapResponse r;
    if (initialResponse) {
        // The second argument is the text written to the trace, with the token's response masked.
        transport_.writeLine(tag + " AUTHENTICATE " + name + ' ' + response,
                             tag + " AUTHENTICATE " + name + " ****");
        r = nextNotUntagged();
    } else {
        transport_.writeLine(tag + " AUTHENTICATE " + name);
        r = nextNotUntagged();
        // Without a continuation, the server answered the bare command at once, and that reply
        // goes on to the tag check.
        if (r.kind == ImapResponse::Kind::Continuation) {
            transport_.writeLine(response, "****");
            r = nextNotUntagged();
        }
    }
    QByteArray status;
    if (r.kind == ImapResponse::Kind::Continuation) {
        // RFC 7628 section 3.2.2: the error challenge, answered so that the server ends the
        // exchange with its tagged refusal.
        status = OAuthErrorStatus(r.text);
        transport_.writeLine(OAuthErrorAcknowledgement(mechanism));
        r = nextNotUntagged();
        if (r.kind == ImapResponse::Kind::Continuation)
            throw SessionError(SessionError::Kind::Protocol, "a second challenge to an OAuth2 sign-in");
    }
    if (r.tag != tag)
        throw SessionError(SessionError::Kind::Protocol, "reply tag " + r.tag + " does not match " + tag);
    noteCapabilityCode(r);
    if (r.status == ImapResponse::Status::Ok)
        return QByteArray();
    if (r.status == ImapResponse::Status::Bad)
        throw SessionError(SessionError::Kind::Protocol, "AUTHENTICATE " + name + " refused as bad: " + r.text.left(200));
    // A status taken from the error challenge is preferred to the text of the tagged NO.
    if (!status.isEmpty())
        return status;
    // Example: the code AUTHENTICATIONFAILED and the text Invalid credentials give
    // "[AUTHENTICATIONFAILED] Invalid credentials". An empty text gives NO, so a refusal never
    // comes back null.
    QByteArray text = r.code.isEmpty() ? r.text : '[' + r.code + "] " + r.text;
    return text.isEmpty() ? QByteArray("NO") : text.left(200);
}

} // namespace qf
