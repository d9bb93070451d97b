/*
 * Runs one mail check over the mailbox table and moves the application between its busy and idle
 * states. RunCheckCycle holds the list tables for the whole cycle and resets the tray marks. It
 * sends each enabled mailbox to the POP3 or IMAP session, chosen by MB_PROTOKOL. After each
 * mailbox it decides whether to go on, to stop with the end steps, or to stop without them.
 * Sessions call SaveLearned and RaiseTrayMarks, so TrayMark and MyMailFlag build up over all
 * mailboxes until the end steps read them.
 */
#include "engine/CheckCycle.h"

#include "data/MailboxFile.h"
#include "engine/LogFile.h"
#include "engine/QuarantineKeep.h"
#include "engine/MailboxSessions.h"
#include "engine/UiPorts.h"
#include "platform/Codec.h"
#include "platform/IniFile.h"

#include <QFileInfo>

namespace qf {

// CheckRunning is the busy flag: CheckStarter reads it to refuse a second check, and the mailbox
// loop reads it to end early.
void SetBusyState(AppCore &app)
{
    app.CheckRunning = true;
    if (app.windows)
        app.windows->setBusyControls(true);
}

void SetIdleState(AppCore &app)
{
    app.CheckRunning = false;
    if (app.windows)
        app.windows->setBusyControls(false);
}

void HangUpAfterCheck(AppCore &app)
{
    const RunningSettings &s = app.settings;
    if (!s.CBDUpDisconect_Checked)
        return;
    // With CBDUpWhite_Checked, a visible statistics window keeps the line up.
    if (s.CBDUpWhite_Checked && app.windows && app.windows->statWindowVisible())
        return;
    if (app.dialUp)
        app.dialUp->hangUp();
}

void SaveLearned(AppCore &app)
{
    app.lists.saveChanged();
}

// Marks only rise here and are reset once per cycle, so over several mailboxes the highest mark
// stays. Example: MessageCount 5, DeletedCount 2, SessionSpamCount 2 and SuspectedCount 3 give
// TrayMark 1 (2 < 5), then TrayMark 2 (2 < 3), and set MyMailFlag (3 < 5).
void RaiseTrayMarks(AppCore &app)
{
    if (app.TrayMark == 0 && app.DeletedCount < app.MessageCount)
        app.TrayMark = 1;
    if (app.DeletedCount < app.SessionSpamCount || app.SessionSpamCount < app.SuspectedCount)
        app.TrayMark = 2;
    if (app.SuspectedCount < app.MessageCount)
        app.MyMailFlag = true;
}

namespace {

// Keeps cycleActive true exactly while a cycle is on the stack, whichever way it leaves.
struct CycleGuard {
    AppCore &app;
    explicit CycleGuard(AppCore &a) : app(a) { app.cycleActive = true; }
    ~CycleGuard() { app.cycleActive = false; }
};

// A mailbox whose stored password could not be opened is not connected to at all: logging in
// with an empty password fails at every check and can lock the account at providers that
// count failed logins. It is skipped until the user enters the password again.
bool SkipForUnreadablePassword(AppCore &app, int row)
{
    if (!PasswordUnreadable(app.MailBoxMT, row))
        return false;
    const QByteArray address = app.MailBoxMT.text(row, "MB_ADRESS");
    app.memo.appendLine(address);
    app.memo.AddStatusLine(w("   Пароль не прочитан, введите его заново") + "\r\n");
    app.SummaryLines.append(address + w(": пароль не прочитан, введите его заново"));
    return true;
}

// A fresh program folder has no mailbox: say so, and where to add one, instead of a check
// that silently checks nothing.
bool NoMailboxEnabled(const AppCore &app)
{
    for (int r = 0; r < app.MailBoxMT.rowCount(); ++r)
        if (app.MailBoxMT.boolean(r, "MB_CHK"))
            return false;
    return true;
}

QByteArray NoMailboxText()
{
    return w("Нет почтовых ящиков для проверки");
}

// Releases the lists and saves what was learned but skips every end step. There is no quarantine
// expiry, log trimming, tray update, sound, timer restart, statistics window or hang-up, so Timer1
// stays stopped from the preparation.
void endWithoutEndSteps(AppCore &app, ListTables::Hold &hold)
{
    SetIdleState(app);
    app.lists.ReleaseListTables(hold);
    app.saveLearning();
}

} // namespace

void RunCheckCycle(AppCore &app, CheckSource source)
{
    CycleGuard guard(app);
    app.checkSource = source;
    // A single-mailbox check starts at the row that ChkOneMailClick put in currentMailbox and
    // ignores MB_CHK.
    const bool selector = source == CheckSource::ChkOneMail;

    // Preparation
    app.MyMailFlag = false;
    app.TrayMark = 0;
    if (app.notifier)
        app.notifier->setTrayAnimation(0);
    app.Timer1.stop();
    app.RxMD1.clearRows();
    if (app.notifier)
        app.notifier->clearTrayHint();
    app.SummaryLines.clear();
    // An empty log file name is replaced by the default and written back to the settings file, so
    // later runs find it there.
    if (app.logFileField.isEmpty()) {
        app.logFileField = "Quillfence.log";
        if (app.windows)
            app.windows->setLogFileField(app.logFileField);
        IniFile::writeValue(app.paths.settingsFile, "TMainForm", "FName1_Text", app.logFileField);
    }
    ListTables::Hold hold;
    // If the lists cannot be taken, the cycle ends before any mailbox is touched.
    if (!app.lists.AcquireListTables(app.rulesOn, app.settings.IPSave_Checked, &hold)) {
        endWithoutEndSteps(app, hold);
        return;
    }
    if (!selector)
        app.currentMailbox = 0;
    app.SpamCount = 0;
    app.PassedCount = 0;
    if (app.windows)
        app.windows->updateTabCounts();

    const bool nothingToCheck = !selector && NoMailboxEnabled(app);
    if (nothingToCheck) {
        app.memo.AddStatusLine(NoMailboxText() + w(": добавьте ящик или включите проверку "
                                                   "в окне \"Настройка почтовых ящиков\".")
                               + "\r\n");
        app.SummaryLines.append(NoMailboxText());
    }

    // Mailbox loop
    while (app.currentMailbox >= 0 && app.currentMailbox < app.MailBoxMT.rowCount()) {
        const int row = app.currentMailbox;
        // These counters are per mailbox; RaiseTrayMarks turns them into the cycle-wide marks.
        app.MessageCount = app.SuspectedCount = app.SessionSpamCount = app.DeletedCount = 0;
        if ((selector || app.MailBoxMT.boolean(row, "MB_CHK")) && app.sessions
            && !SkipForUnreadablePassword(app, row)) {
            try {
                if (app.MailBoxMT.integer(row, "MB_PROTOKOL") == 0)
                    app.sessions->checkPop3(row);
                else
                    app.sessions->checkImap(row);
            } catch (const std::exception &) {
                // Only std::exception is caught. The failure is reported for this mailbox, and the
                // loop goes on to the stop rules as after a normal session.
                app.SummaryLines.append(app.MailBoxMT.text(row, "MB_ADRESS") + w(": Ошибка соединения."));
                app.memo.AddStatusLine(w("Разрыв соединения с сервером") + "\r\n");
            }
        }
        // If a session left the busy state, the loop ends here, but the end steps still run.
        if (!app.CheckRunning)
            break;
        if (selector)
            break;
        // N5 and StatView checks go through every mailbox whatever the running mark. A Start or
        // Timer1 check goes on only while the running mark is 1.
        if (source == CheckSource::N5 || source == CheckSource::StatView || app.runningMark == 1) {
            ++app.currentMailbox;
            continue;
        }
        // Started by StartBtn or Timer1, and "Стоп" was pressed since.
        endWithoutEndSteps(app, hold);
        return;
    }

    // End steps
    ExpireQuarantine(app);
    if (app.settings.sLLCount_Value > 0)
        TrimLogFile(app.logFilePath(), app.settings.sLLCount_Value);
    if (app.notifier) {
        app.notifier->setTrayAnimation(app.TrayMark);
        app.notifier->showTrayIcon();
    }
    if (app.TrayMark > 0 && app.notifier) {
        QString sound;
        // NoSound_Tag 1 plays MySndFile_Text only when MyMailFlag is set. NoSound_Tag 2 plays it
        // for TrayMark 1 and OtherSndFile_Text for TrayMark 2. A file that does not exist plays
        // nothing.
        if (app.settings.NoSound_Tag == 1 && app.MyMailFlag)
            sound = fromWin1251(app.settings.MySndFile_Text);
        else if (app.settings.NoSound_Tag == 2)
            sound = fromWin1251(app.TrayMark == 1 ? app.settings.MySndFile_Text
                                                  : app.settings.OtherSndFile_Text);
        if (!sound.isEmpty() && QFileInfo(sound).isFile())
            app.notifier->playSoundAndWait(sound);
    }
    app.setStatusText(nothingToCheck ? " " + NoMailboxText() : w(" Ожидание"));
    app.lists.ReleaseListTables(hold);
    app.saveLearning();   // what the lists taught during the check
    // The interval is bounded to 1 through 1440 minutes: 0 gives 60000 ms, and 2000 gives 86400000
    // ms, which still fits an int.
    app.Timer1.setInterval(qBound(1, app.stimeMinutes, 1440) * 60000);
    if (app.runningMark == 1)
        app.Timer1.start();
    SetIdleState(app);
    if (app.windows) {
        if (app.settings.sCBShowStat_Checked && app.windows->mainWindowVisible())
            app.windows->showStatWindow();
        if (app.settings.sCkShStat_Checked && app.TrayMark > 0) {
            app.windows->showStatWindow();
            app.windows->selectStatTab(app.TrayMark == 1 ? 1 : 0);
        }
    }
    if (app.settings.RBDialUp_Checked)
        HangUpAfterCheck(app);
}

} // namespace qf
