/*
 * Lays out the rule form (kind, comparison, text with its length, action). Apply appends one rule
 * to the shared rule table and closes the dialog accepted. The kind combo's change handler does
 * nothing in plain mode. After setPrefilled, it replaces the text with the prefill for the new
 * kind, taken from the row the callback returns at that moment.
 */
#include "editors/NewRuleDialog.h"

#include "data/MemTable.h"
#include "platform/Codec.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qf {

NewRuleDialog::NewRuleDialog(MemTable &rules, QWidget *parent) : QDialog(parent), rules_(rules)
{
    setObjectName("newrules");
    setWindowTitle(QStringLiteral("Новое правило"));
    auto *top = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    sRule = new QComboBox(this);
    sRule->setObjectName("sRule");
    sRule->addItems(kindNames());
    form->addRow(QStringLiteral("Правило"), sRule);
    sRule1 = new QComboBox(this);
    sRule1->setObjectName("sRule1");
    sRule1->addItems({QStringLiteral("Содержит"), QStringLiteral("Равно")});
    form->addRow(QString(), sRule1);
    sRulText = new QLineEdit(this);
    sRulText->setObjectName("sRulText");
    sRulText->setMinimumWidth(300);
    form->addRow(QString(), sRulText);
    // Shows the character count of the rule text, updated on every change.
    sLabel3 = new QLabel(QStringLiteral("0"), this);
    sLabel3->setObjectName("sLabel3");
    sLabel3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont small = sLabel3->font();
    // The count's font is 80% of the default size.
    small.setPointSizeF(small.pointSizeF() * 0.8);
    sLabel3->setFont(small);
    form->addRow(QString(), sLabel3);
    top->addLayout(form);

    auto *action = new QGroupBox(QStringLiteral("Действие"), this);
    auto *actionRow = new QHBoxLayout(action);
    SRBTrue = new QRadioButton(QStringLiteral("Удалить сообщение"), action);
    SRBTrue->setObjectName("SRBTrue");
    // The first action is the default, and SRBTrue's state is what AppendRule gets as the action.
    SRBTrue->setChecked(true);
    SRBFalse = new QRadioButton(QStringLiteral("Пропустить сообщение"), action);
    SRBFalse->setObjectName("SRBFalse");
    actionRow->addWidget(SRBTrue);
    actionRow->addWidget(SRBFalse);
    top->addWidget(action);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    sButton1 = new QPushButton(QStringLiteral("Применить"), this);
    sButton1->setObjectName("sButton1");
    sButton1->setDefault(true);
    sButton2 = new QPushButton(QStringLiteral("Отмена"), this);
    sButton2->setObjectName("sButton2");
    buttons->addWidget(sButton1);
    buttons->addWidget(sButton2);
    top->addLayout(buttons);

    connect(sRulText, &QLineEdit::textChanged, this,
            [this](const QString &t) { sLabel3->setText(QString::number(t.size())); });
    connect(sRule, &QComboBox::currentIndexChanged, this, [this](int k) { sRuleChange(k); });
    connect(sButton1, &QPushButton::clicked, this, [this] { sButton1Click(); });
    connect(sButton2, &QPushButton::clicked, this, &QDialog::reject);
}

QStringList NewRuleDialog::kindNames()
{
    return {QStringLiteral("Тема сообщения"), QStringLiteral("Имя отправителя"),
            QStringLiteral("Адрес отправителя"), QStringLiteral("Доменное имя отправителя"),
            QStringLiteral("Логин отправителя"), QStringLiteral("Адрес получателя")};
}

void NewRuleDialog::setPrefilled(std::function<RuleSource()> currentRow)
{
    currentRow_ = std::move(currentRow);
    // The blocker stops the kind change handler while the kind is reset. The text is then set only
    // from the subject, and the comparison is not switched.
    const QSignalBlocker block(sRule);
    sRule->setCurrentIndex(KindSubject);
    sRule1->setCurrentIndex(0);
    sRulText->setText(fromWin1251(currentRow_ ? currentRow_().subject : QByteArray()));
}

void NewRuleDialog::sRuleChange(int kind)
{
    if (!currentRow_)
        return;
    sRulText->setText(fromWin1251(RulePrefillText(kind, currentRow_())));
    // A recipient rule switches the comparison to "Равно" (index 1). Other kinds leave the
    // comparison as the user set it.
    if (kind == KindRecipient)
        sRule1->setCurrentIndex(1);
}

void NewRuleDialog::sButton1Click()
{
    // The opener holds the table open; at program end it may be closed under the dialog,
    // and a rule added to a closed table would vanish without a word.
    if (rules_.isOpen())
        AppendRule(rules_, SRBTrue->isChecked(), sRule->currentIndex(), sRule1->currentIndex(),
                   toWin1251(sRulText->text()));
    // The dialog closes accepted whether or not a rule was added.
    accept();
}

} // namespace qf
