// The message object: the header block of a message as received (raw CR LF lines) and
// the values read from it — header fields, From, Subject, Message-ID and Date. All texts
// are raw bytes (Windows-1251 where the message is, or where encoded words were decoded).
// MIME parts are not read here yet.
#pragma once
#include "mail/MailAddress.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

namespace qf {

struct HeaderField {
    QByteArray name;    // as written
    QByteArray value;   // unfolded (line breaks removed), trimmed, not decoded
};

class MailMessage {
public:
    // Reads the header block: the lines up to the first empty line or the end. A whole
    // message is accepted; its body is not kept. Never fails.
    static MailMessage parse(const QByteArray &raw);

    // No header lines at all (a server that answered TOP with nothing).
    bool isEmpty() const { return rawHeader_.isEmpty(); }
    void clear() { *this = MailMessage(); }

    // The header lines as received, each followed by CR LF (bare LF lines get CR LF).
    const QByteArray &rawHeader() const { return rawHeader_; }
    const QList<HeaderField> &fields() const { return fields_; }

    // The first field of that name (case-insensitive), unfolded; empty when absent.
    QByteArray headerValue(const QByteArray &name) const;
    QList<QByteArray> headerValues(const QByteArray &name) const;

    // From and Subject have had their encoded words decoded to Windows-1251, except KOI8-R
    // and KOI8-U words, which are left for the header decoder (EncodedWords.h).
    QByteArray fromAddress() const { return from_.address; }
    QByteArray fromName() const { return from_.name; }
    QByteArray fromText() const { return from_.text(); }   // "Name <address>"
    QByteArray subject() const { return subject_; }
    QByteArray messageId() const { return headerValue("Message-ID"); }
    // Invalid when the Date field is absent or cannot be read (MailDate.h).
    QDateTime date() const;

private:
    QByteArray rawHeader_;
    QList<HeaderField> fields_;
    MailAddress from_;
    QByteArray subject_;
};

} // namespace qf
