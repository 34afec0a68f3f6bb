/*
 * Exercises a randomised decision tree that compares pairs of patch pixels and answers with a
 * class and its probability from the leaf it reaches. Trees come from three routes: random tests
 * built after seeding the process generator, refinement on generated example patches, or a record
 * laid out by hand and loaded in place. Their state is then checked through classification,
 * accessors, log messages and the exact saved bytes. Seeding has to come before buildRandomTree
 * for a repeatable tree, and the tests have to be built before refine.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "Coeur/Base/zeRandom15.h"
#include "Tracker/Common/Viewsets/image_classification_tree.h"
#include "classifierTestSupport.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

using test::aligned_block;
using test::check_reports;
using test::record_bytes;
using test::saved_bytes;

// Copies through memcpy because the offset need not be aligned for an int32_t. The value is read
// in the machine's own byte order, and the caller must keep offset + 4 within the string.
int32_t word_at(const std::string& bytes, size_t offset) {
    int32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// A requested depth of 10 is stored as 9 test levels, which gives 2^9 = 512 leaves.
TEST(image_classification_tree, DepthTenHasNineTestLevelsAndItsRecordSizes) {
    zeSeedRand15(7);
    image_classification_tree tree(32, 24, 5, 10);
    ASSERT_TRUE(tree.buildRandomTree());
    EXPECT_EQ(tree.stored_depth(), 9);
    ASSERT_EQ(tree.leaf_count(), 512u);
    const std::string bytes = saved_bytes(tree);
    // The 4096 bytes of nodes are 512 entries of two 4-byte offsets. Each leaf takes 4 + 20 + 20 +
    // 4 = 48 bytes for five classes, so the whole record is 16 + 4096 + 24576 = 28688 bytes.
    ASSERT_EQ(bytes.size(), 12u + 4u + 4096u + 512u * (4u + 5u * 4u + 5u * 4u + 4u));
    EXPECT_EQ(word_at(bytes, 0), 32);
    EXPECT_EQ(word_at(bytes, 4), 24);
    EXPECT_EQ(word_at(bytes, 8), 5);
    EXPECT_EQ(word_at(bytes, 12), 9);
    // The first leaf record follows the nodes: all classes, probability 0, best 0.
    const size_t leaf = 12 + 4 + 4096;
    EXPECT_EQ(word_at(bytes, leaf), 5);
    for (int c = 0; c < 5; ++c) EXPECT_EQ(word_at(bytes, leaf + 4 + 4 * c), c);
    // Comparing the raw word with 0 demands the exact bit pattern of 0.0f, so a negative zero
    // would fail here.
    for (int c = 0; c < 5; ++c) EXPECT_EQ(word_at(bytes, leaf + 24 + 4 * c), 0);
    EXPECT_EQ(word_at(bytes, leaf + 44), 0);
}

TEST(image_classification_tree, TestsPickPixelsInsideThePatch) {
    struct Case {
        int32_t width, height;
    } cases[] = {{16, 16}, {15, 15}, {32, 24}, {24, 32}, {9, 2}, {1, 1}};
    zeSeedRand15(77);
    for (const Case& c : cases) {
        image_classification_tree tree(c.width, c.height, 2, 9);
        ASSERT_TRUE(tree.buildRandomTree());
        // Both bounds start outside the valid range, so the first offset seen replaces them.
        int32_t lowest = c.width * c.height, highest = -1;
        // Tests are numbered from 1, the root, so a tree of 256 leaves has tests 1 to 255; entry 0
        // holds none.
        for (size_t n = 1; n < tree.leaf_count(); ++n) {
            for (int32_t offset : {tree.test_at(n).first, tree.test_at(n).second}) {
                lowest = std::min(lowest, offset);
                highest = std::max(highest, offset);
                const int row = offset / c.width, column = offset % c.width;
                EXPECT_LE(std::abs(column - c.width / 2), c.width / 2) << c.width << "x" << c.height;
                // The row spread is bound by the smaller side, unlike the column spread. For 24 x
                // 32 the rows stay within 16 - 12 = 4 to 28, while for 9 x 2 they stay within one
                // row of row 1.
                EXPECT_LE(std::abs(row - c.height / 2), std::min(c.width, c.height) / 2) << c.width << "x" << c.height;
            }
        }
        EXPECT_GE(lowest, 0) << c.width << "x" << c.height;
        EXPECT_LT(highest, c.width * c.height) << c.width << "x" << c.height;
    }
}

// Two trees built from the same seed must save identical bytes, which fails if a build takes
// randomness from anywhere but the shared generator.
TEST(image_classification_tree, TestsAreDrawnFromTheProcessGenerator) {
    image_classification_tree a(16, 16, 3, 6), b(16, 16, 3, 6);
    zeSeedRand15(42);
    ASSERT_TRUE(a.buildRandomTree());
    zeSeedRand15(42);
    ASSERT_TRUE(b.buildRandomTree());
    EXPECT_EQ(saved_bytes(a), saved_bytes(b));
    // The first test from the first four draws, by the rounding rules.
    zeSeedRand15(42);
    int32_t o[4];
    for (int32_t& value : o) {
        // The draw is mapped to [-1, 1) and then cut toward zero, so values run from -8 to 7. A
        // draw of 0 gives u = -1 and value -8, which is column 0 of the patch once the centre 8 is
        // added.
        const float u = 2.0f * (static_cast<float>(zeRand15() % 32767) / 32767.0f) - 1.0f;
        value = static_cast<int32_t>(u * 8.0f);
    }
    // Draws are consumed as column, row, column, row, and an offset is row * 16 + column.
    EXPECT_EQ(a.test_at(1).first, (8 + o[1]) * 16 + o[0] + 8);
    EXPECT_EQ(a.test_at(1).second, (8 + o[3]) * 16 + o[2] + 8);
}

TEST(image_classification_tree, FreshTreeAnswersClassZeroWithProbabilityZero) {
    zeSeedRand15(3);
    image_classification_tree tree(16, 16, 4, 5);
    ASSERT_TRUE(tree.buildRandomTree());
    test::noisy_patches patches(4, 16, 5, 40, 11);
    for (const patch_view* example : patches.generate(false, nullptr)) {
        // Starts at -1 so that a classify that leaves the probability unwritten is noticed.
        float probability = -1.0f;
        EXPECT_EQ(tree.classify(*example, &probability, 0), 0);
        EXPECT_EQ(probability, 0.0f);
    }
    patches.release_examples();
}

// A tree of one test on pixels 0 and 1, read in place from a block made by hand.
struct one_test_tree {
    static std::string record() {
        record_bytes bytes;
        bytes.header(2, 1, 3).i32(1).i32(0).i32(0).i32(0).i32(1);  // s = 1, entry 0, test (0, 1)
        // The final number of a leaf is a class number and not an index into its list: this leaf
        // has a single entry, yet stores 2.
        bytes.i32(1).i32(2).f32(1.0f).i32(2);                      // leaf 0: class 2
        bytes.i32(2).i32(0).i32(1).f32(0.25f).f32(0.75f).i32(1);   // leaf 1: classes 0 and 1
        return bytes.bytes();
    }
    // load moves the cursor past what it has read, so reaching block.end() proves that the record
    // was consumed exactly. The result is kept in a flag for the tests to assert.
    one_test_tree() : bytes(record()), block(bytes) {
        char* cursor = block.begin();
        loaded = tree.load(cursor, block.end()) && cursor == block.end();
    }
    std::string bytes;
    // The tree reads from this block without owning it, so the block is declared first: members
    // are destroyed in reverse order, and the tree goes before its data.
    aligned_block block;
    image_classification_tree tree;
    bool loaded = false;
};

TEST(image_classification_tree, TestSendsToTheSecondChildWhenSecondPixelIsDarker) {
    one_test_tree made;
    ASSERT_TRUE(made.loaded);
    const image_classification_tree& tree = made.tree;
    EXPECT_FALSE(tree.owns_data());
    struct Case {
        uint8_t first, second;
        int difference, expectedClass;
        // The difference is first minus second. Above zero it leads to leaf 1; zero and below lead
        // to leaf 0, so the equal pair 4, 4 answers class 2. The pair 255, 0 shows that the
        // difference is wider than a signed byte.
        float probability;
    } cases[] = {{5, 3, 2, 1, 0.75f}, {3, 5, -2, 2, 1.0f}, {4, 4, 0, 2, 1.0f}, {255, 0, 255, 1, 0.75f}};
    for (const Case& c : cases) {
        patch_view example;
        example.patch = (cv::Mat_<uint8_t>(1, 2) << c.first, c.second);
        float probability = 0.0f;
        EXPECT_EQ(tree.node_difference(example, 1), c.difference);
        EXPECT_EQ(tree.classify(example, &probability, 0), c.expectedClass) << int(c.first) << "," << int(c.second);
        EXPECT_EQ(probability, c.probability);
    }
}

// A tree of size x size patches refined on noisy patches of `classes` classes.
struct refined_tree {
    refined_tree(int size, int classes, int depth, int passes, uint32_t seed)
        : tree(size, size, classes, depth), patches(classes, size, 20, 10, seed) {
        // The generator is seeded right before the build, so the tests depend on the seed alone
        // and not on what ran earlier in the process.
        zeSeedRand15(seed);
        built = tree.buildRandomTree();
        tree.refine(patches, false, nullptr, passes);
    }
    image_classification_tree tree;
    test::noisy_patches patches;
    bool built = false;
};

TEST(image_classification_tree, RefinementCountsEveryExampleAndNormalisesCompleteLeaves) {
    refined_tree refined(12, 6, 7, 3, 5);
    ASSERT_TRUE(refined.built);
    image_classification_tree& tree = refined.tree;
    test::noisy_patches& patches = refined.patches;
    // Each pass draws one set of examples and gives it back, so both counters equal the pass
    // count.
    EXPECT_EQ(patches.generated, 3);
    EXPECT_EQ(patches.released, 3);
    for (size_t n = 0; n < tree.leaf_count(); ++n) {
        const auto& leaf = tree.leaf_at(n);
        ASSERT_EQ(leaf.count, 6);
        const float sum = std::accumulate(leaf.probabilities, leaf.probabilities + 6, 0.0f);
        // A leaf that no example reached keeps a sum of exactly 0; the others are normalised to 1
        // within float rounding.
        EXPECT_TRUE(sum == 0.0f || std::abs(sum - 1.0f) < 1e-5f) << sum;
        // Indexing by best_class works because these leaves list all six classes, so position and
        // class number agree.
        for (int c = 0; c < 6; ++c) EXPECT_LE(leaf.probabilities[c], leaf.probabilities[leaf.best_class]);
    }
    // Six well separated classes: a tree of 64 leaves tells most of them apart.
    int right = 0, all = 0;
    for (const patch_view* example : patches.generate(false, nullptr)) {
        all++;
        right += tree.classify(*example, nullptr, 0) == example->class_index;
    }
    patches.release_examples();
    // Guessing among six classes would get about one in six right, so 7 in 10 needs real learning
    // while leaving room for noise.
    EXPECT_GT(right, all * 7 / 10);
}

TEST(image_classification_tree, FileAndMemoryFormsHoldTheSameBytes) {
    refined_tree refined(10, 4, 4, 2, 9);
    ASSERT_TRUE(refined.built);
    image_classification_tree& tree = refined.tree;
    const std::string bytes = saved_bytes(tree);

    test::ScopedTempDir dir;
    ASSERT_TRUE(tree.save(dir.wfile("tree.bin")));
    EXPECT_EQ(test::readWholeFile(dir.file("tree.bin")), bytes);

    image_classification_tree fromFile;
    ASSERT_TRUE(fromFile.load(dir.wfile("tree.bin")));
    EXPECT_TRUE(fromFile.owns_data());
    EXPECT_EQ(saved_bytes(fromFile), bytes);

    // A misaligned block is read through a copy.
    aligned_block shifted(bytes, 1);
    image_classification_tree fromMemory;
    char* cursor = shifted.begin();
    ASSERT_TRUE(fromMemory.load(cursor, shifted.end()));
    EXPECT_EQ(cursor, shifted.end());
    EXPECT_EQ(saved_bytes(fromMemory), bytes);
}

class image_classification_tree_log : public test::LoggedTest {};

TEST_F(image_classification_tree_log, RefinementAndTestReportTheirPassesAndScores) {
    one_test_tree made;
    ASSERT_TRUE(made.loaded);
    const cv::Mat darker = (cv::Mat_<uint8_t>(1, 2) << 5, 3), even = (cv::Mat_<uint8_t>(1, 2) << 4, 4);
    // Class 0 is not shown; class 1 is always right, class 2 once in two.
    test::fixed_examples examples({{1, darker}, {2, even}, {2, darker}});
    // The darker patch reaches leaf 1 and answers class 1; the even one reaches leaf 0 and answers
    // class 2. So class 2 loses its darker example, and 2 of 3 are right in each pass, 66.7%
    // overall.
    made.tree.test(examples, false, nullptr, 2);
    EXPECT_EQ(examples.generated, 2);
    EXPECT_EQ(examples.released, 2);
    EXPECT_EQ(log.listener.messages(),
              (std::vector<std::string>{"GENERATING TESTING SET: 2...    \r", "GENERATING TESTING SET: 1...    \r", "Test: ",
                                        "[class 0: ", "not represented !!!].", "[class 1: ", "100.0%% inliers].",
                                        "[class 2: ", "50.0%% inliers].", "ok) -> 66.7% inliers."}));
    // Drops the messages of the test run so that the next comparison sees those of refine alone.
    log.listener.clear();
    made.tree.refine(examples, false, nullptr, 2);
    EXPECT_EQ(log.listener.messages(),
              (std::vector<std::string>{"REFINEMENT: 2...    \r", "REFINEMENT: 1...    \r",
                                        "Refinement done (2 calls to generate_random_examples).            \n"}));
}

TEST(image_classification_tree, FileLoadStopsAtTheEndOfItsRecord) {
    one_test_tree made;
    test::ScopedTempDir dir;
    // Two records back to back, followed by bytes that belong to neither, show that load takes its
    // length from the record and not from the end of the file.
    test::writeWholeFile(dir.file("two.bin"), made.bytes + made.bytes + "tail");
    FILE* file = std::fopen(dir.file("two.bin").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    image_classification_tree first, second;
    EXPECT_TRUE(first.load(file));
    EXPECT_EQ(std::ftell(file), static_cast<long>(made.bytes.size()));
    EXPECT_TRUE(second.load(file));
    EXPECT_EQ(std::ftell(file), static_cast<long>(2 * made.bytes.size()));
    std::fclose(file);
    EXPECT_EQ(saved_bytes(second), made.bytes);
}

TEST(image_classification_tree, NullFileOrBlockIsAParameterCheck) {
    check_reports reports;
    image_classification_tree tree;
    char* none = nullptr;
    EXPECT_FALSE(tree.load(none, nullptr));
    // The cast selects the FILE* overload, since a bare nullptr could also match other pointer
    // parameters.
    EXPECT_FALSE(tree.load(static_cast<FILE*>(nullptr)));
    EXPECT_FALSE(tree.save(none, nullptr));
    EXPECT_FALSE(tree.save(static_cast<FILE*>(nullptr)));
    EXPECT_EQ(reports.joined(),
              "image_classification_tree::load: Parameter Check Failed -> Data pointer shouldn't be NULL!\n"
              "image_classification_tree::load: Parameter Check Failed -> File pointer shouldn't be NULL!\n"
              "image_classification_tree::save: Parameter Check Failed -> Data pointer shouldn't be NULL!\n"
              "image_classification_tree::save: Parameter Check Failed -> File pointer shouldn't be NULL!\n");
}

TEST(image_classification_tree, ShortBlockFailsTheSaveAtTheNodes) {
    one_test_tree made;
    ASSERT_TRUE(made.loaded);
    check_reports reports;
    // 16 bytes hold the header and the depth; the remaining 4 cannot hold the 16 bytes of the two
    // node entries.
    std::string target(20, '\0');
    char* out = target.data();
    EXPECT_FALSE(made.tree.save(out, target.data() + target.size()));
    EXPECT_EQ(reports.joined(), "image_classification_tree::save: File I/O Failed -> Unable to save the nodes of the tree!\n");
    // Header and depth were written; the cursor stops after them.
    EXPECT_EQ(out, target.data() + 16);
    // An end before the cursor holds nothing.
    out = target.data() + 8;
    EXPECT_FALSE(made.tree.save(out, target.data()));
    EXPECT_EQ(out, target.data() + 8);
}

}  // namespace
}  // namespace ZE
