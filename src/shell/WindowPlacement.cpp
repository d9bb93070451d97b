#include "shell/WindowPlacement.h"

#include "platform/IniFile.h"

#include <QGuiApplication>
#include <QList>
#include <QScreen>
#include <QWidget>

namespace qf {

QByteArray WindowPlacement::normPos(const QWidget *w)
{
    // The frame, as move() places the frame: storing the client area instead moved the
    // window down by its title bar at every restart.
    const QRect r = w->frameGeometry();
    return QByteArray::number(r.left()) + ',' + QByteArray::number(r.top()) + ','
        + QByteArray::number(r.right() + 1) + ',' + QByteArray::number(r.bottom() + 1);
}

bool WindowPlacement::restore(QWidget *w, const QByteArray &normPos)
{
    const QList<QByteArray> parts = normPos.split(',');
    if (parts.size() != 4)
        return false;
    int v[4];
    for (int i = 0; i < 4; ++i)
        if (!parseWholeNumber(parts[i], &v[i]))
            return false;
    w->move(v[0], v[1]);
    return true;
}

void WindowPlacement::centreOnScreen(QWidget *w)
{
    if (QScreen *s = QGuiApplication::primaryScreen())
        w->move(s->availableGeometry().center() - QPoint(w->width() / 2, w->height() / 2));
}

} // namespace qf
