#include "editors/MBoxList.h"

#include "engine/AppCore.h"

namespace qf {

MBoxList::MBoxList(AppCore &app, QWidget *parent) : QDialog(parent), app_(app)
{
    setObjectName("MBoxList");
    setWindowTitle(QStringLiteral("Список проверяемых адресов"));
}

} // namespace qf
