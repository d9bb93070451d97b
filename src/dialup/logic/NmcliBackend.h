// Dial-up through NetworkManager's command-line tool: the entries are its mobile-broadband and
// PPPoE connection profiles, the numbers and the user name their settings. A password the
// user types is kept sealed by PasswordVault in a file of our own and handed to nmcli in a
// private password file at dial time, never on a command line.
#pragma once
#include "dialup/logic/DialBackend.h"

#include <QHash>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <memory>

class QTemporaryFile;

namespace qf {

class PasswordVault;
struct ProcessResult;

class NmcliBackend : public DialBackend {
    Q_OBJECT
public:
    NmcliBackend(PasswordVault &vault, QString loginFile, QString program = QStringLiteral("nmcli"),
                 QObject *parent = nullptr);
    ~NmcliBackend() override;
    // The file beside the per-user key that keeps the sealed dial-up passwords.
    static QString defaultLoginFile(const QString &keyFile);

    QVector<QByteArray> listEntries() override;
    DialParams readDialParams(const QByteArray &entry) override;
    bool storeDialParams(const QByteArray &entry, const DialParams &params) override;
    EntryProperties readEntryProperties(const QByteArray &entry) override;
    void dial(const QByteArray &entry, const QByteArray &number, const DialParams &params) override;
    void hangUp(const QByteArray &entry) override;
    int connectionState(const QByteArray &entry) override;
    QByteArray unavailableReason() override;
    // A `connection up` of ours is running.
    bool dialing() const { return dialProcess_ != nullptr; }

    // Limits of the nmcli runs: a query, and a whole dial (NetworkManager's own wait plus a margin).
    int queryTimeoutMs = 5000;
    int dialWaitSeconds = 60;
    int dialGuardMs = 70000;
    static constexpr int kHangUpWaitMs = 3000;

private:
    struct Profile {
        QString name;   // as NetworkManager spells it
        QString type;   // "gsm", "cdma", "pppoe"
    };
    Profile profile(const QByteArray &entry);
    ProcessResult run(const QStringList &args, int timeoutMs);
    QByteArray getValue(const Profile &p, const QString &property, bool secret);
    void onDialFinished(int exitCode, QProcess::ExitStatus status);
    void onDialError(QProcess::ProcessError error);
    void endDial();
    void reportFailure(int code, const QByteArray &text);
    void reportFailureLater(int code, const QByteArray &text);

    PasswordVault &vault_;
    QString loginFile_;
    QString program_;
    QHash<QByteArray, Profile> profiles_;   // by the Windows-1251 entry name
    QProcess *dialProcess_ = nullptr;
    std::unique_ptr<QTemporaryFile> passwordFile_;
    QTimer dialGuard_;
    QByteArray dialEntry_;
    int dialSerial_ = 0;   // raised by every dial and hang-up; a dial overtaken meanwhile gives up
};

// Splits one line of nmcli's terse output at its unescaped colons ("\:" and "\\" are literal).
QStringList splitTerseLine(const QString &line);

} // namespace qf
