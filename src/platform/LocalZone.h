// Local time without a file-system look-up per conversion.
#pragma once

namespace qf {

// With TZ unset, glibc checks the system zone's file (a stat of /etc/localtime) at every
// local-time conversion, and Qt converts every message date and every statistics day: a
// few microseconds each, a tenth of a large check. Naming that same file in TZ lets glibc
// read it once, with the same zone. An explicit TZ is left as it is. Call before any thread
// starts (setenv is not safe beside another thread's getenv); the zone is then the one the
// program started with.
void PinLocalZone();

} // namespace qf
