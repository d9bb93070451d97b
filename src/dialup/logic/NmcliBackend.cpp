/*
 * Drives nmcli as child processes: short bounded runs for queries and settings, and one
 * asynchronous `connection up` per dial whose outcome arrives as stateChanged signals. Entry names
 * travel as Windows-1251 bytes and are converted to NetworkManager's Unicode names; profiles_
 * caches each name and type once it has been looked up. dial and hangUp both raise dialSerial_, so
 * a dial that is overtaken during one of its blocking queries returns without reporting anything.
 * endDial ends the running process and the guard timer. Failures map nmcli's exit code and message
 * text onto a DialError code and a status text.
 */
#include "dialup/logic/NmcliBackend.h"

#include "platform/BoundedProcess.h"
#include "platform/Codec.h"
#include "platform/IniFile.h"
#include "platform/PasswordVault.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace qf {

namespace {

// Only profiles of these types are listed as dial-up entries; listEntries skips all others.
bool isDialType(const QString &type)
{
    return type == QLatin1String("gsm") || type == QLatin1String("cdma")
           || type == QLatin1String("pppoe");
}

// The first non-empty line nmcli wrote, as a Windows-1251 text for the status memo.
QByteArray firstLine(const QByteArray &utf8)
{
    for (const QByteArray &l : utf8.split('\n')) {
        const QByteArray t = l.trimmed();
        if (!t.isEmpty())
            return toWin1251(QString::fromUtf8(t));
    }
    return {};
}

QByteArray withDetail(const char *text, const QByteArray &detailUtf8)
{
    const QByteArray detail = firstLine(detailUtf8);
    // For example, "Ошибка соединения" with the detail "Error: x" gives "Ошибка соединения: Error:
    // x"; an empty detail gives the bare text.
    return detail.isEmpty() ? w(text) : w(text) + ": " + detail;
}

const char *const kMissing = "Нет программы nmcli: NetworkManager не установлен";

// nmcli's exit codes: 3 time-out, 8 NetworkManager not running, 10 no such connection.
std::pair<int, QByteArray> failureOf(const ProcessResult &r)
{
    // The order matters: a process that never started or timed out is judged before its exit code,
    // and the message text is only looked at last.
    if (!r.started)
        return {DialError::ServiceMissing, w(kMissing)};
    if (r.timedOut)
        return {DialError::NoAnswer, w("Нет ответа: время ожидания истекло")};
    // stderr is preferred; stdout serves as the detail only when stderr is empty.
    const QByteArray err = r.err.isEmpty() ? r.out : r.err;
    if (r.exitCode == 8)
        return {DialError::ServiceMissing, withDetail("Служба NetworkManager не запущена", err)};
    if (r.exitCode == 10)
        return {DialError::EntryNotFound, withDetail("Соединение не найдено", err)};
    if (r.exitCode == 3)
        return {DialError::NoAnswer, withDetail("Нет ответа: время ожидания истекло", err)};
    const QByteArray lower = err.toLower();
    // This is a lower-case substring match on nmcli's English messages, which LC_ALL=C in run()
    // ensures.
    if (lower.contains("secret") || lower.contains("auth") || lower.contains("password"))
        return {DialError::AuthFailed, withDetail("Ошибка проверки имени и пароля", err)};
    return {DialError::DialFailed, withDetail("Ошибка соединения", err)};
}

} // namespace

QStringList splitTerseLine(const QString &line)
{
    // The list starts with one empty field so that fields.last() is always valid; an empty line
    // gives one empty field. For example, "a\:b:gsm" gives ["a:b", "gsm"], and a trailing lone
    // backslash is kept as a literal character.
    QStringList fields(QString{});
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u'\\' && i + 1 < line.size()) {
            fields.last() += line[++i];
        } else if (c == u':') {
            fields << QString();
        } else {
            fields.last() += c;
        }
    }
    return fields;
}

NmcliBackend::NmcliBackend(PasswordVault &vault, QString loginFile, QString program, QObject *parent)
    : DialBackend(parent), vault_(vault), loginFile_(std::move(loginFile)), program_(std::move(program))
{
    // The guard fires once; on time-out it kills the dial and reports NoAnswer. dialGuardMs lies
    // above dialWaitSeconds, so nmcli's own wait normally ends first.
    dialGuard_.setSingleShot(true);
    connect(&dialGuard_, &QTimer::timeout, this, [this] {
        endDial();
        reportFailure(DialError::NoAnswer, w("Нет ответа: время ожидания истекло"));
    });
}

NmcliBackend::~NmcliBackend()
{
    // Kills a dial that is still running, so no nmcli process outlives the backend.
    endDial();
}

QString NmcliBackend::defaultLoginFile(const QString &keyFile)
{
    // For example, the key file "/home/u/cfg/key" gives "/home/u/cfg/dialup-logins.ini".
    return QFileInfo(keyFile).absolutePath() + "/dialup-logins.ini";
}

ProcessResult NmcliBackend::run(const QStringList &args, int timeoutMs)
{
    // Plain messages and values whatever the user's language.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Fixing the locale also keeps the literal compares below ("running", "activated", "<hidden>")
    // and failureOf's text match valid.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return runBounded(program_, args, timeoutMs, ProcessOptions{env});
}

QByteArray NmcliBackend::unavailableReason()
{
    // "nmcli general" answers "running" while NetworkManager runs, exit code 8 when it does not.
    const ProcessResult r = run({"-t", "-f", "RUNNING", "general"}, queryTimeoutMs);
    // An empty result means that dial-up is available.
    if (!r.ok())
        return failureOf(r).second;
    if (r.out.trimmed() != "running")
        return w("Служба NetworkManager не запущена");
    return {};
}

QVector<QByteArray> NmcliBackend::listEntries()
{
    QVector<QByteArray> names;
    const ProcessResult r = run({"-t", "-f", "NAME,TYPE", "connection", "show"}, queryTimeoutMs);
    if (!r.ok())
        return names;
    for (const QString &line : QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = splitTerseLine(line);
        if (f.size() < 2 || !isDialType(f[1]))
            continue;
        const QByteArray name = toWin1251(f[0]);
        // Listing fills the cache, so later profile() lookups for these entries need no query.
        profiles_.insert(name, Profile{f[0], f[1]});
        names << name;
    }
    return names;
}

NmcliBackend::Profile NmcliBackend::profile(const QByteArray &entry)
{
    if (const auto it = profiles_.constFind(entry); it != profiles_.constEnd())
        return *it;
    // On a cache miss the type is queried. A failed query is not cached and leaves the type empty,
    // which callers treat as no such profile.
    Profile p{fromWin1251(entry), {}};
    const ProcessResult r = run({"-g", "connection.type", "connection", "show", "id", p.name},
                                queryTimeoutMs);
    if (r.ok()) {
        // Splitting at unescaped colons and joining with ':' removes nmcli's escapes, so "a\:b"
        // becomes "a:b".
        p.type = splitTerseLine(QString::fromUtf8(r.out).trimmed()).join(u':');
        profiles_.insert(entry, p);
    }
    return p;
}

QByteArray NmcliBackend::getValue(const Profile &p, const QString &property, bool secret)
{
    QStringList args;
    // With -s nmcli prints secrets instead of hiding them.
    if (secret)
        args << "-s";
    args << "-g" << property << "connection" << "show" << "id" << p.name;
    const ProcessResult r = run(args, queryTimeoutMs);
    if (!r.ok())
        return {};
    const QString v = splitTerseLine(QString::fromUtf8(r.out).trimmed()).join(u':');
    // "<hidden>" (a secret not shown) and "--" (an unset value) both read as empty.
    if (v == QLatin1String("<hidden>") || v == QLatin1String("--"))
        return {};
    return toWin1251(v);
}

DialParams NmcliBackend::readDialParams(const QByteArray &entry)
{
    DialParams params;
    const Profile p = profile(entry);
    if (p.type.isEmpty())
        return params;
    params.userName = getValue(p, p.type + ".username", false);
    QByteArray clear;
    const QByteArray sealed = IniFile::read(loginFile_).value(entry, "Password");
    // The sealed password from our own file wins whenever the vault opens it with any result but
    // Failed; otherwise NetworkManager's stored secret is used.
    if (!sealed.isEmpty() && vault_.unprotect(sealed, &clear) != PasswordVault::OpenResult::Failed)
        params.password = clear;
    else
        params.password = getValue(p, p.type + ".password", true);
    return params;
}

bool NmcliBackend::storeDialParams(const QByteArray &entry, const DialParams &params)
{
    const Profile p = profile(entry);
    if (p.type.isEmpty())
        return false;
    // The user name is no secret and belongs to the profile; the password stays off every
    // command line and is kept sealed here.
    const ProcessResult r = run({"connection", "modify", "id", p.name, p.type + ".username",
                                 fromWin1251(params.userName)},
                                queryTimeoutMs);
    QByteArray sealed;
    if (!vault_.protect(params.password, &sealed))
        return false;
    return IniFile::writeValue(loginFile_, entry, "Password", sealed) && r.ok();
}

EntryProperties NmcliBackend::readEntryProperties(const QByteArray &entry)
{
    EntryProperties props;
    const Profile p = profile(entry);
    // PPPoE has no number; NetworkManager keeps no alternate numbers.
    if (p.type == QLatin1String("gsm") || p.type == QLatin1String("cdma"))
        props.canonicalNumber = getValue(p, p.type + ".number", false);
    return props;
}

// The password line in a pipe whose read end nmcli inherits and opens as /dev/fd/N: the secret
// never touches a disk, so no kill or crash can leave it behind. The whole line fits in the
// pipe's buffer, and the write end is closed before nmcli starts, so nmcli reads it to its
// end. Returns the read end, -1 on failure.
int NmcliBackend::passwordPipe(const QByteArray &line)
{
    int fds[2];
    // Both ends start close-on-exec, so no child inherits either end until the read end's flag is
    // cleared below.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    const ssize_t n = ::write(fds[1], line.constData(), size_t(line.size()));
    ::close(fds[1]);
    // Only the read end passes to nmcli; every other child gets none.
    if (n != line.size() || ::fcntl(fds[0], F_SETFD, 0) != 0) {
        ::close(fds[0]);
        return -1;
    }
    return fds[0];
}

void NmcliBackend::reportFailure(int code, const QByteArray &text)
{
    // The failure code is passed both as the state and as the error code.
    emit stateChanged(code, text, code);
}

void NmcliBackend::reportFailureLater(int code, const QByteArray &text)
{
    // dial() returns before its outcome is reported, even when it fails at once.
    QMetaObject::invokeMethod(this, [this, code, text] { reportFailure(code, text); },
                              Qt::QueuedConnection);
}

void NmcliBackend::dial(const QByteArray &entry, const QByteArray &number, const DialParams &params)
{
    // Any earlier dial is ended first, so at most one `connection up` runs.
    endDial();
    // This dial's serial; each later check compares it with dialSerial_ to see whether a hang-up
    // or a newer dial has overtaken it.
    const int serial = ++dialSerial_;
    // Remembered so that hangUp with an empty entry can take this connection down.
    dialEntry_ = entry;
    if (entry.isEmpty()) {
        reportFailureLater(DialError::EntryNotFound, w("Соединение не найдено"));
        return;
    }
    const QString name = fromWin1251(entry);
    // The type is queried again even when it is cached, which also confirms that the profile still
    // exists before dialling.
    const ProcessResult found = run({"-g", "connection.type", "connection", "show", "id",
                                     profiles_.value(entry, Profile{name, {}}).name},
                                    queryTimeoutMs);
    // The windows stay live while nmcli answers; a hang-up meanwhile ends this dial.
    if (serial != dialSerial_)
        return;
    if (!found.ok()) {
        const auto [code, text] = failureOf(found);
        reportFailureLater(code, text);
        return;
    }
    // The fresh type replaces the cached one, keeping the cached name when there is one.
    Profile p = profiles_.value(entry, Profile{name, {}});
    p.type = splitTerseLine(QString::fromUtf8(found.out).trimmed()).join(u':');
    profiles_.insert(entry, p);

    // A number is applied only when it is non-empty and the profile is gsm or cdma; PPPoE dials
    // without one.
    if (!number.isEmpty() && (p.type == QLatin1String("gsm") || p.type == QLatin1String("cdma"))) {
        // The number of this dial only; the stored profile keeps its own.
        const ProcessResult set = run({"connection", "modify", "--temporary", "id", p.name,
                                       p.type + ".number", fromWin1251(number)},
                                      queryTimeoutMs);
        // Same overtaken-dial check after the second blocking run.
        if (serial != dialSerial_)
            return;
        if (!set.ok()) {
            const auto [code, text] = failureOf(set);
            reportFailureLater(code, text);
            return;
        }
    }

    // nmcli waits dialWaitSeconds on its own; dialGuard_ below is the outer limit.
    QStringList args{"--wait", QString::number(dialWaitSeconds), "connection", "up", "id", p.name};
    int passwordFd = -1;
    // A password is passed only when one is given and the type is known, because the type names
    // the setting it goes to.
    if (!params.password.isEmpty() && !p.type.isEmpty()) {
        // nmcli reads the secret as a "setting:value" line: a line break would end the
        // password there and start a line of its own.
        if (params.password.contains('\n') || params.password.contains('\r')) {
            reportFailureLater(DialError::AuthFailed,
                               w("Пароль содержит перевод строки, NetworkManager не может его "
                                 "принять: введите пароль заново"));
            return;
        }
        // The line reads "<type>.password:<password>", ending in a newline, in UTF-8; for example
        // "gsm.password:secret".
        passwordFd = passwordPipe((p.type + ".password:").toUtf8() + fromWin1251(params.password).toUtf8() + "\n");
        if (passwordFd < 0) {
            reportFailureLater(DialError::DialFailed, w("Не удалось передать пароль программе nmcli"));
            return;
        }
        args << "passwd-file" << QStringLiteral("/dev/fd/%1").arg(passwordFd);
    }

    // The process is parented to this backend; endDial both kills it and deletes it.
    dialProcess_ = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    dialProcess_->setProcessEnvironment(env);
    // A successful start reports two progress states in a row.
    connect(dialProcess_, &QProcess::started, this, [this] {
        emit stateChanged(DialState::PortOpened, {}, 0);
        emit stateChanged(DialState::ConnectDevice, {}, 0);
    });
    connect(dialProcess_, &QProcess::finished, this, &NmcliBackend::onDialFinished);
    connect(dialProcess_, &QProcess::errorOccurred, this, &NmcliBackend::onDialError);
    // The guard starts before the process, so a start that hangs is also bounded.
    dialGuard_.start(dialGuardMs);
    // A failed start arrives as errorOccurred(FailedToStart) and is handled in onDialError.
    dialProcess_->start(program_, args);
    // nmcli holds its own copy of the read end from the fork on; ours goes at once.
    if (passwordFd >= 0)
        ::close(passwordFd);
}

void NmcliBackend::onDialFinished(int exitCode, QProcess::ExitStatus status)
{
    // The result is built by hand so that failureOf can classify a dial the same way as a bounded
    // run.
    ProcessResult r;
    r.started = true;
    r.exitCode = exitCode;
    r.crashed = status == QProcess::CrashExit;
    r.out = dialProcess_->readAllStandardOutput();
    r.err = dialProcess_->readAllStandardError();
    // endDial comes before the signal, so dialing() already reads false when listeners react. The
    // finished process is deleted later, not inside its own signal.
    endDial();
    if (r.ok()) {
        emit stateChanged(DialState::Connected, w("Соединение установлено"), 0);
        return;
    }
    const auto [code, text] = failureOf(r);
    reportFailure(code, text);
}

void NmcliBackend::onDialError(QProcess::ProcessError error)
{
    if (error != QProcess::FailedToStart)
        return;   // a crash also ends in finished()
    endDial();
    reportFailure(DialError::ServiceMissing, w(kMissing));
}

void NmcliBackend::endDial()
{
    // The guard is stopped even when no process is running.
    dialGuard_.stop();
    if (!dialProcess_)
        return;
    QProcess *p = dialProcess_;
    dialProcess_ = nullptr;
    // Disconnecting first keeps the kill below from reaching onDialFinished or onDialError.
    p->disconnect(this);
    if (p->state() != QProcess::NotRunning) {
        p->kill();
        // Waits at most one second for the killed process.
        p->waitForFinished(1000);
    }
    // Deleted later because endDial can run inside this process's own signal.
    p->deleteLater();
}

void NmcliBackend::hangUp(const QByteArray &entry)
{
    // Read before endDial, which clears dialProcess_.
    const bool wasDialing = dialProcess_ != nullptr;
    // Raising the serial makes a dial() that is blocked in one of its queries return silently.
    ++dialSerial_;
    endDial();
    const QByteArray which = entry.isEmpty() ? dialEntry_ : entry;
    bool down = false;
    if (!which.isEmpty()) {
        const QString name = profiles_.value(which, Profile{fromWin1251(which), {}}).name;
        // nmcli's own wait (kHangUpWaitMs / 1000, i.e. 3 seconds) and the run's limit (3000 ms)
        // match.
        down = run({"--wait", QString::number(kHangUpWaitMs / 1000), "connection", "down", "id", name},
                   kHangUpWaitMs).ok();
    }
    // Disconnected is reported only when a dial was ended or a connection went down; a hang-up
    // with nothing up emits nothing.
    if (wasDialing || down)
        emit stateChanged(DialState::Disconnected, w("Связь разорвана"), 0);
}

int NmcliBackend::connectionState(const QByteArray &entry)
{
    const ProcessResult r = run({"-t", "-f", "NAME,STATE", "connection", "show", "--active"},
                                queryTimeoutMs);
    // A failed query reads as Disconnected.
    if (!r.ok())
        return DialState::Disconnected;
    const QString name = profiles_.value(entry, Profile{fromWin1251(entry), {}}).name;
    for (const QString &line : QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = splitTerseLine(line);
        // Only the first two fields are compared: the connection's name and its state.
        if (f.size() >= 2 && f[0] == name) {
            // Any other state of the connection, such as "deactivating", falls through to
            // Disconnected.
            if (f[1] == QLatin1String("activated"))
                return DialState::Connected;
            if (f[1] == QLatin1String("activating"))
                return DialState::ConnectDevice;
        }
    }
    return DialState::Disconnected;
}

} // namespace qf
