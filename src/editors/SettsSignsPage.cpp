/*
 * Builds the page of extra spam signs as one column of rows: check boxes for the subject signs,
 * the two length signs each carrying a number spin box, and a label line carrying a percentage
 * spin box under the ChPersent check box.
 */
#include "editors/SettsSignsPage.h"

#include "editors/SettsGapSpin.h"

#include <QCheckBox>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace qf {

SettsSignsPage::SettsSignsPage(QWidget *parent)
    : SettsPage(QStringLiteral("Дополнительные признаки СПАМа"), parent)
{
    // Each length check box is passed to SettsGapSpin::place together with its spin box; the run
    // of blanks in its text is left as it stands.
    QCheckBox *sSubjCarh = check("sSubjCarh", QStringLiteral("Длина темы более                   символов"));
    SettsGapSpin::place(sSubjCarh, spin("sSubjLength"));
    QCheckBox *sMinSChar = check("sMinSChar", QStringLiteral("Длина темы меньше                   символов"));
    SettsGapSpin::place(sMinSChar, spin("sMinChVal"));
    rows_->addWidget(sSubjCarh);
    rows_->addWidget(sMinSChar);
    rows_->addWidget(check("sSubjRe", QStringLiteral("В теме встречаются повторения")));
    rows_->addWidget(check("sCharCh", QStringLiteral("Замена букв в словах буквами из другого алфавита")));
    rows_->addWidget(check("sToCheck", QStringLiteral("Сообщения рассылаются по спискам\n"
                                                      "(Поле \"КОМУ\" неравно \"Ваш адрес\")")));
    // This sign spans two rows: the check box text stops mid-sentence and the label below
    // continues it with the SePersent spin box.
    rows_->addWidget(check("ChPersent", QStringLiteral("Число знаков, не входящих в алфавиты, в теме ")));
    QLabel *over = line(QStringLiteral("превышает                  %   (!,#,$,~,',`,  и т.д.) )"), "ChPersentLine");
    SettsGapSpin::place(over, spin("SePersent"));
    rows_->addWidget(over);
    rows_->addWidget(check("sCyrChar", QStringLiteral("В теме нет символов из кирилического алфавита")));
    // The stretch keeps the rows packed at the top when the page is taller than they need.
    rows_->addStretch(1);
}

} // namespace qf
