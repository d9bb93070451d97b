/*
 * Builds the client side of an OAuth2 SASL sign-in: choosing a mechanism from the server's
 * announced names, refusing a token on an open channel, encoding the base64 initial response,
 * answering an error challenge and reducing it to a short status, and raising the final refusal.
 * The functions are free and share only kSep and kMaxStatus. A caller checks the channel, chooses
 * the mechanism, sends the initial response, and on a continuation reads its status and then sends
 * the acknowledgement.
 */
#include "mail/SaslOAuth.h"

#include "mail/SessionError.h"
#include "platform/Codec.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>

namespace qf {

namespace {

// Cap on the characters printable() keeps; the output can reach 83 bytes with the "..." suffix.
constexpr qsizetype kMaxStatus = 80;
constexpr char kSep = '\x01';   // RFC 7628 section 3.1: kvsep

// '=' is accepted at any position here; only a leading '=' is rejected, and that is done by
// OAuthInitialResponse.
bool bearerTokenChar(char c)
{
    // RFC 6750 section 2.1: b64token = 1*( ALPHA / DIGIT / "-" / "." / "_" / "~" / "+" / "/" ) *"="
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
           || c == '.' || c == '_' || c == '~' || c == '+' || c == '/' || c == '=';
}

// Printable ASCII only, cut short: a server's text goes into the memo and the summary.
QByteArray printable(const QByteArray &text)
{
    QByteArray out;
    for (const char c : text) {
        // The check comes before each append, so a text of exactly 80 characters gets no "...",
        // while an 81-character text ends as 80 characters plus "...".
        if (out.size() >= kMaxStatus) {
            out += "...";
            break;
        }
        // Each byte of a multi-byte UTF-8 character becomes its own '?', whether char is signed or
        // not.
        out += c >= 0x20 && c < 0x7f ? c : '?';
    }
    return out;
}

} // namespace

// OAUTHBEARER wins wherever it appears, so {"XOAUTH2", "oauthbearer"} gives OAuthBearer; XOAUTH2
// is only remembered, as a fallback.
OAuthMechanism ChooseOAuthMechanism(const QList<QByteArray> &mechanisms)
{
    bool xoauth2 = false;
    for (const QByteArray &m : mechanisms) {
        if (m.compare("OAUTHBEARER", Qt::CaseInsensitive) == 0)
            return OAuthMechanism::OAuthBearer;
        xoauth2 = xoauth2 || m.compare("XOAUTH2", Qt::CaseInsensitive) == 0;
    }
    return xoauth2 ? OAuthMechanism::XOAuth2 : OAuthMechanism::None;
}

QByteArray OAuthMechanismName(OAuthMechanism mechanism)
{
    switch (mechanism) {
    case OAuthMechanism::OAuthBearer: return "OAUTHBEARER";
    case OAuthMechanism::XOAuth2: return "XOAUTH2";
    case OAuthMechanism::None: break;
    }
    return QByteArray();
}

QByteArray OAuthInitialResponse(OAuthMechanism mechanism, const QByteArray &user,
                                const QByteArray &token, const QString &host, quint16 port)
{
    // Only ASCII control bytes are refused, so UTF-8 logins pass unchanged.
    for (const char c : user)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            throw SessionError(SessionError::Kind::Usage, "the login holds a control character");
    bool tokenOk = !token.isEmpty() && !token.startsWith('=');
    for (const char c : token)
        tokenOk = tokenOk && bearerTokenChar(c);
    if (!tokenOk)
        throw SessionError(SessionError::Kind::Usage, "the access token holds characters a bearer token cannot",
                           w("токен OAuth2 содержит недопустимые символы"));
    const QByteArray auth = "auth=Bearer " + token;
    QByteArray message;
    if (mechanism == OAuthMechanism::OAuthBearer) {
        // RFC 7628 section 3.1 with RFC 5801's gs2-header: "n," [ "a=" saslname ] ",", where
        // saslname writes "=" as "=3D" and "," as "=2C".
        QByteArray name = user;
        name.replace("=", "=3D").replace(",", "=2C");
        // The user "a,b" gives "n,a=a=2Cb,\x01"; an empty user gives "n,,\x01" with no
        // authorization identity.
        message = "n," + (name.isEmpty() ? QByteArray() : "a=" + name) + ',' + kSep;
        if (!host.isEmpty())
            message += "host=" + host.toUtf8() + kSep;
        if (port != 0)
            message += "port=" + QByteArray::number(port) + kSep;
        // The doubled kSep ends the key-value list, as both mechanisms need.
        message += auth + kSep + kSep;
    } else if (mechanism == OAuthMechanism::XOAuth2) {
        message = "user=" + user + kSep + auth + kSep + kSep;
    } else {
        throw SessionError(SessionError::Kind::Usage, "no OAuth2 mechanism chosen");
    }
    return message.toBase64();
}

QByteArray OAuthErrorAcknowledgement(OAuthMechanism mechanism)
{
    // XOAUTH2 gets an empty array, which goes out as an empty line.
    return mechanism == OAuthMechanism::OAuthBearer ? QByteArray(1, kSep).toBase64() : QByteArray();
}

QByteArray OAuthErrorStatus(const QByteArray &challengeBase64)
{
    const auto decoded = QByteArray::fromBase64Encoding(challengeBase64.trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // Challenge text that is not valid base64 is shown as sent, made printable.
    if (!decoded)
        return printable(challengeBase64.trimmed());
    const QJsonDocument doc = QJsonDocument::fromJson(*decoded);
    if (doc.isObject()) {
        const QJsonValue status = doc.object().value(QStringLiteral("status"));
        if (status.isString())
            return printable(status.toString().toUtf8());
        // A numeric status such as 401 becomes "401".
        if (status.isDouble())
            return QByteArray::number(status.toInt());
    }
    return printable(decoded.decoded.trimmed());
}

void CheckOAuthChannel(bool encrypted, const QString &host)
{
    if (encrypted || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || QHostAddress(host).isLoopback())
        return;
    throw SessionError(SessionError::Kind::Refused, "no OAuth2 sign-in without TLS",
                       w("токен OAuth2 передается только по шифрованному соединению; "
                         "выберите в свойствах ящика безопасность \"SSL/TLS\" или \"STARTTLS\""));
}

void ThrowTokenRefused(const QByteArray &status, const QByteArray &advice)
{
    QByteArray text = w("сервер не принял токен OAuth2");
    // An empty status leaves out the parentheses, and an empty advice leaves out the "; " part.
    if (!status.isEmpty())
        text += " (" + status + ")";
    if (!advice.isEmpty())
        text += "; " + advice;
    throw SessionError(SessionError::Kind::Refused, "OAuth2 token refused: " + status, text);
}

} // namespace qf
