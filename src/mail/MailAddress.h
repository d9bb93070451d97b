// One mailbox of an address header (From): the display name and the address, read from
// the header's text and written back as header text "Name <address>".
#pragma once
#include <QByteArray>
#include <QList>

namespace qf {

struct MailAddress {
    QByteArray name;      // unquoted display name (or the comment of the old "addr (Name)" form)
    QByteArray address;   // without angle brackets; case kept

    // The first mailbox of an address-list value such as `"Doe, J." <j@x.ru>, k@y.ru`.
    // Never fails: unbalanced quotes or brackets give the best reading there is.
    static MailAddress parseFirst(const QByteArray &value);
    // Every mailbox of such a value, group members included; entries without an address
    // (an empty group, stray commas) are left out.
    static QList<MailAddress> parseAll(const QByteArray &value);

    // Header text form: the name (quoted when it holds special characters) followed by the
    // address in angle brackets; "<address>" alone when there is no name.
    QByteArray text() const;
};

} // namespace qf
