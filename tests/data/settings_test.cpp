/*
 * Tests how LoadSettings turns the settings file into RunningSettings: the default for each key
 * when the file or key is absent, which spellings count as true, how malformed, padded, empty or
 * overlong values are read, how sound file names and the dial-up number list are derived, and how
 * spin values are kept inside their ranges. Each test goes through load, which writes the given
 * bytes to a throwaway file, reads it back with IniFile::read and hands it to LoadSettings with a
 * fixed sound folder.
 */
#include "data/Settings.h"
#include "platform/Codec.h"
#include "platform/IniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qf;

namespace {
// A null QByteArray writes no file at all, so the read sees a missing file rather than an empty
// one. The temporary folder and file are removed when load returns, after the settings have been
// copied out.
RunningSettings load(const QByteArray &ini)
{
    QTemporaryDir d;
    const QString p = d.filePath("Brackwater.ini");
    if (!ini.isNull()) {
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(ini);
    }
    RunningSettings s;
    s.sLLCount_Value = -1;   // LoadSettings must not keep stale values
    // The third argument is the folder that relative sound names are joined to: "ding.wav" becomes
    // "/opt/qf/sounds/ding.wav", while an absolute path is kept as written.
    LoadSettings(s, IniFile::read(p), "/opt/qf/sounds");
    return s;
}
} // namespace

// The file is missing, so every field shown here must come from its built-in default.
TEST(LoadSettings, NoFileGivesEveryDefault)
{
    const RunningSettings s = load(QByteArray());
    EXPECT_EQ(s.sLLCount_Value, 500);
    EXPECT_TRUE(s.sSubjRe_Checked);
    EXPECT_TRUE(s.sCharCh_Checked);
    EXPECT_TRUE(s.sToCheck_Checked);
    EXPECT_TRUE(s.ChPersent_Checked);
    EXPECT_EQ(s.SePersent_Value, 30);
    EXPECT_FALSE(s.sSubjCarh_Checked);
    EXPECT_FALSE(s.ChHint_Checked);
    EXPECT_TRUE(s.CtrlClik_Checked);
    EXPECT_TRUE(s.ExitConf_Checked);
    EXPECT_TRUE(s.sAutoIns_Checked);
    EXPECT_EQ(s.BlackAdrSave_Value, 20);
    EXPECT_EQ(s.IPLive_Value, 30);
    EXPECT_EQ(s.IMAPFolder_Text, "Deleted");
    EXPECT_EQ(s.NoSound_Tag, 2);
    EXPECT_EQ(s.DCount_Value, 5);
    EXPECT_EQ(s.sVMsgSeans_Value, 500);
    EXPECT_EQ(s.sSubjLength_Value, 80);
    EXPECT_EQ(s.sMinChVal_Value, 5);
    EXPECT_EQ(s.sFSize_Value, 8);
    // Default sound names are joined to the same folder as relative names read from the file.
    EXPECT_EQ(s.MySndFile_Text, "/opt/qf/sounds/Chimes.wav");
    EXPECT_EQ(s.OtherSndFile_Text, "/opt/qf/sounds/Notify.wav");
    // Without dial-up enabled and its section present, no numbers are loaded.
    EXPECT_EQ(s.DialNumCount, 0);
}

// Traced values: "IPSave_Checked=1" reads false because only "True" counts. " 45 " is trimmed to
// 45. An empty IMAPFolder_Text falls back to "Deleted". A 25-character font name is cut to 20.
// NumCount=12 is capped at 10, so Num11 and Num12 are never read. Num1 is cut to 20 characters,
// the empty Num2 keeps its slot as "", and the lower-case section header is still found for the
// capitalised DialUpName_Text.
TEST(LoadSettings, KeyFormsAndDerivedValues)
{
    const RunningSettings s = load(
        "[TMainForm]\r\n"
        "sSubjRe_Checked=true\r\n"          // only "True" is true
        "sCyrChar_Checked=True\r\n"
        "IPSave_Checked=1\r\n"
        "ExitConf_Checked=False\r\n"
        "sLLCount_Value=abc\r\n"            // malformed: default
        "SePersent_Value= 45 \r\n"
        "IMAPFolder_Text=\r\n"
        "MySndFile_Text=ding.wav\r\n"
        "OtherSndFile_Text=/usr/share/sounds/x.wav\r\n"
        "Font1_FontName=" + QByteArray(25, 'F') + "\r\n"
        "DialUpName_Text=" + w("Провайдер") + "\r\n"
        "RBDialUp_Checked=True\r\n"
        "[" + w("провайдер") + "]\r\n"
        "NumCount=12\r\n"
        "Num1=" + QByteArray(25, '1') + "\r\nNum2=\r\nNum3=333\r\nNum10=ten\r\nNum11=eleven\r\nNum12=twelve\r\n");
    EXPECT_FALSE(s.sSubjRe_Checked);
    EXPECT_TRUE(s.sCyrChar_Checked);
    EXPECT_FALSE(s.IPSave_Checked);
    EXPECT_FALSE(s.ExitConf_Checked);
    EXPECT_EQ(s.sLLCount_Value, 500);
    EXPECT_EQ(s.SePersent_Value, 45);
    EXPECT_EQ(s.IMAPFolder_Text, "Deleted");
    EXPECT_EQ(s.MySndFile_Text, "/opt/qf/sounds/ding.wav");
    EXPECT_EQ(s.OtherSndFile_Text, "/usr/share/sounds/x.wav");
    EXPECT_EQ(s.Font1_FontName, QByteArray(20, 'F'));
    EXPECT_EQ(s.DialNumCount, 10);
    EXPECT_EQ(s.DialNumbers[0], QByteArray(20, '1'));
    EXPECT_EQ(s.DialNumbers[1], "");
    EXPECT_EQ(s.DialNumbers[2], "333");
    EXPECT_EQ(s.DialNumbers[9], "ten");
    EXPECT_EQ(s.DialNumbers.size(), 10);
}

// The first file names a section but leaves RBDialUp_Checked unset. The second turns dial-up on
// but names a section the file does not have. Both give a count of zero.
TEST(LoadSettings, DialUpNumbersOnlyWhenDialUpIsOnAndTheSectionExists)
{
    EXPECT_EQ(load("[TMainForm]\r\nDialUpName_Text=isp\r\n[isp]\r\nNumCount=1\r\nNum1=5\r\n").DialNumCount, 0);
    EXPECT_EQ(load("[TMainForm]\r\nRBDialUp_Checked=True\r\nDialUpName_Text=other\r\n[isp]\r\nNumCount=1\r\n").DialNumCount, 0);
}

// A hand-edited or damaged file: every spin value comes back inside its range.
TEST(LoadSettings, SpinValuesAreClampedToTheirRanges)
{
    // A pointer to an int member of RunningSettings lets one loop check a different field for each
    // case.
    struct Case {
        const char *key;
        const char *value;
        int RunningSettings::*field;
        int expected;
    };
    // Negative values go up to 0, and huge ones, even INT_MAX, come down to the field's spin
    // maximum. In-range values such as 12 and 300 are kept. The fixed bounds show up here:
    // SePersent 250 becomes 100, BlackAdrSave 1000 becomes 365, and sFSize 1 is raised to 6.
    const Case cases[] = {
        {"sSubjLength_Value", "-5", &RunningSettings::sSubjLength_Value, 0},
        {"sSubjLength_Value", "2147483647", &RunningSettings::sSubjLength_Value, spin::sSubjLength.max},
        {"sMinChVal_Value", "-1", &RunningSettings::sMinChVal_Value, 0},
        {"sMinChVal_Value", "12", &RunningSettings::sMinChVal_Value, 12},
        {"IPLive_Value", "-30", &RunningSettings::IPLive_Value, 0},
        {"IPLive_Value", "99999999", &RunningSettings::IPLive_Value, spin::IPLive.max},
        {"sVMsgSeans_Value", "-100", &RunningSettings::sVMsgSeans_Value, 0},
        {"sVMsgSeans_Value", "2000000000", &RunningSettings::sVMsgSeans_Value, spin::sVMsgSeans.max},
        {"sLLCount_Value", "-2", &RunningSettings::sLLCount_Value, 0},
        {"sLLCount_Value", "300", &RunningSettings::sLLCount_Value, 300},
        {"DCount_Value", "-3", &RunningSettings::DCount_Value, 0},
        {"DCount_Value", "100000", &RunningSettings::DCount_Value, spin::DCount.max},
        {"SePersent_Value", "250", &RunningSettings::SePersent_Value, 100},
        {"BlackAdrSave_Value", "1000", &RunningSettings::BlackAdrSave_Value, 365},
        {"sFSize_Value", "1", &RunningSettings::sFSize_Value, 6},
    };
    for (const Case &c : cases) {
        // Labels any failure with the key=value line that caused it.
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        const RunningSettings s = load(QByteArray("[TMainForm]\r\n") + c.key + "=" + c.value + "\r\n");
        EXPECT_EQ(s.*c.field, c.expected);
    }
}

// Unlike spin values, quarantine values of zero, below zero or not a number are not clamped to a
// minimum but replaced by the default (30 days, 500 MB, 10 MB). Values past the top are clamped to
// 3650, 999999 and 2048.
TEST(LoadSettings, QuarantineKeysMissingOrWrongReadAsDefaults)
{
    struct Case {
        const char *name;
        QByteArray ini;
        bool keep;
        int days, totalMB, msgMB;
    };
    const Case cases[] = {
        {"missing", "[TMainForm]\r\n", true, 30, 500, 10},
        {"set", "[TMainForm]\r\nQuarKeep_Checked=False\r\nQuarDays_Value=7\r\nQuarTotalMB_Value=50\r\n"
                "QuarMsgMB_Value=2\r\n", false, 7, 50, 2},
        {"zero or less", "[TMainForm]\r\nQuarDays_Value=0\r\nQuarTotalMB_Value=-5\r\nQuarMsgMB_Value=x\r\n",
         true, 30, 500, 10},
        {"past the range", "[TMainForm]\r\nQuarDays_Value=99999\r\nQuarTotalMB_Value=2147483647\r\n"
                           "QuarMsgMB_Value=5000\r\n", true, 3650, 999999, 2048},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RunningSettings s = load(c.ini);
        EXPECT_EQ(s.QuarKeep_Checked, c.keep);
        EXPECT_EQ(s.QuarDays_Value, c.days);
        EXPECT_EQ(s.QuarTotalMB_Value, c.totalMB);
        EXPECT_EQ(s.QuarMsgMB_Value, c.msgMB);
    }
}
