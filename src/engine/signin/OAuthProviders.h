// The OAuth2 providers the program signs in with: Microsoft (Outlook.com, Microsoft 365),
// Google, Mail.ru with their addresses and scopes built in, and "other" with addresses of the
// user's own. The client identifier and secret each user or distributor registers are
// settings (section [OAuth2] of the settings file), with a distributor's build defaults.
#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <utility>

namespace qf::signin {

struct OAuthProvider {
    QByteArray key;          // MB_AUTHPROV: "microsoft", "google", "mailru", "other"
    QString title;           // as the properties dialog lists it
    QUrl authorizeUrl;       // the browser goes here
    QUrl tokenUrl;           // codes and refresh tokens are exchanged here
    QString scope;           // space-separated
    QUrl userInfoUrl;        // asked for the account when the token reply names none
    QString clientId;
    QString clientSecret;    // empty for a public client
    // Added to the browser's address (Google gives a refresh token only with these).
    QList<std::pair<QString, QString>> extraAuthorizeParams;

    // Why the provider cannot be used as it is set (Windows-1251), empty when it can: no
    // client identifier, an address missing, or one that is not https (loopback aside).
    QByteArray problem() const;
};

// Keys in the order the dialog lists them.
QList<QByteArray> OAuthProviderKeys();
// The provider with its built-in values, then what the settings file holds for it
// ("<Name>ClientId", "<Name>ClientSecret", "<Name>AuthorizeUrl", "<Name>TokenUrl",
// "<Name>Scope" in [OAuth2], <Name> being Microsoft, Google, Mailru or Other). An unknown
// key gives a provider without a key.
OAuthProvider LoadOAuthProvider(const QString &settingsFile, const QByteArray &key);
// Writes the client identifier and secret (and, for "other", the addresses and scope).
bool SaveOAuthProvider(const QString &settingsFile, const OAuthProvider &provider);
// The provider whose mail servers a host name belongs to; empty when none is known.
QByteArray GuessOAuthProvider(const QString &host);

} // namespace qf::signin
