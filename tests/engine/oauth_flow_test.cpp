// The program's own OAuth2 sign-in against a small authorization server on the loopback:
// the browser is an HTTP client that follows the redirect back to the program's port; the
// server checks PKCE, and the refresh reaches it without a browser, its values intact.
#include "engine/signin/OAuthFlow.h"
#include "platform/Codec.h"
#include "support/OAuthServer.h"

#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qf;
using namespace qf::signin;
using test::HttpBrowser;
using test::OAuthServer;

namespace {

// The key "other" is the same key the end-to-end tests use, and the title "test" is what the
// failure messages show in brackets.
OAuthProvider providerOf(const OAuthServer &s)
{
    OAuthProvider p;
    p.key = "other";
    p.title = QStringLiteral("test");
    p.authorizeUrl = s.url("/authorize");
    p.tokenUrl = s.url("/token");
    p.scope = QStringLiteral("mail openid email");
    p.clientId = QString::fromLatin1(OAuthServer::kClientId);
    p.clientSecret = QString::fromLatin1(OAuthServer::kClientSecret);
    return p;
}

// Runs the flow synchronously in a local event loop. The loop is connected before start, so a
// finished signal sent at once is not lost. After thirty seconds the loop quits and a default
// grant is returned.
OAuthGrant signIn(OAuthSignIn &flow)
{
    OAuthGrant result;
    QEventLoop loop;
    QObject::connect(&flow, &OAuthSignIn::finished, &loop, [&](const OAuthGrant &g) {
        result = g;
        loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    flow.start();
    loop.exec();
    return result;
}

} // namespace

TEST(OAuthFlow, PkceAndIdTokenHelpers)
{
    // RFC 7636 appendix B
    EXPECT_EQ(PkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // The verifier is eighty-six characters, within the 43 to 128 that PKCE allows, uses only the
    // URL-safe alphabet and differs on each call.
    const QByteArray v = PkceVerifier();
    EXPECT_EQ(v.size(), 86);
    EXPECT_NE(v, PkceVerifier());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]+$")).match(QString::fromLatin1(v)).hasMatch());

    // Only the middle claims part varies; the header part is fixed and the signature is a
    // placeholder, which IdTokenAccount accepts as the results below show.
    const auto jwt = [](const char *claims) {
        return "e30." + QByteArray(claims).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) + ".sig";
    };
    // The email claim wins when both claims are present; the next line falls back to
    // preferred_username; a token without three parts yields an empty name.
    EXPECT_EQ(IdTokenAccount(jwt(R"({"email":"ivan@example.ru","preferred_username":"x"})")), QStringLiteral("ivan@example.ru"));
    EXPECT_EQ(IdTokenAccount(jwt(R"({"preferred_username":"ivan@outlook.com"})")), QStringLiteral("ivan@outlook.com"));
    EXPECT_EQ(IdTokenAccount("garbage"), QString());
}

TEST(OAuthFlow, SignInThroughTheBrowserWithPkceThenRefreshWithout)
{
    OAuthServer server;
    ASSERT_TRUE(server.listening());
    server.setAccount("ivan@example.ru");
    HttpBrowser browser;
    // The opener hands the authorize address to the HTTP browser, which follows the server's
    // redirect back to the flow's loopback port.
    OAuthSignIn flow(providerOf(server), [&browser](const QUrl &url) { browser.open(url); });
    flow.setLoginHint(QStringLiteral("ivan@example.ru"));
    const OAuthGrant g = signIn(flow);
    // The failure text is Windows-1251 bytes, so it is decoded before printing.
    ASSERT_TRUE(g.ok) << fromWin1251(g.failure).toStdString() << " " << server.requests().join(", ").toStdString();
    EXPECT_EQ(g.account, QStringLiteral("ivan@example.ru"));
    // Exactly one authorize visit and one code exchange, in that order.
    EXPECT_EQ(server.requests(), (QStringList{"GET /authorize", "POST /token authorization_code"}));
    ASSERT_EQ(server.tokenForms().size(), 1);
    // The server checked S256 of this verifier against the challenge of the browser's request.
    EXPECT_EQ(server.tokenForms()[0].value("code_verifier").size(), 86);
    EXPECT_EQ(server.tokenForms()[0].value("client_secret"), QString::fromLatin1(OAuthServer::kClientSecret));
    EXPECT_TRUE(server.issuedTokens().contains(g.refreshToken));
    EXPECT_TRUE(server.issuedTokens().contains(g.accessToken));
    // The expiry is about now plus the server's 3600 seconds, with thirty seconds of slack for the
    // run.
    EXPECT_NEAR(QDateTime::currentDateTimeUtc().secsTo(g.expiresAt), 3600, 30);
    // The browser's page can arrive after the grant, so the test waits for it before checking the
    // text the flow served.
    ASSERT_TRUE(browser.waitForPage(20000));
    EXPECT_TRUE(browser.page.contains("Вход выполнен")) << browser.page.constData();

    // The refresh: no browser, no redirect address, the refresh token and secret intact.
    const OAuthGrant r = RefreshOAuthGrant(providerOf(server), g.refreshToken, 20000);
    ASSERT_TRUE(r.ok) << fromWin1251(r.failure).toStdString();
    EXPECT_NE(r.accessToken, g.accessToken);
    EXPECT_EQ(r.refreshToken, g.refreshToken) << "a reply without a new refresh token keeps the old one";
    const auto &form = server.tokenForms().last();
    EXPECT_EQ(form.value("grant_type"), QStringLiteral("refresh_token"));
    EXPECT_EQ(form.value("refresh_token").toLatin1(), g.refreshToken);
    EXPECT_EQ(form.value("client_secret"), QString::fromLatin1(OAuthServer::kClientSecret));
    EXPECT_FALSE(form.contains("redirect_uri"));
    // All three refreshes together leave still only the one authorize request.
    EXPECT_EQ(server.requests().count("GET /authorize"), 1);

    // With rotation on, the server returns a new refresh token, and the grant must carry it rather
    // than the old one.
    server.setRotateRefreshTokens(true);
    const OAuthGrant rotated = RefreshOAuthGrant(providerOf(server), g.refreshToken, 20000);
    ASSERT_TRUE(rotated.ok);
    EXPECT_NE(rotated.refreshToken, g.refreshToken);

    // Once the token is revoked the server answers invalid_grant, and the grant asks for a new
    // sign-in.
    server.revoke(g.refreshToken);
    const OAuthGrant refused = RefreshOAuthGrant(providerOf(server), g.refreshToken, 20000);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.signInAgain);
    EXPECT_EQ(fromWin1251(refused.failure), QStringLiteral("сервер входа OAuth2 отказал: invalid_grant"));
}

// Setup errors and a wrong secret keep signInAgain false; a missing refresh token and
// invalid_grant set it, since only a new sign-in can help there.
TEST(OAuthFlow, WhatCannotWorkFailsWithAReason)
{
    OAuthServer server;
    const struct {
        const char *name;
        std::function<void(OAuthProvider &)> change;
        QByteArray refreshToken;
        const char *failure;
        bool signInAgain;
    } cases[] = {
        {"no client id", [](OAuthProvider &p) { p.clientId.clear(); }, "rt",
         "не задан идентификатор клиента OAuth2 (test)", false},
        {"token address in clear off this computer",
         [](OAuthProvider &p) { p.tokenUrl = QUrl(QStringLiteral("http://auth.example.ru/token")); }, "rt",
         "адреса входа OAuth2 должны начинаться с https:// (test)", false},
        {"never signed in", [](OAuthProvider &) {}, "", "вход OAuth2 не выполнен", true},
        {"unknown refresh token", [](OAuthProvider &) {}, "rt-unknown", "сервер входа OAuth2 отказал: invalid_grant", true},
        {"wrong secret", [](OAuthProvider &p) { p.clientSecret = QStringLiteral("wrong"); }, "rt",
         "сервер входа OAuth2 отказал: invalid_client", false},
    };
    for (const auto &c : cases) {
        OAuthProvider p = providerOf(server);
        c.change(p);
        const OAuthGrant g = RefreshOAuthGrant(p, c.refreshToken, 20000);
        EXPECT_FALSE(g.ok) << c.name;
        EXPECT_EQ(fromWin1251(g.failure), QString::fromUtf8(c.failure)) << c.name;
        EXPECT_EQ(g.signInAgain, c.signInAgain) << c.name;
    }

    // The opener ignores the address, so no redirect ever comes back; cancelling after 200 ms ends
    // the flow long before signIn's thirty-second limit.
    OAuthSignIn idle(providerOf(server), [](const QUrl &) {});   // a browser nobody uses
    QTimer::singleShot(200, &idle, [&idle] { idle.cancel(); });
    EXPECT_EQ(fromWin1251(signIn(idle).failure), QStringLiteral("вход отменен"));
}
