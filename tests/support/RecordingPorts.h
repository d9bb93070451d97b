// Ports that record what the engine shows, for tests of the driver and the sessions.
#pragma once
#include "engine/AppCore.h"
#include "engine/UiPorts.h"

#include <QStringList>
#include <QVector>

namespace qf::test {

// Implements all five port interfaces in one object so a single instance can stand in for every UI
// port; each override only records into a list or counter, and the visibility queries answer from
// fields a test sets beforehand.
struct RecordingPorts : StatusPort, PromptPort, NotifierPort, WindowsPort, DialUpPort {
    // memoOps encodes each memo call as one entry, "+line" for an append, "=line" for a replaced
    // last line, and "-first", "-last" or "clear", so a test can compare the edits in order.
    QVector<QByteArray> statusTexts, messages, memoOps;
    QVector<int> animations;
    QStringList sounds;
    QVector<bool> busyStates;
    QVector<int> selectedTabs;
    int tabCountUpdates = 0, statShows = 0, hangUps = 0, trayShows = 0, hintClears = 0;
    bool mainVisible = true, statVisible = false;
    QByteArray logField;

    void setStatusText(const QByteArray &t) override { statusTexts << t; }
    void memoAppended(const QByteArray &l) override { memoOps << "+" + l; }
    void memoLastReplaced(const QByteArray &l) override { memoOps << "=" + l; }
    void memoFirstRemoved() override { memoOps << "-first"; }
    void memoLastRemoved() override { memoOps << "-last"; }
    void memoCleared() override { memoOps << "clear"; }
    void showMessage(const QByteArray &t) override { messages << t; }
    void setTrayAnimation(int m) override { animations << m; }
    void showTrayIcon() override { ++trayShows; }
    void clearTrayHint() override { ++hintClears; }
    void playSoundAndWait(const QString &p) override { sounds << p; }
    void setBusyControls(bool busy) override { busyStates << busy; }
    void updateTabCounts() override { ++tabCountUpdates; }
    bool mainWindowVisible() const override { return mainVisible; }
    bool statWindowVisible() const override { return statVisible; }
    // Showing the statistics window also sets statVisible, so later statWindowVisible() calls
    // answer true.
    void showStatWindow() override { ++statShows; statVisible = true; }
    void selectStatTab(int tab) override { selectedTabs << tab; }
    void setLogFileField(const QByteArray &n) override { logField = n; }
    void hangUp() override { ++hangUps; }
};

// Shows the application's check on `ui`: status bar and memo, prompts, windows, tray. The
// dial-up port is left as it is.
inline void attachPorts(AppCore &app, RecordingPorts &ui)
{
    app.status = &ui;
    app.prompts = &ui;
    app.windows = &ui;
    app.notifier = &ui;
    // The memo takes its port through setPort rather than a field, so its edits also land in
    // memoOps.
    app.memo.setPort(&ui);
}

} // namespace qf::test
