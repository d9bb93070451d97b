/*
 * Draws the tray summary hint as a small frameless tool window. The constructor fixes the stored
 * font and background colour, the owner asks placeFor where to put it for a cursor position, and
 * paintEvent draws a one-pixel border with one text line per entry.
 */
#include "shell/TrayHint.h"

#include "data/Settings.h"
#include "platform/Codec.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

namespace qf {

QColor TrayHint::colorFromStored(int value)
{
    if (value == RunningSettings::kClInfoBk)
        return QPalette().color(QPalette::ToolTipBase);
    if (value == RunningSettings::kClWindow)
        return QPalette().color(QPalette::Base);
    // Any other negative value falls back to the tool-tip background.
    if (value < 0)
        return QPalette().color(QPalette::ToolTipBase);
    // The low byte is red, so a stored 0x0000FF gives QColor(255, 0, 0).
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

TrayHint::TrayHint(const QStringList &lines, const RunningSettings &s)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                           | Qt::WindowDoesNotAcceptFocus),
      lines_(lines)
{
    setObjectName("HintWindow");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    QFont f = font();
    const QString family = fromWin1251(s.Font1_FontName);
    if (!family.isEmpty())
        f.setFamily(family);
    // A size of zero or less keeps the widget's default point size.
    if (s.sFSize_Value > 0)
        f.setPointSize(s.sFSize_Value);
    f.setBold(s.sFBold_Checked);
    f.setItalic(s.sFItalic_Checked);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colorFromStored(s.Color1_SelectedColor));
    pal.setColor(QPalette::WindowText, QPalette().color(QPalette::ToolTipText));
    setPalette(pal);
    setAutoFillBackground(true);
}

QRect TrayHint::placeFor(const QPoint &cursor) const
{
    const QFontMetrics fm(font());
    int widest = 0;
    for (const QString &l : lines_)
        widest = qMax(widest, fm.horizontalAdvance(l));
    const int w = widest + 4;
    // With no lines the height term is zero, and the rectangle keeps only its fixed margins.
    const int lineHeight = lines_.isEmpty() ? 0 : fm.height();
    const int top = cursor.y() - lineHeight * int(lines_.size()) - 18;
    const int left = cursor.x() - w - 4;
    return QRect(QPoint(left, top), QPoint(cursor.x() - 1, cursor.y() - 16 - 1));
}

void TrayHint::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const QFontMetrics fm(font());
    // The first baseline sits one pixel below the top edge, just inside the border drawn above.
    int y = 1 + fm.ascent();
    for (const QString &l : lines_) {
        p.drawText(4, y, l);
        y += fm.height();
    }
}

} // namespace qf
