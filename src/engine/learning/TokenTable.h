// The learned tokens in memory: one flat open-addressing table keyed by the token's hash
// (linear probing, at most half full), the texts back to back in one buffer beside it. With
// a million tokens a look-up is one cache line, not a bucket and a node as in a node-based
// map, and no token costs an allocation of its own.
#pragma once
#include <QByteArray>
#include <QByteArrayView>

#include <vector>

namespace qf::learning {

class TokenTable {
public:
    struct Entry {
        quint64 hash = 0;     // 0: an empty slot (a token hashing to 0 is kept under 1)
        quint32 spam = 0;
        quint32 ham = 0;
        qint32 seen = 0;      // day number
        quint32 text = 0;     // offset of its text in the text buffer
    };

    static quint64 keyOf(quint64 hash) { return hash ? hash : 1; }

    size_t size() const { return used_; }
    void clear();
    void reserve(size_t tokens);

    const Entry *find(quint64 hash) const;
    Entry *find(quint64 hash) { return const_cast<Entry *>(static_cast<const TokenTable *>(this)->find(hash)); }
    // A new entry for a hash that is not in the table yet.
    Entry &insert(quint64 hash, QByteArrayView text, qint32 seen);
    void erase(quint64 hash);
    QByteArrayView textOf(const Entry &e) const;

    template <typename F>
    void forEach(F f) const
    {
        for (const Entry &e : slots_)
            if (e.hash)
                f(e);
    }

private:
    void grow(size_t capacity);
    void compactTexts();

    std::vector<Entry> slots_;   // a power of two long
    size_t used_ = 0;
    QByteArray texts_;           // each text: two bytes of length, then the bytes
    qsizetype deadText_ = 0;     // bytes of erased texts, reclaimed once they are half
};

} // namespace qf::learning
