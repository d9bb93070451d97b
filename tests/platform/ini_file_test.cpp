/*
 * Tests IniFile against files written byte for byte. Each test puts its input in a temporary
 * directory, calls the static read or writeValue, and then checks the parsed values or the exact
 * file bytes. Section and key lookup ignores case, values come back as stored bytes, and integers
 * fall back to a default. writeValue must change one key and keep every other line, and line
 * breaks or brackets in section names must round-trip without creating new sections or keys.
 */
#include "platform/Codec.h"
#include "platform/IniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qf;

namespace {
// Neither helper checks its open; a failed open leaves an empty result or no file, which the
// checks then catch.
QByteArray readAll(const QString &p)
{
    QFile f(p);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
void writeAll(const QString &p, const QByteArray &b)
{
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    f.write(b);
}
} // namespace

TEST(IniFile, NamesIgnoreCaseAndValuesKeepTheirBytes)
{
    QTemporaryDir d;
    const QString p = d.filePath("a.ini");
    // The spaces around "=" and after the value must be dropped on read, while the value's
    // non-ASCII bytes come back as written.
    writeAll(p, "[tmainform]\r\nFName1_TEXT = " + w("Журнал.log") + " \r\nQ=\"quoted\"\r\n");
    const IniFile ini = IniFile::read(p);
    EXPECT_TRUE(ini.hasSection("TMainForm"));
    EXPECT_EQ(ini.value("TMAINFORM", "fname1_text"), w("Журнал.log"));
    // The surrounding double quotes must be removed.
    EXPECT_EQ(ini.value("TMainForm", "Q"), "quoted");
    EXPECT_EQ(ini.value("TMainForm", "missing", "def"), "def");
    EXPECT_EQ(ini.value("Other", "FName1_Text", "def"), "def");
}

TEST(IniFile, WriteKeepsOtherSectionsKeysAndComments)
{
    QTemporaryDir d;
    const QString p = d.filePath("a.ini");
    writeAll(p, "; comment\r\n[First]\r\nA=1\r\n\r\n[TMainForm]\r\nstime_Value=5\r\nB=x\r\n\r\n[Last]\r\nZ=9\r\n");
    // The key is found whatever its case, and the existing line is rewritten with the name as
    // given, "STIME_VALUE=7".
    ASSERT_TRUE(IniFile::writeValue(p, "tmainform", "STIME_VALUE", "7"));
    ASSERT_TRUE(IniFile::writeValue(p, "TMainForm", "New", w("Ящик")));
    ASSERT_TRUE(IniFile::writeValue(p, "Fresh", "K", "v"));
    // The new key goes after the section's last key and before its blank line. The new section is
    // added at the end after a blank line, all with CR LF.
    EXPECT_EQ(readAll(p),
              "; comment\r\n[First]\r\nA=1\r\n\r\n[TMainForm]\r\nSTIME_VALUE=7\r\nB=x\r\nNew="
                  + w("Ящик") + "\r\n\r\n[Last]\r\nZ=9\r\n\r\n[Fresh]\r\nK=v\r\n");
}

TEST(IniFile, NumbersAndLineBreaks)
{
    QTemporaryDir d;
    const QString p = d.filePath("a.ini");
    writeAll(p, "[S]\nA= 42\nB=-7\nC=12x\nD=\nE=abc\n");
    const IniFile ini = IniFile::read(p);
    EXPECT_EQ(ini.intValue("S", "A", 1), 42);
    EXPECT_EQ(ini.intValue("S", "B", 1), -7);
    // Only a whole integer counts: trailing letters, an empty value or plain text give the
    // default, while a leading space is accepted.
    EXPECT_EQ(ini.intValue("S", "C", 1), 1);
    EXPECT_EQ(ini.intValue("S", "D", 1), 1);
    EXPECT_EQ(ini.intValue("S", "E", 1), 1);
    EXPECT_EQ(ini.intValue("S", "missing", 3), 3);
    // A value with a line break must not become a key of its own.
    ASSERT_TRUE(IniFile::writeValue(p, "S", "F", "a\r\nG=evil"));
    EXPECT_FALSE(IniFile::read(p).contains("S", "G"));
}

TEST(IniFile, MissingFileReadsEmpty)
{
    const IniFile ini = IniFile::read("/nonexistent/dir/x.ini");
    EXPECT_FALSE(ini.hasSection("TMainForm"));
    EXPECT_EQ(ini.intValue("TMainForm", "x", 5), 5);
}

// Dial-up sections are named after NetworkManager connections, which may hold any character.
TEST(IniFile, SectionNamesWithBracketsAndLineBreaksReadBackAndBreakNothing)
{
    QTemporaryDir d;
    const QString p = d.filePath("a.ini");
    writeAll(p, "[TMainForm]\r\nA=1\r\n");
    // Names holding "]", "[", a lone LF, a lone CR or CR LF must each read back as the very same
    // section.
    const QByteArray names[] = {"Modem]x", "[Modem]", "Line\nTwo", "CR\rLF\r\nEnd", "]", w("Мой ]модем")};
    for (const QByteArray &name : names)
        ASSERT_TRUE(IniFile::writeValue(p, name, "NumCount", "1"));
    ASSERT_TRUE(IniFile::writeValue(p, "Line\nTwo", "Num1", "555"));
    const IniFile ini = IniFile::read(p);
    for (const QByteArray &name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(ini.hasSection(name));
        EXPECT_EQ(ini.intValue(name, "NumCount", 0), 1);
    }
    EXPECT_EQ(ini.value("Line\nTwo", "Num1"), "555");
    EXPECT_FALSE(ini.hasSection("Line")) << "a line break never makes a section of its own";
    EXPECT_FALSE(ini.hasSection("Modem")) << "a name is never cut at its first ']'";
    EXPECT_EQ(ini.intValue("TMainForm", "A", 0), 1);
    const QByteArray text = readAll(p);
    // Equal counts mean no bare LF is left anywhere, so the line breaks inside names must not
    // reach the file as they are.
    EXPECT_EQ(text.count("\r\n"), text.count('\n')) << "every line ends in CR LF, none inside a header";
    EXPECT_EQ(text.count('\r'), text.count("\r\n"));
}
