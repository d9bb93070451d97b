// The statistics window: the status memo (Memo1) with its line limit (sLineCount1), the two
// tabs with their counts, the check button and the mailbox selector. It holds one use of the
// list tables while it is shown.
#pragma once
#include "data/ListTables.h"

#include <QWidget>

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabBar;

namespace qf {

class AppCore;
class CheckStarter;

class StatView : public QWidget {
    Q_OBJECT
public:
    StatView(AppCore &app, CheckStarter &starter, QWidget *parent = nullptr);

    // Memo operations (the engine's StatusMemo drives them).
    void memoAppend(const QByteArray &line);
    void memoReplaceLast(const QByteArray &line);
    void memoRemoveFirst();
    void memoRemoveLast();
    void memoClear();

    void UpdateTabCounts();
    void selectTab(int tab);
    void setBusyControls(bool busy);
    void refreshMailboxes();   // ChkOneMail's list of addresses

    QPlainTextEdit *Memo1 = nullptr;
    QSpinBox *sLineCount1 = nullptr;
    QTabBar *sPageControl1 = nullptr;
    QPushButton *sButton6 = nullptr;
    QComboBox *ChkOneMail = nullptr;
    QPushButton *sButton1 = nullptr;

signals:
    void ctrlCheckRequested();   // sButton6 with Ctrl: the mail client (a later addition)

protected:
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    void sButton6Click();
    void ChkOneMailClick(int index);
    void sLineCount1Exit();

    AppCore &app_;
    CheckStarter &starter_;
    ListTables::Hold hold_;
    bool holding_ = false;
};

} // namespace qf
