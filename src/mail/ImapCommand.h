// One IMAP command as it goes on the wire (RFC 3501 sections 4.3, 5.1.3, 7.5): string
// arguments as quoted strings where every byte allows it, else as synchronising literals;
// folder names in modified UTF-7. CR, LF and NUL are refused before anything is sent, so
// a value from a setting can never start a second command.
#pragma once
#include <QByteArray>
#include <QList>

namespace qf {

class ImapCommand {
public:
    explicit ImapCommand(const QByteArray &name);

    ImapCommand &atom(const QByteArray &text);   // a keyword, number or flag list, as written
    // An astring: quoted, or a literal for 8-bit bytes. A secret shows as "****" in the trace.
    // Throws SessionError(Usage) for CR, LF or NUL.
    ImapCommand &string(const QByteArray &value, bool secret = false);
    // Bytes always sent as a synchronising literal (a message for APPEND); CR LF allowed.
    ImapCommand &literal(const QByteArray &bytes);
    // A folder name of the settings (Windows-1251) in modified UTF-7, quoted.
    // Throws SessionError(Usage) for CR, LF or NUL.
    ImapCommand &mailbox(const QByteArray &name);

    // The command is sent as lines()[0], literals()[0], lines()[1], ... , the last line;
    // every line but the last ends with the literal's "{n}" and waits for "+" before it.
    const QList<QByteArray> &lines() const { return lines_; }
    const QList<QByteArray> &literals() const { return literals_; }
    const QList<QByteArray> &traceLines() const { return trace_; }   // secrets masked

    // All bytes the command puts on the wire after "tag ", CR LF included: for tests.
    QByteArray wire() const;

    // RFC 3501 section 5.1.3: printable ASCII stays ("&" becomes "&-"), the rest goes as
    // "&" + modified BASE64 of UTF-16 + "-".
    static QByteArray encodeMailboxName(const QByteArray &win1251Name);

private:
    void append(const QByteArray &text, const QByteArray &traceText);

    QList<QByteArray> lines_{QByteArray()};
    QList<QByteArray> literals_;
    QList<QByteArray> trace_{QByteArray()};
};

} // namespace qf
