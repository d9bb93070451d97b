#include "data/TableDefs.h"

namespace qf {

QByteArray missingRequiredField(const MemTable &t)
{
    for (const FieldDef &f : t.designFields()) {
        const bool optional = (t.name() == "BWList" && f.name == "BL_DATA")
                              || (t.name() == "MailBoxMT" && f.name == "MB_SSL");
        if (!optional && !t.hasField(f.name))
            return f.name;
    }
    return QByteArray();
}

} // namespace qf

namespace qf::tables {

namespace {
FieldDef b(const char *n) { return {n, FieldType::Boolean, 0}; }
FieldDef s16(const char *n) { return {n, FieldType::SmallInt, 0}; }
FieldDef i32(const char *n) { return {n, FieldType::Integer, 0}; }
FieldDef t(const char *n, int size) { return {n, FieldType::Text, size}; }
FieldDef d(const char *n) { return {n, FieldType::Date, 0}; }
} // namespace

QVector<FieldDef> MailBoxMT()
{
    return {b("MB_CHK"), t("MB_LOGIN", 30), t("MB_PASS", 20), t("MB_SERVER", 50),
            s16("MB_PROTOKOL"), s16("MB_PORT"), t("MB_ADRESS", 81), s16("MB_TIMEOUT"),
            b("MB_DEL"), b("MB_SSL")};
}

QVector<FieldDef> BWList()
{
    return {t("bl_name", 60), t("bl_adress", 70), t("BL_LOGIN", 25), t("BL_SERV", 60),
            b("BL_DEL"), i32("BL_DATA")};
}

QVector<FieldDef> RulTable()
{
    return {b("Del"), s16("Type"), s16("Type1"), t("RulText", 100)};
}

QVector<FieldDef> IPList()
{
    return {t("IPADR", 15), t("IPLAN", 11), i32("DATA")};
}

QVector<FieldDef> RxMD1()
{
    return {b("DEL"), t("FROM_EMAIL", 150), t("FROM_NAME", 60), t("FROM", 150),
            t("SUBJECT", 200), d("DATEMES"), t("BOXNAME", 81), t("TOADR", 60), b("ADETECT"),
            t("IDMESS", 120), i32("SIZE"), t("IPADR", 15), s16("TYPE"), t("REASON", 250)};
}

QVector<FieldDef> MyMesList()
{
    return {t("UIDMESS", 120)};
}

QVector<FieldDef> BoxContent()
{
    return {s16("TYPE"), i32("OUTNUM"), i32("MSGNUM"), i32("MSGSIZE"), t("MSGUID", 120)};
}

} // namespace qf::tables
