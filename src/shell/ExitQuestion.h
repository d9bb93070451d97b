// The question before the program ends. It is shown with open() and answered in a slot:
// a nested exec() would stall a check running underneath.
#pragma once
#include <functional>

class QMessageBox;
class QWidget;

namespace qf {

class ExitQuestion {
public:
    // Opens the question (deleted when answered); `onYes` runs after a "Yes".
    static QMessageBox *open(QWidget *parent, std::function<void()> onYes);
};

} // namespace qf
