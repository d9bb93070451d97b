// The settings dialog driven by object names: what "Применить", "Ok" and "Отмена" write, what
// creation reads, the fields written at once, the enablement rules and the "Тест" buttons.
#include "SettsFixture.h"

#include "editors/logic/SettingsKeys.h"
#include "platform/Codec.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>

using namespace qf;
using qf::settings::BoundKey;
using qf::settings::KeyKind;

namespace {

// A value other than the starting one, as the file spells it and as the control holds it.
struct Alternative {
    // How the value is spelled in the settings file.
    QByteArray text;
    // The same value as the control's Qt property holds it, compared after reading.
    QVariant property;
};

// Picks, for each kind, a value other than the key's start. A check is flipped, a number moves, a
// text gets a prefix plus the control's name so every text key differs.
Alternative alternative(const BoundKey &k)
{
    switch (k.kind) {
    case KeyKind::Check:
        return k.start == "True" ? Alternative{"False", false} : Alternative{"True", true};
    case KeyKind::Number: {
        const int start = k.start.toInt();
        // Adds 7 unless that would pass a real maximum, then subtracts 1. When min equals max the
        // bound is not applied. For example, start 30 with max 100 gives 37, and start 365 with
        // max 365 gives 364.
        const int v = (k.min != k.max && start + 7 > k.max) ? start - 1 : start + 7;
        return {QByteArray::number(v), v};
    }
    case KeyKind::Text:
        return {w("Проба ") + k.control, QStringLiteral("Проба ") + QString::fromLatin1(k.control)};
    case KeyKind::Font:
        return {"Noto Fancy", QStringLiteral("Noto Fancy")};
    case KeyKind::Colour:
        return {"4227327", 4227327};   // a colour of one's own: red 255, green 128, blue 64
    case KeyKind::Tag:
        return {"1", 1};
    }
    // Reached only by a kind outside the cases above; it gives empty text and an invalid property.
    return {};
}

// Builds one [TMainForm] section with CRLF line ends, keys in the order given.
QByteArray iniWith(const QVector<std::pair<QByteArray, QByteArray>> &values)
{
    QByteArray ini = "[TMainForm]\r\n";
    for (const auto &[k, v] : values)
        ini += k + '=' + v + "\r\n";
    return ini;
}

// Goes through the fixture's c, so a missing control adds a test failure and gives null.
QObject *controlOf(test::SettsFixture &f, const BoundKey &k)
{
    return f.c<QObject>(k.control);
}

} // namespace

TEST(SettsApply, WritesEveryBoundKeyWithItsStartingValueAndFormVersion)
{
    test::SettsFixture f;
    Setts &d = f.open();
    // sButton3 is Применить: it writes without closing, so the dialog stays visible.
    QTest::mouseClick(d.sButton3, Qt::LeftButton);
    for (const BoundKey &k : settings::boundKeys())
        EXPECT_EQ(f.value(settings::keyName(k)), k.start) << settings::keyName(k).constData();
    // FormVersion is written alongside the bound keys, as 0.
    EXPECT_EQ(f.value("FormVersion"), "0");
    EXPECT_TRUE(d.isVisible());
}

TEST(SettsApply, WritesChangedValuesOfEveryPageAndOkClosesAfterWriting)
{
    test::SettsFixture f;
    Setts &d = f.open();
    for (const BoundKey &k : settings::boundKeys())
        controlOf(f, k)->setProperty(settings::qtProperty(k.kind), alternative(k).property);
    // sButton1 is Ok: it writes and then hides the dialog.
    QTest::mouseClick(d.sButton1, Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
    // One counter per page index. A zero left afterwards would mean a page without any bound key.
    QVector<int> pagesSeen(settings::PageCount);
    for (const BoundKey &k : settings::boundKeys()) {
        EXPECT_EQ(f.value(settings::keyName(k)), alternative(k).text) << settings::keyName(k).constData();
        ++pagesSeen[k.page];
    }
    EXPECT_FALSE(pagesSeen.contains(0)) << "every page has bound keys";
}

TEST(SettsApply, CancelWritesNothingButFieldsLeftAreWrittenAtOnce)
{
    // The file starts with one unrelated key, so an untouched file can be compared byte for byte.
    const QByteArray ini = "[TMainForm]\r\nstime_Value=9\r\n";
    test::SettsFixture f(ini);
    Setts &d = f.open();
    f.c<QCheckBox>("sSubjCarh")->click();
    f.c<QSpinBox>("sSubjLength")->setValue(120);
    // sButton2 is Отмена: the check and number edits above must leave the file exactly as it was
    // written.
    QTest::mouseClick(d.sButton2, Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(f.fileBytes(), ini);

    // Leaving a file field writes it under "<name>_Text", and "Отмена" keeps it.
    d.show();
    // The dialog shown again is the same object, so the earlier edits are still in its controls.
    // sMCOther enables edMClient, which is disabled while sMSOE is chosen.
    f.c<QRadioButton>("sMCOther")->click();
    for (const char *name : {"edMClient", "MySndFile", "OtherSndFile"}) {
        auto *field = f.c<QLineEdit>(name);
        field->setText(QStringLiteral("звук-") + QString::fromLatin1(name));
        QTest::keyClick(field, Qt::Key_Return);   // editingFinished, as leaving the field
    }
    QTest::mouseClick(d.sButton2, Qt::LeftButton);
    const IniFile after = f.ini();
    for (const char *name : {"edMClient", "MySndFile", "OtherSndFile"})
        EXPECT_EQ(after.value("TMainForm", QByteArray(name) + "_Text"), w("звук-") + name);
    // Only the three file fields reached the file; the cancelled check and FormVersion did not.
    EXPECT_FALSE(after.contains("TMainForm", "sSubjCarh_Checked"));
    EXPECT_FALSE(after.contains("TMainForm", "FormVersion"));
    // The cancelled edit is still shown while the dialog object lives.
    d.show();
    EXPECT_TRUE(f.c<QCheckBox>("sSubjCarh")->isChecked());
    EXPECT_EQ(f.c<QSpinBox>("sSubjLength")->value(), 120);
}

TEST(SettsRead, EveryKeyIsReadAndAMissingOrBadKeyKeepsTheStartingValue)
{
    QVector<std::pair<QByteArray, QByteArray>> all;
    for (const BoundKey &k : settings::boundKeys())
        all.append({settings::keyName(k), alternative(k).text});
    {
        test::SettsFixture f(iniWith(all));
        f.open();
        for (const BoundKey &k : settings::boundKeys())
            EXPECT_EQ(controlOf(f, k)->property(settings::qtProperty(k.kind)), alternative(k).property)
                << settings::keyName(k).constData();
    }
    // One key given; a malformed number, a hand-written "true" and an out-of-range number.
    test::SettsFixture f(iniWith({{"sSubjLength_Value", "120"}, {"SePersent_Value", "3x"},
                                  {"sSubjRe_Checked", "true"}, {"BlackAdrSave_Value", "999"}}));
    f.open();
    // SePersent treats "3x" as malformed and keeps 30. sSubjRe accepts only the exact "True", and
    // BlackAdrSave rejects 999 and shows 365.
    EXPECT_EQ(f.c<QSpinBox>("sSubjLength")->value(), 120);
    EXPECT_EQ(f.c<QSpinBox>("SePersent")->value(), 30);
    EXPECT_FALSE(f.c<QCheckBox>("sSubjRe")->isChecked());
    EXPECT_EQ(f.c<QSpinBox>("BlackAdrSave")->value(), 365);
    for (const BoundKey &k : settings::boundKeys()) {
        // The four keys set above are skipped by finding the control's name inside this
        // space-separated string.
        if (QByteArray("sSubjLength sSubjRe SePersent BlackAdrSave").contains(k.control))
            continue;
        QVariant expected;
        // The expected type follows the property: bool for checks, string for text and font, and
        // int for numbers, colours and tags.
        switch (k.kind) {
        case KeyKind::Check: expected = k.start == "True"; break;
        case KeyKind::Text: case KeyKind::Font: expected = QString::fromLatin1(k.start); break;
        default: expected = k.start.toInt(); break;
        }
        EXPECT_EQ(controlOf(f, k)->property(settings::qtProperty(k.kind)), expected) << k.control;
    }
    // With no NoSound_Tag and no mail-client key in the file, the starting radio choices are
    // OtherSound and sMSOE.
    EXPECT_TRUE(f.c<QRadioButton>("OtherSound")->isChecked());
    EXPECT_TRUE(f.c<QRadioButton>("sMSOE")->isChecked());
}

TEST(SettsApply, ReloadsTheRunningSettingsSoTheNextStepSeesThem)
{
    test::SettsFixture f("[TMainForm]\r\nsVMsgSeans_Value=500\r\n");
    Setts &d = f.open();
    // Loads the file into the running settings first, so 500 is the baseline that Apply must
    // replace.
    f.core->reloadSettings();
    ASSERT_EQ(f.core->settings.sVMsgSeans_Value, 500);
    f.c<QCheckBox>("sChkCMsgSeans")->click();
    f.c<QSpinBox>("sVMsgSeans")->setValue(42);
    f.c<QLineEdit>("IMAPFolder")->setText(QStringLiteral("Корзина"));
    // Changing controls alone leaves the running settings untouched.
    EXPECT_EQ(f.core->settings.sVMsgSeans_Value, 500) << "only Применить reloads";
    QTest::mouseClick(d.sButton3, Qt::LeftButton);
    EXPECT_TRUE(f.core->settings.sChkCMsgSeans_Checked);
    EXPECT_EQ(f.core->settings.sVMsgSeans_Value, 42);
    EXPECT_EQ(f.core->settings.IMAPFolder_Text, w("Корзина"));
    // The dialog's own starting values differ from the loader's defaults: written, they rule.
    EXPECT_TRUE(f.core->settings.ChHint_Checked);
    EXPECT_EQ(f.core->settings.sLLCount_Value, 0);
}

TEST(SettsApply, AnUnwritableSettingsFileIsReportedAndTheDialogStaysOpen)
{
    test::SettsFixture f;
    // A file where the settings file's folder should be: the folder cannot be made.
    QFile blocker(f.home.dir.path() + "/not-a-folder");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The path must change before open(), which builds AppCore from home.paths. Its folder part is
    // a plain file, so the write has to fail.
    f.home.paths.settingsFile = blocker.fileName() + "/Brackwater.ini";
    Setts &d = f.open();
    // Set by hand, so any reload after the failed write would show up as a changed value.
    f.core->settings.sVMsgSeans_Value = 77;
    f.c<QSpinBox>("sVMsgSeans")->setValue(42);
    QTest::mouseClick(d.sButton1, Qt::LeftButton);
    EXPECT_TRUE(d.isVisible());
    auto *box = d.findChild<QMessageBox *>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("Немогу сохранить файл настроек")));
    EXPECT_EQ(f.core->settings.sVMsgSeans_Value, 77) << "nothing reloaded";
    EXPECT_EQ(f.c<QSpinBox>("sVMsgSeans")->value(), 42) << "the edit is kept";
}

TEST(SettsEnablement, ChHintIPSaveAndTheMailClientChoice)
{
    test::SettsFixture f;
    f.open();
    const QStringList hintControls{"Font1", "sFSize", "Color1", "sFBold", "sFItalic"};
    // Checks that all five hint controls are enabled or disabled together.
    auto hintEnabled = [&](bool expected) {
        for (const QString &name : hintControls)
            EXPECT_EQ(f.c<QWidget>(name.toLatin1().constData())->isEnabled(), expected) << name.toStdString();
    };
    // The hint controls follow ChHint inversely. ChHint starts checked, so they start disabled,
    // and each click flips them.
    hintEnabled(false);
    f.c<QCheckBox>("ChHint")->click();
    hintEnabled(true);
    f.c<QCheckBox>("ChHint")->click();
    hintEnabled(false);

    // IPLan and its label IPLanLine are enabled only while IPSave is checked.
    EXPECT_FALSE(f.c<QCheckBox>("IPLan")->isEnabled());
    f.c<QCheckBox>("IPSave")->click();
    EXPECT_TRUE(f.c<QCheckBox>("IPLan")->isEnabled());
    EXPECT_TRUE(f.c<QLabel>("IPLanLine")->isEnabled());
    f.c<QCheckBox>("IPSave")->click();
    EXPECT_FALSE(f.c<QCheckBox>("IPLan")->isEnabled());
    EXPECT_FALSE(f.c<QLabel>("IPLanLine")->isEnabled());

    EXPECT_FALSE(f.c<QLineEdit>("edMClient")->isEnabled());
    f.c<QRadioButton>("sMCOther")->click();
    EXPECT_TRUE(f.c<QLineEdit>("edMClient")->isEnabled());
    f.c<QRadioButton>("sMSOE")->click();
    EXPECT_FALSE(f.c<QLineEdit>("edMClient")->isEnabled());

    // The dial-up controls are enabled only while RBDialUp is chosen; sRBNoDU disables them again.
    EXPECT_FALSE(f.c<QWidget>("DialUpName")->isEnabled());
    f.c<QRadioButton>("RBDialUp")->click();
    for (const char *name : {"DialUpName", "LoginName", "LoginPass", "DUpListPhone", "PDial", "DCount", "CBDUpWhite"})
        EXPECT_TRUE(f.c<QWidget>(name)->isEnabled()) << name;
    f.c<QRadioButton>("sRBNoDU")->click();
    EXPECT_FALSE(f.c<QWidget>("CBDUpDisconect")->isEnabled());
}

TEST(SettsEnablement, ReadingRunsTheClickReactions)
{
    // Each key sets a control opposite to its start, so the enablement seen can only come from the
    // reactions run while reading.
    test::SettsFixture f("[TMainForm]\r\nChHint_Checked=False\r\nIPSave_Checked=True\r\n"
                         "sMCOther_Checked=True\r\nRBDialUp_Checked=True\r\nNoSound_Tag=1\r\n");
    f.open();
    EXPECT_TRUE(f.c<QWidget>("Font1")->isEnabled());
    EXPECT_TRUE(f.c<QWidget>("sFItalic")->isEnabled());
    EXPECT_TRUE(f.c<QCheckBox>("IPLan")->isEnabled());
    EXPECT_TRUE(f.c<QLineEdit>("edMClient")->isEnabled());
    EXPECT_TRUE(f.c<QWidget>("DUpPanel")->isEnabled());
    // A NoSound_Tag of 1 selects MySound.
    EXPECT_TRUE(f.c<QRadioButton>("MySound")->isChecked());
}

TEST(SettsSound, ModeIsTheTagOfNoSound)
{
    // The tag picks the radio button: 0 gives NoSound, 1 gives MySound, and 2 or a larger tag,
    // here 7, gives OtherSound.
    const std::pair<const char *, const char *> rows[] = {
        {"0", "NoSound"}, {"1", "MySound"}, {"2", "OtherSound"}, {"7", "OtherSound"}};
    for (const auto &[tag, chosen] : rows) {
        test::SettsFixture f(iniWith({{"NoSound_Tag", tag}}));
        Setts &d = f.open();
        EXPECT_TRUE(f.c<QRadioButton>(chosen)->isChecked()) << tag;
        // The tag read is kept unchanged on NoSound's Tag property, 7 included.
        EXPECT_EQ(f.c<QRadioButton>("NoSound")->property("Tag").toInt(), QByteArray(tag).toInt());
        // Clicks MySound unless it is already chosen, and then NoSound instead. qstrcmp is
        // non-zero when the names differ, so Apply is expected to write 1 or 0 to match.
        f.c<QRadioButton>(qstrcmp(chosen, "MySound") ? "MySound" : "NoSound")->click();
        QTest::mouseClick(d.sButton3, Qt::LeftButton);
        EXPECT_EQ(f.value("NoSound_Tag"), qstrcmp(chosen, "MySound") ? "1" : "0") << tag;
    }
}

TEST(SettsSound, TestPlaysTheFieldsFileFromItsOwnFolder)
{
    test::SettsFixture f;
    // The media folder and a second folder each get small files, so silence can only come from a
    // name that is not found.
    QDir().mkpath(f.home.paths.mediaFolder);
    const QString own = f.home.dir.path() + "/own";
    QDir().mkpath(own);
    for (const QString &file : {f.home.paths.mediaFolder + "/Chimes.wav", own + "/other.wav", own + "/ring.wav"}) {
        QFile w(file);
        w.open(QIODevice::WriteOnly);
        w.write("RIFF");
    }
    // Written after construction but before open(), which reads the file. It stores an empty
    // MySndFile_Text and a full path for the second field.
    f.writeIni(iniWith({{"MySndFile_Text", ""}, {"OtherSndFile_Text", toWin1251(own + "/other.wav")}}));
    Setts &d = f.open();
    EXPECT_EQ(f.c<QLineEdit>("MySndFile")->text(), "Chimes.wav") << "an empty name is the default";
    auto *sButton4 = f.c<QPushButton>("sButton4");
    auto *sButton5 = f.c<QPushButton>("sButton5");

    QTest::mouseClick(sButton4, Qt::LeftButton);    // bare name: the media folder
    QTest::mouseClick(sButton5, Qt::LeftButton);    // a name with a folder: as given
    f.c<QLineEdit>("OtherSndFile")->setText("ring.wav");
    QTest::mouseClick(sButton5, Qt::LeftButton);    // bare now: the second field's own folder
    f.c<QLineEdit>("MySndFile")->setText("ring.wav");
    QTest::mouseClick(sButton4, Qt::LeftButton);    // not in the media folder: silence
    f.c<QLineEdit>("MySndFile")->clear();
    QTest::mouseClick(sButton4, Qt::LeftButton);    // empty: nothing
    // The fixture's playSound hook records only three plays; the missing name and the empty field
    // add nothing.
    EXPECT_EQ(f.played, (QStringList{f.home.paths.mediaFolder + "/Chimes.wav", own + "/other.wav", own + "/ring.wav"}));
    EXPECT_TRUE(d.isVisible());
}

TEST(SettsPages, EveryEntryAndAClickShowsThePageOfItsPosition)
{
    test::SettsFixture f;
    Setts &d = f.open();
    // Tree entries in page order: an entry's position is the index of the page it shows.
    const QStringList entries{"Доп. признаки спама", "Почтовый клиент", "Доп. настройки программы",
                              "Внешний вид", "Оповещения", "Менеджер соединений", "Обучение",
                              "Карантин"};
    ASSERT_EQ(d.sTreeView1->topLevelItemCount(), entries.size());
    for (int i = 0; i < entries.size(); ++i)
        EXPECT_EQ(d.sTreeView1->topLevelItem(i)->text(0), entries[i]);
    EXPECT_EQ(d.pages->currentIndex(), 0);
    EXPECT_EQ(d.windowTitle(), "Настройки");
    // Each bound control must sit inside the page its key names.
    for (const BoundKey &k : settings::boundKeys())
        EXPECT_TRUE(d.pages->widget(k.page)->isAncestorOf(f.c<QWidget>(k.control))) << k.control;

    QTreeWidgetItem *fifth = d.sTreeView1->topLevelItem(4);
    const QRect r = d.sTreeView1->visualItemRect(fifth);
    // Clicking the middle of the fifth entry's rectangle selects it and switches to page 4, where
    // NoSound lives.
    QTest::mouseClick(d.sTreeView1->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(d.pages->currentIndex(), 4);
    EXPECT_TRUE(f.c<QRadioButton>("NoSound")->isVisible());
    // A click that selects nothing leaves the page.
    d.sTreeView1->clearSelection();
    // A point near the bottom of the viewport, below all eight entries, hits no item.
    QTest::mouseClick(d.sTreeView1->viewport(), Qt::LeftButton, {}, QPoint(5, d.sTreeView1->viewport()->height() - 3));
    EXPECT_EQ(d.pages->currentIndex(), 4);
}
