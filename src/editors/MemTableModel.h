// A grid's view of a shared table: chosen fields as columns, the window's own row filter
// and sort order. The table itself is never filtered or reordered here, so a check that
// runs while the window is open still sees every row in its place.
#pragma once
#include "data/MemTable.h"

#include <QAbstractTableModel>
#include <functional>

namespace qf {

class MemTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        QByteArray field;
        QString title;
        bool checkBox = false;   // a boolean shown as a check box
        bool editable = false;   // edited in place, straight into the table
    };

    MemTableModel(MemTable &table, QVector<Column> columns, QObject *parent = nullptr);

    // Rows the window shows; all rows without one.
    void setRowFilter(std::function<bool(const MemTable &, int)> filter);
    // Ascending on these fields, in order (stable); table order without any.
    void setSortFields(QVector<QByteArray> fields);
    // Reads the rows again (after the table changed).
    void refresh();

    int tableRow(int viewRow) const;   // -1 when out of range or the row has gone
    int viewRow(int tableRow) const;   // -1 when not shown
    const Column &column(int c) const { return columns_[c]; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // A cell was edited in place: table row and field.
    void cellEdited(int tableRow, const QByteArray &field);

private:
    MemTable &table_;
    QVector<Column> columns_;
    std::function<bool(const MemTable &, int)> filter_;
    QVector<QByteArray> sortFields_;
    QVector<int> rows_;
};

} // namespace qf
