// Page "Доп. настройки программы": learning from deleted spam, expiry, the statistics
// window, the per-session limit, the log limit and the exit question.
#pragma once
#include "editors/SettsPage.h"

namespace qf {

class SettsProgramPage : public SettsPage {
    Q_OBJECT
public:
    explicit SettsProgramPage(QWidget *parent = nullptr);
};

} // namespace qf
