#pragma once
// A randomised classification tree over a grey patch: each test compares two
// pixels, each leaf holds a probability per class it lists. Stored depth s:
// 2^s leaves, tests 1 .. 2^s - 1 in heap order (children of n: 2n and 2n + 1).

#include <memory>
#include <vector>

#include "Tracker/Common/Viewsets/image_classifier.h"

namespace ZE {

class image_classification_tree : public image_classifier {
public:
    // Two pixel offsets into the patch (row * width + column).
    struct node_test {
        int32_t first = 0;
        int32_t second = 0;
    };
    // The classes a leaf lists, their probabilities and the most probable class.
    struct leaf {
        int32_t count = 0;
        int32_t* classes = nullptr;
        float* probabilities = nullptr;
        int32_t best_class = 0;
    };

    // An empty tree: s = 0, no tests, no leaves.
    explicit image_classification_tree(classifier_progress callback = nullptr);
    // s = depth - 1; no tests or leaves until buildRandomTree.
    image_classification_tree(int32_t width, int32_t height, int32_t classCount, int32_t depth,
                              classifier_progress callback = nullptr);

    void release() override;
    size_t saved_size() const override;

    void refine(example_generator& generator, bool orientationCorrection, keypoint_orientation_corrector* corrector,
                int passCount) override;
    void test(example_generator& generator, bool orientationCorrection, keypoint_orientation_corrector* corrector,
              int passCount) override;
    // The leaf's best class; the tree limit is not used.
    int classify(const patch_view& example, float* probability, int treeLimit) const override;

    // Draws the tests at random; every leaf lists all classes with probability 0.
    bool buildRandomTree();
    // patch[first] - patch[second] of the node.
    int node_difference(const patch_view& example, int node) const;

    int32_t stored_depth() const { return m_storedDepth; }
    size_t leaf_count() const { return size_t(1) << m_storedDepth; }
    // Test n, 1 <= n < leaf_count(), of a built or loaded tree.
    const node_test& test_at(size_t n) const { return m_nodes[n]; }
    const leaf& leaf_at(size_t n) const { return m_leaves[n]; }
    // The leaf a patch of width x height bytes reaches.
    const leaf& leaf_of(const uint8_t* patch) const { return m_leaves[leaf_index(patch)]; }
    bool has_leaves() const { return !m_leaves.empty(); }

private:
    friend class image_classification_forest;

    size_t leaf_index(const uint8_t* patch) const;
    // Adds 1 to the probability of the class in the leaf the patch reaches, when the leaf lists it.
    void add_vote(const uint8_t* patch, int32_t classIndex);
    // Makes every leaf's values sum to 1, each scaled by its class's weight when weights are given.
    void normalise_leaves(const float* weights);
    // Removes the entries of probability 0 or less from every leaf.
    void drop_empty_entries();

    const char* load_function() const override { return "image_classification_tree::load"; }
    const char* save_function() const override { return "image_classification_tree::save"; }
    bool adopt_record(classifier_reader& reader, classifier_block& block, bool ownsData) override;
    bool write_record(classifier_writer& writer) const override;

    // One tree record read in place from the reader's block into this empty
    // tree, checked against the bytes left and the patch size.
    bool read_record(classifier_reader& reader);
    bool read_leaf(classifier_reader& reader, leaf& into) const;
    bool tests_lie_in_patch(const node_test* nodes, size_t count) const;

    int32_t m_storedDepth = 0;
    node_test* m_nodes = nullptr;
    std::vector<leaf> m_leaves;
    // What a built tree's tests and leaf lists live in; a loaded tree's lie in
    // m_block or in the caller's block.
    std::vector<node_test> m_nodeStorage;
    std::vector<int32_t> m_classStorage;
    std::vector<float> m_probabilityStorage;
};

}  // namespace ZE
