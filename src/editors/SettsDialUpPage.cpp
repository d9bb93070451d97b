/*
 * Builds the dial-up page and, when both a DialController and an AppCore are given, connects it to
 * the controller. Choosing an entry name selects it in the controller and shows its login and
 * numbers, and leaving a login field stores it back. The number list is edited through dialogs
 * that do not wait and is written to the settings file at once. Service availability is asked on
 * the first show or when dial-up is chosen; serviceThere_ then gates the panel, the radio button
 * and fillEntryList. Without a controller, the page only holds values and gates its panel.
 */
#include "editors/SettsDialUpPage.h"

#include "dialup/logic/DialController.h"
#include "dialup/logic/DialNumbers.h"
#include "editors/MessageBoxes.h"
#include "editors/SettsChoiceBox.h"
#include "editors/SettsGapSpin.h"
#include "engine/AppCore.h"
#include "platform/Codec.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace qf {

SettsDialUpPage::SettsDialUpPage(AppCore *app, DialController *dial, QWidget *parent)
    : SettsPage(QStringLiteral("Настройки удаленного соединения"), parent), app_(app), dial_(dial)
{
    QRadioButton *sRBNoDU = radio("sRBNoDU", QStringLiteral("Не использовать удаленный доступ"), true);
    QRadioButton *RBDialUp = radio("RBDialUp", QStringLiteral("Использовать удаленное соединение"));
    // The handlers need these controls after construction, so they are kept as members.
    RBDialUp_ = RBDialUp;
    rows_->addWidget(sRBNoDU);
    rows_->addWidget(RBDialUp);
    // Shown when the system's dial-up service is not there: nothing on this page could dial.
    DialUpUnavailable_ = new QLabel(this);
    DialUpUnavailable_->setObjectName(QStringLiteral("DialUpUnavailable"));
    DialUpUnavailable_->setWordWrap(true);
    DialUpUnavailable_->setStyleSheet(QStringLiteral("color: #b00000;"));
    DialUpUnavailable_->setContentsMargins(textIndent(), 0, 0, 0);
    DialUpUnavailable_->hide();
    rows_->addWidget(DialUpUnavailable_);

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
    // An editable box takes a name that is not in the list, and SettsChoiceBox::setText then sets
    // only its edit text.
    DialUpName->setEditable(true);
    named(DialUpName, "DialUpName");
    DialUpName_ = DialUpName;
    auto *LoginName = static_cast<QLineEdit *>(named(new QLineEdit(DUpPanel), "LoginName"));
    auto *LoginPass = static_cast<QLineEdit *>(named(new QLineEdit(DUpPanel), "LoginPass"));
    LoginName_ = LoginName;
    LoginPass_ = LoginPass;
    LoginPass->setEchoMode(QLineEdit::Password);
    LoginPass->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));   // "*"
    g->addWidget(new QLabel(QStringLiteral("Соединять с"), DUpPanel), 0, 0);
    g->addWidget(DialUpName, 0, 1);
    auto *sButton6 = static_cast<QPushButton *>(named(new QPushButton(QStringLiteral("Изменить"), DUpPanel), "sButton6"));
    g->addWidget(sButton6, 0, 2);
    g->addWidget(new QLabel(QStringLiteral("Логин"), DUpPanel), 1, 0);
    g->addWidget(LoginName, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Пароль"), DUpPanel), 2, 0);
    g->addWidget(LoginPass, 2, 1);
    g->addWidget(new QLabel(QStringLiteral("Номера дозвона"), DUpPanel), 3, 0, Qt::AlignTop);
    auto *DUpListPhone = static_cast<QListWidget *>(named(new QListWidget(DUpPanel), "DUpListPhone"));
    DUpListPhone_ = DUpListPhone;
    DUpListPhone->setMaximumHeight(64);
    g->addWidget(DUpListPhone, 3, 1);
    auto *listButtons = new QVBoxLayout;
    auto *sBitBtn1 = static_cast<QPushButton *>(named(new QPushButton(QStringLiteral("Добавить"), DUpPanel), "sBitBtn1"));
    auto *sBitBtn2 = static_cast<QPushButton *>(named(new QPushButton(QStringLiteral("Удалить"), DUpPanel), "sBitBtn2"));
    listButtons->addWidget(sBitBtn1);
    listButtons->addWidget(sBitBtn2);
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
    DUpPanel_ = DUpPanel;
    connect(RBDialUp, &QRadioButton::toggled, DUpPanel, [this](bool on) {
        // The panel needs both dial-up chosen and the service present.
        DUpPanel_->setEnabled(on && serviceThere_);
    });

    // Without a controller or an app, only the panel gating above is connected.
    if (!dial_ || !app_)
        return;
    // A radio button reacts when it becomes chosen (also while the stored values are read).
    for (QRadioButton *rb : {sRBNoDU, RBDialUp})
        connect(rb, &QRadioButton::toggled, this, [this](bool on) {
            // toggled fires for both the button turned on and the one turned off, so this filter
            // gives one call per change.
            if (on)
                dialChoiceClick();
        });
    // An entry picked from the list, or a typed name once the field is left; every key
    // typed would otherwise ask the service about a half-typed name.
    connect(DialUpName, &QComboBox::textActivated, this, [this] { DialUpNameChange(); });
    connect(DialUpName->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        // Comparing with the controller's current entry means leaving the field unchanged does not
        // reselect the entry.
        if (toWin1251(DialUpName_->text()) != dial_->entry().name)
            DialUpNameChange();
    });
    connect(LoginName, &QLineEdit::editingFinished, this, [this] { loginLeft(LoginName_); });
    connect(LoginPass, &QLineEdit::editingFinished, this, [this] { loginLeft(LoginPass_); });
    connect(sButton6, &QPushButton::clicked, this, [this] { sButton6Click(); });
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });
    connect(sBitBtn2, &QPushButton::clicked, this, [this] { sBitBtn2Click(); });
}

void SettsDialUpPage::dialChoiceClick()
{
    // The service is asked only when dial-up is chosen, and fillEntryList does nothing while it is
    // missing.
    if (RBDialUp_->isChecked())
        checkService();
    fillEntryList();
}

void SettsDialUpPage::showEvent(QShowEvent *e)
{
    SettsPage::showEvent(e);
    // The first showing checks the service once; later showings keep that result.
    if (!serviceChecked_)
        checkService();
}

void SettsDialUpPage::checkService()
{
    if (!dial_)
        return;
    serviceChecked_ = true;
    const QByteArray reason = dial_->backend().unavailableReason();
    // An empty reason means the service is there; otherwise the decoded reason is shown.
    serviceThere_ = reason.isEmpty();
    DialUpUnavailable_->setText(QStringLiteral("Удаленное соединение недоступно: ") + fromWin1251(reason));
    DialUpUnavailable_->setVisible(!serviceThere_);
    // A choice stored earlier can still be turned off; a new one cannot be made.
    RBDialUp_->setEnabled(serviceThere_ || RBDialUp_->isChecked());
    DUpPanel_->setEnabled(RBDialUp_->isChecked() && serviceThere_);
}

void SettsDialUpPage::fillEntryList()
{
    if (!dial_ || !serviceThere_)
        return;
    // Filling the list anew keeps the name typed or stored in the field.
    const QString name = DialUpName_->text();
    // The box emits no change signals while it is cleared and refilled.
    const QSignalBlocker quiet(DialUpName_);
    DialUpName_->clear();
    for (const QByteArray &entry : dial_->backend().listEntries())
        DialUpName_->addItem(fromWin1251(entry));
    DialUpName_->setText(name);
}

void SettsDialUpPage::selectStoredEntry()
{
    // With no stored name, no entry is selected.
    if (dial_ && !DialUpName_->text().isEmpty())
        DialUpNameChange();
}

void SettsDialUpPage::DialUpNameChange()
{
    if (!dial_)
        return;
    // The controller picks the entry by its encoded name, and showLogin and fillNumberList then
    // read that entry.
    dial_->selectEntry(toWin1251(DialUpName_->text()));
    showLogin();
    fillNumberList();
}

void SettsDialUpPage::sButton6Click()
{
    if (!dial_)
        return;
    showLogin();
    // Rereads the numbers for the typed name from the settings file into the app's settings, then
    // shows them.
    readDialNumbers(app_->paths.settingsFile, toWin1251(DialUpName_->text()), app_->settings);
    fillNumberList();
}

void SettsDialUpPage::showLogin()
{
    LoginName_->setText(fromWin1251(dial_->entry().params.userName));
    LoginPass_->setText(fromWin1251(dial_->entry().params.password));
}

void SettsDialUpPage::loginLeft(QLineEdit *field)
{
    // Only an entry made current by the list or "Изменить" takes a login.
    if (!dial_ || dial_->entry().name.isEmpty() || DialUpName_->text().isEmpty())
        return;
    // Copies all the entry's parameters and replaces only the field that was left, so leaving the
    // password keeps the stored user name.
    DialParams p = dial_->entry().params;
    (field == LoginName_ ? p.userName : p.password) = toWin1251(field->text());
    dial_->storeLogin(p);
}

void SettsDialUpPage::fillNumberList()
{
    DUpListPhone_->clear();
    // The shown list is replaced by the controller's numbers.
    for (const QByteArray &number : dial_->fillNumberList())
        DUpListPhone_->addItem(fromWin1251(number));
}

void SettsDialUpPage::writeNumbers()
{
    QVector<QByteArray> list;
    for (int i = 0; i < DUpListPhone_->count(); ++i)
        list << toWin1251(DUpListPhone_->item(i)->text());
    const QByteArray &entry = dial_->entry().name;
    // The app's settings are reread only after a successful write.
    if (writeDialNumbers(app_->paths.settingsFile, entry, list))
        readDialNumbers(app_->paths.settingsFile, entry, app_->settings);
}

void SettsDialUpPage::sBitBtn1Click()
{
    if (!dial_)
        return;
    auto *box = new QInputDialog(this);
    box->setObjectName(QStringLiteral("AddNumberBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Добавление номера"));
    box->setLabelText(QStringLiteral("Укажите новы номер"));
    box->setTextValue(QString());
    box->setOkButtonText(QStringLiteral("Ok"));
    box->setCancelButtonText(QStringLiteral("Отмена"));
    // A cancelled box or an empty text adds nothing: an empty line would be a number that
    // dials the entry's own one in the rotation.
    connect(box, &QInputDialog::textValueSelected, this, [this](const QString &text) {
        // Surrounding spaces are dropped, so a text of only spaces counts as empty.
        const QString number = text.trimmed();
        if (number.isEmpty())
            return;
        // The number is added at the end and written at once, without "Применить".
        DUpListPhone_->addItem(number);
        writeNumbers();
    });
    // Shown without a nested loop: a check underneath goes on.
    box->open();
}

void SettsDialUpPage::sBitBtn2Click()
{
    if (!dial_)
        return;
    QMessageBox *box = askYesNo(this, QStringLiteral("Удалить номер?"), QMessageBox::Question, [this] {
        // The callback handed to askYesNo removes the first selected number.
        const QList<QListWidgetItem *> chosen = DUpListPhone_->selectedItems();
        // With nothing selected nothing is removed, but the list is still written.
        if (!chosen.isEmpty())
            delete DUpListPhone_->takeItem(DUpListPhone_->row(chosen.first()));
        writeNumbers();
    });
    box->setObjectName(QStringLiteral("DeleteNumberBox"));
}

} // namespace qf
