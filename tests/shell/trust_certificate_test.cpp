// "--trust-certificate": the facts of a certificate that fails verification, the answer on
// the terminal, and the pin the check then uses.
#include "data/CertificatePins.h"
#include "mail/CertificateCheck.h"
#include "mail/Pop3Client.h"
#include "shell/logic/TrustCertificate.h"
#include "support/DovecotServer.h"
#include "support/TempHome.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace qf;
using qf::test::DovecotServer;

namespace {

struct Outcome {
    int code = -1;
    QString out, err;
};

Outcome trust(const AppPaths &paths, const QString &hostPort, const QString &startTls, bool yes,
          QString answer = {})
{
    Outcome r;
    answer += u'\n';
    QTextStream in(&answer), out(&r.out), err(&r.err);
    r.code = RunTrustCertificate(paths, hostPort, startTls, yes, in, out, err);
    return r;
}

} // namespace

TEST(TrustCertificate, PinsAfterConsentAndTheCheckThenConnects)
{
    QF_SHARED_DOVECOT(dovecot);
    test::TempHome h;   // no certs folder: the test CA is unknown here
    const QString pins = CertificatePinsFile(h.paths.home);
    const QString pop3s = QStringLiteral("127.0.0.1:%1").arg(dovecot.port(DovecotServer::Service::Pop3s));
    const QString imap = QStringLiteral("127.0.0.1:%1").arg(dovecot.port(DovecotServer::Service::Imap));

    // Declined: the facts are shown, nothing is written.
    const Outcome no = trust(h.paths, imap, QStringLiteral("imap"), false, QStringLiteral("нет"));
    EXPECT_EQ(no.code, 1) << no.err.toStdString();
    EXPECT_TRUE(no.out.contains(QStringLiteral("Отпечаток SHA-256: "))) << no.out.toStdString();
    EXPECT_TRUE(no.out.contains(QStringLiteral("неизвестным центром сертификации"))) << no.out.toStdString();
    EXPECT_TRUE(no.out.contains(QStringLiteral("Доверять этому сертификату? (да/нет)")));
    EXPECT_FALSE(QFile::exists(pins));

    const Outcome yes = trust(h.paths, pop3s, {}, true);
    EXPECT_EQ(yes.code, 0) << yes.err.toStdString();
    const QByteArray pinned = PinnedFingerprint(pins, QStringLiteral("127.0.0.1"), dovecot.port(DovecotServer::Service::Pop3s));
    ASSERT_EQ(pinned.size(), 95) << yes.out.toStdString();
    EXPECT_TRUE(yes.out.contains(QString::fromLatin1(pinned)));

    // The check's connection takes exactly that certificate for that server, and no other
    // server (another port) is trusted by it.
    for (const auto service : {DovecotServer::Service::Pop3s, DovecotServer::Service::Imaps}) {
        TransportOptions o = dovecot.options(service);
        o.certsDir = h.paths.certsDir();
        o.pinnedSha256 = PinnedFingerprint(pins, o.host, o.port);
        LineTransport t;
        if (service == DovecotServer::Service::Pop3s) {
            t.connectToHost(o);
            EXPECT_TRUE(t.isEncrypted());
        } else {
            EXPECT_THROW(t.connectToHost(o), SessionError);
        }
    }
    // Trusted now: asked again, there is nothing to pin.
    const Outcome again = trust(h.paths, pop3s, {}, true);
    EXPECT_EQ(again.code, 0);
    EXPECT_TRUE(again.out.contains(QStringLiteral("прошел проверку"))) << again.out.toStdString();
}

TEST(TrustCertificate, BadArgumentsAreRefused)
{
    test::TempHome h;
    for (const QString arg : {QStringLiteral("host"), QStringLiteral("host:0"), QStringLiteral("host:65536"),
                              QStringLiteral(":110")})
        EXPECT_EQ(trust(h.paths, arg, {}, true).code, 2) << arg.toStdString();
    EXPECT_EQ(trust(h.paths, QStringLiteral("host:110"), QStringLiteral("smtp"), true).code, 2);
}
