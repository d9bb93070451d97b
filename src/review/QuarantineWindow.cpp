/*
 * Lists the quarantined messages held by app_.quarantine and acts on the selected one. refresh()
 * rebuilds the mailbox filter from all entries, then calls fillGrid(). fillGrid() copies the
 * filtered entries into shown_, so grid row r is shown_[r]. currentEntry() maps the selection back
 * through shown_, and updateButtons() enables actions from that entry and busy_. Viewing, saving
 * and opening use the stored file. Restoring goes through RestoreFromQuarantine, then asks whether
 * to whitelist the sender and remove the rule, and finally emits restoreFinished. Every question
 * is shown with open(), so no call here waits for an answer.
 */
#include "review/QuarantineWindow.h"

#include "engine/AppCore.h"
#include "engine/QuarantineRestore.h"
#include "mail/ImapClient.h"
#include "platform/Codec.h"
#include "platform/Named.h"
#include "review/MessageViewer.h"
#include "review/logic/FetchMessage.h"
#include "review/logic/QuarantineFollowUp.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>

namespace qf {

namespace {

// The order matches the header labels set in the constructor; ColumnCount stays last as the number
// of columns.
enum Column { ColDeleted, ColMailbox, ColFrom, ColSubject, ColSize, ColReason, ColumnCount };

QTableWidgetItem *cell(const QString &text, const QString &tip = QString())
{
    auto *item = new QTableWidgetItem(text);
    // Cells can be selected but not edited. The tooltip shows the full text when the column cuts
    // it off.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setToolTip(tip.isEmpty() ? text : tip);
    return item;
}

// A question shown with open(): `yes` runs on "Да", `then` in every case afterwards.
void ask(QWidget *parent, const QString &text, std::function<void()> yes, std::function<void()> then)
{
    // The box is shown with open() and deletes itself when closed. ask() therefore returns at
    // once, and code after an ask() call runs before the answer.
    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("Карантин"), text,
                                QMessageBox::Yes | QMessageBox::No, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Because parent is the context object, its destruction drops this connection and neither
    // callback runs.
    QObject::connect(box, &QMessageBox::finished, parent, [box, yes, then](int) {
        // Closing the box any other way than with "Да" counts as no, and then still runs.
        if (box->clickedButton() == box->button(QMessageBox::Yes) && yes)
            yes();
        if (then)
            then();
    });
    box->open();
}

} // namespace

QuarantineWindow::QuarantineWindow(AppCore &app, QWidget *parent) : QWidget(parent, Qt::Window), app_(app)
{
    setObjectName(QStringLiteral("QuarantineWindow"));
    setWindowTitle(QStringLiteral("Карантин"));
    resize(860, 420);

    auto *top = new QVBoxLayout(this);
    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(new QLabel(QStringLiteral("Ящик:"), this));
    QuarBox = named(new QComboBox(this), "QuarBox");
    QuarBox->setMinimumWidth(240);
    filterRow->addWidget(QuarBox);
    filterRow->addStretch();
    top->addLayout(filterRow);

    QuarGrid = named(new QTableWidget(0, ColumnCount, this), "QuarGrid");
    QuarGrid->setHorizontalHeaderLabels({QStringLiteral("Удалено"), QStringLiteral("Ящик"),
                                         QStringLiteral("Отправитель"), QStringLiteral("Тема"),
                                         QStringLiteral("Размер"), QStringLiteral("Причина")});
    QuarGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    QuarGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    QuarGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QuarGrid->verticalHeader()->setVisible(false);
    QuarGrid->setWordWrap(false);
    QuarGrid->horizontalHeader()->setStretchLastSection(true);
    QuarGrid->setColumnWidth(ColDeleted, 125);
    QuarGrid->setColumnWidth(ColMailbox, 120);
    QuarGrid->setColumnWidth(ColFrom, 170);
    QuarGrid->setColumnWidth(ColSubject, 180);
    QuarGrid->setColumnWidth(ColSize, 60);
    top->addWidget(QuarGrid, 1);

    QuarStatus = named(new QLabel(this), "QuarStatus");
    QuarStatus->setTextFormat(Qt::PlainText);
    QuarStatus->setWordWrap(true);
    top->addWidget(QuarStatus);

    auto *buttons = new QHBoxLayout;
    auto button = [&](const char *name, const char *text) {
        auto *b = named(new QPushButton(QString::fromUtf8(text), this), name);
        buttons->addWidget(b);
        return b;
    };
    QuarView = button("QuarView", "Просмотр");
    QuarRestore = button("QuarRestore", "Восстановить");
    QuarSaveAs = button("QuarSaveAs", "Сохранить как…");
    QuarOpen = button("QuarOpen", "Открыть в почтовой программе");
    QuarPurge = button("QuarPurge", "Удалить навсегда");
    buttons->addStretch();
    QuarClose = button("QuarClose", "Закрыть");
    top->addLayout(buttons);

    // refresh() blocks this signal while it rebuilds the list and calls fillGrid() itself just
    // once.
    connect(QuarBox, &QComboBox::currentIndexChanged, this, [this] { fillGrid(); });
    connect(QuarGrid, &QTableWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    connect(QuarGrid, &QTableWidget::cellDoubleClicked, this, [this] { viewCurrent(); });
    connect(QuarView, &QPushButton::clicked, this, [this] { viewCurrent(); });
    connect(QuarRestore, &QPushButton::clicked, this, [this] { restoreCurrent(); });
    connect(QuarSaveAs, &QPushButton::clicked, this, [this] {
        // When saveAsTarget is set, the file is written there without a dialog.
        if (!saveAsTarget.isEmpty()) {
            saveCurrent(saveAsTarget);
            return;
        }
        // The dialog is not modal. saveCurrent() runs only when a file is chosen, and uses the row
        // selected at that moment.
        auto *dialog = new QFileDialog(this, QStringLiteral("Сохранить сообщение"), QString(),
                                       QStringLiteral("Письма (*.eml)"));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setDefaultSuffix(QStringLiteral("eml"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &f) { saveCurrent(f); });
        dialog->open();
    });
    connect(QuarOpen, &QPushButton::clicked, this, [this] { openCurrent(); });
    connect(QuarPurge, &QPushButton::clicked, this, [this] { purgeCurrent(); });
    connect(QuarClose, &QPushButton::clicked, this, &QWidget::close);
    // The grid is filled once here and again on every show.
    refresh();
}

QuarantineWindow::~QuarantineWindow() = default;

void QuarantineWindow::showEvent(QShowEvent *e)
{
    refresh();
    QWidget::showEvent(e);
}

void QuarantineWindow::refresh()
{
    // Index 0 is the all-mailboxes entry. The choice is remembered by text, because the list is
    // rebuilt below.
    const QString chosen = QuarBox->currentIndex() > 0 ? QuarBox->currentText() : QString();
    QSet<QString> seen;
    QStringList boxes;
    // Names are kept once each, compared exactly, and then sorted ignoring case.
    for (const QuarantineEntry &e : app_.quarantine.list()) {
        const QString b = fromWin1251(e.mailbox);
        if (!seen.contains(b)) {
            seen.insert(b);
            boxes << b;
        }
    }
    boxes.sort(Qt::CaseInsensitive);
    // Without the blocker, clear(), addItems() and setCurrentIndex() could each trigger fillGrid()
    // through currentIndexChanged.
    const QSignalBlocker block(QuarBox);
    QuarBox->clear();
    QuarBox->addItem(QStringLiteral("Все ящики"));
    QuarBox->addItems(boxes);
    // A mailbox with no entries left is not found (-1), and the filter falls back to all
    // mailboxes.
    const int at = chosen.isEmpty() ? 0 : QuarBox->findText(chosen);
    QuarBox->setCurrentIndex(at < 0 ? 0 : at);
    fillGrid();
}

void QuarantineWindow::fillGrid()
{
    // The name is turned back into the encoding the entries store it in; an empty value stands for
    // the all-mailboxes choice.
    const QByteArray box = QuarBox->currentIndex() > 0 ? toWin1251(QuarBox->currentText()) : QByteArray();
    shown_ = app_.quarantine.list(box);
    // Setting the count to 0 first drops every old item before the new rows are made.
    QuarGrid->setRowCount(0);
    QuarGrid->setRowCount(int(shown_.size()));
    const QLocale locale(QLocale::Russian);
    for (int r = 0; r < shown_.size(); ++r) {
        const QuarantineEntry &e = shown_[r];
        const QString reason = fromWin1251(e.reason);
        QuarGrid->setItem(r, ColDeleted, cell(e.deletedAt.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"))));
        QuarGrid->setItem(r, ColMailbox, cell(fromWin1251(e.mailbox)));
        QuarGrid->setItem(r, ColFrom, cell(fromWin1251(e.from)));
        QuarGrid->setItem(r, ColSubject, cell(fromWin1251(e.subject)));
        // A negative size shows as "-". Other sizes get Russian digit grouping.
        QTableWidgetItem *size = cell(e.size >= 0 ? locale.toString(e.size) : QStringLiteral("-"));
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QuarGrid->setItem(r, ColSize, size);
        QuarGrid->setItem(r, ColReason, cell(e.headerOnly ? reason + QStringLiteral(" (только заголовок)") : reason));
    }
    // The first row is selected so the buttons have a target. An empty list leaves no selection,
    // and updateButtons() disables all actions.
    if (!shown_.isEmpty())
        QuarGrid->selectRow(0);
    updateButtons();
}

std::optional<QuarantineEntry> QuarantineWindow::currentEntry() const
{
    const QList<QTableWidgetSelectionRange> ranges = QuarGrid->selectedRanges();
    // Only the top row of the first range counts; single selection allows no more than one.
    const int r = ranges.isEmpty() ? -1 : ranges.first().topRow();
    // The bound check covers a grid that no longer matches shown_.
    if (r < 0 || r >= shown_.size())
        return std::nullopt;
    return shown_[r];
}

void QuarantineWindow::updateButtons()
{
    const std::optional<QuarantineEntry> e = currentEntry();
    // While a restore runs, busy_ disables every action.
    const bool any = e.has_value() && !busy_;
    QuarView->setEnabled(any);
    QuarSaveAs->setEnabled(any);
    QuarPurge->setEnabled(any);
    // IMAP messages go back to their server; a POP3 server takes nothing back.
    QuarRestore->setEnabled(any && e->isImap() && !e->headerOnly);
    // Open is offered only for entries that are not IMAP.
    QuarOpen->setEnabled(any && !e->isImap());
}

void QuarantineWindow::say(const QString &text)
{
    QuarStatus->setText(text);
}

void QuarantineWindow::viewCurrent()
{
    const std::optional<QuarantineEntry> e = currentEntry();
    if (!e)
        return;
    QString error;
    const QByteArray bytes = app_.quarantine.read(*e, &error);
    // An empty result counts as a failure, even for a file that exists but is empty.
    if (bytes.isEmpty()) {
        say(QStringLiteral("Не читается файл %1: %2").arg(app_.quarantine.filePath(*e), error));
        return;
    }
    ViewedMessage message;
    ViewStoredMessage(app_, bytes, message);
    // Unlike the statistics viewer this one is not application-modal, so several can be open at
    // once.
    auto *viewer = new MessageViewer(message, this);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->show();
}

void QuarantineWindow::restoreCurrent()
{
    const std::optional<QuarantineEntry> e = currentEntry();
    if (!e || busy_)
        return;
    // A restore is refused while a mail check or a check cycle is running.
    if (app_.CheckRunning || app_.cycleActive) {
        say(QStringLiteral("Идёт проверка почты: восстановите сообщение после неё."));
        return;
    }
    // busy_ is set and the buttons updated before RestoreFromQuarantine, which runs to its end
    // before returning.
    busy_ = true;
    updateButtons();
    say(QStringLiteral("Восстановление сообщения ..."));
    ImapClient client;
    const RestoreOutcome outcome = RestoreFromQuarantine(app_, client, e->id);
    busy_ = false;
    say(fromWin1251(outcome.text));
    // The grid is rebuilt because the entry may be gone. The follow-up questions therefore use the
    // copy in e, not the selection.
    refresh();
    // A failed restore emits false and asks nothing.
    if (!outcome.restored) {
        emit restoreFinished(false);
        return;
    }
    askFollowUps(*e);
}

void QuarantineWindow::askFollowUps(const QuarantineEntry &e)
{
    // The sender question comes first when there is an address. Then the rule question comes when
    // the reason names a rule. On every path restoreFinished(true) is emitted once at the end.
    const QByteArray address = SenderAddressOf(e);
    // Only a reason starting with the rule prefix leads to the rule question.
    const bool byRule = e.reason.startsWith(w("правило: "));
    // e is captured by value because the questions outlive this call and the reference passed in.
    auto offerRule = [this, e, byRule] {
        if (!byRule) {
            emit restoreFinished(true);
            return;
        }
        ask(this, QStringLiteral("Удалить правило, по которому сообщение было удалено?\n%1").arg(fromWin1251(e.reason)),
            [this, e] {
                if (!RemoveRuleOf(app_, e))
                    say(QStringLiteral("Такого правила больше нет."));
            },
            [this] { emit restoreFinished(true); });
    };
    if (address.isEmpty()) {
        offerRule();
        return;
    }
    ask(this, QStringLiteral("Добавить отправителя %1 в белый список?").arg(fromWin1251(address)),
        [this, e] {
            if (!WhiteListSenderOf(app_, e))
                say(QStringLiteral("Список отправителей недоступен: отправитель не добавлен."));
        },
        offerRule);
}

void QuarantineWindow::saveCurrent(const QString &target)
{
    const std::optional<QuarantineEntry> e = currentEntry();
    if (!e)
        return;
    // The old file is removed first because QFile::copy does not overwrite an existing target.
    QFile::remove(target);
    if (QFile::copy(app_.quarantine.filePath(*e), target))
        say(QStringLiteral("Сообщение сохранено в файле %1").arg(target));
    else
        say(QStringLiteral("Не удалось сохранить файл %1").arg(target));
}

void QuarantineWindow::openCurrent()
{
    const std::optional<QuarantineEntry> e = currentEntry();
    if (!e)
        return;
    const QString path = app_.quarantine.filePath(*e);
    // The file goes to whatever the desktop opens for its type.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        say(QStringLiteral("Почтовая программа не открылась; сообщение в файле %1").arg(path));
}

void QuarantineWindow::purgeCurrent()
{
    const std::optional<QuarantineEntry> e = currentEntry();
    if (!e)
        return;
    // The id is taken now, so the entry removed is the one selected when asked, even if the
    // selection changes before the answer.
    const qint64 id = e->id;
    ask(this, QStringLiteral("Удалить сообщение из карантина навсегда?"),
        [this, id] {
            QString error;
            if (!app_.quarantine.remove(id, &error))
                say(QStringLiteral("Не удалено: %1").arg(error));
            // The grid is refreshed only after "Да"; a no leaves everything as it was.
            refresh();
        },
        nullptr);
}

} // namespace qf
