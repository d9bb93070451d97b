/*
 * The rules editor window takes a hold on the shared rule table before it is built and shows that
 * table through its own MemTableModel, filtered to one rule kind. It gives the hold back once,
 * from done() or from the destructor. The kind combo drives sRulTypeChange, which swaps the
 * model's row filter; a grid click updates the comparison label, and a header click re-sorts.
 * Deleting works on the shared table directly and then refreshes the model, while a new rule comes
 * from a NewRuleDialog whose acceptance refreshes the view. Grid rows are view rows and go through
 * tableRow/viewRow before they touch the table.
 */
#include "editors/RulesDialog.h"

#include "editors/MemTableModel.h"
#include "editors/NewRuleDialog.h"
#include "editors/TickColumn.h"
#include "engine/AppCore.h"
#include "platform/Named.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace qf {

RulesDialog *RulesDialog::create(AppCore &app, QWidget *parent)
{
    // When the acquire fails no dialog is made, so there is nothing to release.
    if (!app.lists.acquireRulTable())
        return nullptr;
    auto *dialog = new RulesDialog(app, parent);
    // holding_ is set only after a successful acquire, so release() gives back only what create()
    // took.
    dialog->holding_ = true;
    return dialog;
}

RulesDialog::RulesDialog(AppCore &app, QWidget *parent) : QDialog(parent), app_(app)
{
    setObjectName("Rule");
    setWindowTitle(QStringLiteral("Правила"));

    sRulType = named(new QComboBox, "sRulType");
    sRulType->addItems(NewRuleDialog::kindNames());
    sLabel2 = named(new QLabel, "sLabel2");
    sLabel2->setMinimumWidth(80);
    auto *kindRow = new QHBoxLayout;
    kindRow->addWidget(new QLabel(QStringLiteral("Тип правила")));
    kindRow->addWidget(sRulType, 1);
    kindRow->addSpacing(12);
    kindRow->addWidget(sLabel2);

    // The model wraps the shared RulTable itself: column 0 shows the "Del" field and column 1
    // shows "RulText".
    model_ = new MemTableModel(app_.lists.RulTable,
                               {{"Del", QStringLiteral("Уд."), true, true},
                                {"RulText", QStringLiteral("Содержание"), false, true}},
                               this);
    DBGridEh1 = named(new QTableView, "DBGridEh1");
    DBGridEh1->setModel(model_);
    DBGridEh1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridEh1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGridEh1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                               | QAbstractItemView::AnyKeyPressed);
    DBGridEh1->verticalHeader()->hide();
    DBGridEh1->verticalHeader()->setDefaultSectionSize(22);
    DBGridEh1->horizontalHeader()->setSectionsClickable(true);
    // Column 0 is 40 pixels wide, or wider when the header caption plus 16 pixels of padding needs
    // more.
    DBGridEh1->horizontalHeader()->resizeSection(
        0, qMax(40, DBGridEh1->horizontalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("Уд.")) + 16));
    TickColumn::install(DBGridEh1, 0);
    DBGridEh1->horizontalHeader()->setStretchLastSection(true);
    connect(DBGridEh1, &QTableView::clicked, this, [this](const QModelIndex &i) { cellClick(i); });
    // A header click sorts by that column's field alone.
    connect(DBGridEh1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { titleClick(column); });

    sButton2 = named(new QPushButton(QStringLiteral("Новое")), "sButton2");
    sButton1 = named(new QPushButton(QStringLiteral("Удалить")), "sButton1");
    sButton3 = named(new QPushButton(QStringLiteral("Закрыть")), "sButton3");
    // Enter in the grid edits a cell; it must not close the dialog.
    for (QPushButton *b : {sButton2, sButton1, sButton3}) {
        b->setAutoDefault(false);
        b->setMinimumWidth(100);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(sButton2);
    buttons->addWidget(sButton1);
    buttons->addStretch();
    buttons->addWidget(sButton3);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(kindRow);
    layout->addWidget(DBGridEh1, 1);
    layout->addLayout(buttons);

    connect(sRulType, &QComboBox::currentIndexChanged, this, [this](int k) { sRulTypeChange(k); });
    connect(sButton1, &QPushButton::clicked, this, [this] { sButton1Click(); });
    connect(sButton2, &QPushButton::clicked, this, [this] { sButton2Click(); });
    connect(sButton3, &QPushButton::clicked, this, [this] { accept(); });
    resize(480, 360);
    // The combo's change signal is connected only after its items were added, so the first filter
    // is set here by hand.
    sRulTypeChange(0);
}

RulesDialog::~RulesDialog()
{
    // This covers a dialog destroyed without being closed; a second release() call does nothing.
    release();
}

void RulesDialog::showEvent(QShowEvent *e)
{
    // Setting index 0 fires currentIndexChanged and so sRulTypeChange; when the index is already 0
    // no signal comes, so the filter is reapplied directly.
    QDialog::showEvent(e);
    // Subject rules first, whatever was shown before.
    if (sRulType->currentIndex() != 0)
        sRulType->setCurrentIndex(0);
    else
        sRulTypeChange(0);
}

void RulesDialog::done(int result)
{
    QDialog::done(result);
    // Every way of closing goes through done(), so the table is freed when the window closes, not
    // only when it is deleted.
    release();
}

void RulesDialog::release()
{
    // The flag makes release() idempotent, since both done() and the destructor call it.
    if (!holding_)
        return;
    holding_ = false;
    // The kind restriction lives in this dialog's model only; nothing to drop on the table.
    app_.lists.releaseRulTable();
}

int RulesDialog::currentRow() const
{
    // The grid's view row, which is -1 with no current index, is mapped through the model's filter
    // and sort to a table row.
    return model_->tableRow(DBGridEh1->currentIndex().row());
}

void RulesDialog::sRulTypeChange(int kind)
{
    // "Type = <kind>", in this window's view only.
    model_->setRowFilter([kind](const MemTable &t, int r) { return t.integer(r, "Type") == kind; });
    // Puts the cursor on the first shown rule's text cell.
    DBGridEh1->setCurrentIndex(model_->index(0, 1));
}

void RulesDialog::cellClick(const QModelIndex &index)
{
    // A view row the model cannot map gives a negative table row, and the label is left alone.
    const int r = model_->tableRow(index.row());
    if (r < 0)
        return;
    // The "Type1" field of the clicked rule selects the label text.
    switch (app_.lists.RulTable.integer(r, "Type1")) {
    case 0: sLabel2->setText(QStringLiteral("Содержит")); break;
    case 1: sLabel2->setText(QStringLiteral("Равно")); break;
    default: break;   // an unknown comparison leaves the text as it was
    }
}

void RulesDialog::titleClick(int column)
{
    model_->setSortFields({model_->column(column).field});
    DBGridEh1->setCurrentIndex(model_->index(0, 1));
}

void RulesDialog::sButton1Click()
{
    MemTable &rules = app_.lists.RulTable;
    const int r = currentRow();
    // Nothing is deleted without a current rule or while the table is closed.
    if (r < 0 || !rules.isOpen())
        return;
    // The view position is kept so the cursor stays in place. Deleting view row 2 of 5 leaves it
    // on the new row 2. Deleting row 4 of 5 moves it to min(4, 3) = 3.
    const int view = DBGridEh1->currentIndex().row();
    rules.deleteRow(r);
    // The table was changed behind the model, so the view must be rebuilt.
    model_->refresh();
    DBGridEh1->setCurrentIndex(model_->index(std::min(view, model_->rowCount() - 1), 1));
}

void RulesDialog::sButton2Click()
{
    // Plain mode: kind "Тема сообщения" and "Содержит" whatever kind is shown here.
    auto *dialog = new NewRuleDialog(app_.lists.RulTable, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this] {
        // The table row is read before the refresh. The cursor then returns to that same rule at
        // its new view position, or to row 0 when the rule is no longer shown.
        const int r = currentRow();
        model_->refresh();
        const int view = model_->viewRow(r);
        DBGridEh1->setCurrentIndex(model_->index(view >= 0 ? view : 0, 1));
    });
    // Modal to this dialog without stalling a running check below it.
    dialog->open();
}

} // namespace qf
