/*
 * Connects a CheckStarter's dial-up hooks to one DialController and clears those hooks again when
 * it is destroyed. The controller receives the starter's DialWanted and DialAttempts by reference,
 * so the starter must outlive the link.
 */
#include "dialup/logic/DialLink.h"

#include "engine/CheckCycle.h"

namespace qf {

DialLink::DialLink(AppCore &app, CheckStarter &starter, DialBackend &backend, DialLoginPort &login)
    : controller(app, backend, login,
                 [&app, &starter](CheckSource source) {
                     // As a start without dial-up does: the cycle, then the starter's end step.
                     RunCheckCycle(app, source);
                     if (starter.afterCycle)
                         starter.afterCycle();
                 },
                 starter.DialWanted, starter.DialAttempts),
      starter_(starter)
{
    // These hooks capture this, so the starter calls into this link's controller only while the
    // link exists.
    starter_.StartDialUp = [this](CheckSource source) { controller.StartDialUp(source); };
    starter_.stopDial = [this] { controller.stop(); };
    starter_.breakConnection = [this] { controller.BreakConnection(); };
}

DialLink::~DialLink()
{
    // Clearing the hooks keeps the starter from calling into a destroyed controller after the link
    // is gone.
    starter_.StartDialUp = nullptr;
    starter_.stopDial = nullptr;
    starter_.breakConnection = nullptr;
}

} // namespace qf
