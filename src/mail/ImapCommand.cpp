/*
 * Builds one IMAP command as a list of text lines split at each literal, with a matching list of
 * trace lines and the literal bytes that go between them. The constructor puts the command name on
 * the first line, and each builder call appends one argument after a space. A literal ends the
 * current line and opens a fresh, empty one. Values are checked for CR, LF and NUL before anything
 * is appended, so a call that throws leaves the command as it was. wire() joins lines and literals
 * in sending order.
 */
#include "mail/ImapCommand.h"

#include "mail/SessionError.h"
#include "platform/Codec.h"

namespace qf {

namespace {

void refuseLineBreaks(const QByteArray &value, const char *what)
{
    if (value.contains('\r') || value.contains('\n') || value.contains('\0'))
        throw SessionError(SessionError::Kind::Usage,
                           QByteArray(what) + " holds CR, LF or NUL and cannot be sent");
}

// RFC 3501 section 4.3: a quoted string carries 7-bit characters except CR and LF, with
// "\" before a quote or a backslash.
bool quotable(const QByteArray &value)
{
    // Only the 8-bit test is made here; string() has already refused CR, LF and NUL before it
    // asks.
    for (char c : value) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

QByteArray quote(const QByteArray &value)
{
    QByteArray out;
    out.reserve(value.size() + 2);
    out += '"';
    for (char c : value) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

} // namespace

ImapCommand::ImapCommand(const QByteArray &name)
{
    // The member initialisers give lines_ and trace_ one empty element each, so back() is valid
    // here.
    lines_.back() = name;
    trace_.back() = name;
}

void ImapCommand::append(const QByteArray &text, const QByteArray &traceText)
{
    lines_.back() += ' ' + text;
    trace_.back() += ' ' + traceText;
}

ImapCommand &ImapCommand::atom(const QByteArray &text)
{
    refuseLineBreaks(text, "a command argument");
    append(text, text);
    return *this;
}

ImapCommand &ImapCommand::string(const QByteArray &value, bool secret)
{
    refuseLineBreaks(value, secret ? "the password" : "a command argument");
    if (quotable(value)) {
        append(quote(value), secret ? QByteArray("****") : quote(value));
        return *this;
    }
    // RFC 3501 section 4.3: a literal "{n}" CRLF followed by n bytes, sent after the
    // server's continuation request.
    const QByteArray marker = '{' + QByteArray::number(value.size()) + '}';
    // Example: a 5-byte 8-bit value after LOGIN user leaves the lines "LOGIN user {5}" and "",
    // with the bytes in literals_. Any later argument goes on the new line.
    append(marker, marker);
    literals_.append(value);
    lines_.append(QByteArray());
    trace_.append(QByteArray());
    return *this;
}

ImapCommand &ImapCommand::literal(const QByteArray &bytes)
{
    const QByteArray marker = '{' + QByteArray::number(bytes.size()) + '}';
    append(marker, marker);
    literals_.append(bytes);
    lines_.append(QByteArray());
    trace_.append(QByteArray());
    return *this;
}

ImapCommand &ImapCommand::mailbox(const QByteArray &name)
{
    refuseLineBreaks(name, "the folder name");
    // The encoded name is printable ASCII only, so string() always sends it quoted.
    return string(encodeMailboxName(name));
}

QByteArray ImapCommand::wire() const
{
    QByteArray out;
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        out += lines_[i];
        out += "\r\n";
        // literals_ has one element fewer than lines_, so the last line gets no literal. The lines
        // "APPEND x {3}" and "" with the literal abc give APPEND x {3} CR LF abc CR LF.
        if (i < literals_.size())
            out += literals_[i];
    }
    return out;
}

QByteArray ImapCommand::encodeMailboxName(const QByteArray &win1251Name)
{
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";
    const QString name = fromWin1251(win1251Name);
    QByteArray out;
    qsizetype i = 0;
    while (i < name.size()) {
        const char16_t c = name.at(i).unicode();
        if (c >= 0x20 && c <= 0x7e) {
            out += static_cast<char>(c);
            if (c == '&')
                out += '-';
            ++i;
            continue;
        }
        // A run of characters outside printable ASCII, as UTF-16 big-endian in base64.
        QByteArray utf16;
        while (i < name.size() && !(name.at(i).unicode() >= 0x20 && name.at(i).unicode() <= 0x7e)) {
            const char16_t u = name.at(i).unicode();
            utf16 += static_cast<char>(u >> 8);
            utf16 += static_cast<char>(u & 0xff);
            ++i;
        }
        out += '&';
        quint32 bits = 0;
        int count = 0;
        for (char b : utf16) {
            bits = (bits << 8) | static_cast<unsigned char>(b);
            count += 8;
            while (count >= 6) {
                count -= 6;
                out += kAlphabet[(bits >> count) & 0x3f];
            }
        }
        // Example: the single UTF-16 unit 0x0430 gives the bytes 04 30. Its sixteen bits are cut
        // as 000001, 000011 and a last 0000 padded with zeros, so the run is written &BDA-.
        if (count > 0)
            out += kAlphabet[(bits << (6 - count)) & 0x3f];
        out += '-';
    }
    return out;
}

} // namespace qf
