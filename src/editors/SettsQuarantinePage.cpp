/*
 * Builds the quarantine page: keeping a copy before deletion, three bounds in a grid, and a counts
 * label read from the quarantine folder each time the page is shown. Only the per-message size row
 * follows the keep check, since the age and total bounds still apply to copies already kept.
 * Without an AppCore the counts label stays empty.
 */
#include "editors/SettsQuarantinePage.h"

#include "engine/AppCore.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QSpinBox>
#include <QVBoxLayout>

#include <array>

namespace qf {

SettsQuarantinePage::SettsQuarantinePage(AppCore *app, QWidget *parent)
    : SettsPage(QStringLiteral("Карантин удалённых сообщений"), parent), app_(app)
{
    QCheckBox *keep = check("QuarKeep", QStringLiteral("Сохранять копию сообщения перед удалением с сервера"));
    keep->setToolTip(QStringLiteral("Без копии удаление окончательно"));
    rows_->addWidget(keep);
    rows_->addWidget(line(QStringLiteral("Копия не сохранилась (нет места на диске) - сообщение не удаляется.\n"
                                         "В окне «Карантин» видно, почему сообщение удалено; письмо с IMAP\n"
                                         "можно вернуть на сервер, с POP3 - сохранить в файл."),
                          "QuarNote"));
    // The three bounds in one grid, so their number fields line up.
    auto *bounds = new QGridLayout;
    bounds->setHorizontalSpacing(6);
    QLabel *msgBefore = label(QStringLiteral("От сообщения больше"), "QuarMsgLabel");
    QSpinBox *msg = spin("QuarMsgMB");
    QLabel *msgAfter = label(QStringLiteral("МБ сохранять только заголовок"), "QuarMsgLine");
    const std::array<std::array<QWidget *, 3>, 3> lines = {{
        {label(QStringLiteral("Хранить копии не дольше")), spin("QuarDays"), label(QStringLiteral("дней"))},
        {label(QStringLiteral("Всем копиям не больше")), spin("QuarTotalMB"),
         label(QStringLiteral("МБ (сначала уходят старые)"))},
        {msgBefore, msg, msgAfter},
    }};
    // lines[r][c] goes to grid cell (r, c): captions in column 0, fields in column 1, units in
    // column 2.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            bounds->addWidget(lines[r][c], r, c);
    // Column 3 holds nothing and takes the spare width, keeping the first three columns at their
    // natural size.
    bounds->setColumnStretch(3, 1);
    rows_->addLayout(bounds);
    counts_ = label(QString(), "QuarCounts");
    rows_->addSpacing(6);
    rows_->addWidget(counts_);
    rows_->addStretch(1);

    // The size cap is about keeping; age and total still expire the copies already kept.
    auto follow = [msgBefore, msg, msgAfter](bool on) {
        for (QWidget *w : std::array<QWidget *, 3>{msgBefore, msg, msgAfter})
            w->setEnabled(on);
    };
    connect(keep, &QCheckBox::toggled, this, follow);
    // check() set keep before this connection, so the starting state is applied by hand.
    follow(keep->isChecked());
}

void SettsQuarantinePage::refreshCounts()
{
    // A quarantine that was never made stays unmade: looking at the page creates nothing.
    if (!app_ || !QFileInfo::exists(app_->quarantine.folder())) {
        // Without an AppCore the label is blanked rather than claiming the quarantine is empty.
        counts_->setText(app_ ? QStringLiteral("Карантин пуст.") : QString());
        return;
    }
    // Sums each copy's stored size; an existing folder with no entries still reads as empty below.
    qint64 bytes = 0;
    const QVector<QuarantineEntry> all = app_->quarantine.list();
    for (const QuarantineEntry &e : all)
        bytes += e.storedSize;
    if (all.isEmpty()) {
        counts_->setText(QStringLiteral("Карантин пуст."));
        return;
    }
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    // Bytes over 1048576 with one decimal in the Russian locale, so 1572864 bytes show as "1,5".
    counts_->setText(QStringLiteral("Сейчас в карантине сообщений: %1 (%2 МБ).")
                         .arg(all.size())
                         .arg(ru.toString(double(bytes) / (1024 * 1024), 'f', 1)));
}

void SettsQuarantinePage::showEvent(QShowEvent *e)
{
    refreshCounts();   // read each time the page is looked at: checks add to it meanwhile
    SettsPage::showEvent(e);
}

} // namespace qf
