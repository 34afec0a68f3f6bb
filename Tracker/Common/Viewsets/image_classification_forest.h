#pragma once
// A forest of randomised classification trees: the posteriors of a patch are
// the average of the leaf probabilities its trees reach. Its record ("ZEBZ",
// version 1234, header, trees, then per class the weights, the thresholds and
// the misclassification rates) is what a planar model keeps as forest.bin.

#include <memory>
#include <vector>

#include "Tracker/Common/Viewsets/image_classification_tree.h"

namespace ZE {

class image_classification_forest : public image_classifier {
public:
    // An empty forest.
    explicit image_classification_forest(classifier_progress callback = nullptr);
    // No trees until create_trees_at_random.
    image_classification_forest(int32_t width, int32_t height, int32_t classCount, int32_t depth, uint32_t treeCount,
                                classifier_progress callback = nullptr);

    void release() override;
    // Reads the whole file through the file layer (folders, archives, packed
    // files) and keeps its bytes: the trees and arrays are read in place.
    bool load_through_memory(const std::wstring& path);
    size_t saved_size() const override;

    void refine(example_generator& generator, bool orientationCorrection, keypoint_orientation_corrector* corrector,
                int passCount) override;
    void test(example_generator& generator, bool orientationCorrection, keypoint_orientation_corrector* corrector,
              int passCount) override;
    // The class of highest posterior (the first on ties); probability receives it.
    int classify(const patch_view& example, float* probability, int treeLimit) const override;

    // Draws tree_count() trees at random; weights 0.
    bool create_trees_at_random();
    // class_count() values: the leaf probabilities summed over the first
    // treeLimit trees (all when 0), times 1 / treeLimit (1 / tree count when 0).
    void get_posteriors(const patch_view& example, float* values, int treeLimit) const;
    std::vector<float> get_posteriors(const patch_view& example, int treeLimit) const;

    uint32_t tree_count() const { return m_treeCount; }
    int32_t depth() const { return m_depth; }
    const image_classification_tree& tree(size_t n) const { return *m_trees[n]; }
    // class_count() values each, once trees exist.
    const float* weights() const { return m_weights; }
    const float* thresholds() const { return m_thresholds; }
    const float* misclassification_rates() const { return m_misclassificationRates; }

private:
    static constexpr int32_t kVersion = 1234;

    const char* load_function() const override { return "image_classification_forest::load"; }
    const char* save_function() const override { return "image_classification_forest::save"; }
    bool adopt_record(classifier_reader& reader, classifier_block& block, bool ownsData) override;
    bool write_record(classifier_writer& writer) const override;

    // One forest record read in place from the reader's block into this empty forest.
    bool read_record(classifier_reader& reader);

    uint32_t m_treeCount = 0;
    std::vector<std::unique_ptr<image_classification_tree>> m_trees;
    int32_t m_depth = 0;
    std::vector<float> m_classValueStorage;  // of a created forest: weights, thresholds, rates
    float* m_weights = nullptr;
    float* m_thresholds = nullptr;
    float* m_misclassificationRates = nullptr;
};

}  // namespace ZE
