#pragma once
// Learns one textured planar target from a single image and finds it in camera
// images. Learning keeps the keypoints found again most often on randomly
// warped views as model points and trains a classification forest on patches
// around them; recognition classifies the patch around each camera keypoint,
// keeps the confident matches and estimates the plane's affine map and then its
// homography from them. The learned model lives in a model directory
// (planar_model_directory.h). One thread at a time uses a recogniser.
//
// Recognisers share: several can hold one learned model (adopt_model), and the
// recognisers of one camera image size can detect into one set of detection
// buffers (adopt_detection_buffers), so that a frame is detected and cut into
// patches once for all models. Shared parts live as long as one holder keeps them.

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

// The keypoints and patches of the last camera image, with what made them.
struct planar_detection_buffers {
    planar_detection_params made_for;
    std::unique_ptr<gradient_pyramid> pyramid;
    std::unique_ptr<pyr_yape> detector;
    cv::Mat grey;  // a colour camera image turned grey
    std::vector<keypoint> points;
    std::vector<patch_view> views;
    int32_t point_count = 0;
    int32_t view_count = 0;  // points far enough from their level's border to have a patch

    bool made_for_image(const cv::Mat& image, const planar_detection_params& params) const;
};

// A learned model as recognisers hold it: the model points, the forest that
// classifies their patches and the generator with the model image and region.
struct planar_model {
    std::shared_ptr<const std::vector<model_point>> points;
    std::shared_ptr<image_classification_forest> forest;
    std::shared_ptr<const affine_image_generator> generator;

    bool learned() const { return points && forest && generator; }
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

    // Holds the model of another recogniser from now on; the record's numbers
    // become this recogniser's, under the name.
    void adopt_model(const planar_model_params& params, const std::wstring& name, const planar_model& model);
    // The same from a record, the model image (8-bit grey) and the learned
    // points and forest: a new generator takes the image with the record's
    // corners and settings. False when the image cannot hold the record's patches.
    bool set_model(const planar_model_params& params, const std::wstring& name, const cv::Mat& image,
                   std::shared_ptr<const std::vector<model_point>> points,
                   std::shared_ptr<image_classification_forest> forest);
    // The learning settings of a record: view count and rate, refining samples,
    // tree depth, bins and orientation flags, and the generator's noise, background,
    // angle ranges and scaling.
    void apply_model_params(const planar_model_params& params);
    const planar_model& model() const { return m_model; }

    // Detects into the given buffers from now on (fresh ones of its own when none).
    void adopt_detection_buffers(std::shared_ptr<planar_detection_buffers> buffers);
    const std::shared_ptr<planar_detection_buffers>& detection_buffers() const { return m_buffers; }
    // Makes the orientation corrector, pyramid, detector and buffers for the
    // image's size and the detection parameters; keeps them when they fit and
    // force is clear. True when anything was made.
    bool prepare_for_image(const cv::Mat& image, bool force);
    // Keypoints of the image into the detection buffers, without patches; their number.
    int32_t detect_only(const cv::Mat& image, const cv::Mat* mask = nullptr);

    // Each model point as a circle of half a patch at its level on a colour copy
    // of the model image, written to the path ("model_points.bmp" when empty).
    bool save_model_point_picture(const std::wstring& path = L"") const;

    // Keypoints and patches of an 8-bit camera image; the number of patches.
    int32_t detect_points(const cv::Mat& image, bool keepWhenSameSize = false, const cv::Mat* mask = nullptr);
    // Matches the patches and runs the affine stage; the detected flag.
    bool match_and_estimate();
    bool detect_match_and_estimate(const cv::Mat& image, bool keepWhenSameSize = false,
                                   const cv::Mat* mask = nullptr);
    // Detection, matching, the affine and the homography stages.
    bool recognise(const cv::Mat& image, bool keepWhenSameSize = false);
    // The homography stage after a successful affine stage, once per affine
    // stage: a second call keeps the first one's homography and inliers.
    bool refine();
    bool estimate_homography_linear();

    void reset_learning_defaults();
    void set_use_bins_for_image_points(bool on);

    bool detected() const { return m_detected; }
    const homography& plane_homography() const { return m_estimator.plane_homography(); }
    const point_match* matches() const { return m_matches.data(); }
    int32_t match_count() const { return m_matchCount; }
    int32_t detected_point_count() const { return m_buffers->point_count; }
    const keypoint* detected_points() const { return m_buffers->points.data(); }
    const std::vector<model_point>& model_points() const;
    const image_classification_forest* forest() const { return m_model.forest.get(); }
    uint32_t tree_count() const { return m_model.forest ? m_model.forest->tree_count() : 0; }
    const planar_model_params& params() const { return m_params; }
    const planar_detection_params& detection_params() const { return m_detectionParams; }
    bool use_bins_for_image_points() const { return m_useBinsForImagePoints; }
    // The generator of the model (of the next learning before there is one).
    const affine_image_generator& generator() const;
    // The generator the next learning uses, its settings kept; never one a model holds.
    affine_image_generator& learning_generator();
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
    std::vector<model_point> find_stable_points(pyr_yape& detector, int32_t maxPoints,
                                                classifier_progress progress);
    void merge(std::vector<candidate>& candidates, double u, double v, float level) const;
    void fill_params(const affine_image_generator& g, int32_t maxPoints, int32_t treeCount);
    void derive_detection_params();
    void prepare_estimation();
    // The matches of another model are no result of this one.
    void forget_result();
    bool refuse_load(const std::wstring& directory, const std::string& reason);
    void detect_keypoints(const cv::Mat& image, const cv::Mat* mask);
    void cut_patches();
    void match();

    bool m_useBinsForImagePoints = false;
    planar_detection_params m_detectionParams;
    planar_model_params m_params;
    int32_t m_patchSize = 32;

    std::shared_ptr<affine_image_generator> m_generator;  // of the next learning
    std::unique_ptr<keypoint_orientation_corrector> m_modelCorrector;  // for the model image
    planar_model m_model;
    std::vector<float> m_posteriors;
    planar_match_estimator m_estimator;

    std::shared_ptr<planar_detection_buffers> m_buffers;
    // Made for the size and detection parameters of the buffers.
    std::unique_ptr<keypoint_orientation_corrector> m_imageCorrector;
    cv::Size m_correctorSize;
    planar_detection_params m_correctorMadeFor;
    std::array<point_match, kMaxDetectedPoints> m_matches{};
    std::vector<keypoint> m_matchedPoints;  // the camera keypoints of the matches
    int32_t m_matchCount = 0;
    bool m_detected = false;
    bool m_refined = false;  // the homography stage ran since the affine stage
};

}  // namespace ZE
