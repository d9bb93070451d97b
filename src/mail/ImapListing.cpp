#include "mail/ImapListing.h"

#include <algorithm>

namespace qf {

ImapListing::ImapListing(ImapHeaderStore &store, qint64 count, qint64 maxBytes)
    : store_(store), count_(count), maxBytes_(maxBytes)
{
}

void ImapListing::take(const ImapResponse &r)
{
    if (r.number < 1 || r.number > count_ || (alone_ > 0 && r.number != alone_))
        return;
    const ImapValue *header = r.fetchItem("BODY[HEADER]");
    const ImapValue *uid = r.fetchItem("UID");
    const qint64 uidValue = uid ? uid->toNumber() : -1;
    // Without its UID a message could not be flagged safely: as good as not given.
    if (!header || uidValue < 1 || uidValue > UINT32_MAX)
        return;
    const ImapValue *size = r.fetchItem("RFC822.SIZE");
    // A header over the bound was read past: the message is listed, to be left unjudged.
    if (header->type == ImapValue::Type::Skipped) {
        arrived_.emplace_back(r.number, store_.appendOversized(quint32(uidValue), size ? size->toNumber() : -1));
        return;
    }
    if (header->type != ImapValue::Type::String)
        return;
    const qint64 listBytes = store_.rawBytes() + qint64(store_.size() + 1) * ImapHeaderStore::kEntryBytes;
    if (listBytes + header->text.size() > maxBytes_)
        return;
    arrived_.emplace_back(r.number, store_.append(header->text, quint32(uidValue), size ? size->toNumber() : -1));
}

void ImapListing::finish(const std::function<bool(qint64 k)> &fetchAlone)
{
    std::stable_sort(arrived_.begin(), arrived_.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<int> order;
    order.reserve(arrived_.size());
    size_t next = 0;
    for (qint64 k = 1; k <= count_; ++k) {
        while (next < arrived_.size() && arrived_[next].first < k)
            ++next;   // a second reply for a message already listed
        if (next < arrived_.size() && arrived_[next].first == k) {
            order.push_back(arrived_[next++].second);
            continue;
        }
        const size_t before = arrived_.size();
        alone_ = k;
        const bool ok = fetchAlone(k);
        alone_ = 0;
        if (!ok || arrived_.size() == before)
            break;   // a header the server does not give ends the list there
        // Taken out again, so the replies still waiting stay sorted.
        order.push_back(arrived_[before].second);
        arrived_.resize(before);
    }
    store_.arrange(order);
}

} // namespace qf
