// The settings dialog's logic without windows: colour numbers, the media-folder rule of the
// sound fields, skin discovery, and the key table against the running settings' loader.
#include "data/Settings.h"
#include "editors/logic/SettingsColors.h"
#include "editors/logic/SettingsKeys.h"
#include "editors/logic/SettingsSound.h"
#include "platform/IniFile.h"
#include "platform/SkinFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qf;
using namespace qf::settings;

namespace {

// Makes the parent folders first, since QFile does not create them, then writes one byte so the
// file exists with content.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("x");
}

} // namespace

TEST(SettingsColors, OwnColoursAreBlueGreenRedAndSystemColoursAreNegative)
{
    // Each row pairs a stored number with its red, green and blue parts: the lowest byte is red
    // and the highest is blue, so 0x0000FF is pure red and 0xFF0000 is pure blue.
    const struct {
        int value;
        Rgb rgb;
    } rows[] = {
        {12615935, {255, 128, 192}},   // the statistics colour's start
        {0x0000FF, {255, 0, 0}},
        {0xFF0000, {0, 0, 255}},
        {0xFFFFFF, {255, 255, 255}},
        {0, {0, 0, 0}},
    };
    // Both directions are checked on every row, and no number in the table counts as a system
    // colour.
    for (const auto &row : rows) {
        EXPECT_EQ(toRgb(row.value), row.rgb) << row.value;
        EXPECT_EQ(fromRgb(row.rgb), row.value);
        EXPECT_FALSE(isSystemColour(row.value));
    }
    // System colours are negative constants. systemColourIndex gives 24 for the hint background, 5
    // for the window, and -1 for an own colour such as 255.
    EXPECT_TRUE(isSystemColour(kClInfoBk));
    EXPECT_EQ(kClInfoBk, -16777192);
    EXPECT_EQ(systemColourIndex(kClInfoBk), 24);
    EXPECT_EQ(systemColourIndex(kClWindow), 5);
    EXPECT_EQ(systemColourIndex(255), -1);
    EXPECT_EQ(offeredColours().front().value, kClInfoBk) << "the hint colour's start is offered first";
}

TEST(SettingsSound, BareNamesLiveInTheStartFolderNamesWithAFolderAsGiven)
{
    QTemporaryDir dir;
    const QString media = dir.path() + "/media", own = dir.path() + "/own";
    touch(media + "/Chimes.wav");
    touch(own + "/bell.wav");
    // Each row holds the field's text, the folder a bare name is looked up in, and the file
    // expected to play. An empty result means nothing plays.
    const struct {
        QString text, folder, expected;
    } rows[] = {
        {"Chimes.wav", media, media + "/Chimes.wav"},
        {"chimes.wav", media, media + "/Chimes.wav"},   // a name from another system's letter case
        {own + "/bell.wav", media, own + "/bell.wav"},
        {"bell.wav", own, own + "/bell.wav"},
        {"bell.wav", media, ""},                         // missing: silence
        {own + "/none.wav", media, ""},
        {"", media, ""},
    };
    for (const auto &row : rows)
        EXPECT_EQ(soundTestPath(row.text, row.folder), row.expected) << row.text.toStdString();

    // A bare name starts the browse in the given folder and a path starts it in its own folder. A
    // backslash path is cut at its last backslash.
    EXPECT_EQ(soundStartFolder("Chimes.wav", media), media);
    EXPECT_EQ(soundStartFolder(own + "/bell.wav", media), own);
    EXPECT_EQ(soundStartFolder("C:\\Windows\\Media\\ding.wav", media), "C:\\Windows\\Media");
    // A file at the root keeps "/" as its folder, and a bare name has none.
    EXPECT_EQ(folderOf("/bell.wav"), "/");
    EXPECT_EQ(folderOf("bell.wav"), "");
}

TEST(SkinFolder, NamesFromBothFoldersUserSkinsFirstAndOnlyStyleSheets)
{
    QTemporaryDir dir;
    const QString user = dir.path() + "/home/Skins", shipped = dir.path() + "/bin/Skins";
    touch(user + "/Dark.qss");
    touch(user + "/Mine.qss");
    touch(user + "/notes.txt");
    touch(shipped + "/dark.qss");
    touch(shipped + "/Light.qss");
    const QStringList folders{user, shipped, dir.path() + "/nowhere"};
    // Names come back sorted. The user's Dark.qss hides the shipped dark.qss, the .txt file is
    // ignored and the missing folder adds nothing.
    EXPECT_EQ(findSkinNames(folders), (QStringList{"Dark", "Light", "Mine"}));
    // Lookup ignores letter case and takes the first folder that has the file, so the user folder
    // wins.
    EXPECT_EQ(skinFile(folders, "DARK"), user + "/Dark.qss");
    EXPECT_EQ(skinFile(folders, "Light"), shipped + "/Light.qss");
    EXPECT_EQ(skinFile(folders, "notes"), "");
    EXPECT_EQ(skinFile(folders, ""), "");
    // Anything but a plain name, such as a relative path, gives no file.
    EXPECT_EQ(skinFile(folders, "../bin/Skins/Light"), "") << "a name, never a path";
    EXPECT_TRUE(findSkinNames({dir.path() + "/nowhere"}).isEmpty());
}

TEST(SkinFolder, RelativeImagesOfASkinAreFoundBesideIt)
{
    // Relative url() targets get the skin folder and double quotes, and lose surrounding spaces
    // and single quotes. Absolute paths, resource paths and rules without url() stay unchanged.
    const struct {
        QString in, out;
    } rows[] = {
        {"a { image: url(up.png); }", "a { image: url(\"/s/k/up.png\"); }"},
        {"a{image:url( 'x y.png' )} b{image:url(\"down.png\")}",
         "a{image:url(\"/s/k/x y.png\")} b{image:url(\"/s/k/down.png\")}"},
        {"a { image: url(/abs/up.png); }", "a { image: url(/abs/up.png); }"},
        {"a { image: url(:/res/up.png); }", "a { image: url(:/res/up.png); }"},
        {"a { color: red; }", "a { color: red; }"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(resolveSkinUrls(row.in, "/s/k"), row.out) << row.in.toStdString();
}

TEST(SettingsKeys, EveryBoundKeyIsOneTheLoaderReads)
{
    // A key of the dialog that the loader does not read (a misspelt name) would be written
    // and never used; each key's other value must change the running settings.
    QTemporaryDir dir;
    // For each bound key, two loads that differ only in that key's value must give unequal running
    // settings.
    for (const BoundKey &k : boundKeys()) {
        const bool check = k.kind == KeyKind::Check;
        RunningSettings one, other;
        IniFile ini;
        // Numbers inside every key's range (and the learning cut-offs' order).
        ini.setValue("TMainForm", keyName(k), check ? "True" : "50");
        LoadSettings(one, ini, dir.path());
        // The same IniFile is reused with only this key changed, so any difference between the two
        // loads comes from it.
        ini.setValue("TMainForm", keyName(k), check ? "False" : "60");
        LoadSettings(other, ini, dir.path());
        EXPECT_FALSE(one == other) << keyName(k).constData();
    }
}
