// The system's tables: their names, design fields in order, and data file names.
#pragma once
#include "data/MemTable.h"

namespace qf {

namespace tables {
QVector<FieldDef> MailBoxMT();
QVector<FieldDef> BWList();
QVector<FieldDef> RulTable();
QVector<FieldDef> IPList();
QVector<FieldDef> RxMD1();
QVector<FieldDef> MyMesList();
QVector<FieldDef> BoxContent();
} // namespace tables

namespace files {
inline constexpr const char *Mailboxes = "Adressbook.fnq";
inline constexpr const char *Senders = "bwlist.fnq";
inline constexpr const char *Rules = "Rules.fnq";
inline constexpr const char *IpList = "iplist.fnq";
} // namespace files

// The sender list's date field: older five-field files lack it and are never upgraded. Tested
// by name: a file with a column of the user's own may have six fields and still no date.
inline bool hasSenderDate(const MemTable &bw) { return bw.hasField("BL_DATA"); }

// The first design field that a loaded layout lacks and the program cannot do without (the
// date of an older sender list and the mailbox file's SSL switch may be missing); empty when
// the layout has them all.
QByteArray missingRequiredField(const MemTable &t);

} // namespace qf
