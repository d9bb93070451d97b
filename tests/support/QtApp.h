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
        static QCoreApplication app(argc, argv);
    }
    return QCoreApplication::instance();
}

} // namespace qf::test
