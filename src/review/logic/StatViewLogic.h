// The statistics window's work on the statistics table, without widgets: the tab filters,
// the tab counts kept right when rows are deleted, marking all rows, the sort keys
// (SortFieldList) and reading the log file for the memo.
#pragma once
#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>

namespace qf {

class AppCore;

class StatViewLogic {
public:
    // Installs the statistics table's row-delete hook; `countsChanged` rewrites the captions.
    StatViewLogic(AppCore &app, std::function<void()> countsChanged);
    ~StatViewLogic();
    StatViewLogic(const StatViewLogic &) = delete;
    StatViewLogic &operator=(const StatViewLogic &) = delete;

    // At creation: "TYPE>1", the rows of the first tab.
    void applyStartFilter();
    // 0: unrecognised and spam (TYPE 2 or 3); 1: passed (TYPE 1).
    void applyTabFilter(int tab);

    // Sets DEL of every visible row; false (nothing done) when the table has no rows.
    bool markAll(bool on);

    // A sort-button click on `field`: with Ctrl the field is added as a further key (unless
    // its name already occurs in the list), without it the list restarts with that field.
    // The table is then sorted ascending by the list.
    void titleClick(const QByteArray &field, bool ctrl);
    QByteArray SortFieldList;

    // The log file's lines, or false when it cannot be read (or is too large for the memo).
    static bool readLogFile(const QString &path, QVector<QByteArray> *lines);
    static constexpr qint64 kMaxLogBytes = 32 * 1024 * 1024;

private:
    void rowAboutToBeDeleted(int row);
    AppCore &app_;
    std::function<void()> countsChanged_;
};

} // namespace qf
