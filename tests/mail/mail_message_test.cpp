// The message object: header block and raw text, unfolding, From forms, Date forms and the
// parser's own encoded-word decoding (every charset Qt knows but KOI8-R and KOI8-U).
#include "mail/MailDate.h"
#include "mail/MailMessage.h"
#include "platform/Codec.h"

#include <QFile>
#include <gtest/gtest.h>

using qf::MailAddress;
using qf::MailMessage;
using qf::w;

namespace {

// On an open failure the test records a failure, and readAll returns an empty array, so the
// calling test goes on with an empty message.
QByteArray fixture(const char *name)
{
    QFile f(QStringLiteral(QF_FIXTURES_DIR "/mail/") + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

} // namespace

TEST(MailMessage, HeaderBlockRawTextAndUnfolding)
{
    // The header holds a folded Received field, a folded Subject, an empty field, a second
    // lowercase subject and a line without a colon, followed by a body line that looks like a
    // field.
    const QByteArray raw = "Received: from a\r\n\tby b\r\nSubject: part one\r\n  part two\r\n"
                           "X-Empty:\r\nsubject: second subject\r\nnot a field line\r\n"
                           "\r\nBody: not a header\r\n";
    const MailMessage m = MailMessage::parse(raw);
    // The raw header runs up to and including the first CR LF of the blank line, so the blank line
    // itself is left out.
    EXPECT_EQ(m.rawHeader(), raw.left(raw.indexOf("\r\n\r\n") + 2));
    // Field names match regardless of case, and unfolding removes only the CR LF. Both leading
    // spaces of "  part two" stay, which gives two spaces in the value.
    EXPECT_EQ(m.headerValue("SUBJECT"), "part one  part two");
    EXPECT_EQ(m.headerValue("received"), "from a\tby b");
    // headerValues returns every occurrence of the field in order, while headerValue returns the
    // first one.
    EXPECT_EQ(m.headerValues("Subject"), (QList<QByteArray>{"part one  part two", "second subject"}));
    EXPECT_EQ(m.headerValue("X-Empty"), "");
    // A field that appears only after the blank line is not a header field. It reads as "", just
    // like the empty X-Empty, so headerValue cannot tell an absent field from an empty one.
    EXPECT_EQ(m.headerValue("Body"), "");
    // Four fields are counted: Received, Subject, X-Empty and subject. The colon-less line is not
    // one.
    EXPECT_EQ(m.fields().size(), 4);
}

TEST(MailMessage, LineEndingsAndEmptyHeaders)
{
    struct Row {
        QByteArray raw;
        QByteArray rawHeader;
    } rows[] = {
        {"", ""},
        {"\r\n", ""},                                  // TOP answered with the empty line only
        {"\r\nSubject: body text\r\n", ""},            // no header at all
        {"Subject: a\nFrom: b\n\nbody", "Subject: a\r\nFrom: b\r\n"},   // bare LF
        {"Subject: no end of line", "Subject: no end of line\r\n"},
        {"Subject : spaced\r\n", "Subject : spaced\r\n"},
    };
    // For each row, isEmpty() must hold exactly when the expected raw header is empty, and the raw
    // header must match the expected value.
    for (const Row &r : rows) {
        const MailMessage m = MailMessage::parse(r.raw);
        EXPECT_EQ(m.rawHeader(), r.rawHeader) << r.raw.toStdString();
        EXPECT_EQ(m.isEmpty(), r.rawHeader.isEmpty()) << r.raw.toStdString();
    }
    // Spaces before the colon are dropped from the field name, so the field is still found as
    // Subject.
    EXPECT_EQ(MailMessage::parse("Subject : spaced\r\n").subject(), "spaced");
}

TEST(MailMessage, FromForms)
{
    struct Row {
        QByteArray from, address, name, text;
    } rows[] = {
        {"Ivan Petrov <ivan@example.ru>", "ivan@example.ru", "Ivan Petrov", "Ivan Petrov <ivan@example.ru>"},
        {"\"Petrov, Ivan\" <ivan@example.ru>", "ivan@example.ru", "Petrov, Ivan",
         "\"Petrov, Ivan\" <ivan@example.ru>"},
        {"\"Ivan \\\"the\\\" Great\" <i@x.ru>", "i@x.ru", "Ivan \"the\" Great", "\"Ivan \\\"the\\\" Great\" <i@x.ru>"},
        {"ivan@example.ru", "ivan@example.ru", "", "<ivan@example.ru>"},
        {"<ivan@example.ru>", "ivan@example.ru", "", "<ivan@example.ru>"},
        {"ivan@example.ru (Ivan Petrov)", "ivan@example.ru", "Ivan Petrov", "Ivan Petrov <ivan@example.ru>"},
        {"Ivan (work) <ivan@example.ru>", "ivan@example.ru", "Ivan", "Ivan <ivan@example.ru>"},
        {"  Ivan   Petrov\t<Ivan@Example.RU>  ", "Ivan@Example.RU", "Ivan Petrov", "Ivan Petrov <Ivan@Example.RU>"},
        {"First <a@x.ru>, Second <b@y.ru>", "a@x.ru", "First", "First <a@x.ru>"},
        {"<@relay.example:ivan@example.ru>", "ivan@example.ru", "", "<ivan@example.ru>"},
        {"Friends: Ann <ann@x.ru>, bob@x.ru;", "ann@x.ru", "Ann", "Ann <ann@x.ru>"},
        {"Mr. Smith <smith@x.ru>", "smith@x.ru", "Mr. Smith", "\"Mr. Smith\" <smith@x.ru>"},
        {"Unclosed <ivan@example.ru", "ivan@example.ru", "Unclosed", "Unclosed <ivan@example.ru>"},
        {"\"Unclosed quote <ivan@example.ru>", "ivan@example.ru", "Unclosed quote", "Unclosed quote <ivan@example.ru>"},
        {"MAILER-DAEMON", "MAILER-DAEMON", "", "<MAILER-DAEMON>"},
        {"", "", "", ""},
    };
    // fromText rebuilds the display form from the parsed parts. The name gets quotes again when it
    // contains a comma or a dot, as "Mr. Smith" does, and an address alone is shown in angle
    // brackets.
    for (const Row &r : rows) {
        const MailMessage m = MailMessage::parse("From: " + r.from + "\r\n");
        EXPECT_EQ(m.fromAddress(), r.address) << r.from.toStdString();
        EXPECT_EQ(m.fromName(), r.name) << r.from.toStdString();
        EXPECT_EQ(m.fromText(), r.text) << r.from.toStdString();
    }
}

TEST(MailAddress, EveryMailboxOfAList)
{
    const struct {
        QByteArray value;
        QList<QByteArray> addresses;
    } rows[] = {
        {"First <a@x.ru>, Second <b@y.ru>", {"a@x.ru", "b@y.ru"}},
        {"a@x.ru, b@y.ru", {"a@x.ru", "b@y.ru"}},
        {"\"Petrov, Ivan\" <i@x.ru>, (comment, with comma) c@z.ru", {"i@x.ru", "c@z.ru"}},
        {"Friends: Ann <ann@x.ru>, bob@x.ru;, carol@x.ru", {"ann@x.ru", "bob@x.ru", "carol@x.ru"}},
        {"undisclosed-recipients:;", {}},
        {" , ,a@x.ru,, ", {"a@x.ru"}},
        {"Unclosed <ivan@example.ru, b@y.ru", {"ivan@example.ru,b@y.ru"}},   // the bracket runs to the end
        {"", {}},
    };
    for (const auto &r : rows) {
        QList<QByteArray> got;
        // parseAll skips empty list entries and empty groups, and a comma inside a comment does
        // not split the list.
        for (const MailAddress &a : MailAddress::parseAll(r.value))
            got.append(a.address);
        EXPECT_EQ(got, r.addresses) << r.value.toStdString();
    }
}

TEST(MailMessage, FoldedFromAndMessageId)
{
    // The From field is folded inside the quoted name, and Message-ID is folded right after its
    // colon.
    const MailMessage m = MailMessage::parse(
        "From: \"Ivan\r\n Petrov\"\r\n <ivan@example.ru>\r\nMessage-ID:\r\n <abc@host>\r\n");
    // The CR LF inside the quoted name is removed and the space kept, which gives a single space.
    EXPECT_EQ(m.fromName(), "Ivan Petrov");
    EXPECT_EQ(m.fromAddress(), "ivan@example.ru");
    // The leading white space left by the fold is trimmed from the Message-ID value.
    EXPECT_EQ(m.messageId(), "<abc@host>");
}

TEST(MailMessage, ParserDecodesEncodedWordsButKoi8)
{
    const QByteArray privet1251 = w("Привет");
    struct Row {
        QByteArray subject, expected;
    } rows[] = {
        // Windows-1251 words: their bytes as they are, even a code the code page leaves unused.
        {"=?windows-1251?B?z/Do4uXy?=", privet1251},
        {"=?WINDOWS-1251?Q?=CF=F0=E8=E2=E5=F2?=", privet1251},
        {"Re: =?windows-1251?b?z/Do4uXy?= !", "Re: " + privet1251 + " !"},
        {"=?windows-1251?Q?a=98b?=", "a\x98" "b"},
        {"=?cp1251?B?z/Do4uXy?=", privet1251},
        // Other charsets through Unicode; "?" where Windows-1251 has no such character.
        {"=?UTF-8?B?0J/RgNC40LLQtdGC?=", privet1251},
        {"=?utf-8?Q?=D0=9F=D1=80=D0=B8=D0=B2=D0=B5=D1=82=2C_=D0=90=D0=BB=D0=B8=D1=81=D0=B0?=",
         w("Привет, Алиса")},
        {"=?UTF-8*ru?B?0J/RgNC40LLQtdGC?=", privet1251},   // RFC 2231 language
        {"=?utf-8?B?0KHQutC40LTQutC4IPCflKUgNTAl?=", w("Скидки ? 50%")},   // an emoji
        {"=?ISO-8859-1?Q?caf=E9_au_lait?=", "caf? au lait"},
        {"=?iso-8859-5?B?vuLn1eIg19Ag097U?=", w("Отчет за год")},
        {"=?cp866?Q?=8F=E0=A8=A2=A5=E2?=", privet1251},
        {"=?UTF-16BE?B?BB8EQAQ4BDIENQRC?=", privet1251},
        {"=?UTF-16?B?//4fBEAEOAQyBDUEQgQ=?=", privet1251},   // with its byte-order mark
        {"=?KOI8-RU?Q?=F0=D2=C9_=AE=BE?=", w("При ўЎ")},
        {"=?koi8r?Q?=F0=D2=C9=D7=C5=D4?=", privet1251},      // not the decoder's own prefix
        // Malformed UTF-8: a stray byte and a character cut off at the end.
        {"=?utf-8?Q?a=FFb=D0?=", "a?b?"},
        {"=?utf-8?B?0J/R?=", w("П?")},
        // Adjacent words: the white space between them goes (RFC 2047 section 6.2), and the
        // bytes of one charset are decoded together, so a character split between words
        // (here "и", D0 B8) comes out whole.
        {"=?windows-1251?B?z/Do?= =?windows-1251?B?4uXy?=", privet1251},
        {"=?windows-1251?B?z/Do?=\t =?windows-1251?B?4uXy?= x", privet1251 + " x"},
        {"=?UTF-8?B?0J/RgNA=?= =?UTF-8?B?uNCy0LXRgg==?=", privet1251},
        {"=?utf-8?Q?=D0=9F=D1?=\r\n =?UTF8?Q?=80=D0=B8=D0=B2=D0=B5=D1=82?=", privet1251},
        {"=?utf-8?B?0J/RgA==?= =?windows-1251?B?6OLl8g==?=", privet1251},
        // Not adjacent: the halves of a character stay apart and each is malformed.
        {"=?utf-8?Q?=D0?= x =?utf-8?Q?=9F?=", "? x ?"},
        {"=?utf-8?Q?=D0?= =?KOI8-R?Q?=F0?= =?utf-8?Q?=9F?=", "? =?KOI8-R?Q?=F0?= ?"},
        // KOI8-R and KOI8-U words stay encoded for the header decoder; so do unknown charsets,
        // except that unknown ISO-* and WINDOWS-* names keep giving their raw bytes.
        {"=?KOI8-R?Q?=F0=D2=C9=D7=C5=D4?=", "=?KOI8-R?Q?=F0=D2=C9=D7=C5=D4?="},
        {"=?koi8-u?B?t9bByw==?=", "=?koi8-u?B?t9bByw==?="},
        {"=?koi8-r?B?8NLJ18XU?= =?windows-1251?B?z/Do4uXy?=", "=?koi8-r?B?8NLJ18XU?= " + privet1251},
        {"=?x-unknown?B?0J8=?=", "=?x-unknown?B?0J8=?="},
        {"=?ISO-8859-99?Q?=D0?=", "\xD0"},
        {"=?utf-8\x01?Q?=D0?=", "=?utf-8\x01?Q?=D0?="},
        // Malformed words stay as they are.
        {"=?windows-1251?B?not base64!?=", "=?windows-1251?B?not base64!?="},
        {"=?utf-8?B?0J*R?=", "=?utf-8?B?0J*R?="},
        {"=?windows-1251?B?z/Do4uXy", "=?windows-1251?B?z/Do4uXy"},
        {"=?windows-1251?X?abc?=", "=?windows-1251?X?abc?="},
        {"=??Q?abc?=", "=??Q?abc?="},
        {"=?windows-1251?Q?a=ZZb=4?=", "a=ZZb=4"},
        {"plain_text =41 stays", "plain_text =41 stays"},
    };
    // Each subject is wrapped in a one-field header and read back through subject(), so these rows
    // test the parser's own decoding.
    for (const Row &r : rows)
        EXPECT_EQ(MailMessage::parse("Subject: " + r.subject + "\r\n").subject(), r.expected)
            << r.subject.toStdString();
}

// The same letter as mail programs send it: the parser reads the words of the first three,
// and leaves the 8-bit UTF-8 of the fourth for the header decoder and its charset hint.
TEST(MailMessage, OneLetterInFourEncodings)
{
    // All three fixtures must decode to the same subject and sender name. fromText puts no quotes
    // around this name because it contains no comma or dot.
    for (const char *name : {"charsets/01-win1251-b.eml", "charsets/02-utf8-b.eml", "charsets/03-utf8-q.eml"}) {
        const MailMessage m = MailMessage::parse(fixture(name));
        EXPECT_EQ(m.subject(), w("Встреча в пятницу")) << name;
        EXPECT_EQ(m.fromName(), w("Мария Иванова")) << name;
        EXPECT_EQ(m.fromText(), w("Мария Иванова") + " <maria@mail.example>") << name;
    }
    const MailMessage raw = MailMessage::parse(fixture("charsets/04-utf8-raw.eml"));
    // The expected values are the literals' bytes as stored in the source file, unconverted, so
    // the raw 8-bit text passes through subject() and fromName() unchanged.
    EXPECT_EQ(raw.subject(), QByteArray("Встреча в пятницу"));
    EXPECT_EQ(raw.fromName(), QByteArray("Мария Иванова"));
}

TEST(MailMessage, FromNameGetsTheSameDecodingButTheRawHeaderDoesNot)
{
    const MailMessage m = MailMessage::parse(fixture("windows-1251-words.eml"));
    EXPECT_EQ(m.fromName(), w("Иван Петров"));
    EXPECT_EQ(m.fromAddress(), "ivan@example.ru");
    EXPECT_EQ(m.fromText(), w("Иван Петров") + " <ivan@example.ru>");
    EXPECT_EQ(m.subject(), w("Привет из Москвы"));
    // Decoding applies to subject() and fromName(). rawHeader() and headerValue() still show the
    // encoded words.
    EXPECT_TRUE(m.rawHeader().contains("Subject: =?windows-1251?B?"));
    EXPECT_TRUE(m.headerValue("Subject").startsWith("=?windows-1251?B?"));

    const MailMessage koi8 = MailMessage::parse(fixture("koi8-words.eml"));
    // KOI8-R words stay encoded in both the name and the subject.
    EXPECT_EQ(koi8.fromName(), "=?koi8-r?B?8NLJ18XU?=");
    EXPECT_EQ(koi8.subject(), "=?KOI8-R?Q?=F0=D2=C9=D7=C5=D4?=");
}

TEST(MailDate, Rfc5322AndObsoleteForms)
{
    // Builds an instant at a fixed UTC offset. The offset is given in minutes and multiplied by 60
    // because QDateTime takes seconds.
    const auto at = [](int y, int mo, int d, int h, int mi, int s, int offsetMinutes) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::OffsetFromUTC, offsetMinutes * 60);
    };
    struct Row {
        QByteArray text;
        QDateTime expected;
    } rows[] = {
        {"Mon, 5 Jan 2004 10:00:00 +0300", at(2004, 1, 5, 10, 0, 0, 180)},
        {"5 Jan 2004 10:00:00 -0130", at(2004, 1, 5, 10, 0, 0, -90)},
        {"Tue, 06 Jan 2004 23:59:60 +0000", at(2004, 1, 6, 23, 59, 59, 0)},
        {"Mon, 5 Jan 2004 10:00 +0300", at(2004, 1, 5, 10, 0, 0, 180)},
        {"Mon, 5 Jan 2004 10:00:00 +0300 (MSK)", at(2004, 1, 5, 10, 0, 0, 180)},
        {"Mon,5 Jan 2004 10:00:00 +03:00", at(2004, 1, 5, 10, 0, 0, 180)},
        {"Monday, 5 January 2004 10:00:00 +0300", at(2004, 1, 5, 10, 0, 0, 180)},
        {"(comment) Mon, 5 Jan 2004\r\n 10:00:00 +0300", at(2004, 1, 5, 10, 0, 0, 180)},
        {"5 jan 04 10:00:00 +0300", at(2004, 1, 5, 10, 0, 0, 180)},
        {"5 Jan 99 10:00:00 +0300", at(1999, 1, 5, 10, 0, 0, 180)},
        {"5 Jan 49 10:00:00 +0300", at(2049, 1, 5, 10, 0, 0, 180)},
        {"5 Jan 104 10:00:00 +0300", at(2004, 1, 5, 10, 0, 0, 180)},
        {"5 Jan 2004 10:00:00 GMT", at(2004, 1, 5, 10, 0, 0, 0)},
        {"5 Jan 2004 10:00:00 UT", at(2004, 1, 5, 10, 0, 0, 0)},
        {"5 Jan 2004 10:00:00 EST", at(2004, 1, 5, 10, 0, 0, -300)},
        {"5 Jan 2004 10:00:00 pdt", at(2004, 1, 5, 10, 0, 0, -420)},
        {"5 Jan 2004 10:00:00 A", at(2004, 1, 5, 10, 0, 0, 0)},   // military zone: unknown
        {"5 Jan 2004 10:00:00 MSK", at(2004, 1, 5, 10, 0, 0, 0)},
        {"5 Jan 2004 10:00:00", at(2004, 1, 5, 10, 0, 0, 0)},
        {"Mon Jan  5 10:00:00 2004", at(2004, 1, 5, 10, 0, 0, 0)},   // asctime
        {"29 Feb 2004 00:00:00 +0000", at(2004, 2, 29, 0, 0, 0, 0)},
    };
    // The rows cover a leap second clamped to :59, missing seconds read as 0, a trailing comment,
    // a colon in the offset and full day and month names. Two-digit years map 99 to 1999 and 49 to
    // 2049, and the three-digit year 104 maps to 2004. Zones that are unknown or missing give an
    // offset of 0.
    for (const Row &r : rows) {
        const QDateTime got = qf::parseMailDate(r.text);
        EXPECT_TRUE(got.isValid()) << r.text.toStdString();
        // QDateTime equality compares only the instant, so the offset is checked separately on the
        // next line.
        EXPECT_EQ(got, r.expected) << r.text.toStdString();
        EXPECT_EQ(got.offsetFromUtc(), r.expected.offsetFromUtc()) << r.text.toStdString();
    }
}

TEST(MailDate, UnreadableDatesAreInvalid)
{
    // The literal with embedded NUL bytes is given an explicit length of 6, because otherwise it
    // would end at the first NUL.
    for (const QByteArray text :
         {QByteArray(""), QByteArray("yesterday"), QByteArray("Mon, 5 Jan 2004"),
          QByteArray("32 Jan 2004 10:00:00 +0300"), QByteArray("29 Feb 2003 10:00:00 +0300"),
          QByteArray("5 Foo 2004 10:00:00 +0300"), QByteArray("5 Jan 2004 24:00:00 +0300"),
          QByteArray("5 Jan 2004 10:61:00 +0300"), QByteArray("5 Jan 2004 10:00:00 +0360"),
          QByteArray("5 Jan 2004 10:00:00 +2500"), QByteArray("5 Jan 20045 10:00:00 +0300"),
          QByteArray("5 Jan 0000 10:00:00 +0300"), QByteArray("5 Jan 2004 10-00-00 +0300"),
          QByteArray("\xff\xfe\x00 Jan", 6)}) {
        // Each of these is refused: no time, day 32, 29 February of a non-leap year, an unknown
        // month, hour 24, minute 61, offset minutes of 60, offset hours of 25, a five-digit year,
        // year 0000, dashes in the time, and binary bytes.
        EXPECT_FALSE(qf::parseMailDate(text).isValid()) << text.toStdString();
    }
    // A message without a Date field yields an invalid date, not some default date.
    EXPECT_FALSE(MailMessage::parse("Subject: no date\r\n").date().isValid());
    // date() parses the fixture's Date field into this fixed-offset value at UTC.
    EXPECT_EQ(MailMessage::parse(fixture("koi8-words.eml")).date(),
              QDateTime(QDate(2004, 1, 7), QTime(9, 15), Qt::OffsetFromUTC, 0));
}
