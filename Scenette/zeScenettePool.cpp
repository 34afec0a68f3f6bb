#include "Scenette/zeScenettePool.h"

#include <memory>
#include <mutex>
#include <vector>

namespace ZE {

namespace {

constexpr bool kPooled = kScenetteBlocksPooled;

constexpr std::size_t kGranule = 16;
constexpr std::size_t kClassCount = kLargestPooledBlock / kGranule;
constexpr std::size_t kSlabSize = 64 * 1024;

struct FreeBlock {
    FreeBlock* next;
};

// Free lists by size class, filled from slabs that stay for the program's life.
class Pool {
public:
    void* allocate(std::size_t size) {
        const std::size_t index = classOf(size);
        std::lock_guard<std::mutex> guard(m_lock);
        FreeBlock*& free = m_free[index];
        if (free == nullptr) refill(index);
        FreeBlock* block = free;
        free = block->next;
        return block;
    }

    void release(void* block, std::size_t size) noexcept {
        const std::size_t index = classOf(size);
        std::lock_guard<std::mutex> guard(m_lock);
        FreeBlock* freed = static_cast<FreeBlock*>(block);
        freed->next = m_free[index];
        m_free[index] = freed;
    }

private:
    static std::size_t classOf(std::size_t size) { return (size + kGranule - 1) / kGranule - 1; }

    // A slab cut into blocks of the class.
    void refill(std::size_t index) {
        const std::size_t blockSize = (index + 1) * kGranule;
        m_slabs.emplace_back(new unsigned char[kSlabSize]);
        unsigned char* slab = m_slabs.back().get();
        for (std::size_t offset = 0; offset + blockSize <= kSlabSize; offset += blockSize) {
            FreeBlock* block = reinterpret_cast<FreeBlock*>(slab + offset);
            block->next = m_free[index];
            m_free[index] = block;
        }
    }

    std::mutex m_lock;
    FreeBlock* m_free[kClassCount] = {};
    std::vector<std::unique_ptr<unsigned char[]>> m_slabs;
};

// Never destroyed: scenes held by statics release their blocks at exit.
Pool& pool() {
    static Pool* const instance = new Pool;
    return *instance;
}

bool pooled(std::size_t size) { return kPooled && size != 0 && size <= kLargestPooledBlock; }

}  // namespace

void* allocateScenetteBlock(std::size_t size) { return pooled(size) ? pool().allocate(size) : ::operator new(size); }

void releaseScenetteBlock(void* block, std::size_t size) noexcept {
    if (block == nullptr) return;
    if (pooled(size))
        pool().release(block, size);
    else
        ::operator delete(block);
}

}  // namespace ZE
