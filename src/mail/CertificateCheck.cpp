/*
 * Renders certificate checks as Windows-1251 text: a colon-separated SHA-256 fingerprint,
 * deduplicated Russian reasons for QSslError kinds, a memo line that either reports a changed
 * pinned certificate or lists the reasons, and a multi-line block of facts. CertificateProblemText
 * and CertificateFacts both append the fingerprint from Sha256Fingerprint.
 */
#include "mail/CertificateCheck.h"

#include "platform/Codec.h"

#include <QCryptographicHash>
#include <QStringList>

namespace qf {

QByteArray Sha256Fingerprint(const QSslCertificate &cert)
{
    if (cert.isNull())
        return QByteArray();
    // The raw digest becomes hex pairs split by ':' and upper-cased, e.g. bytes 0xab 0x01 give
    // AB:01.
    return cert.digest(QCryptographicHash::Sha256).toHex(':').toUpper();
}

QByteArray CertificateReasons(const QList<QSslError> &errors)
{
    QList<QByteArray> reasons;
    // Reasons keep the order of first appearance; a repeat, such as a self-signed leaf and chain
    // together, adds nothing.
    auto add = [&reasons](const QByteArray &r) {
        if (!reasons.contains(r))
            reasons.append(r);
    };
    for (const QSslError &e : errors) {
        switch (e.error()) {
        case QSslError::CertificateExpired:
            add(w("срок действия сертификата истек"));
            break;
        case QSslError::CertificateNotYetValid:
            add(w("сертификат еще не действует"));
            break;
        case QSslError::HostNameMismatch:
            add(w("сертификат выдан для другого имени сервера"));
            break;
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
            add(w("сертификат самоподписанный"));
            break;
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateUntrusted:
            add(w("сертификат выдан неизвестным центром сертификации"));
            break;
        case QSslError::CertificateRevoked:
            add(w("сертификат отозван"));
            break;
        default:
            // Other kinds carry Qt's own error string, so distinct unmapped errors stay separate
            // while identical ones merge.
            add(w("сертификат не прошел проверку (") + toWin1251(e.errorString()) + ')');
            break;
        }
    }
    return reasons.join("; ");
}

QByteArray CertificateProblemText(const QList<QSslError> &errors, const QSslCertificate &cert,
                                  const QByteArray &pinned)
{
    const QByteArray print = Sha256Fingerprint(cert);
    QByteArray text;
    // With a pin the error list is ignored: the message says only that the certificate changed.
    if (!pinned.isEmpty())
        text = w("сертификат сервера изменился (доверенный: ") + pinned + ')';
    else
        text = CertificateReasons(errors);
    // An empty error list without a pin still yields a generic reason.
    if (text.isEmpty())
        text = w("сертификат не прошел проверку");
    // A null certificate gives an empty fingerprint, so nothing is appended.
    if (!print.isEmpty())
        text += w("; отпечаток SHA-256: ") + print;
    return text;
}

QByteArray CertificateFacts(const QSslCertificate &cert)
{
    const auto names = [](const QStringList &l) { return toWin1251(l.join(QStringLiteral(", "))); };
    QByteArray out;
    out += w("Кому выдан: ") + names(cert.subjectInfo(QSslCertificate::CommonName));
    // DNS names come before IP addresses; the bracket is left out when there are neither.
    const QStringList alt = cert.subjectAlternativeNames().values(QSsl::DnsEntry)
                            + cert.subjectAlternativeNames().values(QSsl::IpAddressEntry);
    if (!alt.isEmpty())
        out += " (" + names(alt) + ')';
    out += "\n" + w("Кем выдан: ") + names(cert.issuerInfo(QSslCertificate::CommonName))
           + (cert.issuerInfo(QSslCertificate::Organization).isEmpty()
                  ? QByteArray()
                  : ", " + names(cert.issuerInfo(QSslCertificate::Organization)));
    const auto day = [](const QDateTime &d) { return toWin1251(d.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"))); };
    out += "\n" + w("Действует: с ") + day(cert.effectiveDate()) + w(" по ") + day(cert.expiryDate());
    out += "\n" + w("Отпечаток SHA-256: ") + Sha256Fingerprint(cert);
    return out;
}

} // namespace qf
