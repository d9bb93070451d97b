#include "dialup/logic/DialController.h"

#include "dialup/logic/DialNumbers.h"
#include "engine/CheckCycle.h"
#include "engine/MailboxSessions.h"
#include "platform/Codec.h"

namespace qf {

DialController::DialController(AppCore &app, DialBackend &backend, DialLoginPort &login,
                               RunCheck runCheck, bool &dialWanted, int &dialAttempts,
                               QObject *parent)
    : QObject(parent), app_(app), backend_(backend), login_(login), runCheck_(std::move(runCheck)),
      DialWanted(dialWanted), DialAttempts(dialAttempts)
{
    DialTimer.setInterval(5000);
    DialTimer.setSingleShot(true);
    connect(&DialTimer, &QTimer::timeout, this, &DialController::onDialTimer);
    connect(&backend_, &DialBackend::stateChanged, this, &DialController::onStateChanged);
    app_.dialUp = this;
}

DialController::~DialController()
{
    if (app_.dialUp == this)
        app_.dialUp = nullptr;
}

void DialController::selectEntry(const QByteArray &name)
{
    entry_.name = name;
    entry_.params = backend_.readDialParams(name);
    entry_.properties = backend_.readEntryProperties(name);
    readDialNumbers(app_.paths.settingsFile, name, app_.settings);
}

bool DialController::storeLogin(const DialParams &params)
{
    entry_.params = params;
    return backend_.storeDialParams(entry_.name, params);
}

QVector<QByteArray> DialController::fillNumberList()
{
    RunningSettings &s = app_.settings;
    QVector<QByteArray> list;
    if (s.DialNumCount != 0) {
        for (int i = 0; i < s.DialNumCount && i < s.DialNumbers.size(); ++i)
            if (!s.DialNumbers[i].isEmpty())
                list << s.DialNumbers[i];
    } else {
        entry_.params = backend_.readDialParams(entry_.name);
        entry_.properties = backend_.readEntryProperties(entry_.name);
        // An entry without a number of its own adds no empty line, which would be written
        // and then dropped again at every filling.
        if (!entry_.properties.canonicalNumber.isEmpty())
            list << entry_.properties.canonicalNumber;
        for (const QByteArray &n : entry_.properties.alternateNumbers)
            if (!n.isEmpty())
                list << n;
    }
    if (list.size() != s.DialNumCount) {
        writeDialNumbers(app_.paths.settingsFile, entry_.name, list);
        readDialNumbers(app_.paths.settingsFile, entry_.name, s);
    }
    return list;
}

void DialController::StartDialUp(CheckSource source)
{
    holdsBusy_ = true;
    // Without the service no dial can start, and no retry would change that.
    const QByteArray missing = backend_.unavailableReason();
    if (!missing.isEmpty()) {
        app_.memo.AddStatusLine(w("Удаленное соединение невозможно: ") + missing);
        dialInProgress_ = false;
        giveUp();
        return;
    }
    if (backend_.connectionState(entry_.name.isEmpty() ? app_.settings.DialUpName_Text : entry_.name)
        == DialState::Connected) {
        holdsBusy_ = false;
        runCheck_(source);
        return;
    }
    // The windows stay live while the service answers; "Стоп" meanwhile ends the request.
    if (!DialWanted)
        return;
    DialSource = source;
    ++DialAttempts;

    const QByteArray &wanted = app_.settings.DialUpName_Text;
    if (entry_.name != wanted && backend_.listEntries().contains(wanted))
        selectEntry(wanted);
    if (!DialWanted)
        return;

    if (entry_.params.password.isEmpty()) {
        DialParams p = entry_.params;
        // Cancelled: no dial and no check; the request stays wanted until "Стоп".
        if (!login_.askLogin(p.userName, p.password))
            return;
        storeLogin(p);
        if (!DialWanted)
            return;
    }

    const QByteArray number = chooseNumber();
    app_.memo.AddStatusLine(w("Соедининие по номеру ") + number);
    dialInProgress_ = true;
    backend_.dial(entry_.name, applyDialMode(number, app_.settings.PDial_Checked), entry_.params);
}

QByteArray DialController::chooseNumber()
{
    const RunningSettings &s = app_.settings;
    const int count = qMin(s.DialNumCount, RunningSettings::kMaxDialNumbers);
    if (count <= 0)
        return entry_.properties.canonicalNumber;
    if (numberPosition_ >= count)
        numberPosition_ = 0;
    ++numberPosition_;
    const QByteArray number = s.DialNumbers.value(numberPosition_ - 1);
    // A position left empty in the settings file dials the entry's own number.
    return number.isEmpty() ? entry_.properties.canonicalNumber : number;
}

void DialController::onStateChanged(int state, const QByteArray &statusText, int errorCode)
{
    switch (state) {
    case DialState::PortOpened:
        app_.memo.AddStatusLine(w("Порт открыт"));
        app_.setStatusText(w("Соединение с ") + entry_.name);
        return;
    case DialState::ConnectDevice:
        app_.memo.AddStatusLine(w("Набор номера"));
        return;
    case DialState::AuthStarted:
        app_.memo.AddStatusLine(w("Проверка имени и пароля"));
        return;
    case DialState::LogonNetwork:
        app_.memo.AddStatusLine(w("Вход в сеть"));
        return;
    case DialState::Connected:
        // Only the dial of a wanted request starts a check, and only once: a service that
        // reports the connection again must not run a second check.
        if (!DialWanted || !dialInProgress_)
            return;
        dialInProgress_ = false;
        holdsBusy_ = false;
        app_.memo.AddStatusLine(w("Соединение установлено"));
        runCheck_(DialSource);
        HangUpAfterCheck(app_);
        return;
    case DialState::Disconnected:
        app_.memo.AddStatusLine(w("Связь разорвана"));
        app_.setStatusText(w("Ожидание"));
        return;
    default:
        break;
    }
    if ((state >= 0 && state <= 18) || state == 20 || state == 601)
        return;

    app_.memo.AddStatusLine(statusText);
    if (errorCode > 0) {
        dialInProgress_ = false;
        backend_.hangUp(entry_.name);
    }
    if (!DialWanted)
        return;
    // A dial that could not start (no service, no such entry) fails the same way every time.
    if (errorCode == DialError::ServiceMissing || errorCode == DialError::EntryNotFound) {
        giveUp();
        return;
    }
    retryOrGiveUp();
}

void DialController::retryOrGiveUp()
{
    const int limit = app_.settings.DCount_Value;
    if (limit == 0 || limit > DialAttempts) {
        DialTimer.start();
        return;
    }
    giveUp();
}

void DialController::giveUp()
{
    DialWanted = false;
    holdsBusy_ = false;
    SetIdleState(app_);
    // The periodic timer as at the end of a check cycle.
    app_.Timer1.setInterval(qBound(1, app_.stimeMinutes, 1440) * 60000);
    if (app_.runningMark == 1)
        app_.Timer1.start();
    else
        app_.Timer1.stop();
}

void DialController::onDialTimer()
{
    DialTimer.stop();
    // A request stopped meanwhile dials no more.
    if (!DialWanted)
        return;
    StartDialUp(DialSource);
}

void DialController::hangUp()
{
    DialWanted = false;
    DialTimer.stop();
    dialInProgress_ = false;
    backend_.hangUp(entry_.name);
}

void DialController::BreakConnection()
{
    DialWanted = false;
    DialTimer.stop();
    dialInProgress_ = false;
    holdsBusy_ = false;
    if (app_.sessions)
        app_.sessions->ForceDisconnect();
    SetIdleState(app_);
    backend_.hangUp(entry_.name);
}

void DialController::stop()
{
    DialWanted = false;
    DialTimer.stop();
    if (dialInProgress_) {
        dialInProgress_ = false;
        backend_.hangUp(entry_.name);
    }
    // A running check ends itself at its next boundary; a request still dialling, waiting to
    // retry or held by a cancelled login box has nothing else to end it.
    if (holdsBusy_ && !app_.cycleActive)
        SetIdleState(app_);
    holdsBusy_ = false;
}

} // namespace qf
