/*
 * Recycles the memory of scene descriptions at two scales. Small blocks come from per-size free
 * lists cut out of slabs, while arenas hand out memory in order from 64 KiB blocks that pass
 * through a shared list between arenas. Both lists are process-wide and locked, but an arena's own
 * fields are not, so one arena must not be used by two threads at once. Requests that do not fit
 * either scheme go to the heap, and the size given at release must lead to the same choice as at
 * allocation.
 */
#include "Scenette/zeScenettePool.h"

#include <memory>
#include <mutex>
#include <vector>

namespace ZE {

namespace {

constexpr bool kPooled = kScenetteBlocksPooled;

// Sizes round up to multiples of 16, which leaves room for the link of a free block; 1024 / 16
// makes 64 classes.
constexpr std::size_t kGranule = 16;
constexpr std::size_t kClassCount = kLargestPooledBlock / kGranule;
constexpr std::size_t kSlabSize = 64 * 1024;

// The link lies in the first bytes of the free block itself, so releasing a block overwrites what
// it held there.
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
    // Sizes 1 to 16 give class 0, 17 gives 1 and 1024 gives 63. Size 0 would wrap below zero,
    // which is why pooled() turns it away.
    static std::size_t classOf(std::size_t size) { return (size + kGranule - 1) / kGranule - 1; }

    // A slab cut into blocks of the class.
    void refill(std::size_t index) {
        const std::size_t blockSize = (index + 1) * kGranule;
        m_slabs.emplace_back(new unsigned char[kSlabSize]);
        unsigned char* slab = m_slabs.back().get();
        // The caller holds the lock. A remainder too small for a block stays unused: 48-byte
        // blocks fit 1365 times into 65536 bytes and leave 16.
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

// The size decides between pool and heap and picks the free list, so it must be the size the block
// was allocated with.
void releaseScenetteBlock(void* block, std::size_t size) noexcept {
    if (block == nullptr) return;
    if (pooled(size))
        pool().release(block, size);
    else
        ::operator delete(block);
}

// Arenas.

namespace {

// Released arena blocks, kept for the program's life like the pool's slabs.
class BlockList {
public:
    void* take() {
        {
            // The inner scope drops the lock before the heap is asked for a new block.
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_free) {
                FreeBlock* block = m_free;
                m_free = block->next;
                return block;
            }
        }
        return ::operator new(zecScenetteArena::kArenaBlockSize);
    }
    void give(void* memory) noexcept {
        FreeBlock* block = static_cast<FreeBlock*>(memory);
        std::lock_guard<std::mutex> guard(m_lock);
        block->next = m_free;
        m_free = block;
    }

private:
    std::mutex m_lock;
    FreeBlock* m_free = nullptr;
};

BlockList& blockList() {
    static BlockList* const instance = new BlockList;
    return *instance;
}

}  // namespace

// The limit leaves room for the link and for rounding it up to the alignment, so a request that
// passes always fits into a fresh block.
bool zecScenetteArena::fromHeap(std::size_t bytes, std::size_t alignment) {
    return !kScenetteBlocksPooled || alignment > alignof(std::max_align_t) ||
           bytes > kArenaBlockSize - sizeof(Block) - alignof(std::max_align_t);
}

void* zecScenetteArena::do_allocate(std::size_t bytes, std::size_t alignment) {
    if (fromHeap(bytes, alignment)) {
        void* piece = ::operator new(bytes, std::align_val_t(alignment));
        try {
            // The aligned delete needs the alignment again, so it is recorded with the piece. If
            // recording fails, the piece is freed before the exception goes on, as nothing else
            // would know of it.
            m_heapPieces.emplace(piece, alignment);
        } catch (...) {
            ::operator delete(piece, std::align_val_t(alignment));
            throw;
        }
        return piece;
    }
    // Rounds up to the alignment, a power of two: 20 bytes used and alignment 8 give offset 24.
    std::size_t offset = (m_used + alignment - 1) & ~(alignment - 1);
    // What is left of the previous block is not used again before the release.
    if (!m_blocks || offset + bytes > kArenaBlockSize) {
        Block* block = static_cast<Block*>(blockList().take());
        block->next = m_blocks;
        m_blocks = block;
        offset = (sizeof(Block) + alignment - 1) & ~(alignment - 1);
    }
    m_used = offset + bytes;
    return reinterpret_cast<unsigned char*>(m_blocks) + offset;
}

void zecScenetteArena::do_deallocate(void* memory, std::size_t bytes, std::size_t alignment) {
    // Memory inside the blocks comes back with the release; a heap piece the
    // release already freed is not freed again.
    if (fromHeap(bytes, alignment) && m_heapPieces.erase(memory) != 0)
        ::operator delete(memory, std::align_val_t(alignment));
}

void zecScenetteArena::release() noexcept {
    for (const auto& piece : m_heapPieces) ::operator delete(piece.first, std::align_val_t(piece.second));
    m_heapPieces.clear();
    while (m_blocks) {
        // The next block is read first, because give() overwrites the link in the same bytes.
        Block* next = m_blocks->next;
        blockList().give(m_blocks);
        m_blocks = next;
    }
    m_used = 0;
}

}  // namespace ZE

