// The editors' message boxes, shown with open() rather than a nested event loop: a check
// that started under an editor window keeps running while the box waits for the user.
#pragma once
#include <QMessageBox>
#include <QString>
#include <functional>

namespace qf {

// A box with one OK button; it deletes itself when closed.
QMessageBox *showNotice(QWidget *parent, const QString &text,
                        QMessageBox::Icon icon = QMessageBox::Information);

// A Yes/No question (No by default); `onYes` runs when the user answers Yes.
QMessageBox *askYesNo(QWidget *parent, const QString &text, QMessageBox::Icon icon,
                      std::function<void()> onYes);

} // namespace qf
