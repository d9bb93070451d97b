#include "editors/TickColumn.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>

namespace qf {

TickColumn *TickColumn::install(QAbstractItemView *view, int column)
{
    return new TickColumn(view, column);
}

TickColumn::TickColumn(QAbstractItemView *view, int column) : QObject(view), view_(view), column_(column)
{
    view_->viewport()->installEventFilter(this);
    view_->installEventFilter(this);
}

bool TickColumn::checkable(const QModelIndex &index) const
{
    if (!index.isValid() || index.column() != column_)
        return false;
    const Qt::ItemFlags f = index.flags();
    return (f & Qt::ItemIsUserCheckable) && (f & Qt::ItemIsEnabled);
}

bool TickColumn::toggle(int row)
{
    QAbstractItemModel *m = view_->model();
    if (!m)
        return false;
    const QModelIndex cell = m->index(row, column_);
    if (!checkable(cell))
        return false;
    const bool on = cell.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    return m->setData(cell, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

bool TickColumn::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == view_ && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Space && !(k->modifiers() & ~Qt::KeypadModifier)) {
            const QModelIndex cur = view_->currentIndex();
            if (cur.isValid() && toggle(cur.row()))
                return true;
        }
        return false;
    }
    if (watched != view_->viewport())
        return false;
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // The view's own handling flips a box only on a release over the small indicator and
        // swallows a double click: the rest of the cell and quick clicks would be lost.
        auto *m = static_cast<QMouseEvent *>(e);
        if (m->button() != Qt::LeftButton)
            return false;
        const QModelIndex at = view_->indexAt(m->position().toPoint());
        if (!checkable(at))
            return false;
        // A platform may deliver the second click of a double click both as a press and as
        // the double click (same time stamp): it toggles once.
        const bool samePress = e->type() == QEvent::MouseButtonDblClick && m->timestamp() == pressTime_;
        if (e->type() == QEvent::MouseButtonPress)
            pressTime_ = m->timestamp();
        view_->setFocus(Qt::MouseFocusReason);
        view_->setCurrentIndex(at);
        if (!samePress)
            toggle(at.row());
        pressed_ = at;
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *m = static_cast<QMouseEvent *>(e);
        if (m->button() != Qt::LeftButton || !pressed_.isValid())
            return false;
        const QModelIndex at = view_->indexAt(m->position().toPoint());
        const bool same = at == QModelIndex(pressed_);
        pressed_ = QPersistentModelIndex();
        if (same)
            emit view_->clicked(at);   // as a click on the cell reports itself
        return true;
    }
    default:
        return false;
    }
}

} // namespace qf
