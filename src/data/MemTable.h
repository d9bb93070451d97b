// An in-memory table of named, typed fields: fixed-length Windows-1251 text cut on write,
// rows, a view filter, sorting by a field list, exact look-up through a hash index, and a
// field added without losing rows. The system's tables are all of this kind.
#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QVariant>
#include <QVector>

#include <functional>

namespace qf {

enum class FieldType { Boolean, SmallInt, Integer, Text, Date };

struct FieldDef {
    FieldDef() = default;
    FieldDef(QByteArray n, FieldType t, int s = 0) : name(std::move(n)), type(t), size(s) {}

    QByteArray name;
    FieldType type = FieldType::Text;
    int size = 0;   // characters, for text
    // A column of a kind the program does not use (a user's own, added with sqlite3): its
    // values are kept exactly as the file gave them (null, integer, real or bytes) and it is
    // written back with its own declared type.
    bool foreign = false;
    QByteArray declared;
    bool operator==(const FieldDef &) const = default;
};

class MemTable {
public:
    // A view of the table (the statistics grid) that must follow removals and resets at once.
    // Appended rows are announced by their writer once filled: the table cannot know when a
    // row is complete.
    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void rowAboutToBeDeleted(int row) = 0;
        virtual void rowDeleted(int row) = 0;
        virtual void rowsReset() = 0;   // cleared, sorted, relaid or refiltered
    };

    MemTable(QByteArray name, QVector<FieldDef> designFields);

    const QByteArray &name() const { return name_; }

    // Layout
    const QVector<FieldDef> &fields() const { return fields_; }
    int fieldCount() const { return int(fields_.size()); }
    int fieldIndex(const QByteArray &name) const;   // -1 when absent; ignores letter case
    bool hasField(const QByteArray &name) const { return fieldIndex(name) >= 0; }
    const QVector<FieldDef> &designFields() const { return design_; }
    // Replaces the layout (a file's own layout when loading); drops every row.
    void setLayout(const QVector<FieldDef> &fields);
    // The empty table with the design fields.
    void resetToDesign() { setLayout(design_); }
    // Takes the layout and rows of `other` (a table just loaded), leaving hooks and counts.
    void adoptContent(MemTable &other);
    // Adds one field at the end, every existing row getting `def`. False if the name is taken.
    bool addField(const FieldDef &field, const QVariant &def);

    // Open state and the hook run just before the table closes (it saves list tables).
    bool isOpen() const { return open_; }
    void open() { open_ = true; }
    void close();
    std::function<void(MemTable &)> beforeClose;
    // Run just before a row is deleted (the statistics window lowers its tab counts here).
    std::function<void(MemTable &, int row)> beforeDelete;
    void setObserver(Observer *o) { observer_ = o; }
    int useCount = 0;

    // Rows (all rows, whatever the view filter)
    int rowCount() const { return int(rows_.size()); }
    QVariant value(int row, int field) const { return rows_[row].values[field]; }
    QVariant value(int row, const QByteArray &field) const;
    QByteArray text(int row, const QByteArray &field) const;
    // `text` as this table's field stores it (cut to the field's width), so a long key
    // compares equal to the value its row holds.
    QByteArray storedText(const QByteArray &field, const QByteArray &text) const;
    bool boolean(int row, const QByteArray &field) const;
    qint32 integer(int row, const QByteArray &field) const;
    QDateTime date(int row, const QByteArray &field) const;
    // Converts to the field's type; text is cut to the field's length, numbers to their width.
    void setValue(int row, int field, const QVariant &v);
    void setValue(int row, const QByteArray &field, const QVariant &v);
    int appendRow();                 // with the type's empty values
    void deleteRow(int row);
    void clearRows();

    // A value that rides along with a row without being one of its fields (the stored,
    // still protected form of a password that could not be opened). Any write to `field`
    // drops it.
    QByteArray keptValue(int row, int field) const;
    void setKeptValue(int row, int field, const QByteArray &v);

    // The view filter: editors restrict what they show; the engine always sees all rows.
    void setFilter(std::function<bool(const MemTable &, int)> filter);
    void clearFilter();
    bool isFiltered() const { return bool(filter_); }
    QVector<int> visibleRows() const;
    bool rowVisible(int row) const { return !filter_ || filter_(*this, row); }

    // Stable ascending sort by the fields in order.
    void sortBy(const QVector<QByteArray> &fieldNames);

    // First row whose field equals `key` exactly (case-sensitive bytes); -1 if none.
    // Hash-indexed: the index is built once and kept until that field or the rows change.
    int locate(const QByteArray &field, const QByteArray &key) const;

    // Raised by every change of layout or rows (not by sorting or filtering), so an owner can
    // tell whether the table differs from what it last saved.
    quint64 revision() const { return revision_; }

    static QVariant emptyValue(FieldType type);
    static QVariant emptyValue(const FieldDef &f) { return f.foreign ? QVariant() : emptyValue(f.type); }

private:
    struct Row {
        QVector<QVariant> values;
        QHash<int, QByteArray> kept;
    };
    QVariant convert(const FieldDef &f, const QVariant &v) const;
    void dropIndexes() const { indexes_.clear(); }
    void notifyReset() const
    {
        if (observer_)
            observer_->rowsReset();
    }

    QByteArray name_;
    QVector<FieldDef> design_;
    QVector<FieldDef> fields_;
    QVector<Row> rows_;
    bool open_ = false;
    std::function<bool(const MemTable &, int)> filter_;
    mutable QHash<int, QHash<QByteArray, int>> indexes_;
    Observer *observer_ = nullptr;
    quint64 revision_ = 0;
};

} // namespace qf
