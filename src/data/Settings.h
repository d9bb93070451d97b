// The running settings: the settings dialog's keys of section TMainForm as the engine reads
// them, with defaults, length cuts and derived values applied by LoadSettings.
#pragma once
#include <QByteArray>
#include <QString>
#include <QVector>

namespace qf {

class IniFile;

struct RunningSettings {
    // Custom tray hint
    QByteArray Font1_FontName;          // text, 20
    int sFSize_Value = 8;
    int Color1_SelectedColor = kClInfoBk;
    bool sFBold_Checked = false;
    bool sFItalic_Checked = false;
    bool ChHint_Checked = false;
    // Mail client
    bool CtrlClik_Checked = true;
    bool sMCOther_Checked = false;
    QByteArray edMClient_Text;          // text, 255
    QByteArray AddMCSet_Text;           // text, 100
    // Subject signs
    bool sSubjCarh_Checked = false;
    int sSubjLength_Value = 80;
    bool sMinSChar_Checked = false;
    int sMinChVal_Value = 5;
    bool sSubjRe_Checked = true;
    bool sCharCh_Checked = true;
    bool sToCheck_Checked = true;
    bool ChPersent_Checked = true;
    int SePersent_Value = 30;
    bool sCyrChar_Checked = false;
    // Learning and expiry
    bool sAutoIns_Checked = true;
    int BlackAdrSave_Value = 20;
    bool sRulCreate_Checked = false;
    bool IPSave_Checked = false;
    bool IPLan_Checked = false;
    int IPLive_Value = 30;
    // The learning filter: off keeps every verdict as without it; cut-offs in hundredths
    bool sLearn_Checked = false;
    int sLearnSpam_Value = 90;
    int sLearnHam_Value = 46;
    // Statistics window and sessions
    bool sCBShowStat_Checked = false;
    bool sCkShStat_Checked = false;
    bool sChkCMsgSeans_Checked = false;
    int sVMsgSeans_Value = 500;
    int sLLCount_Value = 500;
    bool CkSColor_Checked = false;
    int SColor_SelectedColor = kClWindow;
    bool ExitConf_Checked = true;
    QByteArray IMAPFolder_Text = "Deleted"; // text, 20; "Deleted" when empty
    int NoSound_Tag = 2;
    QByteArray MySndFile_Text;          // text, 225; a complete path after loading
    QByteArray OtherSndFile_Text;       // text, 225; a complete path after loading
    QByteArray SkinNames_Text;          // text, 30
    bool SkinUse_Checked = false;
    // Quarantine: copies of deleted messages (the quarantine store)
    bool QuarKeep_Checked = true;       // keep a copy before every deletion
    int QuarDays_Value = 30;            // days a copy is kept
    int QuarTotalMB_Value = 500;        // megabytes all copies may take, the oldest go first
    int QuarMsgMB_Value = 10;           // above it only the header is kept
    // Dial-up
    bool RBDialUp_Checked = false;
    QByteArray DialUpName_Text;         // text, 40
    bool CBDUpDisconect_Checked = false;
    bool CBDUpWhite_Checked = false;
    bool PDial_Checked = false;
    int DCount_Value = 5;
    int DialNumCount = 0;               // derived: numbers read from the connection's section
    QVector<QByteArray> DialNumbers = QVector<QByteArray>(kMaxDialNumbers); // slots 1..10 at 0..9

    bool operator==(const RunningSettings &) const = default;

    static constexpr int kMaxDialNumbers = 10;
    // The platform's system colour values (negative numbers) for the two colour defaults.
    static constexpr int kClInfoBk = int(0xFF000018);
    static constexpr int kClWindow = int(0xFF000005);
};

// The ranges of the numbers the settings dialog edits in spin boxes. A value read from the
// file is brought into its range, so a hand-edited or damaged file cannot turn a sign, the
// log trimming or the expiry into nonsense (a negative length marks every subject). The
// dialog's spin boxes use the same ranges.
struct SpinRange {
    int min, max;
};
namespace spin {
constexpr SpinRange sSubjLength{0, 9999};   // characters
constexpr SpinRange sMinChVal{0, 9999};     // characters
constexpr SpinRange SePersent{0, 100};      // percent
constexpr SpinRange BlackAdrSave{0, 365};   // days, 0: never expires
constexpr SpinRange IPLive{0, 9999};        // days, 0: never expires
constexpr SpinRange sVMsgSeans{0, 999999};  // messages per mailbox and check
constexpr SpinRange sLLCount{0, 999999};    // log lines, 0: no limit
constexpr SpinRange sFSize{6, 56};          // points
constexpr SpinRange DCount{0, 99};          // dial attempts, 0: unlimited
// Zero or less reads as the default (a bound of nothing would throw every copy away).
constexpr SpinRange QuarDays{1, 3650};      // days a copy is kept
constexpr SpinRange QuarTotalMB{1, 999999}; // megabytes of all copies
constexpr SpinRange QuarMsgMB{1, 2048};     // megabytes of one message kept whole
} // namespace spin

// Reads every key above from `ini` (opened once), applying defaults and derived values.
// `mediaFolder` is the folder of the shipped sounds that bare sound-file names resolve to.
void LoadSettings(RunningSettings &s, const IniFile &ini, const QString &mediaFolder);

} // namespace qf
