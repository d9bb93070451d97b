// The latency proxy the remote-link benchmarks put in front of Dovecot: a POP3S session
// through it reads the same bytes as a direct one, and every round trip costs at least the
// configured delay.
#include "mail/MailMessage.h"
#include "mail/Pop3Client.h"
#include "support/DovecotServer.h"
#include "support/LatencyProxy.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using qf::Pop3Client;
using qf::test::DovecotServer;
using qf::test::LatencyProxy;

TEST(LatencyProxy, PassesTlsSessionUnchangedAndDelaysEachRoundTrip)
{
    QF_SHARED_DOVECOT(dovecot);
    const DovecotServer::User user = dovecot.newUser();
    ASSERT_TRUE(dovecot.deliverFixture(user.login, QStringLiteral("plain-ascii.eml")));
    const auto service = DovecotServer::Service::Pop3s;
    LatencyProxy proxy(dovecot.host(), dovecot.port(service), 100);
    ASSERT_NE(proxy.port(), 0);

    qf::TransportOptions options = dovecot.options(service);
    options.port = proxy.port();
    Pop3Client client;
    client.setOptions(options);
    client.setUsername(user.login);
    client.setPassword(user.password);
    client.connectAndLogin();

    QElapsedTimer clock;
    clock.start();
    const qint64 size = client.list(1);
    const qint64 oneRoundTrip = clock.elapsed();
    EXPECT_GE(oneRoundTrip, 95);   // lower bound only: the proxy must not lose its delay

    const QByteArray header = client.top(1);
    client.quit();
    const QByteArray stored = dovecot.messages(user.login).at(0);
    EXPECT_EQ(size, QByteArray(stored).replace("\n", "\r\n").size());
    EXPECT_EQ(qf::MailMessage::parse(header).subject(), "Quarterly report");
}
