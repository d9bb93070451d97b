#include "data/Settings.h"
#include "engine/SubjectSigns.h"
#include "platform/Codec.h"

#include <functional>
#include <gtest/gtest.h>

using namespace qf;

namespace {

const QByteArray kMailbox = "me@example.ru";

RunningSettings allOff()
{
    RunningSettings s;
    s.sSubjCarh_Checked = s.sMinSChar_Checked = s.sSubjRe_Checked = s.sCharCh_Checked = false;
    s.sToCheck_Checked = s.ChPersent_Checked = s.sCyrChar_Checked = false;
    return s;
}

struct SignCase {
    QByteArray subject; // Windows-1251
    int expected;       // sign number, 0 for none
    std::function<void(RunningSettings &)> tweak = {};
};

// Runs every case with only `sign` switched on, to the mailbox's own address.
void expectSign(const char *name, void (*enable)(RunningSettings &), const std::vector<SignCase> &cases)
{
    for (const SignCase &c : cases) {
        RunningSettings s = allOff();
        enable(s);
        if (c.tweak)
            c.tweak(s);
        EXPECT_EQ(FindSubjectSpamSign(c.subject, {kMailbox}, kMailbox, s), c.expected)
            << name << ": \"" << fromWin1251(c.subject).toStdString() << "\" (" << c.subject.size() << " bytes)";
    }
}

QByteArray rep(char ch, int n) { return QByteArray(n, ch); }

} // namespace

TEST(SubjectSigns, TooLong)
{
    expectSign("too long", [](RunningSettings &s) { s.sSubjCarh_Checked = true; },
               {
                   {rep('a', 80), 0},
                   {rep('a', 81), 1},
                   {w("Ж").repeated(81), 1}, // bytes, not letters of some wider encoding
                   {"", 0, [](RunningSettings &s) { s.sSubjLength_Value = 0; }},
                   {"x", 1, [](RunningSettings &s) { s.sSubjLength_Value = 0; }},
                   // The value is a 16-bit number: 65546 reads as 10.
                   {rep('a', 11), 1, [](RunningSettings &s) { s.sSubjLength_Value = 65546; }},
               });
}

TEST(SubjectSigns, TooShort)
{
    expectSign("too short", [](RunningSettings &s) { s.sMinSChar_Checked = true; },
               {
                   {"abcd", 2},
                   {"abcde", 0},
                   {"", 2},
                   {"", 0, [](RunningSettings &s) { s.sMinChVal_Value = 0; }},
               });
}

TEST(SubjectSigns, Repetition)
{
    const QByteArray phrase = "Buy cheap watches no"; // 20 characters
    expectSign("repetition", [](RunningSettings &s) { s.sSubjRe_Checked = true; },
               {
                   {"abcdefghijklmnoabcdefghijklmno", 0}, // 15 twice
                   {phrase + " " + phrase, 3},
                   {phrase + phrase, 3},              // exactly 40
                   {phrase + phrase.left(19), 0},     // 39
                   {phrase + " and more " + phrase + "!", 3},
                   {phrase + " " + phrase.toUpper(), 0}, // case counts
                   {w("Скидки на всё только сегодня Скидки на всё только сегодня"), 3},
                   {"xx" + phrase + phrase, 0}, // the repeated part must be the first 20
               });
}

TEST(SubjectSigns, MixedAlphabets)
{
    expectSign("mixed alphabets", [](RunningSettings &s) { s.sCharCh_Checked = true; },
               {
                   {w("Прив") + "e" + w("т"), 4}, // Latin e inside a Russian word
                   {w("Сkидки"), 4},
                   {"B" + w("иагра"), 4},          // planted Latin letters stay spam
                   {w("пр") + "o" + w("дажа"), 4},
                   {"C" + w("кидка"), 4},
                   {w("Ёлк") + "a", 4},            // Ё counts as Cyrillic on both sides
                   {"i" + w("Ї"), 4},
                   {"Hello " + w("Привет"), 0}, // a space between alphabets
                   {w("ПРИВЕТ привет Привет"), 0},
                   {"Hello World", 0},
                   // Punctuation, quotes and dashes beside a letter are no other alphabet.
                   {"[" + w("Рассылка] Новости недели"), 0},
                   {w("«Семья» приглашает"), 0},
                   {w("Москва—Петербург"), 0},
                   {w("Ёлка во дворе"), 0},
                   {w("Большой объём работ"), 0},
                   {w("Фотосъёмка в субботу"), 0},
                   {w("Ещё всё твоё"), 0},
                   {w("Інформація для батьків"), 0},
                   {w("Акція для вас"), 0},
                   {w("Ґанок, їжак, Єва, Ўладзімір"), 0},
                   {w("Ђорђе Љубљана Њујорк Ћуприја Џеп"), 0}, // Serbian and Macedonian letters
                   {"2025" + w("год"), 0},         // digits are no alphabet
                   {w("Я"), 0},
                   {"", 0},
               });
}

TEST(SubjectSigns, SentToAList)
{
    RunningSettings s = allOff();
    s.sToCheck_Checked = true;
    const struct {
        QList<QByteArray> recipients;
        QByteArray mailbox;
        int expected;
    } cases[] = {
        {{"me@example.ru"}, "me@example.ru", 0},
        {{"list@example.ru"}, "me@example.ru", 5},
        {{"Me@Example.RU"}, "me@example.ru", 0},          // ASCII case does not count
        {{"me@example.ru"}, "ME@EXAMPLE.RU", 0},
        {{"bob@x.test", "me@example.ru"}, "me@example.ru", 0}, // not only the first address
        {{"bob@x.test", "ann@x.test"}, "me@example.ru", 5},
        {{w("я@пример.рф")}, w("Я@пример.рф"), 5},       // no case folding beyond ASCII
        {{"me@example.ru "}, "me@example.ru", 5},
        {{}, "me@example.ru", 5},
        {{}, "", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FindSubjectSpamSign("Subject", c.recipients, c.mailbox, s), c.expected)
            << c.recipients.join(", ").constData() << " vs " << c.mailbox.constData();
}

TEST(SubjectSigns, TooManyNonLetters)
{
    auto percent = [](int p, int minLength) {
        return [=](RunningSettings &s) {
            s.SePersent_Value = p;
            s.sMinChVal_Value = minLength;
        };
    };
    expectSign("non-letters", [](RunningSettings &s) { s.ChPersent_Checked = true; },
               {
                   // SePersent 30, minimum 5 (defaults): 10 characters have a limit of 3.
                   {"123abcdefg", 0},
                   {"1234abcdef", 6},
                   {"12345", 0},  // not longer than the minimum: not tested
                   {"123abc", 6}, // 6 * 0.3 = 1.8 -> 2
                   {w("ёёёёабвгде"), 0},   // Ё/ё and the Ukrainian letters are letters
                   {w("ЇїІіЄєҐґ!!"), 0},
                   {w("ёёёё!!!!ab"), 6},   // four non-letters in ten: more than 3
                   {w("«»—–…№ab") + "cd", 6}, // quotes, dashes and the number sign are not
                   {"\t\t\t\tabcdef", 0},  // control codes are not counted
                   {"@{|}abcdef", 6},
                   {"[]^`abcdef", 6},
                   // Half-way limits go to the even neighbour: 5 * 0.5 = 2.5 -> 2, 7 * 0.5 = 3.5 -> 4.
                   {"12abc", 0, percent(50, 4)},
                   {"123ab", 6, percent(50, 4)},
                   {"1234abc", 0, percent(50, 4)},
                   {"12345ab", 6, percent(50, 4)},
                   // The minimum length applies although the too-short sign is off.
                   {"1234567890", 0, percent(30, 20)},
                   {"!!!!!!!!!!", 6, percent(30, 9)},
                   {"abcdefghij", 0, percent(0, 5)},
                   {"abcdefghi!", 6, percent(0, 5)},
               });
}

TEST(SubjectSigns, NoCyrillic)
{
    expectSign("no Cyrillic", [](RunningSettings &s) { s.sCyrChar_Checked = true; },
               {
                   {"Hello World", 7},
                   {"Hello " + w("мир"), 0},
                   {"Hello, " + w("Я"), 0}, // only the last character is Cyrillic
                   {w("Ёё ЇїІіЄєҐґ"), 0},   // Cyrillic letters below C0 count too
                   {"Sale 2025 " + w("№1 «»—"), 7}, // signs of the Cyrillic code page are no letters
                   {"", 0},
               });
}

TEST(SubjectSigns, DefaultsAndOrder)
{
    const RunningSettings defaults;
    const QByteArray word = w("Привет");
    EXPECT_FALSE(SubjectHasSpamSigns(word, {kMailbox}, kMailbox, defaults));
    EXPECT_EQ(FindSubjectSpamSign(word, {"other@example.ru"}, kMailbox, defaults), 5);

    // Every sign on: a subject that shows several reports the first in order.
    RunningSettings all;
    all.sSubjCarh_Checked = all.sMinSChar_Checked = all.sCyrChar_Checked = true;
    const QByteArray digits = "1234567890";
    EXPECT_EQ(FindSubjectSpamSign(digits.repeated(9), {"x"}, kMailbox, all), 1);
    EXPECT_EQ(FindSubjectSpamSign("1234", {"x"}, kMailbox, all), 2);
    EXPECT_EQ(FindSubjectSpamSign(digits.repeated(4), {"x"}, kMailbox, all), 3);
    EXPECT_EQ(FindSubjectSpamSign(w("Прив") + "e" + w("т 12345678"), {"x"}, kMailbox, all), 4);
    EXPECT_EQ(FindSubjectSpamSign(digits, {"x"}, kMailbox, all), 5);
    EXPECT_EQ(FindSubjectSpamSign(digits, {kMailbox}, kMailbox, all), 6);
    EXPECT_EQ(FindSubjectSpamSign("Hello World", {kMailbox}, kMailbox, all), 7);
    EXPECT_TRUE(SubjectHasSpamSigns("Hello World", {kMailbox}, kMailbox, all));
}
