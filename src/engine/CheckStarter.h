// Every way into a check (Start/Stop, the periodic tick, the tray's "Проверить почту", the
// statistics window's button and mailbox selector), the stop request, and the hand-over to
// dial-up when it is configured. No widgets: the main window passes its caption setter.
#pragma once
#include "engine/AppCore.h"

#include <functional>

namespace qf {

class CheckStarter {
public:
    explicit CheckStarter(AppCore &app) : app_(app) {}

    // Sets the captions of StartBtn and the tray's N8 ("Старт"/"Стоп") and repaints.
    std::function<void(const QByteArray &caption)> setStartCaption;
    // Dial-up seam: when settings.RBDialUp_Checked, a check goes here instead of straight to
    // the cycle; the dial-up subsystem runs the cycle once the line is up.
    std::function<void(CheckSource)> StartDialUp;
    // Ends a dial in progress or a retry that waits (the stop request, the statistics
    // window's abort).
    std::function<void()> stopDial;
    // The statistics window's "Разорв. соед.": ends the check and hangs up the line.
    std::function<void()> breakConnection;
    // Runs after a cycle returned to its entry (the main window finishes a deferred close).
    std::function<void()> afterCycle;

    bool DialWanted = false;
    int DialAttempts = 0;

    void StartBtnClick();          // start, or the stop request while the running mark is 1
    void StartPeriodicChecking();  // the start-up tick with start1 checked
    void PeriodicTick();           // Timer1 after the start-up tick
    void N5Click(CheckSource source = CheckSource::N5);
    // The statistics window's selector; refused (false) while a mail operation runs.
    bool ChkOneMailClick(int row);

private:
    void beginCheck(CheckSource source, bool resetAttempts);
    void stopRequest();
    AppCore &app_;
};

} // namespace qf
