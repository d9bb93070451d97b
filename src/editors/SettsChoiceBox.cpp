/*
 * setText is the write side of the "text" property: it edits an editable box's text, or picks the
 * matching item, adding the text as a new last item when none matches.
 */
#include "editors/SettsChoiceBox.h"

#include <QLineEdit>

namespace qf {

SettsChoiceBox::SettsChoiceBox(QWidget *parent) : QComboBox(parent) {}

void SettsChoiceBox::setText(const QString &text)
{
    if (isEditable()) {
        setEditText(text);
        return;
    }
    if (text.isEmpty()) {
        setCurrentIndex(-1);
        return;
    }
    int i = findText(text, Qt::MatchFixedString);   // ignoring case, as names are found
    if (i < 0) {
        addItem(text);
        i = count() - 1;
    }
    setCurrentIndex(i);
}

} // namespace qf
