// Qt's own Russian texts (standard dialog buttons "Да", "Нет", "Отмена"), so that nothing in
// the program's windows speaks English.
#pragma once

namespace qf {

// Loads qtbase_ru from Qt's translations folder into the application; false when missing.
bool installQtRussian();

} // namespace qf
