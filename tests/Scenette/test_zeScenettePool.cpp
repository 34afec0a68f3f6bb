// The record arena: aligned, disjoint pieces over several blocks, requests
// larger than a block, and blocks that a release hands to the next arena.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <vector>

#include "Scenette/zeScenettePool.h"

namespace ZE {
namespace test {
namespace {

struct Piece {
    unsigned char* data;
    size_t size;
    unsigned char mark;
};

TEST(ScenetteArena, PiecesAreAlignedAndDisjointOverSeveralBlocks) {
    const size_t sizes[] = {1, 3, 8, 24, 40, 100, 333, 4096};
    const size_t alignments[] = {1, 2, 4, 8, 16};
    const size_t largest = zecScenetteArena::kArenaBlockSize;
    zecScenetteArena arena;
    std::vector<Piece> pieces;
    size_t total = 0;
    for (int round = 0; total < 5 * zecScenetteArena::kArenaBlockSize; ++round) {
        for (size_t size : sizes) {
            const size_t alignment = alignments[(round + size) % std::size(alignments)];
            auto* data = static_cast<unsigned char*>(arena.allocate(size, alignment));
            ASSERT_EQ(0u, reinterpret_cast<std::uintptr_t>(data) % alignment) << size << " at " << alignment;
            const auto mark = static_cast<unsigned char>(pieces.size() * 7 + 1);
            std::memset(data, mark, size);
            pieces.push_back({data, size, mark});
            total += size;
        }
    }
    // A request of a whole block is the heap's, and goes back to it.
    auto* large = static_cast<unsigned char*>(arena.allocate(largest, 16));
    std::memset(large, 0xAB, largest);
    // No later piece wrote over an earlier one.
    for (const Piece& piece : pieces)
        for (size_t i = 0; i < piece.size; ++i) ASSERT_EQ(piece.mark, piece.data[i]) << "piece of " << piece.size;
    EXPECT_EQ(0xAB, large[largest - 1]);
    arena.deallocate(large, largest, 16);
}

TEST(ScenetteArena, ReleasedBlocksServeTheNextArena) {
    if (!kScenetteBlocksPooled) GTEST_SKIP() << "every piece is the heap's in this build";
    unsigned char* first;
    {
        zecScenetteArena arena;
        first = static_cast<unsigned char*>(arena.allocate(64, 8));
        {
            std::pmr::vector<int> grown(&arena);
            for (int i = 0; i < 20000; ++i) grown.push_back(i);  // over a block: from the heap
            EXPECT_EQ(19999, grown.back());
        }
        arena.release();
        unsigned char* again = static_cast<unsigned char*>(arena.allocate(64, 8));
        EXPECT_EQ(first, again) << "the arena's own block came back first";
    }
    // The destroyed arena's blocks wait for the next one.
    zecScenetteArena next;
    EXPECT_EQ(first, next.allocate(64, 8));
}

// The release frees the heap's pieces too; deallocating one afterwards does nothing
// (the leak checker of the sanitizer build watches both).
TEST(ScenetteArena, ReleaseFreesHeapPiecesOnce) {
    zecScenetteArena arena;
    void* large = arena.allocate(2 * zecScenetteArena::kArenaBlockSize, 16);
    void* kept = arena.allocate(2 * zecScenetteArena::kArenaBlockSize, 16);
    void* small = arena.allocate(32, 8);
    std::memset(large, 1, 2 * zecScenetteArena::kArenaBlockSize);
    arena.deallocate(kept, 2 * zecScenetteArena::kArenaBlockSize, 16);
    arena.release();
    arena.deallocate(large, 2 * zecScenetteArena::kArenaBlockSize, 16);
    arena.deallocate(small, 32, 8);
}

}  // namespace
}  // namespace test
}  // namespace ZE
