// Contacts of a vCard file (RFC 2426 vCard 3.0, RFC 6350 vCard 4.0 and the older 2.1), the
// desktop's address-book export: FN as the name, each EMAIL of a card as one contact (the
// preferred first), in Windows-1251. Folded lines, quoted-printable and base64 values, backslash
// escapes and the CHARSET parameter of 2.1 are handled.
#pragma once
#include "editors/logic/SenderRows.h"

#include <QByteArray>
#include <QVector>

namespace qf {

struct VCardFile {
    bool isVCard = false;             // at least one BEGIN:VCARD was found
    QVector<ImportedSender> contacts; // one per address of a card; cards without an e-mail left out
};

VCardFile ReadVCards(const QByteArray &data);

} // namespace qf
