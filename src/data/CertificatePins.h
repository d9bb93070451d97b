// Certificates the user chose to trust for one server although they fail verification
// (a home server's self-signed one): "pinned-certificates.txt" in the program folder, beside
// "certs", one "host:port SHA-256-fingerprint" a line. Only exactly that certificate is
// accepted for that host and port; the check and --check read the same file.
#pragma once
#include <QByteArray>
#include <QString>

namespace qf {

QString CertificatePinsFile(const QString &programFolder);

// The pinned fingerprint for host:port (host compared without letter case); empty if none.
QByteArray PinnedFingerprint(const QString &pinsFile, const QString &host, quint16 port);

// Pins `fingerprint` for host:port, replacing an earlier pin of that server. The file is
// written anew and renamed over the old one. False with `error` when it cannot be written.
bool PinCertificate(const QString &pinsFile, const QString &host, quint16 port,
                    const QByteArray &fingerprint, QString *error);

} // namespace qf
