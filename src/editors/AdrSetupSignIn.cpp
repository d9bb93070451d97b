#include "editors/AdrSetupSignIn.h"

#include "data/MailboxFile.h"
#include "data/MemTable.h"
#include "engine/AppCore.h"
#include "platform/Codec.h"
#include "platform/Named.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace qf {

using signin::AuthKind;
using signin::OAuthProvider;

AdrSetupSignIn::AdrSetupSignIn(AppCore &app, QLineEdit *login, QLineEdit *server, QWidget *parent)
    : QWidget(parent), app_(app), login_(login), server_(server),
      browser_([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    form_ = new QFormLayout(this);
    form_->setContentsMargins(0, 0, 0, 0);
    cbAuth = named(new QComboBox, "cbAuth");
    cbAuth->addItems({QStringLiteral("Пароль"), QStringLiteral("Пароль из команды"), QStringLiteral("OAuth2"),
                      QStringLiteral("OAuth2, токен из команды")});
    form_->addRow(QStringLiteral("Вход"), cbAuth);
    edAuthCmd = named(new QLineEdit, "edAuthCmd");
    edAuthCmd->setMaxLength(kMaxAuthCommandChars);
    edAuthCmd->setPlaceholderText(QStringLiteral("например: secret-tool lookup mail user@example.ru"));
    edAuthCmd->setToolTip(QStringLiteral("Запускается без оболочки; первая строка вывода — пароль или токен. "
                                         "Время ожидания — TimeOut ящика."));
    form_->addRow(QStringLiteral("Команда"), edAuthCmd);
    cbOAuthProv = named(new QComboBox, "cbOAuthProv");
    for (const QByteArray &key : signin::OAuthProviderKeys()) {
        const OAuthProvider p = signin::LoadOAuthProvider(app_.paths.settingsFile, key);
        cbOAuthProv->addItem(p.title, QString::fromLatin1(key));
    }
    form_->addRow(QStringLiteral("Поставщик"), cbOAuthProv);
    edClientId = named(new QLineEdit, "edClientId");
    form_->addRow(QStringLiteral("Идентификатор клиента"), edClientId);
    edClientSecret = named(new QLineEdit, "edClientSecret");
    edClientSecret->setEchoMode(QLineEdit::Password);
    edClientSecret->setPlaceholderText(QStringLiteral("если поставщик его требует"));
    form_->addRow(QStringLiteral("Секрет клиента"), edClientSecret);
    edAuthUrl = named(new QLineEdit, "edAuthUrl");
    form_->addRow(QStringLiteral("Адрес входа"), edAuthUrl);
    edTokenUrl = named(new QLineEdit, "edTokenUrl");
    form_->addRow(QStringLiteral("Адрес токенов"), edTokenUrl);
    edScope = named(new QLineEdit, "edScope");
    form_->addRow(QStringLiteral("Права (scope)"), edScope);
    SignInBtn = named(new QPushButton(QStringLiteral("Войти…")), "SignInBtn");
    lbAccount = named(new QLabel, "lbAccount");
    lbAccount->setWordWrap(true);
    form_->addRow(SignInBtn, lbAccount);

    connect(cbAuth, &QComboBox::currentIndexChanged, this, [this](int kind) {
        showFor(kind);
        emit kindChanged(kind);
    });
    connect(cbOAuthProv, &QComboBox::activated, this, [this] { providerChosen_ = true; });
    connect(cbOAuthProv, &QComboBox::currentIndexChanged, this, [this] { providerChosen(); });
    connect(SignInBtn, &QPushButton::clicked, this, [this] { signInClicked(); });
    providerChosen();
    showFor(0);
}

AdrSetupSignIn::~AdrSetupSignIn()
{
    if (flow_) {
        disconnect(flow_, nullptr, this, nullptr);
        flow_->cancel();
    }
}

void AdrSetupSignIn::showFor(int kind)
{
    const bool command = kind == int(AuthKind::PasswordCommand) || kind == int(AuthKind::TokenCommand);
    const bool oauth = kind == int(AuthKind::OAuth2);
    if (oauth && !providerChosen_) {
        // The provider of the mailbox's server, until the user picks one.
        const int guessed = cbOAuthProv->findData(QString::fromLatin1(signin::GuessOAuthProvider(server_->text())));
        if (guessed >= 0)
            cbOAuthProv->setCurrentIndex(guessed);
    }
    const bool other = cbOAuthProv->currentData().toString() == QLatin1String("other");
    form_->setRowVisible(edAuthCmd, command);
    for (QWidget *w : {static_cast<QWidget *>(cbOAuthProv), static_cast<QWidget *>(edClientId),
                       static_cast<QWidget *>(edClientSecret), static_cast<QWidget *>(SignInBtn)})
        form_->setRowVisible(w, oauth);
    for (QWidget *w : {edAuthUrl, edTokenUrl, edScope})
        form_->setRowVisible(w, oauth && other);
}

OAuthProvider AdrSetupSignIn::editedProvider() const
{
    OAuthProvider p = signin::LoadOAuthProvider(app_.paths.settingsFile, shownProvider_);
    p.clientId = edClientId->text().trimmed();
    p.clientSecret = edClientSecret->text().trimmed();
    if (p.key == "other") {
        p.authorizeUrl = QUrl(edAuthUrl->text().trimmed());
        p.tokenUrl = QUrl(edTokenUrl->text().trimmed());
        p.scope = edScope->text().simplified();
    }
    return p;
}

void AdrSetupSignIn::keepEdits()
{
    if (!shownProvider_.isEmpty())
        edits_[shownProvider_] = editedProvider();
}

void AdrSetupSignIn::providerChosen()
{
    keepEdits();
    shownProvider_ = cbOAuthProv->currentData().toString().toLatin1();
    const OAuthProvider p = edits_.contains(shownProvider_)
                                ? edits_.value(shownProvider_)
                                : signin::LoadOAuthProvider(app_.paths.settingsFile, shownProvider_);
    edClientId->setText(p.clientId);
    edClientSecret->setText(p.clientSecret);
    edAuthUrl->setText(p.authorizeUrl.toString());
    edTokenUrl->setText(p.tokenUrl.toString());
    edScope->setText(p.scope);
    showFor(cbAuth->currentIndex());
}

void AdrSetupSignIn::saveProvider()
{
    const OAuthProvider p = editedProvider();
    const OAuthProvider stored = signin::LoadOAuthProvider(app_.paths.settingsFile, p.key);
    const bool changed = p.clientId != stored.clientId || p.clientSecret != stored.clientSecret
                         || p.authorizeUrl != stored.authorizeUrl || p.tokenUrl != stored.tokenUrl
                         || p.scope != stored.scope;
    if (changed)
        signin::SaveOAuthProvider(app_.paths.settingsFile, p);
}

void AdrSetupSignIn::clear()
{
    cancelSignIn();
    edAuthCmd->clear();
    refreshToken_.clear();
    tokenReplaced_ = false;
    providerChosen_ = false;
    lbAccount->clear();
    cbAuth->setCurrentIndex(int(AuthKind::Password));
    showFor(cbAuth->currentIndex());
}

void AdrSetupSignIn::fill(const MemTable &t, int row)
{
    clear();
    const signin::SignInSpec s = signin::SignInSpecOf(t, row);
    edAuthCmd->setText(s.command);
    const int provider = cbOAuthProv->findData(QString::fromLatin1(s.provider));
    if (provider >= 0) {
        cbOAuthProv->setCurrentIndex(provider);
        providerChosen_ = true;
    }
    refreshToken_ = s.refreshToken;
    if (!refreshToken_.isEmpty())
        lbAccount->setText(QStringLiteral("Вход выполнен ранее"));
    // An unknown way (a newer program's) shows as none chosen; saving then keeps it.
    cbAuth->setCurrentIndex(s.kind >= 0 && s.kind < cbAuth->count() ? s.kind : -1);
    showFor(cbAuth->currentIndex());
}

void AdrSetupSignIn::store(MemTable &t, int row)
{
    if (!t.hasField("MB_AUTH"))
        return;
    if (cbAuth->currentIndex() >= 0)
        t.setValue(row, "MB_AUTH", cbAuth->currentIndex());
    t.setValue(row, "MB_AUTHCMD", toWin1251(edAuthCmd->text()));
    t.setValue(row, "MB_AUTHPROV", shownProvider_);
    if (tokenReplaced_)
        t.setValue(row, "MB_AUTHTOKEN", refreshToken_);
    if (cbAuth->currentIndex() == int(AuthKind::OAuth2))
        saveProvider();
}

signin::SignInSpec AdrSetupSignIn::spec(const QByteArray &loginUtf8, const QByteArray &passwordUtf8)
{
    signin::SignInSpec s;
    s.kind = cbAuth->currentIndex();
    s.login = loginUtf8;
    s.password = passwordUtf8;
    s.command = edAuthCmd->text();
    s.provider = shownProvider_;
    s.refreshToken = refreshToken_;
    if (s.kind == int(AuthKind::OAuth2))
        saveProvider();
    return s;
}

signin::SignInContext AdrSetupSignIn::context()
{
    signin::SignInContext c;
    c.settingsFile = app_.paths.settingsFile;
    c.tokens = &app_.oauthTokens;
    c.keepRefreshToken = [this](const QByteArray &token) {
        refreshToken_ = token;
        tokenReplaced_ = true;
    };
    return c;
}

bool AdrSetupSignIn::needsPassword() const
{
    return cbAuth->currentIndex() == int(AuthKind::Password);
}

void AdrSetupSignIn::signInClicked()
{
    if (flow_) {
        cancelSignIn();
        return;
    }
    saveProvider();
    flow_ = new signin::OAuthSignIn(editedProvider(), browser_, this);
    flow_->setLoginHint(login_->text().trimmed());
    connect(flow_, &signin::OAuthSignIn::finished, this, &AdrSetupSignIn::signInDone);
    SignInBtn->setText(QStringLiteral("Отменить вход"));
    lbAccount->setText(QStringLiteral("Войдите в открывшемся окне браузера…"));
    flow_->start();
}

void AdrSetupSignIn::cancelSignIn()
{
    if (flow_)
        flow_->cancel();
}

void AdrSetupSignIn::signInDone(const signin::OAuthGrant &grant)
{
    flow_->deleteLater();
    flow_ = nullptr;
    SignInBtn->setText(QStringLiteral("Войти…"));
    if (!grant.ok) {
        lbAccount->setText(QStringLiteral("Вход не выполнен: ") + fromWin1251(grant.failure));
        emit signInFinished(false);
        return;
    }
    refreshToken_ = grant.refreshToken;
    tokenReplaced_ = true;
    app_.oauthTokens.keep(refreshToken_, grant.accessToken, grant.expiresAt);
    if (login_->text().trimmed().isEmpty())
        login_->setText(grant.account);
    QString text = grant.account.isEmpty() ? QStringLiteral("Вход выполнен")
                                           : QStringLiteral("Вход выполнен: %1").arg(grant.account);
    if (refreshToken_.isEmpty())
        text += QStringLiteral(". Поставщик не выдал токен обновления: через час войдите снова.");
    lbAccount->setText(text);
    emit signInFinished(true);
}

} // namespace qf
