/*
 * Checks the image classification forest from random tree creation through training,
 * classification and its binary record. Two sources of forests feed the tests: ones trained here
 * on generated patches, and records assembled field by field, whose expected answers can be worked
 * out by hand. Loading is exercised through an in-memory block, a file and a file read through
 * memory, and the refusal tests try all three on bad input. Where a forest already holds content,
 * a refused load must leave it as it was. Training has a fixed order: seed, create the trees,
 * refine the leaves, then test to obtain thresholds and rates.
 */
#include <gtest/gtest.h>
#include "support/zeTestPaths.h"

#include <fstream>

#include "Coeur/Base/zeRandom15.h"
#include "Tracker/Common/Viewsets/image_classification_forest.h"
#include "classifierTestSupport.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

using test::aligned_block;
using test::check_reports;
using test::record_bytes;
using test::saved_bytes;

// Loads from a copy of the bytes in an aligned block, kept for the rest of the
// run since the forest reads it in place.
bool load_bytes(image_classification_forest& forest, const std::string& bytes) {
    // Holding each block by pointer keeps its bytes at a fixed address when the vector grows.
    // Forests loaded earlier in the run still point into their own blocks, so entries must not be
    // removed here.
    static std::vector<std::unique_ptr<aligned_block>> kept;
    kept.push_back(std::make_unique<aligned_block>(bytes));
    char* cursor = kept.back()->begin();
    return forest.load(cursor, kept.back()->end());
}

// A forest trained on noisy patches of a few classes.
struct trained_forest {
    // The order of the steps matters: refine fills the leaves of the random trees, and test then
    // classifies with those leaves to set the thresholds and misclassification rates. The last
    // argument of refine and of test is the number of passes over the patches.
    explicit trained_forest(uint32_t trees = 6, int classes = 5)
        : forest(12, 12, classes, 6, trees), patches(classes, 12, 15, 12, 21) {
        // A fixed seed directly before the trees are drawn makes them the same on each run.
        zeSeedRand15(1);
        // ASSERT macros return from the enclosing function and cannot be used in a constructor. A
        // failure here is recorded, but the steps below still run.
        EXPECT_TRUE(forest.create_trees_at_random());
        forest.refine(patches, false, nullptr, 2);
        forest.test(patches, false, nullptr, 1);
    }
    image_classification_forest forest;
    test::noisy_patches patches;
};

// Compares floats exactly, since saving and loading must not alter a bit. A failed ASSERT leaves
// only this helper, so the calling test carries on afterwards.
void expect_same_forest(const image_classification_forest& a, const image_classification_forest& b) {
    ASSERT_EQ(a.tree_count(), b.tree_count());
    EXPECT_EQ(a.depth(), b.depth());
    EXPECT_EQ(a.width(), b.width());
    EXPECT_EQ(a.height(), b.height());
    ASSERT_EQ(a.class_count(), b.class_count());
    for (uint32_t t = 0; t < a.tree_count(); ++t) {
        const auto& x = a.tree(t);
        const auto& y = b.tree(t);
        ASSERT_EQ(x.stored_depth(), y.stored_depth());
        // Tests start at index 1 because slot 0 is stored but holds no test. Leaves start at 0.
        // With a stored depth of 5 there are 32 leaves and the tests 1 to 31.
        for (size_t n = 1; n < x.leaf_count(); ++n) {
            EXPECT_EQ(x.test_at(n).first, y.test_at(n).first);
            EXPECT_EQ(x.test_at(n).second, y.test_at(n).second);
        }
        for (size_t n = 0; n < x.leaf_count(); ++n) {
            const auto& l = x.leaf_at(n);
            const auto& m = y.leaf_at(n);
            // The counts must agree before the loop below indexes both leaves with the count of
            // only one of them.
            ASSERT_EQ(l.count, m.count);
            EXPECT_EQ(l.best_class, m.best_class);
            for (int j = 0; j < l.count; ++j) {
                EXPECT_EQ(l.classes[j], m.classes[j]);
                EXPECT_EQ(l.probabilities[j], m.probabilities[j]);
            }
        }
    }
    for (int c = 0; c < a.class_count(); ++c) {
        EXPECT_EQ(a.weights()[c], b.weights()[c]);
        EXPECT_EQ(a.thresholds()[c], b.thresholds()[c]);
        EXPECT_EQ(a.misclassification_rates()[c], b.misclassification_rates()[c]);
    }
}

TEST(image_classification_forest, RecognisesTrainedClassesAndCallsBackEachStage) {
    // Static storage lets the lambda below use the vector without a capture. It also outlives one
    // run of the test, hence the clear.
    static std::vector<std::array<int, 3>> calls;
    calls.clear();
    image_classification_forest forest(12, 12, 5, 7, 4, [](int stage, int index, int count) {
        calls.push_back({stage, index, count});
    });
    test::noisy_patches patches(5, 12, 20, 12, 8);
    zeSeedRand15(2);
    ASSERT_TRUE(forest.create_trees_at_random());
    forest.refine(patches, false, nullptr, 2);
    forest.test(patches, false, nullptr, 1);
    // Stage 1 reports once for each of the 4 trees, stage 2 once for each of the 2 refine passes,
    // and stage 3 once for the single test pass. Index counts from 0 and the last number is the
    // total of that stage.
    EXPECT_EQ(calls, (std::vector<std::array<int, 3>>{{1, 0, 4}, {1, 1, 4}, {1, 2, 4}, {1, 3, 4}, {2, 0, 2}, {2, 1, 2}, {3, 0, 1}}));
    // Three generations are the two refine passes plus one test pass, each released again. This
    // has to be checked before the loop below, which generates the examples once more.
    EXPECT_EQ(patches.generated, 3);
    EXPECT_EQ(patches.released, 3);
    int right = 0, all = 0;
    for (const patch_view* example : patches.generate(false, nullptr)) {
        ++all;
        right += forest.classify(*example, nullptr, 0) == example->class_index;
    }
    patches.release_examples();
    EXPECT_GT(right, all * 9 / 10);
    for (int c = 0; c < 5; ++c) {
        // A weight is one over the number of times refine saw the class: 20 examples in each of 2
        // passes give 1/40.
        EXPECT_FLOAT_EQ(forest.weights()[c], 1.0f / 40.0f);
        EXPECT_GE(forest.misclassification_rates()[c], 0.0f);
        // The bound is strict because 0.5 is also the rate given to a class without examples, so
        // equality could mean that nothing was measured.
        EXPECT_LT(forest.misclassification_rates()[c], 0.5f);
    }
    // Refined leaves list only the classes they saw, in increasing order.
    for (uint32_t t = 0; t < forest.tree_count(); ++t)
        for (size_t n = 0; n < forest.tree(t).leaf_count(); ++n) {
            const auto& leaf = forest.tree(t).leaf_at(n);
            for (int j = 0; j < leaf.count; ++j) {
                EXPECT_GT(leaf.probabilities[j], 0.0f);
                if (j > 0) {
                    EXPECT_GT(leaf.classes[j], leaf.classes[j - 1]);
                }
            }
        }
}

// Each class count in the leaf is scaled by one over the examples of that class, then the leaf is
// normalised. For {7, 7, 7, 2}, class 7 gets 3 * 1/3 = 1 and class 2 gets 1 * 1 = 1, which makes
// 0.5 each. Without the weighting class 7 would hold 0.75.
TEST(image_classification_forest, RefinedLeafWeighsClassesInverselyToHowOftenTheyWereSeen) {
    struct Case {
        std::vector<int> examples;
        std::vector<int32_t> classes;
        std::vector<float> probabilities;
        int32_t best;
    } cases[] = {
        {{7, 7, 7}, {7}, {1.0f}, 7},
        {{7, 7, 7, 2}, {2, 7}, {0.5f, 0.5f}, 2},  // equal after weighting: the first class wins
        {{}, {}, {}, 0},                          // nothing seen: an empty leaf
    };
    for (const Case& c : cases) {
        // Depth 1: a single leaf that every example reaches.
        image_classification_forest forest(4, 4, 8, 1, 1);
        ASSERT_TRUE(forest.create_trees_at_random());
        // All examples share one image, so only their class labels can influence the result.
        test::fixed_examples examples(c.examples, cv::Mat(4, 4, CV_8UC1, cv::Scalar(9)));
        forest.refine(examples, false, nullptr, 1);
        const auto& leaf = forest.tree(0).leaf_at(0);
        ASSERT_EQ(leaf.count, static_cast<int32_t>(c.classes.size()));
        for (size_t j = 0; j < c.classes.size(); ++j) {
            EXPECT_EQ(leaf.classes[j], c.classes[j]);
            EXPECT_FLOAT_EQ(leaf.probabilities[j], c.probabilities[j]);
        }
        EXPECT_EQ(leaf.best_class, c.best);
    }
}

// 20 single-leaf trees: tree t lists class 0 with (t + 1) / 100 and class 1 with 1.
std::string twenty_trees() {
    record_bytes record;
    record.forest_start(2, 2, 3, 20);
    // With these values the class 0 sum over the first k trees is k(k + 1) / 200, for example 0.15
    // for 5 trees and 2.10 for 20. A wrong choice of trees therefore shows up in the average.
    for (int t = 0; t < 20; ++t) record.single_leaf_tree(2, 2, 3, {{0, (t + 1) / 100.0f}, {1, 1.0f}}, 1);
    // The arrays follow the trees in the order weights, thresholds, misclassification rates. The
    // last two hold different values so that a mix-up between them is noticed.
    return record.class_values({1, 1, 1}).class_values({0.1f, 0.2f, 0.3f}).class_values({0.5f, 0.25f, 0.125f}).bytes();
}

// A limit of 0 means all trees. Otherwise the sum runs over the first trees up to the limit, and
// the divisor is the limit itself even if the forest has fewer trees. At 40, class 1 sums to 20
// and 20 / 40 gives 0.5.
TEST(image_classification_forest, PosteriorsAverageTheFirstTreesOfTheLimit) {
    image_classification_forest forest;
    ASSERT_TRUE(load_bytes(forest, twenty_trees()));
    EXPECT_EQ(forest.tree_count(), 20u);
    EXPECT_EQ(forest.depth(), 1);
    patch_view example;
    example.patch = cv::Mat(2, 2, CV_8UC1, cv::Scalar(0));
    struct Case {
        int limit;
        float class0, class1;
    } cases[] = {
        {0, 2.10f / 20.0f, 1.0f},   // all 20
        {5, 0.15f / 5.0f, 1.0f},    // the first 5
        {17, 1.53f / 17.0f, 1.0f},  // one past a group of 16
        {20, 2.10f / 20.0f, 1.0f},
        {40, 2.10f / 40.0f, 0.5f},  // all trees, divided by the limit
    };
    for (const Case& c : cases) {
        const std::vector<float> values = forest.get_posteriors(example, c.limit);
        ASSERT_EQ(values.size(), 3u);
        EXPECT_NEAR(values[0], c.class0, 1e-6f) << c.limit;
        EXPECT_NEAR(values[1], c.class1, 1e-6f) << c.limit;
        // No leaf lists class 2, so its posterior must be exactly zero and not merely close to it.
        EXPECT_EQ(values[2], 0.0f);
        float probability = 0.0f;
        EXPECT_EQ(forest.classify(example, &probability, c.limit), 1);
        // Exact equality requires classify to return the very value that get_posteriors gives for
        // the winning class under the same limit.
        EXPECT_EQ(probability, values[1]);
    }
    EXPECT_EQ(forest.thresholds()[2], 0.3f);
    EXPECT_EQ(forest.misclassification_rates()[1], 0.25f);
}

// A threshold is set at a probability bin only if more than 10 answers fell there and fewer than
// 0.6 of them were right; otherwise it is -0.01. 6 of 11 is 0.545 and sets 0.75, while 8 of 13 is
// 0.615 and does not. The rate is the share of a class's own examples answered wrongly, or 0.5 if
// it had none.
TEST(image_classification_forest, TestSetsThresholdsAndRatesPerClass) {
    // One leaf: class 0 with 0.75 and class 1 with 0.25, so every answer is 0 at 0.75.
    record_bytes record;
    record.forest_start(2, 2, 3, 1).single_leaf_tree(2, 2, 3, {{0, 0.75f}, {1, 0.25f}}, 0);
    // Thresholds and rates start at zero in the record, so the -0.01 and 0.5 expected below can
    // only come from the call to test.
    record.class_values({0, 0, 0}).class_values({0, 0, 0}).class_values({0, 0, 0});
    struct Case {
        int class0Examples, class1Examples;
        float threshold0, rate0, rate1;
    } cases[] = {
        {6, 5, 0.75f, 0.0f, 1.0f},    // 6 right of 11 at bin 75: below 0.6, more than 10
        {8, 5, -0.01f, 0.0f, 1.0f},   // 8 of 13: not below 0.6
        {4, 5, -0.01f, 0.0f, 1.0f},   // 4 of 9: too few to judge
        {5, 5, -0.01f, 0.0f, 1.0f},   // 5 of 10: still too few
        {0, 11, 0.75f, 0.5f, 1.0f},   // no right answer among 11
    };
    for (const Case& c : cases) {
        image_classification_forest forest;
        // Loading afresh for each case keeps the results of the previous case out of this one.
        ASSERT_TRUE(load_bytes(forest, record.bytes()));
        std::vector<int> classes(c.class0Examples, 0);
        classes.insert(classes.end(), c.class1Examples, 1);
        test::fixed_examples examples(classes, cv::Mat(2, 2, CV_8UC1, cv::Scalar(1)));
        forest.test(examples, false, nullptr, 1);
        EXPECT_EQ(forest.thresholds()[0], c.threshold0) << c.class0Examples;
        EXPECT_EQ(forest.misclassification_rates()[0], c.rate0);
        EXPECT_EQ(forest.misclassification_rates()[1], c.rate1);
        // Class 1 is never answered, class 2 never seen.
        EXPECT_EQ(forest.thresholds()[1], -0.01f);
        EXPECT_EQ(forest.thresholds()[2], -0.01f);
        EXPECT_EQ(forest.misclassification_rates()[2], 0.5f);
    }
}

TEST(image_classification_forest, RoundTripThroughFileMemoryAndFileLayer) {
    trained_forest trained;
    const std::string bytes = saved_bytes(trained.forest);
    // The record opens with four identifier bytes, followed by a 32-bit version at offset 4.
    ASSERT_EQ(bytes.compare(0, 4, "ZEBZ"), 0);
    int32_t version = 0;
    std::memcpy(&version, bytes.data() + 4, 4);
    EXPECT_EQ(version, 1234);

    test::ScopedTempDir dir;
    ASSERT_TRUE(trained.forest.save(dir.wfile("forest.bin")));
    EXPECT_EQ(test::readWholeFile(dir.file("forest.bin")), bytes);

    image_classification_forest fromFile, fromMemory, throughMemory;
    ASSERT_TRUE(fromFile.load(dir.wfile("forest.bin")));
    expect_same_forest(trained.forest, fromFile);
    ASSERT_TRUE(load_bytes(fromMemory, bytes));
    // A forest loaded from a block refers to the caller's bytes, so that block must outlive it.
    EXPECT_FALSE(fromMemory.owns_data());
    expect_same_forest(trained.forest, fromMemory);
    ASSERT_TRUE(throughMemory.load_through_memory(dir.wfile("forest.bin")));
    expect_same_forest(trained.forest, throughMemory);
    // Saving the loaded forest again must reproduce the record byte for byte, which also covers
    // fields that the comparison above does not look at.
    EXPECT_EQ(saved_bytes(throughMemory), bytes);

    // The same answers from the loaded forest.
    for (const patch_view* example : trained.patches.generate(false, nullptr)) {
        float p = 0, q = 0;
        EXPECT_EQ(trained.forest.classify(*example, &p, 0), throughMemory.classify(*example, &q, 0));
        EXPECT_EQ(p, q);
    }
    trained.patches.release_examples();

    // An independent reader of the layout agrees.
    const test::CommandResult described = test::runCommand(
        "/usr/bin/python3 " + test::shellQuote(::ZE::test::toolsDir() + "/classification_forest.py") + " " +
        test::shellQuote(dir.file("forest.bin")));
    ASSERT_EQ(described.exitCode, 0) << described.output;
    std::string expected = "width 12 height 12 classes 5 trees 6\n";
    // The printed depth is the stored one, 5, which is one less than the 6 given to the
    // constructor. The listed number is the sum of the class entries over all leaves of the tree.
    for (uint32_t t = 0; t < 6; ++t) {
        int listed = 0;
        for (size_t n = 0; n < trained.forest.tree(t).leaf_count(); ++n) listed += trained.forest.tree(t).leaf_at(n).count;
        expected += "tree " + std::to_string(t) + " depth 5 listed " + std::to_string(listed) + "\n";
    }
    EXPECT_EQ(described.output, expected);
}

// A foreign identifier or version is refused without a report, unlike a damaged record, which is
// refused with one.
TEST(image_classification_forest, ChangedIdentifierOrVersionFailsEveryLoadQuietly) {
    trained_forest trained(2, 3);
    const std::string good = saved_bytes(trained.forest);
    test::ScopedTempDir dir;
    // These offsets are the first and last byte of the identifier, 0 and 3, and of the version, 4
    // and 7. Flipping a single bit in any of them must be enough for a refusal.
    for (size_t offset : {0u, 3u, 4u, 7u}) {
        std::string bad = good;
        bad[offset] ^= 0x20;
        test::writeWholeFile(dir.file("bad.bin"), bad);
        image_classification_forest forest;
        ASSERT_TRUE(load_bytes(forest, good));
        check_reports reports;
        EXPECT_FALSE(load_bytes(forest, bad)) << offset;
        EXPECT_FALSE(forest.load(dir.wfile("bad.bin"))) << offset;
        EXPECT_FALSE(forest.load_through_memory(dir.wfile("bad.bin"))) << offset;
        EXPECT_EQ(reports.joined(), "");
        // The previous content stays.
        EXPECT_EQ(saved_bytes(forest), good);
    }
}

TEST(image_classification_forest, EveryTruncationIsRefusedWithAReport) {
    record_bytes record;
    record.forest_start(2, 2, 3, 1).single_leaf_tree(2, 2, 3, {{0, 0.5f}, {1, 1.0f}}, 1);
    const std::string whole = record.class_values({1, 1, 1}).class_values({0, 0, 0}).class_values({0, 0, 0}).bytes();
    // The 24 bytes are identifier, version, width, height, class count and tree count. The tree
    // takes 12 for its own header, 4 for the depth, 8 for the unused test slot, 8 for the leaf
    // count and best class, and 16 for two class entries. Three arrays of three floats make the
    // last 36.
    ASSERT_EQ(whole.size(), 24u + 48u + 36u);
    image_classification_forest forest;
    ASSERT_TRUE(load_bytes(forest, whole));
    for (size_t length = 0; length < whole.size(); ++length) {
        check_reports reports;
        EXPECT_FALSE(load_bytes(forest, whole.substr(0, length))) << length;
        // A cut header reports each missing field and then the tree count.
        const size_t expected = length >= 8 && length < 20 ? 1 + (20 - length + 3) / 4 : 1;
        // Width, height and class count lie at 8, 12 and 16, the tree count at 20. A cut at 13
        // leaves height and class count incomplete, so (20 - 13 + 3) / 4 = 2 reports plus one for
        // the tree count make 3. Below 8 bytes or from 20 on there is a single report.
        EXPECT_EQ(check_reports::reports().size(), expected) << length << "\n" << reports.joined();
        EXPECT_EQ(forest.tree_count(), 1u);
    }
    EXPECT_EQ(saved_bytes(forest), whole);
}

// One bad record: a label for failure messages, the bytes, and the single report expected from a
// load, without its line break.
struct damage {
    const char* what;
    std::string bytes;
    const char* report;
};

// Builds records for 2x2 patches that are sound apart from the named damage. `values` appends
// complete class arrays, so a refusal is not caused by a missing end of the record. The expected
// text tells which stage of the load has to notice the damage.
std::vector<damage> damaged_forests() {
    auto start = [](uint32_t trees) { return record_bytes().forest_start(2, 2, 2, trees); };
    auto values = [](record_bytes r) { return r.class_values({1, 1}).class_values({0, 0}).class_values({0, 0}).bytes(); };
    const std::string kTree = "image_classification_tree::load: File I/O Failed -> ";
    const std::string kForest = "image_classification_forest::load: File I/O Failed -> ";
    std::vector<damage> cases;
    auto add = [&](const char* what, const std::string& bytes, const std::string& report) {
        static std::vector<std::string> texts;
        texts.push_back(report);
        cases.push_back({what, bytes, texts.back().c_str()});
    };
    add("no tree", values(start(0)), kForest + "Unable to load the number of trees of the forest!");
    add("tree count beyond the bytes", values(start(0x40000000u).single_leaf_tree(2, 2, 2, {{0, 1}}, 0)),
        kForest + "Unable to load the number of trees of the forest!");
    // A tree of stored depth d has 2^d test slots. For 31 that number no longer fits a signed
    // 32-bit integer. The next case uses 20, which would need 8 MiB of slots that the block does
    // not have.
    add("depth 31", values(start(1).header(2, 2, 2).i32(31).i32(0)), kTree + "Unable to load the nodes of the tree!");
    add("depth 20 without its nodes", values(start(1).header(2, 2, 2).i32(20)), kTree + "Unable to load the nodes of the tree!");
    // After the depth come the unused slot 0 and then slot 1 with the offsets 0 and 4. A 2x2 patch
    // has the offsets 0 to 3, so 4 is the first one outside.
    add("test outside the patch", values(start(1).header(2, 2, 2).i32(1).i32(0).i32(0).i32(0).i32(4).i32(0).i32(0).i32(0).i32(0)),
        kTree + "Unable to load the nodes of the tree!");
    add("negative test offset", values(start(1).header(2, 2, 2).i32(1).i32(0).i32(0).i32(-1).i32(0).i32(0).i32(0).i32(0).i32(0)),
        kTree + "Unable to load the nodes of the tree!");
    // The leaf reader runs into the class arrays here and takes the bits of 1.0f as a leaf count,
    // far above the 2 classes.
    add("nodes but no leaves", values(start(1).header(2, 2, 2).i32(1).i32(0).i32(0).i32(0).i32(1)),
        kTree + "Unable to load the leaves of the tree!");
    add("leaf count above the class count", values(start(1).single_leaf_tree(2, 2, 2, {{0, 1}, {1, 1}, {2, 1}}, 0)),
        kTree + "Unable to load the leaves of the tree!");
    add("huge leaf count", values(start(1).header(2, 2, 2).i32(0).i32(0).i32(0).i32(0x7fffffff).i32(0)),
        kTree + "Unable to load the leaves of the tree!");
    add("negative leaf count", values(start(1).header(2, 2, 2).i32(0).i32(0).i32(0).i32(-1).i32(0)),
        kTree + "Unable to load the leaves of the tree!");
    add("class beyond the class count", values(start(1).single_leaf_tree(2, 2, 2, {{2, 1}}, 0)),
        kTree + "Unable to load the leaves of the tree!");
    add("negative class", values(start(1).single_leaf_tree(2, 2, 2, {{-1, 1}}, 0)), kTree + "Unable to load the leaves of the tree!");
    add("classes out of order", values(start(1).single_leaf_tree(2, 2, 2, {{1, 1}, {0, 1}}, 0)),
        kTree + "Unable to load the leaves of the tree!");
    add("best class beyond the class count", values(start(1).single_leaf_tree(2, 2, 2, {{0, 1}}, 5)),
        kTree + "Unable to load the leaves of the tree!");
    // The second tree is consistent within its own 9 classes, so only the comparison across the
    // trees can refuse it.
    add("trees of different class counts",
        values(start(2).single_leaf_tree(2, 2, 2, {{0, 1}}, 0).single_leaf_tree(2, 2, 9, {{8, 1}}, 8)),
        kForest + "The trees of the forest don't share one image size and number of class!");
    add("no class values", start(1).single_leaf_tree(2, 2, 2, {{0, 1}}, 0).bytes(),
        kForest + "Unable to load the weights array of the forest!");
    // Five floats fill the two weights and two thresholds but only one of the two rates, so the
    // last array is cut in the middle.
    add("no rates", start(1).single_leaf_tree(2, 2, 2, {{0, 1}}, 0).class_values({1, 1, 0, 0, 0}).bytes(),
        kForest + "Unable to load the misclassification_rates array of the forest!");
    return cases;
}

TEST(image_classification_forest, DamagedRecordsAreRefusedWithTheirReport) {
    const std::string good = twenty_trees();
    test::ScopedTempDir dir;
    for (const damage& d : damaged_forests()) {
        image_classification_forest forest;
        // The forest starts with 20 trees so that a load which replaced content before failing
        // would show in the tree count below.
        ASSERT_TRUE(load_bytes(forest, good));
        test::writeWholeFile(dir.file("damaged.bin"), d.bytes);
        check_reports reports;
        EXPECT_FALSE(load_bytes(forest, d.bytes)) << d.what;
        EXPECT_FALSE(forest.load(dir.wfile("damaged.bin"))) << d.what;
        EXPECT_FALSE(forest.load_through_memory(dir.wfile("damaged.bin"))) << d.what;
        const std::string one = std::string(d.report) + "\n";
        // Each of the three ways to load must give the same report exactly once, with no follow-up
        // report from an outer level.
        EXPECT_EQ(reports.joined(), one + one + one) << d.what;
        EXPECT_EQ(forest.tree_count(), 20u) << d.what;
    }
}

// The reports are not compared because they depend on the input: a wrong identifier is refused
// silently, while a block too short for identifier and version produces a report. What counts is
// that each load fails and the forest stays empty.
TEST(image_classification_forest, ForeignFilesAreRefused) {
    test::ScopedTempDir dir;
    const std::string foreign[] = {"", "<?xml version=\"1.0\"?><forest/>", "BM\x36\0\0\0\0\0\0\0\x36\0\0\0", "ZEBZ",
                                   std::string(4096, '\xff')};
    for (const std::string& bytes : foreign) {
        test::writeWholeFile(dir.file("foreign.bin"), bytes);
        check_reports reports;
        image_classification_forest forest;
        EXPECT_FALSE(forest.load_through_memory(dir.wfile("foreign.bin")));
        EXPECT_FALSE(forest.load(dir.wfile("foreign.bin")));
        EXPECT_FALSE(load_bytes(forest, bytes));
        EXPECT_EQ(forest.tree_count(), 0u);
    }
    image_classification_forest forest;
    EXPECT_FALSE(forest.load_through_memory(dir.wfile("missing.bin")));
}

// The 40 bytes hold exactly the 24 of the forest's start, the 12 of the first tree's header and
// the 4 of its depth. The tree's test nodes are thus the first thing that does not fit. The
// failure is reported once, by the tree, and the forest adds no report of its own.
TEST(image_classification_forest, ShortBlockFailsTheSaveAtATree) {
    trained_forest trained(2, 3);
    check_reports reports;
    std::string target(40, '\0');
    char* cursor = target.data();
    EXPECT_FALSE(trained.forest.save(cursor, target.data() + target.size()));
    EXPECT_EQ(reports.joined(), "image_classification_tree::save: File I/O Failed -> Unable to save the nodes of the tree!\n");
}

}  // namespace
}  // namespace ZE
