/*
 * Implements the scripted loopback server. setScript parses the script text into a list of steps,
 * the first accepted connection becomes the single dialogue socket, and run() walks the steps from
 * step_ until it has to wait. onReadyRead splits the client's bytes into lines without CR or LF,
 * keeping each in received_ and queueing it in pending_ for Expect steps. Pause and Quiet steps
 * stop the walk through paused_ and resume it from a single-shot timer, so all progress happens on
 * the event loop. Only the first departure from the script is kept in mismatch_.
 */
#include "support/ScriptedServer.h"

#include "support/QtApp.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

namespace qf::test {

namespace {

// Turns each "\xHH" into the byte with that hex value and copies every other byte unchanged, e.g.
// "a\x41" becomes "aA"; a "\x" with fewer than two characters after it, or with non-hex digits
// such as "\xZZ", is copied literally.
QByteArray unescape(const QByteArray &text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == '\\' && i + 3 < text.size() && text.at(i + 1) == 'x') {
            bool ok = false;
            const int v = text.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out += char(v);
                i += 3;
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

} // namespace

ScriptedServer::ScriptedServer(QObject *parent) : QObject(parent)
{
    ensureApp();
    server_ = new QTcpServer(this);
    // Port 0 lets the system pick a free port; port() reads the chosen one back from the listening
    // server.
    server_->listen(QHostAddress::LocalHost, 0);
    connect(server_, &QTcpServer::newConnection, this, &ScriptedServer::onNewConnection);
}

ScriptedServer::~ScriptedServer()
{
    if (socket_)
        socket_->abort();
}

quint16 ScriptedServer::port() const
{
    return server_->serverPort();
}

TransportOptions ScriptedServer::options(int timeoutMs) const
{
    TransportOptions o;
    o.host = host();
    o.port = port();
    o.tls = false;
    o.timeoutMs = timeoutMs;
    return o;
}

bool ScriptedServer::loadScenario(const QString &fileName)
{
    QFile file(QStringLiteral(QF_FIXTURES_DIR "/scenarios/") + fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot open scenario " << fileName.toStdString();
        return false;
    }
    if (!setScript(file.readAll())) {
        ADD_FAILURE() << fileName.toStdString() << ": " << scriptError_.toStdString();
        return false;
    }
    return true;
}

bool ScriptedServer::setScript(const QByteArray &script)
{
    steps_.clear();
    step_ = 0;
    // Splitting on LF and chopping a trailing CR accepts files with either line ending; lineNo
    // counts every raw line, blanks and comments included, so errors and mismatches name the
    // file's own line.
    const QList<QByteArray> lines = script.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        const int lineNo = int(i + 1);
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith("S:") || line.startsWith("C:")) {
            QByteArray text = line.mid(2);
            // Only one space after the prefix is dropped, so "S: OK" sends "OK" while "S:  OK"
            // keeps one leading space.
            if (text.startsWith(' '))
                text.remove(0, 1);
            steps_.append({line.startsWith('S') ? Op::Send : Op::Expect, unescape(text), 0, lineNo});
        } else if (line.trimmed() == "X") {
            steps_.append({Op::Drop, {}, 0, lineNo});
        } else if (line.startsWith("PAUSE ") || line.startsWith("QUIET ") || line.startsWith("BIGLINE ")) {
            bool ok = false;
            // The number is what follows the first space, e.g. "PAUSE 250" gives 250; a negative
            // or non-numeric value rejects the whole script.
            const qint64 n = line.mid(line.indexOf(' ') + 1).trimmed().toLongLong(&ok);
            if (!ok || n < 0) {
                scriptError_ = QStringLiteral("line %1: bad number").arg(lineNo);
                return false;
            }
            const Op op = line.startsWith('P') ? Op::Pause : line.startsWith('Q') ? Op::Quiet : Op::BigLine;
            steps_.append({op, {}, n, lineNo});
        } else {
            scriptError_ = QStringLiteral("line %1: unknown step: %2").arg(lineNo).arg(QString::fromUtf8(line));
            return false;
        }
    }
    return true;
}

void ScriptedServer::onNewConnection()
{
    while (QTcpSocket *s = server_->nextPendingConnection()) {
        // Refused connections are counted too, so connections() shows a client that opened a
        // second connection.
        ++connections_;
        if (socket_) {
            // One dialogue per server: later connections are refused at once.
            s->abort();
            s->deleteLater();
            continue;
        }
        socket_ = s;
        connect(s, &QTcpSocket::readyRead, this, &ScriptedServer::onReadyRead);
        // socket_ is a QPointer, so once the socket deletes itself after disconnecting, socket_
        // reads null and run() and onReadyRead stop.
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        run();
    }
}

void ScriptedServer::onReadyRead()
{
    if (!socket_)
        return;
    partial_ += socket_->readAll();
    qsizetype lf;
    // Bytes after the last LF stay in partial_ until a later read completes the line.
    while ((lf = partial_.indexOf('\n')) >= 0) {
        QByteArray line = partial_.left(lf);
        partial_.remove(0, lf + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        received_.append(line);
        pending_.append(line);
    }
    run();
}

void ScriptedServer::run()
{
    while (socket_ && !paused_) {
        if (step_ >= steps_.size()) {
            // A client line still pending once every step is played is recorded as a mismatch
            // unless one is already set, then discarded; the connection stays open and nothing
            // more is sent.
            if (!pending_.isEmpty() && mismatch_.isEmpty())
                mismatch_ = QStringLiteral("client sent after the script ended: ")
                            + QString::fromLatin1(pending_.front());
            pending_.clear();
            return;
        }
        const Step &s = steps_.at(step_);
        switch (s.op) {
        case Op::Send:
            socket_->write(s.text + "\r\n");
            break;
        case Op::BigLine:
            // BIGLINE n writes n 'x' characters and CR LF, e.g. "BIGLINE 3" sends "xxx\r\n".
            socket_->write(QByteArray(s.number, 'x') + "\r\n");
            break;
        case Op::Expect: {
            // With no queued line the Expect step is not advanced; the next onReadyRead calls
            // run() again and retries it.
            if (pending_.isEmpty())
                return;
            const QByteArray got = pending_.takeFirst();
            if (got != s.text) {
                if (mismatch_.isEmpty())
                    mismatch_ = QStringLiteral("script line %1: expected \"%2\", client sent \"%3\"")
                                    .arg(s.lineNo)
                                    .arg(QString::fromLatin1(s.text), QString::fromLatin1(got));
                // Clearing socket_ ends the dialogue while step_ stays on the failed step, so
                // finished() reports false; a later connection would be accepted and resume from
                // that step.
                socket_->disconnectFromHost();
                socket_ = nullptr;
                return;
            }
            break;
        }
        case Op::Drop:
            // The step advances before the disconnect, so finished() counts the drop as played and
            // a later connection continues with the next step.
            ++step_;
            socket_->disconnectFromHost();
            socket_ = nullptr;
            return;
        case Op::Quiet: {
            // Quiet differs from Pause only in its timer's check: a line already pending when the
            // delay ends means the client spoke before being answered and is recorded as a
            // mismatch, though the line is still kept for the next Expect.
            paused_ = true;
            const int lineNo = s.lineNo;
            QTimer::singleShot(int(s.number), this, [this, lineNo] {
                paused_ = false;
                if (!pending_.isEmpty() && mismatch_.isEmpty())
                    mismatch_ = QStringLiteral("script line %1: client sent \"%2\" before it was answered")
                                    .arg(lineNo)
                                    .arg(QString::fromLatin1(pending_.front()));
                run();
            });
            // step_ moves on now, so the run() fired by the timer starts at the following step.
            ++step_;
            return;
        }
        case Op::Pause:
            paused_ = true;
            QTimer::singleShot(int(s.number), this, [this] {
                paused_ = false;
                run();
            });
            ++step_;
            return;
        }
        ++step_;
    }
}

} // namespace qf::test
