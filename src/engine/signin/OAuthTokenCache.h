// The access tokens of the program's own OAuth2 sign-in, held in memory for the run only
// (never on disk), found by the refresh token they came from.
#pragma once
#include <QByteArray>
#include <QDateTime>

#include <map>

namespace qf::signin {

class OAuthTokenCache {
public:
    // A token counts as expired this long before its end, so it does not run out mid-sign-in.
    static constexpr int kMarginSeconds = 60;

    // The access token for `refreshToken` while it is valid; empty otherwise.
    QByteArray find(const QByteArray &refreshToken) const;
    // `expiresAt` invalid: the provider named no lifetime; the token is kept for an hour.
    void keep(const QByteArray &refreshToken, const QByteArray &accessToken, const QDateTime &expiresAt);
    // The server refused it: the next sign-in refreshes.
    void forget(const QByteArray &refreshToken) { tokens_.erase(refreshToken); }

private:
    struct Held {
        QByteArray accessToken;
        QDateTime until;   // UTC, margin taken off
    };
    std::map<QByteArray, Held> tokens_;
};

} // namespace qf::signin
