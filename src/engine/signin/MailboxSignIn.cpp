/*
 * Signs a POP3 or IMAP client in to a mailbox, with one template shared by both client types. The
 * secret is chosen by the stored sign-in kind: a password, a command's output, or an OAuth2 access
 * token taken from the run's cache or refreshed over the network. For token kinds a renew callback
 * lets the client obtain a replacement once the server refuses one. SignInMailbox reads the
 * details from a MailBoxMT row and builds a context that writes a replaced refresh token back into
 * the row and saves the mailbox file.
 */
#include "engine/signin/MailboxSignIn.h"

#include "data/MailboxFile.h"
#include "data/TableDefs.h"
#include "engine/AppCore.h"
#include "engine/signin/OAuthFlow.h"
#include "engine/signin/SecretCommand.h"
#include "platform/Codec.h"

namespace qf {

namespace signin {

namespace {

// A failing command ends the sign-in with a Refused error that carries the command's own failure
// text.
QByteArray commandSecret(const QString &command, int timeoutMs)
{
    const CommandSecret r = RunSecretCommand(command, timeoutMs);
    if (!r.ok)
        throw SessionError(SessionError::Kind::Refused, "the sign-in command gave no secret", r.failure);
    return r.secret;
}

// The server's status is added in parentheses only when it is non-empty.
QByteArray refusedLine(const QByteArray &status)
{
    return w("   Сервер не принял токен OAuth2") + (status.isEmpty() ? QByteArray() : " (" + status + ")")
           + w(", запрошен новый");
}

// The client holds the secret only while it signs in.
template <typename Client>
struct ForgetSecrets {
    Client &client;
    // Runs on every exit from signInWith, a throw included, so neither the password nor the token
    // with its renew callback outlives the call.
    ~ForgetSecrets()
    {
        client.setPassword(QByteArray());
        client.setOAuth(OAuthCredentials());
    }
};

template <typename Client>
void signInWith(Client &client, const SignInDetails &details, const SignInContext &context)
{
    // Created before any secret is set, so every later exit path clears them.
    ForgetSecrets<Client> forget{client};
    client.setUsername(details.login);
    // Drops whatever an earlier sign-in left, so a password sign-in never carries an old token,
    // and a token sign-in never carries an old password.
    client.setPassword(QByteArray());
    client.setOAuth(OAuthCredentials());
    const int timeoutMs = client.options().timeoutMs;
    const auto note = [&context](const QByteArray &line) {
        if (context.note)
            context.note(line);
    };
    // The program's own sign-in: a refresh without a browser; a grant that is no good any
    // more asks for a new sign-in in the mailbox's properties.
    const QByteArray again = w("войдите заново в окне настройки почтового ящика");
    // A copy, because a refresh may replace it; later cache lookups and refreshes use the
    // replacement.
    QByteArray refresh = details.refreshToken;
    // Provider settings are read only for OAuth2; other kinds get an empty provider that fresh()
    // is never called with.
    const OAuthProvider provider =
        AuthKind(details.kind) == AuthKind::OAuth2 ? LoadOAuthProvider(context.settingsFile, details.provider) : OAuthProvider();
    // On failure this throws Refused, adding the re-sign-in advice when only a new sign-in helps.
    // A replaced refresh token is adopted and handed to keepRefreshToken, and the new access token
    // is cached under the current refresh token.
    const auto fresh = [&]() -> QByteArray {
        const OAuthGrant g = RefreshOAuthGrant(provider, refresh, timeoutMs);
        if (!g.ok)
            throw SessionError(SessionError::Kind::Refused, "the OAuth2 refresh failed",
                               g.signInAgain ? g.failure + "; " + again : g.failure);
        if (g.refreshToken != refresh) {
            refresh = g.refreshToken;
            if (context.keepRefreshToken)
                context.keepRefreshToken(refresh);
        }
        if (context.tokens)
            context.tokens->keep(refresh, g.accessToken, g.expiresAt);
        return g.accessToken;
    };

    OAuthCredentials c;
    switch (AuthKind(details.kind)) {
    case AuthKind::Password:
        client.setPassword(details.password);
        break;
    case AuthKind::PasswordCommand:
        client.setPassword(commandSecret(details.command, timeoutMs));
        break;
    case AuthKind::TokenCommand:
        // trimmed drops surrounding whitespace, such as a trailing newline, from the printed
        // token.
        c.token = commandSecret(details.command, timeoutMs).trimmed();
        c.renew = [&](const QByteArray &status) {
            note(refusedLine(status));
            return commandSecret(details.command, timeoutMs).trimmed();
        };
        c.refusedAdvice = w("войдите заново в программе, которая выдает токен");
        break;
    case AuthKind::OAuth2:
        // The cache is tried first; an empty result, or no cache at all, means a network refresh.
        c.token = context.tokens ? context.tokens->find(refresh) : QByteArray();
        if (c.token.isEmpty())
            c.token = fresh();
        c.renew = [&](const QByteArray &status) {
            note(refusedLine(status));
            // The refused token is removed from the cache, so the refresh below and later sign-ins
            // do not reuse it.
            if (context.tokens)
                context.tokens->forget(refresh);
            return fresh();
        };
        c.refusedAdvice = again;
        break;
    // An MB_AUTH value outside the enum, such as 7, is a Usage error naming that value.
    default:
        throw SessionError(SessionError::Kind::Usage, "unknown MB_AUTH",
                           w("неизвестный способ входа ") + QByteArray::number(details.kind)
                               + w(" (поле MB_AUTH); выберите его в окне настройки почтового ящика"));
    }
    // The lambdas above refer to this frame: the client forgets them (ForgetSecrets) before
    // it ends.
    client.setOAuth(c);
    // Connecting happens only after the first secret is in hand, so a failing command or refresh
    // never opens a connection.
    client.connectAndLogin();
}

} // namespace

// Optional fields are read only when the table has them; without MB_AUTH the kind stays Password.
// The command text is decoded from Windows-1251.
SignInDetails SignInDetailsOf(const MemTable &mailboxes, int row)
{
    SignInDetails s;
    s.login = LoginUtf8(mailboxes, row);
    s.password = PasswordUtf8(mailboxes, row);
    if (mailboxes.hasField("MB_AUTH"))
        s.kind = mailboxes.integer(row, "MB_AUTH");
    if (mailboxes.hasField("MB_AUTHCMD"))
        s.command = fromWin1251(mailboxes.text(row, "MB_AUTHCMD"));
    if (mailboxes.hasField("MB_AUTHPROV"))
        s.provider = mailboxes.text(row, "MB_AUTHPROV");
    if (mailboxes.hasField("MB_AUTHTOKEN"))
        s.refreshToken = mailboxes.text(row, "MB_AUTHTOKEN");
    return s;
}

void SignIn(Pop3Client &client, const SignInDetails &details, const SignInContext &context)
{
    signInWith(client, details, context);
}

void SignIn(ImapClient &client, const SignInDetails &details, const SignInContext &context)
{
    signInWith(client, details, context);
}

} // namespace signin

namespace {

signin::SignInContext mailboxContext(AppCore &app, int row)
{
    signin::SignInContext c;
    c.settingsFile = app.paths.settingsFile;
    c.tokens = &app.oauthTokens;
    // The row is captured by value; a row that no longer exists, or a table without MB_AUTHTOKEN,
    // makes this a silent no-op.
    c.keepRefreshToken = [&app, row](const QByteArray &token) {
        MemTable &boxes = app.MailBoxMT;
        if (row < 0 || row >= boxes.rowCount() || !boxes.hasField("MB_AUTHTOKEN"))
            return;
        boxes.setValue(row, "MB_AUTHTOKEN", token);
        QString error;
        // The whole mailbox table is saved so the new refresh token survives a restart. A failed
        // save only shows a message, and the sign-in goes on.
        if (!SaveMailboxTable(boxes, app.paths.dataFile(QString::fromLatin1(files::Mailboxes)), app.vault, &error))
            app.showMessage(w("Немогу сохранить файл ADRESSBOOK.FNQ"));
    };
    c.note = [&app](const QByteArray &line) { app.memo.AddStatusLine(line); };
    return c;
}

} // namespace

void SignInMailbox(AppCore &app, Pop3Client &client, int row)
{
    signin::SignIn(client, signin::SignInDetailsOf(app.MailBoxMT, row), mailboxContext(app, row));
}

void SignInMailbox(AppCore &app, ImapClient &client, int row)
{
    signin::SignIn(client, signin::SignInDetailsOf(app.MailBoxMT, row), mailboxContext(app, row));
}

} // namespace qf
