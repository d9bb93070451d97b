// The new-rule dialog ("Новое правило"): one rule of the rule table made from a kind, a
// comparison, a text and an action. In its plain mode (opened from the rules dialog) a
// change of kind changes nothing else; in its prefilled mode (opened from the statistics
// window) it fills the text from the current statistics row whenever the kind changes.
#pragma once
#include "editors/logic/RulePrefill.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qf {

class MemTable;

class NewRuleDialog : public QDialog {
    Q_OBJECT
public:
    // Plain mode until setPrefilled: kind "Тема сообщения", "Содержит", an empty text.
    explicit NewRuleDialog(MemTable &rules, QWidget *parent = nullptr);

    // The kinds of rule in list order; the index is the rule's Type.
    static QStringList kindNames();

    // Prefilled mode: kind "Тема сообщения", "Содержит", the row's subject; `currentRow` is
    // asked again for the row current at the moment the kind changes.
    void setPrefilled(std::function<RuleSource()> currentRow);

    QComboBox *sRule = nullptr;
    QComboBox *sRule1 = nullptr;
    QLineEdit *sRulText = nullptr;
    QLabel *sLabel3 = nullptr;
    QRadioButton *SRBTrue = nullptr;
    QRadioButton *SRBFalse = nullptr;
    QPushButton *sButton1 = nullptr;
    QPushButton *sButton2 = nullptr;

private:
    void sRuleChange(int kind);
    void sButton1Click();

    MemTable &rules_;
    std::function<RuleSource()> currentRow_;
};

} // namespace qf
