// The rules dialog ("Правила"): the rules of one kind at a time in a grid of its own view,
// the action and text edited in place, deleting a rule and starting a new one. The rule
// table itself stays whole, so a check running meanwhile matches every rule.
#pragma once
#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace qf {

class AppCore;
class MemTableModel;

class RulesDialog : public QDialog {
    Q_OBJECT
public:
    // Acquires the rule table for the dialog and makes it; null when the rules file cannot
    // be read (its message has been shown). The dialog gives the hold back when it closes,
    // however it is closed, or when it is destroyed still holding it (program end).
    static RulesDialog *create(AppCore &app, QWidget *parent);
    ~RulesDialog() override;

    MemTableModel *model() const { return model_; }
    // The grid's current rule (a row of the rule table), -1 without one.
    int currentRow() const;

    QComboBox *sRulType = nullptr;
    QLabel *sLabel2 = nullptr;
    QTableView *DBGridEh1 = nullptr;
    QPushButton *sButton2 = nullptr;   // "Новое"
    QPushButton *sButton1 = nullptr;   // "Удалить"
    QPushButton *sButton3 = nullptr;   // "Закрыть"

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent *e) override;

private:
    RulesDialog(AppCore &app, QWidget *parent);
    void sRulTypeChange(int kind);
    void cellClick(const QModelIndex &index);
    void titleClick(int column);
    void sButton1Click();
    void sButton2Click();
    void release();

    AppCore &app_;
    MemTableModel *model_ = nullptr;
    bool holding_ = false;
};

} // namespace qf
