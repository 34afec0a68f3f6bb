/*
 * Builds, trains, tests, stores and applies a binary tree whose tests compare two pixels of a
 * patch. buildRandomTree draws the tests and gives the leaves zero tallies, refine sends generated
 * examples down the tree and turns the tallies into probabilities, and classify reads the answer
 * from the leaf a patch reaches. Leaves hold pointers: into the storage vectors after a build,
 * into m_block or the caller's memory after a load. A build or a load must therefore come before
 * training.
 */
#include "Tracker/Common/Viewsets/image_classification_tree.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeRandom15.h"
#include "Tracker/Common/Viewsets/example_generator.h"

namespace ZE {

namespace {

constexpr const char* kBuild = "image_classification_tree::buildRandomTree";

// A pixel offset from the patch centre, within half in both directions.
int32_t random_offset(float half) {
    const float u = 2.0f * (static_cast<float>(zeRand15() % ZE_RAND15_MAX) / static_cast<float>(ZE_RAND15_MAX)) - 1.0f;
    // u lies in [-1, 1) and the cast truncates toward zero, so half = 16 gives -16 to 15; adding
    // 16 then stays within 0 to 31.
    return static_cast<int32_t>(u * half);
}

// The position of the largest value, the first one on ties.
int32_t best_position(const float* values, int32_t count) {
    int32_t best = 0;
    for (int32_t j = 1; j < count; ++j)
        if (values[j] > values[best]) best = j;
    return best;
}

}  // namespace

image_classification_tree::image_classification_tree(classifier_progress callback) : image_classifier(callback) {}

// The mask keeps the shift in leaf_count() within 0 to 31. Depth 1 gives a single leaf without
// tests, depth 11 gives s = 10 and 1024 leaves.
image_classification_tree::image_classification_tree(int32_t width, int32_t height, int32_t classCount, int32_t depth,
                                                     classifier_progress callback)
    : image_classifier(width, height, classCount, callback), m_storedDepth((depth - 1) & 31) {}

// Keeps the patch size, class count and stored depth, which buildRandomTree still needs after
// calling this.
void image_classification_tree::release() {
    m_nodes = nullptr;
    m_leaves.clear();
    m_nodeStorage.clear();
    m_classStorage.clear();
    m_probabilityStorage.clear();
    m_block.clear();
}

bool image_classification_tree::buildRandomTree() {
    release();
    const size_t leafCount = leaf_count();
    const size_t classes = static_cast<size_t>(std::max(m_classCount, 0));
    try {
        m_nodeStorage.resize(leafCount);
    } catch (const std::exception&) {
        ZE_CLASSIFIER_CHECK(kBuild, ZE_ASSERT_ALLOCATION, "Unable to allocate memory for tree nodes!");
        return false;
    }
    m_nodes = m_nodeStorage.data();
    // Both pixels within half the size of the centre; rows within half the
    // height, so that a patch wider than high keeps its tests inside.
    const int32_t halfWidth = m_width / 2;
    const int32_t halfHeight = m_height / 2;
    for (size_t n = 1; n < leafCount; ++n) {
        const int32_t o1 = random_offset(static_cast<float>(halfWidth));
        const int32_t o2 = random_offset(static_cast<float>(std::min(halfWidth, halfHeight)));
        const int32_t o3 = random_offset(static_cast<float>(halfWidth));
        const int32_t o4 = random_offset(static_cast<float>(std::min(halfWidth, halfHeight)));
        // In a 32 x 32 patch, offsets of -16 and -16 give pixel 0, and 15 and 15 give 31 * 32 + 31
        // = 1023, the last one.
        m_nodes[n].first = (halfHeight + o2) * m_width + o1 + halfWidth;
        m_nodes[n].second = (halfHeight + o4) * m_width + o3 + halfWidth;
    }
    try {
        m_leaves.resize(leafCount);
        m_classStorage.resize(leafCount * classes);
        m_probabilityStorage.assign(leafCount * classes, 0.0f);
    } catch (const std::exception&) {
        release();
        ZE_CLASSIFIER_CHECK(kBuild, ZE_ASSERT_ALLOCATION, "Unable to allocate memory for tree leaves!");
        return false;
    }
    for (size_t n = 0; n < leafCount; ++n) {
        leaf& entry = m_leaves[n];
        entry.count = static_cast<int32_t>(classes);
        // The leaves share two flat arrays, leaf n starting at n * classes. Resizing the vectors
        // after this point could leave these pointers dangling.
        entry.classes = m_classStorage.data() + n * classes;
        entry.probabilities = m_probabilityStorage.data() + n * classes;
        // Class c sits at position c, where add_vote finds it without a search; read_leaf also
        // requires ascending classes.
        for (size_t c = 0; c < classes; ++c) entry.classes[c] = static_cast<int32_t>(c);
        entry.best_class = 0;
    }
    m_ownsData = true;
    return true;
}

// A result above 0, out of -255 to 255, is the case in which leaf_index takes child 2n + 1.
int image_classification_tree::node_difference(const patch_view& example, int node) const {
    const uint8_t* patch = example.patch.data;
    return static_cast<int>(patch[m_nodes[node].first]) - static_cast<int>(patch[m_nodes[node].second]);
}

// The descent ends at a number from leafCount to 2 * leafCount - 1, hence the subtraction. With s
// = 2, a brighter first pixel leads from 1 to 3, a darker one then to 6, and 6 - 4 is leaf 2.
// Equal pixels take child 2n.
size_t image_classification_tree::leaf_index(const uint8_t* patch) const {
    const size_t leafCount = leaf_count();
    size_t n = 1;
    while (n < leafCount) {
        const node_test& t = m_nodes[n];
        n = 2 * n + (patch[t.second] < patch[t.first] ? 1 : 0);
    }
    return n - leafCount;
}

// The direct lookup serves full lists. Once drop_empty_entries has shifted positions, the list is
// searched, and a class it lacks gets no vote. classIndex must not be negative; refine checks
// that.
void image_classification_tree::add_vote(const uint8_t* patch, int32_t classIndex) {
    leaf& entry = m_leaves[leaf_index(patch)];
    if (classIndex < entry.count && entry.classes[classIndex] == classIndex) {
        entry.probabilities[classIndex] += 1.0f;
        return;
    }
    int32_t* found = std::find(entry.classes, entry.classes + entry.count, classIndex);
    if (found != entry.classes + entry.count) entry.probabilities[found - entry.classes] += 1.0f;
}

// Weights are indexed by class, not by position. Votes of 3 and 1 become 0.75 and 0.25; with
// weights 1 and 3 both products are 3, so both become 0.5.
void image_classification_tree::normalise_leaves(const float* weights) {
    for (leaf& entry : m_leaves) {
        float sum = 0.0f;
        for (int32_t j = 0; j < entry.count; ++j)
            sum += weights ? entry.probabilities[j] * weights[entry.classes[j]] : entry.probabilities[j];
        for (int32_t j = 0; j < entry.count; ++j) {
            float& value = entry.probabilities[j];
            // A leaf that no example reached sums to 0, and dividing by that would give NaN.
            if (sum <= 0.0f)
                value = 0.0f;
            else
                value = weights ? value * weights[entry.classes[j]] / sum : value / sum;
        }
        // Chosen after scaling, so weights influence it. Ties and all-zero leaves yield the first
        // listed class.
        entry.best_class = entry.count > 0 ? entry.classes[best_position(entry.probabilities, entry.count)] : 0;
    }
}

// Compacts in place: kept never runs ahead of j, so no unread entry is overwritten and the order
// stays ascending. Values 0, 0.75, 0, 0.25 for classes 0 to 3 leave classes 1 and 3. best_class is
// not touched, so an emptied leaf still names a class it no longer lists.
void image_classification_tree::drop_empty_entries() {
    for (leaf& entry : m_leaves) {
        int32_t kept = 0;
        for (int32_t j = 0; j < entry.count; ++j) {
            if (entry.probabilities[j] <= 0.0f) continue;
            entry.classes[kept] = entry.classes[j];
            entry.probabilities[kept] = entry.probabilities[j];
            ++kept;
        }
        entry.count = kept;
    }
}

// Votes accumulate over the passes and are normalised once at the end. Nothing is reset first, so
// a second call adds whole votes to values that already sum to 1.
void image_classification_tree::refine(example_generator& generator, bool orientationCorrection,
                                       keypoint_orientation_corrector* corrector, int passCount) {
    for (int i = 0; i < passCount; ++i) {
        ZE_LOG_WARNING("REFINEMENT: %d...    \r", passCount - i);
        for (const patch_view* example : generator.generate(orientationCorrection, corrector))
            if (example->class_index >= 0 && example->class_index < m_classCount)
                add_vote(example->patch.data, example->class_index);
        generator.release_examples();
    }
    normalise_leaves(nullptr);
    ZE_LOG_WARNING("Refinement done (%d calls to generate_random_examples).            \n", passCount);
}

void image_classification_tree::test(example_generator& generator, bool orientationCorrection,
                                     keypoint_orientation_corrector* corrector, int passCount) {
    const size_t classes = static_cast<size_t>(std::max(m_classCount, 0));
    std::vector<int> examples(classes, 0);
    std::vector<int> correct(classes, 0);
    for (int i = 0; i < passCount; ++i) {
        ZE_LOG_WARNING("GENERATING TESTING SET: %d...    \r", passCount - i);
        for (const patch_view* example : generator.generate(orientationCorrection, corrector)) {
            const int c = example->class_index;
            // An out-of-range class would index outside the two tallies.
            if (c < 0 || c >= m_classCount) continue;
            ++examples[c];
            if (classify(*example, nullptr, 0) == c) ++correct[c];
        }
        generator.release_examples();
    }
    ZE_LOG_WARNING("Test: ");
    int allExamples = 0;
    int allCorrect = 0;
    for (size_t c = 0; c < classes; ++c) {
        ZE_LOG_WARNING("[class %d: ", static_cast<int>(c));
        if (examples[c] > 0)
            ZE_LOG_WARNING("%.1f%%%% inliers].", 100.0f * static_cast<float>(correct[c]) / static_cast<float>(examples[c]));
        else
            ZE_LOG_WARNING("not represented !!!].");
        allExamples += examples[c];
        allCorrect += correct[c];
    }
    // The total pools the examples instead of averaging class rates: 90 of 100 and 5 of 10 give 95
    // / 110, or 86.4.
    ZE_LOG_WARNING("ok) -> %.1f%% inliers.",
                   allExamples > 0 ? 100.0f * static_cast<float>(allCorrect) / static_cast<float>(allExamples) : 0.0f);
}

int image_classification_tree::classify(const patch_view& example, float* probability, int) const {
    // Class 0 is also a real answer, so a caller that must tell an empty tree apart needs
    // has_leaves().
    if (m_leaves.empty()) {
        if (probability) *probability = 0.0f;
        return 0;
    }
    const leaf& entry = leaf_of(example.patch.data);
    if (probability) {
        const int32_t* found = std::find(entry.classes, entry.classes + entry.count, entry.best_class);
        *probability = found != entry.classes + entry.count ? entry.probabilities[found - entry.classes] : 0.0f;
    }
    return entry.best_class;
}

// Slot 0 is skipped because no descent reads it. The product is taken in 64 bits, as two 32-bit
// sides can overflow 32. Without a positive patch size, any test is refused.
bool image_classification_tree::tests_lie_in_patch(const node_test* nodes, size_t count) const {
    const int64_t pixels = m_width > 0 && m_height > 0 ? int64_t(m_width) * m_height : 0;
    for (size_t n = 1; n < count; ++n)
        if (nodes[n].first < 0 || nodes[n].first >= pixels || nodes[n].second < 0 || nodes[n].second >= pixels)
            return false;
    return true;
}

// The count is checked before it sizes the arrays, which stay in the reader's block. Each class
// must exceed the one before, which rules out duplicates: 1, 3 passes, while 3, 3 fails since 3 <
// 3 + 1. best_class must be in range but need not be listed.
bool image_classification_tree::read_leaf(classifier_reader& reader, leaf& into) const {
    if (!reader.read(into.count) || into.count < 0 || into.count > std::max(m_classCount, 0)) return false;
    into.classes = reader.take<int32_t>(static_cast<size_t>(into.count));
    into.probabilities = reader.take<float>(static_cast<size_t>(into.count));
    if (!into.classes || !into.probabilities || !reader.read(into.best_class)) return false;
    for (int32_t j = 0; j < into.count; ++j)
        if (into.classes[j] < (j > 0 ? into.classes[j - 1] + 1 : 0) || into.classes[j] >= m_classCount) return false;
    return into.best_class >= 0 && into.best_class < std::max(m_classCount, 1);
}

bool image_classification_tree::read_record(classifier_reader& reader) {
    // A truncated header can still return true, but then fewer than 4 bytes are left and reading
    // the depth fails.
    if (!read_header(reader)) return false;
    int32_t depth = 0;
    if (!reader.read(depth)) {
        ZE_CLASSIFIER_CHECK(load_function(), ZE_ASSERT_FILE_IO, "Unable to load the size of the tree!");
        return false;
    }
    m_storedDepth = depth & 31;
    const size_t leafCount = leaf_count();
    node_test* nodes = reader.take<node_test>(leafCount);
    if (!nodes || !tests_lie_in_patch(nodes, leafCount)) {
        ZE_CLASSIFIER_CHECK(load_function(), ZE_ASSERT_FILE_IO, "Unable to load the nodes of the tree!");
        return false;
    }
    // Each leaf holds at least its count and its best class.
    if (reader.remaining() / (2 * sizeof(int32_t)) < leafCount) {
        ZE_CLASSIFIER_CHECK(load_function(), ZE_ASSERT_FILE_IO, "Unable to load the leaves of the tree!");
        return false;
    }
    // Allocated after the size check, so a short record cannot claim a huge tree: s = 20 gets here
    // only with at least 8388608 bytes left.
    std::vector<leaf> leaves(leafCount);
    for (leaf& entry : leaves) {
        if (!read_leaf(reader, entry)) {
            ZE_CLASSIFIER_CHECK(load_function(), ZE_ASSERT_FILE_IO, "Unable to load the leaves of the tree!");
            return false;
        }
    }
    m_nodes = nodes;
    m_leaves = std::move(leaves);
    return true;
}

// Reads into a temporary, so a refused record leaves this tree untouched. release() must precede
// take_loaded: it clears m_block, which take_loaded fills with the bytes the new pointers may lead
// into.
bool image_classification_tree::adopt_record(classifier_reader& reader, classifier_block& block, bool ownsData) {
    image_classification_tree loaded(m_callback);
    if (!loaded.read_record(reader)) return false;
    release();
    take_loaded(loaded, block, ownsData);
    m_storedDepth = loaded.m_storedDepth;
    m_nodes = loaded.m_nodes;
    m_leaves = std::move(loaded.m_leaves);
    return true;
}

// The order must match read_record: header, s, 2^s tests including the unused slot 0, then the
// leaves. A tree without tests is refused.
bool image_classification_tree::write_record(classifier_writer& writer) const {
    bool ok = write_header(writer);
    if (!writer.put(m_storedDepth)) {
        ZE_CLASSIFIER_CHECK(save_function(), ZE_ASSERT_FILE_IO, "Unable to save the size of the tree!");
        return false;
    }
    if (!m_nodes || !writer.write(m_nodes, leaf_count() * sizeof(node_test))) {
        ZE_CLASSIFIER_CHECK(save_function(), ZE_ASSERT_FILE_IO, "Unable to save the nodes of the tree!");
        return false;
    }
    bool leavesSaved = m_leaves.size() == leaf_count();
    for (size_t n = 0; leavesSaved && n < m_leaves.size(); ++n) {
        const leaf& entry = m_leaves[n];
        leavesSaved = writer.put(entry.count) &&
                      writer.write(entry.classes, static_cast<size_t>(entry.count) * sizeof(int32_t)) &&
                      writer.write(entry.probabilities, static_cast<size_t>(entry.count) * sizeof(float)) &&
                      writer.put(entry.best_class);
    }
    if (!leavesSaved && ZE_CLASSIFIER_CHECK(save_function(), ZE_ASSERT_FILE_IO, "Unable to save the leaves of the tree!"))
        ok = false;
    return ok;
}

// A listed class takes 8 bytes, its index and its float. With s = 1 and 3 classes in both leaves
// this gives 12 + 4 + 16 + 2 * (8 + 24) = 96.
size_t image_classification_tree::saved_size() const {
    size_t size = kHeaderSize + sizeof(int32_t) + leaf_count() * sizeof(node_test);
    for (const leaf& entry : m_leaves) size += 2 * sizeof(int32_t) + static_cast<size_t>(entry.count) * 8;
    return size;
}

}  // namespace ZE
