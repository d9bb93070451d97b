/*
 * Builds the statistics grid view over StatGridModel: a read-only table with single-row selection
 * whose column widths, hidden flags and sort buttons come from the model's static column list,
 * with the subject column stretching to fill the width. Header clicks are passed on as
 * titleClicked only for columns flagged as sort buttons, and every mouse press in the cells is
 * announced through mousePressed before the table handles it. The context menu and its actions are
 * created and named here, but their handlers are connected by the window that owns the grid.
 * Column widths are saved as "FIELD:width" pairs and read back, leaving out hidden columns and the
 * stretched subject.
 */
#include "review/StatGrid.h"

#include "editors/TickColumn.h"
#include "review/StatGridModel.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QMenu>
#include <QMouseEvent>

namespace qf {

StatGrid::StatGrid(StatGridModel *model, QWidget *parent) : QTableView(parent)
{
    setObjectName("DBEh1");
    setModel(model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setMinimumHeight(60);
    // Row height follows the font: the font's line height plus 4 pixels of padding.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->hide();
    QHeaderView *h = horizontalHeader();
    h->setHighlightSections(false);
    h->setSectionsClickable(true);
    h->setMinimumSectionSize(16);
    // The columns fill the width and the subject takes what is left, so the tick column never
    // leaves the view; a caption is never narrower than its text.
    const auto &cols = StatGridModel::columns();
    const int subject = StatGridModel::columnOf("SUBJECT");
    for (int c = 0; c < cols.size(); ++c) {
        // The caption's text width plus a 16-pixel margin is the floor, so a 20-pixel column whose
        // title measures 30 pixels gets 46.
        const int caption = h->fontMetrics().horizontalAdvance(cols[c].title) + 16;
        // A width of 0 (IDMESS) keeps the view's default width.
        if (cols[c].width > 0)
            setColumnWidth(c, qMax(cols[c].width, caption));
        setColumnHidden(c, cols[c].hidden);
    }
    h->setSectionResizeMode(subject, QHeaderView::Stretch);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The DEL column is found by field name, so it still works if the column order in the model
    // changes.
    tick_ = TickColumn::install(this, StatGridModel::columnOf("DEL"));
    connect(h, &QHeaderView::sectionClicked, this, [this](int c) {
        const auto &cols = StatGridModel::columns();
        if (c >= 0 && c < cols.size() && cols[c].sortButton)
            emit titleClicked(c);
    });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    auto add = [this](const char *name, const QString &text) {
        QAction *a = PopupMenu1->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    N1 = add("N1", QStringLiteral("Добавить в черный список"));
    N2 = add("N2", QStringLiteral("Добавить в белый список"));
    N5 = add("N5", QStringLiteral("Создать правило"));
    N8 = PopupMenu1->addSeparator();
    N8->setObjectName("N8");
    N9 = add("N9", QStringLiteral("Пропустить сообщение"));
    N9->setCheckable(true);
    N6 = PopupMenu1->addSeparator();
    N6->setObjectName("N6");
    N7 = add("N7", QStringLiteral("Просмотреть содержание сообщения"));
    N7->setEnabled(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu1->popup(viewport()->mapToGlobal(p)); });
}

void StatGrid::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    QTableView::scrollTo(index, hint);
    // The base class may shift the view sideways to reach a cell; resetting the offset to 0 keeps
    // the leftmost columns in place.
    horizontalScrollBar()->setValue(0);
}

QByteArray StatGrid::columnWidths() const
{
    QByteArrayList parts;
    const auto &cols = StatGridModel::columns();
    for (int c = 0; c < cols.size(); ++c)
        if (!cols[c].hidden && horizontalHeader()->sectionResizeMode(c) != QHeaderView::Stretch)
            parts << QByteArray(cols[c].field) + ':' + QByteArray::number(columnWidth(c));
    return parts.join(',');
}

void StatGrid::restoreColumnWidths(const QByteArray &stored)
{
    const auto &cols = StatGridModel::columns();
    for (const QByteArray &part : stored.split(',')) {
        const int colon = part.indexOf(':');
        // Skips parts with no colon or with an empty field name, including the single empty part
        // that splitting an empty value gives.
        if (colon <= 0)
            continue;
        const int c = StatGridModel::columnOf(part.left(colon).trimmed().constData());
        bool ok = false;
        const int width = part.mid(colon + 1).trimmed().toInt(&ok);
        if (c < 0 || !ok || cols[c].hidden || horizontalHeader()->sectionResizeMode(c) == QHeaderView::Stretch)
            continue;
        // Widths are clamped to 16..2000, so "FROM_NAME:5" restores as 16, matching the header's
        // minimum section size.
        setColumnWidth(c, qBound(16, width, 2000));
    }
}

void StatGrid::mousePressEvent(QMouseEvent *e)
{
    // Emitted before QTableView handles the press, so a listener runs before the selection moves.
    emit mousePressed(e->button(), e->position().toPoint());
    QTableView::mousePressEvent(e);
}

} // namespace qf
