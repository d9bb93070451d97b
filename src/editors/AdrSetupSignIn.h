// The sign-in part of the mailbox properties dialog: how the mailbox signs in ("Пароль",
// "Пароль из команды", "OAuth2", "OAuth2, токен из команды") with the fields each needs,
// and "Войти…", which runs the program's OAuth2 sign-in in the browser and shows the
// account. The password field itself stays the dialog's; this part says when it is needed.
#pragma once
#include "engine/signin/MailboxSignIn.h"
#include "engine/signin/OAuthFlow.h"

#include <QMap>
#include <QObject>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qf {

class AppCore;
class MemTable;

class AdrSetupSignIn : public QObject {
    Q_OBJECT
public:
    // `login` and `server`: the dialog's fields, read for a hint and the provider's guess,
    // and `login` filled with the account when it is empty. The controls belong to `dialog`.
    AdrSetupSignIn(AppCore &app, QLineEdit *login, QLineEdit *server, QWidget *dialog);
    ~AdrSetupSignIn() override;

    // The rows go into the dialog's grid from `row` on (which is advanced): "Вход" alone, and
    // the fields of the ways that need them, placed after the dialog's password row.
    void placeChoice(QGridLayout *grid, int &row);
    void placeFields(QGridLayout *grid, int &row);

    QComboBox *cbAuth = nullptr;          // index = MB_AUTH
    QLineEdit *edAuthCmd = nullptr;       // "Команда"
    QComboBox *cbOAuthProv = nullptr;     // OAuthProviderKeys() order
    QLineEdit *edClientId = nullptr, *edClientSecret = nullptr;
    QLineEdit *edAuthUrl = nullptr, *edTokenUrl = nullptr, *edScope = nullptr;   // "other" only
    QPushButton *SignInBtn = nullptr;     // "Войти…"
    QLabel *lbAccount = nullptr;

    void clear();                                   // a new mailbox: "Пароль"
    void fill(const MemTable &mailboxes, int row);  // an edited one
    // Writes MB_AUTH, MB_AUTHCMD, MB_AUTHPROV, and MB_AUTHTOKEN when a sign-in here replaced
    // it; the provider's client goes into the settings file.
    void store(MemTable &mailboxes, int row);
    // What "Тест" signs in with; the provider's client is written to the settings first.
    signin::SignInDetails details(const QByteArray &loginUtf8, const QByteArray &passwordUtf8);
    signin::SignInContext context();
    bool needsPassword() const;
    bool signingIn() const { return flow_ != nullptr; }
    void cancelSignIn();
    // Where "Войти…" sends the user: the system browser unless replaced (tests).
    void setBrowser(signin::OAuthSignIn::Browser browser) { browser_ = std::move(browser); }

signals:
    void kindChanged(int kind);
    // "Войти…" ended: `ok`, and the text it showed.
    void signInFinished(bool ok);

private:
    void place(QGridLayout *grid, int &row, const QString &label, QWidget *field);
    void setRowVisible(QWidget *field, bool visible);
    void showFor(int kind);
    void providerChosen();
    signin::OAuthProvider editedProvider() const;
    void keepEdits();
    void saveProvider();
    void signInClicked();
    void signInDone(const signin::OAuthGrant &grant);

    AppCore &app_;
    QLineEdit *login_;
    QLineEdit *server_;
    QMap<QWidget *, QLabel *> labels_;   // each field's label in the dialog's grid
    QByteArray shownProvider_;                       // whose client the fields show
    QMap<QByteArray, signin::OAuthProvider> edits_;  // fields typed for other providers
    bool providerChosen_ = false;
    QByteArray refreshToken_;
    bool tokenReplaced_ = false;
    signin::OAuthSignIn *flow_ = nullptr;
    signin::OAuthSignIn::Browser browser_;
};

} // namespace qf
