/*
 * Writes sender rows into the BWList table and collects its white-list addresses to skip
 * duplicates on import: ImportIntoWhiteList builds one WhiteListAddresses from the table, then
 * adds each new sender through AddSender and records it, so repeats within the same import are
 * skipped too.
 */
#include "editors/logic/SenderRows.h"

#include "data/TableDefs.h"

namespace qf {

QByteArray SenderServer(const QByteArray &address)
{
    const int at = address.indexOf('@');
    return at < 0 ? address : address.mid(at + 1);
}

void AddSender(MemTable &bw, const QByteArray &name, const QByteArray &address, bool black, int today)
{
    const int r = bw.appendRow();
    bw.setValue(r, "bl_name", name);
    bw.setValue(r, "bl_adress", address);
    bw.setValue(r, "BL_LOGIN", QByteArray());
    bw.setValue(r, "BL_SERV", SenderServer(address));
    bw.setValue(r, "BL_DEL", black);
    // A sender file of the older five-field layout has no date and never gets one.
    if (hasSenderDate(bw) && bw.hasField("BL_DATA"))
        bw.setValue(r, "BL_DATA", today);
}

WhiteListAddresses::WhiteListAddresses(const MemTable &bw)
{
    const int address = bw.fieldIndex("bl_adress");
    const int del = bw.fieldIndex("BL_DEL");
    // Without either field the set stays empty and width_ 0, so no address is cut and every
    // imported address counts as new.
    if (address < 0 || del < 0)
        return;
    // The field width lets stored() cut an address as the table does; with width 10, a 14-byte
    // address is compared by its first 10 bytes.
    width_ = bw.fields()[address].size;
    for (int r = 0; r < bw.rowCount(); ++r)
        if (!bw.value(r, del).toBool())
            set_.insert(bw.value(r, address).toByteArray());
}

QByteArray WhiteListAddresses::stored(const QByteArray &address) const
{
    return width_ > 0 && address.size() > width_ ? address.left(width_) : address;
}

int ImportIntoWhiteList(MemTable &bw, const QVector<ImportedSender> &senders, int today)
{
    WhiteListAddresses present(bw);
    int added = 0;
    for (const ImportedSender &s : senders) {
        // Senders without an address are skipped and not counted.
        if (s.address.isEmpty() || present.contains(s.address))
            continue;
        AddSender(bw, s.name, s.address, false, today);
        present.insert(s.address);
        ++added;
    }
    return added;
}

} // namespace qf
