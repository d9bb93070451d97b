// Page "Оповещения": the statistics window on new mail, the sound mode (kept as one number
// in NoSound's Tag) and the two sound files with their "Тест" buttons.
#pragma once
#include "editors/SettsPage.h"

namespace qf {

class SettsNotifyPage : public SettsPage {
    Q_OBJECT
public:
    explicit SettsNotifyPage(QWidget *parent = nullptr);
};

} // namespace qf
