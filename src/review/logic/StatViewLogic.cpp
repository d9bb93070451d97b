/*
 * Works on the statistics table RxMD1 without widgets. It filters rows by TYPE for each tab and
 * keeps PassedCount and SpamCount in step with deletions through the table's beforeDelete hook. It
 * also marks visible rows, sorts by a ';'-joined key list, and reads the log file into lines. The
 * hook captures this, so the constructor installs it and the destructor clears it.
 */
#include "review/logic/StatViewLogic.h"

#include "engine/AppCore.h"
#include "engine/StatusMemo.h"

#include <QFile>
#include <QFileInfo>

namespace qf {

namespace {
int rowType(const MemTable &t, int row) { return t.integer(row, "TYPE"); }
} // namespace

StatViewLogic::StatViewLogic(AppCore &app, std::function<void()> countsChanged)
    : app_(app), countsChanged_(std::move(countsChanged))
{
    app_.RxMD1.beforeDelete = [this](MemTable &, int row) { rowAboutToBeDeleted(row); };
}

StatViewLogic::~StatViewLogic()
{
    app_.RxMD1.beforeDelete = nullptr;
}

void StatViewLogic::rowAboutToBeDeleted(int row)
{
    // TYPE 1 is passed mail and any other type counts as spam, the same split the two tab filters
    // use.
    if (rowType(app_.RxMD1, row) == 1)
        --app_.PassedCount;
    else
        --app_.SpamCount;
    if (countsChanged_)
        countsChanged_();
}

void StatViewLogic::applyStartFilter()
{
    app_.RxMD1.setFilter([](const MemTable &t, int r) { return rowType(t, r) > 1; });
}

void StatViewLogic::applyTabFilter(int tab)
{
    if (tab == 0)
        app_.RxMD1.setFilter([](const MemTable &t, int r) { return rowType(t, r) == 2 || rowType(t, r) == 3; });
    else
        app_.RxMD1.setFilter([](const MemTable &t, int r) { return rowType(t, r) == 1; });
}

bool StatViewLogic::markAll(bool on)
{
    MemTable &t = app_.RxMD1;
    if (t.rowCount() == 0)
        return false;
    // Only the rows the current filter shows are marked; hidden rows keep their DEL.
    for (int r : t.visibleRows())
        t.setValue(r, "DEL", on);
    return true;
}

void StatViewLogic::titleClick(const QByteArray &field, bool ctrl)
{
    if (!ctrl)
        SortFieldList = field;
    else if (SortFieldList.isEmpty())
        SortFieldList = field;
    else if (!SortFieldList.contains(field))   // a plain substring test, as the list is text
        SortFieldList += ';' + field;
    QVector<QByteArray> keys;
    // Empty pieces are skipped, so an empty list sorts by no keys.
    for (const QByteArray &k : SortFieldList.split(';'))
        if (!k.isEmpty())
            keys.append(k);
    app_.RxMD1.sortBy(keys);
}

bool StatViewLogic::readLogFile(const QString &path, QVector<QByteArray> *lines)
{
    const QFileInfo info(path);
    // Larger files are refused before anything is read, which caps the memo at kMaxLogBytes.
    if (!info.isFile() || info.size() > kMaxLogBytes)
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = f.readAll();
    // A read error that still returned some bytes is treated as a failure, not as a short log.
    if (f.error() != QFileDevice::NoError)
        return false;
    *lines = splitMemoText(all);
    // A final line break ends the last line; it does not start an empty one.
    if (!lines->isEmpty() && lines->last().isEmpty())
        lines->removeLast();
    return true;
}

} // namespace qf
