#include "mail/ImapHeaderStore.h"

namespace qf {

void ImapHeaderStore::clear()
{
    blocks_.clear();
    blocks_.shrink_to_fit();
    entries_.clear();
    entries_.shrink_to_fit();
    rawBytes_ = 0;
    current_ = -1;
}

int ImapHeaderStore::append(QByteArrayView rawHeader, quint32 uid, qint64 messageBytes)
{
    const qsizetype n = rawHeader.size();
    // RFC 3501 sizes are 32-bit numbers; anything else is no size.
    const quint32 stored = messageBytes >= 0 && messageBytes < kNoSize ? quint32(messageBytes) : kNoSize;
    // A header of a quarter block or more gets a block of its own, so no block is left
    // mostly empty; the others share the current block while it has room.
    if (n >= kBlock / 4) {
        blocks_.emplace_back(rawHeader.toByteArray());
        entries_.push_back({static_cast<quint32>(blocks_.size() - 1), 0, static_cast<quint32>(n), uid, stored});
    } else {
        if (current_ < 0 || blocks_[current_].capacity() - blocks_[current_].size() < n) {
            QByteArray block;
            block.reserve(kBlock);
            blocks_.push_back(std::move(block));
            current_ = static_cast<qsizetype>(blocks_.size() - 1);
        }
        QByteArray &block = blocks_[current_];
        const quint32 offset = static_cast<quint32>(block.size());
        block.append(rawHeader.data(), n);
        entries_.push_back({static_cast<quint32>(current_), offset, static_cast<quint32>(n), uid, stored});
    }
    rawBytes_ += n;
    return size() - 1;
}

int ImapHeaderStore::appendOversized(quint32 uid, qint64 messageBytes)
{
    const quint32 stored = messageBytes >= 0 && messageBytes < kNoSize ? quint32(messageBytes) : kNoSize;
    entries_.push_back({kNoBlock, 0, 0, uid, stored});
    return size() - 1;
}

void ImapHeaderStore::arrange(const std::vector<int> &indices)
{
    std::vector<Entry> kept;
    kept.reserve(indices.size());
    qint64 bytes = 0;
    for (const int i : indices) {
        if (i < 0 || i >= size())
            continue;
        kept.push_back(entries_[static_cast<size_t>(i)]);
        bytes += kept.back().length;
    }
    entries_ = std::move(kept);
    rawBytes_ = bytes;
    // The shared block still taking headers was reserved whole; no more come now.
    if (current_ >= 0)
        blocks_[current_].squeeze();
    current_ = -1;
}

QByteArrayView ImapHeaderStore::rawView(int i) const
{
    if (i < 0 || i >= size())
        return {};
    const Entry &e = entries_[static_cast<size_t>(i)];
    if (e.block == kNoBlock)
        return {};
    return QByteArrayView(blocks_[e.block].constData() + e.offset, e.length);
}

bool ImapHeaderStore::oversized(int i) const
{
    return i >= 0 && i < size() && entries_[static_cast<size_t>(i)].block == kNoBlock;
}

quint32 ImapHeaderStore::uid(int i) const
{
    return i >= 0 && i < size() ? entries_[static_cast<size_t>(i)].uid : 0;
}

qint64 ImapHeaderStore::messageSize(int i) const
{
    if (i < 0 || i >= size())
        return -1;
    const quint32 n = entries_[static_cast<size_t>(i)].size;
    return n == kNoSize ? -1 : qint64(n);
}

} // namespace qf
