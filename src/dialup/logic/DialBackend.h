// What the dial controller needs of the system's dial-up service: the entries, their login and
// numbers, a dial whose progress arrives later as state events, hang-up and the line's state.
// The program uses NetworkManager (NmcliBackend); tests script their own.
#pragma once
#include <QByteArray>
#include <QObject>
#include <QVector>

namespace qf {

// State codes of a dial's progress events. Failures carry their own error number (> 0) as the
// state code, with the error code set as well.
namespace DialState {
constexpr int OpenPort = 0;
constexpr int PortOpened = 1;
constexpr int ConnectDevice = 2;
constexpr int AuthStarted = 19;
constexpr int LogonNetwork = 21;
constexpr int Connected = 0x2000;
constexpr int Disconnected = 0x2001;
} // namespace DialState

// Error numbers the backends report for failed dials.
namespace DialError {
constexpr int EntryNotFound = 623;   // no such entry
constexpr int NoAnswer = 678;        // the dial timed out
constexpr int AuthFailed = 691;      // login refused or missing
constexpr int ServiceMissing = 711;  // the dial-up service (or its tool) is not there
constexpr int DialFailed = 651;      // any other failure the service reports
} // namespace DialError

// The login of an entry; texts are Windows-1251 like every engine text.
struct DialParams {
    QByteArray userName;
    QByteArray password;
};

struct EntryProperties {
    QByteArray canonicalNumber;
    QVector<QByteArray> alternateNumbers;
};

class DialBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DialBackend() override = default;

    // Names of all entries the service knows.
    virtual QVector<QByteArray> listEntries() = 0;
    // User name of the entry, and its password when the service keeps one (empty otherwise).
    virtual DialParams readDialParams(const QByteArray &entry) = 0;
    // Stores user name and password with the entry; false when the service refused.
    virtual bool storeDialParams(const QByteArray &entry, const DialParams &params) = 0;
    virtual EntryProperties readEntryProperties(const QByteArray &entry) = 0;
    // Returns at once; progress and the outcome arrive as stateChanged. A dial still pending
    // is ended first.
    virtual void dial(const QByteArray &entry, const QByteArray &number, const DialParams &params) = 0;
    // Ends a pending dial or the connection and waits at most 3000 ms for the line to go
    // down; state changes seen meanwhile are reported as stateChanged.
    virtual void hangUp(const QByteArray &entry) = 0;
    // DialState::Connected when the entry's line is up, else another state code.
    virtual int connectionState(const QByteArray &entry) = 0;
    // Empty while the service can dial; else why it cannot (its tool missing, the service not
    // running), one Windows-1251 line for the user.
    virtual QByteArray unavailableReason() { return {}; }

signals:
    // errorCode > 0 when the dial failed; statusText is Windows-1251.
    void stateChanged(int state, const QByteArray &statusText, int errorCode);
};

} // namespace qf
