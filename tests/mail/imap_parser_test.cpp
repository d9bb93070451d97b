// The IMAP response tokenizer: responses fed whole and one byte at a time, bounds, errors.
#include "mail/ImapParser.h"

#include <gtest/gtest.h>

using namespace qf;
using V = ImapValue;
using R = ImapResponse;

namespace {

// Builds an expected untagged data response. Rows pass -1 as the number when the response has
// none.
ImapResponse untagged(qint64 number, const QByteArray &name, std::vector<V> values)
{
    R r;
    r.kind = R::Kind::Untagged;
    r.number = number;
    r.name = name;
    r.values = std::move(values);
    return r;
}

// Builds an expected status response. The code is passed without its brackets, and the name is the
// upper-case status word.
ImapResponse status(R::Kind kind, const QByteArray &tag, R::Status st, const QByteArray &name,
                    const QByteArray &code, const QByteArray &text)
{
    R r;
    r.kind = kind;
    r.tag = tag;
    r.status = st;
    r.name = name;
    r.code = code;
    r.text = text;
    return r;
}

V list(std::vector<V> v) { return V::list(std::move(v)); }

// The result of one parse: the status, the bytes consumed, the response (filled only on Done) and
// the error text. On an error, consumed is the offset of the faulty byte.
struct Outcome {
    ImapParser::Status status;
    qsizetype consumed;
    ImapResponse response;
    QByteArray error;
};

// Feeds the whole input in one call and takes the response only when parsing finished.
Outcome feedWhole(const QByteArray &input, const ImapParser::Limits &limits = {})
{
    ImapParser p(limits);
    const auto r = p.feed(input);
    Outcome o{r.status, r.consumed, {}, p.errorText()};
    if (r.status == ImapParser::Status::Done)
        o.response = p.takeResponse();
    return o;
}

// Grows the input one byte at a time: every prefix short of the end must ask for more.
Outcome feedBytes(const QByteArray &input, const ImapParser::Limits &limits = {})
{
    ImapParser p(limits);
    for (qsizetype i = 0; i < input.size(); ++i) {
        // Feeds exactly one byte, so every split point, including ones inside literals and inside
        // CR LF, is exercised.
        const auto r = p.feed(QByteArrayView(input).sliced(i, 1));
        if (r.status == ImapParser::Status::Error)
            return {r.status, i, {}, p.errorText()};
        if (r.status == ImapParser::Status::Done) {
            EXPECT_EQ(r.consumed, 1);
            return {r.status, i + 1, p.takeResponse(), {}};
        }
        EXPECT_EQ(r.consumed, 1);
    }
    // The input ran out before a response was complete.
    return {ImapParser::Status::NeedMore, input.size(), {}, {}};
}

struct GoodRow {
    const char *name;
    QByteArray input;
    ImapResponse expected;
};

} // namespace

TEST(ImapParser, ParsesResponsesWholeAndByteByByte)
{
    const R::Kind T = R::Kind::Tagged, U = R::Kind::Untagged;
    R cont;
    // Continuations with and without text; a bare "+" leaves the text empty.
    cont.kind = R::Kind::Continuation;
    cont.text = "Ready for literal";
    R contBare;
    contBare.kind = R::Kind::Continuation;

    // Lower-case status words and names are normalised ("no" becomes NO, "expunge" becomes
    // EXPUNGE), and a bare LF ends a line. Status text is kept verbatim, braces included. An
    // unclosed "[" is text, not a code. A literal+ "{2+}" needs no continuation. A 20-digit run
    // stays an atom, not a number.
    const GoodRow rows[] = {
        {"tagged ok", "A0001 OK LOGIN completed\r\n",
         status(T, "A0001", R::Status::Ok, "OK", {}, "LOGIN completed")},
        {"tagged no with code", "A2 no [TRYCREATE] Mailbox doesn't exist: Deleted\r\n",
         status(T, "A2", R::Status::No, "NO", "TRYCREATE", "Mailbox doesn't exist: Deleted")},
        {"tagged bad, bare LF", "A3 BAD Error in IMAP command\n",
         status(T, "A3", R::Status::Bad, "BAD", {}, "Error in IMAP command")},
        {"status text keeps {n}, quotes, parens", "A4 OK done {5} \"x\" (y\r\n",
         status(T, "A4", R::Status::Ok, "OK", {}, "done {5} \"x\" (y")},
        {"status without text", "* OK\r\n", status(U, {}, R::Status::Ok, "OK", {}, {})},
        {"greeting with capability code",
         "* OK [CAPABILITY IMAP4rev1 LITERAL+ AUTH=PLAIN] Dovecot ready.\r\n",
         status(U, {}, R::Status::Ok, "OK", "CAPABILITY IMAP4rev1 LITERAL+ AUTH=PLAIN",
                "Dovecot ready.")},
        {"unterminated code is text", "* OK [ALERT text\r\n",
         status(U, {}, R::Status::Ok, "OK", {}, "[ALERT text")},
        {"bye", "* BYE Logging out\r\n", status(U, {}, R::Status::Bye, "BYE", {}, "Logging out")},
        {"preauth", "* PREAUTH welcome\r\n",
         status(U, {}, R::Status::Preauth, "PREAUTH", {}, "welcome")},
        {"continuation", "+ Ready for literal\r\n", cont},
        {"bare continuation", "+\r\n", contBare},
        {"exists", "* 172 EXISTS\r\n", untagged(172, "EXISTS", {})},
        {"expunge lower case", "* 3 expunge\r\n", untagged(3, "EXPUNGE", {})},
        {"flags with backslashes", "* FLAGS (\\Answered \\Seen $Forwarded)\r\n",
         untagged(-1, "FLAGS", {list({V::atom("\\Answered"), V::atom("\\Seen"),
                                      V::atom("$Forwarded")})})},
        {"fetch size and flags", "* 12 FETCH (RFC822.SIZE 4423 FLAGS (\\Seen))\r\n",
         untagged(12, "FETCH", {list({V::atom("RFC822.SIZE"), V::number("4423"),
                                      V::atom("FLAGS"), list({V::atom("\\Seen")})})})},
        {"fetch literal with CR LF inside",
         "* 1 FETCH (RFC822.HEADER {22}\r\nSubject: a\r\nX: {3}\r\n\r\n)\r\n",
         untagged(1, "FETCH", {list({V::atom("RFC822.HEADER"),
                                     V::string("Subject: a\r\nX: {3}\r\n\r\n")})})},
        {"empty literal and literal+", "* 2 FETCH (BODY[TEXT] {0}\r\n X {2+}\r\nab)\r\n",
         untagged(2, "FETCH", {list({V::atom("BODY[TEXT]"), V::string(""), V::atom("X"),
                                     V::string("ab")})})},
        {"literal with NUL and 8-bit bytes",
         QByteArray("* 3 FETCH (RFC822 {4}\r\n\0\xff\r\x01)\r\n", 30),
         untagged(3, "FETCH", {list({V::atom("RFC822"),
                                     V::string(QByteArray("\0\xff\r\x01", 4))})})},
        {"section with spaces and parens stays one atom",
         "* 4 FETCH (BODY[HEADER.FIELDS (FROM TO)] \"x\")\r\n",
         untagged(4, "FETCH", {list({V::atom("BODY[HEADER.FIELDS (FROM TO)]"),
                                     V::string("x")})})},
        {"quoted escapes and NIL", "* LIST () NIL \"a\\\"b\\\\c\" nil \"NIL\"\r\n",
         untagged(-1, "LIST", {list({}), V::nil(), V::string("a\"b\\c"), V::nil(),
                               V::string("NIL")})},
        {"8-bit quoted string", "* X \"\xcf\xf0\xe8\xe2\xe5\xf2\"\r\n",
         untagged(-1, "X", {V::string("\xcf\xf0\xe8\xe2\xe5\xf2")})},
        {"nested lists and no spaces", "* X ((a)(b (c)))\"s\"\r\n",
         untagged(-1, "X", {list({list({V::atom("a")}), list({V::atom("b"), list({V::atom("c")})})}),
                            V::string("s")})},
        {"huge digit run is an atom", "* X 12345678901234567890\r\n",
         untagged(-1, "X", {V::atom("12345678901234567890")})},
        {"unknown untagged data", "* SEARCH 2 3 5\r\n",
         untagged(-1, "SEARCH", {V::number("2"), V::number("3"), V::number("5")})},
    };
    // Each row must give the same response and consume every byte both whole and byte by byte, so
    // no state may be lost between feeds.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome whole = feedWhole(row.input);
        ASSERT_EQ(whole.status, ImapParser::Status::Done) << whole.error.constData();
        EXPECT_EQ(whole.consumed, row.input.size());
        EXPECT_EQ(whole.response, row.expected);
        const Outcome bytes = feedBytes(row.input);
        ASSERT_EQ(bytes.status, ImapParser::Status::Done) << bytes.error.constData();
        EXPECT_EQ(bytes.consumed, row.input.size());
        EXPECT_EQ(bytes.response, row.expected);
    }
}

TEST(ImapParser, RejectsMalformedResponsesAtTheFaultyByte)
{
    struct Row {
        const char *name;
        QByteArray input;
        qsizetype errorAt;
    };
    // errorAt is the offset of the first byte that cannot be accepted. For "CR without LF", the
    // bytes "A1 OK x\r" fill offsets 0–7, and the "y" at 8 fails. An empty line fails at its LF,
    // offset 1.
    const Row rows[] = {
        {"empty line", "\r\n", 1},
        {"list before tag", "(a) OK\r\n", 0},
        {"string as tag", "\"a\" OK\r\n", 2},
        {"unbalanced close", "* X a)\r\n", 5},
        {"unbalanced open", "* X (a\r\n", 7},
        {"unterminated quote", "* X \"ab\r\n", 7},
        {"CR without LF", "A1 OK x\ry\r\n", 8},
        {"tagged without status", "A1 FETCH x\r\n", 11},
        {"untagged without name", "* \"x\"\r\n", 6},
        {"number without name", "* 5\r\n", 4},
        {"control byte in atom", QByteArray("* X a\0b\r\n", 9), 5},
        {"literal size with letters", "* X {1a}\r\nx\r\n", 6},
        {"literal size empty", "* X {}\r\n", 5},
        {"text after literal size", "* X {3} \r\nabc\r\n", 7},
        {"bracket runs to end of line", "* 1 FETCH (BODY[TEXT\r\n", 20},
    };
    // Both ways of feeding must stop at the same byte.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome whole = feedWhole(row.input);
        EXPECT_EQ(whole.status, ImapParser::Status::Error);
        EXPECT_EQ(whole.consumed, row.errorAt);
        EXPECT_FALSE(whole.error.isEmpty());
        const Outcome bytes = feedBytes(row.input);
        EXPECT_EQ(bytes.status, ImapParser::Status::Error);
        EXPECT_EQ(bytes.consumed, row.errorAt);
    }
}

TEST(ImapParser, BoundsLiteralsLinesDepthAndValueCount)
{
    // Small limits so each bound trips within a few bytes.
    ImapParser::Limits small;
    small.maxLiteral = 10;
    small.maxResponse = 30;
    small.maxLine = 20;
    small.maxDepth = 3;
    small.maxValues = 6;
    struct Row {
        const char *name;
        QByteArray input;
        ImapParser::Limits limits;
        qsizetype errorAt;
        const char *error;
    };
    // In "literal over the limit", "* X {11}" fails at the "}" at offset 7, once the size is
    // known. The many-digit size fails at 31, its thirteenth digit, before the brace. The deep
    // nesting fails at the fourth "(" at offset 7, past maxDepth 3. The second literal's
    // announcement fails at its "}" at 24, before its bytes arrive.
    const Row rows[] = {
        // A claim of 2 GB fails at its closing brace, before the line even ends.
        {"2 GB literal", "* 1 FETCH (RFC822 {2147483648}\r\n", {}, 29, "literal too large"},
        {"literal size of many digits", "* 1 FETCH (RFC822 {99999999999999999999999}\r\n", {},
         31, "literal too large"},
        {"literal over the limit", "* X {11}\r\n", small, 7, "literal too large"},
        {"literals over the response limit", "* X {10}\r\n0123456789 {10}\r\n0123456789\r\n",
         small, 24, "response too large"},
        {"long line", "* X aaaaaaaaaaaaaaaaaaaaaaaaa\r\n", small, 20, "response line too long"},
        {"deep nesting", "* X ((((a))))\r\n", small, 7, "lists nested too deeply"},
        {"too many values", "* X a b c d e\r\n", small, 13, "too many values in one response"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome whole = feedWhole(row.input, row.limits);
        EXPECT_EQ(whole.status, ImapParser::Status::Error);
        EXPECT_EQ(whole.consumed, row.errorAt);
        EXPECT_EQ(whole.error, QByteArray(row.error));
        // Byte by byte, only the failing offset is checked.
        const Outcome bytes = feedBytes(row.input, row.limits);
        EXPECT_EQ(bytes.consumed, row.errorAt);
    }
}

TEST(ImapParser, ReportsLiteralBytesOwedAndKeepsFollowingResponses)
{
    ImapParser p;
    const QByteArray head = "* 7 FETCH (RFC822.HEADER {11}\r\n";
    auto r = p.feed(head);
    EXPECT_EQ(r.status, ImapParser::Status::NeedMore);
    // 11 literal bytes are owed after the announcement; "From: a\r\n" delivers 9 of them, leaving
    // 2.
    EXPECT_EQ(p.literalRemaining(), 11);
    r = p.feed("From: a\r\n");
    EXPECT_EQ(p.literalRemaining(), 2);
    // The rest of the literal, the end of the response and the next response in one piece.
    const QByteArray tail = "\r\n)\r\nA5 OK Fetch completed.\r\n";
    r = p.feed(tail);
    ASSERT_EQ(r.status, ImapParser::Status::Done);
    // 5 = the last 2 literal bytes + ")" + CR LF. The bytes of the tagged OK are left unconsumed
    // for the caller to feed again.
    EXPECT_EQ(r.consumed, 5);
    EXPECT_EQ(p.literalRemaining(), 0);
    const ImapResponse fetch = p.takeResponse();
    // Item names are matched without regard to case; an absent item gives nullptr.
    ASSERT_NE(fetch.fetchItem("rfc822.header"), nullptr);
    EXPECT_EQ(fetch.fetchItem("RFC822.HEADER")->text, "From: a\r\n\r\n");
    EXPECT_EQ(fetch.fetchItem("RFC822.SIZE"), nullptr);

    // The caller must re-feed from the consumed offset to get the next response.
    r = p.feed(QByteArrayView(tail).sliced(5));
    ASSERT_EQ(r.status, ImapParser::Status::Done);
    const ImapResponse ok = p.takeResponse();
    EXPECT_EQ(ok.tag, "A5");
    EXPECT_EQ(ok.status, ImapResponse::Status::Ok);
}

TEST(ImapParser, RefusesInputAfterAnErrorUntilReset)
{
    ImapParser p;
    // After an error, the parser refuses everything, consuming 0 bytes, until reset() clears it.
    EXPECT_EQ(p.feed("* X )\r\n").status, ImapParser::Status::Error);
    const auto again = p.feed("* 1 EXISTS\r\n");
    EXPECT_EQ(again.status, ImapParser::Status::Error);
    EXPECT_EQ(again.consumed, 0);
    p.reset();
    ASSERT_EQ(p.feed("* 1 EXISTS\r\n").status, ImapParser::Status::Done);
    EXPECT_EQ(p.takeResponse().name, "EXISTS");
}
