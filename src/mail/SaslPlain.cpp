/*
 * Builds the base64 SASL PLAIN initial response from a login and password, and tells whether a
 * server's mechanism list offers PLAIN.
 */
#include "mail/SaslPlain.h"

#include "mail/SessionError.h"

namespace qf {

QByteArray SaslPlainResponse(const QByteArray &loginUtf8, const QByteArray &passwordUtf8)
{
    // NUL would shift the RFC 4616 field separators; CR or LF would split the command line.
    const auto bad = [](const QByteArray &s) { return s.contains('\0') || s.contains('\r') || s.contains('\n'); };
    if (bad(loginUtf8) || bad(passwordUtf8))
        throw SessionError(SessionError::Kind::Usage, "login or password holds NUL or a line break");
    // RFC 4616 section 2: message = [authzid] UTF8NUL authcid UTF8NUL passwd
    return (QByteArray(1, '\0') + loginUtf8 + QByteArray(1, '\0') + passwordUtf8).toBase64();
}

bool OffersSaslPlain(const QList<QByteArray> &mechanisms)
{
    // Mechanism names match in any letter case.
    for (const QByteArray &m : mechanisms)
        if (m.compare("PLAIN", Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace qf
