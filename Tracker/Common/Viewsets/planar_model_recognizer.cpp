#include "Tracker/Common/Viewsets/planar_model_recognizer.h"

#include <algorithm>
#include <cstdio>

#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Image/zeImageManager.h"
#include "Coeur/Package/zePackage.h"
#include "Coeur/System/zeFile.h"
#include "Tracker/Common/Viewsets/view_geometry.h"
#include "Tracker/ImageProcessing/zeImagePyramid.h"

namespace ZE {

namespace files = planar_model_files;

namespace {

constexpr int kGreyMode = 0;

bool read_whole(const std::wstring& path, std::string& bytes) {
    return readPackagedFile(path, bytes, ZE_PKG_FILE_XML);
}

// The bounds within which learning can cut patches and build pyramids.
bool learnable(const cv::Mat& image, int32_t patchSize, int32_t yapeRadius, int32_t levelCount) {
    return patchSize >= planar_model_params::kMinPatchSize && patchSize <= planar_model_params::kMaxPatchSize &&
           yapeRadius >= 1 && yapeRadius <= yape_circles::kMaxRadius && levelCount >= 1 &&
           levelCount <= pyr_yape::kMaxLevels && image.cols > patchSize && image.rows > patchSize &&
           (std::min(image.cols, image.rows) >> (levelCount - 1)) > 0;
}

}  // namespace

planar_model_recognizer::planar_model_recognizer() = default;

planar_model_recognizer::planar_model_recognizer(const std::wstring& name) {
    m_estimator.ransac_iterations = 500;
    m_estimator.ransac_threshold = 10.0f;
    m_estimator.refine_threshold = 3.0f;
    load(name);
}

void planar_model_recognizer::reset_learning_defaults() {
    view_count = 1000;
    min_view_rate = 0.4;
    merge_radius = 1.5;
    refine_samples = 1000;
    tree_depth = 10;
    use_bins_for_model_points = false;
    set_use_bins_for_image_points(false);
    max_detected_points = 1000;
}

void planar_model_recognizer::set_use_bins_for_image_points(bool on) {
    m_useBinsForImagePoints = on;
    m_detectionParams.use_bins = on;
}

// ---------------------------------------------------------------------------
// Learning

bool planar_model_recognizer::learn(bool force, bool save, const cv::Mat* image, const std::wstring& name,
                                    int32_t patchSize, int32_t maxPoints, int32_t yapeRadius, int32_t treeCount,
                                    int32_t levelCount, const int32_t* corners, classifier_progress progress) {
    bool loadFailed = false;
    if (!name.empty() && !force) {
        if (load(name)) return true;
        loadFailed = true;
    }
    m_patchSize = patchSize;
    m_generator.set_patch_size(patchSize);

    cv::Mat grey;
    int32_t region[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    bool found = loadFailed && read_learning_files(name, grey, region);
    if (!found && image != nullptr && !image->empty()) {
        if (image->channels() == 1) {
            grey = *image;
        } else {
            cv::cvtColor(*image, grey, cv::COLOR_BGR2GRAY);
        }
        if (corners != nullptr) std::copy(corners, corners + 8, region);
        found = true;
    } else if (!found && !loadFailed && !name.empty()) {
        found = read_learning_files(name, grey, region);
    }
    if (!found) return false;
    if (grey.depth() != CV_8U || !learnable(grey, patchSize, yapeRadius, levelCount) || tree_depth < 1 ||
        tree_depth > planar_model_params::kMaxTreeDepth) {
        ZE_LOG_ERROR("planar_model_recognizer::learn: a %dx%d image cannot be learned with patch size %d, "
                     "detector radius %d, %d levels and tree depth %d",
                     grey.cols, grey.rows, patchSize, yapeRadius, levelCount, tree_depth);
        return false;
    }
    if (!learn_from(grey, region, maxPoints, yapeRadius, treeCount, levelCount, progress)) return false;
    if (save && !name.empty()) save_model(name + files::kSuffix, true);
    return true;
}

bool planar_model_recognizer::read_learning_files(const std::wstring& name, cv::Mat& image,
                                                  int32_t corners[8]) const {
    const std::wstring directory = name + files::kSuffix;
    std::string text, ignored;
    if (loadImage(directory + files::kImage, image, kGreyMode)) {
        if (read_whole(directory + files::kCorners, text)) files::parse_corners(text, corners, ignored);
        return true;
    }
    if (!loadImage(name, image, kGreyMode)) return false;
    if (read_whole(name + L".roi", text)) files::parse_corners(text, corners, ignored);
    return true;
}

bool planar_model_recognizer::learn_from(const cv::Mat& grey, const int32_t corners[8], int32_t maxPoints,
                                         int32_t yapeRadius, int32_t treeCount, int32_t levelCount,
                                         classifier_progress progress) {
    m_modelCorrector =
        std::make_unique<keypoint_orientation_corrector>(grey.cols, grey.rows, m_patchSize, levelCount);
    m_generator.set_model_image(grey, corners[0], corners[1], corners[2], corners[3], corners[4], corners[5],
                                corners[6], corners[7]);
    m_generator.set_level_count(levelCount);
    m_generator.set_yape_radius(yapeRadius);

    pyr_yape detector(grey.cols, grey.rows, levelCount);
    detector.set_radius(yapeRadius);
    detector.set_use_bins(use_bins_for_model_points);
    find_stable_points(detector, std::max(maxPoints, 0), progress);

    const int32_t classes = int32_t(m_modelPoints.size());
    m_forest = std::make_unique<image_classification_forest>(m_patchSize, m_patchSize, classes, tree_depth,
                                                             uint32_t(std::max(treeCount, 1)), progress);
    m_forest->create_trees_at_random();
    m_forest->refine(m_generator, orientation_correction, m_modelCorrector.get(), refine_samples);
    m_forest->test(m_generator, orientation_correction, m_modelCorrector.get(), kTestSamples);

    fill_params(maxPoints, treeCount);
    m_params.name.clear();
    derive_detection_params();
    prepare_estimation();
    return true;
}

void planar_model_recognizer::merge(std::vector<candidate>& candidates, double u, double v, float level) const {
    const double limit = merge_radius * merge_radius;
    for (candidate& c : candidates) {
        if (c.level != level) continue;
        const double du = c.u - u, dv = c.v - v;
        if (du * du + dv * dv < limit) {
            ++c.count;
            c.u += (u - c.u) / c.count;
            c.v += (v - c.v) / c.count;
            return;
        }
    }
    candidates.push_back({u, v, level, 1});
}

void planar_model_recognizer::find_stable_points(pyr_yape& detector, int32_t maxPoints,
                                                 classifier_progress progress) {
    std::vector<keypoint> points(size_t(std::max(maxPoints, 1)));
    std::vector<candidate> candidates;
    const int32_t onModel = detector.blur_and_detect(m_generator.model_image(), points.data(), maxPoints);
    for (int32_t i = 0; i < onModel; ++i) {
        const keypoint& p = points[size_t(i)];
        const cv::Point2f full = full_resolution(p);
        if (m_generator.is_inside_region(full.x, full.y)) merge(candidates, p.u, p.v, p.scale);
    }

    std::printf("Auto Initialization : Generating Views ...\n");
    std::fflush(stdout);
    const bool randomBackground = m_generator.random_background();
    m_generator.set_random_background(false);
    for (int32_t view = 0; view < view_count; ++view) {
        if (progress != nullptr) progress(0, view, view_count);
        m_generator.random_transform();
        m_generator.render_view();
        const int32_t found = detector.blur_and_detect(m_generator.view_image(), points.data(), maxPoints);
        for (int32_t i = 0; i < found; ++i) {
            const keypoint& p = points[size_t(i)];
            const int32_t level = int32_t(p.scale);
            const cv::Point2f seen = full_resolution(p);
            if (!m_generator.is_inside_region(seen.x, seen.y)) continue;
            const cv::Point2f onImage = m_generator.view_to_model(seen.x, seen.y);
            merge(candidates, scaleBetweenLevels(onImage.x, 0, level), scaleBetweenLevels(onImage.y, 0, level),
                  p.scale);
        }
    }
    m_generator.set_random_background(randomBackground);

    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const candidate& a, const candidate& b) { return a.count > b.count; });
    const int32_t threshold = int32_t(view_count * min_view_rate);
    m_modelPoints.clear();
    for (const candidate& c : candidates) {
        if (c.count < threshold || int32_t(m_modelPoints.size()) >= maxPoints) break;
        model_point point;
        point.u = c.u;
        point.v = c.v;
        point.level = c.level;
        point.class_index = int32_t(m_modelPoints.size());
        m_modelPoints.push_back(point);
    }
    m_generator.set_model_points(m_modelPoints.data(), int32_t(m_modelPoints.size()));
}

void planar_model_recognizer::fill_params(int32_t maxPoints, int32_t treeCount) {
    planar_model_params& p = m_params;
    const affine_image_generator& g = m_generator;
    p.max_model_points = maxPoints;
    p.tree_count = treeCount;
    p.patch_size = m_patchSize;
    p.view_count = view_count;
    p.min_view_rate = min_view_rate;
    p.refine_samples = refine_samples;
    p.tree_depth = tree_depth;
    p.use_bins_for_model_points = use_bins_for_model_points;
    p.orientation_correction = orientation_correction;
    p.noise_level = g.noise_level();
    p.level_count = g.level_count();
    p.yape_radius = g.yape_radius();
    p.random_background = g.random_background();
    p.theta_min = g.theta_min();
    p.theta_max = g.theta_max();
    p.phi_min = g.phi_min();
    p.phi_max = g.phi_max();
    p.scale_mode = g.scale_mode() ? 1 : 0;
    p.lambda1_min = g.lambda1_min();
    p.lambda1_max = g.lambda1_max();
    p.lambda2_min = g.lambda2_min();
    p.lambda2_max = g.lambda2_max();
    p.lambda_product_min = g.lambda_product_min();
    p.lambda_product_max = g.lambda_product_max();
    std::copy(g.region_corners(), g.region_corners() + 8, p.corners);
    p.image = &g.model_image();
}

void planar_model_recognizer::derive_detection_params() {
    m_detectionParams.level_count = m_params.level_count;
    m_detectionParams.patch_size = m_params.patch_size;
    m_detectionParams.yape_radius = m_params.yape_radius;
    m_detectionParams.orientation_correction = m_params.orientation_correction;
    m_detectionParams.use_bins = m_useBinsForImagePoints;
}

void planar_model_recognizer::prepare_estimation() { m_posteriors.assign(m_modelPoints.size(), 0.0f); }

// ---------------------------------------------------------------------------
// The model directory

bool planar_model_recognizer::load(const std::wstring& name) { return load_model(name + files::kSuffix); }

bool planar_model_recognizer::refuse_load(const std::wstring& directory, const std::string& reason) {
    ZE_LOG_ERROR("planar_model_recognizer::load_model: %s in %s", reason.c_str(), wideToUtf8(directory).c_str());
    return false;
}

bool planar_model_recognizer::load_model(const std::wstring& directory) {
    m_params.image = nullptr;
    std::string bytes, error;
    if (!read_whole(directory + files::kParameters, bytes)) return false;
    planar_model_params read;
    if (!files::parse_parameters(bytes, read, error)) return refuse_load(directory, error);

    m_patchSize = read.patch_size;
    view_count = read.view_count;
    min_view_rate = read.min_view_rate;
    refine_samples = read.refine_samples;
    tree_depth = read.tree_depth;
    use_bins_for_model_points = read.use_bins_for_model_points;
    m_generator.set_noise_level(read.noise_level);
    m_generator.set_random_background(read.random_background);
    orientation_correction = read.orientation_correction;
    m_generator.set_theta_range(read.theta_min, read.theta_max);
    m_generator.set_phi_range(read.phi_min, read.phi_max);
    if (read.scale_mode == 0) {
        m_generator.set_independent_scaling(read.lambda1_min, read.lambda1_max, read.lambda2_min, read.lambda2_max);
    } else {
        m_generator.set_product_bounded_scaling(read.lambda1_min, read.lambda1_max, read.lambda2_min,
                                                read.lambda2_max, read.lambda_product_min, read.lambda_product_max);
    }
    m_generator.set_patch_size(read.patch_size);
    m_generator.set_level_count(read.level_count);
    m_generator.set_yape_radius(read.yape_radius);

    cv::Mat image;
    if (!loadImage(directory + files::kImage, image, kGreyMode)) return false;
    if (!learnable(image, read.patch_size, read.yape_radius, read.level_count))
        return refuse_load(directory, "original_image.bmp is too small for the patch size and levels");
    if (!read_whole(directory + files::kCorners, bytes)) return false;
    int32_t corners[8];
    if (!files::parse_corners(bytes, corners, error)) return refuse_load(directory, error);

    m_modelCorrector =
        std::make_unique<keypoint_orientation_corrector>(image.cols, image.rows, read.patch_size, read.level_count);
    m_generator.set_model_image(image, corners[0], corners[1], corners[2], corners[3], corners[4], corners[5],
                                corners[6], corners[7]);

    std::vector<model_point> points;
    if (!read_whole(directory + files::kKeypoints, bytes)) return false;
    if (!files::parse_model_points(bytes, read.level_count, image.cols, image.rows, points, error))
        return refuse_load(directory, error);

    auto forest = std::make_unique<image_classification_forest>();
    if (!forest->load_through_memory(directory + files::kForest)) return false;
    if (forest->width() != read.patch_size || forest->height() != read.patch_size ||
        forest->class_count() != int32_t(points.size()))
        return refuse_load(directory, "forest.bin does not classify the patches of the model points");

    m_modelPoints = std::move(points);
    m_generator.set_model_points(m_modelPoints.data(), int32_t(m_modelPoints.size()));
    m_forest = std::move(forest);
    fill_params(read.max_model_points, read.tree_count);
    m_params.name = directory + files::kImage;
    derive_detection_params();
    prepare_estimation();
    return true;
}

void planar_model_recognizer::save_model(const std::wstring& directory, bool overwrite) {
    createFolderTree(directory);
    const auto wanted = [&](const wchar_t* file) { return overwrite || !isFile(directory + file); };
    if (wanted(files::kImage)) saveImage(m_generator.model_image(), directory + files::kImage, kGreyMode);
    if (wanted(files::kCorners))
        writeStringToFile(directory + files::kCorners, files::format_corners(m_generator.region_corners()), false);
    if (wanted(files::kParameters)) {
        planar_model_params written = m_params;
        written.yape_radius = m_generator.yape_radius();
        written.level_count = m_generator.level_count();
        writeStringToFile(directory + files::kParameters, files::format_parameters(written), true);
    }
    if (wanted(files::kKeypoints))
        writeStringToFile(directory + files::kKeypoints,
                          files::format_model_points(m_modelPoints.data(), int32_t(m_modelPoints.size())), true);
    if (wanted(files::kForest) && m_forest) m_forest->save(directory + files::kForest);
    m_params.name = directory + files::kImage;
}

// ---------------------------------------------------------------------------
// Recognition

int32_t planar_model_recognizer::detect_points(const cv::Mat& image, bool keepWhenSameSize, const cv::Mat* mask) {
    const planar_detection_params& d = m_detectionParams;
    // A model of other levels or patches needs buffers of its own, as a new size does.
    const bool ready = m_pyramid && m_detector && m_pyramid->grey.level(0).cols == image.cols &&
                       m_pyramid->grey.level(0).rows == image.rows && m_buffersMadeFor == d;
    if (ready) {
        if (keepWhenSameSize) return m_viewCount;
    } else {
        m_imageCorrector =
            std::make_unique<keypoint_orientation_corrector>(image.cols, image.rows, d.patch_size, d.level_count);
        m_pyramid = std::make_unique<gradient_pyramid>(image.cols, image.rows, d.level_count);
        m_detector = std::make_unique<pyr_yape>(image.cols, image.rows, d.level_count);
        m_detector->set_radius(d.yape_radius);
        m_points.resize(kMaxDetectedPoints);
        m_views.resize(kMaxDetectedPoints);
        for (patch_view& view : m_views) view.patch.create(d.patch_size, d.patch_size, CV_8UC1);
        m_buffersMadeFor = d;
    }

    const cv::Mat* grey = &image;
    if (image.channels() != 1) {
        cv::cvtColor(image, m_grey, cv::COLOR_BGR2GRAY);
        grey = &m_grey;
    }
    m_detector->set_use_bins(m_useBinsForImagePoints);
    m_detector->set_tau(10);
    m_detectedCount = m_detector->blur_and_detect(*grey, m_points.data(),
                                                  std::clamp(max_detected_points, 0, kMaxDetectedPoints),
                                                  &m_pyramid->grey, mask);
    cut_patches();
    return m_viewCount;
}

void planar_model_recognizer::cut_patches() {
    m_pyramid->compute_gradients();
    const float half = float(m_detectionParams.patch_size / 2);
    m_viewCount = 0;
    for (int32_t i = 0; i < m_detectedCount; ++i) {
        keypoint& point = m_points[size_t(i)];
        const int32_t level = int32_t(point.scale);
        const cv::Mat& image = m_pyramid->grey.level(level);
        if (!(point.u > half && point.u < float(image.cols) - half && point.v > half &&
              point.v < float(image.rows) - half))
            continue;
        patch_view& view = m_views[size_t(m_viewCount++)];
        view.class_index = -1;
        view.point = point;
        view.pyramid = &m_pyramid->grey;
        if (m_detectionParams.orientation_correction) {
            const float angle =
                m_imageCorrector->estimate_orientation(image, int32_t(point.u + 0.5f), int32_t(point.v + 0.5f),
                                                  m_pyramid->dx.level(level), m_pyramid->dy.level(level));
            m_imageCorrector->rotate_patch_by_angle(image, point.u, point.v, view.patch, angle, level);
        } else {
            cut_patch_centred(image, view.patch, int32_t(point.u + 0.5f), int32_t(point.v + 0.5f));
        }
    }
}

void planar_model_recognizer::match() {
    m_matchCount = 0;
    if (!m_forest || m_posteriors.empty()) return;
    const int32_t classes = int32_t(m_posteriors.size());
    for (int32_t i = 0; i < m_viewCount; ++i) {
        const patch_view& view = m_views[size_t(i)];
        m_forest->get_posteriors(view, m_posteriors.data(), 0);
        const int32_t best = int32_t(std::max_element(m_posteriors.begin(), m_posteriors.end()) - m_posteriors.begin());
        if (best >= classes || m_posteriors[size_t(best)] < m_estimator.min_match_score) continue;
        point_match& m = m_matches[size_t(m_matchCount++)];
        m.image_point = &view.point;
        m.model = &m_modelPoints[size_t(best)];
        m.score = m_posteriors[size_t(best)];
        m.inlier = false;
    }
}

bool planar_model_recognizer::match_and_estimate() {
    match();
    m_detected = m_estimator.estimate_affine(m_matches.data(), m_matchCount);
    return m_detected;
}

bool planar_model_recognizer::detect_match_and_estimate(const cv::Mat& image, bool keepWhenSameSize,
                                                        const cv::Mat* mask) {
    detect_points(image, keepWhenSameSize, mask);
    return match_and_estimate();
}

bool planar_model_recognizer::recognise(const cv::Mat& image, bool keepWhenSameSize) {
    if (detect_match_and_estimate(image, keepWhenSameSize)) refine();
    return m_detected;
}

bool planar_model_recognizer::refine() {
    if (m_detected) m_detected = m_estimator.refine_homography(m_matches.data(), m_matchCount);
    return m_detected;
}

bool planar_model_recognizer::estimate_homography_linear() {
    if (!m_estimator.estimate_homography_linear(m_matches.data(), m_matchCount)) m_detected = false;
    return m_detected;
}

}  // namespace ZE
