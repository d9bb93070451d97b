// The three shared list tables (sender list, rules, IP list), their use counts, their saving
// when they close and their preparation at start (missing files created, old entries expired).
// A check, the statistics window and the editors may hold a table at overlapping times: the
// table stays open until its last holder lets go, and closing saves it.
#pragma once
#include "data/MemTable.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <functional>

namespace qf {

// Shows a message box text (Windows-1251) to the user; a window or a test supplies it.
using ShowMessage = std::function<void(const QByteArray &text)>;

class ListTables {
public:
    // `dataFile` turns a data file name ("bwlist.fnq") into its full path.
    ListTables(std::function<QString(const QString &)> dataFile, ShowMessage showMessage);

    MemTable BWList;
    MemTable RulTable;
    MemTable IPList;

    // Which tables one acquisition raised, so its release lowers exactly those.
    struct Hold {
        bool bw = false;
        bool rules = false;
        bool ip = false;
    };

    // Sender list always; rules only when `rulesOn` ("Включить правила"); IP list only when
    // `ipOn` (IPSave_Checked). False after showing the damaged-file message of the first
    // table that cannot be loaded; `hold` then tells what was raised before that.
    bool AcquireListTables(bool rulesOn, bool ipOn, Hold *hold);
    void ReleaseListTables(Hold &hold);

    // Single holders (the list editors, rule creation).
    bool acquireBWList();
    void releaseBWList();
    bool acquireRulTable();
    void releaseRulTable();

    // Program end: closes (saves) every open list table whatever its count.
    void closeAll();

    // Saves every open list table that changed since it was read or last saved, and keeps it
    // open: what a check learned reaches the disk before the server makes the deletions it
    // learned from final, and a signal to end saves without closing what a check still holds.
    // False when a table could not be saved (its message was shown).
    bool saveChanged();

    // At start: create missing files empty, expire black-list entries older than
    // `blackDays` and IP entries older than `ipDays` (0 = never) against `today`.
    void prepareAtStart(int today, int blackDays, int ipDays);

    QString path(const MemTable &t) const;

private:
    bool acquire(MemTable &t, bool sortRules);
    void release(MemTable &t);
    void saveOnClose(MemTable &t);
    bool save(MemTable &t);
    void expire(MemTable &t, int today, int days, const char *dateField, bool blackOnly);
    bool load(MemTable &t);
    QByteArray damagedMessage(const MemTable &t) const;
    QByteArray busyMessage(const MemTable &t) const;

    std::function<QString(const QString &)> dataFile_;
    ShowMessage show_;
    // Tables whose rows came from their file since they were last opened: only these may
    // be saved empty (the user deleted the last entry); an empty table that was never
    // read must not wipe a file it failed to load.
    QSet<const MemTable *> readFromFile_;
    // The revision of each table when it was last read or saved.
    QHash<const MemTable *, quint64> savedRevision_;
};

} // namespace qf
