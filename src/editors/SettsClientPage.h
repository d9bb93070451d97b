// Page "Почтовый клиент": which mail client the tray starts, its arguments, and the IMAP
// folder for deleted messages. The client's file field is usable only for another client.
#pragma once
#include "editors/SettsPage.h"

namespace qf {

class SettsClientPage : public SettsPage {
    Q_OBJECT
public:
    explicit SettsClientPage(QWidget *parent = nullptr);
};

} // namespace qf
