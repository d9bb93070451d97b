#include "shell/WindowActivation.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace qf {

void adoptActivationToken(const QByteArray &token)
{
    if (!token.isEmpty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        qputenv("XDG_ACTIVATION_TOKEN", token);
}

namespace {

void showRaiseActivate(QWidget *w)
{
    if (w->isMinimized() || !w->isVisible() || w->isHidden()) {
        w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        w->showNormal();
    }
    w->raise();
    w->activateWindow();
    // A platform that did not report the hide as a loss of focus still names this window as
    // focused, so the request changes nothing there: tell the widgets directly.
    if (QGuiApplication::focusWindow() == w->windowHandle() && !w->isActiveWindow()) {
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        QApplication::setActiveWindow(w);
        QT_WARNING_POP
    }
}

} // namespace

void bringForward(QWidget *w)
{
    if (!w)
        return;
    showRaiseActivate(w);
    // Once after the queue has run (a "Спрятать" iconify delivered late hides it again), and
    // once more a moment later for a window manager that ignored the first request.
    QPointer<QWidget> guard(w);
    for (int delay : {0, 150})
        QTimer::singleShot(delay, w, [guard] {
            if (guard && !(guard->isVisible() && !guard->isMinimized() && guard->isActiveWindow()))
                showRaiseActivate(guard);
        });
}

} // namespace qf
