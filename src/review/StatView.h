// The statistics window "Статистика": the rows of the last check in two tabs with their
// counts, the grid where the user marks rows and moves senders to the lists, skips a message
// or makes a rule from it, the status memo (Memo1) with its line limit (sLineCount1), the
// check button and the mailbox selector. It holds one use of the list tables while shown.
#pragma once
#include "data/ListTables.h"
#include "editors/logic/RulePrefill.h"
#include "review/MemoView.h"
#include "review/logic/StatViewLogic.h"

#include <QWidget>

class QAction;
class QCheckBox;
class QComboBox;
class QMenu;
class QPushButton;
class QSpinBox;
class QSplitter;
class QTabBar;

namespace qf {

class AppCore;
class CheckStarter;
class StatGrid;
class StatGridModel;

class StatView : public QWidget {
    Q_OBJECT
public:
    StatView(AppCore &app, CheckStarter &starter, QWidget *parent = nullptr);
    ~StatView() override;

    // Memo operations (the engine's StatusMemo drives them).
    void memoAppend(const QByteArray &line);
    void memoReplaceLast(const QByteArray &line);
    void memoRemoveFirst();
    void memoRemoveLast();
    void memoClear();

    // Tab captions from the counts; also shows the rows a check has appended since.
    void UpdateTabCounts();
    void selectTab(int tab);
    void setBusyControls(bool busy);
    void refreshMailboxes();   // ChkOneMail's list of addresses

    // The statistics row that "Создать правило" and the skip item act on: the grid's current
    // row, else the first shown row; -1 when the grid is empty.
    int currentTableRow() const;
    StatViewLogic &logic() { return logic_; }
    StatGridModel *model() const { return model_; }

    QTabBar *sPageControl1 = nullptr;
    QWidget *sPanel3 = nullptr;
    QCheckBox *sCheckBox2 = nullptr;
    StatGrid *DBEh1 = nullptr;
    QSplitter *sSplitter1 = nullptr;
    MemoView *Memo1 = nullptr;
    QSpinBox *sLineCount1 = nullptr;
    QWidget *sPanel1 = nullptr;
    QPushButton *sButton2 = nullptr, *sButton3 = nullptr, *sButton5 = nullptr, *sButton4 = nullptr;
    QPushButton *sButton7 = nullptr, *sButton6 = nullptr, *sButton8 = nullptr, *sButton1 = nullptr;
    QPushButton *sButton9 = nullptr;   // "Карантин"
    QComboBox *ChkOneMail = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *N1 = nullptr, *N2 = nullptr, *N5 = nullptr, *N8 = nullptr, *N9 = nullptr, *N6 = nullptr, *N7 = nullptr;
    // "Это спам" / "Это не спам": the learning filter learns the ticked rows, else the current one.
    QAction *NLearnSpam = nullptr, *NLearnHam = nullptr;
    int learnRows(bool spam);

signals:
    // Seams for what later work plugs in; viewMessageRequested opens the message viewer.
    void mailClientRequested();        // sButton6 with Ctrl and CtrlClik_Checked: start the mail client
    void deleteMarkedRequested();      // sButton4: delete the marked messages on their servers
    void quarantineRequested();        // sButton9: the window "Карантин"
    void viewMessageRequested(int row);   // N7 or a double click: show the message of a statistics row

protected:
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void buildGrid();
    void buildButtons();
    void restoreGeometryAndColumns();
    void saveGeometryAndColumns();
    void sPageControl1Change(int tab);
    void sCheckBox2Change(bool on);
    void DBEh1TitleClick(int column);
    void DBEh1MouseDown(Qt::MouseButton button, const QPoint &pos);
    void N9Click();
    void sButton2Click(bool black);
    void sButton5Click();
    void sButton6Click();
    void ChkOneMailClick(int index);
    void sButton7Click();
    void sButton8Click();
    void sLineCount1Exit();
    void showError(const QByteArray &text);
    RuleSource currentRuleSource() const;

    AppCore &app_;
    CheckStarter &starter_;
    StatViewLogic logic_;
    StatGridModel *model_ = nullptr;
    ListTables::Hold hold_;
    bool holding_ = false;
    QByteArray skipMenuId_;        // the message N9 was shown for
    bool skipMenuListed_ = false;  // and whether it carried the check mark
};

} // namespace qf
