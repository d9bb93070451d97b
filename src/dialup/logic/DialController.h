// Dials the configured entry before a check, retries on failure with the numbers in turn,
// runs the check once the line is up and hangs up afterwards. No widgets: the login box is a
// port, the check itself a callback, and the backend is the system's dial-up service.
#pragma once
#include "dialup/logic/DialBackend.h"
#include "engine/AppCore.h"
#include "engine/UiPorts.h"

#include <QTimer>

#include <functional>

namespace qf {

// The modal login box asked for when the entry keeps no password.
class DialLoginPort {
public:
    virtual ~DialLoginPort() = default;
    // Prefilled with `userName`; false when the user cancelled.
    virtual bool askLogin(QByteArray &userName, QByteArray &password) = 0;
};

class DialController : public QObject, public DialUpPort {
    Q_OBJECT
public:
    // Runs the check cycle for a source (the caller is already busy).
    using RunCheck = std::function<void(CheckSource)>;

    // `dialWanted` and `dialAttempts` are the request's values that the ways into a check set;
    // they live with those entries. The controller becomes the AppCore's dial-up port.
    DialController(AppCore &app, DialBackend &backend, DialLoginPort &login, RunCheck runCheck,
                   bool &dialWanted, int &dialAttempts, QObject *parent = nullptr);
    ~DialController() override;

    // The hand-over of a check start when dial-up is configured.
    void StartDialUp(CheckSource source);
    // HangUpAfterCheck's hang-up: the request is done and the line goes down.
    void hangUp() override;
    // "Разорв. соед." of the statistics window.
    void BreakConnection();
    // "Стоп": no further check or retry for this request; a dial in progress is ended and,
    // when no check runs, the windows go idle.
    void stop();

    // The entry the controller dials (the phone-book entry of the settings page as well).
    struct Entry {
        QByteArray name;
        DialParams params;
        EntryProperties properties;
    };
    const Entry &entry() const { return entry_; }
    // The service itself, for the entry list of the settings page.
    DialBackend &backend() { return backend_; }
    // Makes `name` the entry: reads its login, properties and numbers from the settings file.
    void selectEntry(const QByteArray &name);
    // Gives a login to the entry and stores it with the entry.
    bool storeLogin(const DialParams &params);
    // The entry's numbers for the list of the settings page: the settings file's when it has
    // any, else the entry's own (canonical first), which are then copied to the settings file.
    QVector<QByteArray> fillNumberList();

    QTimer DialTimer;
    CheckSource DialSource = CheckSource::N5;
    int numberPosition() const { return numberPosition_; }
    bool dialInProgress() const { return dialInProgress_; }

private:
    void onStateChanged(int state, const QByteArray &statusText, int errorCode);
    void onDialTimer();
    void retryOrGiveUp();
    void giveUp();
    QByteArray chooseNumber();

    AppCore &app_;
    DialBackend &backend_;
    DialLoginPort &login_;
    RunCheck runCheck_;
    bool &DialWanted;
    int &DialAttempts;
    Entry entry_;
    int numberPosition_ = 0;        // the number dialled last; kept from one check to the next
    bool dialInProgress_ = false;   // a dial of this request waits for its outcome
    bool holdsBusy_ = false;        // the windows are busy for a request that has no check yet
};

} // namespace qf
