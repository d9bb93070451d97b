// The viewer's text of a message body: a single text part decoded, or the walk over the lines
// of a multipart body that shows each text part and lists each attachment by type and name.
#pragma once
#include <QByteArray>
#include <QByteArrayList>

#include <deque>
#include <stdexcept>
#include <vector>

namespace qf {

// A failure of the multipart walk (lines run out, a missing boundary, a part list that does
// not fit the body). The viewer still shows what was appended before it.
struct MimeWalkError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A MIME part of a message: what the walk needs of its header.
struct MimePart {
    QByteArray contentType;        // unfolded Content-Type value; empty when absent
    QByteArray transferEncoding;   // Content-Transfer-Encoding value
    int headerLines = 0;           // lines of the part's header block, folded lines counted
    bool operator==(const MimePart &) const = default;
};

// The parts of a whole message in the order they appear, a nested multipart container
// listed before its own parts; the message itself is not a part. Bounded in depth and count.
std::vector<MimePart> ParseMimeParts(const QByteArray &message);

// The lines of a text (CR LF, LF or CR ends a line; a final line break makes no empty line).
QByteArrayList SplitLines(const QByteArray &text);
// The lines each followed by CR LF.
QByteArray JoinLines(const QByteArrayList &lines);
// The message's body: the lines after the header lines and the blank line after them.
QByteArray BodyAfterHeader(const QByteArray &message, int headerLines);
int CountLines(const QByteArray &text);

// "--" + the boundary parameter of a Content-Type value. Throws MimeWalkError without one.
QByteArray DelimiterOf(const QByteArray &contentType);
// The six characters after "charset=" (the decoder's charset hint); empty without one.
QByteArray CharsetHintOf(const QByteArray &contentType);

// A text body decoded for display: KOI8-R, KOI8-U, Windows-1251 and unnamed charsets through
// the header decoder with the hints of `contentType` and `transferEncoding`; any other charset
// Qt knows (UTF-8 most of all) decoded from its transfer encoding and converted to
// Windows-1251. HTML goes through HtmlToText. A bad base64 body throws SessionError.
QByteArray DecodeTextBody(const QByteArray &body, const QByteArray &contentType,
                          const QByteArray &transferEncoding);

// The walk over a multipart body. Each step appends lines to `text` (joined with CR LF).
class MimeWalker {
public:
    static constexpr int kMaxDepth = 32;

    MimeWalker(const QByteArray &bodyText, std::vector<MimePart> parts, QByteArray headerCharset);

    // The whole walk for the message's Content-Type `contentType`. Throws MimeWalkError (or
    // SessionError from a text part's base64); text() keeps what was appended before.
    void run(const QByteArray &contentType);
    // Handles part `a`, consuming its lines; returns the index of the last part handled.
    int WalkMimePart(int a, const QByteArray &delimiter);

    QByteArray text() const { return out_.join("\r\n"); }

private:
    void dropFront(qsizetype count);
    qsizetype firstLineWith(const QByteArray &d) const;   // -1: none
    void dropUntil(const QByteArray &d);   // until the first line holds d or one is left

    std::deque<QByteArray> lines_;
    std::vector<MimePart> parts_;
    QByteArray headerCharset_;
    QByteArrayList out_;
    int depth_ = 0;
};

} // namespace qf
