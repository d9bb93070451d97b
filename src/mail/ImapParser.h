// The IMAP response tokenizer: fed the server's bytes in any pieces, it answers need-more,
// done (one complete response) or error. It never reads the network and every input is
// bounded (line length, literal size, response size, nesting depth, value count).
#pragma once
#include "mail/ImapResponse.h"

#include <QByteArray>
#include <QByteArrayView>

namespace qf {

class ImapParser {
public:
    struct Limits {
        qint64 maxLiteral = 64 * 1024 * 1024;   // one {n} literal
        qint64 maxResponse = 80 * 1024 * 1024;  // all bytes of one response, literals included
        qint64 maxLine = 1024 * 1024;           // bytes of one line outside literals
        int maxDepth = 40;                      // nested parentheses
        int maxValues = 500000;                 // atoms, strings and lists in one response
    };

    enum class Status { NeedMore, Done, Error };
    struct Result {
        Status status;
        qsizetype consumed;   // bytes of the input taken (for Done: through the final LF)
    };

    ImapParser();
    explicit ImapParser(const Limits &limits);

    // Takes bytes up to the end of the current response. After Done, takeResponse() hands
    // it over; bytes not consumed belong to the next response. After Error the parser
    // refuses input until reset().
    Result feed(QByteArrayView data);

    // Bytes still owed to the literal being read; the caller reads exactly that many
    // instead of a line. 0 outside a literal.
    qint64 literalRemaining() const { return state_ == State::LiteralData ? literalLeft_ : 0; }

    // The caller has read and dropped the literalRemaining() bytes itself: the literal
    // becomes a Skipped value and the response goes on after it. False outside a literal
    // or when the response cannot take another value.
    bool skipLiteral();

    ImapResponse takeResponse();   // after Done; the parser is then ready for the next one
    const QByteArray &errorText() const { return error_; }
    void reset();

private:
    enum class State {
        Token, Atom, Quoted, QuotedEscape, LiteralSize, LiteralCR, LiteralLF, LiteralData,
        TextStart, Text, LineLF, Done, Error
    };

    bool step(char c);          // one byte outside literal data; false on error
    bool fail(const char *why);
    bool finishValue(ImapValue &&value);
    bool finishAtom();
    bool openList();
    bool closeList();
    bool endOfLine();
    bool buildResponse();

    Limits limits_;
    State state_ = State::Token;
    std::vector<std::vector<ImapValue>> stack_;   // [0] = top level, then open lists
    QByteArray token_;            // atom, quoted string, literal or text being read
    int bracketDepth_ = 0;        // inside "[...]" of an atom such as BODY[HEADER.FIELDS (A)]
    qint64 literalLeft_ = 0;
    int literalDigits_ = 0;
    bool literalPlus_ = false;
    qint64 lineBytes_ = 0;
    qint64 responseBytes_ = 0;
    int valueCount_ = 0;
    int topCount_ = 0;            // top-level values finished so far
    ImapResponse::Status status_ = ImapResponse::Status::None;
    bool continuation_ = false;
    QByteArray text_;
    ImapResponse response_;
    QByteArray error_;
};

} // namespace qf
