/*
 * Overlays a spin box on the widest blank run of a check box's, radio button's or label's caption,
 * and places it again whenever the caption is resized, shown, polished or changes font or style.
 * The placer is a child of the caption, so it and the spin box go when the caption does. The
 * position comes from the style's text rectangle plus the pixel widths of the text before the gap
 * and of the gap itself.
 */
#include "editors/SettsGapSpin.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>

namespace qf {

namespace {

// Start and length of the widest run of blanks.
std::pair<int, int> widestGap(const QString &text)
{
    // Ties keep the first run, and text without blanks gives {size, 0}, so the field sits just
    // past the text; "ab  c   d" gives {5, 3}.
    int bestAt = text.size(), bestLen = 0;
    for (int i = 0; i < text.size();) {
        if (text[i] != ' ') {
            ++i;
            continue;
        }
        int j = i;
        while (j < text.size() && text[j] == ' ')
            ++j;
        if (j - i > bestLen) {
            bestAt = i;
            bestLen = j - i;
        }
        i = j;
    }
    return {bestAt, bestLen};
}

} // namespace

SettsGapSpin::SettsGapSpin(QWidget *caption, QSpinBox *spin) : QObject(caption), caption_(caption), spin_(spin)
{
    spin->setParent(caption);
    // Keeps the caption at least as tall as the field, so the field is not squeezed below its own
    // height.
    caption->setMinimumHeight(spin->sizeHint().height());
    caption->installEventFilter(this);
    reposition();
}

void SettsGapSpin::place(QAbstractButton *caption, QSpinBox *spin) { new SettsGapSpin(caption, spin); }
void SettsGapSpin::place(QLabel *caption, QSpinBox *spin) { new SettsGapSpin(caption, spin); }

bool SettsGapSpin::eventFilter(QObject *watched, QEvent *e)
{
    switch (e->type()) {
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::Polish:
        if (watched == caption_)
            reposition();
        break;
    default:
        break;
    }
    // Returns false so the caption still handles every event itself.
    return false;
}

void SettsGapSpin::reposition()
{
    QString text;
    int textLeft = 0;
    if (auto *button = qobject_cast<QAbstractButton *>(caption_)) {
        text = button->text();
        QStyleOptionButton opt;
        opt.initFrom(button);
        opt.text = text;
        const auto element = qobject_cast<QCheckBox *>(button) ? QStyle::SE_CheckBoxContents
                                                               : QStyle::SE_RadioButtonContents;
        textLeft = button->style()->subElementRect(element, &opt, button).left();
    } else if (auto *label = qobject_cast<QLabel *>(caption_)) {
        text = label->text();
        textLeft = label->contentsRect().left() + qMax(0, label->indent()) + label->margin();
    }
    const auto [at, len] = widestGap(text);
    const QFontMetrics fm = caption_->fontMetrics();
    // A few pixels clear of the words on either side.
    const int x = textLeft + fm.horizontalAdvance(text.left(at)) + 4;
    // The field is 8 pixels narrower than the gap, 4 clear on each side, but never under 36, so a
    // short gap lets it cover neighbouring words.
    const int width = qMax(fm.horizontalAdvance(text.mid(at, len)) - 8, 36);
    const int height = qMin(spin_->sizeHint().height(), caption_->height());
    spin_->setGeometry(x, (caption_->height() - height) / 2, width, height);
    spin_->raise();
}

} // namespace qf
