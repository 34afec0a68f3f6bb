#pragma once
// Learns one textured planar target from a single image and finds it in camera
// images. Learning keeps the keypoints found again most often on randomly
// warped views as model points and trains a classification forest on patches
// around them; recognition classifies the patch around each camera keypoint,
// keeps the confident matches and estimates the plane's affine map and then its
// homography from them. The learned model lives in a model directory
// (planar_model_directory.h). One thread at a time uses a recogniser.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/Common/Viewsets/affine_image_generator.h"
#include "Tracker/Common/Viewsets/image_classification_forest.h"
#include "Tracker/Common/Viewsets/keypoint_orientation_corrector.h"
#include "Tracker/Common/Viewsets/planar_match_estimator.h"
#include "Tracker/Common/Viewsets/planar_model_directory.h"
#include "Tracker/DOZ/TrackerLite/yape.h"
#include "Tracker/ImageProcessing/pyramid_image.h"

namespace ZE {

// How camera images are detected and cut into patches.
struct planar_detection_params {
    int32_t level_count = 3;
    int32_t patch_size = 32;
    int32_t yape_radius = 3;
    bool use_bins = false;
    bool orientation_correction = true;

    bool operator==(const planar_detection_params& o) const {
        return level_count == o.level_count && patch_size == o.patch_size && yape_radius == o.yape_radius &&
               use_bins == o.use_bins && orientation_correction == o.orientation_correction;
    }
};

class planar_model_recognizer {
public:
    static constexpr int32_t kMaxDetectedPoints = 1500;
    // The forest's test pass after training.
    static constexpr int32_t kTestSamples = 50;

    planar_model_recognizer();
    // Looser sampling thresholds, then the model directory of the name.
    explicit planar_model_recognizer(const std::wstring& name);
    planar_model_recognizer(const planar_model_recognizer&) = delete;
    planar_model_recognizer& operator=(const planar_model_recognizer&) = delete;

    // Loads the model of the name unless forced, else learns it from the
    // directory's image, the image at the name (with "<name>.roi"), or the
    // given image (8-bit, grey or BGR) with the given corners (eight integers or
    // none). With save and a name, writes the model directory afterwards.
    bool learn(bool force, bool save, const cv::Mat* image, const std::wstring& name, int32_t patchSize,
               int32_t maxPoints, int32_t yapeRadius, int32_t treeCount, int32_t levelCount,
               const int32_t* corners = nullptr, classifier_progress progress = nullptr);
    bool load(const std::wstring& name);
    bool load_model(const std::wstring& directory);
    // Writes each file unless it exists and overwrite is clear; a file that
    // cannot be written is skipped.
    void save_model(const std::wstring& directory, bool overwrite);

    // Keypoints and patches of an 8-bit camera image; the number of patches.
    int32_t detect_points(const cv::Mat& image, bool keepWhenSameSize = false, const cv::Mat* mask = nullptr);
    // Matches the patches and runs the affine stage; the detected flag.
    bool match_and_estimate();
    bool detect_match_and_estimate(const cv::Mat& image, bool keepWhenSameSize = false,
                                   const cv::Mat* mask = nullptr);
    // Detection, matching, the affine and the homography stages.
    bool recognise(const cv::Mat& image, bool keepWhenSameSize = false);
    // The homography stage after a successful affine stage.
    bool refine();
    bool estimate_homography_linear();

    void reset_learning_defaults();
    void set_use_bins_for_image_points(bool on);

    bool detected() const { return m_detected; }
    const homography& plane_homography() const { return m_estimator.plane_homography(); }
    const point_match* matches() const { return m_matches.data(); }
    int32_t match_count() const { return m_matchCount; }
    int32_t detected_point_count() const { return m_detectedCount; }
    const keypoint* detected_points() const { return m_points.data(); }
    const std::vector<model_point>& model_points() const { return m_modelPoints; }
    const image_classification_forest* forest() const { return m_forest.get(); }
    uint32_t tree_count() const { return m_forest ? m_forest->tree_count() : 0; }
    const planar_model_params& params() const { return m_params; }
    const planar_detection_params& detection_params() const { return m_detectionParams; }
    const affine_image_generator& generator() const { return m_generator; }
    affine_image_generator& generator() { return m_generator; }
    planar_match_estimator& estimator() { return m_estimator; }
    int32_t patch_size() const { return m_patchSize; }

    // Learning.
    int32_t view_count = 1000;
    double min_view_rate = 0.4;
    double merge_radius = 1.5;  // in pixels of the point's own level
    int32_t refine_samples = 1000;
    int32_t tree_depth = 10;
    bool use_bins_for_model_points = false;
    bool orientation_correction = true;
    // Recognition.
    int32_t max_detected_points = 1000;

private:
    // A keypoint seen on the model and the views, with how often.
    struct candidate {
        double u, v;
        float level;
        int32_t count;
    };

    bool learn_from(const cv::Mat& grey, const int32_t corners[8], int32_t maxPoints, int32_t yapeRadius,
                    int32_t treeCount, int32_t levelCount, classifier_progress progress);
    // The directory's image and corners, else the image at the name with "<name>.roi".
    bool read_learning_files(const std::wstring& name, cv::Mat& image, int32_t corners[8]) const;
    void find_stable_points(pyr_yape& detector, int32_t maxPoints, classifier_progress progress);
    void merge(std::vector<candidate>& candidates, double u, double v, float level) const;
    void fill_params(int32_t maxPoints, int32_t treeCount);
    void derive_detection_params();
    void prepare_estimation();
    bool refuse_load(const std::wstring& directory, const std::string& reason);
    void cut_patches();
    void match();

    bool m_useBinsForImagePoints = false;
    planar_detection_params m_detectionParams;
    planar_model_params m_params;
    int32_t m_patchSize = 32;

    affine_image_generator m_generator;
    std::unique_ptr<keypoint_orientation_corrector> m_modelCorrector;  // for the model image
    std::unique_ptr<image_classification_forest> m_forest;
    std::vector<model_point> m_modelPoints;
    std::vector<float> m_posteriors;
    planar_match_estimator m_estimator;

    // Detection buffers, made for one camera image size and detection parameters.
    planar_detection_params m_buffersMadeFor;
    std::unique_ptr<keypoint_orientation_corrector> m_imageCorrector;
    std::unique_ptr<gradient_pyramid> m_pyramid;
    std::unique_ptr<pyr_yape> m_detector;
    cv::Mat m_grey;  // a colour camera image turned grey
    std::vector<keypoint> m_points;
    std::vector<patch_view> m_views;
    int32_t m_detectedCount = 0;
    int32_t m_viewCount = 0;
    std::array<point_match, kMaxDetectedPoints> m_matches{};
    int32_t m_matchCount = 0;
    bool m_detected = false;
};

}  // namespace ZE
