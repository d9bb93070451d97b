#include "engine/Base64Decoder.h"
#include "engine/HeaderDecoder.h"
#include "engine/Koi8Table.h"
#include "mail/SessionError.h"
#include "platform/Codec.h"

#include <QFile>
#include <QStringDecoder>
#include <gtest/gtest.h>

using namespace qf;

namespace {

// Printable form of Windows-1251 bytes for failure messages.
std::string show(const QByteArray &win) { return fromWin1251(win).toStdString(); }

QByteArray readFixture(const char *name)
{
    QFile f(QStringLiteral(QF_FIXTURES_DIR "/headers/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

struct DecodeCase {
    const char *input;
    const char *charset;
    const char *transfer;
    const char *expected; // UTF-8 of the expected Windows-1251 text
};

} // namespace

TEST(HeaderDecoder, DecodesEncodedWordsAndPlainText)
{
    const DecodeCase cases[] = {
        // KOI8-R Q: either case of prefix and hex digits.
        {"=?KOI8-R?Q?=F0=D2=C9=D7=C5=D4?=", "", "", "Привет"},
        {"=?koi8-r?q?=f0=d2=c9=d7=c5=d4?=", "", "", "Привет"},
        {"=?Koi8-R?q?=F0=d2=C9=d7=c5=D4?=", "", "", "Привет"},
        // Only table entries decode: "." has none, "_" is a space.
        {"=?KOI8-R?Q?=F0=D2=C9=D7=C5=D4=2E_=EB=C1=CB?=", "", "", "Привет=2E Как"},
        {"=?KOI8-R?Q?=3D=20=5F=28?=", "", "", "= =5F("},
        // Joining: one space between words, two spaces, leading text decoded with the rest.
        {"=?KOI8-R?Q?=F0=D2=C9?= =?KOI8-R?Q?=D7=C5=D4?=", "", "", "Привет"},
        {"=?KOI8-R?Q?=F0=D2=C9?=  =?KOI8-R?Q?=D7=C5=D4?=", "", "", "При  вет"},
        {"Fwd: a_b =41 =?KOI8-R?Q?=F0=D2=C9?=", "", "", "Fwd: a b A При"},
        // Text after the last word loses two characters and keeps the "?=".
        {"=?KOI8-R?Q?=F0=D2=C9=D7=C5=D4?= (1)", "", "", "Привет?= ("},
        // The first prefix in the fixed order wins; the other word keeps its framing.
        {"=?KOI8-R?Q?=F0?= =?KOI8-U?Q?=B7?=", "", "", "П?= =?KOI8-U?Q?Ї"},
        // KOI8-U Q with all ten Ukrainian letters.
        {"=?KOI8-U?Q?=B7=D6=C1=CB?=", "", "", "Їжак"},
        {"=?koi8-u?Q?=B3=A3=B4=A4=B6=A6=B7=A7=BD=AD?=", "", "", "ЁёЄєІіЇїҐґ"},
        // KOI8-R B: leading text stays in front; padded words concatenate.
        {"=?KOI8-R?B?8NLJ18XU?=", "", "", "Привет"},
        {"Re: =?KOI8-R?B?8NLJ18XU?=", "", "", "Re: Привет"},
        {"=?KOI8-R?B?8NI=?= =?KOI8-R?B?ydfF1A==?=", "", "", "Привет"},
        {"=?KOI8-R?B?8NI=?=  =?KOI8-R?B?ydfF1A==?=", "", "", "Привет"},
        {"=?KOI8-U?B?t9bByw==?=", "", "", "Їжак"},
        // A base64 error gives the stripped payload, and the leading text is lost.
        {"Re: =?KOI8-R?B?8N*J18XU?=", "", "", "8N*J18XU"},
        {"=?KOI8-R?B?8NLJ18XU?= (2)", "", "", "8NLJ18XU?= ("},
        {"=?KOI8-R?B?8NLJ1?=", "", "", "8NLJ1"},
        // Windows-1251 B: bytes as they are.
        {"=?windows-1251?B?z/Do4uXy?=", "", "", "Привет"},
        {"=?WINDOWS-1251?B?z/A=?= =?WINDOWS-1251?B?6OLl8g==?=", "", "", "Привет"},
        // Degenerate words.
        {"=?KOI8-R?Q?", "", "", ""},
        {"=?KOI8-R?Q?=F", "", "", ""},
        {"x=?KOI8-R?B?", "", "", "x"},
        // No word, KOI8 charset: 8-bit KOI8 and KOI8 "=XX" codes.
        {"\xF0\xD2\xC9\xD7\xC5\xD4 World", "koi8-r", "", "Привет World"},
        {"\xB7\xD6\xC1\xCB", "KOI8-U", "", "Їжак"},
        {"abc=F0_1", "koi8-r", "base64", "abcП 1"},
        // No word, base64 transfer: the whole text, line breaks skipped.
        {"z/Do4uXy", "windows-1251", "base64", "Привет"},
        {"z/Do\r\n4uXy", "", "BASE64", "Привет"},
        // Otherwise Windows quoted-printable with soft breaks.
        {"Hello_world =41", "", "", "Hello world A"},
        {"=CF=f0=E8=e2=E5=F2", "windows-1251", "", "Привет"},
        {"a=\r\nb=2E=3D", "", "quoted-printable", "ab=2E="},
        {"=A8=B8=B2=B3=AA=BA=AF=BF=A5=B4=B5", "", "", "ЁёІіЄєЇїҐґ=B5"},
        {"=?utf-8?Q?=D0=9F?=", "", "", "=?utf-8?Q?Р=9F?="},
        {"", "", "", ""},
        {"", "koi8-r", "base64", ""},
        {"", "", "base64", ""},
    };
    for (const DecodeCase &c : cases) {
        const QByteArray got = DecodeHeaderText(QByteArray(c.input), c.charset, c.transfer);
        EXPECT_EQ(got, w(c.expected)) << "input: " << c.input << "\n got: " << show(got);
    }
}

// 8-bit UTF-8 under a charset hint that names UTF-8 (the six characters after "charset"
// and one more) reads as the same text in Windows-1251 would; anything else keeps the old path.
TEST(HeaderDecoder, ConvertsEightBitUtf8UnderAUtf8Hint)
{
    const DecodeCase cases[] = {
        {"Встреча в пятницу", "utf-8\r", "", "Встреча в пятницу"},
        {"Встреча в пятницу", "\"utf-8", "", "Встреча в пятницу"},
        {"Встреча в пятницу", "=utf-8", "", "Встреча в пятницу"},
        {"Встреча в пятницу", "UTF8;\r\n", "", "Встреча в пятницу"},
        {"Встреча в пятницу", "=\"utf-", "", "Встреча в пятницу"},
        // Then the last branch as for Windows-1251: "_" and listed "=XX" codes.
        {"Ёлки_Ёжик =41 =2E", "utf-8\r", "", "Ёлки Ёжик A =2E"},
        {"Скидки 🔥 -50% café №1", "utf-8\r", "", "Скидки ? -50% caf? №1"},
        // Not valid UTF-8 (Windows-1251 under a wrong hint, a cut character): bytes as before.
        {"\xCF\xF0\xE8\xE2\xE5\xF2", "utf-8\r", "", "Привет"},
        {"\xD0\x9F\xD1", "utf-8\r", "", "РџС"},
        // Hints that do not name UTF-8 leave the bytes alone.
        {"\xD0\x9F", "utf-16", "", "Рџ"},
        {"\xD0\x9F", "us-asc", "", "Рџ"},
        {"\xD0\x9F", "", "", "Рџ"},
        {"\xD0\x9F", "koi8-r", "", "пџ"},
        // An encoded word the decoder recognises takes its branch, before this one.
        {"\xD0\x9F =?KOI8-R?B?8NLJ18XU?=", "utf-8\r", "", "Рџ Привет"},
        // The base64 transfer hint still decodes the text itself.
        {"z/Do4uXy", "utf-8\r", "base64", "Привет"},
    };
    for (const DecodeCase &c : cases) {
        const QByteArray got = DecodeHeaderText(QByteArray(c.input), c.charset, c.transfer);
        EXPECT_EQ(got, w(c.expected)) << "input: " << c.input << " hint: " << c.charset << "\n got: " << show(got);
    }
}

TEST(HeaderDecoder, Base64TransferErrorThrowsSessionError)
{
    const char *cases[] = {"z/Do4uX", "z/D*4uXy", "z=Do4uXy", "z/=D4uXy", "=?utf-8?B?0J8=?="};
    for (const char *input : cases) {
        EXPECT_THROW(DecodeHeaderText(input, "windows-1251", "base64"), SessionError) << input;
        // The same text without the hint is never an error.
        EXPECT_NO_THROW(DecodeHeaderText(input, "windows-1251", "8bit")) << input;
    }
}

TEST(HeaderDecoder, DecodesRealHeaderFixtures)
{
    const DecodeCase cases[] = {
        {"koi8r-8bit-subject.raw", "koi8-r", "", "Распродажа: Windows и Office -50%"},
        {"win1251-8bit-subject.raw", "windows-1251", "", "Отчёт за март, ИТОГО (Ёлки)"},
        {"koi8r-q-subject.raw", "", "", "Счёт на оплату=2E Срочно"},
        {"koi8r-b-two-words.raw", "", "", "Счёт на оплату за январь"},
        {"koi8u-b-subject.raw", "", "", "Re: Їжак і ґудзик"},
        {"win1251-base64-body.raw", "windows-1251", "base64",
         "Уважаемый клиент!\n\nВаш счёт на сумму 1500 рублей выставлен и ожидает оплаты "
         "в течение трёх дней.\nС уважением, бухгалтерия\n"},
    };
    for (const DecodeCase &c : cases) {
        const QByteArray raw = readFixture(c.input);
        ASSERT_FALSE(raw.isEmpty()) << c.input;
        const QByteArray got = DecodeHeaderText(raw, c.charset, c.transfer);
        EXPECT_EQ(got, w(c.expected)) << c.input << "\n got: " << show(got);
    }
}

// The letter table must agree with the KOI8-R and KOI8-U code pages for every letter it
// holds, and leave every other byte alone.
TEST(HeaderDecoder, Koi8ToWinFollowsTheCodePages)
{
    ASSERT_EQ(kLetterTable.size(), 146u);
    QStringDecoder koi8u("KOI8-U");
    const QByteArray ukrainian("\xB3\xA3\xB4\xA4\xB6\xA6\xB7\xA7\xBD\xAD");
    for (int b = 0; b < 256; ++b) {
        const QByteArray byte(1, static_cast<char>(b));
        QByteArray expected = byte;
        if (b >= 0xC0)
            expected = toWin1251(fromKoi8r(byte));
        else if (ukrainian.contains(static_cast<char>(b)))
            expected = toWin1251(koi8u.decode(byte));
        EXPECT_EQ(Koi8ToWin(byte), expected) << "byte " << b;
    }
}

// "=XX" decodes exactly for the table's codes: KOI8 codes in one decoder, Windows-1251
// codes in the other.
TEST(HeaderDecoder, QpCodesDecodeOnlyForTableEntries)
{
    for (int b = 0; b < 256; ++b) {
        const QByteArray code = "=" + QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
        const QByteArray byte(1, static_cast<char>(b));
        const QByteArray koi8 = DecodeKoi8Qp(code);
        const QByteArray win = DecodeWinQp(code);
        if (Koi8LetterToWin(static_cast<uchar>(b)) >= 0)
            EXPECT_EQ(koi8, Koi8ToWin(byte)) << code.constData();
        else
            EXPECT_EQ(koi8, code) << code.constData();
        EXPECT_EQ(win, IsWinLetterCode(static_cast<uchar>(b)) ? byte : code) << code.constData();
    }
    int koi8Entries = 0;
    for (int b = 0; b < 256; ++b)
        koi8Entries += Koi8LetterToWin(static_cast<uchar>(b)) >= 0;
    EXPECT_EQ(koi8Entries, 145); // 146 entries, space listed twice
}

TEST(HeaderDecoder, QpDecodersTreatSoftBreaksAndShortTails)
{
    const struct {
        const char *input;
        const char *koi8;
        const char *win;
    } cases[] = {
        {"=\r\n=E1", "=\r\nА", "б"},
        {"a=", "a=", "a="},
        {"a=F", "a=F", "a=F"},
        {"=\r", "=\r", "=\r"},
        {"__", "  ", "  "},
        {"=e1=E1", "АА", "бб"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DecodeKoi8Qp(c.input), w(c.koi8)) << c.input;
        EXPECT_EQ(DecodeWinQp(c.input), w(c.win)) << c.input;
    }
}

TEST(Base64Decoder, DecodesGroupByGroup)
{
    const struct {
        const char *input;
        Base64Status status;
        QByteArray bytes;
    } cases[] = {
        {"", Base64Status::Ok, ""},
        {"TWFu", Base64Status::Ok, "Man"},
        {"TWE=", Base64Status::Ok, "Ma"},
        {"TQ==", Base64Status::Ok, "M"},
        {"TQ==TWE=TWFu", Base64Status::Ok, "MMaMan"},
        {" T W\r\nF\tu ", Base64Status::Ok, "Man"},
        {"+/+/", Base64Status::Ok, QByteArray("\xFB\xFF\xBF")},
        {"TWF", Base64Status::IncompleteGroup, {}},
        {"TWFuT", Base64Status::IncompleteGroup, {}},
        {"TQ=", Base64Status::IncompleteGroup, {}},
        {"T===", Base64Status::BadPadding, {}},
        {"=TWF", Base64Status::BadPadding, {}},
        {"TW=u", Base64Status::BadPadding, {}},
        {"TW-u", Base64Status::BadCharacter, {}},
        {"TWFu?=", Base64Status::BadCharacter, {}},
        {"TWF\xC0", Base64Status::BadCharacter, {}},
    };
    for (const auto &c : cases) {
        QByteArray out;
        EXPECT_EQ(DecodeBase64Groups(c.input, out), c.status) << c.input;
        if (c.status == Base64Status::Ok)
            EXPECT_EQ(out, c.bytes) << c.input;
    }
}
