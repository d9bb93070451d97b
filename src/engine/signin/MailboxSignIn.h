// How every connection of the program signs in to a mailbox: the stored password, a
// password printed by a command, the program's own OAuth2 sign-in (refreshed without a
// browser), or an access token printed by a command. The one place a mailbox's secret is
// obtained and handed to a client; the client forgets it once signed in.
#pragma once
#include "engine/signin/OAuthTokenCache.h"
#include "mail/ImapClient.h"
#include "mail/Pop3Client.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace qf {

class AppCore;
class MemTable;

namespace signin {

// MB_AUTH.
enum class AuthKind { Password = 0, PasswordCommand = 1, OAuth2 = 2, TokenCommand = 3 };

// What a mailbox row (or the properties dialog) says about signing in.
struct SignInDetails {
    int kind = int(AuthKind::Password);   // MB_AUTH as stored; an unknown value is refused
    QByteArray login;          // UTF-8
    QByteArray password;       // UTF-8; kind Password
    QString command;           // kinds PasswordCommand and TokenCommand
    QByteArray provider;       // kind OAuth2: OAuthProvider::key
    QByteArray refreshToken;   // kind OAuth2
};
SignInDetails SignInDetailsOf(const MemTable &mailboxes, int row);

// What the sign-in needs besides the details.
struct SignInContext {
    QString settingsFile;              // the OAuth2 providers' clients
    OAuthTokenCache *tokens = nullptr;  // access tokens of the run; none: refreshed every time
    // The provider replaced the refresh token: the new one is to be stored.
    std::function<void(const QByteArray &refreshToken)> keepRefreshToken;
    // A memo line (a refused token that is asked for again).
    std::function<void(const QByteArray &line)> note;
};

// Obtains the secret, then connects and signs `client` in (its options are the caller's;
// a command's time limit is their read time-out). A refused access token is asked for once
// more (the command again, or a refresh). Throws SessionError; where the user has to act
// (a command that failed, a sign-in to repeat) its userText says so.
void SignIn(Pop3Client &client, const SignInDetails &details, const SignInContext &context);
void SignIn(ImapClient &client, const SignInDetails &details, const SignInContext &context);

} // namespace signin

// SignIn for MailBoxMT row `row` of the program: its settings file, the run's access tokens,
// a replaced refresh token written into the row and the mailbox file, notes into the memo.
void SignInMailbox(AppCore &app, Pop3Client &client, int row);
void SignInMailbox(AppCore &app, ImapClient &client, int row);

} // namespace qf
