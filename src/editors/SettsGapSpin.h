// Places a number field inside its caption: over the widest run of blanks of a check box's
// or a label's text, as the captions are written ("Длина темы более        символов").
// The field follows the caption when its font, style or size changes.
#pragma once
#include <QObject>

class QAbstractButton;
class QLabel;
class QSpinBox;
class QWidget;

namespace qf {

class SettsGapSpin : public QObject {
    Q_OBJECT
public:
    // The spin box becomes a child of the caption.
    static void place(QAbstractButton *caption, QSpinBox *spin);
    static void place(QLabel *caption, QSpinBox *spin);

    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    SettsGapSpin(QWidget *caption, QSpinBox *spin);
    void reposition();
    QWidget *caption_;
    QSpinBox *spin_;
};

} // namespace qf
