#include "platform/LocalZone.h"

#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace qf {

void PinLocalZone()
{
    static constexpr char kSystemZone[] = "/etc/localtime";
    if (std::getenv("TZ") != nullptr || access(kSystemZone, R_OK) != 0)
        return;
    // The leading colon is glibc's (and Qt's) form for "this zone file".
    setenv("TZ", ":/etc/localtime", 0);
    tzset();
}

} // namespace qf
