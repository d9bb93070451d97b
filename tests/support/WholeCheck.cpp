/*
 * Runs one whole mail check in a fresh AppCore with recording ports and condenses its message
 * rows, summary, memo and tray mark for a test; the CheckStart hooks let a test act when the first
 * deletion appears in the memo.
 */
#include "support/WholeCheck.h"

#include "engine/CheckCycle.h"
#include "platform/Codec.h"

#include <gtest/gtest.h>

namespace qf::test {

void DeletionPorts::memoLastReplaced(const QByteArray &l)
{
    RecordingPorts::memoLastReplaced(l);
    // A replaced memo line ending in " - удалено." marks a deletion; the callback is moved into a
    // local before it runs.
    if (l.endsWith(w(" - удалено.")) && onDeletion) {
        auto f = std::move(onDeletion);
        f();
    }
}

Checked runCheck(const AppPaths &paths, const CheckOptions &o, DeletionPorts &ui, const CheckStart &start)
{
    AppCore app(paths);
    EXPECT_TRUE(app.loadAtStart());
    attachPorts(app, ui);
    app.memo.lineLimit = 0;
    MailSessions sessions(app);
    app.sessions = &sessions;
    app.mode = o.mode;
    app.delSpamChecked = true;
    app.moveSpamChecked = o.moveSpam;
    app.saveLog = true;
    app.logFileField = "Quillfence.log";
    app.settings.IPSave_Checked = o.ipList;
    app.settings.IPLan_Checked = o.ipNetworks;
    app.settings.IMAPFolder_Text = o.folder;
    CheckStarter starter(app);
    // Without a hook the check starts with N5Click; a hook starts it itself and can arm onDeletion
    // first.
    if (start)
        start(app, sessions, starter);
    else
        starter.N5Click();
    app.closeListTables();

    Checked c;
    // Rows are keyed by IDMESS and keep TYPE, DEL and ADETECT; summary lines go through
    // fromWin1251.
    for (int r = 0; r < app.RxMD1.rowCount(); ++r)
        c.rows[app.RxMD1.text(r, "IDMESS").toStdString()] = {app.RxMD1.integer(r, "TYPE"), app.RxMD1.boolean(r, "DEL"),
                                                            app.RxMD1.boolean(r, "ADETECT")};
    for (const QByteArray &l : app.SummaryLines)
        c.summary.push_back(fromWin1251(l).toStdString());
    c.memo = app.memo.lines();
    c.trayMark = app.TrayMark;
    return c;
}

CheckStart stopAtFirstDeletion(DeletionPorts &ui)
{
    return [&ui](AppCore &, MailSessions &, CheckStarter &starter) {
        // The outer StartBtnClick begins the check; the armed one clicks the same button again
        // when the first deletion shows.
        ui.onDeletion = [&starter] { starter.StartBtnClick(); };
        starter.StartBtnClick();
    };
}

CheckStart abortAtFirstDeletion(DeletionPorts &ui)
{
    return [&ui](AppCore &app, MailSessions &sessions, CheckStarter &starter) {
        // Aborting disconnects the sessions and sets the idle state directly, bypassing the
        // starter.
        ui.onDeletion = [&app, &sessions] {
            sessions.ForceDisconnect();
            SetIdleState(app);
        };
        starter.N5Click();
    };
}

} // namespace qf::test
