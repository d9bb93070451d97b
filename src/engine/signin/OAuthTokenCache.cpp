/*
 * Keeps access tokens in a map keyed by refresh token; keep() stores each with its end moved
 * earlier by the margin, and find() returns one only while the current UTC time is before that
 * end.
 */
#include "engine/signin/OAuthTokenCache.h"

namespace qf::signin {

QByteArray OAuthTokenCache::find(const QByteArray &refreshToken) const
{
    const auto it = tokens_.find(refreshToken);
    if (it == tokens_.end() || QDateTime::currentDateTimeUtc() >= it->second.until)
        return QByteArray();
    return it->second.accessToken;
}

void OAuthTokenCache::keep(const QByteArray &refreshToken, const QByteArray &accessToken,
                           const QDateTime &expiresAt)
{
    if (refreshToken.isEmpty() || accessToken.isEmpty())
        return;
    const QDateTime end = expiresAt.isValid() ? expiresAt.toUTC() : QDateTime::currentDateTimeUtc().addSecs(3600);
    tokens_[refreshToken] = Held{accessToken, end.addSecs(-kMarginSeconds)};
}

} // namespace qf::signin
