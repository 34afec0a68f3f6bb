#pragma once
// Counts the blocks that operator new and the C allocator (malloc, calloc,
// realloc, posix_memalign, aligned_alloc, memalign: OpenCV takes its pictures
// with posix_memalign) hand out while a bench::AllocationCount lives: on the
// thread that made it, or on every thread. Include it in one source file of a
// program only: it replaces those functions.

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <new>

// The sanitizers own the allocator: under them nothing is replaced and the
// counts stay 0.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KELVRA_BENCH_REPLACES_ALLOCATOR 0
#else
#define KELVRA_BENCH_REPLACES_ALLOCATOR 1
#endif

namespace bench {

inline constexpr bool kCountsAllocations = KELVRA_BENCH_REPLACES_ALLOCATOR != 0;

inline thread_local int t_countingScopes = 0;
inline std::atomic<int> g_everyThreadScopes{0};
inline std::atomic<long> g_news{0};
inline std::atomic<long> g_mallocs{0};

inline bool counting() { return t_countingScopes > 0 || g_everyThreadScopes.load(std::memory_order_relaxed) > 0; }

enum class Threads { Calling, Every };

// The blocks handed out from its making on, by operator new (news) and by the C
// allocator (mallocs).
class AllocationCount {
public:
    explicit AllocationCount(Threads threads = Threads::Calling) : m_threads(threads) {
        if (m_threads == Threads::Every) {
            ++g_everyThreadScopes;
        } else {
            ++t_countingScopes;
        }
        m_news = g_news.load();
        m_mallocs = g_mallocs.load();
    }
    ~AllocationCount() {
        if (m_threads == Threads::Every) {
            --g_everyThreadScopes;
        } else {
            --t_countingScopes;
        }
    }
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

    long news() const { return g_news.load() - m_news; }
    long mallocs() const { return g_mallocs.load() - m_mallocs; }

private:
    Threads m_threads;
    long m_news;
    long m_mallocs;
};

inline void countMalloc() {
    if (counting()) g_mallocs.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace bench

#if KELVRA_BENCH_REPLACES_ALLOCATOR
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);

void* malloc(size_t size) {
    bench::countMalloc();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    bench::countMalloc();
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
    bench::countMalloc();
    return __libc_realloc(block, size);
}
int posix_memalign(void** block, size_t alignment, size_t size) {
    bench::countMalloc();
    void* aligned = __libc_memalign(alignment, size);
    if (aligned == nullptr) return ENOMEM;
    *block = aligned;
    return 0;
}
void* aligned_alloc(size_t alignment, size_t size) {
    bench::countMalloc();
    return __libc_memalign(alignment, size);
}
void* memalign(size_t alignment, size_t size) {
    bench::countMalloc();
    return __libc_memalign(alignment, size);
}
void free(void* block) { __libc_free(block); }
}

void* operator new(size_t size) {
    if (bench::counting()) bench::g_news.fetch_add(1, std::memory_order_relaxed);
    if (void* block = __libc_malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { __libc_free(block); }
void operator delete[](void* block) noexcept { __libc_free(block); }
void operator delete(void* block, size_t) noexcept { __libc_free(block); }
void operator delete[](void* block, size_t) noexcept { __libc_free(block); }
#endif
