// The body-structure part list: order, numbering, fields and malformed structures.
#include "mail/ImapBodyStructure.h"
#include "mail/ImapParser.h"

#include <QList>
#include <gtest/gtest.h>

using namespace qf;

namespace {

// Wraps the structure in a one-line untagged FETCH response, feeds it in one piece and returns the
// BODYSTRUCTURE item. When the item is absent it returns the atom "missing" instead of a null
// pointer, so every case still reaches parseBodyStructure.
ImapValue bodyOf(const QByteArray &structure)
{
    ImapParser p;
    const QByteArray line = "* 1 FETCH (BODYSTRUCTURE " + structure + ")\r\n";
    const auto r = p.feed(line);
    EXPECT_EQ(r.status, ImapParser::Status::Done) << p.errorText().constData();
    const ImapResponse resp = p.takeResponse();
    const ImapValue *v = resp.fetchItem("BODYSTRUCTURE");
    return v ? *v : ImapValue::atom("missing");
}

// "number depth type/subtype charset encoding size lines disposition" per part.
QList<QByteArray> summary(const std::vector<ImapBodyPart> &parts)
{
    // Writes one space-separated line per part. An empty charset, encoding or disposition leaves
    // two spaces side by side, and an absent size or line count shows as -1, as in "2 0
    // application/pdf  base64 5000 -1 attachment".
    QList<QByteArray> out;
    for (const auto &p : parts)
        out << p.partNumber + ' ' + QByteArray::number(p.depth) + ' ' + p.type + '/' + p.subtype
                   + ' ' + p.charset() + ' ' + p.encoding + ' ' + QByteArray::number(p.size) + ' '
                   + QByteArray::number(p.lines) + ' ' + p.disposition;
    return out;
}

} // namespace

TEST(ImapBodyStructure, FlattensPartsInMessageOrder)
{
    struct Row {
        const char *name;
        QByteArray structure;
        QList<QByteArray> parts;
    };
    // Each row lists the parts in the order the structure names them, and the outermost multipart
    // is never listed. A nested multipart comes before its children, which are numbered under it
    // (1, then 1.1 and 1.2) at one depth further in. Type names keep the server's case. A
    // message/rfc822 part stays whole and takes its line count, 20, from the field after the
    // envelope and inner body.
    const Row rows[] = {
        {"single text part",
         R"(("text" "plain" ("charset" "koi8-r") NIL NIL "8bit" 120 4 NIL NIL NIL NIL))",
         {"1 0 text/plain koi8-r 8bit 120 4 "}},
        {"without extension data",
         R"(("TEXT" "HTML" ("CHARSET" "windows-1251") NIL NIL "BASE64" 30 1))",
         {"1 0 TEXT/HTML windows-1251 BASE64 30 1 "}},
        {"text and attachment",
         R"((("text" "plain" ("charset" "windows-1251") NIL NIL "quoted-printable" 300 10 NIL NIL NIL NIL))"
         R"(("application" "pdf" ("name" "doc.pdf") NIL NIL "base64" 5000 NIL ("attachment" ("filename" "doc.pdf")) NIL NIL))"
         R"( "mixed" ("boundary" "b1") NIL NIL NIL))",
         {"1 0 text/plain windows-1251 quoted-printable 300 10 ",
          "2 0 application/pdf  base64 5000 -1 attachment"}},
        {"alternative inside mixed: container before its parts",
         R"(((("text" "plain" ("charset" "koi8-r") NIL NIL "7bit" 10 1 NIL NIL NIL NIL))"
         R"(("text" "html" ("charset" "koi8-r") NIL NIL "7bit" 20 2 NIL NIL NIL NIL) "alternative" ("boundary" "in") NIL NIL NIL))"
         R"(("image" "png" ("name" "a.png") "<id1>" "logo" "base64" 400 NIL ("inline" NIL) NIL NIL))"
         R"( "mixed" ("boundary" "out") NIL NIL NIL))",
         {"1 0 multipart/alternative   -1 -1 ", "1.1 1 text/plain koi8-r 7bit 10 1 ",
          "1.2 1 text/html koi8-r 7bit 20 2 ", "2 0 image/png  base64 400 -1 inline"}},
        {"attached message stays one part",
         R"((("text" "plain" NIL NIL NIL "7bit" 10 1 NIL NIL NIL NIL))"
         R"(("message" "rfc822" NIL NIL NIL "7bit" 500 (NIL "subj" NIL NIL NIL NIL NIL NIL NIL NIL))"
         R"( ("text" "plain" NIL NIL NIL "7bit" 40 2) 20 NIL ("attachment" NIL) NIL NIL) "mixed" ("boundary" "x")))",
         {"1 0 text/plain  7bit 10 1 ", "2 0 message/rfc822  7bit 500 20 attachment"}},
        {"multipart without extension data",
         R"((("text" "plain" NIL NIL NIL "7bit" 1 1)("text" "plain" NIL NIL NIL "7bit" 2 1) "mixed"))",
         {"1 0 text/plain  7bit 1 1 ", "2 0 text/plain  7bit 2 1 "}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<ImapBodyPart> parts;
        QByteArray error;
        // The optional error output is printed if the parse fails.
        ASSERT_TRUE(parseBodyStructure(bodyOf(row.structure), parts, &error)) << error.constData();
        EXPECT_EQ(summary(parts), row.parts);
    }
}

TEST(ImapBodyStructure, GivesContentTypeWithBoundaryLastAndNames)
{
    std::vector<ImapBodyPart> parts;
    ASSERT_TRUE(parseBodyStructure(
        bodyOf(R"(((("text" "html" ("charset" "utf-8") NIL NIL "7bit" 5 1 NIL NIL NIL NIL))"
               R"(("image" "gif" ("name" "a \"b\".gif") NIL NIL "base64" 9 NIL NIL NIL NIL))"
               R"( "related" ("boundary" "rel-1" "type" "text/html") NIL NIL NIL))"
               R"( "mixed" ("boundary" "top") NIL NIL NIL))"),
        parts));
    ASSERT_EQ(parts.size(), 3u);
    // The boundary is written last although the server listed it first, and the other parameters
    // keep their order.
    EXPECT_EQ(parts[0].contentType(), "multipart/related; type=\"text/html\"; boundary=\"rel-1\"");
    EXPECT_TRUE(parts[0].isMultipart());
    // Quotes inside a parameter value are backslash-escaped in the content type. param() returns
    // the raw value and matches the name without regard to case.
    EXPECT_EQ(parts[2].contentType(), "image/gif; name=\"a \\\"b\\\".gif\"");
    EXPECT_EQ(parts[2].param("NAME"), "a \"b\".gif");
    // The gif is the second child of the related container, which is the first listed part, hence
    // 1.2.
    EXPECT_EQ(parts[2].partNumber, "1.2");
}

TEST(ImapBodyStructure, RejectsMalformedStructures)
{
    const QByteArray bad[] = {
        "NIL",
        "\"text\"",
        "()",
        R"(("text" "plain" NIL NIL NIL "7bit"))",                       // too few fields
        R"(("text" "plain" ("charset") NIL NIL "7bit" 1 1))",           // odd parameter list
        R"(("text" "plain" "charset" NIL NIL "7bit" 1 1))",             // parameters not a list
        R"(("text" ("plain") NIL NIL NIL "7bit" 1 1))",                 // subtype a list
        R"((("text" "plain" NIL NIL NIL "7bit" 1 1)("x") "mixed"))",    // a bad part inside
        R"(("text" "plain" NIL NIL NIL "7bit" 1 1 NIL "inline" NIL))",  // disposition not a list
    };
    for (const QByteArray &structure : bad) {
        SCOPED_TRACE(structure.toStdString());
        // The list starts with one part, so the test shows that a failed parse empties it instead
        // of keeping old entries.
        std::vector<ImapBodyPart> parts{ImapBodyPart{}};
        QByteArray error;
        EXPECT_FALSE(parseBodyStructure(bodyOf(structure), parts, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(parts.empty());
    }

    // Nesting deeper than any real message is refused, not recursed into without end.
    ImapValue deep = ImapValue::list({ImapValue::string("text"), ImapValue::string("plain"),
                                      ImapValue::nil(), ImapValue::nil(), ImapValue::nil(),
                                      ImapValue::string("7bit"), ImapValue::number("1")});
    // Builds a hundred nested multipart lists around one text part, and the parser is expected to
    // stop with its fixed error text.
    for (int i = 0; i < 100; ++i)
        deep = ImapValue::list({deep, ImapValue::string("mixed")});
    std::vector<ImapBodyPart> parts;
    QByteArray error;
    EXPECT_FALSE(parseBodyStructure(deep, parts, &error));
    EXPECT_EQ(error, "body structure nested too deeply");
}
