// The program's own OAuth2 sign-in on Qt's OAuth2 module: the authorization-code flow with
// PKCE (RFC 7636) through the system browser and a redirect to a loopback port the program
// listens on (RFC 8252), and the refresh of an access token without any browser.
#pragma once
#include "engine/signin/OAuthProviders.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QOAuth2AuthorizationCodeFlow;
class QTimer;

namespace qf::signin {

struct OAuthGrant {
    bool ok = false;
    QByteArray accessToken;
    QByteArray refreshToken;   // a refresh that brings none keeps the one it was given
    QDateTime expiresAt;       // UTC; invalid when the provider named no lifetime
    QString account;           // the address the user signed in as, where the provider says
    QByteArray failure;        // Windows-1251, when not ok
    // The refresh token is no good any more (refused, revoked, none): only a new sign-in
    // in the mailbox's properties helps.
    bool signInAgain = false;
};

// RFC 7636 section 4.1: a fresh code_verifier of 86 characters of the unreserved set.
QByteArray PkceVerifier();
// Section 4.2, S256: BASE64URL(SHA256(verifier)) without padding.
QByteArray PkceChallenge(const QByteArray &verifier);

// The account an OpenID Connect id_token names (email, else preferred_username), read
// without checking its signature: it is only shown. Empty when there is none.
QString IdTokenAccount(const QByteArray &idToken);

// Refreshes an access token with the refresh token, waiting in a local event loop (the
// windows stay live) at most `timeoutMs`. Never opens a browser.
OAuthGrant RefreshOAuthGrant(const OAuthProvider &provider, const QByteArray &refreshToken,
                             int timeoutMs);

// One interactive sign-in: start() listens on a loopback port, hands the provider's
// address to the browser, and finished() comes once with the tokens or the failure (the
// provider's refusal, a time limit, cancel()).
class OAuthSignIn : public QObject {
    Q_OBJECT
public:
    using Browser = std::function<void(const QUrl &)>;

    OAuthSignIn(OAuthProvider provider, Browser browser, QObject *parent = nullptr);
    ~OAuthSignIn() override;

    // Offered to the provider as the account to sign in (login_hint); may be empty.
    void setLoginHint(const QString &hint) { loginHint_ = hint; }
    // How long the user has in the browser.
    void setTimeLimitMs(int ms) { timeLimitMs_ = ms; }
    void start();
    void cancel();
    bool running() const { return running_; }

signals:
    void finished(const qf::signin::OAuthGrant &grant);

private:
    void finish(OAuthGrant grant);
    void fail(const QByteArray &why);
    void onGranted();
    void onTokenReply(QNetworkReply *reply);

    OAuthProvider provider_;
    Browser browser_;
    QString loginHint_;
    int timeLimitMs_ = 5 * 60 * 1000;
    bool running_ = false;
    QByteArray verifier_;
    QNetworkAccessManager *network_ = nullptr;
    QOAuth2AuthorizationCodeFlow *flow_ = nullptr;
    QTimer *limit_ = nullptr;
};

} // namespace qf::signin
