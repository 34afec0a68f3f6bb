/*
 * Replaces the global allocation operators with malloc and free, and records the largest size
 * requested while a probe lives. The replaced operators and the probe share two atomics, so
 * requests from other threads count too. Because that state is global, probes must not overlap: a
 * second one resets the maximum, and the first to end stops the watching.
 */
#include "Coeur/Package/zeAllocationProbe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_watching{false};
std::atomic<size_t> g_largest{0};

void* allocate(size_t size) {
    if (g_watching.load(std::memory_order_relaxed)) {
        size_t seen = g_largest.load(std::memory_order_relaxed);
        // A failed exchange reloads seen, so the loop ends once another thread has stored a larger
        // value: with size 300, a concurrent 500 stays.
        while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
        }
    }
    // malloc(0) may return null, which would look like exhausted memory.
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}

void* allocateNoThrow(size_t size) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

// Every form that pairs with the deletes below: a form left to the runtime (the
// nothrow ones under a sanitizer) would hand a block of its own to std::free.
void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace ZE {
namespace test {

LargestAllocationProbe::LargestAllocationProbe() {
    // Reset before watching starts, or a request counted in between would be lost.
    g_largest = 0;
    g_watching = true;
}

LargestAllocationProbe::~LargestAllocationProbe() { g_watching = false; }

size_t LargestAllocationProbe::largest() const { return g_largest; }

}  // namespace test
}  // namespace ZE
