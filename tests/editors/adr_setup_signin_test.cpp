// The mailbox dialog's sign-in choices: the fields each shows, what is stored, "Войти…" in a
// browser (an HTTP client following the redirect) against the test's authorization server,
// and "Тест" for each way against a Dovecot that checks OAuth2 tokens.
#include "data/MailboxFile.h"
#include "editors/AdrSetup.h"
#include "editors/AdrSetupSignIn.h"
#include "editors/logic/MailboxDefaults.h"
#include "engine/AppCore.h"
#include "engine/signin/OAuthProviders.h"
#include "platform/Codec.h"
#include "support/MailboxHome.h"
#include "support/OAuthServer.h"
#include "support/TempHome.h"
#include "EditorTesting.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <gtest/gtest.h>

using namespace qf;
using test::answer;
using test::DovecotServer;
using test::OAuthServer;
using test::openMessage;

namespace {

// Each test gets a fresh temporary home and its own AppCore. The comma expression calls
// test::guiApp() first, so the GUI application exists before AppCore is built from home.paths.
struct SignInChoices : ::testing::Test {
    test::TempHome home;
    AppCore app{(test::guiApp(), home.paths)};

    // Loading at start fills the app's tables, MailBoxMT among them. The later row counts of 1
    // show the fresh home starts with no mailbox.
    void SetUp() override { ASSERT_TRUE(app.loadAtStart()); }

    // The dialog pointed at a Dovecot's POP3S or IMAPS, nothing typed for signing in.
    void aim(AdrSetup &d, const DovecotServer &server, DovecotServer::Service service)
    {
        // Only Imaps selects IMAP; any other service falls back to POP3.
        const bool imap = service == DovecotServer::Service::Imaps;
        d.cbProt->setCurrentIndex(imap ? kProtocolImap : kProtocolPop3);
        d.cbSecurity->setCurrentIndex(kSecurityTls);
        d.sEdit3->setText(server.host());
        // The port is set after protocol and security on purpose. Each change of those two
        // overwrites the port with its default, so an earlier value would be lost.
        d.cePort->setValue(server.port(service));
    }
    // "Тест" and the text of the box it opened.
    QString test(AdrSetup &d)
    {
        // "Тест" returns only when the check is over, so the message box is already open when it
        // is looked up.
        d.sButton2->click();
        QMessageBox *box = openMessage(&d);
        // When no box opened, a marker text is returned so that EXPECT_EQ reports the mismatch
        // instead of dereferencing null.
        if (!box)
            return QStringLiteral("<no message>");
        const QString text = box->text();
        // The box is closed with Ok so that it cannot block the next dialog or the next loop pass.
        answer(box, QMessageBox::Ok);
        return text;
    }
};

} // namespace

TEST_F(SignInChoices, EachChoiceShowsItsFieldsAndIsStored)
{
    AdrSetup d(app);
    d.show();
    AdrSetupSignIn &s = *d.signIn;
    // Four sign-in kinds: 0 password, 1 and 3 a command (in the last test 1 prints the password
    // and 3 prints an access token), 2 OAuth.
    EXPECT_EQ(s.cbAuth->count(), 4);
    const struct {
        bool password, command, oauth;
    } shown[] = {{true, false, false}, {false, true, false}, {false, false, true}, {false, true, false}};
    // The server is typed before any kind is chosen, so the provider guess checked below already
    // sees a Gmail host.
    d.sEdit3->setText(QStringLiteral("imap.gmail.com"));
    for (int kind = 0; kind < 4; ++kind) {
        s.cbAuth->setCurrentIndex(kind);
        EXPECT_EQ(d.sEdit2->isVisible(), shown[kind].password) << kind;
        EXPECT_EQ(s.edAuthCmd->isVisible(), shown[kind].command) << kind;
        EXPECT_EQ(s.SignInBtn->isVisible(), shown[kind].oauth) << kind;
        EXPECT_EQ(s.edClientId->isVisible(), shown[kind].oauth) << kind;
        EXPECT_FALSE(s.edTokenUrl->isVisible()) << "built-in providers bring their addresses";
    }
    EXPECT_EQ(s.cbOAuthProv->currentData().toString(), QStringLiteral("google")) << "guessed from the server";
    s.cbAuth->setCurrentIndex(2);
    // The provider is chosen by its item data, "other", not by its position in the list.
    s.cbOAuthProv->setCurrentIndex(s.cbOAuthProv->findData(QStringLiteral("other")));
    EXPECT_TRUE(s.edTokenUrl->isVisible()) << "\"Другой\" needs the provider's addresses";
    s.cbAuth->setCurrentIndex(3);
    // Quotes and Cyrillic make the command a round trip through the Windows-1251 storage that the
    // check below decodes.
    s.edAuthCmd->setText(QStringLiteral("pass show \"mail/мой ящик\""));
    d.sEdit4->setText(QStringLiteral("box@example.ru"));
    d.SaveBtn->click();
    ASSERT_EQ(app.MailBoxMT.rowCount(), 1);
    // MB_AUTH stores the combo index as it is.
    EXPECT_EQ(app.MailBoxMT.integer(0, "MB_AUTH"), 3);
    EXPECT_EQ(fromWin1251(app.MailBoxMT.text(0, "MB_AUTHCMD")), QStringLiteral("pass show \"mail/мой ящик\""));

    AdrSetup edit(app);
    // Edit mode on row 0 fills the dialog from the stored row; the visibility checks then follow
    // the stored kind, 3.
    edit.setEditMode(0);
    edit.show();
    EXPECT_EQ(edit.signIn->cbAuth->currentIndex(), 3);
    EXPECT_EQ(edit.signIn->edAuthCmd->text(), QStringLiteral("pass show \"mail/мой ящик\""));
    EXPECT_FALSE(edit.sEdit2->isVisible());
    EXPECT_TRUE(edit.signIn->edAuthCmd->isVisible());
}

TEST_F(SignInChoices, SignInInTheBrowserShowsTheAccountAndTestAndSaveUseIt)
{
    // The shared mail pair gives a Dovecot and the test's authorization server; the server's
    // request log outlives single tests.
    QF_SHARED_OAUTH_MAIL(mail);
    DovecotServer &server = *mail.dovecot;
    // Trusting Dovecot's CA in the mailbox home lets the TLS connections accept its certificate.
    ASSERT_TRUE(test::MailboxHome(home.paths).trustCa(server.caCertPath()));
    const DovecotServer::User user = server.newUser();
    mail.auth.setAccount(user.login);
    // Earlier requests are counted so that the check at the end looks only at this test's
    // requests.
    const int asked = int(mail.auth.requests().size());

    AdrSetup d(app);
    d.show();
    aim(d, server, DovecotServer::Service::Imaps);
    AdrSetupSignIn &s = *d.signIn;
    s.cbAuth->setCurrentIndex(2);
    s.cbOAuthProv->setCurrentIndex(s.cbOAuthProv->findData(QStringLiteral("other")));
    s.edClientId->setText(QString::fromLatin1(OAuthServer::kClientId));
    s.edClientSecret->setText(QString::fromLatin1(OAuthServer::kClientSecret));
    s.edAuthUrl->setText(mail.auth.url("/authorize").toString());
    s.edTokenUrl->setText(mail.auth.url("/token").toString());
    s.edScope->setText(QStringLiteral("mail"));
    test::HttpBrowser browser;
    // The sign-in opens its URL in an HTTP client that follows the redirect, instead of a real
    // browser.
    s.setBrowser([&browser](const QUrl &url) { browser.open(url); });
    QSignalSpy done(&s, &AdrSetupSignIn::signInFinished);
    s.SignInBtn->click();
    // The first argument of signInFinished is success; the account label is printed when it is
    // false.
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(done.at(0).at(0).toBool(), true) << s.lbAccount->text().toStdString();
    EXPECT_EQ(s.lbAccount->text(), QStringLiteral("Вход выполнен: ") + QString::fromLatin1(user.login));
    // The login was empty, so the signed-in account fills it.
    EXPECT_EQ(d.sEdit1->text(), QString::fromLatin1(user.login)) << "the empty login takes the account";
    test::grabTo(&d, "editors-adrsetup-oauth2");
    // The client typed here is the provider's setting from now on.
    EXPECT_EQ(signin::LoadOAuthProvider(home.paths.settingsFile, "other").clientId, QString::fromLatin1(OAuthServer::kClientId));

    // "Тест" signs in with the token obtained above; the log check below confirms that.
    EXPECT_EQ(test(d), QStringLiteral("Соединение произошло успешно."));
    d.sEdit4->setText(QStringLiteral("box@example.ru"));
    d.SaveBtn->click();
    ASSERT_EQ(app.MailBoxMT.rowCount(), 1);
    EXPECT_EQ(app.MailBoxMT.integer(0, "MB_AUTH"), 2);
    EXPECT_EQ(app.MailBoxMT.text(0, "MB_AUTHPROV"), "other");
    // The stored token must be one that the server issued.
    const QByteArray refresh = app.MailBoxMT.text(0, "MB_AUTHTOKEN");
    EXPECT_TRUE(mail.auth.issuedTokens().contains(refresh));
    // Exactly one authorization_code POST since `asked`: neither "Тест" nor saving asked /token
    // again.
    EXPECT_EQ(mail.auth.requests().mid(asked).filter("/token"), QStringList{"POST /token authorization_code"})
        << "the test used the token of the sign-in";
}

TEST_F(SignInChoices, TestWorksForTheCommandsAndSaysWhyACommandFailed)
{
    QF_SHARED_OAUTH_MAIL(mail);
    DovecotServer &server = *mail.dovecot;
    ASSERT_TRUE(test::MailboxHome(home.paths).trustCa(server.caCertPath()));
    const DovecotServer::User user = server.newUser();
    const struct {
        int kind;
        QByteArray command;
        const char *result;
    } cases[] = {
        {1, "printf '%s\\n' " + user.password, "Соединение произошло успешно."},
        {3, "printf '%s\\n' '" + mail.auth.issueAccessToken(user.login) + "'", "Соединение произошло успешно."},
        {3, "sh -c 'echo vault locked >&2; exit 3'", "Ошибка соединения: команда входа завершилась с кодом 3: vault locked"},
    };
    // Each case opens a new dialog on POP3S with the user's login. The third command writes "vault
    // locked" to stderr and exits with code 3, and the message names both.
    for (const auto &c : cases) {
        AdrSetup d(app);
        d.show();
        aim(d, server, DovecotServer::Service::Pop3s);
        d.sEdit1->setText(QString::fromLatin1(user.login));
        d.signIn->cbAuth->setCurrentIndex(c.kind);
        d.signIn->edAuthCmd->setText(QString::fromLatin1(c.command));
        // The command is printed with a failure to show which case broke.
        EXPECT_EQ(test(d), QString::fromUtf8(c.result)) << c.command.constData();
    }
}
