/*
 * Parses server output byte by byte into one ImapResponse at a time. feed() takes any chunk and
 * runs each byte through step(), except literal data, which is copied in bulk. It reports Done
 * with the bytes used, NeedMore, or Error, and takeResponse() then moves the result out and resets
 * for the next response. Values collect in stack_: the bottom list holds the top-level values and
 * each further list an open parenthesis. The first top-level value is the tag, and a status word
 * as the second switches to free-text mode, all within the line, response, literal, value and
 * nesting limits.
 */
#include "mail/ImapParser.h"

#include <algorithm>

namespace qf {

namespace {

// Covers the C0 range and DEL, which are refused in tokens and atoms.
bool isControl(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

// Ends an atom outside brackets (RFC 3501 section 9, atom-specials as far as they
// separate tokens on the wire).
bool endsAtom(char c)
{
    // [ and ] are not here, so a section such as BODY[HEADER] stays one atom.
    return c == ' ' || c == '(' || c == ')' || c == '\r' || c == '\n' || c == '"' || c == '{';
}

// The comparison ignores case; any other word, such as FETCH or CAPABILITY, gives None, and the
// line goes on as values.
ImapResponse::Status statusWord(const QByteArray &atom)
{
    const QByteArray up = atom.toUpper();
    if (up == "OK")
        return ImapResponse::Status::Ok;
    if (up == "NO")
        return ImapResponse::Status::No;
    if (up == "BAD")
        return ImapResponse::Status::Bad;
    if (up == "PREAUTH")
        return ImapResponse::Status::Preauth;
    if (up == "BYE")
        return ImapResponse::Status::Bye;
    return ImapResponse::Status::None;
}

// Twelve digits keep literalLeft_ below 10^12, so the decimal accumulation cannot overflow a
// qint64 before the maxLiteral check at the closing brace.
constexpr int kMaxLiteralDigits = 12;   // more digits than any literal we would accept
// A claimed literal reserves at most 64 KiB up front; larger ones grow as their bytes arrive.
constexpr qint64 kLiteralReserve = 64 * 1024;

} // namespace

ImapParser::ImapParser() : ImapParser(Limits{}) {}

ImapParser::ImapParser(const Limits &limits) : limits_(limits)
{
    reset();
}

// This works only while literal bytes are being read: what was gathered is freed, literalLeft_ is
// zeroed, and a Skipped value takes the literal's place. It returns false in any other state.
bool ImapParser::skipLiteral()
{
    if (state_ != State::LiteralData)
        return false;
    literalLeft_ = 0;
    token_.clear();
    token_.squeeze();
    state_ = State::Token;
    return finishValue(ImapValue::skipped());
}

void ImapParser::reset()
{
    state_ = State::Token;
    stack_.clear();
    stack_.emplace_back();
    token_.clear();
    bracketDepth_ = 0;
    literalLeft_ = 0;
    literalDigits_ = 0;
    literalPlus_ = false;
    lineBytes_ = 0;
    responseBytes_ = 0;
    valueCount_ = 0;
    topCount_ = 0;
    status_ = ImapResponse::Status::None;
    continuation_ = false;
    text_.clear();
    response_ = ImapResponse();
    error_.clear();
}

ImapResponse ImapParser::takeResponse()
{
    ImapResponse r = std::move(response_);
    reset();
    return r;
}

ImapParser::Result ImapParser::feed(QByteArrayView data)
{
    // A feed after Done that was not preceded by takeResponse() drops the finished response.
    if (state_ == State::Done)
        reset();
    // An error stays until reset(), and no byte counts as used.
    if (state_ == State::Error)
        return {Status::Error, 0};

    const char *p = data.data();
    const qsizetype size = data.size();
    qsizetype i = 0;
    while (i < size) {
        if (state_ == State::LiteralData) {
            // Literal bytes bypass step() and the per-byte limits; their length was already added
            // to responseBytes_ when the size line ended.
            const qint64 n = std::min<qint64>(literalLeft_, size - i);
            token_.append(p + i, n);
            i += n;
            literalLeft_ -= n;
            if (literalLeft_ == 0) {
                state_ = State::Token;
                if (!finishValue(ImapValue::string(std::exchange(token_, {}))))
                    return {Status::Error, i};
            }
            continue;
        }
        // On failure, the returned count stops before the offending byte.
        if (++responseBytes_ > limits_.maxResponse) {
            fail("response too large");
            return {Status::Error, i};
        }
        if (++lineBytes_ > limits_.maxLine) {
            fail("response line too long");
            return {Status::Error, i};
        }
        if (!step(p[i]))
            return {Status::Error, i};
        ++i;
        // Returning right after the final LF leaves the rest of data to the caller. Fed "* OK
        // hi\r\nA1 ...", this gives Done with 9.
        if (state_ == State::Done)
            return {Status::Done, i};
    }
    return {Status::NeedMore, i};
}

bool ImapParser::fail(const char *why)
{
    state_ = State::Error;
    error_ = why;
    return false;
}

bool ImapParser::step(char c)
{
    switch (state_) {
    case State::Token:
        switch (c) {
        case ' ':
            return true;
        case '\r':
            state_ = State::LineLF;
            return true;
        case '\n':
            return endOfLine();
        case '(':
            return openList();
        case ')':
            return closeList();
        case '"':
            token_.clear();
            state_ = State::Quoted;
            return true;
        case '{':
            literalLeft_ = 0;
            literalDigits_ = 0;
            literalPlus_ = false;
            state_ = State::LiteralSize;
            return true;
        default:
            if (isControl(c))
                return fail("control character outside a string");
            // Only the first character of a response can open a continuation; a + later on starts
            // an ordinary atom.
            if (c == '+' && topCount_ == 0 && stack_.size() == 1) {
                // RFC 3501 section 7.5: "+" and free text ask for the rest of a command.
                continuation_ = true;
                topCount_ = 1;
                state_ = State::TextStart;
                return true;
            }
            token_.clear();
            token_.append(c);
            bracketDepth_ = c == '[' ? 1 : 0;
            state_ = State::Atom;
            return true;
        }

    case State::Atom:
        // Inside brackets, spaces, parentheses and quotes belong to the atom, so
        // BODY[HEADER.FIELDS (FROM TO)] is one token.
        if (bracketDepth_ > 0) {
            if (c == '\r' || c == '\n')
                return fail("unterminated [ in an atom");
            if (isControl(c))
                return fail("control character in an atom");
            if (c == '[' && ++bracketDepth_ > limits_.maxDepth)
                return fail("brackets nested too deeply");
            if (c == ']')
                --bracketDepth_;
            token_.append(c);
            return true;
        }
        // The ending character is processed again in Token state, so a ( or CR right after an atom
        // still takes effect.
        if (endsAtom(c))
            return finishAtom() && step(c);
        if (isControl(c))
            return fail("control character in an atom");
        if (c == '[')
            bracketDepth_ = 1;
        token_.append(c);
        return true;

    case State::Quoted:
        if (c == '\\') {
            state_ = State::QuotedEscape;
            return true;
        }
        if (c == '"') {
            state_ = State::Token;
            return finishValue(ImapValue::string(std::exchange(token_, {})));
        }
        if (c == '\r' || c == '\n')
            return fail("unterminated quoted string");
        token_.append(c);
        return true;

    case State::QuotedEscape:
        if (c == '\r' || c == '\n')
            return fail("unterminated quoted string");
        token_.append(c);
        state_ = State::Quoted;
        return true;

    case State::LiteralSize:
        // Digits are accepted only before a +, which marks a non-synchronising literal such as
        // {5+}.
        if (c >= '0' && c <= '9' && !literalPlus_) {
            if (++literalDigits_ > kMaxLiteralDigits)
                return fail("literal too large");
            literalLeft_ = literalLeft_ * 10 + (c - '0');
            return true;
        }
        if (c == '+' && literalDigits_ > 0 && !literalPlus_) {
            literalPlus_ = true;
            return true;
        }
        if (c == '}' && literalDigits_ > 0) {
            // Checked before a byte of it is stored: a claim of gigabytes costs nothing.
            if (literalLeft_ > limits_.maxLiteral)
                return fail("literal too large");
            // responseBytes_ already counts the bytes up to the brace, so this refuses a literal
            // that would take the whole response past its bound.
            if (responseBytes_ + literalLeft_ > limits_.maxResponse)
                return fail("response too large");
            state_ = State::LiteralCR;
            return true;
        }
        return fail("malformed literal size");

    // A bare LF after the brace is accepted too, by falling through to the LF case.
    case State::LiteralCR:
        if (c == '\r') {
            state_ = State::LiteralLF;
            return true;
        }
        [[fallthrough]];
    case State::LiteralLF:
        if (c != '\n')
            return fail("literal size not at the end of a line");
        responseBytes_ += literalLeft_;
        // The literal's length is counted once here. A literal ends the line, so the line count
        // starts again for the text after it.
        lineBytes_ = 0;
        token_.clear();
        token_.reserve(std::min(literalLeft_, kLiteralReserve));
        // A {0} literal is finished here, since no data byte would ever arrive to end it.
        if (literalLeft_ == 0) {
            state_ = State::Token;
            return finishValue(ImapValue::string({}));
        }
        state_ = State::LiteralData;
        return true;

    case State::TextStart:
        state_ = State::Text;
        // One space after the status word or + is dropped; any other character starts the text.
        if (c == ' ')
            return true;
        return step(c);

    case State::Text:
        if (c == '\r') {
            state_ = State::LineLF;
            return true;
        }
        if (c == '\n')
            return endOfLine();
        text_.append(c);
        return true;

    case State::LineLF:
        if (c != '\n')
            return fail("CR not followed by LF");
        return endOfLine();

    case State::LiteralData:
    case State::Done:
    case State::Error:
        break;
    }
    // feed() never hands a byte to step() in LiteralData, Done or Error, so reaching this line
    // means a call was made out of order.
    return fail("parser misuse");
}

bool ImapParser::finishAtom()
{
    QByteArray t = std::exchange(token_, {});
    state_ = State::Token;
    // Up to 18 digits fit a qint64, so 4294967295 becomes a Number; longer runs of digits stay
    // atoms.
    const bool digits = t.size() <= 18
        && std::all_of(t.cbegin(), t.cend(), [](char ch) { return ch >= '0' && ch <= '9'; });
    if (digits)
        return finishValue(ImapValue::number(t));
    if (t.size() == 3 && t.compare("NIL", Qt::CaseInsensitive) == 0)
        return finishValue(ImapValue::nil());
    return finishValue(ImapValue::atom(t));
}

bool ImapParser::finishValue(ImapValue &&value)
{
    if (++valueCount_ > limits_.maxValues)
        return fail("too many values in one response");
    if (stack_.size() == 1) {
        // The tag or * must be an atom or a number; a string or list as the first value is
        // refused.
        if (topCount_ == 0 && value.type != ImapValue::Type::Atom
            && value.type != ImapValue::Type::Number)
            return fail("response does not begin with a tag");
        ++topCount_;
        // Example: in "A1 OK done" the second value OK sets Ok and the rest becomes text. In "* 5
        // FETCH (...)" the second value is a number, and parsing goes on.
        if (topCount_ == 2 && value.type == ImapValue::Type::Atom) {
            status_ = statusWord(value.text);
            if (status_ != ImapResponse::Status::None)
                state_ = State::TextStart;   // RFC 3501 section 7.1: resp-text follows
        }
    }
    stack_.back().push_back(std::move(value));
    return true;
}

bool ImapParser::openList()
{
    if (stack_.size() == 1 && topCount_ == 0)
        return fail("response does not begin with a tag");
    // The check is made before pushing, with the bottom list counted, so at most maxDepth lists
    // are open at once.
    if (static_cast<int>(stack_.size()) > limits_.maxDepth)
        return fail("lists nested too deeply");
    stack_.emplace_back();
    return true;
}

bool ImapParser::closeList()
{
    if (stack_.size() == 1)
        return fail("unbalanced )");
    std::vector<ImapValue> items = std::move(stack_.back());
    stack_.pop_back();
    return finishValue(ImapValue::list(std::move(items)));
}

bool ImapParser::endOfLine()
{
    // A line may end only with every list closed and at least one value read.
    if (stack_.size() > 1)
        return fail("unbalanced (");
    if (topCount_ == 0)
        return fail("empty response line");
    if (!buildResponse())
        return false;
    state_ = State::Done;
    return true;
}

bool ImapParser::buildResponse()
{
    ImapResponse r;
    auto &top = stack_.front();
    r.status = status_;
    if (continuation_) {
        r.kind = ImapResponse::Kind::Continuation;
    } else if (top.front().text == "*") {
        r.kind = ImapResponse::Kind::Untagged;
        size_t rest = 0;
        if (status_ != ImapResponse::Status::None) {
            r.name = top[1].text.toUpper();
            rest = 2;
        } else if (top.size() >= 3 && top[1].type == ImapValue::Type::Number
                   && top[2].type == ImapValue::Type::Atom) {
            r.number = top[1].toNumber();
            r.name = top[2].text.toUpper();
            rest = 3;
        } else if (top.size() >= 2 && top[1].type == ImapValue::Type::Atom) {
            r.name = top[1].text.toUpper();
            rest = 2;
        } else {
            return fail("untagged response without a name");
        }
        r.values.assign(std::make_move_iterator(top.begin() + rest),
                        std::make_move_iterator(top.end()));
    } else {
        // A tagged reply needs a status word, which also becomes its name. status_ is set only
        // from the second value, so top[1] exists.
        r.kind = ImapResponse::Kind::Tagged;
        r.tag = top.front().text;
        if (status_ != ImapResponse::Status::Ok && status_ != ImapResponse::Status::No
            && status_ != ImapResponse::Status::Bad)
            return fail("tagged response without OK, NO or BAD");
        r.name = top[1].text.toUpper();
    }
    // RFC 3501 section 7.1: resp-text = ["[" resp-text-code "]" SP] text
    if (text_.startsWith('[')) {
        const qsizetype close = text_.indexOf(']');
        if (close > 0) {
            r.code = text_.mid(1, close - 1);
            text_.remove(0, close + 1);
            if (text_.startsWith(' '))
                text_.remove(0, 1);
        }
    }
    r.text = std::move(text_);
    response_ = std::move(r);
    return true;
}

} // namespace qf
