/*
 * Presents the statistics table (app_.RxMD1) to a view through map_, the list of table row numbers
 * that pass the current filter, in grid order. The model registers as the table's observer on
 * construction and unregisters in the destructor; deletions arrive through rowAboutToBeDeleted and
 * rowDeleted, and resets through rowsReset. Appended rows are picked up only when syncAppended is
 * called, with seen_ counting the table rows already examined. The static column list is shared
 * with the view. Cell text is converted from Windows-1251, sizes are digit-grouped, and the DEL
 * field is shown as a check box.
 */
#include "review/StatGridModel.h"

#include "engine/AppCore.h"
#include "platform/Codec.h"

#include <QApplication>
#include <QColor>
#include <QLocale>
#include <QPalette>

namespace qf {

namespace {

// A stored colour value: the platform's system colours are negative (0xFF0000nn), any other
// value is 0x00BBGGRR.
QColor storedColour(int value)
{
    if (value < 0) {
        const QPalette pal = QApplication::palette();
        // Only the low byte picks the system colour: 0xFF000018 gives 0x18, the tool tip
        // background.
        switch (value & 0xFF) {
        case 0x18: return pal.color(QPalette::ToolTipBase);   // info background
        case 0x0D: return pal.color(QPalette::Highlight);
        case 0x0F: return pal.color(QPalette::Button);
        default: return pal.color(QPalette::Base);            // window background and the rest
        }
    }
    // The low byte is red, the next green and the third blue: 0x000080FF gives red 0xFF, green
    // 0x80, blue 0.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

} // namespace

const QVector<StatGridModel::Column> &StatGridModel::columns()
{
    // Built once on first use. The order here fixes the column indices that columnOf and the view
    // use; SIZE alone has no sort button.
    static const QVector<Column> cols = {
        {"DEL", QStringLiteral("Уд."), 20, false, true},
        {"FROM_NAME", QStringLiteral("От"), 116, false, true},
        {"FROM_EMAIL", QStringLiteral("E-mail"), 125, false, true},
        {"TOADR", QStringLiteral("Кому"), 144, false, true},
        {"SIZE", QStringLiteral("Размер"), 50, false, false},
        {"SUBJECT", QStringLiteral("Тема"), 200, false, true},
        {"FROM", QStringLiteral("Name<Email>"), 100, true, true},
        {"IDMESS", QStringLiteral("IDMESS"), 0, true, true},
        {"DATEMES", QStringLiteral("Дата получения"), 87, false, true},
        // The sending server's address, which "Удалить сообщения" puts on the IP list.
        {"IPADR", QStringLiteral("IP адрес"), 110, false, true},
    };
    return cols;
}

int StatGridModel::columnOf(const char *field)
{
    const QVector<Column> &cols = columns();
    // Linear search by field name; an unknown name gives -1, which callers test before indexing.
    for (int c = 0; c < cols.size(); ++c)
        if (qstrcmp(cols[c].field, field) == 0)
            return c;
    return -1;
}

StatGridModel::StatGridModel(AppCore &app, QObject *parent) : QAbstractTableModel(parent), app_(app)
{
    map_ = app_.RxMD1.visibleRows();
    // Rows already in the table are counted as seen, so syncAppended does not insert them a second
    // time.
    seen_ = app_.RxMD1.rowCount();
    app_.RxMD1.setObserver(this);
}

StatGridModel::~StatGridModel()
{
    // Clears the observer set in the constructor before the model goes away.
    app_.RxMD1.setObserver(nullptr);
}

int StatGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(map_.size());
}

int StatGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(columns().size());
}

int StatGridModel::tableRow(int gridRow) const
{
    if (gridRow < 0 || gridRow >= map_.size())
        return -1;
    const int r = map_[gridRow];
    // A stale map entry beyond the table's current row count yields -1, not an out-of-range row.
    return r < app_.RxMD1.rowCount() ? r : -1;
}

QString StatGridModel::groupedSize(qint64 size)
{
    if (size == 0)
        return QString();
    // Groups the absolute value from the right: for 1234567 with ",", inserts go at positions 4
    // and then 1, giving "1,234,567"; the sign is added back afterwards.
    QString digits = QString::number(size < 0 ? -size : size);
    QString sep = QLocale::system().groupSeparator();
    // Falls back to a comma when the locale has no group separator.
    if (sep.isEmpty())
        sep = QStringLiteral(",");
    for (int i = int(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(i, sep);
    return size < 0 ? QLatin1Char('-') + digits : digits;
}

QVariant StatGridModel::data(const QModelIndex &index, int role) const
{
    const int r = tableRow(index.row());
    if (r < 0 || index.column() < 0 || index.column() >= columns().size())
        return QVariant();
    const MemTable &t = app_.RxMD1;
    const QByteArray field = columns()[index.column()].field;
    if (role == Qt::BackgroundRole) {
        // Only rows whose DEL is set are coloured, and only when the colour option is on.
        if (app_.settings.CkSColor_Checked && t.boolean(r, "DEL"))
            return storedColour(app_.settings.SColor_SelectedColor);
        return QVariant();
    }
    // The tool tip of every cell of a row says why the row got its verdict.
    if (role == Qt::ToolTipRole && t.hasField("REASON") && !t.text(r, "REASON").isEmpty())
        return fromWin1251(t.text(r, "REASON"));
    if (field == "DEL")
        return role == Qt::CheckStateRole ? QVariant(t.boolean(r, "DEL") ? Qt::Checked : Qt::Unchecked) : QVariant();
    if (field == "SIZE") {
        if (role == Qt::DisplayRole)
            return groupedSize(t.integer(r, "SIZE"));
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    }
    // Other columns answer only display and tool tip; a tool tip that reaches this point (no
    // REASON) shows the cell's own text.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return QVariant();
    if (field == "DATEMES") {
        const QDateTime d = t.date(r, "DATEMES");
        // The program speaks Russian whatever the system locale: "14.12.2026".
        return d.isValid() ? d.date().toString(QStringLiteral("dd.MM.yyyy")) : QString();
    }
    return fromWin1251(t.text(r, field));
}

QVariant StatGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Everything except the horizontal display titles is left to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columns().size())
        return QAbstractTableModel::headerData(section, orientation, role);
    return columns()[section].title;
}

Qt::ItemFlags StatGridModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Every cell is selectable, but only the DEL cell can be ticked.
    if (index.isValid() && qstrcmp(columns()[index.column()].field, "DEL") == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool StatGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const int r = tableRow(index.row());
    // Only check-state edits on a row that has a table row are accepted.
    if (r < 0 || role != Qt::CheckStateRole || qstrcmp(columns()[index.column()].field, "DEL") != 0)
        return false;
    // The tick is stored at once, so an action or a check sees it straight away.
    app_.RxMD1.setValue(r, "DEL", value.toInt() == Qt::Checked);
    // The whole row is signalled because the background colour of every cell depends on DEL.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
    return true;
}

void StatGridModel::syncAppended()
{
    const MemTable &t = app_.RxMD1;
    // Fewer table rows than already examined cannot be handled by inserting rows, so the mapping
    // is rebuilt.
    if (t.rowCount() < seen_) {
        rowsReset();
        return;
    }
    QVector<int> added;
    for (int r = seen_; r < t.rowCount(); ++r)
        if (t.rowVisible(r))
            added.append(r);
    // Advanced even when no new row passes, so hidden rows are not examined again on the next
    // call.
    seen_ = t.rowCount();
    if (added.isEmpty())
        return;
    const int first = int(map_.size());
    // With 5 rows shown and 2 added, rows 5..6 are inserted at the end of the grid.
    beginInsertRows(QModelIndex(), first, first + int(added.size()) - 1);
    map_ += added;
    endInsertRows();
}

void StatGridModel::valuesChanged()
{
    // An empty map is skipped; index(-1, …) would give an invalid index.
    if (!map_.isEmpty())
        emit dataChanged(index(0, 0), index(int(map_.size()) - 1, columnCount() - 1));
}

void StatGridModel::rowAboutToBeDeleted(int row)
{
    // Keeps the grid position between the two callbacks; it is -1 when the deleted row is not
    // shown, and then no remove signals are sent.
    removing_ = int(map_.indexOf(row));
    if (removing_ >= 0)
        beginRemoveRows(QModelIndex(), removing_, removing_);
}

void StatGridModel::rowDeleted(int row)
{
    if (removing_ >= 0)
        map_.remove(removing_);
    // Table rows after the deleted one move down by one, so deleting row 3 turns entries 4 and 7
    // into 3 and 6.
    for (int &r : map_)
        if (r > row)
            --r;
    // seen_ counts table rows, so it drops when a row it had already examined goes.
    if (row < seen_)
        --seen_;
    if (removing_ >= 0) {
        removing_ = -1;
        endRemoveRows();
    }
}

void StatGridModel::rowsReset()
{
    beginResetModel();
    // Rebuilds the mapping from the table's visible rows and counts every current row as seen.
    map_ = app_.RxMD1.visibleRows();
    seen_ = app_.RxMD1.rowCount();
    endResetModel();
}

} // namespace qf
