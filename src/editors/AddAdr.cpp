/*
 * Builds the small dialog with a name field and an address field. Записать accepts the dialog and
 * Отмена rejects it, leaving the caller to read sEdit1 and sEdit2 afterwards.
 */
#include "editors/AddAdr.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qf {

AddAdr::AddAdr(QWidget *parent) : QDialog(parent)
{
    // Object names let the dialog and its widgets be found with findChild.
    setObjectName("addadr");
    setWindowTitle(QStringLiteral("Добавить адресс"));
    auto *form = new QFormLayout;
    sEdit1 = new QLineEdit;
    sEdit1->setObjectName("sEdit1");
    sEdit2 = new QLineEdit;
    sEdit2->setObjectName("sEdit2");
    form->addRow(QStringLiteral("Имя"), sEdit1);
    form->addRow(QStringLiteral("EMail"), sEdit2);
    SaveBtn = new QPushButton(QStringLiteral("Записать"));
    SaveBtn->setObjectName("SaveBtn");
    // As the default button, Записать is pressed by Enter in either field.
    SaveBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Отмена"));
    CancelBtn->setObjectName("CancelBtn");
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(SaveBtn);
    buttons->addWidget(CancelBtn);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // The close box counts as "Отмена".
    connect(SaveBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // A minimum width keeps both fields wide enough for typical addresses.
    setMinimumWidth(340);
}

} // namespace qf
