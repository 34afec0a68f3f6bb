#pragma once
// The settings of a keyframe's planar detector (automatic initialisation):
// how its model is trained and how a detection is accepted. Fields carry the
// names of their configuration keys; the detection manager's named values set
// the fields that have a parameter name (ApplyNamedParameters).

#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/Config/zeDetecParams.h"

namespace ZE {

struct zecPlanarDetectorParams : zecDetecParams {
    // Method
    enum { USE_IMAGE_FROM_KEYFRAME = 0, USE_ONLY_KEYFRAME = 1, USE_ONLY_IMAGE = 2 };
    // Features
    enum { USE_YAPE_FEATURES = 0, USE_FAST_FEATURES = 1, USE_HARRIS_FEATURES = 2 };

    zecPlanarDetectorParams() = default;
    // Every field, the images shared with the other record.
    zecPlanarDetectorParams(const zecPlanarDetectorParams& other) = default;
    zecPlanarDetectorParams& operator=(const zecPlanarDetectorParams& other) = delete;

    // The configurable fields: all but the use-GPU flag, the plane size, the
    // two images and the kind index.
    void Assign(const zecPlanarDetectorParams& other);
    // Every field that Assign copies is equal (numbers exactly).
    bool IsEqual(const zecPlanarDetectorParams& other) const;
    bool operator==(const zecPlanarDetectorParams& other) const { return IsEqual(other); }
    bool operator!=(const zecPlanarDetectorParams& other) const { return !IsEqual(other); }

    // The field of each parameter name takes its value: ints, unsigneds and
    // floats the first four bytes, doubles all eight, bools the first byte, the
    // two limits the float of the first four bytes. Unknown names are ignored;
    // names compare exactly.
    void ApplyNamedParameters(const zeNamedDetecParams& parameters);

    bool IsAutoInitKeyframe = false;
    bool use_debug_keyframe = false;
    bool shareable = true;
    int32_t Method = USE_ONLY_KEYFRAME;
    int32_t Features = USE_HARRIS_FEATURES;
    // Set by the detection manager's named values before use.
    bool useGpu = false;
    double orientationAngleLimit = -1.0;  // degrees; -1: none
    double projectedAreaRatioLimit = -1.0;  // -1: none
    double planeWidth = 0.0;
    double planeHeight = 0.0;
    uint32_t modelImageMinWidthHeight = 220;
    std::wstring ImageName;
    std::wstring Keyframe;
    cv::Mat modelImage;
    cv::Mat modelMask;
    float match_score_threshold = 0.001f;
    int32_t max_ransac_iterations = 800;
    float ransac_dist_threshold = 5.0f;
    uint32_t ransac_stop_support = 50;
    uint32_t min_support_affine = 10;
    uint32_t min_support_homography = 10;
    uint32_t nb_iter_estimate_homography = 2;
    float non_linear_refine_threshold = 4.0f;
    double min_view_rate = 0.1;
    int32_t views_number = 100;
    bool use_bins_when_creating_model = true;
    int32_t nb_bins_when_creating_model = 3;
    bool use_bins_when_detecting_pts = true;
    int32_t noise_level = 20;
    bool use_random_background = false;
    // The single-precision values nearest below 2 pi and above pi.
    float min_theta = 0.0f;
    float max_theta = 6.283185f;
    float min_phi = 0.0f;
    float max_phi = 3.141593f;
    float min_scale1 = 0.7f;
    float max_scale1 = 1.5f;
    float min_scale2 = 0.7f;
    float max_scale2 = 1.5f;
    bool use_orientation_correction = true;
    int32_t sample_number_for_refining = 1000;
    int32_t max_keypoint_number = 400;
    int32_t patch_size = 32;
    int32_t yape_radius = 3;
    int32_t tree_number = 16;
    int32_t test_per_tree = 10;
    int32_t level_number_gausspyr = 3;
    std::wstring objectName;
    bool RectifyObjectNormal = false;
    bool RemoveBadModelPoint = true;
    float PercentToKeepGoodModelPoint = 0.85f;
};

}  // namespace ZE
