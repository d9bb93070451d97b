// Another mail client expunges messages while an IMAP check runs: announced in the reply to
// the keep-alive NOOP of a scripted server, and for real on Dovecot in the middle of the
// header read. Every flag and copy must still reach the message its verdict was about, and
// a spam message the other client removed is simply gone.
#include "ImapSessionFixture.h"

#include "support/DovecotServer.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <string>
#include <vector>

using namespace qf;
using qf::test::ImapSession;
using qf::test::Script;

TEST_F(ImapSession, ExpungeAnnouncedInTheKeepAliveReplyMovesNoFlag)
{
    // Messages 10, 20, 30 and 40 are black-listed. The NOOP before message 31 says that
    // another client removed message 1 and then old message 40 (now 39): the flags that
    // follow name messages by their own UIDs, and as the server has no message 40 any more,
    // it counts for nothing.
    app.moveSpamChecked = false;
    QList<QByteArray> from(9, "a@b.ru");
    from << "Black <black@spam.ru>";
    Script script;
    script.login().inbox(40, from);
    const QByteArray t = script.next();
    script.line("C: " + t + " NOOP\nS: * 1 EXPUNGE\nS: * 39 EXPUNGE\nS: " + t + " OK NOOP completed.");
    script.storeSet({10, 20, 30, 40}, {10, 20, 30});
    ASSERT_TRUE(server.setScript(script.end().text));
    run();
    expectFollowed(server);

    EXPECT_EQ(app.SummaryLines, QVector<QByteArray>{"me@box.ru:40/39/3/3"});
    for (const int k : {10, 20, 30})
        EXPECT_TRUE(app.memo.lines().contains(QByteArray::number(k) + w(" Сообщение от 'Black' <black@spam.ru> Тема:x - удалено.")))
            << k;
    for (const QByteArray &l : app.memo.lines())
        EXPECT_FALSE(l.startsWith("40 ")) << "no notice for a message another client removed";
    EXPECT_EQ(logText().count(" | Deleted\r\n"), 3);
    EXPECT_EQ(rowOf("<40@box.ru>"), -1) << "gone: no row either";
    EXPECT_EQ(app.RxMD1.rowCount(), 36);
}

namespace {

// A loopback proxy in front of the server that holds the server's bytes from the first
// sight of `trigger` until `onHold` has run, so a test can act at that exact point of the
// conversation.
class HoldingProxy : public QObject {
public:
    HoldingProxy(quint16 serverPort, QByteArray trigger, std::function<void()> onHold)
        : serverPort_(serverPort), trigger_(std::move(trigger)), onHold_(std::move(onHold))
    {
        listener_.listen(QHostAddress::LocalHost);
        connect(&listener_, &QTcpServer::newConnection, this, [this] { accept(); });
    }
    quint16 port() const { return listener_.serverPort(); }
    bool held() const { return triggered_; }

private:
    void accept()
    {
        QTcpSocket *client = listener_.nextPendingConnection();
        auto *upstream = new QTcpSocket(client);
        upstream->connectToHost(QHostAddress::LocalHost, serverPort_);
        upstream->waitForConnected(5000);
        connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] { upstream->write(client->readAll()); });
        connect(upstream, &QTcpSocket::readyRead, client, [this, client, upstream] {
            pending_ += upstream->readAll();
            if (!triggered_ && pending_.contains(trigger_)) {
                triggered_ = true;
                holding_ = true;
                QTimer::singleShot(0, this, [this, client] {
                    onHold_();
                    holding_ = false;
                    client->write(std::exchange(pending_, {}));
                });
            }
            if (!holding_)
                client->write(std::exchange(pending_, {}));
        });
        connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
        connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
    }

    QTcpServer listener_;
    quint16 serverPort_;
    QByteArray trigger_;
    std::function<void()> onHold_;
    QByteArray pending_;
    bool triggered_ = false;
    bool holding_ = false;
};

// A plain IMAP client of its own (blocking socket, no event loop) that removes the messages
// with the given Message-IDs from INBOX: the other mail client. Returns false on any
// departure from the expected replies.
bool expungeElsewhere(quint16 port, const test::DovecotServer::User &user, const QList<QByteArray> &ids)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(5000))
        return false;
    QByteArray in;
    const auto until = [&](const QByteArray &end) {
        while (!in.contains(end))
            if (!s.waitForReadyRead(5000))
                return false;
            else
                in += s.readAll();
        return true;
    };
    int n = 0;
    const auto run = [&](const QByteArray &command) {
        const QByteArray tag = "X" + QByteArray::number(++n);
        in.clear();
        s.write(tag + ' ' + command + "\r\n");
        return until(tag + " OK");
    };
    if (!until("* OK") || !run("LOGIN \"" + user.login + "\" \"" + user.password + "\"") || !run("SELECT INBOX"))
        return false;
    for (const QByteArray &id : ids) {
        if (!run("SEARCH HEADER Message-ID \"" + id + "\""))
            return false;
        const QList<QByteArray> words = in.mid(in.indexOf("* SEARCH ") + 9).split('\r').value(0).split(' ');
        if (words.size() != 1 || words[0].toInt() < 1 || !run("STORE " + words[0] + " +FLAGS.SILENT (\\Deleted)"))
            return false;
    }
    return run("EXPUNGE") && run("LOGOUT");
}

std::vector<std::string> idsIn(const QList<QByteArray> &messages)
{
    std::vector<std::string> ids;
    for (const QByteArray &m : messages) {
        const qsizetype at = m.indexOf("Message-ID: <");
        ids.push_back(m.mid(at + 12, m.indexOf('>', at) - at - 11).toStdString());
    }
    return ids;
}

} // namespace

TEST_F(ImapSession, AnotherClientsExpungeDuringTheHeaderReadDeletesOnlySpam)
{
    QF_SHARED_DOVECOT(dovecot);
    // 40 messages, every tenth black-listed. While the answer to the batched header fetch is
    // held, another client removes message 1 (an ordinary letter) and message 40 (spam).
    const test::DovecotServer::User user = dovecot.newUser();
    ASSERT_FALSE(user.login.isEmpty());
    ASSERT_TRUE(dovecot.createFolder(user.login, "Deleted"));
    const auto id = [](int k) { return "<" + QByteArray::number(k) + "@test>"; };
    for (int k = 1; k <= 40; ++k) {
        const QByteArray from = k % 10 == 0 ? "Black <black@spam.ru>" : "user" + QByteArray::number(k) + "@mail.ru";
        ASSERT_TRUE(dovecot.deliver(user.login, "From: " + from + "\r\nTo: me@box.ru\r\nSubject: letter "
                                                    + QByteArray::number(k) + "\r\nMessage-ID: " + id(k)
                                                    + "\r\n\r\nbody\r\n"));
    }
    const quint16 imapPort = dovecot.port(test::DovecotServer::Service::Imap);
    bool expunged = false;
    HoldingProxy proxy(imapPort, "BODY[HEADER]",
                       [&] { expunged = expungeElsewhere(imapPort, user, {id(1), id(40)}); });
    ASSERT_NE(proxy.port(), 0);
    usePort(proxy.port());
    app.MailBoxMT.setValue(0, "MB_LOGIN", user.login);
    app.MailBoxMT.setValue(0, "MB_PASS", user.password);
    app.MailBoxMT.setValue(0, "MB_TIMEOUT", 10);

    run();

    ASSERT_TRUE(proxy.held());
    ASSERT_TRUE(expunged) << "the other client could not remove the two messages";
    std::vector<std::string> letters;
    for (int k = 2; k <= 39; ++k)
        if (k % 10 != 0)
            letters.push_back(id(k).toStdString());
    EXPECT_EQ(idsIn(dovecot.messages(user.login)), letters) << "every ordinary letter is still there";
    EXPECT_EQ(idsIn(dovecot.messages(user.login, "Deleted")),
              (std::vector<std::string>{"<10@test>", "<20@test>", "<30@test>"}));
    EXPECT_EQ(app.SummaryLines, QVector<QByteArray>{"me@box.ru:40/39/3/3"});
    EXPECT_EQ(logText().count(" | Deleted\r\n"), 3);
    for (const QByteArray &l : app.memo.lines())
        EXPECT_FALSE(l.startsWith("40 ")) << "no notice for the spam the other client removed";
}
