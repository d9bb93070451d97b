/*
 * Shows a font family by name, selecting it case-insensitively when it is listed, otherwise
 * keeping the name as edit text with no list entry chosen.
 */
#include "editors/SettsFontBox.h"

#include <QLineEdit>

namespace qf {

SettsFontBox::SettsFontBox(QWidget *parent) : QFontComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setFontName(QString());
}

void SettsFontBox::setFontName(const QString &name)
{
    const int i = name.isEmpty() ? -1 : findText(name, Qt::MatchFixedString);
    setCurrentIndex(i);
    if (i < 0)
        setEditText(name);
}

} // namespace qf
