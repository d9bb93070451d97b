// Plays a wave file and waits for its end while the event loop keeps running; silent where
// no sound device or library is available, and then without a word on standard error.
#pragma once
#include <QString>

namespace qf {

bool playSoundAndWait(const QString &path, int maxWaitMs = 15000);

} // namespace qf
