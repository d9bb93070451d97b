/*
 * Builds the CA and its server certificates by running the openssl command with argument lists,
 * one process per step. The constructor makes the CA key and a self-signed certificate valid for
 * two days; issueServer writes an extension file, makes a server key and signing request, and
 * signs the request with the CA key. Every failure is written to error_, which ok() reads, and
 * issueServer does nothing once the CA itself has failed.
 */
#include "support/TestCa.h"

#include "support/QtApp.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace qf::test {

namespace {

// EC keys: made in milliseconds, where RSA keys cost a noticeable part of a test run.
const QStringList kNewKey = {QStringLiteral("-newkey"), QStringLiteral("ec"),
                             QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1")};

} // namespace

TestCa::TestCa(const QString &dir, const QString &commonName) : dir_(dir)
{
    ensureApp();
    QDir().mkpath(dir);
    // -nodes leaves the private keys unencrypted, so signing needs no passphrase; the critical
    // extensions mark the certificate as a CA that may sign certificates and revocation lists.
    QStringList args = {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-nodes")};
    args << kNewKey
         << QStringLiteral("-keyout") << keyPath() << QStringLiteral("-out") << certPath()
         << QStringLiteral("-days") << QStringLiteral("2") << QStringLiteral("-subj")
         << QStringLiteral("/CN=") + commonName << QStringLiteral("-addext")
         << QStringLiteral("basicConstraints=critical,CA:TRUE") << QStringLiteral("-addext")
         << QStringLiteral("keyUsage=critical,keyCertSign,cRLSign");
    openssl(args);
}

TestCa::Issued TestCa::issueServer(const QString &baseName, const QStringList &dnsNames,
                                   const QStringList &ipAddresses)
{
    // After a failed constructor no openssl run happens, so error() keeps the first error.
    if (!ok())
        return {};
    const QString base = dir_ + QLatin1Char('/') + baseName;
    const QString csr = base + QStringLiteral(".csr");
    const QString ext = base + QStringLiteral(".ext");
    QStringList san;
    for (const QString &d : dnsNames)
        san << QStringLiteral("DNS:") + d;
    for (const QString &ip : ipAddresses)
        san << QStringLiteral("IP:") + ip;
    QFile extFile(ext);
    if (!extFile.open(QIODevice::WriteOnly)) {
        error_ = QStringLiteral("cannot write ") + ext;
        return {};
    }
    extFile.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    if (!san.isEmpty())
        extFile.write("subjectAltName=" + san.join(QLatin1Char(',')).toLatin1() + "\n");
    extFile.close();

    // The subject's common name is the first DNS name, or "server" when there is none.
    const QString cn = dnsNames.isEmpty() ? QStringLiteral("server") : dnsNames.front();
    QStringList req = {QStringLiteral("req"), QStringLiteral("-nodes")};
    req << kNewKey << QStringLiteral("-keyout") << base + QStringLiteral(".key")
        << QStringLiteral("-out") << csr << QStringLiteral("-subj") << QStringLiteral("/CN=") + cn;
    if (!openssl(req))
        return {};
    // -CAcreateserial lets openssl create the CA's serial file when none exists yet.
    const QStringList sign = {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr,
                              QStringLiteral("-CA"), certPath(), QStringLiteral("-CAkey"), keyPath(),
                              QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                              base + QStringLiteral(".pem"), QStringLiteral("-days"), QStringLiteral("2"),
                              QStringLiteral("-extfile"), ext};
    if (!openssl(sign))
        return {};
    return {base + QStringLiteral(".pem"), base + QStringLiteral(".key")};
}

bool TestCa::openssl(const QStringList &args)
{
    QProcess p;
    // Merging the channels puts openssl's error text into the same stream read for the failure
    // message.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForStarted(10000)) {
        error_ = QStringLiteral("cannot run openssl: ") + p.errorString();
        return false;
    }
    // Closing stdin gives a command that would prompt end of file instead of a wait until the
    // time-out.
    p.closeWriteChannel();
    // Not finishing within 30 s, a crash or a non-zero exit all count as failure; the message
    // carries the arguments and the command's output.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error_ = QStringLiteral("openssl ") + args.join(QLatin1Char(' ')) + QStringLiteral(" failed: ")
                 + QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

} // namespace qf::test
