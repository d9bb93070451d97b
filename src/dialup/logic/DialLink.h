// Puts dial-up between the ways into a check and the check cycle: the starter hands its
// checks, its stop request and "Разорв. соед." to one dial controller, whose connected line
// runs the cycle as the starter would. The main window and the headless check both use it.
#pragma once
#include "dialup/logic/DialController.h"
#include "engine/CheckStarter.h"

namespace qf {

class DialLink {
public:
    DialLink(AppCore &app, CheckStarter &starter, DialBackend &backend, DialLoginPort &login);
    ~DialLink();
    DialLink(const DialLink &) = delete;
    DialLink &operator=(const DialLink &) = delete;

    DialController controller;

private:
    CheckStarter &starter_;
};

} // namespace qf
