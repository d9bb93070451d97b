// The font list of the tray hint: installed font families, its value the family name
// ("FontName"); none chosen is an empty name, and a name not installed here is kept as typed.
#pragma once
#include <QFontComboBox>

namespace qf {

class SettsFontBox : public QFontComboBox {
    Q_OBJECT
    Q_PROPERTY(QString FontName READ fontName WRITE setFontName)
public:
    explicit SettsFontBox(QWidget *parent = nullptr);

    QString fontName() const { return currentText(); }
    void setFontName(const QString &name);
};

} // namespace qf
