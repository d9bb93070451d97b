// Counts every heap allocation of the process by its usable size, so a benchmark can report
// the bytes a structure keeps and the peak on the way. Include in exactly one file of a
// benchmark executable: it replaces malloc and its relatives.
#pragma once
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <malloc.h>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);
}

namespace alloc_counter {

inline std::atomic<long long> live{0};
inline std::atomic<long long> peak{0};

inline void added(void *p)
{
    if (!p)
        return;
    const auto size = static_cast<long long>(malloc_usable_size(p));
    const long long now = live.fetch_add(size) + size;
    long long high = peak.load();
    while (now > high && !peak.compare_exchange_weak(high, now)) {
    }
}

// Starts a new peak from the bytes live now; returns them.
inline long long resetPeak()
{
    const long long now = live.load();
    peak.store(now);
    return now;
}

} // namespace alloc_counter

extern "C" {
void *malloc(size_t n)
{
    void *p = __libc_malloc(n);
    alloc_counter::added(p);
    return p;
}
void *calloc(size_t n, size_t m)
{
    void *p = __libc_calloc(n, m);
    alloc_counter::added(p);
    return p;
}
void *realloc(void *old, size_t n)
{
    const auto oldSize = old ? static_cast<long long>(malloc_usable_size(old)) : 0;
    void *p = __libc_realloc(old, n);
    if (p || n == 0) {   // otherwise the old block is still there, unchanged
        alloc_counter::live.fetch_sub(oldSize);
        alloc_counter::added(p);
    }
    return p;
}
void free(void *p)
{
    if (p)
        alloc_counter::live.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
    __libc_free(p);
}
void *memalign(size_t a, size_t n)
{
    void *p = __libc_memalign(a, n);
    alloc_counter::added(p);
    return p;
}
void *aligned_alloc(size_t a, size_t n)
{
    return memalign(a, n);
}
int posix_memalign(void **out, size_t a, size_t n)
{
    void *p = memalign(a, n);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
}
