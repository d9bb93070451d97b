// The login box a dial raises when its entry keeps no password: user name (prefilled) and a
// masked password. The dial waits on it, so it is the one box here that runs its own loop.
#pragma once
#include "dialup/logic/DialController.h"

#include <QDialog>

class QLineEdit;

namespace qf {

class DialLoginBox : public QDialog, public DialLoginPort {
    Q_OBJECT
public:
    explicit DialLoginBox(QWidget *parent = nullptr);

    bool askLogin(QByteArray &userName, QByteArray &password) override;

    QLineEdit *LoginName = nullptr;
    QLineEdit *LoginPass = nullptr;
};

} // namespace qf
