// One page of the settings dialog: its heading and the helpers that build its controls with
// the object names, bounds and starting values of the settings key table.
#pragma once
#include <QWidget>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QRadioButton;
class QSpinBox;
class QVBoxLayout;

namespace qf {

class SettsPage : public QWidget {
    Q_OBJECT
public:
    SettsPage(const QString &heading, QWidget *parent = nullptr);

protected:
    QCheckBox *check(const char *name, const QString &text);
    QRadioButton *radio(const char *name, const QString &text, bool chosen = false);
    // A number field with its bounds and starting value from the key table.
    QSpinBox *spin(const char *name);
    QLabel *label(const QString &text, const char *name = nullptr);
    // A label lined up with the text of the check boxes above it (a caption's further line).
    QLabel *line(const QString &text, const char *name = nullptr);
    QHBoxLayout *row(std::initializer_list<QWidget *> widgets, bool stretch = true);
    // Indent of a check box's text, for lines that continue its caption.
    int textIndent() const;

    QVBoxLayout *rows_;
};

} // namespace qf
