// Page "Менеджер соединений": the dial-up choice and, on DUpPanel, the connection, its
// login, numbers, dialling mode, attempts and hang-up options. The panel is usable only with
// dial-up chosen. With a dial controller the page lists the service's entries, shows and
// stores an entry's login and keeps its numbers in the settings file at once; without one
// (a dialog built for other tests) the controls only hold and store their values.
#pragma once
#include "editors/SettsPage.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;

namespace qf {

class AppCore;
class DialController;
class SettsChoiceBox;

class SettsDialUpPage : public SettsPage {
    Q_OBJECT
public:
    explicit SettsDialUpPage(AppCore *app = nullptr, DialController *dial = nullptr,
                             QWidget *parent = nullptr);

    // The dialog's creation: the entry list before the stored values are read, and the
    // stored entry chosen after.
    void fillEntryList();
    void selectStoredEntry();

    void DialUpNameChange();   // another entry chosen or typed
    void sButton6Click();      // "Изменить"
    void sBitBtn1Click();      // "Добавить"
    void sBitBtn2Click();      // "Удалить"

protected:
    void showEvent(QShowEvent *e) override;

private:
    void dialChoiceClick();
    void checkService();   // shows whether the service can dial; disables dialling when not
    void loginLeft(QLineEdit *field);
    void showLogin();
    void fillNumberList();
    void writeNumbers();

    AppCore *app_;
    DialController *dial_;
    QRadioButton *RBDialUp_ = nullptr;
    SettsChoiceBox *DialUpName_ = nullptr;
    QLineEdit *LoginName_ = nullptr, *LoginPass_ = nullptr;
    QListWidget *DUpListPhone_ = nullptr;
    QLabel *DialUpUnavailable_ = nullptr;
    QWidget *DUpPanel_ = nullptr;
    bool serviceThere_ = true;
    bool serviceChecked_ = false;
};

} // namespace qf
