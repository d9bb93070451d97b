// SASL PLAIN (RFC 4616): the one mechanism the clients use where a server announces it
// (IMAP AUTH=PLAIN, POP3 "SASL PLAIN"); login and password go as UTF-8.
#pragma once
#include <QByteArray>
#include <QList>

namespace qf {

// base64( "" NUL login NUL password ), no authorization identity. Throws SessionError(Usage)
// when either holds NUL, CR or LF, before anything is sent.
QByteArray SaslPlainResponse(const QByteArray &loginUtf8, const QByteArray &passwordUtf8);

// Whether a list of mechanism names (as announced, any letter case) holds PLAIN.
bool OffersSaslPlain(const QList<QByteArray> &mechanisms);

} // namespace qf
