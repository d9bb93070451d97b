// The custom tray hint: a borderless window with the last check's summary lines in the
// user's font and colour, placed beside the cursor and never taking the focus.
#pragma once
#include <QFont>
#include <QStringList>
#include <QWidget>

namespace qf {

struct RunningSettings;

class TrayHint : public QWidget {
    Q_OBJECT
public:
    TrayHint(const QStringList &lines, const RunningSettings &s);

    // The rectangle for a cursor at `cursor` (screen coordinates): right edge X, bottom
    // Y - 16, top Y - line height x lines - 18, left X - (widest line + 4) - 4.
    QRect placeFor(const QPoint &cursor) const;
    const QStringList &lines() const { return lines_; }

    // A stored colour value: 0x00BBGGRR, or a negative system-colour number.
    static QColor colorFromStored(int value);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QStringList lines_;
};

} // namespace qf
