/*
 * Lets the user trust a server's certificate from the command line. RunTrustCertificate parses
 * HOST:PORT and connects, either with direct TLS or, with --starttls, in plain text followed by
 * switchToTls, passing any fingerprint already pinned for that host and port. If the handshake
 * passes verification, the certificate is shown and nothing is written. If it fails with both a
 * certificate problem and a peer certificate, the certificate and the reason are shown, the user
 * is asked unless yes is set, and the certificate's SHA-256 fingerprint is pinned in the pins
 * file. The exit code is 2 for bad arguments, 1 for connection errors, refusals and write
 * failures, and 0 otherwise.
 */
#include "shell/logic/TrustCertificate.h"

#include "data/CertificatePins.h"
#include "mail/CertificateCheck.h"
#include "mail/LineTransport.h"
#include "platform/Codec.h"

namespace qf {

namespace {

// This timeout in milliseconds goes into the transport options for the whole conversation.
constexpr int kTimeoutMs = 30000;

// The conversation up to the handshake: the greeting and the protocol's STARTTLS. Nothing
// else is sent, no login.
void switchToTls(LineTransport &t, bool imap)
{
    if (imap) {
        t.readLine();                          // RFC 3501 section 7.1 greeting
        t.writeLine("A1 STARTTLS");            // section 6.2.1
        // Up to 100 untagged lines are skipped while waiting for the tagged A1 reply. Only an OK,
        // in any letter case, starts the handshake; NO or BAD is refused and quotes at most 200
        // bytes of the line.
        for (int i = 0; i < 100; ++i) {
            const QByteArray line = t.readLine();
            if (line.startsWith("A1 ")) {
                if (line.mid(3, 3).toUpper() != "OK ")
                    throw SessionError(SessionError::Kind::Refused, line.left(200),
                                       w("сервер отказал в шифровании STARTTLS"));
                t.startTls();
                return;
            }
        }
        throw SessionError(SessionError::Kind::Protocol, "no answer to STARTTLS");
    }
    // POP3 expects a +OK greeting and then a single +OK reply line to STLS before the handshake.
    if (!t.readLine().startsWith("+OK"))      // RFC 1939 section 4 greeting
        throw SessionError(SessionError::Kind::Refused, "no POP3 greeting");
    t.writeLine("STLS");                       // RFC 2595 section 4
    const QByteArray reply = t.readLine();
    if (!reply.startsWith("+OK"))
        throw SessionError(SessionError::Kind::Refused, reply.left(200), w("сервер отказал в шифровании STLS"));
    t.startTls();
}

} // namespace

int RunTrustCertificate(const AppPaths &paths, const QString &hostPort, const QString &startTls,
                        bool yes, QTextStream &in, QTextStream &out, QTextStream &err)
{
    // The last colon is used, so "[::1]:993" splits into host "::1" and port 993. A colon at
    // position 0 or no colon at all leaves the host empty, and the input is refused.
    const qsizetype colon = hostPort.lastIndexOf(u':');
    bool portOk = false;
    const uint port = colon > 0 ? hostPort.mid(colon + 1).toUInt(&portOk) : 0;
    QString host = colon > 0 ? hostPort.left(colon) : QString();
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    // A port that fails to parse, or one outside 1..65535 such as 0 or 70000, is refused.
    if (host.isEmpty() || !portOk || port < 1 || port > 65535) {
        err << "quillfence: --trust-certificate needs HOST:PORT (port 1..65535)\n";
        return 2;
    }
    if (!startTls.isEmpty() && startTls != QLatin1String("pop3") && startTls != QLatin1String("imap")) {
        err << "quillfence: --starttls takes pop3 or imap\n";
        return 2;
    }
    TransportOptions o;
    o.host = host;
    o.port = quint16(port);
    // Exactly one of tls and startTls is set; with startTls the connection starts in plain text.
    o.tls = startTls.isEmpty();
    o.startTls = !startTls.isEmpty();
    o.timeoutMs = kTimeoutMs;
    o.certsDir = paths.certsDir();
    const QString pins = CertificatePinsFile(paths.home);
    // A fingerprint pinned earlier is handed to the transport so that a certificate trusted before
    // passes the check.
    o.pinnedSha256 = PinnedFingerprint(pins, host, o.port);

    LineTransport t;
    try {
        t.connectToHost(o);
        if (o.startTls)
            switchToTls(t, startTls == QLatin1String("imap"));
        out << fromWin1251(CertificateFacts(t.peerCertificate()))
            << '\n';
        out << QStringLiteral("Сертификат прошел проверку; доверять ему отдельно не нужно.\n");
        t.close();
        return 0;
    } catch (const SessionError &e) {
        // Only a failure that left both a certificate problem and a peer certificate goes on to
        // the trust question. Any other error exits with 1.
        if (t.certificateProblem().isEmpty() || t.peerCertificate().isNull()) {
            err << QStringLiteral("Ошибка соединения: ")
                << fromWin1251(e.userText().isEmpty() ? e.message() : e.userText()) << '\n';
            return 1;
        }
    }
    const QSslCertificate cert = t.peerCertificate();
    out << QStringLiteral("Сервер: %1:%2\n").arg(host).arg(port) << fromWin1251(CertificateFacts(cert)) << '\n'
        << QStringLiteral("Причина: ") << fromWin1251(t.certificateProblem()) << '\n';
    if (!yes) {
        out << QStringLiteral("Доверять этому сертификату? (да/нет): ");
        out.flush();
        // The answer is trimmed and lowercased before the check. Only "да", "y" and "yes" accept,
        // so an empty line or end of input declines.
        const QString answer = in.readLine().trimmed().toLower();
        if (answer != QStringLiteral("да") && answer != QLatin1String("y") && answer != QLatin1String("yes")) {
            out << QStringLiteral("Сертификат не добавлен в доверенные.\n");
            return 1;
        }
    }
    QString error;
    // The pin is written for the host and port as given, using the SHA-256 fingerprint of the
    // certificate the server presented.
    if (!PinCertificate(pins, host, quint16(port), Sha256Fingerprint(cert), &error)) {
        err << QStringLiteral("Не удалось записать %1: %2\n").arg(pins, error);
        return 1;
    }
    out << QStringLiteral("Сертификат добавлен в доверенные для %1:%2.\n").arg(host).arg(port);
    return 0;
}

} // namespace qf
