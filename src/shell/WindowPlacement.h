// The stored position of a window ("NormPos" = left,top,right,bottom of its frame), so that
// a window comes back exactly where it was.
#pragma once
#include <QByteArray>

class QWidget;

namespace qf {

class WindowPlacement {
public:
    static QByteArray normPos(const QWidget *w);
    // Moves the window's frame to a stored position; false (window untouched) when the text
    // is not one.
    static bool restore(QWidget *w, const QByteArray &normPos);
    static void centreOnScreen(QWidget *w);
};

} // namespace qf
