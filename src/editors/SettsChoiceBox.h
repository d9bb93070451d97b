// A drop-down list whose value is the chosen text ("Text" in the settings file). A stored
// text that is not among the items is added, so reading and writing never lose it.
#pragma once
#include <QComboBox>

namespace qf {

class SettsChoiceBox : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
public:
    explicit SettsChoiceBox(QWidget *parent = nullptr);

    QString text() const { return currentText(); }
    void setText(const QString &text);
};

} // namespace qf
