#pragma once
// Counts the blocks that operator new and the C allocator (malloc, calloc,
// realloc, posix_memalign, aligned_alloc, memalign: OpenCV takes its pictures
// with posix_memalign) hand out on the threads that switch counting on. Include
// it in one source file of a program only: it replaces those functions.

#include <cerrno>
#include <cstddef>
#include <new>

namespace bench {
inline thread_local bool t_counting = false;
inline long g_news = 0;
inline long g_mallocs = 0;
inline void countMalloc() {
    if (t_counting) ++g_mallocs;
}
}  // namespace bench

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
    if (bench::t_counting) ++bench::g_news;
    if (void* block = __libc_malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { __libc_free(block); }
void operator delete[](void* block) noexcept { __libc_free(block); }
void operator delete(void* block, size_t) noexcept { __libc_free(block); }
void operator delete[](void* block, size_t) noexcept { __libc_free(block); }
