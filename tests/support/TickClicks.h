// Clicking a grid's check-box cell the way a user does: anywhere in the cell, and quickly
// enough that every second click arrives as a double click. The clicks go through the window
// system (as a real mouse's do), so the platform itself turns the pairs into double clicks.
#pragma once
#include <QAbstractItemView>
#include <QTest>
#include <QWindow>

#include <functional>
#include <gtest/gtest.h>

namespace qf::test {

// One press and release at `at` (viewport coordinates) at time `ms`.
inline void platformClick(QAbstractItemView *view, const QPoint &at, int ms)
{
    QWidget *top = view->window();
    QWindow *win = top->windowHandle();
    ASSERT_NE(win, nullptr) << "the view's window must be shown";
    const QPointF local = view->viewport()->mapTo(top, at);
    const QPointF global = view->viewport()->mapToGlobal(at);
    qt_handleMouseEvent(win, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, {}, ms);
    qt_handleMouseEvent(win, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease, {}, ms + 5);
}

// Clicks `cell` `rounds` times at its edges and centre, in quick pairs, and expects each click
// to flip the box (`ticked` reads it from the data behind the grid).
inline void expectEveryClickToggles(QAbstractItemView *view, const QModelIndex &cell,
                                    const std::function<bool()> &ticked, int rounds = 60)
{
    static int clock = 1000000;   // time stamps of our own, later than any earlier event
    const QRect r = view->visualRect(cell);
    ASSERT_TRUE(r.isValid());
    const QPoint spots[] = {{r.left() + 1, r.center().y()}, r.center(), {r.right() - 1, r.center().y()},
                            {r.center().x(), r.top() + 1}, {r.right() - 1, r.bottom() - 1}};
    for (int i = 0; i < rounds; ++i) {
        const bool before = ticked();
        clock += i % 2 == 0 ? 5000 : 60;   // the odd clicks come 55 ms after the previous one
        platformClick(view, spots[i % 5], clock);
        ASSERT_NE(ticked(), before) << "click " << i << " at " << spots[i % 5].x() << "," << spots[i % 5].y();
    }
}

} // namespace qf::test
