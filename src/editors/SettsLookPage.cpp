/*
 * Builds the look page: the standard-hint switch with the custom hint's font, size, background
 * colour and style, the skin choice, and the colour of spam rows. Check boxes and spin boxes take
 * their object names and starting values from the key table through the SettsPage helpers. The
 * custom-hint controls are enabled only while ChHint is off, set once at construction and then on
 * each toggle.
 */
#include "editors/SettsLookPage.h"

#include "editors/SettsChoiceBox.h"
#include "editors/SettsColorBox.h"
#include "editors/SettsFontBox.h"
#include "editors/logic/SettingsKeys.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace qf {

namespace {

// Makes a named colour box preselected with the given value; both colour rows use it.
SettsColorBox *colorBox(QWidget *parent, const char *name, int start)
{
    auto *box = new SettsColorBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setSelectedColor(start);
    box->setMinimumWidth(170);
    return box;
}

} // namespace

SettsLookPage::SettsLookPage(QWidget *parent) : SettsPage(QStringLiteral("Внеший вид"), parent)
{
    QCheckBox *ChHint = check("ChHint", QStringLiteral("Использовать стандартный хинт Windows (подсказка)"));
    rows_->addWidget(ChHint);

    // The hint's font: one label over the font list and the size field.
    auto *hint = new QGridLayout;
    hint->setContentsMargins(textIndent(), 0, 0, 0);
    hint->setHorizontalSpacing(8);
    QLabel *fontLabel = label(QStringLiteral("Шрифт подсказки                  Размер"), "FontLabel");
    auto *Font1 = new SettsFontBox(this);
    Font1->setObjectName(QStringLiteral("Font1"));
    // The font list plus the grid's 8-pixel spacing spans exactly the label's text before
    // "Размер", so the size field in the next column starts under that word.
    const int sizeAt = fontLabel->fontMetrics().horizontalAdvance(QStringLiteral("Шрифт подсказки                  "));
    Font1->setFixedWidth(sizeAt - 8);
    QSpinBox *sFSize = spin("sFSize");
    sFSize->setFixedWidth(60);
    hint->addWidget(fontLabel, 0, 0, 1, 3);
    hint->addWidget(Font1, 1, 0);
    hint->addWidget(sFSize, 1, 1);
    // The empty third column takes the spare width, keeping the font list and size field at their
    // fixed widths on the left.
    hint->setColumnStretch(2, 1);
    rows_->addLayout(hint);
    auto *Color1 = colorBox(this, "Color1", settings::kClInfoBk);
    QLabel *colorLabel = label(QStringLiteral("Цвет фона"));
    QCheckBox *sFBold = check("sFBold", QStringLiteral("Жирный"));
    QCheckBox *sFItalic = check("sFItalic", QStringLiteral("Курсив"));
    QHBoxLayout *look = row({colorLabel, Color1});
    look->setContentsMargins(textIndent(), 0, 0, 0);
    rows_->addLayout(look);
    QHBoxLayout *style = row({sFBold, sFItalic});
    style->setSpacing(16);
    style->setContentsMargins(textIndent(), 0, 0, 0);
    rows_->addLayout(style);
    rows_->addSpacing(10);

    rows_->addWidget(check("SkinUse", QStringLiteral("Использовать скины")));
    auto *SkinNames = new SettsChoiceBox(this);
    SkinNames->setObjectName(QStringLiteral("SkinNames"));
    SkinNames->setMinimumWidth(170);
    QHBoxLayout *skin = row({label(QStringLiteral("Название скина")), SkinNames});
    skin->setContentsMargins(textIndent(), 0, 0, 0);
    rows_->addLayout(skin);
    rows_->addSpacing(10);

    rows_->addWidget(check("CkSColor", QStringLiteral("Выделять спам в статистике другим цветом")));
    QHBoxLayout *spam = row({label(QStringLiteral("Цвет записи")), colorBox(this, "SColor", 12615935)});
    spam->setContentsMargins(textIndent(), 0, 0, 0);
    rows_->addLayout(spam);
    rows_->addStretch(1);

    // The font controls serve the custom hint only.
    const QList<QWidget *> hintControls{Font1, sFSize, Color1, sFBold, sFItalic};
    auto follow = [hintControls](bool standard) {
        for (QWidget *w : hintControls)
            w->setEnabled(!standard);
    };
    connect(ChHint, &QCheckBox::toggled, this, follow);
    // check() sets the box before this connection exists, so toggled never fired for the starting
    // state; this call applies it.
    follow(ChHint->isChecked());
}

} // namespace qf
