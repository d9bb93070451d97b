// Page "Внешний вид": the standard or the custom tray hint with its font and colour, skins,
// and the colour of spam rows in the statistics. The hint's font controls are usable only
// with the custom hint.
#pragma once
#include "editors/SettsPage.h"

namespace qf {

class SettsLookPage : public SettsPage {
    Q_OBJECT
public:
    explicit SettsLookPage(QWidget *parent = nullptr);
};

} // namespace qf
