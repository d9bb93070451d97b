// A file name field: a line edit with a browse button at its end. The browse dialog starts
// in `startFolder` and is shown without a nested event loop; a chosen file fills the field
// and counts as leaving it (`left` is emitted).
#pragma once
#include <QLineEdit>

namespace qf {

class SettsFileEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit SettsFileEdit(const QString &filter = QString(), QWidget *parent = nullptr);

    QString startFolder;

    // Opens the browse dialog (also the browse button's action).
    void browse();

signals:
    // The field was left or a file was chosen: its text is final for now.
    void left();

private:
    QString filter_;
};

} // namespace qf
