/*
 * A colour combo box whose items carry settings colour numbers as item data, ending in a "Другой
 * цвет…" item that opens a colour dialog instead of being a value. selected_ holds the value.
 * otherIndex_ tracks the last item, which moves down each time an own colour is inserted above it.
 * A value naming a system colour is drawn from the application palette, and any other value from
 * its RGB parts.
 */
#include "editors/SettsColorBox.h"

#include "editors/logic/SettingsColors.h"

#include <QApplication>
#include <QColorDialog>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace qf {

namespace {

QIcon swatch(const QColor &c)
{
    // The swatch is 14 by 14 pixels, with a one-pixel black border from 0 to 13.
    QPixmap pm(14, 14);
    pm.fill(c);
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.drawRect(0, 0, 13, 13);
    return QIcon(pm);
}

QString hexName(int value)
{
    const settings::Rgb c = settings::toRgb(value);
    // The caption has the form "#RRGGBB" in upper case.
    return QColor(c.r, c.g, c.b).name().toUpper();
}

} // namespace

QColor SettsColorBox::toQColor(int value)
{
    const int index = settings::systemColourIndex(value);
    // A negative index means the value is a plain RGB colour.
    if (index < 0) {
        const settings::Rgb c = settings::toRgb(value);
        return QColor(c.r, c.g, c.b);
    }
    const QPalette pal = QApplication::palette();
    switch (index) {
    case 5: return pal.color(QPalette::Base);                // window
    case 8: return pal.color(QPalette::Text);                // window text
    case 13: return pal.color(QPalette::Highlight);
    case 14: return pal.color(QPalette::HighlightedText);
    case 15: return pal.color(QPalette::Button);
    case 17: return pal.color(QPalette::Disabled, QPalette::Text);
    case 18: return pal.color(QPalette::ButtonText);
    case 23: return pal.color(QPalette::ToolTipText);
    case 24: return pal.color(QPalette::ToolTipBase);
    // Any other system index falls back to the window colour.
    default: return pal.color(QPalette::Window);
    }
}

SettsColorBox::SettsColorBox(QWidget *parent) : QComboBox(parent)
{
    for (const settings::NamedColour &c : settings::offeredColours())
        addItem(swatch(toQColor(c.value)), QString::fromUtf8(c.name), c.value);
    addItem(QStringLiteral("Другой цвет…"));
    otherIndex_ = count() - 1;
    setCurrentIndex(0);
    // The starting value is set without emitting colorChanged.
    selected_ = itemData(0).toInt();
    // activated comes only from the user, not from setCurrentIndex.
    connect(this, &QComboBox::activated, this, [this](int i) { chosen(i); });
}

int SettsColorBox::itemFor(int value)
{
    for (int i = 0; i < count(); ++i)
        if (i != otherIndex_ && itemData(i).toInt() == value)
            return i;
    // A colour of one's own gets an item of its own before "Другой цвет…".
    insertItem(otherIndex_, swatch(toQColor(value)), hexName(value), value);
    // Returns the old position, where the new item now sits, then moves the other item's index
    // down. With 3 offered colours the new item goes to 3 and the other item to 4.
    return otherIndex_++;
}

void SettsColorBox::setSelectedColor(int value)
{
    setCurrentIndex(itemFor(value));
    // colorChanged is emitted only on a real change.
    if (selected_ != value) {
        selected_ = value;
        emit colorChanged(value);
    }
}

void SettsColorBox::chosen(int index)
{
    if (index != otherIndex_) {
        setSelectedColor(itemData(index).toInt());
        return;
    }
    // Shown without a nested loop so a running check goes on; the box keeps its colour
    // until a colour is picked.
    setCurrentIndex(itemFor(selected_));
    auto *dlg = new QColorDialog(toQColor(selected_), this);
    dlg->setObjectName(QStringLiteral("ColorDialog"));
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    connect(dlg, &QColorDialog::colorSelected, this, [this](const QColor &c) {
        setSelectedColor(settings::fromRgb({c.red(), c.green(), c.blue()}));
    });
    dlg->open();
}

} // namespace qf
