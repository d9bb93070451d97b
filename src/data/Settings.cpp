/*
 * Fills a RunningSettings from the TMainForm section of an INI file. Each field first takes its
 * struct default, then each key present in the file replaces it, with numbers clamped to their
 * spin ranges and texts cut to their lengths. A small Reader bound to the file does the per-key
 * work. LoadSettings then fixes values that depend on each other or on other sections: the
 * learning cut-offs, the IMAP folder, the quarantine bounds, the sound paths, and the dial-up
 * numbers read from the section named by the chosen connection.
 */
#include "data/Settings.h"

#include "platform/AppPaths.h"
#include "platform/Codec.h"
#include "platform/IniFile.h"

#include <tuple>

namespace qf {

namespace {

constexpr const char *kSection = "TMainForm";

// Reads one key of kSection at a time into a field; a key absent from the file leaves the field as
// it is, so the defaults copied in beforehand survive.
struct Reader {
    const IniFile &ini;
    // Booleans of a form storage are true exactly when the text is "True".
    void boolean(const char *key, bool &out) const
    {
        if (ini.contains(kSection, key))
            out = ini.value(kSection, key) == "True";
    }
    // The field's current value is passed to intValue as the fallback, so an absent key keeps the
    // default.
    void number(const char *key, int &out) const { out = ini.intValue(kSection, key, out); }
    void number(const char *key, int &out, SpinRange range) const
    {
        number(key, out);
        // Example with spin::sFSize {6, 56}: a stored 3 becomes 6 and a stored 80 becomes 56.
        out = qBound(range.min, out, range.max);
    }
    void text(const char *key, QByteArray &out, int maxLen) const
    {
        if (!ini.contains(kSection, key))
            return;
        // left() cuts by bytes, so with maxLen 20 a 25-byte name keeps its first 20 bytes; a key
        // that is present but empty clears the default.
        out = ini.value(kSection, key).left(maxLen);
    }
};

// Resolves a sound setting to a path. An empty value falls back to the shipped name, a name that
// hasFolderPart accepts is kept, and any other is placed under mediaFolder. Example: an empty
// value with fallback "Chimes.wav" gives mediaFolder + "/Chimes.wav".
QByteArray soundPath(const QByteArray &value, const char *fallback, const QString &mediaFolder)
{
    const QByteArray name = value.isEmpty() ? QByteArray(fallback) : value;
    if (hasFolderPart(fromWin1251(name)))
        return name;
    return toWin1251(mediaFolder) + '/' + name;
}

} // namespace

void LoadSettings(RunningSettings &s, const IniFile &ini, const QString &mediaFolder)
{
    const RunningSettings d;   // every default in one place: the struct's initial values
    // Starting from a fresh default copy means that no field, whether read or derived, keeps a
    // value from an earlier load when its key is missing.
    s = d;
    const Reader r{ini};
    r.text("Font1_FontName", s.Font1_FontName, 20);
    r.number("sFSize_Value", s.sFSize_Value, spin::sFSize);
    r.number("Color1_SelectedColor", s.Color1_SelectedColor);
    r.boolean("sFBold_Checked", s.sFBold_Checked);
    r.boolean("sFItalic_Checked", s.sFItalic_Checked);
    r.boolean("ChHint_Checked", s.ChHint_Checked);
    r.boolean("CtrlClik_Checked", s.CtrlClik_Checked);
    r.boolean("sMCOther_Checked", s.sMCOther_Checked);
    r.text("edMClient_Text", s.edMClient_Text, 255);
    r.text("AddMCSet_Text", s.AddMCSet_Text, 100);
    r.boolean("sSubjCarh_Checked", s.sSubjCarh_Checked);
    r.number("sSubjLength_Value", s.sSubjLength_Value, spin::sSubjLength);
    r.boolean("sMinSChar_Checked", s.sMinSChar_Checked);
    r.number("sMinChVal_Value", s.sMinChVal_Value, spin::sMinChVal);
    r.boolean("sSubjRe_Checked", s.sSubjRe_Checked);
    r.boolean("sCharCh_Checked", s.sCharCh_Checked);
    r.boolean("sToCheck_Checked", s.sToCheck_Checked);
    r.boolean("ChPersent_Checked", s.ChPersent_Checked);
    r.number("SePersent_Value", s.SePersent_Value, spin::SePersent);
    r.boolean("sCyrChar_Checked", s.sCyrChar_Checked);
    r.boolean("sAutoIns_Checked", s.sAutoIns_Checked);
    r.number("BlackAdrSave_Value", s.BlackAdrSave_Value, spin::BlackAdrSave);
    r.boolean("sRulCreate_Checked", s.sRulCreate_Checked);
    r.boolean("IPSave_Checked", s.IPSave_Checked);
    r.boolean("IPLan_Checked", s.IPLan_Checked);
    r.number("IPLive_Value", s.IPLive_Value, spin::IPLive);
    r.boolean("sLearn_Checked", s.sLearn_Checked);
    r.number("sLearnSpam_Value", s.sLearnSpam_Value);
    r.number("sLearnHam_Value", s.sLearnHam_Value);
    // Cut-offs out of order or range would judge every message one way: take the defaults.
    if (s.sLearnSpam_Value < 1 || s.sLearnSpam_Value > 100 || s.sLearnHam_Value < 0
        || s.sLearnHam_Value >= s.sLearnSpam_Value) {
        // Example: spam 40 with ham 50 fails the order test, so both become 90 and 46; the two are
        // reset together, never one alone.
        s.sLearnSpam_Value = d.sLearnSpam_Value;
        s.sLearnHam_Value = d.sLearnHam_Value;
    }
    r.boolean("sCBShowStat_Checked", s.sCBShowStat_Checked);
    r.boolean("sCkShStat_Checked", s.sCkShStat_Checked);
    r.boolean("sChkCMsgSeans_Checked", s.sChkCMsgSeans_Checked);
    r.number("sVMsgSeans_Value", s.sVMsgSeans_Value, spin::sVMsgSeans);
    r.number("sLLCount_Value", s.sLLCount_Value, spin::sLLCount);
    r.boolean("CkSColor_Checked", s.CkSColor_Checked);
    r.number("SColor_SelectedColor", s.SColor_SelectedColor);
    r.boolean("ExitConf_Checked", s.ExitConf_Checked);
    r.text("IMAPFolder_Text", s.IMAPFolder_Text, 20);
    r.number("NoSound_Tag", s.NoSound_Tag);
    r.text("MySndFile_Text", s.MySndFile_Text, 225);
    r.text("OtherSndFile_Text", s.OtherSndFile_Text, 225);
    r.text("SkinNames_Text", s.SkinNames_Text, 30);
    r.boolean("SkinUse_Checked", s.SkinUse_Checked);
    r.boolean("RBDialUp_Checked", s.RBDialUp_Checked);
    r.text("DialUpName_Text", s.DialUpName_Text, 40);
    r.boolean("CBDUpDisconect_Checked", s.CBDUpDisconect_Checked);
    r.boolean("CBDUpWhite_Checked", s.CBDUpWhite_Checked);
    r.boolean("PDial_Checked", s.PDial_Checked);
    r.number("DCount_Value", s.DCount_Value, spin::DCount);
    r.boolean("QuarKeep_Checked", s.QuarKeep_Checked);
    r.number("QuarDays_Value", s.QuarDays_Value);
    r.number("QuarTotalMB_Value", s.QuarTotalMB_Value);
    r.number("QuarMsgMB_Value", s.QuarMsgMB_Value);

    // Derived values.
    if (s.IMAPFolder_Text.isEmpty())
        s.IMAPFolder_Text = "Deleted";
    // A quarantine bound of zero or less would throw every copy away: the default instead;
    // one past its range is brought into it.
    for (auto [value, fallback, range] : {std::tuple{&s.QuarDays_Value, d.QuarDays_Value, spin::QuarDays},
                                          std::tuple{&s.QuarTotalMB_Value, d.QuarTotalMB_Value, spin::QuarTotalMB},
                                          std::tuple{&s.QuarMsgMB_Value, d.QuarMsgMB_Value, spin::QuarMsgMB}})
        *value = *value <= 0 ? fallback : qMin(*value, range.max);
    s.MySndFile_Text = soundPath(s.MySndFile_Text, "Chimes.wav", mediaFolder);
    s.OtherSndFile_Text = soundPath(s.OtherSndFile_Text, "Notify.wav", mediaFolder);

    // Counts only the numbers loaded below; it stays 0 when dial-up is off or the connection has
    // no section of its own.
    s.DialNumCount = 0;
    if (s.RBDialUp_Checked && ini.hasSection(s.DialUpName_Text)) {
        // Example: NumCount 12 reads as 10, and a negative count reads as 0.
        s.DialNumCount = qBound(0, ini.intValue(s.DialUpName_Text, "NumCount", 0),
                                RunningSettings::kMaxDialNumbers);
        for (int i = 1; i <= s.DialNumCount && i <= RunningSettings::kMaxDialNumbers; ++i) {
            const QByteArray v = ini.value(s.DialUpName_Text, "Num" + QByteArray::number(i));
            // An empty NumN key leaves its slot as the default empty entry; a kept number is cut
            // to 20 bytes.
            if (!v.isEmpty())
                s.DialNumbers[i - 1] = v.left(20);
        }
    }
}

} // namespace qf
