// One running copy per program folder: a lock file in the home folder guards it, and a local
// socket named after the program and its home lets a second start bring the first copy's
// window forward. Copies with different home folders run side by side.
#pragma once
#include <QLockFile>
#include <QObject>
#include <memory>

class QLocalServer;

namespace qf {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString &home, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this copy now holds the home folder.
    bool acquire();
    // After acquire() failed: true when another copy holds the folder, false when the lock file
    // could not be written at all (a full disk, no right to write): no copy holds it then.
    bool heldByAnother() const;
    QString lockFilePath() const { return lockPath_; }
    // Asks the copy that holds the home folder to show its window; true if it answered.
    // `token` is the desktop's activation token given to this start (Wayland's
    // XDG_ACTIVATION_TOKEN, X11's DESKTOP_STARTUP_ID), which lets the other copy take the focus.
    bool activateRunning(const QByteArray &token = QByteArray());
    // The activation token this start was given, read before the platform takes it away.
    static QByteArray startToken();
    // Starts listening for later starts (GUI copies only).
    void listen();

    QString serverName() const { return serverName_; }

signals:
    // Another start asked for the window; `token` as passed to activateRunning().
    void activationRequested(const QByteArray &token);

private:
    QString serverName_;
    QString lockPath_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer *server_ = nullptr;
};

} // namespace qf
