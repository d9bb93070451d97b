/*
 * Builds message boxes that delete themselves and are shown with open(), so the caller returns at
 * once. A Yes/No question reports its answer only through its callback.
 */
#include "editors/MessageBoxes.h"

namespace qf {

namespace {
QMessageBox *makeBox(QWidget *parent, const QString &text, QMessageBox::Icon icon,
                     QMessageBox::StandardButtons buttons)
{
    auto *box = new QMessageBox(icon, QStringLiteral("QuillFENCE"), text, buttons, parent);
    box->setObjectName(QStringLiteral("editorMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}
} // namespace

QMessageBox *showNotice(QWidget *parent, const QString &text, QMessageBox::Icon icon)
{
    QMessageBox *box = makeBox(parent, text, icon, QMessageBox::Ok);
    box->open();
    return box;
}

QMessageBox *askYesNo(QWidget *parent, const QString &text, QMessageBox::Icon icon,
                      std::function<void()> onYes)
{
    QMessageBox *box = makeBox(parent, text, icon, QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(QMessageBox::No);
    // The box is the connection's context, so the callback goes away with the box. Any answer but
    // Yes, including the default No, runs nothing.
    QObject::connect(box, &QMessageBox::finished, box, [onYes = std::move(onYes)](int result) {
        if (result == QMessageBox::Yes && onYes)
            onYes();
    });
    box->open();
    return box;
}

} // namespace qf
