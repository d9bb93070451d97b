// Bringing a window to the front when another start of the program asks for it: shown, raised
// and given the focus, with the desktop's activation token where the platform needs one.
#pragma once
#include <QByteArray>

class QWidget;

namespace qf {

// Hands the token of the start that asked to the platform: on Wayland a compositor lets a
// window take the focus only with such a token (xdg-activation), which Qt's Wayland plugin
// reads from XDG_ACTIVATION_TOKEN when the window asks to be activated. X11 needs none.
void adoptActivationToken(const QByteArray &token);

// Shows `w` in its normal state, raises it and asks for the focus; asks again shortly after
// for window managers that deliver an earlier iconify late or refuse the first request.
void bringForward(QWidget *w);

} // namespace qf
