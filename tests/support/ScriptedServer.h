// A loopback server that plays a human-readable dialogue and records what the client sent.
// Script lines: "S: text" server line, "C: text" expected client line, "X" drop the
// connection, "PAUSE ms", "QUIET ms" a pause after which the client must not have sent
// anything the script has not yet taken (a client that does not wait for a reply), "BIGLINE
// n" a line of n 'x' characters, "#" comment. "\xHH" in S:/C: text is a byte. After the last step the server stays silent with the connection open.
// It is driven by the event loop of the thread it lives on, so a client that waits in a
// local event loop on the same thread talks to it.
#pragma once
#include "mail/LineTransport.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace qf::test {

class ScriptedServer : public QObject {
    Q_OBJECT
public:
    explicit ScriptedServer(QObject *parent = nullptr);
    ~ScriptedServer() override;

    // A script file of tests/fixtures/scenarios; a test failure (ADD_FAILURE) when it is
    // missing or malformed.
    bool loadScenario(const QString &fileName);
    // Script text; false (with scriptError()) on an unknown line.
    bool setScript(const QByteArray &script);
    QString scriptError() const { return scriptError_; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const;
    // Plain-TCP options for a client of this server, with a short read time-out.
    TransportOptions options(int timeoutMs = 3000) const;

    QList<QByteArray> received() const { return received_; }   // client lines, no CR LF
    // The first place where the client departed from the script (or sent lines after the
    // script ended); empty when it followed it.
    QString mismatch() const { return mismatch_; }
    bool finished() const { return step_ >= steps_.size(); }   // every step played
    int connections() const { return connections_; }

private:
    enum class Op { Send, Expect, Drop, Pause, Quiet, BigLine };
    struct Step {
        Op op;
        QByteArray text;
        qint64 number = 0;
        int lineNo = 0;
    };
    void onNewConnection();
    void onReadyRead();
    void run();

    QTcpServer *server_ = nullptr;
    QPointer<QTcpSocket> socket_;
    QList<Step> steps_;
    qsizetype step_ = 0;
    QList<QByteArray> pending_;
    QList<QByteArray> received_;
    QByteArray partial_;
    QString mismatch_;
    QString scriptError_;
    int connections_ = 0;
    bool paused_ = false;
};

} // namespace qf::test
