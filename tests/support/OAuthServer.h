// A small OAuth2 authorization server on 127.0.0.1 for the sign-in tests, and the token
// introspection address a Dovecot with the oauth2 pass database asks (RFC 7662):
//   GET  /authorize   redirects to the client's redirect_uri with a code and the state
//   POST /token       authorization_code (PKCE S256 checked) and refresh_token grants
//   POST /introspect  {"active": true, "username": …} for a live access token
// It runs on the test's event loop, which every wait of the program keeps turning.
#pragma once
#include "support/DovecotServer.h"

#include <QByteArray>
#include <QMap>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

#include <memory>

namespace qf::test {

class OAuthServer : public QObject {
public:
    static constexpr const char *kClientId = "qf-test-client";
    // A secret with characters a form body would change unless they are encoded.
    static constexpr const char *kClientSecret = "s3cr+t/=%x";

    OAuthServer();
    bool listening() const { return server_.isListening(); }
    QUrl url(const char *path) const;

    // An access token Dovecot accepts for `user`, and one it refuses (unknown to it).
    QByteArray issueAccessToken(const QByteArray &user);
    static QByteArray unknownToken() { return "never-issued-token"; }
    // A refresh token that yields access tokens for `user`; revoked, it gets invalid_grant.
    QByteArray issueRefreshToken(const QByteArray &user);
    void revoke(const QByteArray &token) { revoked_.insert(token); }
    // Refreshes hand out a new refresh token too (the old one stays valid).
    void setRotateRefreshTokens(bool on) { rotate_ = on; }
    // Access tokens given from now on are refused by introspection (as an expired one is).
    void setIssueDeadTokens(bool on) { dead_ = on; }
    // The account the sign-in's id_token names.
    void setAccount(const QByteArray &user) { account_ = user; }

    // What was asked: one line per request ("GET /authorize", "POST /token refresh_token",
    // "POST /introspect"), and every form field each token request carried.
    const QStringList &requests() const { return requests_; }
    const QList<QMap<QString, QString>> &tokenForms() const { return tokenForms_; }
    // Every access and refresh token given out so far.
    const QList<QByteArray> &issuedTokens() const { return given_; }

private:
    struct Code {
        QString challenge;
        QString redirect;
        QByteArray user;
    };
    void serve(QTcpSocket *socket);
    QByteArray handle(const QByteArray &method, const QUrl &target, const QByteArray &body);
    QByteArray token(const QMap<QString, QString> &form);
    QByteArray grantFor(const QByteArray &user, const QByteArray &refresh);

    QTcpServer server_;
    QMap<QByteArray, QByteArray> access_;    // access token -> user
    QMap<QByteArray, QByteArray> refresh_;   // refresh token -> user
    QSet<QByteArray> revoked_;
    QMap<QString, Code> codes_;
    QByteArray account_ = "alice";
    bool rotate_ = false;
    bool dead_ = false;
    int next_ = 1;
    QStringList requests_;
    QList<QByteArray> given_;
    QList<QMap<QString, QString>> tokenForms_;
};

// The browser of the sign-in tests: an HTTP client that opens the provider's address and
// follows its redirect to the program's loopback port; `page` is what it showed last.
struct HttpBrowser {
    QNetworkAccessManager network;
    QByteArray page;
    bool done = false;
    void open(const QUrl &url);
    // The sign-in may end before the browser has read the program's last page: both replies
    // come through the same event loop in either order.
    bool waitForPage(int ms);
};

// One Dovecot per test program that signs in with OAuth2 against the OAuthServer beside it
// (both mechanisms announced), and one that announces XOAUTH2 alone.
struct OAuthMail {
    OAuthServer auth;
    std::unique_ptr<DovecotServer> dovecot;
    std::unique_ptr<DovecotServer> xoauth2Only;
    static OAuthMail &shared();
    bool ok() const { return auth.listening() && dovecot->isRunning() && xoauth2Only->isRunning(); }
    QString error() const { return dovecot->error() + xoauth2Only->error(); }
};

#define QF_SHARED_OAUTH_MAIL(var)                                                          \
    if (!::qf::test::DovecotServer::installed())                                          \
        GTEST_SKIP() << "dovecot is not installed";                                       \
    ::qf::test::OAuthMail &var = ::qf::test::OAuthMail::shared();                         \
    ASSERT_TRUE(var.ok()) << var.error().toStdString()

} // namespace qf::test
