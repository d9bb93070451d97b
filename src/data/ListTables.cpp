#include "data/ListTables.h"

#include "data/DataFile.h"
#include "data/TableDefs.h"
#include "platform/Codec.h"

#include <QFileInfo>

namespace qf {

ListTables::ListTables(std::function<QString(const QString &)> dataFile, ShowMessage showMessage)
    : BWList("BWList", tables::BWList()),
      RulTable("RulTable", tables::RulTable()),
      IPList("IPList", tables::IPList()),
      dataFile_(std::move(dataFile)),
      show_(std::move(showMessage))
{
    for (MemTable *t : {&BWList, &RulTable, &IPList})
        t->beforeClose = [this](MemTable &table) { saveOnClose(table); };
}

QString ListTables::path(const MemTable &t) const
{
    if (&t == &BWList)
        return dataFile_(QString::fromLatin1(files::Senders));
    if (&t == &RulTable)
        return dataFile_(QString::fromLatin1(files::Rules));
    return dataFile_(QString::fromLatin1(files::IpList));
}

QByteArray ListTables::damagedMessage(const MemTable &t) const
{
    if (&t == &BWList)
        return w("Поврежден Файл списков (bwlist.fnq).");
    if (&t == &RulTable)
        return w("Поврежден файл с правилами (rules.fnq).");
    return w("Поврежден Файл списков IP адресов (iplist.fnq).");
}

QByteArray ListTables::busyMessage(const MemTable &t) const
{
    if (&t == &BWList)
        return w("Файл списков (bwlist.fnq) занят другой программой. Повторите позже.");
    if (&t == &RulTable)
        return w("Файл с правилами (rules.fnq) занят другой программой. Повторите позже.");
    return w("Файл списков IP адресов (iplist.fnq) занят другой программой. Повторите позже.");
}

bool ListTables::load(MemTable &t)
{
    QString error;
    LoadReport report;
    if (DataFile::load(t, path(t), &error, nullptr, &report)) {
        readFromFile_.insert(&t);
        return true;
    }
    readFromFile_.remove(&t);
    // The file stays where it is in every case: a busy one is in use, a damaged one is the
    // user's to recover, and nothing overwrites it while the table is closed.
    t.resetToDesign();
    if (show_)
        show_(report.problem == FileProblem::Busy ? busyMessage(t) : damagedMessage(t));
    return false;
}

bool ListTables::acquire(MemTable &t, bool sortRules)
{
    if (!t.isOpen()) {
        if (!load(t))
            return false;
        t.open();
        // Pass rules before delete rules, each group in text order.
        if (sortRules)
            t.sortBy({"Del", "RulText"});
        savedRevision_.insert(&t, t.revision());
    }
    ++t.useCount;
    return true;
}

void ListTables::release(MemTable &t)
{
    if (t.useCount > 0)
        --t.useCount;
    if (t.useCount == 0)
        t.close();
}

bool ListTables::AcquireListTables(bool rulesOn, bool ipOn, Hold *hold)
{
    *hold = Hold();
    if (!acquire(BWList, false))
        return false;
    hold->bw = true;
    if (rulesOn) {
        if (!acquire(RulTable, true))
            return false;
        hold->rules = true;
    }
    if (ipOn) {
        if (!acquire(IPList, false))
            return false;
        hold->ip = true;
    }
    return true;
}

void ListTables::ReleaseListTables(Hold &hold)
{
    if (hold.bw)
        release(BWList);
    if (hold.rules)
        release(RulTable);
    if (hold.ip)
        release(IPList);
    hold = Hold();
}

bool ListTables::acquireBWList() { return acquire(BWList, false); }
void ListTables::releaseBWList() { release(BWList); }
bool ListTables::acquireRulTable() { return acquire(RulTable, false); }
void ListTables::releaseRulTable() { release(RulTable); }

void ListTables::closeAll()
{
    for (MemTable *t : {&RulTable, &BWList, &IPList}) {
        t->useCount = 0;
        t->close();
    }
}

void ListTables::saveOnClose(MemTable &t)
{
    // The editors filter their view; every row is saved.
    t.clearFilter();
    save(t);
}

bool ListTables::saveChanged()
{
    bool ok = true;
    for (MemTable *t : {&BWList, &RulTable, &IPList}) {
        if (!t->isOpen() || savedRevision_.value(t, ~quint64(0)) == t->revision())
            continue;
        ok = save(*t) && ok;
    }
    return ok;
}

bool ListTables::save(MemTable &t)
{
    const QString file = path(t);
    // An empty table overwrites an existing file only when it was read from that file and
    // emptied since (the user deleted the last entry, or expiry did): one that never held
    // the file's rows must not wipe the user's list.
    if (QFileInfo::exists(file) && t.rowCount() == 0 && !readFromFile_.contains(&t))
        return true;
    QString error;
    FileProblem problem = FileProblem::None;
    if (DataFile::save(t, file, &error, nullptr, &problem)) {
        savedRevision_.insert(&t, t.revision());
        return true;
    }
    if (!show_)
        return false;
    QByteArray text;
    if (&t == &BWList)
        text = w("Немогу сохранить файл BWLIST.FNQ");
    else if (&t == &RulTable)
        text = w("Немогу сохранить файл RULES.FNQ");
    else
        text = w("Немогу сохранить файл IPLIST.FNQ");
    if (problem == FileProblem::Busy)
        text += "\r\n" + w("Файл занят другой программой, он оставлен как был.");
    show_(text);
    return false;
}

void ListTables::expire(MemTable &t, int today, int days, const char *dateField, bool blackOnly)
{
    // A layout without the date (an older sender list) has nothing to expire by.
    const int f = t.fieldIndex(dateField);
    const int del = t.fieldIndex("BL_DEL");
    if (f < 0 || (blackOnly && del < 0))
        return;
    for (int r = t.rowCount() - 1; r >= 0; --r) {
        if (blackOnly && !t.value(r, del).toBool())
            continue;
        if (qint64(today) - t.value(r, f).toLongLong() > days)
            t.deleteRow(r);
    }
}

void ListTables::prepareAtStart(int today, int blackDays, int ipDays)
{
    struct Step {
        MemTable *table;
        int days;
        const char *dateField;
        bool blackOnly;
    };
    const Step steps[] = {{&BWList, blackDays, "BL_DATA", true},
                          {&IPList, ipDays, "DATA", false},
                          {&RulTable, 0, nullptr, false}};
    for (const Step &s : steps) {
        MemTable &t = *s.table;
        if (t.isOpen())
            continue;
        if (!QFileInfo::exists(path(t))) {
            t.resetToDesign();
            t.open();
            t.close();   // writes the empty file
            continue;
        }
        if (s.days <= 0 || !s.dateField)
            continue;
        if (!load(t))
            continue;
        t.open();
        // A sender file of the older five-field layout has no date and is left alone.
        if (&t != &BWList || hasSenderDate(t))
            expire(t, today, s.days, s.dateField, s.blackOnly);
        t.close();
    }
}

} // namespace qf
