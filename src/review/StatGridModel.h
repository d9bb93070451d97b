// The statistics grid's model over the statistics table under its tab filter. Rows a running
// check appends are inserted (never a reset), so the user's scroll position and selection
// stay; deletions and resets of the table are followed as they happen.
#pragma once
#include "data/MemTable.h"

#include <QAbstractTableModel>
#include <QString>
#include <QVector>

namespace qf {

class AppCore;

class StatGridModel : public QAbstractTableModel, public MemTable::Observer {
    Q_OBJECT
public:
    struct Column {
        const char *field;
        QString title;
        int width;         // 0: the view's default
        bool hidden;
        bool sortButton;   // its title sorts the grid
    };
    // The grid's columns in their order.
    static const QVector<Column> &columns();
    static int columnOf(const char *field);

    explicit StatGridModel(AppCore &app, QObject *parent = nullptr);
    ~StatGridModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    // The statistics table row behind a grid row; -1 when there is none.
    int tableRow(int gridRow) const;
    // Rows appended to the table since the last call, inserted when they pass the filter.
    void syncAppended();
    // Values of the shown rows changed in the table (marking all).
    void valuesChanged();

    // MemTable::Observer
    void rowAboutToBeDeleted(int row) override;
    void rowDeleted(int row) override;
    void rowsReset() override;

    // "#,#,#": thousands grouped with the locale's separator; nothing for 0.
    static QString groupedSize(qint64 size);

private:
    AppCore &app_;
    QVector<int> map_;   // grid row → table row
    int seen_ = 0;       // table rows the grid has looked at
    int removing_ = -1;  // grid row being removed
};

} // namespace qf
