/*
 * Lays out a page as a bold heading over a vertical list of rows and makes named controls for it.
 * Check boxes and spin boxes look up their object name in the settings key table to take a
 * starting value and, for spins, bounds; radio buttons and labels do not consult it.
 */
#include "editors/SettsPage.h"

#include "editors/logic/SettingsKeys.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>
#include <climits>

namespace qf {

namespace {

// Linear search by control name; nullptr when the name has no key.
const settings::BoundKey *boundKey(const char *name)
{
    for (const settings::BoundKey &k : settings::boundKeys())
        if (qstrcmp(k.control, name) == 0)
            return &k;
    return nullptr;
}

} // namespace

SettsPage::SettsPage(const QString &heading, QWidget *parent) : QWidget(parent)
{
    rows_ = new QVBoxLayout(this);
    rows_->setContentsMargins(12, 8, 12, 8);
    rows_->setSpacing(6);
    auto *title = new QLabel(heading, this);
    title->setObjectName(QStringLiteral("Heading"));
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.15);
    title->setFont(f);
    rows_->addWidget(title);
    rows_->addSpacing(4);
}

QCheckBox *SettsPage::check(const char *name, const QString &text)
{
    auto *cb = new QCheckBox(text, this);
    cb->setObjectName(QString::fromLatin1(name));
    // Checked only when the key's start is exactly "True"; a name missing from the table leaves
    // the box unchecked.
    if (const settings::BoundKey *k = boundKey(name))
        cb->setChecked(k->start == "True");
    return cb;
}

QRadioButton *SettsPage::radio(const char *name, const QString &text, bool chosen)
{
    auto *rb = new QRadioButton(text, this);
    rb->setObjectName(QString::fromLatin1(name));
    rb->setChecked(chosen);
    return rb;
}

QSpinBox *SettsPage::spin(const char *name)
{
    auto *sb = new QSpinBox(this);
    sb->setObjectName(QString::fromLatin1(name));
    const settings::BoundKey *k = boundKey(name);
    // Number fields without stated bounds take any whole number.
    if (k && k->min != k->max)
        sb->setRange(k->min, k->max);
    else
        sb->setRange(INT_MIN, INT_MAX);
    // The range is set first so the start value is not clamped to QSpinBox's default 0 to 99; an
    // unlisted name starts at 0.
    sb->setValue(k ? k->start.toInt() : 0);
    sb->setMaximumWidth(90);
    return sb;
}

QLabel *SettsPage::label(const QString &text, const char *name)
{
    auto *l = new QLabel(text, this);
    if (name)
        l->setObjectName(QString::fromLatin1(name));
    return l;
}

QLabel *SettsPage::line(const QString &text, const char *name)
{
    QLabel *l = label(text, name);
    l->setContentsMargins(textIndent(), 0, 0, 0);
    return l;
}

QHBoxLayout *SettsPage::row(std::initializer_list<QWidget *> widgets, bool stretch)
{
    auto *h = new QHBoxLayout;
    h->setSpacing(6);
    for (QWidget *w : widgets)
        h->addWidget(w);
    if (stretch)
        h->addStretch(1);
    return h;
}

int SettsPage::textIndent() const
{
    // The width of the check indicator plus its gap to the text, so indented rows start where a
    // check box's caption starts.
    return style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this)
        + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, this);
}

} // namespace qf
