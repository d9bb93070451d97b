// A selection's message list as it is put together: FETCH replies taken in any order and
// keyed by sequence number, then walked from 1 in order. A number no reply gave is asked
// for alone, and the first one the server does not give then ends the list.
#pragma once
#include "mail/ImapHeaderStore.h"
#include "mail/ImapResponse.h"

#include <functional>
#include <utility>
#include <vector>

namespace qf {

class ImapListing {
public:
    // Messages 1..count go into `store`; replies that would take the list past `maxBytes`
    // (headers and per-message room) are not kept.
    ImapListing(ImapHeaderStore &store, qint64 count, qint64 maxBytes);

    // An untagged FETCH: kept when it is for a message of the range (while one is asked for
    // alone, that one) and carries its UID and header.
    void take(const ImapResponse &reply);

    // Puts the store in sequence order. `fetchAlone(k)` asks the server for message k by
    // itself, its replies going to take(); false when the server refused.
    void finish(const std::function<bool(qint64 k)> &fetchAlone);

private:
    ImapHeaderStore &store_;
    qint64 count_;
    qint64 maxBytes_;
    std::vector<std::pair<qint64, int>> arrived_;   // sequence number, index in the store
    qint64 alone_ = 0;                              // the message asked for alone, or 0
};

} // namespace qf
