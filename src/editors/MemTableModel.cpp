/*
 * Maps a shared MemTable to a Qt table model. refresh builds the list of table row numbers that
 * pass the row filter, stable-sorted on the named fields, and every view index goes through that
 * list back to a table row. Cells read and write the table directly, with text converted from and
 * to Windows-1251, and check box columns use only the check state role. After the table changes,
 * the view is right again only after refresh.
 */
#include "editors/MemTableModel.h"

#include "platform/Codec.h"

#include <algorithm>

namespace qf {

MemTableModel::MemTableModel(MemTable &table, QVector<Column> columns, QObject *parent)
    : QAbstractTableModel(parent), table_(table), columns_(std::move(columns))
{
    refresh();
}

void MemTableModel::setRowFilter(std::function<bool(const MemTable &, int)> filter)
{
    filter_ = std::move(filter);
    refresh();
}

void MemTableModel::setSortFields(QVector<QByteArray> fields)
{
    sortFields_ = std::move(fields);
    refresh();
}

namespace {

// Returns a negative, zero or positive number, like a three-way compare.
int compareCells(const QVariant &a, const QVariant &b, FieldType type)
{
    switch (type) {
    case FieldType::Text:
        // Windows-1251 bytes in code order, as the table's own sort does.
        return a.toByteArray().compare(b.toByteArray());
    case FieldType::Date: {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        // An invalid date sorts before a valid one: x invalid and y valid gives 0 - 1 = -1. Two
        // invalid dates compare equal.
        if (!x.isValid() || !y.isValid())
            return int(x.isValid()) - int(y.isValid());
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    default: {
        // All other field types compare as 64-bit integers.
        const qint64 x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    }
}

} // namespace

void MemTableModel::refresh()
{
    beginResetModel();
    rows_.clear();
    // A closed table gives an empty view.
    if (table_.isOpen())
        for (int r = 0; r < table_.rowCount(); ++r)
            if (!filter_ || filter_(table_, r))
                rows_.append(r);
    QVector<int> keys;
    // Fields the table lacks are skipped. With none left, the rows stay in table order.
    for (const QByteArray &f : sortFields_)
        if (const int i = table_.fieldIndex(f); i >= 0)
            keys.append(i);
    if (!keys.isEmpty())
        std::stable_sort(rows_.begin(), rows_.end(), [&](int a, int b) {
            for (int f : keys) {
                const int c = compareCells(table_.value(a, f), table_.value(b, f), table_.fields()[f].type);
                if (c != 0)
                    return c < 0;
            }
            return false;
        });
    endResetModel();
}

int MemTableModel::tableRow(int viewRow) const
{
    if (viewRow < 0 || viewRow >= rows_.size())
        return -1;
    const int r = rows_[viewRow];
    // A stored row past the table's end means rows were deleted since the last refresh.
    return r < table_.rowCount() ? r : -1;
}

int MemTableModel::viewRow(int tableRow) const
{
    return int(rows_.indexOf(tableRow));
}

int MemTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int MemTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant MemTableModel::data(const QModelIndex &index, int role) const
{
    const int r = tableRow(index.row());
    if (r < 0 || index.column() < 0 || index.column() >= columns_.size())
        return QVariant();
    const Column &c = columns_[index.column()];
    const int f = table_.fieldIndex(c.field);
    if (f < 0)
        return QVariant();
    const QVariant v = table_.value(r, f);
    // A check box column gives no display text, only its check state.
    if (c.checkBox)
        return role == Qt::CheckStateRole ? QVariant(v.toBool() ? Qt::Checked : Qt::Unchecked) : QVariant();
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (table_.fields()[f].type == FieldType::Text)
            return fromWin1251(v.toByteArray());
        return v;
    }
    return QVariant();
}

bool MemTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const int r = tableRow(index.row());
    if (r < 0 || index.column() < 0 || index.column() >= columns_.size())
        return false;
    const Column &c = columns_[index.column()];
    const int f = table_.fieldIndex(c.field);
    if (f < 0 || !c.editable)
        return false;
    if (c.checkBox ? role != Qt::CheckStateRole : role != Qt::EditRole)
        return false;
    // An edit doesn't re-sort or re-filter the rows, so the row keeps its place until the next
    // refresh.
    if (c.checkBox)
        table_.setValue(r, f, value.toInt() == Qt::Checked);
    else if (table_.fields()[f].type == FieldType::Text)
        table_.setValue(r, f, toWin1251(value.toString()));   // cut to the field on write
    else
        table_.setValue(r, f, value);
    emit dataChanged(index, index);
    // Carries the table row, not the view row.
    emit cellEdited(r, c.field);
    return true;
}

Qt::ItemFlags MemTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags fl = QAbstractTableModel::flags(index);
    if (!index.isValid() || index.column() >= columns_.size())
        return fl;
    const Column &c = columns_[index.column()];
    // A read-only check box still shows its state; only the flag lets the user toggle it.
    if (c.editable)
        fl |= c.checkBox ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return fl;
}

QVariant MemTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columns_.size())
        return columns_[section].title;
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace qf
