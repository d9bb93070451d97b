/*
 * Builds the mail-client page in SettsPage's rows layout: two radio buttons choose the client, and
 * a file field holds another client's command. Below them are a tray option and two text fields,
 * whose object names Setts and FormStorage look up. The only behaviour kept here ties the file
 * field to "Другой почтовый клиент".
 */
#include "editors/SettsClientPage.h"

#include "editors/SettsFileEdit.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qf {

SettsClientPage::SettsClientPage(QWidget *parent)
    : SettsPage(QStringLiteral("Настройки почтового клиента"), parent)
{
    QRadioButton *sMSOE = radio("sMSOE", QStringLiteral("Outlook Express"), true);
    sMSOE->setToolTip(QStringLiteral("Почтовый клиент рабочего стола по умолчанию"));
    QRadioButton *sMCOther = radio("sMCOther", QStringLiteral("Другой почтовый клиент"));
    auto *edMClient = new SettsFileEdit(QString(), this);
    edMClient->setObjectName(QStringLiteral("edMClient"));
    rows_->addWidget(sMSOE);
    rows_->addWidget(sMCOther);
    auto *client = row({edMClient}, false);
    client->setContentsMargins(textIndent(), 0, 0, 0);
    rows_->addLayout(client);
    rows_->addSpacing(6);
    rows_->addWidget(check("CtrlClik", QStringLiteral("\"Control\" + двойной клик по иконке в трее")));
    rows_->addSpacing(6);
    rows_->addWidget(label(QStringLiteral("Дополнительные параметры запуска клиента")));
    auto *AddMCSet = new QLineEdit(this);
    AddMCSet->setObjectName(QStringLiteral("AddMCSet"));
    // The extra arguments are limited to 100 characters.
    AddMCSet->setMaxLength(100);
    rows_->addWidget(AddMCSet);
    rows_->addSpacing(6);
    rows_->addWidget(label(QStringLiteral("Другое название папки для переноса удаляемых сообщ.")));
    auto *IMAPFolder = new QLineEdit(this);
    IMAPFolder->setObjectName(QStringLiteral("IMAPFolder"));
    rows_->addWidget(IMAPFolder);
    rows_->addWidget(label(QStringLiteral("(для работы по IMAP протоколу, по умолчанию - Deleted)")));
    rows_->addStretch(1);

    // A click on either radio button toggles sMCOther, so this covers both.
    connect(sMCOther, &QRadioButton::toggled, edMClient, &QWidget::setEnabled);
    // The connection reacts only to later toggles, so the starting state is set here.
    edMClient->setEnabled(sMCOther->isChecked());
}

} // namespace qf
