// Page "Карантин": whether a copy of each message is kept before the program deletes it on a
// server, how long and how much is kept, the size above which only the header is, and what
// the quarantine holds now.
#pragma once
#include "editors/SettsPage.h"

namespace qf {

class AppCore;

class SettsQuarantinePage : public SettsPage {
    Q_OBJECT
public:
    explicit SettsQuarantinePage(AppCore *app = nullptr, QWidget *parent = nullptr);

    void refreshCounts();

protected:
    void showEvent(QShowEvent *e) override;

private:
    AppCore *app_;
    QLabel *counts_ = nullptr;
};

} // namespace qf
