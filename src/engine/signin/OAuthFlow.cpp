#include "engine/signin/OAuthFlow.h"

#include "platform/Codec.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>
#include <QOAuthOobReplyHandler>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>

#include <optional>

namespace qf::signin {

namespace {

constexpr qint64 kMaxTokenReply = 256 * 1024;
constexpr int kMaxShownError = 160;

using Stage = QAbstractOAuth::Stage;
using Parameters = QMultiMap<QString, QVariant>;

// Qt puts these values into the form body as they are, and a "+" or "%" in them would reach
// the provider changed; written percent-encoded, they arrive intact.
void encodeValue(Parameters *p, const QString &key)
{
    const auto it = p->find(key);
    if (it == p->end())
        return;
    const QString value = it.value().toString();
    p->remove(key);
    if (!value.isEmpty())
        p->insert(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
}

// Qt 6.4 hands the code on as the redirect carried it, still percent-encoded, and encodes it
// once more: a Google code "4/0Ab…" would reach the provider as "4%2F0Ab…". One layer is
// taken off; a code that then holds no escape was decoded already and stays fully encoded.
void fixCode(Parameters *p)
{
    const QString key = QStringLiteral("code");
    const auto it = p->find(key);
    if (it == p->end())
        return;
    const QByteArray sent = it.value().toString().toLatin1();
    const QByteArray once = QByteArray::fromPercentEncoding(sent);
    if (once.contains('%'))
        p->replace(key, QString::fromLatin1(once));
}

// The provider's values on Qt's flow, with PKCE added through the flow's parameter hook:
// the challenge on the browser's address, the verifier on the code exchange.
void configure(QOAuth2AuthorizationCodeFlow &flow, const OAuthProvider &p, const QByteArray &verifier,
               const QString &loginHint)
{
    flow.setAuthorizationUrl(p.authorizeUrl);
    flow.setAccessTokenUrl(p.tokenUrl);
    flow.setClientIdentifier(p.clientId);
    flow.setClientIdentifierSharedKey(p.clientSecret);
    flow.setScope(p.scope);
    const auto extras = p.extraAuthorizeParams;
    flow.setModifyParametersFunction([verifier, loginHint, extras](Stage stage, Parameters *params) {
        switch (stage) {
        case Stage::RequestingAuthorization:
            params->insert(QStringLiteral("code_challenge"), QString::fromLatin1(PkceChallenge(verifier)));
            params->insert(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
            for (const auto &[key, value] : extras)
                params->insert(key, value);
            if (!loginHint.isEmpty())
                params->insert(QStringLiteral("login_hint"), loginHint);
            break;
        case Stage::RequestingAccessToken:
            fixCode(params);
            params->insert(QStringLiteral("code_verifier"), QString::fromLatin1(verifier));
            encodeValue(params, QStringLiteral("client_secret"));
            break;
        case Stage::RefreshingAccessToken:
            // RFC 6749 section 6 has no redirect address, and a public client sends no secret.
            params->remove(QStringLiteral("redirect_uri"));
            encodeValue(params, QStringLiteral("refresh_token"));
            encodeValue(params, QStringLiteral("client_secret"));
            break;
        default:
            break;
        }
    });
}

QByteArray shown(const QString &text)
{
    QString t = text.simplified();
    if (t.size() > kMaxShownError)
        t = t.left(kMaxShownError) + QStringLiteral("…");
    return toWin1251Lossy(t);
}

// What a token reply that is not a success means, or nothing for one that is. Qt's flow
// passes a refused exchange over in silence, so the program reads the reply itself (without
// taking it from the flow). `signInAgain`: the grant itself was refused (RFC 6749 section
// 5.2 "invalid_grant"), so only a new sign-in helps.
std::optional<QByteArray> tokenReplyProblem(QNetworkReply *reply, bool *signInAgain)
{
    const int http = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->peek(kMaxTokenReply);
    const QJsonObject json = QJsonDocument::fromJson(body).object();
    const QString error = json.value(QStringLiteral("error")).toString();
    if (http == 0 && reply->error() != QNetworkReply::NoError)
        return w("нет связи с сервером входа OAuth2: ") + shown(reply->errorString());
    if (!error.isEmpty()) {
        *signInAgain = error == QLatin1String("invalid_grant");
        const QString description = json.value(QStringLiteral("error_description")).toString();
        return w("сервер входа OAuth2 отказал: ")
               + shown(description.isEmpty() ? error : error + QStringLiteral(" (") + description + QLatin1Char(')'));
    }
    if (http != 200)
        return w("сервер входа OAuth2 ответил ошибкой HTTP ") + QByteArray::number(http);
    if (json.value(QStringLiteral("access_token")).toString().isEmpty()
        && !QUrlQuery(QString::fromUtf8(body)).hasQueryItem(QStringLiteral("access_token")))
        return w("сервер входа OAuth2 не выдал токен");
    return std::nullopt;
}

bool isTokenReply(QNetworkReply *reply, const OAuthProvider &p)
{
    return reply->request().url() == p.tokenUrl;
}

// The tokens a granted flow holds.
OAuthGrant grantOf(const QOAuth2AuthorizationCodeFlow &flow)
{
    OAuthGrant g;
    g.ok = true;
    g.accessToken = flow.token().toLatin1();
    g.refreshToken = flow.refreshToken().toLatin1();
    g.expiresAt = flow.expirationAt().toUTC();
    g.account = IdTokenAccount(flow.extraTokens().value(QStringLiteral("id_token")).toByteArray());
    return g;
}

} // namespace

QByteArray PkceVerifier()
{
    QByteArray random(64, Qt::Uninitialized);
    QRandomGenerator::system()->generate(random.begin(), random.end());
    return random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray PkceChallenge(const QByteArray &verifier)
{
    return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString IdTokenAccount(const QByteArray &idToken)
{
    const QList<QByteArray> parts = idToken.split('.');
    if (parts.size() < 2)
        return QString();
    const auto payload = QByteArray::fromBase64Encoding(parts.at(1), QByteArray::Base64UrlEncoding);
    if (!payload)
        return QString();
    const QJsonObject claims = QJsonDocument::fromJson(*payload).object();
    for (const char *claim : {"email", "preferred_username", "upn"}) {
        const QString v = claims.value(QLatin1String(claim)).toString();
        if (!v.isEmpty())
            return v;
    }
    return QString();
}

OAuthGrant RefreshOAuthGrant(const OAuthProvider &provider, const QByteArray &refreshToken, int timeoutMs)
{
    OAuthGrant g;
    g.failure = provider.problem();
    if (!g.failure.isEmpty())
        return g;
    if (refreshToken.isEmpty()) {
        g.failure = w("вход OAuth2 не выполнен");
        g.signInAgain = true;
        return g;
    }
    QNetworkAccessManager network;
    QOAuthOobReplyHandler handler;   // reads the token reply; no browser, no redirect
    QOAuth2AuthorizationCodeFlow flow(&network);
    flow.setReplyHandler(&handler);
    configure(flow, provider, QByteArray(), QString());
    flow.setRefreshToken(QString::fromLatin1(refreshToken));

    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    bool done = false;
    QObject::connect(&network, &QNetworkAccessManager::finished, &loop, [&](QNetworkReply *reply) {
        if (!isTokenReply(reply, provider))
            return;
        if (const auto why = tokenReplyProblem(reply, &g.signInAgain)) {
            g.failure = *why;
            done = true;
            loop.quit();
        }
    });
    QObject::connect(&flow, &QAbstractOAuth::granted, &loop, [&] {
        g = grantOf(flow);
        if (g.refreshToken.isEmpty())
            g.refreshToken = refreshToken;
        done = true;
        loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        g.failure = w("сервер входа OAuth2 не ответил за ") + QByteArray::number((timeoutMs + 999) / 1000)
                    + w(" сек.");
        loop.quit();
    });
    flow.refreshAccessToken();
    limit.start(timeoutMs);
    if (!done)
        loop.exec();
    if (!g.ok && g.failure.isEmpty())
        g.failure = w("сервер входа OAuth2 не выдал токен");
    return g;
}

OAuthSignIn::OAuthSignIn(OAuthProvider provider, Browser browser, QObject *parent)
    : QObject(parent), provider_(std::move(provider)), browser_(std::move(browser))
{
}

OAuthSignIn::~OAuthSignIn() = default;

void OAuthSignIn::start()
{
    if (running_)
        return;
    running_ = true;
    if (const QByteArray why = provider_.problem(); !why.isEmpty()) {
        // finished() comes after start() returns, as it does for every other outcome.
        QTimer::singleShot(0, this, [this, why] { fail(why); });
        return;
    }
    network_ = new QNetworkAccessManager(this);
    // RFC 8252 section 7.3: the redirect goes to a port of the loopback address, chosen now.
    auto *handler = new QOAuthHttpServerReplyHandler(QHostAddress(QHostAddress::LocalHost), 0, network_);
    if (!handler->isListening()) {
        QTimer::singleShot(0, this, [this] { fail(w("не удалось открыть порт для ответа браузера")); });
        return;
    }
    handler->setCallbackText(QStringLiteral("Вход выполнен. Это окно браузера можно закрыть."));
    flow_ = new QOAuth2AuthorizationCodeFlow(network_, network_);
    flow_->setReplyHandler(handler);
    verifier_ = PkceVerifier();
    configure(*flow_, provider_, verifier_, loginHint_);
    connect(flow_, &QAbstractOAuth::authorizeWithBrowser, this, [this](const QUrl &url) {
        if (browser_)
            browser_(url);
        else
            fail(w("не удалось открыть браузер"));
    });
    connect(flow_, &QAbstractOAuth::granted, this, &OAuthSignIn::onGranted);
    connect(flow_, &QAbstractOAuth2::error, this, [this](const QString &error, const QString &description) {
        fail(w("вход OAuth2 не разрешен: ")
             + shown(description.isEmpty() ? error : error + QStringLiteral(" (") + description + QLatin1Char(')')));
    });
    connect(network_, &QNetworkAccessManager::finished, this, &OAuthSignIn::onTokenReply);
    limit_ = new QTimer(this);
    limit_->setSingleShot(true);
    connect(limit_, &QTimer::timeout, this, [this] { fail(w("время входа истекло")); });
    limit_->start(timeLimitMs_);
    flow_->grant();
}

void OAuthSignIn::cancel()
{
    if (running_)
        fail(w("вход отменен"));
}

void OAuthSignIn::onTokenReply(QNetworkReply *reply)
{
    bool signInAgain = false;
    if (running_ && isTokenReply(reply, provider_))
        if (const auto why = tokenReplyProblem(reply, &signInAgain))
            fail(*why);
}

void OAuthSignIn::onGranted()
{
    if (!running_)
        return;
    OAuthGrant g = grantOf(*flow_);
    if (!g.account.isEmpty() || provider_.userInfoUrl.isEmpty()) {
        finish(g);
        return;
    }
    // No id_token: the provider's user-info address names the account.
    QUrl url = provider_.userInfoUrl;
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("access_token"), QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(g.accessToken))));
    url.setQuery(query);
    QNetworkReply *reply = network_->get(QNetworkRequest(url));
    connect(reply, &QNetworkReply::finished, this, [this, reply, g]() mutable {
        reply->deleteLater();
        const QJsonObject info = QJsonDocument::fromJson(reply->read(kMaxTokenReply)).object();
        g.account = info.value(QStringLiteral("email")).toString();
        if (running_)
            finish(g);
    });
}

void OAuthSignIn::fail(const QByteArray &why)
{
    OAuthGrant g;
    g.failure = why;
    finish(g);
}

void OAuthSignIn::finish(OAuthGrant grant)
{
    if (!running_)
        return;
    running_ = false;
    if (limit_)
        limit_->stop();
    // The flow may be the sender of what brought us here: it goes after this turn, and with
    // it the loopback port.
    if (network_)
        network_->deleteLater();
    network_ = nullptr;
    flow_ = nullptr;
    emit finished(grant);
}

} // namespace qf::signin
