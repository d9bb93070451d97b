#include "review/logic/HtmlToText.h"

#include "platform/Codec.h"

#include <QByteArrayList>
#include <QByteArrayView>
#include <QString>

namespace qf {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAlnum(char c)
{
    return isAlpha(c) || (c >= '0' && c <= '9');
}

QByteArray lower(QByteArrayView t)
{
    QByteArray out = t.toByteArray();
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// Tags that end a line of text.
bool isBlock(const QByteArray &name)
{
    static const char *const names[] = {"div", "li", "tr", "table", "ul", "ol", "dl", "dt", "dd",
                                        "blockquote", "hr", "pre", "address", "center", "form",
                                        "fieldset", "section", "article", "header", "footer",
                                        "nav", "aside", "main", "caption", "tbody", "thead", "tfoot"};
    for (const char *n : names)
        if (name == n)
            return true;
    return false;
}

// Tags that stand apart from the text around them by an empty line.
bool isParagraph(const QByteArray &name)
{
    return name == "p" || (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6');
}

// Named references: those mail carries; any other character comes as a number.
struct Named {
    const char *name;
    char32_t code;
};
constexpr Named kNamed[] = {
    {"nbsp", 0xA0},   {"amp", '&'},      {"lt", '<'},       {"gt", '>'},       {"quot", '"'},
    {"apos", '\''},   {"laquo", 0xAB},   {"raquo", 0xBB},   {"mdash", 0x2014}, {"ndash", 0x2013},
    {"hellip", 0x2026}, {"copy", 0xA9},  {"reg", 0xAE},     {"trade", 0x2122}, {"euro", 0x20AC},
    {"bull", 0x2022}, {"middot", 0xB7},  {"deg", 0xB0},     {"plusmn", 0xB1},  {"times", 0xD7},
    {"sect", 0xA7},   {"para", 0xB6},    {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C},
    {"rdquo", 0x201D}, {"bdquo", 0x201E}, {"sbquo", 0x201A}, {"shy", 0xAD},    {"ensp", 0x2002},
    {"emsp", 0x2003}, {"thinsp", 0x2009}, {"zwnj", 0x200C}, {"zwj", 0x200D},   {"numero", 0x2116},
};

class Writer {
public:
    explicit Writer(qsizetype reserve) { out_.reserve(reserve); }

    // Text: white space collapses to one space between words, except inside <pre>.
    void text(char c)
    {
        if (pre_ > 0) {
            if (c == '\r')
                return;
            if (c == '\n') {
                lineBreak();
                return;
            }
            put(c);
            return;
        }
        if (isSpace(c)) {
            space_ = true;
            return;
        }
        put(c);
    }
    void character(char32_t code)
    {
        if (code == 0xA0 || code == 0x2002 || code == 0x2003 || code == 0x2009) {
            put(' ');   // a space that does not collapse
            return;
        }
        if (code == 0xAD || code == 0x200C || code == 0x200D)
            return;
        const QByteArray bytes = code < 0x80 ? QByteArray(1, char(code)) : toWin1251(QString::fromUcs4(&code, 1));
        for (char c : bytes)
            put(c);
    }
    void lineBreak()
    {
        breaks_ = breaks_ + 1;
        space_ = false;
        flushBreaks(false);
    }
    // At least `lines` line ends before the next text (1: a new line, 2: an empty line).
    void block(int lines)
    {
        space_ = false;
        if (wanted_ < lines)
            wanted_ = lines;
    }
    void cellGap() { space_ = true; }
    void enterPre(bool on) { pre_ = qMax(0, pre_ + (on ? 1 : -1)); }
    QByteArray take() { return std::move(out_); }

private:
    void put(char c)
    {
        flushBreaks(true);
        if (space_ && !atLineStart())
            out_ += ' ';
        space_ = false;
        out_ += c;
    }
    bool atLineStart() const { return out_.isEmpty() || out_.endsWith('\n'); }
    void flushBreaks(bool beforeText)
    {
        if (beforeText && wanted_ > 0 && !out_.isEmpty()) {
            // Line ends already written count; an empty line at most.
            int have = 0;
            for (qsizetype i = out_.size(); i >= 2 && have < 2 && out_[i - 1] == '\n' && out_[i - 2] == '\r'; i -= 2)
                ++have;
            for (int k = have; k < wanted_; ++k)
                out_ += "\r\n";
        }
        if (beforeText || breaks_ > 0)
            wanted_ = 0;
        for (; breaks_ > 0; --breaks_)
            out_ += "\r\n";
    }

    QByteArray out_;
    bool space_ = false;
    int wanted_ = 0;
    int breaks_ = 0;
    int pre_ = 0;
};

// The end of the tag opened at `lt` ("<" ... ">", quoted attribute values may hold ">"), or -1.
qsizetype tagEnd(QByteArrayView t, qsizetype lt)
{
    char quote = 0;
    for (qsizetype i = lt + 1; i < t.size(); ++i) {
        const char c = t[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            // A quote opens a value only after "="; elsewhere it is text of a broken tag.
            qsizetype k = i - 1;
            while (k > lt && isSpace(t[k]))
                --k;
            if (t[k] == '=')
                quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return -1;
}

// Whether `t` holds `word` (lower case) at `at`, case ignored, not followed by a letter or digit.
bool tagNameAt(QByteArrayView t, qsizetype at, QByteArrayView word)
{
    if (at + word.size() > t.size())
        return false;
    for (qsizetype k = 0; k < word.size(); ++k) {
        char c = t[at + k];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != word[k])
            return false;
    }
    return at + word.size() == t.size() || !isAlnum(t[at + word.size()]);
}

// The first "<" + `prefix` + `name` from `from` (a tag of that name), or -1.
qsizetype findTag(QByteArrayView t, qsizetype from, QByteArrayView prefix, const QByteArray &name)
{
    for (qsizetype at = t.indexOf('<', from); at >= 0; at = t.indexOf('<', at + 1))
        if (t.sliced(at + 1).startsWith(prefix) && tagNameAt(t, at + 1 + prefix.size(), name))
            return at;
    return -1;
}

// The position after the closing tag `</name ...>` from `from`; -1 when none.
qsizetype afterClosing(QByteArrayView t, qsizetype from, const QByteArray &name)
{
    const qsizetype at = findTag(t, from, "/", name);
    if (at < 0)
        return -1;
    const qsizetype gt = t.indexOf('>', at);
    return gt < 0 ? t.size() : gt + 1;
}

// A character reference at `amp`: its code and length, or length 0 when it is none.
std::pair<char32_t, qsizetype> reference(QByteArrayView t, qsizetype amp)
{
    const qsizetype limit = qMin(t.size(), amp + 12);
    qsizetype i = amp + 1;
    if (i < limit && t[i] == '#') {
        ++i;
        const bool hex = i < limit && (t[i] == 'x' || t[i] == 'X');
        if (hex)
            ++i;
        const qsizetype digits = i;
        char32_t code = 0;
        for (; i < limit; ++i) {
            const char c = t[i];
            const int v = c >= '0' && c <= '9' ? c - '0'
                          : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                        : -1;
            if (v < 0)
                break;
            code = code * (hex ? 16 : 10) + char32_t(v);
            if (code > 0x10FFFF)
                return {0, 0};
        }
        if (i == digits)
            return {0, 0};
        if (i < t.size() && t[i] == ';')
            ++i;
        if (code == 0 || (code >= 0xD800 && code <= 0xDFFF))
            code = 0xFFFD;
        return {code, i - amp};
    }
    while (i < limit && isAlnum(t[i]))
        ++i;
    if (i == amp + 1 || i >= t.size() || t[i] != ';')
        return {0, 0};
    const QByteArrayView name = t.sliced(amp + 1, i - amp - 1);
    for (const Named &n : kNamed)
        if (name == QByteArrayView(n.name))
            return {n.code, i + 1 - amp};
    // Upper-case forms of the common ones (&NBSP; &AMP;) as old mailers write them.
    const QByteArray low = lower(name);
    for (const Named &n : kNamed)
        if (low == n.name && (low == "nbsp" || low == "amp" || low == "lt" || low == "gt" || low == "quot"))
            return {n.code, i + 1 - amp};
    return {0, 0};
}

} // namespace

QByteArray HtmlToText(const QByteArray &html)
{
    const QByteArrayView t(html);
    const qsizetype n = t.size();
    Writer out(n / 2 + 64);
    // Elements whose end was looked for and not found: no later search can find it either.
    QByteArrayList unclosed;
    qsizetype i = 0;
    while (i < n) {
        const char c = t[i];
        if (c == '&') {
            const auto [code, length] = reference(t, i);
            if (length > 0) {
                out.character(code);
                i += length;
                continue;
            }
            out.text(c);
            ++i;
            continue;
        }
        if (c != '<') {
            out.text(c);
            ++i;
            continue;
        }
        // A comment, a declaration or a processing instruction: dropped whole.
        if (t.sliced(i).startsWith("<!--")) {
            const qsizetype end = html.indexOf("-->", i + 4);
            i = end < 0 ? n : end + 3;
            continue;
        }
        const char next = i + 1 < n ? t[i + 1] : '\0';
        if (next != '/' && next != '!' && next != '?' && !isAlpha(next)) {
            out.text(c);   // "a < b": text, not a tag
            ++i;
            continue;
        }
        const qsizetype end = tagEnd(t, i);
        if (end < 0) {
            // A tag never closed: the rest is shown as it is.
            for (; i < n; ++i)
                out.text(t[i]);
            break;
        }
        const bool closing = next == '/';
        qsizetype nameEnd = i + (closing ? 2 : 1);
        const qsizetype nameStart = nameEnd;
        while (nameEnd < end && (isAlnum(t[nameEnd]) || t[nameEnd] == '-' || t[nameEnd] == ':'))
            ++nameEnd;
        const QByteArray name = lower(t.sliced(nameStart, nameEnd - nameStart));
        const bool selfClosed = t[end - 1] == '/';
        i = end + 1;

        if (!closing && !selfClosed && (name == "style" || name == "script" || name == "head"
                                        || name == "title" || name == "template")) {
            // Their contents are no text of the letter.
            qsizetype after = unclosed.contains(name) ? -1 : afterClosing(t, i, name);
            if (after < 0 && !unclosed.contains(name))
                unclosed << name;
            if (after < 0 && name == "head") {
                // A head left open ends where the body begins.
                const qsizetype body = unclosed.contains("body") ? -1 : findTag(t, i, "", "body");
                if (body < 0 && !unclosed.contains("body"))
                    unclosed << "body";
                after = body < 0 ? i : body;
            }
            i = after < 0 ? n : after;
            continue;
        }
        if (name == "br") {
            out.lineBreak();
        } else if (isParagraph(name)) {
            out.block(2);
        } else if (isBlock(name)) {
            out.block(1);
            if (name == "pre")
                out.enterPre(!closing);
            if (name == "li" && !closing) {
                out.text('-');
                out.text(' ');
            }
        } else if (name == "td" || name == "th") {
            out.cellGap();
        }
    }
    return "..::: HTML text :::..\r\n" + out.take() + "*** HTML text ***";
}

} // namespace qf
