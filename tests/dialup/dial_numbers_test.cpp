/*
 * Checks how a dial-up entry's phone numbers are kept in the settings file. Writing replaces the
 * entry's whole section and leaves every other section as it was; reading caps the count at ten,
 * cuts each number to twenty characters, and clears whatever an earlier entry left in the
 * settings.
 */
#include "dialup/logic/DialNumbers.h"
#include "platform/IniFile.h"
#include "support/TempHome.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace qf;

namespace {

// The bytes are written as given, with their CRLF line ends; ASSERT_TRUE in a void helper ends
// only the helper, not the calling test.
void writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

TEST(DialNumbers, WritingReplacesTheWholeSectionAndKeepsTheRest)
{
    test::TempHome home;
    const QString ini = home.paths.settingsFile;
    writeFile(ini, "[TMainForm]\r\nDCount_Value=3\r\n[Modem]\r\nNumCount=3\r\nNum1=1\r\nNum2=2\r\n"
                   "Num3=3\r\nOld=x\r\n[Other]\r\nNum1=9\r\n");
    // The entry is passed as "modem" while the file has [Modem]; the reads below find the new
    // values under Modem.
    ASSERT_TRUE(writeDialNumbers(ini, "modem", {"111", "P222"}));

    const IniFile f = IniFile::read(ini);
    EXPECT_EQ(f.value("Modem", "NumCount"), "2");
    EXPECT_EQ(f.value("Modem", "Num2"), "P222");
    EXPECT_FALSE(f.contains("Modem", "Num3")) << "the old section is erased";
    EXPECT_FALSE(f.contains("Modem", "Old"));
    EXPECT_EQ(f.value("TMainForm", "DCount_Value"), "3");
    EXPECT_EQ(f.value("Other", "Num1"), "9");

    // An empty entry name writes nothing and returns false.
    EXPECT_FALSE(writeDialNumbers(ini, "", {"1"})) << "no entry, no section";
}

TEST(DialNumbers, ReadingCapsTheCountCutsLongNumbersAndSkipsEmptyOnes)
{
    test::TempHome home;
    const QString ini = home.paths.settingsFile;
    // NumCount 12 is capped to 10, so Num11 and Num12 are never read and slot 9 holds Num10, 10 *
    // 11 = 110. Num1's 24 digits are cut to their first 20, and the empty Num2 stays an empty
    // slot.
    QByteArray text = "[Modem]\r\nNumCount=12\r\nNum1=123456789012345678901234\r\nNum2=\r\n";
    for (int i = 3; i <= 12; ++i)
        text += "Num" + QByteArray::number(i) + "=" + QByteArray::number(i * 11) + "\r\n";
    text += "[Bad]\r\nNumCount=x\r\nNum1=5\r\n";
    writeFile(ini, text);

    RunningSettings s;
    readDialNumbers(ini, "Modem", s);
    EXPECT_EQ(s.DialNumCount, 10);
    EXPECT_EQ(s.DialNumbers[0], "12345678901234567890");
    EXPECT_EQ(s.DialNumbers[1], "");
    EXPECT_EQ(s.DialNumbers[9], "110");

    // NumCount "x" in [Bad] reads as a count of 0, and the slots filled from Modem are cleared,
    // not left behind.
    readDialNumbers(ini, "Bad", s);
    EXPECT_EQ(s.DialNumCount, 0);
    EXPECT_EQ(s.DialNumbers[0], "") << "numbers of the previous entry are gone";

    // The count is set to 4 first, so a result of 0 shows that a missing section resets it.
    s.DialNumCount = 4;
    readDialNumbers(ini, "Missing", s);
    EXPECT_EQ(s.DialNumCount, 0);
}

} // namespace
