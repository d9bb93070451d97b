/*
 * Gives a line edit a trailing browse action that opens a file dialog without blocking; a chosen
 * file replaces the text and emits left, just as finishing an edit does.
 */
#include "editors/SettsFileEdit.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QStyle>

namespace qf {

SettsFileEdit::SettsFileEdit(const QString &filter, QWidget *parent) : QLineEdit(parent), filter_(filter)
{
    QAction *open = addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    open->setToolTip(QStringLiteral("Выбрать файл"));
    connect(open, &QAction::triggered, this, [this] { browse(); });
    connect(this, &QLineEdit::editingFinished, this, &SettsFileEdit::left);
}

void SettsFileEdit::browse()
{
    // Where the field points, else the user's home folder (never the working folder).
    const QString folder = !startFolder.isEmpty() && QDir(startFolder).exists() ? startFolder : QDir::homePath();
    // Parented to the field and deleted on close, so each browse makes a fresh dialog; open()
    // returns at once and the result arrives through fileSelected.
    auto *dlg = new QFileDialog(this, QString(), folder, filter_);
    dlg->setObjectName(QStringLiteral("FileDialog"));
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setFileMode(QFileDialog::ExistingFile);
    connect(dlg, &QFileDialog::fileSelected, this, [this](const QString &file) {
        setText(file);
        emit left();
    });
    dlg->open();
}

} // namespace qf
