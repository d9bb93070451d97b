#include "editors/SettsDialUpPage.h"

#include "editors/SettsChoiceBox.h"
#include "editors/SettsGapSpin.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace qf {

SettsDialUpPage::SettsDialUpPage(QWidget *parent)
    : SettsPage(QStringLiteral("Настройки удаленного соединения"), parent)
{
    QRadioButton *sRBNoDU = radio("sRBNoDU", QStringLiteral("Не использовать удаленный доступ"), true);
    QRadioButton *RBDialUp = radio("RBDialUp", QStringLiteral("Использовать удаленное соединение"));
    rows_->addWidget(sRBNoDU);
    rows_->addWidget(RBDialUp);

    auto *DUpPanel = new QWidget(this);
    DUpPanel->setObjectName(QStringLiteral("DUpPanel"));
    auto *g = new QGridLayout(DUpPanel);
    g->setContentsMargins(textIndent(), 4, 0, 0);
    g->setHorizontalSpacing(6);
    g->setVerticalSpacing(5);
    auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    auto *DialUpName = new SettsChoiceBox(DUpPanel);
    DialUpName->setEditable(true);
    named(DialUpName, "DialUpName");
    auto *LoginName = named(new QLineEdit(DUpPanel), "LoginName");
    auto *LoginPass = static_cast<QLineEdit *>(named(new QLineEdit(DUpPanel), "LoginPass"));
    LoginPass->setEchoMode(QLineEdit::Password);
    LoginPass->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));   // "*"
    g->addWidget(new QLabel(QStringLiteral("Соединять с"), DUpPanel), 0, 0);
    g->addWidget(DialUpName, 0, 1);
    g->addWidget(named(new QPushButton(QStringLiteral("Изменить"), DUpPanel), "sButton6"), 0, 2);
    g->addWidget(new QLabel(QStringLiteral("Логин"), DUpPanel), 1, 0);
    g->addWidget(LoginName, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Пароль"), DUpPanel), 2, 0);
    g->addWidget(LoginPass, 2, 1);
    g->addWidget(new QLabel(QStringLiteral("Номера дозвона"), DUpPanel), 3, 0, Qt::AlignTop);
    auto *DUpListPhone = named(new QListWidget(DUpPanel), "DUpListPhone");
    DUpListPhone->setMaximumHeight(64);
    g->addWidget(DUpListPhone, 3, 1);
    auto *listButtons = new QVBoxLayout;
    listButtons->addWidget(named(new QPushButton(QStringLiteral("Добавить"), DUpPanel), "sBitBtn1"));
    listButtons->addWidget(named(new QPushButton(QStringLiteral("Удалить"), DUpPanel), "sBitBtn2"));
    listButtons->addStretch(1);
    g->addLayout(listButtons, 3, 2);
    auto *tone = new QRadioButton(QStringLiteral("Тоновый набор"), DUpPanel);
    named(tone, "sRadioButton1");
    tone->setChecked(true);
    auto *PDial = new QRadioButton(QStringLiteral("Импульсный набор"), DUpPanel);
    named(PDial, "PDial");
    auto *dialMode = new QHBoxLayout;
    dialMode->setSpacing(16);
    dialMode->addWidget(tone);
    dialMode->addWidget(PDial);
    dialMode->addStretch(1);
    g->addLayout(dialMode, 4, 0, 1, 3);
    auto *attempts = new QLabel(QStringLiteral("Количество повторов                   (0 - неограниченно)"), DUpPanel);
    QSpinBox *DCount = spin("DCount");
    SettsGapSpin::place(attempts, DCount);
    g->addWidget(attempts, 5, 0, 1, 3);
    auto *CBDUpDisconect = new QCheckBox(QStringLiteral("Разрывать соединение после проверки почты"), DUpPanel);
    auto *CBDUpWhite = new QCheckBox(QStringLiteral("Не разрывать пока открыто окно статистики"), DUpPanel);
    g->addWidget(named(CBDUpDisconect, "CBDUpDisconect"), 6, 0, 1, 3);
    g->addWidget(named(CBDUpWhite, "CBDUpWhite"), 7, 0, 1, 3);
    g->setColumnStretch(1, 1);
    rows_->addWidget(DUpPanel);
    rows_->addStretch(1);

    // Everything on the panel starts disabled and is usable exactly with dial-up chosen.
    DUpPanel->setEnabled(false);
    connect(RBDialUp, &QRadioButton::toggled, DUpPanel, &QWidget::setEnabled);
}

} // namespace qf
