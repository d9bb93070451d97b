// Test programs run under gtest's own main(); event loops, sockets and timers need a
// QCoreApplication. This makes one the first time it is asked for (none if a test program
// already made its own QApplication).
#pragma once

namespace qf::test {

void ensureCoreApplication();

} // namespace qf::test
