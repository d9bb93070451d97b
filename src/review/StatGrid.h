// DBEh1: the statistics grid with its columns (widths, hidden ones, sort buttons) and its
// context menu PopupMenu1. What the items and titles do is the statistics window's.
#pragma once
#include <QTableView>

class QMenu;

namespace qf {

class StatGridModel;
class TickColumn;

class StatGrid : public QTableView {
    Q_OBJECT
public:
    StatGrid(StatGridModel *model, QWidget *parent = nullptr);

    // "FIELD:width,…" of the shown columns, and back; unknown fields and bad numbers are
    // skipped, so a damaged value leaves the default widths.
    QByteArray columnWidths() const;
    void restoreColumnWidths(const QByteArray &stored);
    TickColumn *tickColumn() const { return tick_; }
    // Keeps «Уд.» in view: only the rows scroll to a cell, never the columns.
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

    QMenu *PopupMenu1 = nullptr;
    QAction *N1 = nullptr, *N2 = nullptr, *N5 = nullptr, *N8 = nullptr, *N9 = nullptr, *N6 = nullptr, *N7 = nullptr;

signals:
    // A title that is a sort button was clicked.
    void titleClicked(int column);
    // Any mouse press in the cells, before the grid handles it.
    void mousePressed(Qt::MouseButton button, const QPoint &pos);

protected:
    void mousePressEvent(QMouseEvent *e) override;

private:
    TickColumn *tick_ = nullptr;
};

} // namespace qf
