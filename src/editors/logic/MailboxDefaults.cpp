#include "editors/logic/MailboxDefaults.h"

#include <algorithm>

namespace qf {

int DefaultPort(int protocolIndex, bool ssl)
{
    switch (protocolIndex) {
    case kProtocolPop3: return ssl ? 995 : 110;
    case kProtocolImap: return ssl ? 993 : 143;
    default: return -1;
    }
}

int ClampTimeout(int seconds)
{
    return std::clamp(seconds, kMinTimeout, kMaxTimeout);
}

} // namespace qf
