// The POP3 client's sign-in with an OAuth2 access token: AUTH OAUTHBEARER or XOAUTH2
// (RFC 5034, RFC 7628), a refused token renewed once.
#include "mail/Pop3Client.h"

#include "platform/Codec.h"

namespace qf {

namespace {

// RFC 5034 section 4: an AUTH command with its initial response may be 255 octets at most.
constexpr qsizetype kMaxAuthLine = 255;

bool isContinuation(const QByteArray &line)
{
    return line == "+" || line.startsWith("+ ");
}

} // namespace

void Pop3Client::signInOAuth()
{
    CheckOAuthChannel(transport_.isEncrypted(), options_.host);
    const OAuthMechanism mechanism = ChooseOAuthMechanism(saslMechanisms());
    if (mechanism == OAuthMechanism::None)
        throw SessionError(SessionError::Kind::Refused, "the server offers neither OAUTHBEARER nor XOAUTH2",
                           w("сервер не предлагает вход OAuth2 (SASL OAUTHBEARER или XOAUTH2)"));
    QByteArray token = oauth_.token;
    QByteArray status = authenticateOAuth(mechanism, token);
    if (status.isNull())
        return;
    if (oauth_.renew) {
        token = oauth_.renew(status);
        status = authenticateOAuth(mechanism, token);
        if (status.isNull())
            return;
    }
    ThrowTokenRefused(status, oauth_.refusedAdvice);
}

QByteArray Pop3Client::authenticateOAuth(OAuthMechanism mechanism, const QByteArray &token)
{
    const QByteArray name = OAuthMechanismName(mechanism);
    const QByteArray response = OAuthInitialResponse(mechanism, login_, token, options_.host, options_.port);
    // RFC 5034 section 4: AUTH mechanism [initial-response]; a longer line waits for the
    // server's empty challenge "+ " and sends the response on a line of its own.
    const QByteArray withResponse = "AUTH " + name + ' ' + response;
    QByteArray reply;
    if (withResponse.size() + 2 <= kMaxAuthLine) {
        transport_.writeLine(withResponse, "AUTH " + name + " ****");
        reply = transport_.readLine();
    } else {
        transport_.writeLine("AUTH " + name);
        reply = transport_.readLine();
        if (isContinuation(reply)) {
            transport_.writeLine(response, "****");
            reply = transport_.readLine();
        }
    }
    if (Pop3CommandStream::isPositive(reply))
        return QByteArray();
    if (isContinuation(reply)) {
        // RFC 7628 section 3.2.2: the error challenge, which the client answers so that the
        // server ends the exchange with its refusal.
        const QByteArray status = OAuthErrorStatus(reply.mid(2));
        transport_.writeLine(OAuthErrorAcknowledgement(mechanism));
        reply = transport_.readLine();
        if (Pop3CommandStream::isPositive(reply))
            return QByteArray();
        if (!Pop3CommandStream::isNegative(reply))
            throw SessionError(SessionError::Kind::Protocol, "unexpected reply to AUTH: " + reply.left(200));
        return status.isEmpty() ? reply.mid(5).left(200) : status;
    }
    if (!Pop3CommandStream::isNegative(reply))
        throw SessionError(SessionError::Kind::Protocol, "unexpected reply to AUTH: " + reply.left(200));
    const QByteArray text = reply.mid(5).left(200);
    return text.isEmpty() ? QByteArray("-ERR") : text;
}

} // namespace qf
