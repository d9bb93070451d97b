/*
 * Builds the extra program settings page as a column of checks, captions with spin boxes and
 * indented continuation lines, most taking names and starting values from the key table. IPLan and
 * its second caption line sit one check-box text indent in and are enabled only while IPSave is
 * checked. The IP lifetime field is placed inside its label's blank run by SettsGapSpin rather
 * than in a row.
 */
#include "editors/SettsProgramPage.h"

#include "editors/SettsGapSpin.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace qf {

SettsProgramPage::SettsProgramPage(QWidget *parent)
    : SettsPage(QStringLiteral("Дополнительные настройки программы"), parent)
{
    // Line breaks inside the caption make the check box several lines tall, since a check box does
    // not wrap its text.
    rows_->addWidget(check("sAutoIns", QStringLiteral("Автоматически заносить адреса отправителей \n"
                                                      "нераспознанного СПАМа в \"черный\" список\n"
                                                      "при удалении их кнопкой в окне статистики")));
    rows_->addLayout(row({label(QStringLiteral("Время жизни неактивного адреса в черном списке ")),
                          spin("BlackAdrSave")}));
    QCheckBox *sRulCreate = check("sRulCreate", QStringLiteral("Создавать фильтры на основе нераспознанного СПАМа"));
    sRulCreate->setToolTip(sRulCreate->text());
    rows_->addWidget(sRulCreate);
    QCheckBox *IPSave = check("IPSave", QStringLiteral("Запоминать IP  адреса серверов с которых \n"
                                                       "отправляется СПАМ (для нераспознанного СПАМа)\n"
                                                       "и использовать их для определения спама"));
    rows_->addWidget(IPSave);
    QCheckBox *IPLan = check("IPLan", QStringLiteral("Считать спамом все что отправляется из подсети"));
    QLabel *IPLanLine = line(QStringLiteral("этого сервера"), "IPLanLine");
    // IPLan depends on IPSave, so it sits one step in.
    auto *lan = new QVBoxLayout;
    lan->setContentsMargins(textIndent(), 0, 0, 0);
    lan->setSpacing(0);
    lan->addWidget(IPLan);
    lan->addWidget(IPLanLine);
    rows_->addLayout(lan);
    QLabel *live = label(QStringLiteral("Время жизни IP адресов в списке                    дней"));
    // The spin box becomes a child of the label, so only the label is added to the layout.
    SettsGapSpin::place(live, spin("IPLive"));
    rows_->addWidget(live);
    rows_->addWidget(check("sCBShowStat", QStringLiteral("Открывать окно статистики после проверки почты\n"
                                                         "(если активно главное окно)")));
    rows_->addWidget(check("sChkCMsgSeans", QStringLiteral("Обрабатывать за сеанс для одного ящика сообщений")));
    // line() indents "не более" to the caption text of sChkCMsgSeans above, so the row reads as
    // that caption's continuation.
    QHBoxLayout *most = row({line(QStringLiteral("не более")), spin("sVMsgSeans")});
    rows_->addLayout(most);
    QSpinBox *sLLCount = spin("sLLCount");
    sLLCount->setToolTip(QStringLiteral("0 - не ограниченно"));
    rows_->addLayout(row({label(QStringLiteral("Количество записей в лог файле не более ")), sLLCount}));
    rows_->addWidget(check("ExitConf", QStringLiteral("Запрашивать подтверждение при выходе из программы")));
    rows_->addStretch(1);

    auto follow = [IPLan, IPLanLine](bool on) {
        IPLan->setEnabled(on);
        IPLanLine->setEnabled(on);
    };
    connect(IPSave, &QCheckBox::toggled, this, follow);
    // Matches the starting state once, since toggled was not emitted while check() set it.
    follow(IPSave->isChecked());
}

} // namespace qf
