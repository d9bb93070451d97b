// The placing of the main window's controls, top to bottom: the mode rows with their list
// buttons, the switches, the check period, the log file, the buttons and the status bar.
#pragma once

namespace qf {

class MainWindow;

class MainFormLayout {
public:
    // Creates the controls into the window's named members and lays them out.
    static void build(MainWindow &w);
};

} // namespace qf
