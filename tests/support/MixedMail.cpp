/*
 * Writes the sender list and the IP list that classify the mixed sample mail, each entry dated
 * today.
 */
#include "support/MixedMail.h"

#include "data/DataFile.h"
#include "data/DayNumber.h"
#include "data/MemTable.h"
#include "data/TableDefs.h"

#include <utility>

namespace qf::test {

bool writeMixedMailLists(const AppPaths &paths, QString *error)
{
    MemTable bw("BWList", tables::BWList());
    bw.open();
    // BL_DEL marks the black entry; the white one has it false.
    for (const auto &[address, black] : {std::pair{"friend@example.ru", false}, std::pair{"black@spam.example", true}}) {
        const int b = bw.appendRow();
        bw.setValue(b, "bl_adress", QByteArray(address));
        bw.setValue(b, "BL_DEL", black);
        bw.setValue(b, "BL_DATA", todayDayNumber());
    }
    // A failed save returns at once, so the IP list is not written.
    if (!DataFile::save(bw, paths.dataFile("bwlist.fnq"), error))
        return false;
    MemTable ip("IPList", tables::IPList());
    ip.open();
    const int i = ip.appendRow();
    ip.setValue(i, "IPADR", QByteArray("203.0.113.5"));
    // IPLAN holds the address's first three octets.
    ip.setValue(i, "IPLAN", QByteArray("203.0.113"));
    ip.setValue(i, "DATA", todayDayNumber());
    return DataFile::save(ip, paths.dataFile("iplist.fnq"), error);
}

} // namespace qf::test
