/*
 * An in-memory table: rows of QVariant values under a list of FieldDefs, starting from the design
 * layout. setValue and addField fit each value to its field's type and width through convert.
 * Changing the layout and adding, writing, deleting or clearing rows bump a revision counter,
 * which callers compare to decide whether to save. A row may carry kept bytes per field beside its
 * value, and writing that field drops them. locate builds a hash index per field on first use, and
 * changes to rows or their order drop those indexes. close runs beforeClose before it clears the
 * rows, and an observer hears of resets and deletions.
 */
#include "data/MemTable.h"

#include "platform/Codec.h"

#include <algorithm>
#include <limits>

namespace qf {

MemTable::MemTable(QByteArray name, QVector<FieldDef> designFields)
    : name_(std::move(name)), design_(std::move(designFields)), fields_(design_)
{
}

// The exact comparison runs first; a case-insensitive pass follows, so "rultext" still finds
// "RulText". Returns -1 when neither pass matches.
int MemTable::fieldIndex(const QByteArray &name) const
{
    // Callers nearly always spell a name as the layout does: that compare is a memcmp, and a
    // check looks fields up a dozen times a message.
    for (int i = 0; i < fields_.size(); ++i)
        if (fields_[i].name == name)
            return i;
    for (int i = 0; i < fields_.size(); ++i)
        if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Every row is discarded, because its values no longer match the new fields.
void MemTable::setLayout(const QVector<FieldDef> &fields)
{
    fields_ = fields;
    rows_.clear();
    ++revision_;
    dropIndexes();
    notifyReset();
}

// The other table is left with no fields and no rows. Both revisions move, so neither table looks
// unchanged to a saved-revision comparison.
void MemTable::adoptContent(MemTable &other)
{
    fields_ = std::move(other.fields_);
    rows_ = std::move(other.rows_);
    other.fields_.clear();
    other.rows_.clear();
    ++revision_;
    ++other.revision_;
    dropIndexes();
    other.dropIndexes();
    notifyReset();
}

// A name the table already has leaves the table unchanged and returns false. The default is
// converted once and appended to every row. Indexes stay valid because existing field numbers do
// not move.
bool MemTable::addField(const FieldDef &field, const QVariant &def)
{
    if (hasField(field.name))
        return false;
    fields_.append(field);
    const QVariant v = convert(field, def);
    for (Row &r : rows_)
        r.values.append(v);
    ++revision_;
    return true;
}

void MemTable::close()
{
    if (!open_)
        return;
    // The hook runs while the rows are still present, which is how the list tables get saved on
    // close. Closing a table that is already closed does nothing, so the hook runs once.
    if (beforeClose)
        beforeClose(*this);
    open_ = false;
    clearRows();
}

QVariant MemTable::value(int row, const QByteArray &field) const
{
    const int f = fieldIndex(field);
    // An unknown field gives an invalid QVariant. The row number is not range-checked.
    return f < 0 ? QVariant() : rows_[row].values[f];
}

QByteArray MemTable::text(int row, const QByteArray &field) const
{
    return value(row, field).toByteArray();
}

bool MemTable::boolean(int row, const QByteArray &field) const
{
    return value(row, field).toBool();
}

qint32 MemTable::integer(int row, const QByteArray &field) const
{
    return value(row, field).toInt();
}

QDateTime MemTable::date(int row, const QByteArray &field) const
{
    return value(row, field).toDateTime();
}

QVariant MemTable::emptyValue(FieldType type)
{
    switch (type) {
    case FieldType::Boolean: return false;
    case FieldType::SmallInt:
    case FieldType::Integer: return 0;
    case FieldType::Text: return QByteArray();
    case FieldType::Date: return QDateTime();
    }
    return QVariant();
}

// Foreign fields take any value unchanged. Integers wrap to their width, so 40000 in a SmallInt
// becomes -25536. Text given as a QString becomes Windows-1251, and sized text is cut to its size
// in bytes. A QDate becomes the start of that day.
QVariant MemTable::convert(const FieldDef &f, const QVariant &v) const
{
    if (f.foreign)
        return v;
    switch (f.type) {
    case FieldType::Boolean:
        return v.toBool();
    case FieldType::SmallInt:
        return int(qint16(v.toLongLong()));
    case FieldType::Integer:
        return int(qint32(v.toLongLong()));
    case FieldType::Text: {
        QByteArray t = v.typeId() == QMetaType::QString ? toWin1251(v.toString()) : v.toByteArray();
        if (f.size > 0 && t.size() > f.size)
            t.truncate(f.size);
        return t;
    }
    case FieldType::Date:
        if (v.typeId() == QMetaType::QDate)
            return v.toDate().startOfDay();
        return v.toDateTime();
    }
    return v;
}

void MemTable::setValue(int row, int field, const QVariant &v)
{
    Row &r = rows_[row];
    QVariant value = convert(fields_[field], v);
    // Writing the value a field already holds (a date renewed twice a day) changes nothing.
    if (r.values[field] == value && !r.kept.contains(field))
        return;
    r.values[field] = std::move(value);
    r.kept.remove(field);
    // Only this field's index can be stale, because the row order is unchanged.
    indexes_.remove(field);
    ++revision_;
}

void MemTable::setValue(int row, const QByteArray &field, const QVariant &v)
{
    const int f = fieldIndex(field);
    Q_ASSERT(f >= 0);
    if (f >= 0)
        setValue(row, f, v);
}

int MemTable::appendRow()
{
    Row r;
    r.values.reserve(fields_.size());
    for (const FieldDef &f : fields_)
        r.values.append(emptyValue(f));
    rows_.append(std::move(r));
    ++revision_;
    // The new row would be missing from every cached index, so all indexes are dropped.
    dropIndexes();
    return int(rows_.size()) - 1;
}

void MemTable::deleteRow(int row)
{
    // beforeDelete and rowAboutToBeDeleted see the row before it is removed. rowDeleted is called
    // afterwards with the same, now vacated, row number.
    if (beforeDelete)
        beforeDelete(*this, row);
    if (observer_)
        observer_->rowAboutToBeDeleted(row);
    rows_.remove(row);
    ++revision_;
    dropIndexes();
    if (observer_)
        observer_->rowDeleted(row);
}

void MemTable::clearRows()
{
    rows_.clear();
    ++revision_;
    dropIndexes();
    notifyReset();
}

void MemTable::setFilter(std::function<bool(const MemTable &, int)> filter)
{
    filter_ = std::move(filter);
    notifyReset();
}

void MemTable::clearFilter()
{
    filter_ = nullptr;
    notifyReset();
}

// Returns an empty array when the row has no kept bytes for the field.
QByteArray MemTable::keptValue(int row, int field) const
{
    return rows_[row].kept.value(field);
}

// The revision is not bumped and no index is dropped.
void MemTable::setKeptValue(int row, int field, const QByteArray &v)
{
    rows_[row].kept.insert(field, v);
}

// Returns every row when no filter is set.
QVector<int> MemTable::visibleRows() const
{
    QVector<int> out;
    out.reserve(rows_.size());
    for (int i = 0; i < rows_.size(); ++i)
        if (!filter_ || filter_(*this, i))
            out.append(i);
    return out;
}

namespace {

// One sort field's values, read out of the rows once: comparing QVariants (a QDateTime made
// per comparison) made sorting a big statistics table take most of a second.
struct SortColumn {
    bool text = false;
    // An invalid date becomes the smallest qint64, so empty dates sort first.
    std::vector<qint64> numbers;    // numbers; dates as milliseconds, an empty date first
    std::vector<QByteArray> texts;
};

} // namespace

// Cuts text to the field's width: with width 4, "abcdef" becomes "abcd". An unknown or unsized
// field returns the text as it is.
QByteArray MemTable::storedText(const QByteArray &field, const QByteArray &text) const
{
    const int f = fieldIndex(field);
    const int width = f < 0 ? 0 : fields_[f].size;
    return width > 0 ? text.left(width) : text;
}

// Names missing from the layout are skipped, and if none of them is found the order stays as it
// is. Text is compared bytewise and booleans as 0 and 1.
void MemTable::sortBy(const QVector<QByteArray> &fieldNames)
{
    std::vector<SortColumn> columns;
    const int n = int(rows_.size());
    for (const QByteArray &name : fieldNames) {
        const int f = fieldIndex(name);
        if (f < 0)
            continue;
        SortColumn c;
        c.text = fields_[f].type == FieldType::Text;
        if (c.text) {
            c.texts.reserve(n);
            for (const Row &r : rows_)
                c.texts.push_back(r.values[f].toByteArray());
        } else {
            c.numbers.reserve(n);
            for (const Row &r : rows_) {
                if (fields_[f].type == FieldType::Date) {
                    const QDateTime d = r.values[f].toDateTime();
                    c.numbers.push_back(d.isValid() ? d.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min());
                } else {
                    c.numbers.push_back(r.values[f].toInt());
                }
            }
        }
        columns.push_back(std::move(c));
    }
    if (columns.empty())
        return;
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i)
        order[i] = i;
    // The first column whose values differ decides the order, and the stable sort keeps ties in
    // their old order. For example, sorting (0,"b"), (1,"a"), (0,"a") by Del and then RulText
    // gives (0,"a"), (0,"b"), (1,"a").
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        for (const SortColumn &c : columns) {
            if (c.text) {
                const int x = c.texts[a].compare(c.texts[b]);
                if (x != 0)
                    return x < 0;
            } else if (c.numbers[a] != c.numbers[b]) {
                return c.numbers[a] < c.numbers[b];
            }
        }
        return false;
    });
    QVector<Row> sorted;
    sorted.reserve(n);
    for (int i : order)
        sorted.append(std::move(rows_[i]));
    rows_ = std::move(sorted);
    dropIndexes();
}

// The index for a field is built on first lookup, keyed by each value's bytes. Returns the first
// row holding the key.
int MemTable::locate(const QByteArray &field, const QByteArray &key) const
{
    const int f = fieldIndex(field);
    if (f < 0)
        return -1;
    auto it = indexes_.find(f);
    if (it == indexes_.end()) {
        QHash<QByteArray, int> index;
        index.reserve(rows_.size());
        // Walk backwards so the first row with a key wins.
        for (int i = int(rows_.size()) - 1; i >= 0; --i)
            index.insert(rows_[i].values[f].toByteArray(), i);
        it = indexes_.insert(f, std::move(index));
    }
    // A key that no row holds gives -1.
    return it->value(key, -1);
}

} // namespace qf
