// SASL for OAuth2 access tokens: OAUTHBEARER (RFC 7628) and XOAUTH2 (the older form Gmail
// and Outlook.com introduced), with the initial response, the answer to the server's error
// challenge, and the status that challenge reports. No token ever leaves this file in a
// text meant for a person.
#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace qf {

enum class OAuthMechanism { None, OAuthBearer, XOAuth2 };

// What a client signs in with instead of a password. `renew` is asked once, with the
// status of the refusal, when the server refuses `token`; it returns a fresh token or throws
// SessionError (a token command that fails, a sign-in that cannot be refreshed). A second
// refusal is SessionError(Refused) whose userText ends with `refusedAdvice` (where the user
// signs in again).
struct OAuthCredentials {
    QByteArray token;
    std::function<QByteArray(const QByteArray &status)> renew;
    QByteArray refusedAdvice;
    bool active() const { return !token.isEmpty(); }
};

// The mechanism to use among those a server announces (names in any letter case):
// OAUTHBEARER first, the standard one, else XOAUTH2.
OAuthMechanism ChooseOAuthMechanism(const QList<QByteArray> &mechanisms);
QByteArray OAuthMechanismName(OAuthMechanism mechanism);

// The client's first message, base64. OAUTHBEARER: the GS2 header with the user as
// authorization identity, host, port and "auth=Bearer <token>" (RFC 7628 section 3.1);
// XOAUTH2: "user=", "auth=Bearer <token>". Throws SessionError(Usage) before anything is
// sent when the user holds a control character or the token is not a bearer token's
// characters (RFC 6750 section 2.1).
QByteArray OAuthInitialResponse(OAuthMechanism mechanism, const QByteArray &user,
                                const QByteArray &token, const QString &host, quint16 port);

// The answer to the server's error challenge that lets it finish with a refusal: the one
// byte 0x01 for OAUTHBEARER (RFC 7628 section 3.2.3), an empty response for XOAUTH2.
QByteArray OAuthErrorAcknowledgement(OAuthMechanism mechanism);

// The "status" of an error challenge (base64 of a JSON object, RFC 7628 section 3.2.2),
// such as "invalid_token" or "401", printable and cut short; the decoded text cut short
// when it holds no status; empty when nothing readable came.
QByteArray OAuthErrorStatus(const QByteArray &challengeBase64);

// RFC 7628 section 5: a bearer token goes over an encrypted connection only, or to this
// computer itself (a local mail proxy that signs in for the user). Refused otherwise, with
// what the user can do about it.
void CheckOAuthChannel(bool encrypted, const QString &host);

// The SessionError for a token the server refused twice (or once, with nothing to renew).
[[noreturn]] void ThrowTokenRefused(const QByteArray &status, const QByteArray &advice);

} // namespace qf
