#include "review/MailboxSelector.h"

#include "data/MemTable.h"
#include "platform/Codec.h"

#include <QAbstractItemView>

namespace qf {

MailboxSelector::MailboxSelector(const MemTable &mailboxes, QWidget *parent)
    : QComboBox(parent), mailboxes_(mailboxes)
{
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
}

void MailboxSelector::refresh()
{
    clear();
    for (int r = 0; r < mailboxes_.rowCount(); ++r)
        addItem(fromWin1251(mailboxes_.text(r, "MB_ADRESS")));
    setCurrentIndex(-1);
}

void MailboxSelector::showPopup()
{
    // The mailbox list may have been edited since the last time.
    refresh();
    QComboBox::showPopup();
    QWidget *popup = view()->window();
    if (!popup || popup == window())
        return;
    const QRect area(window()->mapToGlobal(QPoint(0, 0)), window()->size());
    const QRect self(mapToGlobal(QPoint(0, 0)), size());
    QRect r = popup->geometry();
    r.setWidth(qMin(qMax(r.width(), width()), area.width()));
    // Right edge on the control's right edge, never past the window's left edge.
    r.moveRight(self.right());
    if (r.left() < area.left())
        r.moveLeft(area.left());
    // Above the control: the row of buttons below it must stay clear.
    const int room = self.top() - area.top();
    r.setHeight(qMin(r.height(), room));
    r.moveBottom(self.top() - 1);
    popup->setGeometry(r);
}

} // namespace qf
