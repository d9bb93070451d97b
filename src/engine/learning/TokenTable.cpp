/*
 * Implements the open-addressing table. Entries are probed linearly from hash & mask, and each
 * text sits in texts_ behind a two-byte little-endian length. insert grows the table before it
 * would pass half full. erase shifts later entries back and counts dead text, which compactTexts
 * reclaims. References returned by find or insert hold only until the next insert or erase, since
 * both can move entries.
 */
#include "engine/learning/TokenTable.h"

namespace qf::learning {

namespace {

// Longer texts are cut to this, the most the two-byte length holds.
constexpr quint16 kMaxText = 0xffff;

} // namespace

void TokenTable::clear()
{
    slots_.clear();
    used_ = 0;
    texts_.clear();
    deadText_ = 0;
}

void TokenTable::reserve(size_t tokens)
{
    size_t capacity = 16;
    // The capacity is a power of two at least twice the count: reserve(100) gives 256.
    while (capacity < tokens * 2)
        capacity *= 2;
    if (capacity > slots_.size())
        grow(capacity);
}

const TokenTable::Entry *TokenTable::find(quint64 hash) const
{
    if (slots_.empty())
        return nullptr;
    hash = keyOf(hash);
    const size_t mask = slots_.size() - 1;
    // The probe stops at the entry or at the first empty slot, and an empty slot always exists
    // because the table is never more than half full.
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
        const Entry &e = slots_[i];
        if (e.hash == hash)
            return &e;
        if (e.hash == 0)
            return nullptr;
    }
}

TokenTable::Entry &TokenTable::insert(quint64 hash, QByteArrayView text, qint32 seen)
{
    // Grows when the new entry would fill more than half: 16 slots already holding 8 grow to 32.
    // No duplicate check is made.
    if ((used_ + 1) * 2 > slots_.size())
        grow(slots_.empty() ? 16 : slots_.size() * 2);
    hash = keyOf(hash);
    const size_t mask = slots_.size() - 1;
    size_t i = size_t(hash) & mask;
    while (slots_[i].hash)
        i = (i + 1) & mask;
    if (text.size() > kMaxText)
        text = text.first(kMaxText);
    Entry &e = slots_[i];
    e = Entry{hash, 0, 0, seen, quint32(texts_.size())};
    const quint16 n = quint16(text.size());
    texts_.append(char(n & 0xff));
    texts_.append(char(n >> 8));
    texts_.append(text);
    ++used_;
    return e;
}

void TokenTable::erase(quint64 hash)
{
    Entry *found = find(hash);
    if (!found)
        return;
    deadText_ += 2 + textOf(*found).size();
    // Backward-shift deletion: later entries of the probe run move up, so that no look-up
    // ever stops at the hole.
    const size_t mask = slots_.size() - 1;
    size_t hole = size_t(found - slots_.data());
    for (size_t j = (hole + 1) & mask; slots_[j].hash; j = (j + 1) & mask) {
        const size_t home = size_t(slots_[j].hash) & mask;
        // The entry at j may fill the hole only if its home slot lies outside the cyclic range
        // (hole, j]. With 16 slots and hole 5, an entry at 6 with home 5 moves, but an entry at 7
        // with home 7 stays.
        const bool movable = hole <= j ? (home <= hole || home > j) : (home <= hole && home > j);
        if (movable) {
            slots_[hole] = slots_[j];
            hole = j;
        }
    }
    slots_[hole] = Entry();
    --used_;
    // Compaction waits until dead bytes exceed both half the buffer and 4096, so small tables are
    // not rewritten for every erase.
    if (deadText_ > texts_.size() / 2 && deadText_ > 4096)
        compactTexts();
}

QByteArrayView TokenTable::textOf(const Entry &e) const
{
    const auto *p = reinterpret_cast<const unsigned char *>(texts_.constData()) + e.text;
    return QByteArrayView(reinterpret_cast<const char *>(p + 2), p[0] | (p[1] << 8));
}

void TokenTable::grow(size_t capacity)
{
    std::vector<Entry> old;
    old.swap(slots_);
    slots_.assign(capacity, Entry());
    const size_t mask = capacity - 1;
    for (const Entry &e : old) {
        if (!e.hash)
            continue;
        size_t i = size_t(e.hash) & mask;
        while (slots_[i].hash)
            i = (i + 1) & mask;
        slots_[i] = e;
    }
}

void TokenTable::compactTexts()
{
    QByteArray fresh;
    fresh.reserve(texts_.size() - deadText_);
    for (Entry &e : slots_) {
        if (!e.hash)
            continue;
        const qsizetype from = e.text, n = 2 + textOf(e).size();
        e.text = quint32(fresh.size());
        fresh.append(texts_.constData() + from, n);
    }
    texts_.swap(fresh);
    deadText_ = 0;
}

} // namespace qf::learning
