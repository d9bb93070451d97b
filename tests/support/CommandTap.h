// A loopback TCP proxy in the test's own thread that shows the test every line the client
// sends before passing it on, so a test can act at an exact point of a dialogue: look at the
// disk when "QUIT" arrives, kill the client there, or hold the line back from the server.
// One client connection at a time; it lives on the event loop of the thread that made it.
#pragma once
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace qf::test {

class CommandTap : public QObject {
    Q_OBJECT
public:
    CommandTap(const QString &targetHost, quint16 targetPort, QObject *parent = nullptr);
    ~CommandTap() override;

    quint16 port() const;   // 0 when it could not listen

    enum class Pass { Forward, Hold };
    // Called with each client line (no CR LF) before it is passed on. Hold: this line and
    // everything the client sends after it never reach the server.
    std::function<Pass(const QByteArray &line)> onClientLine;
    // Called with each chunk the server sends, before it is passed to the client.
    std::function<void(const QByteArray &chunk)> onServerData;

private:
    void onNewConnection();
    void fromClient();
    void fromServer();

    QString host_;
    quint16 targetPort_;
    QTcpServer *server_ = nullptr;
    QPointer<QTcpSocket> client_;
    QPointer<QTcpSocket> upstream_;
    QByteArray partial_;
    QByteArray waiting_;   // client bytes passed on before the upstream connection is up
    bool holding_ = false;
};

} // namespace qf::test
