/*
 * Holds the single table of the settings dialog's bound controls and derives from it the
 * settings-file key names and the Qt property each kind of control is read through. boundKeys
 * builds the table once. keyName, qtProperty and storedProperties only translate its rows, so a
 * row added to the table is bound, stored and read with no other change. Rows are grouped by page
 * in the order of the Page enum, and within a page follow the controls' listed order.
 */
#include "editors/logic/SettingsKeys.h"

#include "data/FormStorage.h"
#include "data/Settings.h"

namespace qf::settings {

namespace {
// The settings file's spellings of a check box's state, used as starting values.
constexpr const char *T = "True";
constexpr const char *F = "False";
} // namespace

const QVector<BoundKey> &boundKeys()
{
    using K = KeyKind;
    // Number rows take their bounds from the spin limits, except sLearnSpam (1 to 100) and
    // sLearnHam (0 to 99), whose bounds are written here. Other rows keep min and max at 0. Color1
    // starts as kClInfoBk printed in decimal, which is "-16777192" since 0xFF000018 is negative as
    // an int. SColor's "12615935" is 0xC080FF, the last colour offered by offeredColours. Only
    // edMClient, MySndFile and OtherSndFile set writtenAtOnce.
    static const QVector<BoundKey> keys = {
        {"sSubjCarh", "Checked", K::Check, SpamSigns, F},
        {"sSubjLength", "Value", K::Number, SpamSigns, "80", spin::sSubjLength.min, spin::sSubjLength.max},
        {"sMinSChar", "Checked", K::Check, SpamSigns, F},
        {"sMinChVal", "Value", K::Number, SpamSigns, "5", spin::sMinChVal.min, spin::sMinChVal.max},
        {"sSubjRe", "Checked", K::Check, SpamSigns, T},
        {"sCharCh", "Checked", K::Check, SpamSigns, T},
        {"sToCheck", "Checked", K::Check, SpamSigns, T},
        {"ChPersent", "Checked", K::Check, SpamSigns, T},
        {"SePersent", "Value", K::Number, SpamSigns, "30", spin::SePersent.min, spin::SePersent.max},
        {"sCyrChar", "Checked", K::Check, SpamSigns, F},

        {"sMCOther", "Checked", K::Check, MailClient, F},
        {"edMClient", "Text", K::Text, MailClient, "", 0, 0, true},
        {"CtrlClik", "Checked", K::Check, MailClient, T},
        {"AddMCSet", "Text", K::Text, MailClient, ""},
        {"IMAPFolder", "Text", K::Text, MailClient, ""},

        {"sAutoIns", "Checked", K::Check, ProgramOptions, T},
        {"BlackAdrSave", "Value", K::Number, ProgramOptions, "20", spin::BlackAdrSave.min, spin::BlackAdrSave.max},
        {"sRulCreate", "Checked", K::Check, ProgramOptions, F},
        {"IPSave", "Checked", K::Check, ProgramOptions, F},
        {"IPLan", "Checked", K::Check, ProgramOptions, F},
        {"IPLive", "Value", K::Number, ProgramOptions, "30", spin::IPLive.min, spin::IPLive.max},
        {"sCBShowStat", "Checked", K::Check, ProgramOptions, F},
        {"sChkCMsgSeans", "Checked", K::Check, ProgramOptions, F},
        {"sVMsgSeans", "Value", K::Number, ProgramOptions, "500", spin::sVMsgSeans.min, spin::sVMsgSeans.max},
        {"sLLCount", "Value", K::Number, ProgramOptions, "0", spin::sLLCount.min, spin::sLLCount.max},
        {"ExitConf", "Checked", K::Check, ProgramOptions, T},

        {"ChHint", "Checked", K::Check, Appearance, T},
        {"Font1", "FontName", K::Font, Appearance, ""},
        {"sFSize", "Value", K::Number, Appearance, "8", spin::sFSize.min, spin::sFSize.max},
        {"Color1", "SelectedColor", K::Colour, Appearance, QByteArray::number(kClInfoBk)},
        {"sFBold", "Checked", K::Check, Appearance, F},
        {"sFItalic", "Checked", K::Check, Appearance, F},
        {"SkinUse", "Checked", K::Check, Appearance, F},
        {"SkinNames", "Text", K::Text, Appearance, ""},
        {"CkSColor", "Checked", K::Check, Appearance, F},
        {"SColor", "SelectedColor", K::Colour, Appearance, "12615935"},

        {"sCkShStat", "Checked", K::Check, Notifications, F},
        {"NoSound", "Tag", K::Tag, Notifications, "2"},
        // Creation puts the default name into an empty field, so that is what it starts with.
        {"MySndFile", "Text", K::Text, Notifications, "Chimes.wav", 0, 0, true},
        {"OtherSndFile", "Text", K::Text, Notifications, "Notify.wav", 0, 0, true},

        {"RBDialUp", "Checked", K::Check, DialUp, F},
        {"DialUpName", "Text", K::Text, DialUp, ""},
        {"PDial", "Checked", K::Check, DialUp, F},
        {"DCount", "Value", K::Number, DialUp, "0", spin::DCount.min, spin::DCount.max},
        {"CBDUpDisconect", "Checked", K::Check, DialUp, F},
        {"CBDUpWhite", "Checked", K::Check, DialUp, F},

        {"sLearn", "Checked", K::Check, Learning, F},
        {"sLearnSpam", "Value", K::Number, Learning, "90", 1, 100},
        {"sLearnHam", "Value", K::Number, Learning, "46", 0, 99},

        {"QuarKeep", "Checked", K::Check, Quarantine, T},
        {"QuarDays", "Value", K::Number, Quarantine, "30", spin::QuarDays.min, spin::QuarDays.max},
        {"QuarTotalMB", "Value", K::Number, Quarantine, "500", spin::QuarTotalMB.min, spin::QuarTotalMB.max},
        {"QuarMsgMB", "Value", K::Number, Quarantine, "10", spin::QuarMsgMB.min, spin::QuarMsgMB.max},
    };
    // Returned by reference, so callers share this one table and do not copy it.
    return keys;
}

QByteArray keyName(const BoundKey &k)
{
    // For example, "sSubjCarh" and "Checked" give "sSubjCarh_Checked".
    return QByteArray(k.control) + '_' + k.property;
}

const char *qtProperty(KeyKind kind)
{
    // The key's property name and the Qt property can differ in case: the key says Checked, Value
    // and Text, while Qt reads checked, value and text. The colour, font and tag kinds use the
    // same spelling in both.
    switch (kind) {
    case KeyKind::Check: return "checked";
    case KeyKind::Number: return "value";
    case KeyKind::Text: return "text";
    case KeyKind::Colour: return "SelectedColor";
    case KeyKind::Font: return "FontName";
    case KeyKind::Tag: return "Tag";
    }
    // Reached only for a value outside the listed kinds.
    return "";
}

QVector<StoredProperty> storedProperties()
{
    QVector<StoredProperty> out;
    // One entry per table row, in table order, filled with the control name, the key's property
    // and the Qt property. These are pointers to string literals, which live for the whole run.
    for (const BoundKey &k : boundKeys())
        out.append({k.control, k.property, qtProperty(k.kind)});
    // A new vector on each call, unlike the table it comes from.
    return out;
}

} // namespace qf::settings
