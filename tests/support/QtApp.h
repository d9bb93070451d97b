// Tests that use timers or sockets need an application object; one per test program.
#pragma once
#include <QCoreApplication>

namespace qf::test {

inline QCoreApplication *ensureApp()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "qf-test";
        static char *argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);   // lives to the end of the process, never torn down
    }
    return QCoreApplication::instance();
}

} // namespace qf::test
