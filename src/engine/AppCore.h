// The application object: everything the windows and the engine share — paths, running
// settings, tables, run state, the mirrored main-window choices, Timer1 and the ports.
// Windows get a reference; nothing here is global.
#pragma once
#include "data/ListTables.h"
#include "data/MemTable.h"
#include "data/QuarantineStore.h"
#include "data/Settings.h"
#include "engine/StatusMemo.h"
#include "engine/learning/CheckLearning.h"
#include "engine/signin/OAuthTokenCache.h"
#include "platform/AppPaths.h"
#include "platform/PasswordVault.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <memory>

namespace qf {

class StatusPort;
class PromptPort;
class NotifierPort;
class WindowsPort;
class DialUpPort;
class MailboxSessions;

// Which entry started a check; decides all mailboxes or one, and how a stop acts.
enum class CheckSource { StartBtn, Timer1, N5, StatView, ChkOneMail };

class AppCore : public QObject {
    Q_OBJECT
public:
    explicit AppCore(AppPaths paths, QObject *parent = nullptr);
    ~AppCore() override;

    const AppPaths paths;
    PasswordVault vault;
    RunningSettings settings;
    int TodayDayNumber = 0;

    // Tables
    MemTable MailBoxMT;
    MemTable MyMesList;
    MemTable BoxContent;
    MemTable RxMD1;
    ListTables lists;
    QuarantineStore quarantine;    // copies of deleted messages, in the program folder
    // Access tokens of the program's own OAuth2 sign-in, for this run only.
    signin::OAuthTokenCache oauthTokens;

    // Run state
    bool CheckRunning = false;
    bool cycleActive = false;      // a RunCheckCycle is on the stack
    bool quitRequested = false;    // the main window closed during a check
    int runningMark = 0;           // StartBtn's Tag: 1 while periodic checking is on
    int startedMark = 0;           // MainForm's Tag: 1 after the start-up tick
    CheckSource checkSource = CheckSource::N5;
    int currentMailbox = -1;       // the current row of MailBoxMT
    int TrayMark = 0;
    bool MyMailFlag = false;
    QVector<QByteArray> SummaryLines;
    int SpamCount = 0;
    int PassedCount = 0;
    // Session counters of the mailbox being checked
    int MessageCount = 0;
    int SuspectedCount = 0;
    int SessionSpamCount = 0;
    int DeletedCount = 0;

    // The main window's choices, kept current by its controls; read anew per message.
    int mode = 0;                  // sPanel1's Tag: 0 learning, 1 black-list, 2 white-list-only
    bool rulesOn = false;          // sRulCheck
    bool delSpamChecked = false;   // DelSpam
    bool delSpamEnabled = true;
    bool moveSpamChecked = false;  // MoveSpam
    bool saveLog = false;          // SaveLog
    QByteArray logFileField;       // FName1's text
    int stimeMinutes = 5;          // stime

    QTimer Timer1;
    StatusMemo memo;

    // The learning filter: its store (read on first use) and the headers rows were judged on.
    learning::Learner &learner();
    learning::RecentHeaders recentHeaders;
    // Writes what was learned; a failure is shown as a message.
    void saveLearning();

    // Ports (owned elsewhere)
    StatusPort *status = nullptr;
    PromptPort *prompts = nullptr;
    NotifierPort *notifier = nullptr;
    WindowsPort *windows = nullptr;
    DialUpPort *dialUp = nullptr;
    MailboxSessions *sessions = nullptr;

    // Re-reads the running settings from the settings file.
    void reloadSettings();
    // Main window creation steps: settings, today, data folder, mailbox table and upgrade,
    // MyMesList; the statistics window's list-file preparation. Returns false when the
    // mailbox file could not be read (already reported).
    bool loadAtStart();
    // Program end: every open list table closed (saved) whatever its count.
    void closeListTables() { lists.closeAll(); saveLearning(); }

    void setStatusText(const QByteArray &text);
    void showMessage(const QByteArray &text);
    QString logFilePath() const;
    QByteArray mailboxText(int row, const char *field) const;

signals:
    void statusTextChanged(const QByteArray &text);

private:
    std::unique_ptr<learning::Learner> learner_;
};

} // namespace qf
