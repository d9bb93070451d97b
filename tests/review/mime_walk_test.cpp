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

const QByteArray kSep(24, '-');

QByteArray fixture(const char *name)
{
    QFile f(QStringLiteral(QF_FIXTURES_DIR "/mail/viewer/") + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

struct Shown {
    QByteArray text;
    bool whole = true;
};

// What the viewer shows for a whole message, as the POP3 path reads it.
Shown show(const QByteArray &raw)
{
    const MailMessage msg = MailMessage::parse(raw);
    const QByteArray ct = msg.headerValue("Content-Type");
    const QByteArray body = BodyAfterHeader(raw, CountLines(msg.rawHeader()));
    if (ct.toUpper().contains("TEXT/"))
        return {DecodeTextBody(body, ct, msg.headerValue("Content-Transfer-Encoding"))};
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

QString u(const QByteArray &win) { return fromWin1251(win); }

} // namespace

TEST(MimeWalk, SinglePartTexts)
{
    EXPECT_EQ(u(show(fixture("single-html.eml")).text),
              "..::: HTML text :::..\r\nПривет,мир!\r\nВторая строка\r\n*** HTML text ***");
    EXPECT_EQ(u(show(fixture("koi8-plain.eml")).text), "Привет, Alice!\r\nКак дела?\r\n");
}

TEST(MimeWalk, TextPartThenAttachment)
{
    const Shown s = show(fixture("mixed-attachment.eml"));
    EXPECT_TRUE(s.whole);
    EXPECT_EQ(u(s.text), "Текст письма Абв\r\n\r\n\r\n" + u(kSep)
                             + "\r\nТип файла - application/pdf\r\nИмя файла - \"report.pdf\"\r\n" + u(kSep));
}

TEST(MimeWalk, AlternativeInsideMixedShowsBothVersionsAndANamelessAttachment)
{
    const Shown s = show(fixture("nested-alternative.eml"));
    EXPECT_TRUE(s.whole);
    EXPECT_EQ(u(s.text), "Простой текст\r\n\r\n\r\n" + u(kSep) + "\r\n..::: HTML text :::..\r\nЖирный text\r\n\r\n*** HTML text ***\r\n"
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
                             + "\r\n..::: HTML text :::..\r\nЗдравствуй,мир*** HTML text ***\r\n" + u(kSep));
}

TEST(MimeWalk, TruncatedMultipartKeepsWhatWasRead)
{
    const Shown s = show(fixture("truncated.eml"));
    EXPECT_FALSE(s.whole);
    EXPECT_EQ(u(s.text), "Первая часть\r\n\r\n\r\n" + u(kSep));
}

TEST(MimeWalk, HostileStructuresFailWithoutCrashing)
{
    // A missing boundary, a body without its delimiter, and containers nested past the limit.
    QByteArray deep = "Content-Type: multipart/mixed; boundary=\"d0\"\r\n\r\n";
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
