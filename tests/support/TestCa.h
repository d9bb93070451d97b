// A throw-away certificate authority made with the openssl command line, for TLS tests:
// its PEM goes into the program's certs folder, and it issues server certificates.
#pragma once
#include <QString>
#include <QStringList>

namespace qf::test {

class TestCa {
public:
    struct Issued {
        QString certPath;   // PEM certificate
        QString keyPath;    // PEM private key
    };

    // Makes the CA's key and self-signed certificate in `dir` (created if missing).
    // ok() tells whether it worked; error() says why not.
    TestCa(const QString &dir, const QString &commonName = QStringLiteral("QuillFENCE Test CA"));

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    QString certPath() const { return dir_ + QStringLiteral("/ca.pem"); }
    QString keyPath() const { return dir_ + QStringLiteral("/ca.key"); }

    // A server certificate signed by this CA for these DNS names and IP addresses, written
    // as <baseName>.pem and <baseName>.key in the CA's folder. Empty paths on failure.
    Issued issueServer(const QString &baseName, const QStringList &dnsNames,
                       const QStringList &ipAddresses = {});

private:
    bool openssl(const QStringList &args);
    QString dir_;
    QString error_;
};

} // namespace qf::test
