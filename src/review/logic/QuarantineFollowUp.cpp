/*
 * Splits a quarantined message's From text into its address and display name, finds the rule whose
 * description equals the quarantine reason, and acts on the list tables by whitelisting the sender
 * or deleting that rule. Both actions take the tables with AcquireListTables and give them back
 * with ReleaseListTables on every return path, so no hold is left open.
 */
#include "review/logic/QuarantineFollowUp.h"

#include "data/ListTables.h"
#include "data/TableDefs.h"
#include "editors/logic/SenderRows.h"
#include "engine/AppCore.h"
#include "engine/RuleMatcher.h"

namespace qf {

QByteArray SenderAddressOf(const QuarantineEntry &e)
{
    // The last bracket pair is used: "Ann <a@x>" gives "a@x", and a '<' with no later '>' makes
    // the whole trimmed text the address.
    const qsizetype open = e.from.lastIndexOf('<');
    const qsizetype close = e.from.lastIndexOf('>');
    if (open >= 0 && close > open)
        return e.from.mid(open + 1, close - open - 1).trimmed();
    return e.from.trimmed();
}

QByteArray SenderNameOf(const QuarantineEntry &e)
{
    const qsizetype open = e.from.lastIndexOf('<');
    // An open of 0 means the text starts with '<', so "<a@x>" has no name and yields empty.
    if (open <= 0)
        return QByteArray();
    QByteArray name = e.from.left(open).trimmed();
    if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"'))
        name = name.mid(1, name.size() - 2);
    return name;
}

int RuleOfReason(const MemTable &rules, const QByteArray &reason)
{
    if (!rules.isOpen() || reason.isEmpty())
        return -1;
    // The first matching row wins when two rules share a description.
    for (int r = 0; r < rules.rowCount(); ++r)
        if (RuleDescription(qint16(rules.integer(r, "Type")), rules.integer(r, "Type1") == 1,
                            rules.text(r, "RulText"))
            == reason)
            return r;
    return -1;
}

bool WhiteListSenderOf(AppCore &app, const QuarantineEntry &e)
{
    const QByteArray address = SenderAddressOf(e);
    if (address.isEmpty())
        return false;
    ListTables::Hold hold;
    if (!app.lists.AcquireListTables(false, false, &hold) || !app.lists.BWList.isOpen()) {
        app.lists.ReleaseListTables(hold);
        return false;
    }
    MemTable &bw = app.lists.BWList;
    // The address is converted to the table's stored form before the lookup, so it is compared as
    // the table keeps it.
    const int entry = bw.locate("bl_adress", bw.storedText("bl_adress", address));
    if (entry >= 0) {
        // An existing entry loses its delete mark and, where the table has a date column, gets
        // today's day number.
        bw.setValue(entry, "BL_DEL", false);
        if (hasSenderDate(bw))
            bw.setValue(entry, "BL_DATA", app.TodayDayNumber);
    } else {
        AddSender(bw, SenderNameOf(e), address, false, app.TodayDayNumber);
    }
    app.lists.ReleaseListTables(hold);
    return true;
}

bool RemoveRuleOf(AppCore &app, const QuarantineEntry &e)
{
    ListTables::Hold hold;
    // RuleOfReason gives -1 on a table that is not open, so nothing is deleted in that case.
    app.lists.AcquireListTables(true, false, &hold);
    const int r = RuleOfReason(app.lists.RulTable, e.reason);
    if (r >= 0)
        app.lists.RulTable.deleteRow(r);
    app.lists.ReleaseListTables(hold);
    return r >= 0;
}

} // namespace qf
