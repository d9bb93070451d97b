// Controls are found by their object names (form storage keys, tests), so each is named
// where it is created: `named(new QPushButton(...), "StartBtn")`.
#pragma once
#include <QString>

namespace qf {

template <typename T>
T *named(T *object, const char *name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

} // namespace qf
