#pragma once
// The parameter record of a learned planar model and the files of its model
// directory ("<name>.classifier"): parameters.bin (25 little-endian words),
// keypoints.bin (a count and 28-byte point records), corners.txt (eight
// integers), original_image.bmp and forest.bin. The readers take the bytes of
// a file and check every count and value against them before anything is
// allocated; a refused file says why.

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/Common/Viewsets/example_generator.h"

namespace ZE {

// What a planar model was learned with.
struct planar_model_params {
    int32_t max_model_points = 400;
    int32_t tree_count = 16;
    int32_t patch_size = 32;
    int32_t view_count = 100;
    double min_view_rate = 0.1;
    int32_t refine_samples = 1000;
    int32_t tree_depth = 10;
    bool use_bins_for_model_points = true;
    int32_t noise_level = 20;
    int32_t level_count = 3;
    int32_t yape_radius = 3;
    bool random_background = false;
    bool orientation_correction = true;
    float theta_min = 0.0f;
    float theta_max = 6.283185005187988f;
    float phi_min = 0.0f;
    float phi_max = 3.1415929794311523f;
    int32_t scale_mode = 0;
    float lambda1_min = 0.5f;
    float lambda1_max = 1.5f;
    float lambda2_min = 0.5f;
    float lambda2_max = 1.5f;
    float lambda_product_min = 0.0f;
    float lambda_product_max = 0.0f;
    int32_t corners[8] = {-1, -1, -1, -1, -1, -1, -1, -1};  // x0 y0 x1 y1 x2 y2 x3 y3
    const cv::Mat* image = nullptr;                          // the model image, not owned
    std::wstring name;

    // Named records compare by name; unnamed ones by every field and the
    // size and pixels of their images. A named record never equals an unnamed one.
    bool operator==(const planar_model_params& other) const;
    bool operator!=(const planar_model_params& other) const { return !(*this == other); }

    // Bounds within which the view generator and the detector can work.
    static constexpr int32_t kMinPatchSize = 4;
    static constexpr int32_t kMaxPatchSize = 128;
    static constexpr int32_t kMaxTreeDepth = 24;
    static constexpr int32_t kMaxNoiseLevel = 255;
};

namespace planar_model_files {

constexpr const wchar_t* kSuffix = L".classifier";
constexpr const wchar_t* kParameters = L"/parameters.bin";
constexpr const wchar_t* kImage = L"/original_image.bmp";
constexpr const wchar_t* kCorners = L"/corners.txt";
constexpr const wchar_t* kKeypoints = L"/keypoints.bin";
constexpr const wchar_t* kForest = L"/forest.bin";

constexpr size_t kParametersSize = 100;
constexpr size_t kKeypointRecordSize = 28;

// The 25 words of parameters.bin; words 0 and 1 (the most model points and
// the tree count) are read but never checked, as loading does not use them.
std::string format_parameters(const planar_model_params& params);
bool parse_parameters(const std::string& bytes, planar_model_params& params, std::string& error);

// The count, then u, v, w (doubles) and level (float) per point; a point lies
// inside its level (of levelCount) of a width x height model image.
std::string format_model_points(const model_point* points, int32_t count);
bool parse_model_points(const std::string& bytes, int32_t levelCount, int32_t width, int32_t height,
                        std::vector<model_point>& points, std::string& error);

// Four lines "column row": top-left, top-right, bottom-right, bottom-left.
std::string format_corners(const int32_t corners[8]);
// The first eight whitespace-separated integers.
bool parse_corners(const std::string& text, int32_t corners[8], std::string& error);

}  // namespace planar_model_files

// Whether the five files of "<name>.classifier" can be opened for reading, in
// the order parameters, image, corners, keypoints, forest (plain files only).
bool model_directory_exists(const std::wstring& name);

}  // namespace ZE
