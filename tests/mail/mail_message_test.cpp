// The message object: header block and raw text, unfolding, From forms, Date forms and the
// parser's own encoded-word decoding (ISO-* and WINDOWS-* only).
#include "mail/MailDate.h"
#include "mail/MailMessage.h"
#include "platform/Codec.h"

#include <QFile>
#include <gtest/gtest.h>

using qf::MailMessage;
using qf::w;

namespace {

QByteArray fixture(const char *name)
{
    QFile f(QStringLiteral(QF_FIXTURES_DIR "/mail/") + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

} // namespace

TEST(MailMessage, HeaderBlockRawTextAndUnfolding)
{
    const QByteArray raw = "Received: from a\r\n\tby b\r\nSubject: part one\r\n  part two\r\n"
                           "X-Empty:\r\nsubject: second subject\r\nnot a field line\r\n"
                           "\r\nBody: not a header\r\n";
    const MailMessage m = MailMessage::parse(raw);
    EXPECT_EQ(m.rawHeader(), raw.left(raw.indexOf("\r\n\r\n") + 2));
    EXPECT_EQ(m.headerValue("SUBJECT"), "part one  part two");
    EXPECT_EQ(m.headerValue("received"), "from a\tby b");
    EXPECT_EQ(m.headerValues("Subject"), (QList<QByteArray>{"part one  part two", "second subject"}));
    EXPECT_EQ(m.headerValue("X-Empty"), "");
    EXPECT_EQ(m.headerValue("Body"), "");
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
    for (const Row &r : rows) {
        const MailMessage m = MailMessage::parse(r.raw);
        EXPECT_EQ(m.rawHeader(), r.rawHeader) << r.raw.toStdString();
        EXPECT_EQ(m.isEmpty(), r.rawHeader.isEmpty()) << r.raw.toStdString();
    }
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
    for (const Row &r : rows) {
        const MailMessage m = MailMessage::parse("From: " + r.from + "\r\n");
        EXPECT_EQ(m.fromAddress(), r.address) << r.from.toStdString();
        EXPECT_EQ(m.fromName(), r.name) << r.from.toStdString();
        EXPECT_EQ(m.fromText(), r.text) << r.from.toStdString();
    }
}

TEST(MailMessage, FoldedFromAndMessageId)
{
    const MailMessage m = MailMessage::parse(
        "From: \"Ivan\r\n Petrov\"\r\n <ivan@example.ru>\r\nMessage-ID:\r\n <abc@host>\r\n");
    EXPECT_EQ(m.fromName(), "Ivan Petrov");
    EXPECT_EQ(m.fromAddress(), "ivan@example.ru");
    EXPECT_EQ(m.messageId(), "<abc@host>");
}

TEST(MailMessage, ParserDecodesOnlyIsoAndWindowsEncodedWords)
{
    const QByteArray privet1251 = w("Привет");
    struct Row {
        QByteArray subject, expected;
    } rows[] = {
        {"=?windows-1251?B?z/Do4uXy?=", privet1251},
        {"=?WINDOWS-1251?Q?=CF=F0=E8=E2=E5=F2?=", privet1251},
        {"Re: =?windows-1251?b?z/Do4uXy?= !", "Re: " + privet1251 + " !"},
        {"=?ISO-8859-1?Q?caf=E9_au_lait?=", "caf\xE9 au lait"},
        {"=?iso-8859-5?B?0A==?=", "\xD0"},   // raw bytes, no charset conversion
        // Adjacent words: the white space between them goes (RFC 2047 section 6.2).
        {"=?windows-1251?B?z/Do?= =?windows-1251?B?4uXy?=", privet1251},
        {"=?windows-1251?B?z/Do?=\t =?windows-1251?B?4uXy?= x", privet1251 + " x"},
        // KOI8 and other charsets stay encoded for the header decoder.
        {"=?KOI8-R?Q?=F0=D2=C9=D7=C5=D4?=", "=?KOI8-R?Q?=F0=D2=C9=D7=C5=D4?="},
        {"=?koi8-r?B?8NLJ18XU?= =?windows-1251?B?z/Do4uXy?=", "=?koi8-r?B?8NLJ18XU?= " + privet1251},
        {"=?utf-8?B?0J/RgNC40LLQtdGC?=", "=?utf-8?B?0J/RgNC40LLQtdGC?="},
        // Malformed words stay as they are.
        {"=?windows-1251?B?not base64!?=", "=?windows-1251?B?not base64!?="},
        {"=?windows-1251?B?z/Do4uXy", "=?windows-1251?B?z/Do4uXy"},
        {"=?windows-1251?X?abc?=", "=?windows-1251?X?abc?="},
        {"=??Q?abc?=", "=??Q?abc?="},
        {"=?windows-1251?Q?a=ZZb=4?=", "a=ZZb=4"},
        {"plain_text =41 stays", "plain_text =41 stays"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(MailMessage::parse("Subject: " + r.subject + "\r\n").subject(), r.expected)
            << r.subject.toStdString();
}

TEST(MailMessage, FromNameGetsTheSameDecodingButTheRawHeaderDoesNot)
{
    const MailMessage m = MailMessage::parse(fixture("windows-1251-words.eml"));
    EXPECT_EQ(m.fromName(), w("Иван Петров"));
    EXPECT_EQ(m.fromAddress(), "ivan@example.ru");
    EXPECT_EQ(m.fromText(), w("Иван Петров") + " <ivan@example.ru>");
    EXPECT_EQ(m.subject(), w("Привет из Москвы"));
    EXPECT_TRUE(m.rawHeader().contains("Subject: =?windows-1251?B?"));
    EXPECT_TRUE(m.headerValue("Subject").startsWith("=?windows-1251?B?"));

    const MailMessage koi8 = MailMessage::parse(fixture("koi8-words.eml"));
    EXPECT_EQ(koi8.fromName(), "=?koi8-r?B?8NLJ18XU?=");
    EXPECT_EQ(koi8.subject(), "=?KOI8-R?Q?=F0=D2=C9=D7=C5=D4?=");
}

TEST(MailDate, Rfc5322AndObsoleteForms)
{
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
    for (const Row &r : rows) {
        const QDateTime got = qf::parseMailDate(r.text);
        EXPECT_TRUE(got.isValid()) << r.text.toStdString();
        EXPECT_EQ(got, r.expected) << r.text.toStdString();
        EXPECT_EQ(got.offsetFromUtc(), r.expected.offsetFromUtc()) << r.text.toStdString();
    }
}

TEST(MailDate, UnreadableDatesAreInvalid)
{
    for (const QByteArray text :
         {QByteArray(""), QByteArray("yesterday"), QByteArray("Mon, 5 Jan 2004"),
          QByteArray("32 Jan 2004 10:00:00 +0300"), QByteArray("29 Feb 2003 10:00:00 +0300"),
          QByteArray("5 Foo 2004 10:00:00 +0300"), QByteArray("5 Jan 2004 24:00:00 +0300"),
          QByteArray("5 Jan 2004 10:61:00 +0300"), QByteArray("5 Jan 2004 10:00:00 +0360"),
          QByteArray("5 Jan 2004 10:00:00 +2500"), QByteArray("5 Jan 20045 10:00:00 +0300"),
          QByteArray("5 Jan 0000 10:00:00 +0300"), QByteArray("5 Jan 2004 10-00-00 +0300"),
          QByteArray("\xff\xfe\x00 Jan", 6)}) {
        EXPECT_FALSE(qf::parseMailDate(text).isValid()) << text.toStdString();
    }
    EXPECT_FALSE(MailMessage::parse("Subject: no date\r\n").date().isValid());
    EXPECT_EQ(MailMessage::parse(fixture("koi8-words.eml")).date(),
              QDateTime(QDate(2004, 1, 7), QTime(9, 15), Qt::OffsetFromUTC, 0));
}
