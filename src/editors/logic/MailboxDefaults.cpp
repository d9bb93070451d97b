/*
 * Helpers of the mailbox dialog: the default port per protocol and security, the loopback test
 * behind the unencrypted-password warning, and the time-out clamp.
 */
#include "editors/logic/MailboxDefaults.h"

#include <QHostAddress>

#include <algorithm>

namespace qf {

int DefaultPort(int protocolIndex, int security)
{
    // STARTTLS begins on the plain port, so only TLS changes the number.
    const bool tls = security == kSecurityTls;
    switch (protocolIndex) {
    case kProtocolPop3: return tls ? 995 : 110;
    case kProtocolImap: return tls ? 993 : 143;
    default: return -1;
    }
}

bool IsLoopbackHost(const QString &host)
{
    const QString h = host.trimmed().toLower();
    if (h == QLatin1String("localhost") || h.endsWith(QLatin1String(".localhost")))
        return true;
    // A bracketed IPv6 literal such as "[::1]" is unwrapped first; a name that is not an address
    // parses as null and counts as not loopback.
    const QHostAddress address(h.startsWith(u'[') && h.endsWith(u']') ? h.mid(1, h.size() - 2) : h);
    return !address.isNull() && address.isLoopback();
}

int ClampTimeout(int seconds)
{
    return std::clamp(seconds, kMinTimeout, kMaxTimeout);
}

} // namespace qf
