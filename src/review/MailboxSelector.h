// ChkOneMail: the drop-down of mailbox addresses that lies under the check button, so only
// its arrow shows. Its list is read from the mailbox table each time it opens, and it opens
// inside its window, right-aligned to the control and above it, clear of the buttons below.
#pragma once
#include <QComboBox>

namespace qf {

class MemTable;

class MailboxSelector : public QComboBox {
    Q_OBJECT
public:
    MailboxSelector(const MemTable &mailboxes, QWidget *parent = nullptr);
    void refresh();
    void showPopup() override;

private:
    const MemTable &mailboxes_;
};

} // namespace qf
