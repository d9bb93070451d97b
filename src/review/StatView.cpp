/*
 * Builds and runs the statistics window: a two-tab bar that filters the statistics grid (StatGrid
 * over StatGridModel), a memo with its line-limit spin box, and a panel of action buttons.
 * Filtering, marking, sorting and learning go through logic_, which calls back UpdateTabCounts;
 * that callback also has the model insert rows appended by a running check. Buttons and menu items
 * either act on the lists and the current row or emit signals (view, delete marked, quarantine,
 * mail client) for other code to handle. The list tables are taken on first show and released on a
 * non-spontaneous hide, and size, place and column widths are saved to the settings file.
 */
#include "review/StatView.h"

#include "platform/Named.h"
#include "review/MessageViewer.h"

#include "editors/NewRuleDialog.h"
#include "engine/AppCore.h"
#include "engine/CheckCycle.h"
#include "engine/CheckStarter.h"
#include "engine/LogFile.h"
#include "engine/MailboxSessions.h"
#include "engine/UiPorts.h"
#include "platform/Codec.h"
#include "platform/IniFile.h"
#include "review/MailboxSelector.h"
#include "review/MemoView.h"
#include "review/StatGrid.h"
#include "review/StatGridModel.h"
#include "review/logic/ListActions.h"

#include <QMenu>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QTabBar>
#include <QVBoxLayout>

namespace qf {

namespace {
// Reads the modifier state when called, not from an event, so it reflects the keys held while the
// handler runs.
bool ctrlHeld() { return QApplication::keyboardModifiers() & Qt::ControlModifier; }
} // namespace

StatView::StatView(AppCore &app, CheckStarter &starter, QWidget *parent)
    : QWidget(parent, Qt::Window), app_(app), starter_(starter), logic_(app, [this] { UpdateTabCounts(); })
{
    setObjectName("StatView");
    setWindowTitle(QStringLiteral("Статистика"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/quillfence-64.png")));
    resize(646, 421);

    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(4, 4, 4, 4);
    top->setSpacing(2);
    sPageControl1 = named(new QTabBar(this), "sPageControl1");
    // Two tabs with empty titles; UpdateTabCounts fills in their texts.
    sPageControl1->addTab(QString());
    sPageControl1->addTab(QString());
    sPageControl1->setExpanding(false);
    sPageControl1->setStyleSheet(QStringLiteral("QTabBar::tab { min-width: 200px; min-height: 16px; }"));
    top->addWidget(sPageControl1);

    sPanel3 = named(new QWidget(this), "sPanel3");
    auto *strip = new QHBoxLayout(sPanel3);
    strip->setContentsMargins(4, 0, 0, 0);
    sCheckBox2 = named(new QCheckBox(QStringLiteral("Пометить все записи"), sPanel3), "sCheckBox2");
    strip->addWidget(sCheckBox2);
    strip->addStretch();
    top->addWidget(sPanel3);

    // Must come before the splitter, which takes DBEh1, and before N8 and N9 are used further
    // down.
    buildGrid();
    sSplitter1 = named(new QSplitter(Qt::Vertical, this), "sSplitter1");
    sSplitter1->setHandleWidth(4);
    sSplitter1->setChildrenCollapsible(false);   // neither the grid nor the memo may vanish
    sSplitter1->addWidget(DBEh1);
    auto *memoBox = new QWidget(this);
    auto *memoLayout = new QVBoxLayout(memoBox);
    memoLayout->setContentsMargins(0, 0, 0, 0);
    memoLayout->setSpacing(0);
    Memo1 = named(new MemoView(memoBox), "Memo1");
    Memo1->setMinimumHeight(40);
    auto *memoRow = new QHBoxLayout;
    memoRow->setSpacing(0);
    memoRow->addWidget(Memo1, 1);
    sLineCount1 = named(new QSpinBox(memoBox), "sLineCount1");
    sLineCount1->setRange(0, 1000);
    sLineCount1->setSingleStep(10);
    sLineCount1->setValue(200);
    sLineCount1->setToolTip(QStringLiteral("Макс. кол-во сторк в поле"));
    memoRow->addWidget(sLineCount1, 0, Qt::AlignBottom);
    memoLayout->addLayout(memoRow);
    sSplitter1->addWidget(memoBox);
    sSplitter1->setStretchFactor(0, 1);
    // Starts at 200 for the grid and 93 for the memo; the stretch factor gives any extra height to
    // the grid.
    sSplitter1->setSizes({200, 93});
    top->addWidget(sSplitter1, 1);

    buildButtons();
    top->addWidget(sPanel1);

    // Creation: the memo's line limit from the settings file (200 when absent or not a number).
    const int limit = IniFile::read(app_.paths.settingsFile).intValue("TMainForm", "StrCount1", 200);
    // Clamped to the spin box's 0..1000 range, so a stored 5000 becomes 1000.
    sLineCount1->setValue(qBound(0, limit, 1000));
    // Set by hand because the change handler below is not connected yet when setValue runs.
    app_.memo.lineLimit = sLineCount1->value();
    connect(sLineCount1, &QSpinBox::valueChanged, this, [this](int v) { app_.memo.lineLimit = v; });
    // The filter saves the value when the spin box loses focus (see eventFilter).
    sLineCount1->installEventFilter(this);

    // The skip item and deletion exist only where the main window may delete spam.
    N9->setVisible(app_.delSpamEnabled);
    N8->setVisible(app_.delSpamEnabled);
    app_.RxMD1.open();
    sButton4->setEnabled(app_.delSpamEnabled);
    logic_.applyStartFilter();
    // Shown because tab 0, the only tab that has the strip, is current at start.
    sPanel3->setVisible(true);

    // Connected only after the tabs and the start filter are in place, so adding the first tab
    // does not run sPageControl1Change.
    connect(sPageControl1, &QTabBar::currentChanged, this, [this](int t) { sPageControl1Change(t); });
    UpdateTabCounts();
    refreshMailboxes();
    // Runs last because restoring column widths needs the grid's columns to exist.
    restoreGeometryAndColumns();
}

namespace {
constexpr const char *kPlaceSection = "TStatView";
} // namespace

void StatView::restoreGeometryAndColumns()
{
    // Remembered size, place and column widths; the first time a size where every column's
    // caption and the subject fit, centred.
    const IniFile ini = IniFile::read(app_.paths.settingsFile);
    DBEh1->restoreColumnWidths(ini.value(kPlaceSection, "Columns"));
    // The geometry is stored in the settings file as base64.
    const QByteArray stored = QByteArray::fromBase64(ini.value(kPlaceSection, "Geometry"));
    // Falls back to the default size when nothing is stored or restoreGeometry rejects the data.
    if (!stored.isEmpty() && restoreGeometry(stored))
        return;
    resize(800, 480);
    if (QScreen *s = QApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void StatView::saveGeometryAndColumns()
{
    IniFile::writeValues(app_.paths.settingsFile, kPlaceSection,
                         {{"Geometry", saveGeometry().toBase64()}, {"Columns", DBEh1->columnWidths()}});
}

StatView::~StatView()
{
    // A visible window has not gone through hideEvent, which otherwise saves, so the save happens
    // here.
    if (isVisible())
        saveGeometryAndColumns();
    // Program end: the rules and the sender list are closed, which saves them.
    for (MemTable *t : {&app_.lists.RulTable, &app_.lists.BWList}) {
        t->useCount = 0;
        t->close();
    }
}

void StatView::buildGrid()
{
    model_ = new StatGridModel(app_, this);
    DBEh1 = new StatGrid(model_, this);
    // The menu and its actions belong to the grid; keeping the same pointers here lets the
    // window's handlers refer to them by name.
    PopupMenu1 = DBEh1->PopupMenu1;
    N1 = DBEh1->N1, N2 = DBEh1->N2, N5 = DBEh1->N5, N8 = DBEh1->N8;
    N9 = DBEh1->N9, N6 = DBEh1->N6, N7 = DBEh1->N7;
    connect(DBEh1, &StatGrid::titleClicked, this, [this](int c) { DBEh1TitleClick(c); });
    connect(DBEh1, &StatGrid::mousePressed, this,
            [this](Qt::MouseButton b, const QPoint &p) { DBEh1MouseDown(b, p); });
    connect(DBEh1, &QTableView::doubleClicked, this, [this](const QModelIndex &i) {
        const int r = model_->tableRow(i.row());
        // A grid row with no table row behind it (-1) is ignored.
        if (r >= 0)
            emit viewMessageRequested(r);
    });
    connect(N1, &QAction::triggered, this, [this] { sButton2Click(true); });
    connect(N2, &QAction::triggered, this, [this] { sButton2Click(false); });
    connect(N5, &QAction::triggered, this, [this] { sButton5Click(); });
    connect(N9, &QAction::triggered, this, [this] { N9Click(); });
    connect(N7, &QAction::triggered, this, [this] {
        const int r = currentTableRow();
        if (r >= 0)
            emit viewMessageRequested(r);
    });
    // Both the double-click and the menu item go through this one signal, so other receivers can
    // also connect to it.
    connect(this, &StatView::viewMessageRequested, this, [this](int r) { dbEh1DblClick(app_, r, this); });
    // The learning items are added after the grid's own items.
    named(PopupMenu1->addSeparator(), "NLearnSep");
    NLearnSpam = named(PopupMenu1->addAction(QStringLiteral("Это спам")), "NLearnSpam");
    NLearnHam = named(PopupMenu1->addAction(QStringLiteral("Это не спам")), "NLearnHam");
    connect(NLearnSpam, &QAction::triggered, this, [this] { learnRows(true); });
    connect(NLearnHam, &QAction::triggered, this, [this] { learnRows(false); });
}

int StatView::learnRows(bool spam)
{
    // With an empty table, -1 is passed instead of the current row.
    return LearnRows(app_, RowsToLearn(app_, app_.RxMD1.rowCount() > 0 ? currentTableRow() : -1), spam);
}

void StatView::buildButtons()
{
    sPanel1 = named(new QWidget(this), "sPanel1");
    sPanel1->setFixedHeight(78);
    auto *g = new QGridLayout(sPanel1);
    g->setContentsMargins(4, 6, 4, 6);
    auto button = [this](const char *name, const QString &text) {
        return named(new QPushButton(text, sPanel1), name);
    };
    sButton2 = button("sButton2", QStringLiteral("В черный список"));
    sButton3 = button("sButton3", QStringLiteral("В белый список"));
    sButton5 = button("sButton5", QStringLiteral("Создать правило"));
    sButton4 = button("sButton4", QStringLiteral("Удалить сообщения"));
    // Left disabled here; the constructor then enables it according to delSpamEnabled.
    sButton4->setEnabled(false);
    sButton7 = button("sButton7", QStringLiteral("Просмотреть лог файл"));
    sButton8 = button("sButton8", QStringLiteral("Разорв. соед."));
    // showEvent shows it only when dial-up is selected.
    sButton8->setVisible(false);
    sButton1 = button("sButton1", QStringLiteral("Закрыть"));

    // sButton6 lies over the left part of ChkOneMail, so only the selector's arrow shows.
    auto *checkPlace = new QWidget(sPanel1);
    // Uses the height of a normal button, so the selector and the button laid over it line up with
    // the row.
    const int h = sButton2->sizeHint().height();
    checkPlace->setFixedSize(165, h);
    auto *selector = new MailboxSelector(app_.MailBoxMT, checkPlace);
    ChkOneMail = named(selector, "ChkOneMail");
    ChkOneMail->setGeometry(0, 0, 165, h);
    ChkOneMail->setToolTip(QStringLiteral("Проверить один ящик"));
    sButton6 = named(new QPushButton(QStringLiteral("Пров./Пол. почту"), checkPlace), "sButton6");
    // 146 of the 165 pixels are covered, leaving the selector's rightmost 19 pixels (its arrow)
    // clickable; raise keeps the button on top.
    sButton6->setGeometry(0, 0, 146, h);
    sButton6->raise();

    g->addWidget(sButton2, 0, 0);
    g->addWidget(sButton3, 0, 1);
    g->addWidget(sButton5, 0, 2);
    // Column 3 takes the spare width and pushes the check area to the right edge.
    g->setColumnStretch(3, 1);
    g->addWidget(checkPlace, 0, 4, Qt::AlignRight);
    g->addWidget(sButton4, 1, 0);
    g->addWidget(sButton7, 1, 1);
    sButton9 = button("sButton9", QStringLiteral("Карантин"));
    auto *right = new QHBoxLayout;
    right->addWidget(sButton9);
    right->addStretch();
    right->addWidget(sButton8);
    right->addWidget(sButton1);
    // The right-hand group spans columns 2 to 4 of the second row.
    g->addLayout(right, 1, 2, 1, 3);

    connect(sButton2, &QPushButton::clicked, this, [this] { sButton2Click(true); });
    connect(sButton3, &QPushButton::clicked, this, [this] { sButton2Click(false); });
    connect(sButton5, &QPushButton::clicked, this, [this] { sButton5Click(); });
    connect(sButton4, &QPushButton::clicked, this, [this] { emit deleteMarkedRequested(); });
    connect(sButton9, &QPushButton::clicked, this, [this] { emit quarantineRequested(); });
    connect(sButton7, &QPushButton::clicked, this, [this] { sButton7Click(); });
    connect(sButton6, &QPushButton::clicked, this, [this] { sButton6Click(); });
    // activated fires only on a user choice, so the setCurrentIndex(-1) in ChkOneMailClick does
    // not re-enter.
    connect(ChkOneMail, &QComboBox::activated, this, [this](int i) { ChkOneMailClick(i); });
    connect(sButton8, &QPushButton::clicked, this, [this] { sButton8Click(); });
    connect(sButton1, &QPushButton::clicked, this, &QWidget::close);
    // clicked fires only on user action, not when code sets the check state.
    connect(sCheckBox2, &QCheckBox::clicked, this, [this](bool on) { sCheckBox2Change(on); });
}

// --- memo ---------------------------------------------------------------------------------

void StatView::memoAppend(const QByteArray &line) { Memo1->appendLine(line); }
void StatView::memoReplaceLast(const QByteArray &line) { Memo1->replaceLast(line); }
void StatView::memoRemoveFirst() { Memo1->removeFirst(); }
void StatView::memoRemoveLast() { Memo1->removeLast(); }
void StatView::memoClear() { Memo1->clear(); }

// --- tabs, grid ---------------------------------------------------------------------------

void StatView::UpdateTabCounts()
{
    sPageControl1->setTabText(0, QStringLiteral("Нераспознанные / СПАМ (%1)").arg(app_.SpamCount));
    sPageControl1->setTabText(1, QStringLiteral("Пропущенные сообщения (%1)").arg(app_.PassedCount));
    // A recorded row announces itself here once it is complete.
    model_->syncAppended();
}

void StatView::selectTab(int tab)
{
    // Choosing the tab that is already current emits no currentChanged, so the handler is called
    // directly.
    if (sPageControl1->currentIndex() == tab)
        sPageControl1Change(tab);   // the filter still follows the tab shown
    else
        sPageControl1->setCurrentIndex(tab);
}

void StatView::sPageControl1Change(int tab)
{
    // Applied even while hidden, so the rows shown always belong to the tab shown.
    sPanel3->setVisible(tab == 0);
    logic_.applyTabFilter(tab);
}

void StatView::sCheckBox2Change(bool on)
{
    // When markAll reports nothing to do, the grid is left as it is; otherwise every shown row is
    // repainted and the first row becomes current.
    if (!logic_.markAll(on))
        return;
    model_->valuesChanged();
    if (model_->rowCount() > 0)
        DBEh1->setCurrentIndex(model_->index(0, 0));
}

void StatView::DBEh1TitleClick(int column)
{
    const auto &cols = StatGridModel::columns();
    if (column < 0 || column >= cols.size() || !cols[column].sortButton)
        return;
    // The Ctrl state is passed along; what it changes is up to logic_.
    logic_.titleClick(cols[column].field, ctrlHeld());
    if (model_->rowCount() > 0)
        DBEh1->setCurrentIndex(model_->index(0, 0));
}

int StatView::currentTableRow() const
{
    const QModelIndex cur = DBEh1->currentIndex();
    if (cur.isValid())
        return model_->tableRow(cur.row());
    // With no current cell, the first grid row is used; the result is -1 when the grid is empty.
    return model_->tableRow(0);
}

bool StatView::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == sLineCount1 && e->type() == QEvent::FocusOut)
        sLineCount1Exit();
    // The event is always passed on; the filter never consumes it.
    return QWidget::eventFilter(watched, e);
}

void StatView::DBEh1MouseDown(Qt::MouseButton button, const QPoint &pos)
{
    // Updated on any button press, before the right-button test below.
    N9->setEnabled(app_.RxMD1.rowCount() > 0);
    if (button != Qt::RightButton)
        return;
    // The menu acts on the row under the pointer, the one the user sees it open on.
    const QModelIndex at = DBEh1->indexAt(pos);
    if (at.isValid())
        DBEh1->setCurrentIndex(at);
    const int r = currentTableRow();
    // The message id and whether it is listed are kept for N9Click, which runs after the menu
    // closes.
    skipMenuId_ = r >= 0 ? app_.RxMD1.text(r, "IDMESS") : QByteArray();
    skipMenuListed_ = r >= 0 && SkipEntry(app_.MyMesList, skipMenuId_) >= 0;
    N9->setChecked(skipMenuListed_);
}

void StatView::N9Click()
{
    // By the message and the mark noted when the menu opened: a check may have changed the
    // rows since, and choosing the item has already flipped its mark.
    if (!app_.MyMesList.isOpen() || app_.RxMD1.rowCount() == 0)
        return;
    // Toggles only when the list still matches the state seen at menu open: if it was unlisted
    // then and is still unlisted, it is added; if it has been listed in the meantime, nothing
    // changes.
    if ((SkipEntry(app_.MyMesList, skipMenuId_) >= 0) == skipMenuListed_)
        ToggleSkip(app_.MyMesList, skipMenuId_);
}

// --- actions ------------------------------------------------------------------------------

void StatView::sButton2Click(bool black)
{
    // true sends to the black list, false to the white list.
    SendersToList(app_, black);
}

RuleSource StatView::currentRuleSource() const
{
    const int r = currentTableRow();
    if (r < 0)
        return RuleSource();
    const MemTable &t = app_.RxMD1;
    return {t.text(r, "SUBJECT"), t.text(r, "FROM_NAME"), t.text(r, "FROM_EMAIL"), t.text(r, "TOADR")};
}

void StatView::sButton5Click()
{
    // A rules file that cannot be read has been reported; a rule added to the table left
    // closed would be lost.
    if (!app_.lists.acquireRulTable())
        return;
    auto *dialog = new NewRuleDialog(app_.lists.RulTable, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setPrefilled([this] { return currentRuleSource(); });
    // Released on every finish, accepted or rejected, balancing the acquire above.
    connect(dialog, &QDialog::finished, this, [this] { app_.lists.releaseRulTable(); });
    // Modal to this window without stalling a running check below it.
    dialog->open();
}

void StatView::sButton6Click()
{
    // While a check runs, this button acts as abort (setBusyControls gives it that text).
    if (app_.CheckRunning) {
        // Abort: the running operation notices at its next step; a dial no longer runs a check.
        if (starter_.stopDial)
            starter_.stopDial();
        if (app_.sessions)
            app_.sessions->ForceDisconnect();
        SetIdleState(app_);
        return;
    }
    // A Ctrl-click never starts a check; it asks for the mail client only when that option is on.
    if (ctrlHeld()) {
        if (app_.settings.CtrlClik_Checked)
            emit mailClientRequested();
        return;
    }
    starter_.N5Click(CheckSource::StatView);
}

void StatView::ChkOneMailClick(int index)
{
    // While a mail operation runs the choice is refused: the selector shows no choice again.
    if (!starter_.ChkOneMailClick(index))
        ChkOneMail->setCurrentIndex(-1);
}

void StatView::sButton7Click()
{
    const QString path = resolveLogFileName(app_.logFileField, app_.paths.home);
    QVector<QByteArray> lines;
    if (!StatViewLogic::readLogFile(path, &lines)) {
        // The message is built as Win1251 bytes, and showError converts it back for display.
        showError(w("Ошибка открытия файла ") + toWin1251(path));
        return;
    }
    app_.memo.showLogText(lines);
}

void StatView::sButton8Click()
{
    // When the starter provides breakConnection, it does the whole job; otherwise the local
    // sequence below runs.
    if (starter_.breakConnection) {
        starter_.breakConnection();
        return;
    }
    // The order is to stop wanting a dial, drop the sessions, go idle, then hang up.
    starter_.DialWanted = false;
    if (app_.sessions)
        app_.sessions->ForceDisconnect();
    SetIdleState(app_);
    if (app_.dialUp)
        app_.dialUp->hangUp();
}

void StatView::sLineCount1Exit()
{
    // Saved only when focus leaves the spin box, not on each change.
    IniFile::writeValue(app_.paths.settingsFile, "TMainForm", "StrCount1",
                        QByteArray::number(sLineCount1->value()));
}

void StatView::showError(const QByteArray &text)
{
    // Not exec(): a check running below this handler must go on while the box is shown.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("QuillFENCE"), fromWin1251(text),
                                QMessageBox::Ok, this);
    box->setObjectName("ErrorBox");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// --- window -------------------------------------------------------------------------------

void StatView::setBusyControls(bool busy)
{
    sButton6->setText(busy ? QStringLiteral("Прервать сеанс") : QStringLiteral("Пров./Пол. почту"));
    // Deletion and the menu item are offered only when idle and when the main window allows
    // deletion.
    sButton4->setEnabled(!busy && app_.delSpamEnabled);
    N7->setEnabled(!busy && app_.delSpamEnabled);
}

void StatView::refreshMailboxes()
{
    // buildButtons created ChkOneMail as a MailboxSelector, so the cast holds.
    static_cast<MailboxSelector *>(ChkOneMail)->refresh();
}

void StatView::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    sButton8->setVisible(app_.settings.RBDialUp_Checked);
    // holding_ prevents a second acquisition on a repeated show, for example after a restore from
    // minimised.
    if (!holding_) {
        // A failed acquisition has shown its own message; the window works on regardless.
        app_.lists.AcquireListTables(app_.rulesOn, app_.settings.IPSave_Checked, &hold_);
        holding_ = true;
    }
}

void StatView::hideEvent(QHideEvent *e)
{
    QWidget::hideEvent(e);
    // Hides the window system reports as spontaneous, such as minimising, keep the tables and save
    // nothing.
    if (e->spontaneous())
        return;   // minimising is not closing
    saveGeometryAndColumns();
    if (holding_) {
        app_.lists.ReleaseListTables(hold_);
        holding_ = false;
    }
    if (app_.notifier)
        app_.notifier->setTrayAnimation(0);
}

void StatView::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // When the grid has been squeezed to a strip at the top, the memo gives room back.
    if (sSplitter1->isVisible() && sSplitter1->widget(1)->y() - sSplitter1->handleWidth() < 80) {
        const int memo = qMax(40, height() - 200);
        const int total = sSplitter1->height() - sSplitter1->handleWidth();
        sSplitter1->setSizes({qMax(60, total - memo), memo});
    }
}

} // namespace qf
