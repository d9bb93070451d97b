// The viewer's text of a message read the POP3 way (the raw message, its header block
// dropped): single-part texts, the multipart walk over fixtures, and hostile structures.
#include "engine/Classifier.h"
#include "mail/MailMessage.h"
#include "platform/Codec.h"
#include "review/logic/MimeWalk.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace qf;

namespace {

// The 24-dash line that the walker writes around each attachment.
const QByteArray kSep(24, '-');

QByteArray fixture(const char *name)
{
    // Fixtures are read from the viewer folder under the build's fixture directory. A missing file
    // fails the test and yields empty bytes.
    QFile f(QStringLiteral(QF_FIXTURES_DIR "/mail/viewer/") + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// whole turns false when the walker throws, and text then keeps whatever was produced before the
// throw.
struct Shown {
    QByteArray text;
    bool whole = true;
};

// What the viewer shows for a whole message, as the POP3 path reads it.
Shown show(const QByteArray &raw)
{
    // The header is counted in lines, and the body starts after that many lines of the raw
    // message.
    const MailMessage msg = MailMessage::parse(raw);
    const QByteArray ct = msg.headerValue("Content-Type");
    const QByteArray body = BodyAfterHeader(raw, CountLines(msg.rawHeader()));
    // A text type, in any case, is decoded directly with its transfer encoding; nothing is walked.
    if (ct.toUpper().contains("TEXT/"))
        return {DecodeTextBody(body, ct, msg.headerValue("Content-Transfer-Encoding"))};
    // Anything else is walked over the parsed parts, using the header's charset for names.
    MimeWalker walker(body, ParseMimeParts(raw), HeaderCharsetOf(msg.rawHeader()));
    Shown s;
    try {
        walker.run(ct);
    } catch (const MimeWalkError &) {
        s.whole = false;
    }
    s.text = walker.text();
    return s;
}

// Converts the walker's windows-1251 output to a QString, so expectations can be written readably.
QString u(const QByteArray &win) { return fromWin1251(win); }

} // namespace

TEST(MimeWalk, SinglePartTexts)
{
    // HTML is wrapped in the start and end markers, and its block tags become line breaks.
    EXPECT_EQ(u(show(fixture("single-html.eml")).text),
              "..::: HTML text :::..\r\nПривет, мир!\r\n\r\nВторая строка*** HTML text ***");
    EXPECT_EQ(u(show(fixture("koi8-plain.eml")).text), "Привет, Alice!\r\nКак дела?\r\n");
}

TEST(MimeWalk, TextPartThenAttachment)
{
    const Shown s = show(fixture("mixed-attachment.eml"));
    EXPECT_TRUE(s.whole);
    // Text, two blank lines, a separator, then the attachment's type and quoted name, closed by a
    // separator.
    EXPECT_EQ(u(s.text), "Текст письма Абв\r\n\r\n\r\n" + u(kSep)
                             + "\r\nТип файла - application/pdf\r\nИмя файла - \"report.pdf\"\r\n" + u(kSep));
}

TEST(MimeWalk, AlternativeInsideMixedShowsBothVersionsAndANamelessAttachment)
{
    const Shown s = show(fixture("nested-alternative.eml"));
    EXPECT_TRUE(s.whole);
    // An attachment without a type or name still gets its two lines, left empty after the dash.
    EXPECT_EQ(u(s.text), "Простой текст\r\n\r\n\r\n" + u(kSep) + "\r\n..::: HTML text :::..\r\nЖирный text*** HTML text ***\r\n"
                             + u(kSep) + "\r\nТип файла - \r\nИмя файла - \r\n" + u(kSep));
}

TEST(MimeWalk, Base64TextPart)
{
    const Shown s = show(fixture("base64-text.eml"));
    EXPECT_TRUE(s.whole);
    EXPECT_EQ(u(s.text), "Текст в base64, строка достаточно длинная чтобы перенестись на вторую строку кодировки.\r\n"
                             + u(kSep));
}

TEST(MimeWalk, Utf8PartsAreShownReadable)
{
    const Shown s = show(fixture("utf8-parts.eml"));
    EXPECT_TRUE(s.whole);
    EXPECT_EQ(u(s.text), "Привет из UTF-8 — с тире и ёлкой\r\n\r\n\r\n" + u(kSep)
                             + "\r\n..::: HTML text :::..\r\nЗдравствуй, мир*** HTML text ***\r\n" + u(kSep));
}

TEST(MimeWalk, TruncatedMultipartKeepsWhatWasRead)
{
    const Shown s = show(fixture("truncated.eml"));
    EXPECT_FALSE(s.whole);
    // The part read before the cut is kept, with its separator.
    EXPECT_EQ(u(s.text), "Первая часть\r\n\r\n\r\n" + u(kSep));
}

TEST(MimeWalk, HostileStructuresFailWithoutCrashing)
{
    // A missing boundary, a body without its delimiter, and containers nested past the limit.
    QByteArray deep = "Content-Type: multipart/mixed; boundary=\"d0\"\r\n\r\n";
    // 200 nested multipart containers, from d0 to d199, each opening the next one and none ever
    // closed.
    for (int i = 1; i < 200; ++i)
        deep += "--d" + QByteArray::number(i - 1) + "\r\nContent-Type: multipart/mixed; boundary=\"d"
                + QByteArray::number(i) + "\"\r\n\r\n";
    const QByteArray cases[] = {
        "Content-Type: multipart/mixed\r\n\r\n--x\r\nContent-Type: text/plain\r\n\r\nhi\r\n--x--\r\n",
        "Content-Type: multipart/mixed; boundary=\"x\"\r\n\r\nno delimiter here\r\n",
        deep,
    };
    for (const QByteArray &raw : cases)
        EXPECT_FALSE(show(raw).whole) << raw.left(60).constData();
}

TEST(MimeWalk, BoundaryForms)
{
    EXPECT_EQ(DelimiterOf("multipart/mixed; boundary=\"abc\""), "--abc");
    EXPECT_EQ(DelimiterOf("multipart/mixed; boundary=abc"), "--abc") << "unquoted: not cut at both ends";
    EXPECT_EQ(DelimiterOf("multipart/mixed; boundary=\"abc\"; charset=x"), "--abc");
    EXPECT_EQ(DelimiterOf("multipart/mixed; BOUNDARY=abc"), "--abc");
    EXPECT_THROW(DelimiterOf("multipart/mixed"), MimeWalkError);
    EXPECT_EQ(CharsetHintOf("text/plain; charset=\"koi8-r\""), "\"koi8-");
    EXPECT_EQ(CharsetHintOf("text/plain"), "");
}

TEST(MimeWalk, ReadableTextOfTheThreeTroubleCases)
{
    // Soft line breaks ("=" before CRLF) split words across lines. The expected text has them
    // joined, and the three spaces before a break are kept.
    const QByteArray koi8Qp = "=FC=D4=CF =CF=D4=CC=\r\n=C9=DE=CE=C1=D1 =CE=CF=D7=CF=D3=D4=D8,   =\r\n=D0=D2=C1=D7=C4=C1.\r\n";
    const struct {
        const char *what;
        QByteArray raw;
        const char *shown;   // UTF-8
    } cases[] = {
        {"attachment names: encoded words, RFC 2231, continuations",
         "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
         "--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
         "--b\r\nContent-Type: application/pdf; name=\"=?utf-8?B?0J7RgtGH0ZHRgiDQt9CwINC80LDRgNGCLnBkZg==?=\"\r\n\r\nAAAA\r\n"
         "--b\r\nContent-Type: application/vnd.ms-excel;\r\n name=\"=?koi8-r?B?883F1MEueGxz?=\"\r\n\r\nAAAA\r\n"
         "--b\r\nContent-Type: application/msword; x=1\r\nContent-Disposition: attachment;\r\n"
         " filename*=utf-8''%D0%94%D0%BE%D0%B3%D0%BE%D0%B2%D0%BE%D1%80%20%E2%84%965.doc\r\n\r\nAAAA\r\n"
         "--b\r\nContent-Type: image/png; name*0*=UTF-8''%D0%A4%D0%BE%D1%82; name*1=\"o.png\"\r\n\r\nAAAA\r\n"
         "--b--\r\n",
         "hi\r\n\r\n------------------------\r\n"
         "Тип файла - application/pdf\r\nИмя файла - \"Отчёт за март.pdf\"\r\n------------------------\r\n"
         "Тип файла - application/vnd.ms-excel\r\nИмя файла - \"Смета.xls\"\r\n------------------------\r\n"
         "Тип файла - application/msword\r\nИмя файла - \"Договор №5.doc\"\r\n------------------------\r\n"
         "Тип файла - image/png\r\nИмя файла - \"Фотo.png\"\r\n------------------------"},
        {"quoted-printable KOI8-R, single part: soft breaks joined",
         "Content-Type: text/plain; charset=koi8-r\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" + koi8Qp,
         "Это отличная новость,   правда.\r\n"},
        {"quoted-printable KOI8-R part of a multipart",
         "Content-Type: multipart/alternative; boundary=\"q\"\r\n\r\n--q\r\n"
         "Content-Type: text/plain; charset=\"KOI8-R\"\r\nContent-Transfer-Encoding: Quoted-Printable\r\n\r\n"
             + koi8Qp + "--q--\r\n",
         "Это отличная новость,   правда.\r\n\r\n------------------------"},
        {"HTML: block tags, references, no style, script or head",
         "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
         "<html><head><title>Письмо</title><style>p { color: red }</style></head>\r\n<body>"
         "<p>Здравствуйте</p>\r\n<p>Это обычное письмо<br>в HTML.</p><script>alert('x')</script>"
         "<div>&laquo;Кавычки&raquo; &amp; &#8470;1</div></body></html>\r\n",
         "..::: HTML text :::..\r\nЗдравствуйте\r\n\r\nЭто обычное письмо\r\nв HTML.\r\n\r\n«Кавычки» & №1*** HTML text ***"},
    };
    for (const auto &c : cases) {
        const Shown s = show(c.raw);
        EXPECT_TRUE(s.whole) << c.what;
        EXPECT_EQ(u(s.text), QString::fromUtf8(c.shown)) << c.what;
    }
}

TEST(MimeWalk, ShownTextIsCappedAndSaysSo)
{
    // A 3 MB text part and a second text part after it: the first is cut at the cap with a
    // line that says so, the second shows only that line; the attachment is still listed.
    QByteArray raw = "Content-Type: multipart/mixed; boundary=\"c\"\r\n\r\n--c\r\nContent-Type: text/plain\r\n\r\n";
    // 40000 lines of 76 bytes make 3,040,000 bytes, more than the 1024 KB that the notice says is
    // shown.
    for (int i = 0; i < 40000; ++i)
        raw += QByteArray(74, 'x') + "\r\n";
    raw += "--c\r\nContent-Type: text/plain\r\n\r\nsecond\r\n--c\r\nContent-Type: application/zip; name=a.zip\r\n\r\nUEsD\r\n--c--\r\n";
    const Shown s = show(raw);
    EXPECT_TRUE(s.whole);
    // The allowance of 300 bytes covers the notice and the attachment lines added after the cut.
    EXPECT_LE(s.text.size(), kMaxShownText + 300);
    EXPECT_TRUE(u(s.text).contains("[... дальше текст не показан: показаны первые 1024 КБ ...]"));
    // Once the cap is reached, a later text part contributes only the notice, not its content.
    EXPECT_FALSE(s.text.contains("second"));
    // The unquoted name a.zip is still listed, shown in quotes, after the cut.
    EXPECT_TRUE(s.text.endsWith(w("Имя файла - \"a.zip\"\r\n") + kSep));
}
