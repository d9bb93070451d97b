// The mailbox list window ("Список проверяемых адресов"), created hidden at start and shown
// modally from the main window. Its list and property dialog are built on this frame.
#pragma once
#include <QDialog>

namespace qf {

class AppCore;

class MBoxList : public QDialog {
    Q_OBJECT
public:
    explicit MBoxList(AppCore &app, QWidget *parent = nullptr);

private:
    AppCore &app_;
};

} // namespace qf
