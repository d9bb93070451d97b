/*
 * Builds and drives the sign-in rows of the mailbox dialog: the way chosen in cbAuth decides which
 * rows showFor makes visible, and the provider combo loads each provider's client fields from the
 * settings file. Fields typed for one provider are kept in edits_ when another is picked, so
 * switching back brings them back, and editedProvider lays the shown fields over the stored
 * provider. clear and fill set the controls for a new or stored mailbox, store writes them back,
 * and details and context hand the current values to a test. signInClicked starts an OAuthSignIn
 * flow, and signInDone takes its grant and keeps the refresh token for store.
 */
#include "editors/AdrSetupSignIn.h"

#include "data/MailboxFile.h"
#include "data/MemTable.h"
#include "engine/AppCore.h"
#include "platform/Codec.h"
#include "platform/Named.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace qf {

using signin::AuthKind;
using signin::OAuthProvider;

// The browser opens the system browser through QDesktopServices until setBrowser replaces it,
// which must happen before a sign-in starts to take effect.
AdrSetupSignIn::AdrSetupSignIn(AppCore &app, QLineEdit *login, QLineEdit *server, QWidget *dialog)
    : QObject(dialog), app_(app), login_(login), server_(server),
      browser_([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    cbAuth = named(new QComboBox(dialog), "cbAuth");
    cbAuth->addItems({QStringLiteral("Пароль"), QStringLiteral("Пароль из команды"), QStringLiteral("OAuth2"),
                      QStringLiteral("OAuth2, токен из команды")});
    edAuthCmd = named(new QLineEdit(dialog), "edAuthCmd");
    edAuthCmd->setMaxLength(kMaxAuthCommandChars);
    edAuthCmd->setPlaceholderText(QStringLiteral("например: secret-tool lookup mail user@example.ru"));
    edAuthCmd->setToolTip(QStringLiteral("Запускается без оболочки; первая строка вывода — пароль или токен. "
                                         "Время ожидания — TimeOut ящика."));
    cbOAuthProv = named(new QComboBox(dialog), "cbOAuthProv");
    // Each item's data is the provider key as Latin-1 text; findData, fill and shownProvider_ all
    // rely on that.
    for (const QByteArray &key : signin::OAuthProviderKeys()) {
        const OAuthProvider p = signin::LoadOAuthProvider(app_.paths.settingsFile, key);
        cbOAuthProv->addItem(p.title, QString::fromLatin1(key));
    }
    edClientId = named(new QLineEdit(dialog), "edClientId");
    edClientSecret = named(new QLineEdit(dialog), "edClientSecret");
    edClientSecret->setEchoMode(QLineEdit::Password);
    edClientSecret->setPlaceholderText(QStringLiteral("если поставщик его требует"));
    edAuthUrl = named(new QLineEdit(dialog), "edAuthUrl");
    edTokenUrl = named(new QLineEdit(dialog), "edTokenUrl");
    edScope = named(new QLineEdit(dialog), "edScope");
    SignInBtn = named(new QPushButton(QStringLiteral("Войти…"), dialog), "SignInBtn");
    lbAccount = named(new QLabel(dialog), "lbAccount");
    lbAccount->setWordWrap(true);

    // The index is compared directly with AuthKind values, so the four items must stay in that
    // enum's order.
    connect(cbAuth, &QComboBox::currentIndexChanged, this, [this](int kind) {
        // setCurrentIndex below does not emit activated, so a guess never sets providerChosen_ and
        // a later change of server can still be guessed again.
        if (kind == int(AuthKind::OAuth2) && !providerChosen_) {
            // The provider of the mailbox's server, until the user picks one.
            const int guessed = cbOAuthProv->findData(QString::fromLatin1(signin::GuessOAuthProvider(server_->text())));
            // findData gives -1 when the guessed key is not in the combo, and the current provider
            // then stays.
            if (guessed >= 0)
                cbOAuthProv->setCurrentIndex(guessed);
        }
        showFor(kind);
        emit kindChanged(kind);
    });
    // activated fires only on the user's own pick, which stops further guessing.
    connect(cbOAuthProv, &QComboBox::activated, this, [this] { providerChosen_ = true; });
    // Any provider change, by the user, a guess or fill, saves the outgoing fields and loads the
    // new provider's.
    connect(cbOAuthProv, &QComboBox::currentIndexChanged, this, [this] { providerChosen(); });
    connect(SignInBtn, &QPushButton::clicked, this, [this] { signInClicked(); });
    // The first addItem set the current index before this connection existed, so without this call
    // shownProvider_ and the fields would stay empty.
    providerChosen();
}

void AdrSetupSignIn::place(QGridLayout *grid, int &row, const QString &label, QWidget *field)
{
    auto *l = new QLabel(label, field->parentWidget());
    l->setBuddy(field);
    grid->addWidget(l, row, 0);
    // Label and field share one row; the caller's counter ends up pointing past it.
    grid->addWidget(field, row++, 1);
    // setRowVisible looks the label up here to hide it with its field.
    labels_.insert(field, l);
}

void AdrSetupSignIn::placeChoice(QGridLayout *grid, int &row)
{
    place(grid, row, QStringLiteral("Вход"), cbAuth);
}

void AdrSetupSignIn::placeFields(QGridLayout *grid, int &row)
{
    place(grid, row, QStringLiteral("Команда"), edAuthCmd);
    place(grid, row, QStringLiteral("Поставщик"), cbOAuthProv);
    place(grid, row, QStringLiteral("Идентификатор клиента"), edClientId);
    place(grid, row, QStringLiteral("Секрет клиента"), edClientSecret);
    place(grid, row, QStringLiteral("Адрес входа"), edAuthUrl);
    place(grid, row, QStringLiteral("Адрес токенов"), edTokenUrl);
    place(grid, row, QStringLiteral("Права (scope)"), edScope);
    // The button and account line go in directly, with no entry in labels_, so setRowVisible finds
    // no label for them.
    grid->addWidget(SignInBtn, row, 0);
    grid->addWidget(lbAccount, row++, 1);
    // The rows exist only now, so their visibility is set for the current way here.
    showFor(cbAuth->currentIndex());
}

void AdrSetupSignIn::setRowVisible(QWidget *field, bool visible)
{
    field->setVisible(visible);
    if (QLabel *l = labels_.value(field))
        l->setVisible(visible);
}

AdrSetupSignIn::~AdrSetupSignIn()
{
    // The finished signal is cut before cancel so that signInDone cannot run on an object being
    // destroyed.
    if (flow_) {
        disconnect(flow_, nullptr, this, nullptr);
        flow_->cancel();
    }
}

void AdrSetupSignIn::showFor(int kind)
{
    // Example: both command ways show only the command row; OAuth2 shows provider, client, secret
    // and sign-in rows, and the URL and scope rows too only when the provider key is "other".
    // "Пароль" and index -1 hide every row here.
    const bool command = kind == int(AuthKind::PasswordCommand) || kind == int(AuthKind::TokenCommand);
    const bool oauth = kind == int(AuthKind::OAuth2);
    const bool other = cbOAuthProv->currentData().toString() == QLatin1String("other");
    setRowVisible(edAuthCmd, command);
    for (QWidget *w : {static_cast<QWidget *>(cbOAuthProv), static_cast<QWidget *>(edClientId),
                       static_cast<QWidget *>(edClientSecret), static_cast<QWidget *>(SignInBtn),
                       static_cast<QWidget *>(lbAccount)})
        setRowVisible(w, oauth);
    for (QWidget *w : {edAuthUrl, edTokenUrl, edScope})
        setRowVisible(w, oauth && other);
}

// Starting from the stored provider keeps whatever the dialog does not show; for any key but
// "other" the stored URLs and scope stay as they are.
OAuthProvider AdrSetupSignIn::editedProvider() const
{
    OAuthProvider p = signin::LoadOAuthProvider(app_.paths.settingsFile, shownProvider_);
    p.clientId = edClientId->text().trimmed();
    p.clientSecret = edClientSecret->text().trimmed();
    if (p.key == "other") {
        p.authorizeUrl = QUrl(edAuthUrl->text().trimmed());
        p.tokenUrl = QUrl(edTokenUrl->text().trimmed());
        // simplified trims and turns each inner whitespace run into one space, so "a   b" becomes
        // "a b".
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
    // Must come before shownProvider_ changes, so the outgoing fields are kept under the outgoing
    // key.
    keepEdits();
    shownProvider_ = cbOAuthProv->currentData().toString().toLatin1();
    // Fields typed but not yet saved for this provider win over the settings file.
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
    // The file is written only when a value differs, so an untouched provider leaves it as it was;
    // edits kept for other providers are not written.
    if (changed)
        signin::SaveOAuthProvider(app_.paths.settingsFile, p);
}

void AdrSetupSignIn::clear()
{
    // A sign-in still running for the previous mailbox is cancelled before the fields are reset.
    cancelSignIn();
    edAuthCmd->clear();
    refreshToken_.clear();
    tokenReplaced_ = false;
    // Lets the server's guess pick the provider again.
    providerChosen_ = false;
    lbAccount->clear();
    cbAuth->setCurrentIndex(int(AuthKind::Password));
    // Covers the case where the index was already "Пароль" and setCurrentIndex emitted nothing.
    showFor(cbAuth->currentIndex());
}

void AdrSetupSignIn::fill(const MemTable &t, int row)
{
    // clear resets the token state and providerChosen_ first; the row's values are then laid on
    // top.
    clear();
    const signin::SignInDetails s = signin::SignInDetailsOf(t, row);
    edAuthCmd->setText(s.command);
    const int provider = cbOAuthProv->findData(QString::fromLatin1(s.provider));
    // A stored provider the combo does not know leaves the current one, and guessing stays free.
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
    // A table without MB_AUTH gets none of the four fields written.
    if (!t.hasField("MB_AUTH"))
        return;
    // With index -1 MB_AUTH is left as stored.
    if (cbAuth->currentIndex() >= 0)
        t.setValue(row, "MB_AUTH", cbAuth->currentIndex());
    t.setValue(row, "MB_AUTHCMD", toWin1251(edAuthCmd->text()));
    t.setValue(row, "MB_AUTHPROV", shownProvider_);
    // A token only read by fill is never written back, so the stored one stays untouched.
    if (tokenReplaced_)
        t.setValue(row, "MB_AUTHTOKEN", refreshToken_);
    if (cbAuth->currentIndex() == int(AuthKind::OAuth2))
        saveProvider();
}

signin::SignInDetails AdrSetupSignIn::details(const QByteArray &loginUtf8, const QByteArray &passwordUtf8)
{
    signin::SignInDetails s;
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
    // Only plain "Пароль" uses the dialog's password field.
    return cbAuth->currentIndex() == int(AuthKind::Password);
}

void AdrSetupSignIn::signInClicked()
{
    // The button toggles: while a flow runs it reads "Отменить вход" and a click cancels.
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
    // flow_ is cleared only in signInDone, not here.
    if (flow_)
        flow_->cancel();
}

void AdrSetupSignIn::signInDone(const signin::OAuthGrant &grant)
{
    // deleteLater rather than delete, since this runs inside the flow's own finished signal.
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
    // The access token goes into the app's shared token store, keyed with the refresh token and
    // with its expiry.
    app_.oauthTokens.keep(refreshToken_, grant.accessToken, grant.expiresAt);
    // A login the user typed is kept; the account fills only an empty one.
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
