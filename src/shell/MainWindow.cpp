#include "shell/MainWindow.h"

#include "dialup/DialLoginBox.h"
#include "dialup/logic/DialLink.h"
#include "dialup/logic/NmcliBackend.h"
#include "editors/EditList.h"
#include "editors/MBoxList.h"
#include "editors/RulesDialog.h"
#include "editors/Setts.h"
#include "editors/SettsFileEdit.h"
#include "engine/AppCore.h"
#include "engine/CheckCycle.h"
#include "engine/MailboxSessions.h"
#include "mail/LineTransport.h"
#include "platform/Codec.h"
#include "platform/IniFile.h"
#include "platform/Autorun.h"
#include "platform/SkinFolder.h"
#include "review/StatView.h"
#include "review/logic/DeleteMarked.h"
#include "shell/AboutBox.h"
#include "shell/ExitQuestion.h"
#include "shell/MailClientLauncher.h"
#include "shell/MainFormLayout.h"
#include "shell/TrayIcon.h"
#include "review/QuarantineWindow.h"
#include "shell/WindowActivation.h"
#include "shell/WindowPlacement.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include <cstdio>
#include <QPushButton>
#include <QRadioButton>
#include <memory>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

namespace qf {

namespace {
constexpr const char *kSection = "TMainForm";

} // namespace

const QVector<StoredProperty> &MainWindow::storedProperties()
{
    static const QVector<StoredProperty> props = {
        {"SaveLog", "Checked", "checked"},     {"sAutoRun", "Checked", "checked"},
        {"start1", "Checked", "checked"},      {"stime", "Value", "value"},
        {"MoveSpam", "Checked", "checked"},    {"MoveSpam", "Enabled", "enabled"},
        {"sRulCheck", "Checked", "checked"},   {"sPanel1", "Tag", "Tag"},
    };
    return props;
}

MainWindow::MainWindow(AppCore &app, QWidget *parent) : QWidget(parent), app_(app), starter_(app), skins_(skinFolders(app.paths))
{
    setObjectName("MainForm");
    setWindowTitle(QStringLiteral("QuillFENCE Free"));
    setWindowIcon(TrayIcon::programIcon());
    // Fixed size: the hints are spelt out (CustomizeWindowHint), or the desktop adds a
    // maximise button that does nothing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    buildControls();
    connectDesktopHandlers();

    // Creation, in order: stored controls and position, settings and tables, log field, DelSpam.
    restoreStoredState();
    app_.loadAtStart();
    skins_.start(fromWin1251(app_.settings.SkinNames_Text), app_.settings.SkinUse_Checked);
    const IniFile ini = IniFile::read(app_.paths.settingsFile);
    FName1->setText(fromWin1251(ini.value(kSection, "FName1_Text", "Quillfence.log")));
    DelSpam->setEnabled(true);
    DelSpam->setChecked(ini.intValue(kSection, "DelSpam_Checked", 0) != 0);
    syncChoices();

    app_.status = this;
    app_.prompts = this;
    app_.windows = this;
    starter_.setStartCaption = [this](const QByteArray &caption) {
        StartBtn->setText(fromWin1251(caption));
        if (tray_)
            tray_->N8->setText(fromWin1251(caption));
        StartBtn->repaint();
    };
    // A close during a check waits for the check to unwind, then finishes here.
    starter_.afterCycle = [this] {
        // A check ended by "Стоп" skips the end steps and leaves its last text
        // ("Отсоединение") behind: the status line goes back to the idle text.
        if (!app_.CheckRunning)
            setStatusText(w(" Ожидание"));
        showMailboxHint();
        if (app_.quitRequested)
            QTimer::singleShot(0, this, [this] { close(); });
    };
    connect(&app_.Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    nmcli_ = std::make_unique<NmcliBackend>(app_.vault, NmcliBackend::defaultLoginFile(app_.paths.keyFile));
    dialLogin_ = new DialLoginBox(this);
    dialLink_ = std::make_unique<DialLink>(app_, starter_, *nmcli_, *dialLogin_);
}

MainWindow::~MainWindow()
{
    // The settings dialog's dial-up page holds the dial controller, which goes first.
    delete setts_;
    app_.status = nullptr;
    app_.prompts = nullptr;
    app_.windows = nullptr;
}

void MainWindow::buildControls()
{
    MainFormLayout::build(*this);

    // Handlers this window needs now; the editors' buttons are connected by their windows.
    connect(StartBtn, &QPushButton::clicked, this, [this] { starter_.StartBtnClick(); });
    connect(statViewBtn, &QPushButton::clicked, this, [this] { statViewBtnClick(); });
    connect(sBitBtn2, &QPushButton::clicked, this, [this] { sBitBtn2Click(); });
    connect(sButton2, &QPushButton::clicked, this, [this] { sButton2Click(); });
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });
    connect(NoMailboxHint, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });
    connect(sBitBtn3, &QPushButton::clicked, this, [this] { sBitBtn3Click(true); });
    connect(sBitBtn4, &QPushButton::clicked, this, [this] { sBitBtn3Click(false); });
    connect(sButton1, &QPushButton::clicked, this, [this] { sButton1Click(); });
    connect(DelSpam, &QCheckBox::clicked, this, [this] { DelSpamChange(); });
    for (QRadioButton *rb : {sRadioButton1, srb1, srb2})
        connect(rb, &QRadioButton::toggled, this, [this, rb](bool on) {
            if (on)
                sPanel1->setProperty("Tag", rb == srb1 ? 1 : rb == srb2 ? 2 : 0);
            syncChoices();
        });
    for (QCheckBox *cb : {sRulCheck, DelSpam, MoveSpam, SaveLog})
        connect(cb, &QCheckBox::toggled, this, [this] { syncChoices(); });
    connect(stime, &QSpinBox::valueChanged, this, [this] { syncChoices(); });
    connect(FName1, &QLineEdit::textChanged, this, [this] { syncChoices(); });
    // Left after typing, or a file chosen with the browse button.
    connect(static_cast<SettsFileEdit *>(FName1), &SettsFileEdit::left, this, [this] {
        IniFile::writeValue(app_.paths.settingsFile, kSection, "FName1_Text", toWin1251(FName1->text()));
    });
    setFixedSize(368, 425);
}

void MainWindow::syncChoices()
{
    app_.mode = sPanel1->property("Tag").toInt();
    app_.rulesOn = sRulCheck->isChecked();
    app_.delSpamChecked = DelSpam->isChecked();
    app_.delSpamEnabled = DelSpam->isEnabled();
    app_.moveSpamChecked = MoveSpam->isChecked();
    app_.saveLog = SaveLog->isChecked();
    app_.logFileField = toWin1251(FName1->text());
    app_.stimeMinutes = stime->value();
}

void MainWindow::attach(StatView *stat, TrayIcon *tray)
{
    stat_ = stat;
    tray_ = tray;
    app_.notifier = tray;
    app_.memo.setPort(this);
    connect(tray_->N5, &QAction::triggered, this, [this] { starter_.N5Click(); });
    connect(tray_->N8, &QAction::triggered, this, [this] { starter_.StartBtnClick(); });
    connect(tray_->N2, &QAction::triggered, this, [this] { restoreAndRaise(); });
    connect(tray_->N4, &QAction::triggered, this, [this] { close(); });
    connect(tray_->N1, &QAction::triggered, this,
            [this] { N1Click(QGuiApplication::queryKeyboardModifiers()); });
    connect(tray_->N7, &QAction::triggered, this, [this] { N7Click(); });
    connect(stat_, &StatView::mailClientRequested, this, [this] { N7Click(); });
    connect(tray_->N10, &QAction::triggered, this, [this] { sButton2Click(); });
    tray_->setApp(&app_);
    // "Удалить сообщения": one run at a time, blocking like a check while windows stay live.
    auto deleter = std::make_shared<DeleteMarked>(app_);
    deleter->setStartEnabled = [this](bool on) { StartBtn->setEnabled(on); };
    connect(stat_, &StatView::deleteMarkedRequested, this, [this, deleter] {
        deleter->run();
        if (app_.RxMD1.rowCount() == 0)
            stat_->sCheckBox2->setChecked(false);
        if (app_.quitRequested)
            QTimer::singleShot(0, this, [this] { close(); });
    });
    connect(stat_, &StatView::quarantineRequested, this, [this] { showQuarantine(); });
    connect(tray_->N11, &QAction::triggered, this, [this] { showQuarantine(); });
    connect(tray_, &TrayIcon::doubleClicked, this, [this] {
        if (tray_->N1->isEnabled())
            tray_->N1->trigger();
    });
}

void MainWindow::showQuarantine()
{
    if (!quarantine_) {
        quarantine_ = new QuarantineWindow(app_, this);
        quarantine_->setAttribute(Qt::WA_DeleteOnClose);
    }
    quarantine_->show();
    quarantine_->raise();
    quarantine_->activateWindow();
}

void MainWindow::restoreStoredState()
{
    const IniFile ini = IniFile::read(app_.paths.settingsFile);
    FormStorage::restore(this, storedProperties(), ini);
    if (!WindowPlacement::restore(this, ini.value(kSection, "NormPos")))
        WindowPlacement::centreOnScreen(this);
}

bool MainWindow::saveStoredState()
{
    return FormStorage::save(this, storedProperties(), app_.paths.settingsFile,
                      {{"Flags", "0"},
                       {"ShowCmd", isMinimized() ? "2" : "1"},
                       {"PixelsPerInch", QByteArray::number(logicalDpiY())},
                       {"MinMaxPos", "-1,-1,-1,-1"},
                       {"NormPos", WindowPlacement::normPos(this)},
                       {"FormVersion", ""}});
}

void MainWindow::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    showMailboxHint();
    if (app_.startedMark != 0)
        return;
    // First show: mode from the mark, tray icon, the 100 ms start-up tick.
    const int mark = sPanel1->property("Tag").toInt();
    (mark == 1 ? srb1 : mark == 2 ? srb2 : sRadioButton1)->setChecked(true);
    if (!DelSpam->isEnabled())
        DelSpam->setChecked(false);
    if (FName1->text().isEmpty())
        FName1->setText(QStringLiteral("QuillFENCE.log"));
    if (tray_)
        tray_->showTrayIcon();
    app_.Timer1.setInterval(100);
    app_.Timer1.start();
}

void MainWindow::Timer1Timer()
{
    if (app_.startedMark == 0) {
        app_.startedMark = 1;
        const int winstate = IniFile::read(app_.paths.settingsFile).intValue(kSection, "winstate", 1);
        if (winstate == 0)
            showMinimized();
        app_.Timer1.stop();
        LineTransport::systemCertificates();   // paid once here rather than during a check
        if (start1->isChecked())
            starter_.StartPeriodicChecking();
        return;
    }
    discardHiddenSettings();
    starter_.PeriodicTick();
}

void MainWindow::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    // Minimised means "in the tray" — but only where a tray exists to bring it back from.
    if (e->type() == QEvent::WindowStateChange && isMinimized() && TrayIcon::available())
        QTimer::singleShot(0, this, [this] {
            // The window may have been restored meanwhile (tray "Открыть" racing the hide).
            if (isMinimized())
                hide();
        });
}

void MainWindow::restoreAndRaise()
{
    bringForward(this);
}

void MainWindow::DelSpamChange()
{
    if (!isVisible())
        return;
    MoveSpam->setEnabled(DelSpam->isEnabled() && DelSpam->isChecked());
    if (!DelSpam->isChecked())
        MoveSpam->setChecked(false);
    IniFile::writeValue(app_.paths.settingsFile, kSection, "DelSpam_Checked", DelSpam->isChecked() ? "1" : "0");
    syncChoices();
}

void MainWindow::sBitBtn2Click()
{
    saveStoredState();
    showMinimized();
    IniFile::writeValue(app_.paths.settingsFile, kSection, "winstate", "0");
}

void MainWindow::sButton2Click()
{
    // Modeless: a check running underneath goes on while the dialog is open.
    if (!setts_)
        setts_ = new Setts(app_, skins_, this, &dialLink_->controller);
    if (setts_->isVisible()) {
        setts_->raise();
        setts_->activateWindow();
        return;
    }
    setts_->show();
}

Setts *MainWindow::settsDialog() const
{
    return setts_;
}

void MainWindow::discardHiddenSettings()
{
    // Not while one of its handlers waits further down the stack (a "Тест" sound).
    if (setts_ && !setts_->isVisible() && !setts_->inUse())
        delete setts_;
}

void MainWindow::statViewBtnClick()
{
    if (!stat_)
        return;
    if (stat_->isVisible())
        stat_->activateWindow();
    else
        stat_->show();
    stat_->raise();
}

void MainWindow::sBitBtn1Click()
{
    // The list window is made at start; open() keeps a check that runs meanwhile going.
    auto *list = findChild<MBoxList *>();
    if (!list)
        list = new MBoxList(app_, this);
    connect(list, &QDialog::finished, this, &MainWindow::mailboxListClosed, Qt::UniqueConnection);
    list->open();
}

void MainWindow::mailboxListClosed()
{
    // The statistics window's mailbox selector lists the addresses anew.
    if (stat_)
        stat_->refreshMailboxes();
    const bool wasShown = NoMailboxHint->isVisible();
    showMailboxHint();
    if (wasShown && !NoMailboxHint->isVisible())
        setStatusText(w(" Ожидание"));
}

void MainWindow::showMailboxHint()
{
    const bool none = app_.MailBoxMT.rowCount() == 0;
    if (NoMailboxHint->isVisibleTo(this) != none) {
        // The window grows by the hint's line rather than squeeze the controls above it.
        const int hint = NoMailboxHint->sizeHint().height();
        setFixedHeight(height() + (none ? hint : -hint));
    }
    NoMailboxHint->setVisible(none);
    layout()->activate();
    if (none)
        setStatusText(w(" Нет почтовых ящиков"));
}

void MainWindow::sBitBtn3Click(bool black)
{
    auto *editor = new EditList(app_, this);
    // The opener's hold on the sender list, for as long as the editor is open.
    if (!app_.lists.acquireBWList()) {
        delete editor;
        return;
    }
    editor->setMode(black ? EditList::Black : EditList::White);
    connect(editor, &QDialog::finished, this, [this, editor] {
        editor->deleteLater();
        app_.lists.releaseBWList();
    });
    editor->open();
}

void MainWindow::sButton1Click()
{
    // One rules dialog at a time; open() keeps a check that runs meanwhile going.
    if (rules_) {
        rules_->raise();
        rules_->activateWindow();
        return;
    }
    rules_ = RulesDialog::create(app_, this);
    if (!rules_)
        return;
    rules_->setAttribute(Qt::WA_DeleteOnClose);
    rules_->open();
}

void MainWindow::closeEvent(QCloseEvent *e)
{
    if (!confirmedExit_ && app_.settings.ExitConf_Checked) {
        e->ignore();
        askExitQuestion();
        return;
    }
    confirmedExit_ = true;
    if (app_.cycleActive) {
        // The check is still on the stack below this handler: let it unwind through its error
        // path first; the entry that started it closes the window again when it returns.
        app_.quitRequested = true;
        if (app_.sessions)
            app_.sessions->closeConnectionsNow();
        SetIdleState(app_);
        e->ignore();
        return;
    }
    FormClose();
    e->accept();
    emit programEnded();
}

void MainWindow::saveState()
{
    if (closing_)
        return;   // the exit path has saved everything already
    saveStoredState();
    app_.lists.saveChanged();
}

void MainWindow::endSession()
{
    saveState();
    endingSession_ = true;
    confirmedExit_ = true;
    close();
}

void MainWindow::FormClose()
{
    if (closing_)
        return;
    closing_ = true;
    const bool saved = saveStoredState()
        && IniFile::writeValue(app_.paths.settingsFile, kSection, "winstate", isMinimized() || !isVisible() ? "0" : "1");
    if (!saved && endingSession_) {
        // A logout or a signal: nobody may be there to click, so the box would hold the end.
        std::fprintf(stderr, "quillfence: %s\n",
                     (QStringLiteral("Немогу сохранить файл настроек ") + app_.paths.settingsFile).toLocal8Bit().constData());
    } else if (!saved) {
        // The last chance to tell the user that the modes and switches will be lost. No
        // check runs any more (closeEvent waited for it), so this box may block.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("QuillFENCE"),
                        QStringLiteral("Немогу сохранить файл настроек ") + app_.paths.settingsFile,
                        QMessageBox::Ok, isVisible() ? this : nullptr);
        box.setObjectName("SaveErrorBox");
        box.exec();
    }
    if (app_.sessions)
        app_.sessions->closeConnectionsNow();
    app_.closeListTables();
}

void MainWindow::setStatusText(const QByteArray &text)
{
    statusPanel1->setText(fromWin1251(text));
    statusPanel1->repaint();
}

void MainWindow::memoAppended(const QByteArray &line) { if (stat_) stat_->memoAppend(line); }
void MainWindow::memoLastReplaced(const QByteArray &line) { if (stat_) stat_->memoReplaceLast(line); }
void MainWindow::memoFirstRemoved() { if (stat_) stat_->memoRemoveFirst(); }
void MainWindow::memoLastRemoved() { if (stat_) stat_->memoRemoveLast(); }
void MainWindow::memoCleared() { if (stat_) stat_->memoClear(); }

void MainWindow::showMessage(const QByteArray &text)
{
    QMessageBox::warning(isVisible() ? this : nullptr, QStringLiteral("QuillFENCE"), fromWin1251(text));
}

void MainWindow::setBusyControls(bool busy)
{
    if (tray_) {
        tray_->N5->setEnabled(!busy);
        tray_->N7->setEnabled(!busy);
    }
    if (stat_)
        stat_->setBusyControls(busy);
}

void MainWindow::updateTabCounts() { if (stat_) stat_->UpdateTabCounts(); }
bool MainWindow::mainWindowVisible() const { return isVisible() && !isMinimized(); }
bool MainWindow::statWindowVisible() const { return stat_ && stat_->isVisible(); }
void MainWindow::showStatWindow() { statViewBtnClick(); }
void MainWindow::selectStatTab(int tab) { if (stat_) stat_->selectTab(tab); }
void MainWindow::setLogFileField(const QByteArray &name) { FName1->setText(fromWin1251(name)); }

} // namespace qf

namespace qf {

// The handlers of autorun, the About box and the mail client; the editors' buttons are
// connected by their own windows.
void MainWindow::connectDesktopHandlers()
{
    connect(sAutoRun, &QCheckBox::clicked, this, [this] { sAutoRunChange(); });
    connect(ActionName, &QPushButton::clicked, this, [this] { ActionNameClick(); });
}

void MainWindow::sAutoRunChange()
{
    if (!isVisible())
        return;
    setAutorun(sAutoRun->isChecked(), QCoreApplication::applicationFilePath());   // errors ignored
}

void MainWindow::ActionNameClick()
{
    // Shown without a nested loop: a check may be running underneath.
    auto *about = new AboutBox(this);
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->setVersion(QStringLiteral("4.32"));
    if (QScreen *s = screen())
        about->move(s->availableGeometry().center() - about->rect().center());
    about->open();
}

void MainWindow::askExitQuestion()
{
    if (exitQuestion_) {
        exitQuestion_->raise();
        exitQuestion_->activateWindow();
        return;
    }
    exitQuestion_ = ExitQuestion::open(isVisible() ? this : nullptr, [this] {
        confirmedExit_ = true;
        QTimer::singleShot(0, this, [this] { close(); });
    });
}

void MainWindow::N1Click(Qt::KeyboardModifiers mods)
{
    if (!(mods & Qt::ControlModifier))
        statViewBtnClick();
    else if (app_.settings.CtrlClik_Checked)
        N7Click();
}

void MainWindow::N7Click()
{
    if (!app_.settings.sMCOther_Checked && tray_)
        tray_->setTrayAnimation(0);
    MailClientLauncher::launch(app_.settings, isVisible() ? this : nullptr);
}

} // namespace qf
