// The part list of a message from its IMAP body structure (RFC 3501 section 7.4.2): what
// the message viewer walks for an IMAP message in place of parsed MIME parts.
#pragma once
#include "mail/ImapResponse.h"

#include <QByteArray>

#include <utility>
#include <vector>

namespace qf {

struct ImapBodyPart {
    using Params = std::vector<std::pair<QByteArray, QByteArray>>;

    QByteArray partNumber;   // "1", "2.1", ... (RFC 3501 section 6.4.5)
    int depth = 0;           // 0 for a part of the message itself, 1 inside a nested container
    QByteArray type;         // as the server sent it: "text", "multipart", "application" ...
    QByteArray subtype;      // "plain", "alternative", ...
    Params params;           // charset, name, boundary ...
    QByteArray id;
    QByteArray description;
    QByteArray encoding;     // Content-Transfer-Encoding: "7bit", "base64" ...; empty for containers
    qint64 size = -1;        // octets of the encoded body; -1 for containers
    qint64 lines = -1;       // text and message/rfc822 parts only
    QByteArray disposition;  // "attachment", "inline" or empty
    Params dispositionParams;  // filename ...

    bool isMultipart() const;
    QByteArray param(QByteArrayView name) const;   // name without case; empty when absent
    QByteArray charset() const { return param("charset"); }
    // The part's Content-Type as a header value, type/subtype; name="value" ..., the
    // boundary (if any) last, since readers take it up to the end of the value.
    QByteArray contentType() const;

    bool operator==(const ImapBodyPart &) const = default;
};

// Flattens a BODYSTRUCTURE value into parts in the order they appear in the message, a
// nested container listed before its own parts. A multipart message's own body is not a
// part; a single-part message gives the one part "1". An attached message/rfc822 is one
// part (its inside is not listed). False, with a reason in error, for a malformed structure.
bool parseBodyStructure(const ImapValue &body, std::vector<ImapBodyPart> &parts,
                        QByteArray *error = nullptr);

} // namespace qf
