/*
 * Describes the OAuth2 providers the program knows: a built-in table gives each provider's default
 * addresses, scope, client and mail host suffixes. Any of these defaults can be overridden in the
 * settings file's OAuth2 section by keys formed from the provider's name prefix. LoadOAuthProvider
 * merges the two, problem() tells whether the result is usable, and SaveOAuthProvider writes the
 * user's choices back. GuessOAuthProvider maps a mail server host name to a provider key.
 */
#include "engine/signin/OAuthProviders.h"

#include "platform/Codec.h"
#include "platform/IniFile.h"

#include <QHostAddress>

// A distributor may build in the client it registered (CMake QF_OAUTH_*); a setting wins.
#ifndef QF_OAUTH_MICROSOFT_CLIENT_ID
#define QF_OAUTH_MICROSOFT_CLIENT_ID ""
#endif
#ifndef QF_OAUTH_GOOGLE_CLIENT_ID
// With an empty built-in client id and no ClientId setting, problem() reports the missing client
// identifier.
#define QF_OAUTH_GOOGLE_CLIENT_ID ""
#endif
#ifndef QF_OAUTH_GOOGLE_CLIENT_SECRET
#define QF_OAUTH_GOOGLE_CLIENT_SECRET ""
#endif
#ifndef QF_OAUTH_MAILRU_CLIENT_ID
#define QF_OAUTH_MAILRU_CLIENT_ID ""
#endif
#ifndef QF_OAUTH_MAILRU_CLIENT_SECRET
#define QF_OAUTH_MAILRU_CLIENT_SECRET ""
#endif

namespace qf::signin {

namespace {

// All provider settings live in this one section, told apart by the provider's name prefix.
constexpr const char *kSection = "OAuth2";

// Built-in defaults for one provider; an empty string means there is no default, as in every field
// of the "other" entry.
struct BuiltIn {
    const char *key;
    const char *name;    // the settings keys' prefix
    const char *title;
    const char *authorize;
    const char *token;
    const char *scope;
    const char *userInfo;
    const char *clientId;
    const char *clientSecret;
    const char *hosts;   // mail server host names end with one of these (space-separated)
};

// Scopes: mail over IMAP and POP3, a refresh token (offline_access), and the account's
// address in the token reply (openid email) to show whom the user signed in as.
const BuiltIn kBuiltIn[] = {
    {"microsoft", "Microsoft", "Microsoft (Outlook.com, Microsoft 365)",
     "https://login.microsoftonline.com/common/oauth2/v2.0/authorize",
     "https://login.microsoftonline.com/common/oauth2/v2.0/token",
     "https://outlook.office.com/IMAP.AccessAsUser.All https://outlook.office.com/POP.AccessAsUser.All "
     "offline_access openid email",
     "", QF_OAUTH_MICROSOFT_CLIENT_ID, "", "outlook.office365.com outlook.com hotmail.com live.com"},
    {"google", "Google", "Google (Gmail)", "https://accounts.google.com/o/oauth2/v2/auth",
     "https://oauth2.googleapis.com/token", "https://mail.google.com/ openid email", "",
     QF_OAUTH_GOOGLE_CLIENT_ID, QF_OAUTH_GOOGLE_CLIENT_SECRET, "gmail.com googlemail.com"},
    {"mailru", "Mailru", "Mail.ru", "https://oauth.mail.ru/login", "https://oauth.mail.ru/token",
     "userinfo mail.imap", "https://oauth.mail.ru/userinfo", QF_OAUTH_MAILRU_CLIENT_ID,
     QF_OAUTH_MAILRU_CLIENT_SECRET, "mail.ru"},
    {"other", "Other", "Другой", "", "", "", "", "", "", ""},
};

// A linear search over the table; an unknown or empty key gives nullptr.
const BuiltIn *builtIn(const QByteArray &key)
{
    for (const BuiltIn &b : kBuiltIn)
        if (key == b.key)
            return &b;
    return nullptr;
}

bool secureOrLoopback(const QUrl &url)
{
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

} // namespace

QByteArray OAuthProvider::problem() const
{
    // An empty key is what LoadOAuthProvider returns for a key missing from the table.
    if (key.isEmpty())
        return w("неизвестный поставщик OAuth2");
    const QByteArray who = " (" + toWin1251Lossy(title) + ")";
    // The "other" entry has no default addresses, so it stops here until the settings supply both.
    if (!authorizeUrl.isValid() || !tokenUrl.isValid() || authorizeUrl.isEmpty() || tokenUrl.isEmpty())
        return w("не заданы адреса входа OAuth2") + who;
    if (!secureOrLoopback(authorizeUrl) || !secureOrLoopback(tokenUrl))
        return w("адреса входа OAuth2 должны начинаться с https://") + who;
    // An empty client id is reached when neither a built-in default nor a setting provides one.
    if (clientId.isEmpty())
        return w("не задан идентификатор клиента OAuth2") + who;
    // An empty result means the provider is usable; callers test only for emptiness.
    return QByteArray();
}

// In table order, ending with "other".
QList<QByteArray> OAuthProviderKeys()
{
    QList<QByteArray> keys;
    for (const BuiltIn &b : kBuiltIn)
        keys << b.key;
    return keys;
}

// An unknown key gives a default provider, whose problem() then reports an unknown provider. The
// settings file is read again on every call.
OAuthProvider LoadOAuthProvider(const QString &settingsFile, const QByteArray &key)
{
    OAuthProvider p;
    const BuiltIn *b = builtIn(key);
    if (!b)
        return p;
    const IniFile ini = IniFile::read(settingsFile);
    const QByteArray name = b->name;
    // Reads, for example, GoogleClientId, falling back to the built-in value, and decodes it from
    // Windows-1251.
    const auto setting = [&](const char *suffix, const char *fallback) {
        return fromWin1251(ini.value(kSection, name + suffix, QByteArray(fallback)));
    };
    p.key = b->key;
    p.title = QString::fromUtf8(b->title);
    p.authorizeUrl = QUrl(setting("AuthorizeUrl", b->authorize));
    p.tokenUrl = QUrl(setting("TokenUrl", b->token));
    p.scope = setting("Scope", b->scope);
    p.userInfoUrl = QUrl(setting("UserInfoUrl", b->userInfo));
    p.clientId = setting("ClientId", b->clientId);
    p.clientSecret = setting("ClientSecret", b->clientSecret);
    // These Google-only parameters are fixed in code; no setting can change them.
    if (p.key == "google")
        p.extraAuthorizeParams = {{QStringLiteral("access_type"), QStringLiteral("offline")},
                                  {QStringLiteral("prompt"), QStringLiteral("consent")}};
    return p;
}

// An unknown key writes nothing and returns false. Only the client id and secret are saved, plus
// the addresses and scope for "other"; UserInfoUrl is never written.
bool SaveOAuthProvider(const QString &settingsFile, const OAuthProvider &provider)
{
    const BuiltIn *b = builtIn(provider.key);
    if (!b)
        return false;
    const QByteArray name = b->name;
    QVector<std::pair<QByteArray, QByteArray>> values{
        {name + "ClientId", toWin1251(provider.clientId)},
        {name + "ClientSecret", toWin1251(provider.clientSecret)}};
    if (provider.key == "other") {
        values.append({name + "AuthorizeUrl", toWin1251(provider.authorizeUrl.toString())});
        values.append({name + "TokenUrl", toWin1251(provider.tokenUrl.toString())});
        values.append({name + "Scope", toWin1251(provider.scope)});
    }
    return IniFile::writeValues(settingsFile, kSection, values);
}

// A host matches a suffix when it equals it or ends with a dot plus the suffix. For example,
// "imap.gmail.com" gives "google", while "notgmail.com" matches nothing. The first match in table
// order wins, "other" has no hosts, and no match gives an empty key.
QByteArray GuessOAuthProvider(const QString &host)
{
    const QString h = host.trimmed().toLower();
    for (const BuiltIn &b : kBuiltIn)
        for (const QString &suffix : QString::fromLatin1(b.hosts).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (h == suffix || h.endsWith(QLatin1Char('.') + suffix))
                return b.key;
    return QByteArray();
}

} // namespace qf::signin
