/*
 * Builds a forest of random trees, trains it by counting votes in their leaves, measures it per
 * class, and classifies patches by averaging the class lists of the leaves they reach. A new
 * forest goes through create_trees_at_random, refine and test in that order; a loaded one already
 * carries the results. The three per-class arrays are reached through raw pointers, which lead
 * into m_classValueStorage for a created forest and into the record's bytes for a loaded one.
 * Reading and writing share one fixed order of fields, which saved_size has to match as well.
 */
#include "Tracker/Common/Viewsets/image_classification_forest.h"

#include <algorithm>
#include <cstring>

#include "Coeur/Package/zePackage.h"
#include "Tracker/Common/Viewsets/example_generator.h"

namespace ZE {

namespace {

constexpr const char* kCreate = "image_classification_forest::create_trees_at_random";
// Four bare characters without a terminating zero, so it is compared and written by sizeof, not as
// a string.
constexpr char kIdentifier[4] = {'Z', 'E', 'B', 'Z'};
// The smallest tree record: header, depth 0, one node entry, one empty leaf.
constexpr size_t kSmallestTree = 12 + 4 + 8 + 8;
// Each bin covers 0.01 of posterior in the histograms of test.
constexpr int kBins = 100;

}  // namespace

image_classification_forest::image_classification_forest(classifier_progress callback) : image_classifier(callback) {}

image_classification_forest::image_classification_forest(int32_t width, int32_t height, int32_t classCount,
                                                         int32_t depth, uint32_t treeCount,
                                                         classifier_progress callback)
    : image_classifier(width, height, classCount, callback), m_treeCount(treeCount), m_depth(depth) {}

// Trees and pointers go before the block, since those of a loaded forest refer to its bytes. The
// image size, class count, depth and tree count stay, which lets create_trees_at_random release
// first and still know what to build.
void image_classification_forest::release() {
    m_trees.clear();
    m_classValueStorage.clear();
    m_weights = m_thresholds = m_misclassificationRates = nullptr;
    m_block.clear();
}

// Any failure after the first tree has been added releases everything, so the forest ends up
// either complete or empty.
bool image_classification_forest::create_trees_at_random() {
    release();
    try {
        m_trees.reserve(m_treeCount);
    } catch (const std::exception&) {
        ZE_CLASSIFIER_CHECK(kCreate, ZE_ASSERT_ALLOCATION, "Unable to allocate memory for forest's trees!");
        return false;
    }
    for (uint32_t i = 0; i < m_treeCount; ++i) {
        // The first argument tells the phases apart: 1 while creating, 2 in refine, 3 in test.
        progress(1, static_cast<int>(i), static_cast<int>(m_treeCount));
        try {
            m_trees.push_back(std::make_unique<image_classification_tree>(m_width, m_height, m_classCount, m_depth));
        } catch (const std::exception&) {
            release();
            ZE_CLASSIFIER_CHECK(kCreate, ZE_ASSERT_ALLOCATION, "Unable to allocate memory for a forest's tree!");
            return false;
        }
        if (!m_trees.back()->buildRandomTree()) {
            release();
            return false;
        }
    }
    const size_t classes = static_cast<size_t>(std::max(m_classCount, 0));
    try {
        // One zeroed array holds all three tables back to back: with 10 classes, weights take 0 to
        // 9, thresholds 10 to 19 and rates 20 to 29. The zeros matter for the weights, which
        // refine uses as counters.
        m_classValueStorage.assign(3 * classes, 0.0f);
    } catch (const std::exception&) {
        release();
        ZE_CLASSIFIER_CHECK(kCreate, ZE_ASSERT_ALLOCATION, "Unable to allocate memory for weights array of the forest!");
        return false;
    }
    m_weights = m_classValueStorage.data();
    m_thresholds = m_weights + classes;
    m_misclassificationRates = m_thresholds + classes;
    m_ownsData = true;
    return true;
}

// values must have room for m_classCount floats. Leaves list just some classes, so the buffer is
// cleared first and classes no leaf mentions stay 0; without trees the result is all zeros.
void image_classification_forest::get_posteriors(const patch_view& example, float* values, int treeLimit) const {
    const size_t classes = static_cast<size_t>(std::max(m_classCount, 0));
    std::fill(values, values + classes, 0.0f);
    if (m_trees.empty()) return;
    // A negative limit counts as 0, meaning all trees.
    const size_t limit = treeLimit > 0 ? static_cast<size_t>(treeLimit) : 0;
    const size_t used = limit == 0 ? m_trees.size() : std::min(limit, m_trees.size());
    const uint8_t* patch = example.patch.data;
    // The leaves of a group of trees are reached and their lists prefetched
    // first: the walks do not depend on one another, so their reads of memory
    // overlap; then the lists are summed in tree order.
    constexpr size_t kGroup = 16;
    const image_classification_tree::leaf* reached[kGroup];
    for (size_t first = 0; first < used; first += kGroup) {
        const size_t group = std::min(kGroup, used - first);
        for (size_t t = 0; t < group; ++t) reached[t] = &m_trees[first + t]->leaf_of(patch);
        for (size_t t = 0; t < group; ++t) {
            __builtin_prefetch(reached[t]->classes);
            __builtin_prefetch(reached[t]->probabilities);
        }
        for (size_t t = 0; t < group; ++t) {
            const image_classification_tree::leaf& entry = *reached[t];
            // The class numbers in a leaf index values directly, so they must lie below
            // m_classCount.
            for (int32_t j = 0; j < entry.count; ++j) values[entry.classes[j]] += entry.probabilities[j];
        }
    }
    // Divides by the limit asked for, not by the trees used: with 20 trees and a limit of 50, 20
    // leaves are summed and scaled by 1/50.
    const float factor = 1.0f / static_cast<float>(limit == 0 ? m_trees.size() : limit);
    for (size_t c = 0; c < classes; ++c) values[c] *= factor;
}

std::vector<float> image_classification_forest::get_posteriors(const patch_view& example, int treeLimit) const {
    std::vector<float> values(static_cast<size_t>(std::max(m_classCount, 0)));
    get_posteriors(example, values.data(), treeLimit);
    return values;
}

int image_classification_forest::classify(const patch_view& example, float* probability, int treeLimit) const {
    // One buffer per thread: classifying allocates nothing once it has grown.
    thread_local std::vector<float> posteriors;
    // The buffer is shared by all forests used on this thread; get_posteriors clears it, so values
    // from an earlier call do not leak in.
    posteriors.resize(static_cast<size_t>(std::max(m_classCount, 0)));
    get_posteriors(example, posteriors.data(), treeLimit);
    // Without classes there is no maximum to point at. A forest with classes but no trees passes
    // this test and also answers class 0 with probability 0, so a caller has to look at the
    // probability.
    if (posteriors.empty()) {
        if (probability) *probability = 0.0f;
        return 0;
    }
    const auto best = std::max_element(posteriors.begin(), posteriors.end());
    if (probability) *probability = *best;
    return static_cast<int>(best - posteriors.begin());
}

// Expects a freshly created forest: m_weights starts at 0 and counts the examples of each class,
// while every tree collects the same votes. At the end the counts become weights and the leaves
// are normalised with them.
void image_classification_forest::refine(example_generator& generator, bool orientationCorrection,
                                         keypoint_orientation_corrector* corrector, int passCount) {
    if (m_trees.empty()) return;
    for (int i = 0; i < passCount; ++i) {
        progress(2, i, passCount);
        for (const patch_view* example : generator.generate(orientationCorrection, corrector)) {
            const int32_t c = example->class_index;
            // The label indexes m_weights and is handed to the trees, so examples outside the
            // class range are left out.
            if (c < 0 || c >= m_classCount) continue;
            for (const auto& tree : m_trees) tree->add_vote(example->patch.data, c);
            m_weights[c] += 1.0f;
        }
        // The generator owns the examples, so they are released after the loop has finished with
        // them; otherwise those of all passes would pile up.
        generator.release_examples();
    }
    // The reciprocal evens out classes seen unequally often: 200 examples give a weight of 0.005,
    // 50 give 0.02. A class never seen keeps 0, which avoids a division by zero.
    for (int32_t c = 0; c < m_classCount; ++c)
        if (m_weights[c] != 0.0f) m_weights[c] = 1.0f / m_weights[c];
    // Has to wait until all passes are done, because the weights are final only then.
    for (const auto& tree : m_trees) {
        tree->normalise_leaves(m_weights);
        tree->drop_empty_entries();
    }
}

// Classifies fresh examples with all trees and derives two figures per class: the share of its
// examples answered wrongly, and the posterior below which an answer naming it becomes unreliable.
// Both replace earlier values.
void image_classification_forest::test(example_generator& generator, bool orientationCorrection,
                                       keypoint_orientation_corrector* corrector, int passCount) {
    if (m_trees.empty()) return;
    const size_t classes = static_cast<size_t>(std::max(m_classCount, 0));
    std::vector<int> examples(classes, 0);
    std::vector<int> correct(classes, 0);
    // Flat tables with kBins entries per class; class c, bin b is at c * kBins + b.
    std::vector<int> correctBins(classes * kBins, 0);
    std::vector<int> wrongBins(classes * kBins, 0);
    for (int i = 0; i < passCount; ++i) {
        progress(3, i, passCount);
        for (const patch_view* example : generator.generate(orientationCorrection, corrector)) {
            const int32_t k = example->class_index;
            if (k < 0 || k >= m_classCount) continue;
            float p = 0.0f;
            const int c = classify(*example, &p, 0);
            // A posterior of 0.375 falls in bin 37; 1.0 would give 100, so the clamp puts it in
            // the last bin, 99.
            const int bin = std::clamp(static_cast<int>(p / static_cast<double>(0.01f)), 0, kBins - 1);
            ++examples[k];
            if (c == k) {
                ++correct[c];
                ++correctBins[c * kBins + bin];
            } else {
                // A wrong answer is booked under the class that was answered, not the true one,
                // because the threshold judges how far an answer of that class can be believed.
                ++wrongBins[c * kBins + bin];
            }
        }
        generator.release_examples();
    }
    for (size_t k = 0; k < classes; ++k) {
        // With 30 of 40 examples right the rate is 0.25. A class without examples gets 0.5 instead
        // of a division by zero.
        m_misclassificationRates[k] =
            examples[k] > 0 ? 1.0f - static_cast<float>(correct[k]) / static_cast<float>(examples[k]) : 0.5f;
        // Stays below every possible posterior if the share of right answers never drops too low.
        m_thresholds[k] = -0.01f;
        int truePositives = 0;
        int falsePositives = 0;
        // Walks down from the most confident bin, adding up right and wrong answers. With 12 right
        // and 7 wrong down to bin 44 the share is 0.63; two more wrong ones in bin 43 make it 12 /
        // 21 = 0.57, so the threshold becomes 0.43. At least 11 answers are needed, so a few early
        // errors do not decide it.
        for (int b = kBins - 1; b >= 0; --b) {
            truePositives += correctBins[k * kBins + b];
            falsePositives += wrongBins[k * kBins + b];
            const int seen = truePositives + falsePositives;
            if (seen > 10 && static_cast<float>(truePositives) / static_cast<float>(seen) < 0.6f) {
                m_thresholds[k] = static_cast<float>(b) * 0.01f;
                break;
            }
        }
    }
}

// Fields must be read in the order write_record puts them. A foreign identifier or another version
// returns false without a message, while a record that ends early is reported.
bool image_classification_forest::read_record(classifier_reader& reader) {
    char identifier[4];
    if (!reader.read(identifier)) {
        ZE_CLASSIFIER_CHECK(load_function(), ZE_ASSERT_FILE_IO, "Unable to load the header Id of the forest!");
        return false;
    }
    if (std::memcmp(identifier, kIdentifier, sizeof(kIdentifier)) != 0) return false;
    int32_t version = 0;
    if (!reader.read(version)) {
        ZE_CLASSIFIER_CHECK(load_function(), ZE_ASSERT_FILE_IO, "Unable to load the header version of the forest!");
        return false;
    }
    if (version != kVersion) return false;
    if (!read_header(reader)) return false;
    uint32_t treeCount = 0;
    // Bounds the count by the bytes left before anything is reserved for it: at 32 bytes for the
    // smallest tree, 3200 remaining bytes admit at most 100 trees. A forest without trees is
    // refused too, so front() is valid below.
    if (!reader.read(treeCount) || treeCount == 0 || treeCount > reader.remaining() / kSmallestTree) {
        ZE_CLASSIFIER_CHECK(load_function(), ZE_ASSERT_FILE_IO, "Unable to load the number of trees of the forest!");
        return false;
    }
    m_trees.reserve(treeCount);
    for (uint32_t i = 0; i < treeCount; ++i) {
        auto tree = std::make_unique<image_classification_tree>();
        if (!tree->read_record(reader)) return false;
        // The first tree is compared with itself, since m_trees is still empty at that point.
        const image_classification_tree& first = i == 0 ? *tree : *m_trees.front();
        if (tree->width() != first.width() || tree->height() != first.height() ||
            tree->class_count() != first.class_count()) {
            ZE_CLASSIFIER_CHECK(load_function(), ZE_ASSERT_FILE_IO,
                                "The trees of the forest don't share one image size and number of class!");
            return false;
        }
        m_trees.push_back(std::move(tree));
    }
    // The trees' own class count sizes the arrays; the size and class count members are then set
    // from the first tree as well.
    const image_classification_tree& first = *m_trees.front();
    const size_t classes = static_cast<size_t>(std::max(first.class_count(), 0));
    // The arrays are not copied: the pointers lead into the reader's block and hold as long as its
    // bytes do.
    if (!(m_weights = reader.take<float>(classes))) {
        ZE_CLASSIFIER_CHECK(load_function(), ZE_ASSERT_FILE_IO, "Unable to load the weights array of the forest!");
        return false;
    }
    if (!(m_thresholds = reader.take<float>(classes))) {
        ZE_CLASSIFIER_CHECK(load_function(), ZE_ASSERT_FILE_IO, "Unable to load the thresholds array of the forest!");
        return false;
    }
    if (!(m_misclassificationRates = reader.take<float>(classes))) {
        ZE_CLASSIFIER_CHECK(load_function(), ZE_ASSERT_FILE_IO,
                            "Unable to load the misclassification_rates array of the forest!");
        return false;
    }
    m_width = first.width();
    m_height = first.height();
    m_classCount = first.class_count();
    // stored_depth() is one less than the depth this class counts in.
    m_depth = first.stored_depth() + 1;
    m_treeCount = treeCount;
    return true;
}

// Reads into a temporary forest first, so a bad record leaves the current one untouched. Only
// after success is the old content released and the new taken over; releasing later would wipe
// what was just adopted.
bool image_classification_forest::adopt_record(classifier_reader& reader, classifier_block& block, bool ownsData) {
    image_classification_forest loaded(m_callback);
    if (!loaded.read_record(reader)) return false;
    release();
    take_loaded(loaded, block, ownsData);
    m_depth = loaded.m_depth;
    m_treeCount = loaded.m_treeCount;
    m_trees = std::move(loaded.m_trees);
    // Every tree gets the same ownership flag as the forest, since all were read from one block.
    for (const auto& tree : m_trees) tree->m_ownsData = ownsData;
    m_weights = loaded.m_weights;
    m_thresholds = loaded.m_thresholds;
    m_misclassificationRates = loaded.m_misclassificationRates;
    return true;
}

bool image_classification_forest::load_through_memory(const std::wstring& path) {
    std::string bytes;
    if (!readPackagedFile(path, bytes, ZE_PKG_FILE_XML)) return false;
    // The bytes are copied into a block because the forest goes on reading trees and arrays from
    // it after this function returns.
    classifier_block block(bytes.begin(), bytes.end());
    classifier_reader reader(block.data(), block.data() + block.size());
    return adopt_record(reader, block, false);
}

// A failed field does not end the writing: the results of the checks gather in broke and decide
// the return value. A failed tree returns at once.
bool image_classification_forest::write_record(classifier_writer& writer) const {
    bool broke = false;
    if (!writer.write(kIdentifier, sizeof(kIdentifier)))
        broke |= ZE_CLASSIFIER_CHECK(save_function(), ZE_ASSERT_FILE_IO, "Unable to save the header Id of the forest!");
    if (!writer.put(kVersion))
        broke |= ZE_CLASSIFIER_CHECK(save_function(), ZE_ASSERT_FILE_IO, "Unable to save the header version of the forest!");
    broke |= !write_header(writer);
    // Counts the trees that exist, not the number asked for; a forest not yet created writes 0,
    // which read_record refuses.
    const uint32_t treeCount = static_cast<uint32_t>(m_trees.size());
    if (!writer.put(treeCount))
        broke |= ZE_CLASSIFIER_CHECK(save_function(), ZE_ASSERT_FILE_IO, "Unable to save the number of trees of the forest!");
    for (const auto& tree : m_trees)
        if (!tree->write_record(writer)) return false;
    // Zero without trees, when the three array pointers may be null.
    const size_t bytes = m_trees.empty() ? 0 : static_cast<size_t>(std::max(m_trees.front()->class_count(), 0)) * sizeof(float);
    if (!writer.write(m_weights, bytes))
        broke |= ZE_CLASSIFIER_CHECK(save_function(), ZE_ASSERT_FILE_IO, "Unable to save the weights array of the forest!");
    if (!writer.write(m_thresholds, bytes))
        broke |= ZE_CLASSIFIER_CHECK(save_function(), ZE_ASSERT_FILE_IO, "Unable to save the thresholds array of the forest!");
    if (!writer.write(m_misclassificationRates, bytes))
        broke |= ZE_CLASSIFIER_CHECK(save_function(), ZE_ASSERT_FILE_IO,
                                     "Unable to save the misclassification_rates array of the forest!");
    return !broke;
}

size_t image_classification_forest::saved_size() const {
    // The 8 bytes are the identifier and the version, 4 each. The three arrays add 12 bytes per
    // class, 2400 for 200 classes. Any change to write_record has to be repeated here.
    size_t size = 8 + kHeaderSize + sizeof(uint32_t);
    for (const auto& tree : m_trees) size += tree->saved_size();
    if (!m_trees.empty()) size += 3 * static_cast<size_t>(std::max(m_trees.front()->class_count(), 0)) * sizeof(float);
    return size;
}

}  // namespace ZE
