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

// The sender list's sixth field: older five-field files lack it and are never upgraded.
inline bool hasSenderDate(const MemTable &bw) { return bw.fieldCount() >= 6; }

} // namespace qf
