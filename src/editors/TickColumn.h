// A check-box column of a grid that reacts the way a user expects: one click anywhere in the
// cell toggles it (a second quick click too, where the view would see a double click), and
// Space toggles the current row's box whichever cell is current.
#pragma once
#include <QObject>
#include <QPersistentModelIndex>

class QAbstractItemView;

namespace qf {

class TickColumn : public QObject {
    Q_OBJECT
public:
    // Serves `column` of `view` from now on; owned by the view.
    static TickColumn *install(QAbstractItemView *view, int column);

    // Flips the box of `row`; false when that cell has no box to flip.
    bool toggle(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    TickColumn(QAbstractItemView *view, int column);
    bool checkable(const QModelIndex &index) const;

    QAbstractItemView *view_;
    int column_;
    QPersistentModelIndex pressed_;   // the cell a press toggled, for its release
    quint64 pressTime_ = ~quint64(0);  // time stamp of the last press handled
};

} // namespace qf
