/*
 * Serves a minimal HTTP/1.1 OAuth2 provider on a loopback port, one request per connection, inside
 * the test's own event loop. serve gathers a request, handle routes it by method and path, token
 * checks the client and the grant, and grantFor issues the tokens. The maps of codes, access and
 * refresh tokens and the revoked set are the state these share, and the request and form logs
 * record each call for the tests. HttpBrowser and OAuthMail build the browser and the Dovecot
 * servers that use it.
 */
#include "support/OAuthServer.h"

#include "support/ProgramChild.h"
#include "support/QtApp.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QUrlQuery>

namespace qf::test {

namespace {

constexpr qsizetype kMaxRequest = 64 * 1024;

// application/x-www-form-urlencoded, decoded as a server does: "+" is a blank.
QMap<QString, QString> formFields(const QByteArray &body)
{
    QMap<QString, QString> fields;
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        // Pairs without '=' or with an empty name are dropped.
        if (eq <= 0)
            continue;
        // '+' becomes a blank before percent-decoding, so an encoded plus survives: "b+c%2B"
        // decodes to "b c+".
        auto decode = [](QByteArray v) { return QString::fromUtf8(QByteArray::fromPercentEncoding(v.replace('+', ' '))); };
        fields.insert(decode(pair.left(eq)), decode(pair.mid(eq + 1)));
    }
    return fields;
}

QByteArray response(int status, const char *reason, const QByteArray &type, const QByteArray &body,
                    const QByteArray &extraHeaders = {})
{
    // Every reply closes the connection; each extra header must carry its own CRLF.
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Type: " + type
           + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n"
           + extraHeaders + "\r\n" + body;
}

QByteArray json(int status, const QJsonObject &o)
{
    // Any status other than 200 is labelled Bad Request.
    return response(status, status == 200 ? "OK" : "Bad Request", "application/json",
                    QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QByteArray oauthError(const char *error)
{
    return json(400, {{QStringLiteral("error"), QString::fromLatin1(error)}});
}

QByteArray base64Url(const QByteArray &b)
{
    // Unpadded base64url, the form an S256 code challenge takes.
    return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

OAuthServer::OAuthServer()
{
    ensureApp();
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = server_.nextPendingConnection())
            serve(s);
    });
}

QUrl OAuthServer::url(const char *path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(QLatin1String(path)));
}

QByteArray OAuthServer::issueAccessToken(const QByteArray &user)
{
    // Characters of RFC 6750's b64token that a form body or a URL would change if unencoded.
    const QByteArray t = "at." + QByteArray::number(next_++) + "_x-y~z+/" + QByteArray::number(qHash(user)) + "==";
    // Dead tokens are recorded in given_ but not in access_, so introspection reports them
    // inactive; next_ is shared by codes and tokens, so each one issued differs.
    given_ << t;
    if (!dead_)
        access_.insert(t, user);
    return t;
}

QByteArray OAuthServer::issueRefreshToken(const QByteArray &user)
{
    const QByteArray t = "rt/" + QByteArray::number(next_++) + "+r%t=";
    given_ << t;
    refresh_.insert(t, user);
    return t;
}

void OAuthServer::serve(QTcpSocket *socket)
{
    // One buffer per connection, shared by every readyRead call until the request is complete.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        *buffer += socket->readAll();
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0) {
            // Without the end of the headers after 64 KiB the connection is dropped.
            if (buffer->size() > kMaxRequest)
                socket->abort();
            return;
        }
        const QList<QByteArray> lines = buffer->left(end).split('\n');
        qsizetype length = 0;
        for (const QByteArray &l : lines)
            if (l.toLower().startsWith("content-length:"))
                length = l.mid(15).trimmed().toLongLong();
        // Waits until the whole body has arrived, e.g. headers ending at 100 with length 20 need
        // 124 bytes.
        if (buffer->size() < end + 4 + length)
            return;
        const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
        const QByteArray reply =
            handle(request.value(0), QUrl(QString::fromLatin1(request.value(1))), buffer->mid(end + 4, length));
        buffer->clear();
        socket->write(reply);
        // One reply per connection; the socket deletes itself once disconnected.
        socket->disconnectFromHost();
    });
}

QByteArray OAuthServer::handle(const QByteArray &method, const QUrl &target, const QByteArray &body)
{
    const QString path = target.path();
    if (method == "GET" && path == QLatin1String("/authorize")) {
        requests_ << QStringLiteral("GET /authorize");
        const QUrlQuery q(target);
        const auto item = [&q](const char *k) { return q.queryItemValue(QLatin1String(k), QUrl::FullyDecoded); };
        const QString redirect = item("redirect_uri");
        // Any wrong or missing parameter, or a redirect off the loopback, gets a plain 400 instead
        // of a redirect.
        if (item("client_id") != QLatin1String(kClientId) || item("response_type") != QLatin1String("code")
            || item("code_challenge_method") != QLatin1String("S256") || item("code_challenge").isEmpty()
            || item("state").isEmpty() || !redirect.startsWith(QLatin1String("http://127.0.0.1:")))
            return response(400, "Bad Request", "text/plain", "bad authorization request");
        // A code with characters that need encoding on the way back.
        const QString code = QStringLiteral("c0/d+e=%1").arg(next_++);
        // The code remembers its challenge, its redirect and the account set at this moment, for
        // the token request to check.
        codes_.insert(code, {item("code_challenge"), redirect, account_});
        QUrl back(redirect);
        QUrlQuery answer;
        answer.addQueryItem(QStringLiteral("code"), QString::fromLatin1(QUrl::toPercentEncoding(code)));
        answer.addQueryItem(QStringLiteral("state"), QString::fromLatin1(QUrl::toPercentEncoding(item("state"))));
        back.setQuery(answer);
        return response(302, "Found", "text/plain", QByteArray(),
                        "Location: " + back.toString(QUrl::FullyEncoded).toLatin1() + "\r\n");
    }
    if (method == "POST" && path == QLatin1String("/token")) {
        const QMap<QString, QString> form = formFields(body);
        requests_ << QStringLiteral("POST /token ") + form.value(QStringLiteral("grant_type"));
        tokenForms_ << form;
        return token(form);
    }
    if (method == "POST" && path == QLatin1String("/introspect")) {
        requests_ << QStringLiteral("POST /introspect");
        const QByteArray t = formFields(body).value(QStringLiteral("token")).toUtf8();
        // Revoked tokens and tokens never stored answer active false, as an expired token would.
        if (!access_.contains(t) || revoked_.contains(t))
            return json(200, {{QStringLiteral("active"), false}});
        return json(200, {{QStringLiteral("active"), true},
                          {QStringLiteral("username"), QString::fromUtf8(access_.value(t))}});
    }
    return response(404, "Not Found", "text/plain", "no such address");
}

QByteArray OAuthServer::token(const QMap<QString, QString> &form)
{
    // The client is checked before the grant, so a wrong secret gives invalid_client even with a
    // good code.
    if (form.value(QStringLiteral("client_id")) != QLatin1String(kClientId)
        || form.value(QStringLiteral("client_secret")) != QLatin1String(kClientSecret))
        return oauthError("invalid_client");
    const QString grant = form.value(QStringLiteral("grant_type"));
    if (grant == QLatin1String("authorization_code")) {
        const QString code = form.value(QStringLiteral("code"));
        if (!codes_.contains(code))
            return oauthError("invalid_grant");
        // take removes the code, so a second exchange of the same code gets invalid_grant.
        const Code c = codes_.take(code);
        // RFC 7636 section 4.6: S256 of the verifier must be the challenge of the request.
        const QByteArray verifier = form.value(QStringLiteral("code_verifier")).toLatin1();
        // A verifier needs at least 43 characters, and the redirect_uri must match the one of the
        // authorization request.
        if (verifier.size() < 43
            || base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)) != c.challenge.toLatin1()
            || form.value(QStringLiteral("redirect_uri")) != c.redirect)
            return oauthError("invalid_grant");
        return grantFor(c.user, issueRefreshToken(c.user));
    }
    if (grant == QLatin1String("refresh_token")) {
        const QByteArray r = form.value(QStringLiteral("refresh_token")).toUtf8();
        if (!refresh_.contains(r) || revoked_.contains(r))
            return oauthError("invalid_grant");
        const QByteArray user = refresh_.value(r);
        // Without rotation the reply has no refresh_token and the old one stays in use.
        return grantFor(user, rotate_ ? issueRefreshToken(user) : QByteArray());
    }
    return oauthError("unsupported_grant_type");
}

QByteArray OAuthServer::grantFor(const QByteArray &user, const QByteArray &refresh)
{
    QJsonObject o{{QStringLiteral("access_token"), QString::fromLatin1(issueAccessToken(user))},
                  {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                  {QStringLiteral("expires_in"), 3600}};
    if (!refresh.isEmpty())
        o.insert(QStringLiteral("refresh_token"), QString::fromLatin1(refresh));
    // The id_token is unsigned: an alg none header, the email claim and a fixed third part, the
    // first two base64url-encoded.
    const QByteArray claims = QJsonDocument(QJsonObject{{QStringLiteral("email"), QString::fromUtf8(user)}})
                                  .toJson(QJsonDocument::Compact);
    o.insert(QStringLiteral("id_token"),
             QString::fromLatin1(base64Url(R"({"alg":"none"})") + '.' + base64Url(claims) + ".x"));
    return json(200, o);
}

void HttpBrowser::open(const QUrl &url)
{
    QNetworkRequest request(url);
    // Follows the provider's redirect to the program's loopback port, but never from https to
    // http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = network.get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
        page = reply->readAll();
        done = true;
        reply->deleteLater();
    });
}

bool HttpBrowser::waitForPage(int ms)
{
    // Returns what ProgramChild::waitFor gives for the reply's finish flag within ms.
    return ProgramChild::waitFor([this] { return done; }, ms);
}

OAuthMail &OAuthMail::shared()
{
    static std::unique_ptr<OAuthMail> mail;
    // Built on first use and kept until the program ends; the introspection address needs the
    // OAuth server's port, so auth is listening before either Dovecot starts.
    if (!mail) {
        mail = std::make_unique<OAuthMail>();
        DovecotServer::Options both;
        both.oauth2IntrospectionUrl = mail->auth.url("/introspect").toString();
        mail->dovecot = std::make_unique<DovecotServer>(both);
        // A copy of the same options with XOAUTH2 as the only mechanism.
        DovecotServer::Options one = both;
        one.oauth2Mechanisms = QStringLiteral("xoauth2");
        mail->xoauth2Only = std::make_unique<DovecotServer>(one);
    }
    return *mail;
}

} // namespace qf::test
