// The new-rule dialog's prefilled mode on its own: each change of kind refills the text from
// the statistics row current at that moment, an address without "@" gives the whole address
// as the domain and nothing as the login, and the recipient kind switches to "Равно".
#include "data/MemTable.h"
#include "data/TableDefs.h"
#include "editors/NewRuleDialog.h"
#include "platform/Codec.h"
#include "EditorTesting.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace qf;

TEST(NewRuleDialog, PrefilledKindsFollowTheRowCurrentWhenTheKindChanges)
{
    test::guiApp();
    MemTable rules("RulTable", tables::RulTable());
    rules.open();
    RuleSource row{w("Распродажа"), w("Петр"), "no-at-sign", "me@box.ru"};
    NewRuleDialog d(rules);
    d.setPrefilled([&row] { return row; });
    EXPECT_EQ(d.sRule->currentIndex(), 0);
    EXPECT_EQ(d.sRule1->currentIndex(), 0);
    EXPECT_EQ(d.sRulText->text(), QString::fromUtf8("Распродажа"));
    EXPECT_EQ(d.sLabel3->text(), "10");

    struct Step {
        int kind;
        QByteArray fromEmail;   // the current row's sender when the kind changes
        QString text;
        int comparison;
    } steps[] = {
        {3, "no-at-sign", "no-at-sign", 0},
        {4, "no-at-sign", "", 0},
        {3, "user@mail.example.ru", "mail.example.ru", 0},
        {4, "user@mail.example.ru", "user", 0},
        {5, "user@mail.example.ru", "me@box.ru", 1},
        {0, "user@mail.example.ru", QString::fromUtf8("Распродажа"), 1},   // "Равно" stays
    };
    for (const Step &s : steps) {
        row.fromEmail = s.fromEmail;
        d.sRule->setCurrentIndex(s.kind);
        EXPECT_EQ(d.sRulText->text(), s.text) << s.kind;
        EXPECT_EQ(d.sRule1->currentIndex(), s.comparison) << s.kind;
        EXPECT_EQ(d.sLabel3->text(), QString::number(s.text.size())) << s.kind;
    }

    d.sButton1->click();
    ASSERT_EQ(rules.rowCount(), 1);
    EXPECT_EQ(rules.integer(0, "Type"), 0);
    EXPECT_EQ(rules.integer(0, "Type1"), 1);
    EXPECT_EQ(rules.text(0, "RulText"), w("Распродажа"));
    EXPECT_TRUE(rules.boolean(0, "Del"));
}
