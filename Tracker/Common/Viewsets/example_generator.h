#pragma once
// Training examples of the planar recogniser: a patch cut around a keypoint of
// a generated view, labelled with the model point it shows, and the source of
// such examples that the classifiers draw from.

#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/TrackerLite/yape.h"

namespace ZE {

class keypoint_orientation_corrector;

// A learned keypoint of a planar model, at its own pyramid level.
struct model_point {
    double u = 0.0;
    double v = 0.0;
    double w = 0.0;       // always 0 for a plane
    float level = 0.0f;   // an integral value
    int class_index = 0;  // the point's position in the model
};

// One patch and what it was cut from.
struct patch_view {
    int class_index = -1;
    float model_u = 0.0f;
    float model_v = 0.0f;
    keypoint point;                          // at its own level
    const pyramid_image* pyramid = nullptr;  // the pyramid it came from
    cv::Mat patch;                           // patch size square, 8-bit grey
};

class example_generator {
public:
    virtual ~example_generator() = default;
    // A new list of examples; they stay owned by the generator until
    // release_examples.
    virtual std::vector<patch_view*> generate(bool orientation_correction,
                                              keypoint_orientation_corrector* corrector) {
        (void)orientation_correction;
        (void)corrector;
        return {};
    }
    virtual void release_examples() {}
};

}  // namespace ZE
