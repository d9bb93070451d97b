/*
 * Answers questions about parsed IMAP values: atoms match by name without regard to case, numbers
 * convert to qint64 or -1, and fetchItem walks the first list of a FETCH response as name/value
 * pairs.
 */
#include "mail/ImapResponse.h"

namespace qf {

bool ImapValue::isAtom(QByteArrayView name) const
{
    return type == Type::Atom && QByteArrayView(text).compare(name, Qt::CaseInsensitive) == 0;
}

qint64 ImapValue::toNumber() const
{
    if (type != Type::Number)
        return -1;
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    return ok ? n : -1;
}

const ImapValue *ImapResponse::fetchItem(QByteArrayView itemName) const
{
    if (name != "FETCH" || values.empty() || !values.front().isList())
        return nullptr;
    const auto &items = values.front().items;
    // Items come in name/value pairs (RFC 3501 section 7.4.2, msg-att).
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
        if (items[i].isAtom(itemName))
            return &items[i + 1];
    }
    return nullptr;
}

} // namespace qf
