#include "support/CoreApp.h"

#include <QCoreApplication>

namespace qf::test {

void ensureCoreApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "qf-test";
    static char *argv[] = {name, nullptr};
    // Never deleted: it must outlive every static test server, and the process ends anyway.
    new QCoreApplication(argc, argv);
}

} // namespace qf::test
