#pragma once
// The memory of the scene descriptions' small blocks (map nodes, property
// blocks, values held on the heap): a block a scene releases waits in a list
// of its size for the next one instead of going back to the heap, so that
// reading a scene again reuses what the last one released, whatever the heap
// gives back to the system in between. Blocks above kLargestPooledBlock, and
// every block in an AddressSanitizer build (which checks them), come from the
// heap itself.

#include <cstddef>
#include <memory_resource>
#include <new>
#include <unordered_map>

namespace ZE {

constexpr std::size_t kLargestPooledBlock = 1024;

// Pools and arenas hold nothing back in an AddressSanitizer build: each block
// comes from the heap and goes back to it, where the checker sees it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kScenetteBlocksPooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kScenetteBlocksPooled = false;
#else
constexpr bool kScenetteBlocksPooled = true;
#endif
#else
constexpr bool kScenetteBlocksPooled = true;
#endif

void* allocateScenetteBlock(std::size_t size);
void releaseScenetteBlock(void* block, std::size_t size) noexcept;

// The allocator of the scene descriptions' containers.
template <typename T>
struct zecScenetteAllocator {
    using value_type = T;

    zecScenetteAllocator() = default;
    template <typename U>
    zecScenetteAllocator(const zecScenetteAllocator<U>&) {}

    T* allocate(std::size_t count) { return static_cast<T*>(allocateScenetteBlock(count * sizeof(T))); }
    void deallocate(T* block, std::size_t count) noexcept { releaseScenetteBlock(block, count * sizeof(T)); }

    template <typename U>
    bool operator==(const zecScenetteAllocator<U>&) const {
        return true;
    }
    template <typename U>
    bool operator!=(const zecScenetteAllocator<U>&) const {
        return false;
    }
};

// Memory handed out in order from blocks of kArenaBlockSize and given back all
// at once by release: the instanced scenes' records live in one. Released
// blocks wait in a process-wide list for the next arena. A request larger than
// a block, and every request in an AddressSanitizer build, is a piece of the
// heap's own, freed when it is deallocated or else by the release.
class zecScenetteArena final : public std::pmr::memory_resource {
public:
    static constexpr std::size_t kArenaBlockSize = 64 * 1024;

    zecScenetteArena() = default;
    ~zecScenetteArena() override { release(); }
    zecScenetteArena(const zecScenetteArena&) = delete;
    zecScenetteArena& operator=(const zecScenetteArena&) = delete;

    void release() noexcept;

private:
    struct Block {
        Block* next;
    };

    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void* memory, std::size_t bytes, std::size_t alignment) override;
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
    static bool fromHeap(std::size_t bytes, std::size_t alignment);

    Block* m_blocks = nullptr;  // the newest first
    std::size_t m_used = 0;     // bytes of the newest block handed out, its link included
    std::unordered_map<void*, std::size_t> m_heapPieces;  // their alignments
};

}  // namespace ZE
