/*
 * Builds the learning page and feeds the learner from it: a chosen folder teaches each message
 * header as spam or ham, and forgetting clears the token store, each followed by saving and
 * refreshing the counts label. Both dialogs are shown with open(), so their results come back
 * through signals. Without an AppCore the two buttons are disabled and every action returns at
 * once, leaving the counts empty. The counts are read on each show rather than at construction.
 */
#include "editors/SettsLearnPage.h"

#include "engine/AppCore.h"
#include "engine/learning/MailSources.h"
#include "platform/Named.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace qf {

SettsLearnPage::SettsLearnPage(AppCore *app, QWidget *parent)
    : SettsPage(QStringLiteral("Обучение по заголовкам"), parent), app_(app)
{
    rows_->addWidget(check("sLearn", QStringLiteral("Учитывать обучение")));
    rows_->addWidget(line(QStringLiteral("Списки и правила решают первыми; после них обученный фильтр\n"
                                         "решает до признаков спама (нужно не меньше 50 спама и 50 писем).")));
    rows_->addLayout(row({label(QStringLiteral("Спам, если оценка не ниже (сотых):")), spin("sLearnSpam")}));
    rows_->addLayout(row({label(QStringLiteral("Письмо, если оценка не выше (сотых):")), spin("sLearnHam")}));
    counts_ = label(QString(), "LearnCounts");
    rows_->addWidget(counts_);
    kind_ = named(new QComboBox(this), "LearnKind");
    kind_->addItems({QStringLiteral("как спам"), QStringLiteral("как письма")});
    auto *folder = named(new QPushButton(QStringLiteral("Обучить по папке…"), this), "LearnFolder");
    auto *forget = named(new QPushButton(QStringLiteral("Забыть всё"), this), "LearnForget");
    rows_->addLayout(row({folder, kind_}));
    rows_->addLayout(row({forget}));
    rows_->addStretch(1);

    connect(folder, &QPushButton::clicked, this, [this] {
        // Shown with open(): a check may be running underneath.
        auto *d = new QFileDialog(this, QStringLiteral("Папка с письмами (Maildir, mbox, .eml)"));
        d->setAttribute(Qt::WA_DeleteOnClose);
        d->setFileMode(QFileDialog::Directory);
        connect(d, &QFileDialog::fileSelected, this, [this](const QString &p) { learnFolder(p); });
        d->open();
    });
    connect(forget, &QPushButton::clicked, this, [this] {
        auto *q = new QMessageBox(QMessageBox::Question, QStringLiteral("Обучение"),
                                  QStringLiteral("Забыть всё, чему научился фильтр?"),
                                  QMessageBox::Yes | QMessageBox::No, this);
        q->setAttribute(Qt::WA_DeleteOnClose);
        connect(q, &QMessageBox::finished, this, [this](int r) {
            if (r == QMessageBox::Yes)
                forgetAll();
        });
        q->open();
    });
    // Without an AppCore there is no learner to act on; learnFolder and forgetAll still check app_
    // themselves for direct calls.
    if (!app_) {
        folder->setEnabled(false);
        forget->setEnabled(false);
    }
}

int SettsLearnPage::learnFolder(const QString &path)
{
    if (!app_)
        return 0;
    // Index 0 is "как спам", added first; any other index counts as ham.
    const learning::Kind kind = kind_->currentIndex() == 0 ? learning::Kind::Spam : learning::Kind::Ham;
    learning::Learner &l = app_->learner();
    int n = 0;
    // Each header the reader hands back is learned with today's day number and counted, so n ends
    // up the number of headers passed in.
    learning::ReadMessageHeaders(path, [&](const QByteArray &h) {
        l.learnHeader(h, kind, app_->TodayDayNumber);
        ++n;
    }, nullptr);
    // Saved once after the whole folder, not per message.
    app_->saveLearning();
    refreshCounts();
    return n;
}

void SettsLearnPage::forgetAll()
{
    if (!app_)
        return;
    // Clears the store, then saves and refreshes, in the same order learnFolder ends with.
    app_->learner().store().clear();
    app_->saveLearning();
    refreshCounts();
}

void SettsLearnPage::refreshCounts()
{
    if (!app_) {
        counts_->clear();
        return;
    }
    learning::TokenStore &s = app_->learner().store();
    counts_->setText(QStringLiteral("Изучено: спама %1, писем %2; слов %3.")
                         .arg(s.spamMessages()).arg(s.hamMessages()).arg(s.tokenCount()));
}

void SettsLearnPage::showEvent(QShowEvent *e)
{
    refreshCounts();   // read when the page is first looked at, not with the dialog
    SettsPage::showEvent(e);
}

} // namespace qf
