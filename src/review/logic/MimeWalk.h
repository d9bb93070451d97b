// The viewer's text of a message body: a single text part decoded, or the walk over the lines
// of a multipart body that shows each text part and lists each attachment by type and name.
// The walk reads the body in place (a cursor over one buffer, no copy per line), and the text
// it shows is capped, so a message of tens of megabytes costs a small multiple of its size.
#pragma once
#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>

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
    QByteArray disposition;        // unfolded Content-Disposition value
    bool operator==(const MimePart &) const = default;
};

// The most text the viewer shows of one message; the rest is left out with a line saying so.
constexpr qsizetype kMaxShownText = 1 << 20;

// The parts of a whole message in the order they appear, a nested multipart container
// listed before its own parts; the message itself is not a part. Bounded in depth and count.
std::vector<MimePart> ParseMimeParts(const QByteArray &message);

// The lines of a text (CR LF, LF or CR ends a line; a final line break makes no empty line).
QByteArrayList SplitLines(const QByteArray &text);
// The lines each followed by CR LF.
QByteArray JoinLines(const QByteArrayList &lines);
// The text's lines each followed by CR LF, in one pass: JoinLines(SplitLines(text)).
QByteArray NormalizeLines(QByteArrayView text);
// The message's body: the lines after the header lines and the blank line after them.
QByteArray BodyAfterHeader(const QByteArray &message, int headerLines);
int CountLines(const QByteArray &text);

// "--" + the boundary parameter of a Content-Type value. Throws MimeWalkError without one.
QByteArray DelimiterOf(const QByteArray &contentType);
// The six characters after "charset=" (the decoder's charset hint); empty without one.
QByteArray CharsetHintOf(const QByteArray &contentType);

// The file name of an attachment, decoded to Windows-1251: the RFC 2231 form (`name*`,
// `name*0*`, ... with its charset) or the plain `name` of Content-Type, else the `filename`
// of Content-Disposition; encoded words (RFC 2047) in it decoded. Empty without one.
QByteArray AttachmentName(const MimePart &part, const QByteArray &headerCharset);

// A text body decoded for display: its transfer encoding undone (quoted-printable soft line
// breaks joined), its charset converted to Windows-1251 (none named: taken as it is); HTML
// through HtmlToText. At most `maxShown` bytes are kept, the rest left out with a line that
// says so. A bad base64 body throws SessionError.
QByteArray DecodeTextBody(QByteArrayView body, const QByteArray &contentType,
                          const QByteArray &transferEncoding, qsizetype maxShown = kMaxShownText);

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
    void dropLines(qsizetype count);
    qsizetype lineStartOf(qsizetype at) const;
    void dropUntil(const QByteArray &d);   // until the first line holds d or one is left
    void append(const QByteArray &line);

    QByteArray body_;      // every line ends in CR LF
    qsizetype pos_ = 0;    // start of the first line not consumed yet
    std::vector<MimePart> parts_;
    QByteArray headerCharset_;
    QByteArrayList out_;
    qsizetype shown_ = 0;
    int depth_ = 0;
};

} // namespace qf
