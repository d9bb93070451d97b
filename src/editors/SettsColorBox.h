// A colour choice box: system colours (which follow the desktop's palette), the standard
// colours, and "Другой цвет…" for a colour of one's own. Its value ("SelectedColor") is the
// settings file's colour number.
#pragma once
#include <QColor>
#include <QComboBox>

namespace qf {

class SettsColorBox : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(int SelectedColor READ selectedColor WRITE setSelectedColor NOTIFY colorChanged)
public:
    explicit SettsColorBox(QWidget *parent = nullptr);

    int selectedColor() const { return selected_; }
    void setSelectedColor(int value);

    // The colour a settings value stands for on this desktop.
    static QColor toQColor(int value);

signals:
    void colorChanged(int value);

private:
    void chosen(int index);
    int itemFor(int value);
    int selected_ = 0;
    int otherIndex_ = -1;
};

} // namespace qf
