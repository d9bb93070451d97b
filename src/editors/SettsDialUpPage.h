// Page "Менеджер соединений": the dial-up choice and, on DUpPanel, the connection, its
// login, numbers, dialling mode, attempts and hang-up options. The panel is usable only with
// dial-up chosen. The phone-book actions belong to the dial-up subsystem and are not wired
// here yet: the controls hold and store their values.
#pragma once
#include "editors/SettsPage.h"

namespace qf {

class SettsDialUpPage : public SettsPage {
    Q_OBJECT
public:
    explicit SettsDialUpPage(QWidget *parent = nullptr);
};

} // namespace qf
