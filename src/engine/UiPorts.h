// The small interfaces through which the engine reaches the screen. Windows implement them;
// the headless check and the tests pass their own. No widget type appears here.
#pragma once
#include <QByteArray>
#include <QString>

namespace qf {

// The main window's status bar (panel 1) and the statistics window's status memo.
class StatusPort {
public:
    virtual ~StatusPort() = default;
    // Sets the status bar's state text and repaints it at once (a blocking call follows).
    virtual void setStatusText(const QByteArray &text) = 0;
    // The memo changed: one line appended, the last one replaced, the first removed, cleared.
    virtual void memoAppended(const QByteArray &line) = 0;
    virtual void memoLastReplaced(const QByteArray &line) = 0;
    virtual void memoFirstRemoved() = 0;
    virtual void memoLastRemoved() = 0;
    virtual void memoCleared() = 0;
};

// Message boxes and questions.
class PromptPort {
public:
    virtual ~PromptPort() = default;
    virtual void showMessage(const QByteArray &text) = 0;
};

// Tray icon, hint and sound.
class NotifierPort {
public:
    virtual ~NotifierPort() = default;
    // 0: animation off; 1: the "OK" frames; 2: the spam frames.
    virtual void setTrayAnimation(int trayMark) = 0;
    virtual void showTrayIcon() = 0;
    virtual void clearTrayHint() = 0;
    // Plays a wave file and returns when it has played to the end.
    virtual void playSoundAndWait(const QString &path) = 0;
};

// What the engine asks of the windows: busy/idle controls and the statistics window.
class WindowsPort {
public:
    virtual ~WindowsPort() = default;
    // Tray items N5/N7, the statistics window's sButton6 caption, sButton4 and N7.
    virtual void setBusyControls(bool busy) = 0;
    virtual void updateTabCounts() = 0;
    virtual bool mainWindowVisible() const = 0;
    virtual bool statWindowVisible() const = 0;
    virtual void showStatWindow() = 0;
    // 0: "Нераспознанные / СПАМ", 1: "Пропущенные сообщения".
    virtual void selectStatTab(int tab) = 0;
    // Writes the log-file field (FName1) when the driver finds it empty.
    virtual void setLogFileField(const QByteArray &name) = 0;
};

// Hands over to dial-up and back (the dial-up subsystem plugs in here).
class DialUpPort {
public:
    virtual ~DialUpPort() = default;
    virtual void hangUp() = 0;
};

} // namespace qf
