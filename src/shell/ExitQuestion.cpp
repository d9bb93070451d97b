/*
 * Shows a Yes/No question without a nested loop and runs the callback only when the Yes button
 * closed it; the box deletes itself once it finishes.
 */
#include "shell/ExitQuestion.h"

#include <QMessageBox>
#include <QPushButton>

namespace qf {

QMessageBox *ExitQuestion::open(QWidget *parent, std::function<void()> onYes)
{
    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("QuillFENCE"),
                                QStringLiteral("Вы хотите закончить работу\nпрограммы QuillFENCE?"),
                                QMessageBox::Yes | QMessageBox::No, parent);
    box->setObjectName("ExitQuestion");
    // Fixed size: the hints spelt out, or the desktop adds a maximise button that does nothing.
    box->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                        | Qt::WindowCloseButtonHint);
    // No is the default, so a stray Enter does not end the program.
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [box, onYes = std::move(onYes)] {
        if (box->clickedButton() == box->button(QMessageBox::Yes) && onYes)
            onYes();
    });
    box->open();
    // The returned pointer dangles once the box is answered and deleted.
    return box;
}

} // namespace qf
