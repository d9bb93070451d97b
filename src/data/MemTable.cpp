#include "data/MemTable.h"

#include "platform/Codec.h"

#include <algorithm>
#include <limits>

namespace qf {

MemTable::MemTable(QByteArray name, QVector<FieldDef> designFields)
    : name_(std::move(name)), design_(std::move(designFields)), fields_(design_)
{
}

int MemTable::fieldIndex(const QByteArray &name) const
{
    for (int i = 0; i < fields_.size(); ++i)
        if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void MemTable::setLayout(const QVector<FieldDef> &fields)
{
    fields_ = fields;
    rows_.clear();
    ++revision_;
    dropIndexes();
    notifyReset();
}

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
    if (beforeClose)
        beforeClose(*this);
    open_ = false;
    clearRows();
}

QVariant MemTable::value(int row, const QByteArray &field) const
{
    const int f = fieldIndex(field);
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
    dropIndexes();
    return int(rows_.size()) - 1;
}

void MemTable::deleteRow(int row)
{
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

QByteArray MemTable::keptValue(int row, int field) const
{
    return rows_[row].kept.value(field);
}

void MemTable::setKeptValue(int row, int field, const QByteArray &v)
{
    rows_[row].kept.insert(field, v);
}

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

int compareValues(const QVariant &a, const QVariant &b, FieldType type)
{
    switch (type) {
    case FieldType::Boolean:
    case FieldType::SmallInt:
    case FieldType::Integer: {
        const int x = a.toInt(), y = b.toInt();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case FieldType::Text:
        return a.toByteArray().compare(b.toByteArray());
    case FieldType::Date: {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        // An empty date sorts first.
        if (!x.isValid() || !y.isValid())
            return int(x.isValid()) - int(y.isValid());
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    }
    return 0;
}

} // namespace

void MemTable::sortBy(const QVector<QByteArray> &fieldNames)
{
    QVector<int> idx;
    for (const QByteArray &n : fieldNames) {
        const int f = fieldIndex(n);
        if (f >= 0)
            idx.append(f);
    }
    if (idx.isEmpty())
        return;
    std::stable_sort(rows_.begin(), rows_.end(), [&](const Row &a, const Row &b) {
        for (int f : idx) {
            const int c = compareValues(a.values[f], b.values[f], fields_[f].type);
            if (c != 0)
                return c < 0;
        }
        return false;
    });
    dropIndexes();
}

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
    return it->value(key, -1);
}

} // namespace qf
