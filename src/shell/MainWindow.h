// The main window: the modes and switches the check reads, Start/Stop, the status bar, the
// start-up tick and the end of the program. It also serves as the engine's status, prompt
// and windows port.
#pragma once
#include "data/FormStorage.h"
#include "editors/SettsSkins.h"
#include "engine/UiPorts.h"
#include "engine/CheckStarter.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStatusBar;

namespace qf {

class AppCore;
class DialLink;
class DialLoginBox;
class NmcliBackend;
class QuarantineWindow;
class RulesDialog;
class Setts;
class StatView;
class TrayIcon;

class MainWindow : public QWidget, public StatusPort, public PromptPort, public WindowsPort {
    Q_OBJECT
public:
    MainWindow(AppCore &app, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Wires the statistics window and the tray once they exist (creation order matters).
    void attach(StatView *stat, TrayIcon *tray);
    CheckStarter &starter() { return starter_; }
    // Brings the window forward (tray "Открыть", a second start of the program).
    void restoreAndRaise();
    // "Доп. настройки": shows the one settings dialog, creating it when there is none.
    void sButton2Click();
    // Before a timed check: a hidden settings dialog is discarded, so the next opening reads
    // the settings file anew.
    void discardHiddenSettings();
    Setts *settsDialog() const;
    SettsSkins &skins() { return skins_; }
    // Tray "Показать статистику" (default item): Ctrl held starts the mail client instead
    // when the settings allow it.
    void N1Click(Qt::KeyboardModifiers mods);
    // Starts the mail client (tray "Получить почту", the statistics window with Ctrl).
    void N7Click();
    // The session manager asks for the state before a logout: the stored controls and every
    // changed list go to disk; the program stays.
    void saveState();
    // A signal or the desktop session asks the program to end: the state is saved at once,
    // then the program leaves as a confirmed exit does (no exit question), after a running
    // check has unwound.
    void endSession();
    // The exit question while it is open (it never blocks a running check).
    QMessageBox *exitQuestion() const { return exitQuestion_; }

    // StatusPort
    void setStatusText(const QByteArray &text) override;
    void memoAppended(const QByteArray &line) override;
    void memoLastReplaced(const QByteArray &line) override;
    void memoFirstRemoved() override;
    void memoLastRemoved() override;
    void memoCleared() override;
    // PromptPort
    void showMessage(const QByteArray &text) override;
    // WindowsPort
    void setBusyControls(bool busy) override;
    void updateTabCounts() override;
    bool mainWindowVisible() const override;
    bool statWindowVisible() const override;
    void showStatWindow() override;
    void selectStatTab(int tab) override;
    void setLogFileField(const QByteArray &name) override;

    // Controls, by their names
    QWidget *sPanel1 = nullptr;
    QRadioButton *sRadioButton1 = nullptr, *srb1 = nullptr, *srb2 = nullptr;
    QPushButton *sBitBtn3 = nullptr, *sBitBtn4 = nullptr, *sButton1 = nullptr;
    QCheckBox *sRulCheck = nullptr, *sAutoRun = nullptr, *start1 = nullptr;
    QSpinBox *stime = nullptr;
    QCheckBox *DelSpam = nullptr, *MoveSpam = nullptr, *SaveLog = nullptr;
    QLineEdit *FName1 = nullptr;
    QPushButton *StartBtn = nullptr, *statViewBtn = nullptr, *sButton2 = nullptr, *ActionName = nullptr;
    QPushButton *sBitBtn1 = nullptr, *sBitBtn2 = nullptr;
    QPushButton *NoMailboxHint = nullptr;   // first start: opens the mailbox list
    QLabel *statusPanel0 = nullptr, *statusPanel1 = nullptr;

    static const QVector<StoredProperty> &storedProperties();

signals:
    // The main window closed for good: the program ends.
    void programEnded();

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void buildControls();
    void restoreStoredState();
    bool saveStoredState();
    void Timer1Timer();
    void DelSpamChange();
    void sBitBtn2Click();
    void statViewBtnClick();
    void sBitBtn1Click();
    void sBitBtn3Click(bool black);
    void sButton1Click();
    void mailboxListClosed();
    void showMailboxHint();
    void FormClose();
    void syncChoices();
    void connectDesktopHandlers();
    void sAutoRunChange();
    void ActionNameClick();
    void askExitQuestion();

    AppCore &app_;
    CheckStarter starter_;
    // Dial-up through NetworkManager; the check starts go through it when it is configured.
    std::unique_ptr<NmcliBackend> nmcli_;
    DialLoginBox *dialLogin_ = nullptr;
    std::unique_ptr<DialLink> dialLink_;
    SettsSkins skins_;
    QPointer<Setts> setts_;
    QPointer<RulesDialog> rules_;
    StatView *stat_ = nullptr;
    QPointer<QuarantineWindow> quarantine_;
    void showQuarantine();
    TrayIcon *tray_ = nullptr;
    bool closing_ = false;
    bool endingSession_ = false;   // a logout or signal ends the program: no blocking box
    bool confirmedExit_ = false;
    QPointer<QMessageBox> exitQuestion_;
};

} // namespace qf
