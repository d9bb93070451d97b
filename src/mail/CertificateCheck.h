// What the user is told about a server certificate that failed verification: the reason in
// Russian and the SHA-256 fingerprint, and the one exception to verification, a certificate
// the user pinned for that server by its fingerprint.
#pragma once
#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslError>

namespace qf {

// Upper-case hex pairs joined by colons, as `openssl x509 -noout -fingerprint -sha256` prints.
QByteArray Sha256Fingerprint(const QSslCertificate &cert);

// Russian reasons (Windows-1251), one per kind of failure, joined by "; ".
QByteArray CertificateReasons(const QList<QSslError> &errors);

// The memo/summary text of a failed verification: the reasons and the fingerprint; with
// `pinned` (the fingerprint the user trusted for this server) it says the certificate changed.
QByteArray CertificateProblemText(const QList<QSslError> &errors, const QSslCertificate &cert,
                                  const QByteArray &pinned);

// Subject, issuer, validity, fingerprint, one fact a line (Windows-1251), for the dialog and
// the terminal.
QByteArray CertificateFacts(const QSslCertificate &cert);

} // namespace qf
