/*
 * Turns each request to check mail into one call of beginCheck. beginCheck refuses while a cycle
 * runs, enters the busy state, and then either hands the check to the dial-up callback or runs the
 * cycle itself followed by afterCycle. The running mark set here decides whether Timer1 restarts
 * and whether a Start or timer cycle goes on past a mailbox.
 */
#include "engine/CheckStarter.h"

#include "engine/CheckCycle.h"
#include "engine/MailboxSessions.h"
#include "platform/Codec.h"

namespace qf {

void CheckStarter::beginCheck(CheckSource source, bool resetAttempts)
{
    // One check at a time: the entries are disabled or mean "stop" while one runs, so a
    // call that still gets here (a queued timer tick, a script) does nothing.
    if (app_.cycleActive || app_.CheckRunning)
        return;
    SetBusyState(app_);
    DialWanted = true;
    if (resetAttempts)
        DialAttempts = 0;
    // The busy state stays set for the dial-up side, and afterCycle is not called on this path.
    if (app_.settings.RBDialUp_Checked && StartDialUp) {
        StartDialUp(source);
        return;
    }
    RunCheckCycle(app_, source);
    if (afterCycle)
        afterCycle();
}

void CheckStarter::StartBtnClick()
{
    if (app_.runningMark == 1) {
        stopRequest();
        return;
    }
    app_.runningMark = 1;
    if (setStartCaption)
        setStartCaption(w("Стоп"));
    beginCheck(CheckSource::StartBtn, true);
}

void CheckStarter::stopRequest()
{
    app_.runningMark = 0;
    if (setStartCaption)
        setStartCaption(w("Старт"));
    // CheckRunning is not cleared here. A running Start or timer cycle sees the running mark at 0
    // after its current mailbox and ends without the end steps.
    const int row = app_.currentMailbox;
    app_.setStatusText("(" + app_.mailboxText(row, "MB_LOGIN") + "@" + app_.mailboxText(row, "MB_SERVER")
                       + w(") Проверка прервана"));
    if (app_.sessions)
        app_.sessions->closeConnectionsNow();
    DialWanted = false;
    if (stopDial)
        stopDial();
    app_.Timer1.stop();
    app_.setStatusText(w(" Ожидание"));
}

void CheckStarter::StartPeriodicChecking()
{
    app_.runningMark = 1;
    if (setStartCaption)
        setStartCaption(w("Стоп"));
    beginCheck(CheckSource::StartBtn, false);
}

void CheckStarter::PeriodicTick()
{
    beginCheck(CheckSource::Timer1, true);
}

void CheckStarter::N5Click(CheckSource source)
{
    beginCheck(source, true);
}

bool CheckStarter::ChkOneMailClick(int row)
{
    if (app_.cycleActive || app_.CheckRunning || row < 0 || row >= app_.MailBoxMT.rowCount())
        return false;
    app_.currentMailbox = row;
    beginCheck(CheckSource::ChkOneMail, true);
    return true;
}

} // namespace qf
