/*
 * A modal login dialog implementing DialLoginPort, with a user-name field, a password field masked
 * with asterisks, and Ok and Отмена buttons wired to accept and reject.
 */
#include "dialup/DialLoginBox.h"

#include "platform/Codec.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

namespace qf {

DialLoginBox::DialLoginBox(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DialLoginBox"));
    setWindowTitle(QStringLiteral("Удаленное соединение"));
    setModal(true);
    LoginName = new QLineEdit(this);
    LoginName->setObjectName(QStringLiteral("LoginName"));
    LoginPass = new QLineEdit(this);
    LoginPass->setObjectName(QStringLiteral("LoginPass"));
    LoginPass->setEchoMode(QLineEdit::Password);
    LoginPass->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));   // "*", as the settings page
    auto *form = new QFormLayout(this);
    form->addRow(QStringLiteral("Логин"), LoginName);
    form->addRow(QStringLiteral("Пароль"), LoginPass);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Ok"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setMinimumWidth(300);
}

// Prefills the user name, clears the password, and focuses the password field unless the name is
// empty. exec() blocks until a button or closing the box ends it.
bool DialLoginBox::askLogin(QByteArray &userName, QByteArray &password)
{
    LoginName->setText(fromWin1251(userName));
    LoginPass->clear();
    (LoginName->text().isEmpty() ? LoginName : LoginPass)->setFocus();
    // The dial waits for the answer (the one box that may hold up a check start).
    const bool confirmed = exec() == QDialog::Accepted;
    // On cancel neither argument is changed, so the caller keeps the login it passed in.
    if (confirmed) {
        userName = toWin1251(LoginName->text());
        password = toWin1251(LoginPass->text());
    }
    // The typed password does not stay in the hidden box.
    LoginPass->clear();
    return confirmed;
}

} // namespace qf
