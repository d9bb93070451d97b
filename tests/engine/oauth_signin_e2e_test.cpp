// Whole checks of mailboxes that sign in without a stored password, against a Dovecot whose
// oauth2 pass database asks the test's authorization server about every token: token and
// password commands, OAUTHBEARER and XOAUTH2, a refused token asked for again, commands
// that fail, and the program's own sign-in refreshed by the headless check. No token may
// appear in the memo, the summary, the JSON report, the log or the protocol trace.
#include "data/MailboxFile.h"
#include "data/TableDefs.h"
#include "platform/Codec.h"
#include "platform/IniFile.h"
#include "platform/PasswordVault.h"
#include "shell/logic/HeadlessCheck.h"
#include "support/MailboxHome.h"
#include "support/OAuthServer.h"
#include "support/TempHome.h"
#include "support/TraceCapture.h"
#include "support/WholeCheck.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace qf;
using test::DovecotServer;
using test::MailboxRow;
using test::OAuthServer;
using Service = DovecotServer::Service;

namespace {

// Every row written uses this address, and every expected summary line starts with it.
const QByteArray kBox = "box@example.ru";

struct OAuthCheck : ::testing::Test {
    test::TempHome home;
    QStringList trace;

    // Builds the mailbox row for the given server, service and user, gives it a decoy password,
    // lets the caller choose the sign-in, writes it as the only mailbox and trusts the server's
    // CA. A failed ASSERT here returns from write only.
    void write(const DovecotServer &server, Service service, const DovecotServer::User &user,
               const std::function<void(MailboxRow &)> &signIn)
    {
        MailboxRow row = test::dovecotMailbox(server, service, kBox, user);
        row.password = "not-this";   // only the way chosen signs in
        signIn(row);
        const test::MailboxHome folder(home.paths);
        QString error;
        ASSERT_TRUE(folder.writeMailboxes({row}, &error)) << error.toStdString();
        ASSERT_TRUE(folder.trustCa(server.caCertPath()));
    }

    // A whole check with the protocol trace on; its summary, memo and trace.
    test::Checked check(const std::function<void(AppCore &)> &before = {})
    {
        // The trace capture lives across the whole run. Inside the callback, tracing is turned on
        // and the caller's hook runs before N5Click starts the check, so changes made by the hook,
        // such as the timeout or a cached token, take effect.
        test::DeletionPorts ui;
        test::TraceCapture capture;
        const test::Checked c = test::runCheck(home.paths, {}, ui, [&](AppCore &app, MailSessions &s, CheckStarter &st) {
            s.pop3().setTrace(true);
            s.imap().setTrace(true);
            if (before)
                before(app);
            st.N5Click();
        });
        // Kept in the member, so tests and expectNoToken can inspect the protocol lines after
        // check returns.
        trace = capture.lines();
        return c;
    }

    // Nothing the program shows or writes holds a token the server gave out.
    void expectNoToken(const OAuthServer &auth, const test::Checked &c, const QByteArray &more = {})
    {
        // Collects everything the user could see: the extra bytes, the memo, the summary, the
        // trace and the log file when it exists. It then searches all of it for each issued token.
        QByteArray shown = more;
        for (const QByteArray &l : c.memo)
            shown += l + '\n';
        for (const std::string &l : c.summary)
            shown += QByteArray::fromStdString(l) + '\n';
        shown += trace.join('\n').toUtf8();
        QFile log(home.paths.home + "/Quillfence.log");
        if (log.open(QIODevice::ReadOnly))
            shown += log.readAll();
        for (const QByteArray &t : auth.issuedTokens())
            EXPECT_FALSE(shown.contains(t)) << "token shown: " << t.constData();
        // The unknown token is checked separately because the server never issued it, yet some
        // tests hand it to the program.
        EXPECT_FALSE(shown.contains(OAuthServer::unknownToken()));
    }
};

// A shell command that prints the secret, single-quoted and followed by a newline.
QByteArray printed(const QByteArray &secret)
{
    return "printf '%s\\n' '" + secret + "'";
}

std::vector<std::string> summaryOf(const char *text)
{
    return {std::string(text)};
}

} // namespace

// Both servers, one offering OAUTHBEARER and one offering only XOAUTH2, over POP3 and IMAP with
// TLS: four passes, each with a fresh user and an access token issued for it.
TEST_F(OAuthCheck, TokenCommandSignsInWithOAuthBearerOrXOAuth2OverPop3AndImap)
{
    QF_SHARED_OAUTH_MAIL(mail);
    for (const bool bearer : {true, false}) {
        DovecotServer &server = bearer ? *mail.dovecot : *mail.xoauth2Only;
        for (const Service service : {Service::Pop3s, Service::Imaps}) {
            SCOPED_TRACE((bearer ? "OAUTHBEARER " : "XOAUTH2 ") + std::to_string(int(service)));
            const DovecotServer::User user = server.newUser();
            const QByteArray token = mail.auth.issueAccessToken(user.login);
            write(server, service, user, [&](MailboxRow &r) {
                r.auth = 3;
                r.authCommand = printed(token);
            });
            const test::Checked c = check();
            EXPECT_EQ(c.summary, summaryOf("box@example.ru:0"));
            const QString mechanism = bearer ? QStringLiteral("OAUTHBEARER") : QStringLiteral("XOAUTH2");
            // The pattern matches both POP3's AUTH and IMAP's AUTHENTICATE; exactly one attempt
            // with the expected mechanism must appear.
            EXPECT_EQ(trace.filter(QRegularExpression(QStringLiteral("AUTH(ENTICATE)? ") + mechanism)).size(), 1)
                << trace.join('\n').toStdString();
            expectNoToken(mail.auth, c);
        }
    }
}

TEST_F(OAuthCheck, ARefusedTokenIsAskedForOnceMoreThenTheMailboxFails)
{
    QF_SHARED_OAUTH_MAIL(mail);
    DovecotServer &server = *mail.dovecot;
    const DovecotServer::User user = server.newUser();
    // The command prints a token the server does not know, then a good one.
    const QString flag = home.dir.filePath(QStringLiteral("asked-once"));
    const QByteArray good = mail.auth.issueAccessToken(user.login);
    write(server, Service::Imaps, user, [&](MailboxRow &r) {
        r.auth = 3;
        // The first call creates the flag and prints the refused token; the program asks once more
        // and gets the good one, so the check succeeds.
        r.authCommand = "sh -c \"if [ -e '" + flag.toUtf8() + "' ]; then echo '" + good + "'; else touch '"
                        + flag.toUtf8() + "'; echo '" + OAuthServer::unknownToken() + "'; fi\"";
    });
    test::Checked c = check();
    EXPECT_EQ(c.summary, summaryOf("box@example.ru:0"));
    EXPECT_TRUE(c.memo.contains(w("   Сервер не принял токен OAuth2 (invalid_token), запрошен новый")))
        << fromWin1251(c.memo.join('\n')).toStdString();
    expectNoToken(mail.auth, c);

    // This command always prints the refused token, so the second ask fails too, and the mailbox
    // ends with the error and advice below.
    write(server, Service::Pop3s, user, [&](MailboxRow &r) {
        r.auth = 3;
        r.authCommand = printed(OAuthServer::unknownToken());
    });
    c = check();
    EXPECT_EQ(c.summary, summaryOf("box@example.ru: Ошибка соединения: сервер не принял токен OAuth2 (invalid_token); "
                                   "войдите заново в программе, которая выдает токен"));
    expectNoToken(mail.auth, c);
}

// An exit code with its stderr text, a command that hangs past the timeout, and a password command
// that prints nothing each skip the mailbox before any connection is made.
TEST_F(OAuthCheck, ACommandThatFailsSkipsTheMailboxSayingWhy)
{
    QF_SHARED_OAUTH_MAIL(mail);
    DovecotServer &server = *mail.dovecot;
    const DovecotServer::User user = server.newUser();
    const struct {
        int auth;
        const char *command;
        const char *why;
    } cases[] = {
        {3, "sh -c 'echo \"no token for box@example.ru\" >&2; exit 4'",
         "команда входа завершилась с кодом 4: no token for box@example.ru"},
        {3, "sleep 30", "команда входа не ответила за 1 сек."},
        {1, "true", "команда входа ничего не вывела (код завершения 0)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        write(server, Service::Pop3s, user, [&](MailboxRow &r) {
            r.auth = c.auth;
            r.authCommand = c.command;
        });
        // One second, below what the dialog and the loader allow, keeps the hanging case short.
        const test::Checked got = check([](AppCore &app) { app.MailBoxMT.setValue(0, "MB_TIMEOUT", 1); });
        EXPECT_EQ(got.summary, summaryOf((std::string("box@example.ru: Ошибка соединения: ") + c.why).c_str()));
        EXPECT_TRUE(got.memo.contains(w("   Ошибка соединения: ") + w(c.why)));
        EXPECT_TRUE(trace.isEmpty()) << "no connection is made without the secret";
    }
}

// The right password signs in and the wrong one gives a bare connection error; in neither case
// does the password appear in the trace.
TEST_F(OAuthCheck, PasswordFromACommand)
{
    QF_SHARED_OAUTH_MAIL(mail);
    DovecotServer &server = *mail.dovecot;
    const DovecotServer::User user = server.newUser();
    for (const bool right : {true, false}) {
        write(server, Service::Imaps, user, [&](MailboxRow &r) {
            r.auth = 1;
            r.authCommand = printed(right ? user.password : QByteArray("wrong"));
        });
        const test::Checked c = check();
        EXPECT_EQ(c.summary, summaryOf(right ? "box@example.ru:0" : "box@example.ru: Ошибка соединения"));
        EXPECT_FALSE(trace.join('\n').contains(QString::fromLatin1(user.password)));
    }
}

TEST_F(OAuthCheck, OwnSignInIsRefreshedByTheHeadlessCheckUntilItIsRevoked)
{
    QF_SHARED_OAUTH_MAIL(mail);
    DovecotServer &server = *mail.dovecot;
    const DovecotServer::User user = server.newUser();
    // Points the provider "other" at the test server through the settings file, with the server's
    // own client id and secret.
    ASSERT_TRUE(IniFile::writeValues(home.paths.settingsFile, "OAuth2",
                                     {{"OtherAuthorizeUrl", mail.auth.url("/authorize").toString().toLatin1()},
                                      {"OtherTokenUrl", mail.auth.url("/token").toString().toLatin1()},
                                      {"OtherClientId", OAuthServer::kClientId},
                                      {"OtherClientSecret", OAuthServer::kClientSecret}}));
    // A refresh token issued directly for the user, so no browser sign-in is needed before the
    // check.
    const QByteArray refresh = mail.auth.issueRefreshToken(user.login);
    write(server, Service::Imaps, user, [&](MailboxRow &r) {
        r.auth = 2;
        r.authProvider = "other";
        r.refreshToken = refresh;
    });
    // The server is shared, so later filters only look at requests made after this count.
    const int asked = int(mail.auth.requests().size());
    // Rotation is on for the first headless run only, so the refresh replaces the stored token.
    mail.auth.setRotateRefreshTokens(true);
    // Runs the headless check with both streams captured, expects exit code 0, makes sure no
    // issued token is printed, and parses stdout as the JSON report.
    const auto headless = [&] {
        QString out, err;
        QTextStream o(&out), e(&err);
        EXPECT_EQ(RunHeadlessCheck(home.paths, QString(), true, o, e), 0);
        for (const QByteArray &t : mail.auth.issuedTokens())
            EXPECT_FALSE(out.contains(QString::fromLatin1(t)) || err.contains(QString::fromLatin1(t)));
        return QJsonDocument::fromJson(out.toUtf8()).object();
    };

    QJsonObject report = headless();
    mail.auth.setRotateRefreshTokens(false);
    EXPECT_EQ(report.value("summary").toArray(), QJsonArray{"box@example.ru:0"});
    // The first run makes exactly one token request, and it is a refresh.
    EXPECT_EQ(mail.auth.requests().mid(asked).filter("/token"), QStringList{"POST /token refresh_token"});
    EXPECT_EQ(mail.auth.requests().mid(asked).filter("/authorize"), QStringList()) << "never a browser";
    // The provider replaced the refresh token: the new one is stored, sealed like a password.
    MemTable boxes("MailBoxMT", tables::MailBoxMT());
    PasswordVault vault(home.paths.keyFile);
    ASSERT_TRUE(LoadMailboxTable(boxes, home.paths.dataFile("Adressbook.fnq"), vault, {}));
    const QByteArray stored = boxes.text(0, "MB_AUTHTOKEN");
    EXPECT_NE(stored, refresh);
    EXPECT_TRUE(mail.auth.issuedTokens().contains(stored));
    // The raw file bytes must hold neither the old token nor the new one in the clear.
    QFile file(home.paths.dataFile("Adressbook.fnq"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains(stored) || bytes.contains(refresh));

    // An access token the server refuses is refreshed, and the mailbox signs in.
    const test::Checked c = check([&](AppCore &app) {
        // Caches a token that looks valid for another hour against the stored refresh token, so
        // the check tries it first; the server refuses it and the memo must report the new
        // request.
        app.oauthTokens.keep(stored, "dead.token", QDateTime::currentDateTimeUtc().addSecs(3600));
    });
    EXPECT_EQ(c.summary, summaryOf("box@example.ru:0"));
    EXPECT_TRUE(c.memo.contains(w("   Сервер не принял токен OAuth2 (invalid_token), запрошен новый")));
    expectNoToken(mail.auth, c);

    // Revoked: only a new sign-in in the mailbox's properties helps, and the check says so.
    mail.auth.revoke(stored);
    // After revocation the refresh is refused with invalid_grant, and the summary tells the user
    // to sign in again in the mailbox's settings window.
    report = headless();
    EXPECT_EQ(report.value("summary").toArray(),
              QJsonArray{QStringLiteral("box@example.ru: Ошибка соединения: сервер входа OAuth2 отказал: invalid_grant; "
                                        "войдите заново в окне настройки почтового ящика")});
    // Even after the failed refresh, no authorize request is made.
    EXPECT_EQ(mail.auth.requests().mid(asked).filter("/authorize"), QStringList());
}
