// Page "Доп. признаки спама": the switchable subject signs and their numbers.
#pragma once
#include "editors/SettsPage.h"

namespace qf {

class SettsSignsPage : public SettsPage {
    Q_OBJECT
public:
    explicit SettsSignsPage(QWidget *parent = nullptr);
};

} // namespace qf
