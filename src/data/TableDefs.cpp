#include "data/TableDefs.h"

#include "data/MailboxFile.h"

namespace qf {

QByteArray missingRequiredField(const MemTable &t)
{
    for (const FieldDef &f : t.designFields()) {
        const bool optional = (t.name() == "BWList" && f.name == "BL_DATA")
                              || (t.name() == "MailBoxMT" && (f.name == "MB_SSL" || f.name == "MB_STARTTLS"
                                                                || f.name.startsWith("MB_AUTH")));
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
    // MB_PASS holds 256 characters in either stored form (StoredPassword): Windows-1251, or
    // a marker byte and UTF-8 of up to 4 bytes a character. MB_PORT is INTEGER for ports
    // above 32767.
    return {b("MB_CHK"), t("MB_LOGIN", kMaxLoginChars), t("MB_PASS", 1 + 4 * kMaxPasswordChars),
            t("MB_SERVER", 50), s16("MB_PROTOKOL"), i32("MB_PORT"), t("MB_ADRESS", 81),
            s16("MB_TIMEOUT"), b("MB_DEL"), b("MB_SSL"), b("MB_STARTTLS"), s16("MB_AUTH"),
            t("MB_AUTHCMD", kMaxAuthCommandChars), t("MB_AUTHPROV", kMaxAuthProviderChars),
            t("MB_AUTHTOKEN", kMaxAuthTokenChars)};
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
    // Wide enough for an IPv6 address in any text form (older files declare 15 and 11).
    return {t("IPADR", 45), t("IPLAN", 45), i32("DATA")};
}

QVector<FieldDef> RxMD1()
{
    return {b("DEL"), t("FROM_EMAIL", 150), t("FROM_NAME", 60), t("FROM", 150),
            t("SUBJECT", 200), d("DATEMES"), t("BOXNAME", 81), t("TOADR", 60), b("ADETECT"),
            t("IDMESS", 120), i32("SIZE"), t("IPADR", 45), s16("TYPE"), t("REASON", 250)};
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
