/*
 * Learns a planar model from an image, or loads, saves or shares one, and recognises it in camera
 * images. Learning finds the points that survive random views and trains a forest with one class
 * per point. Recognition detects keypoints, cuts a patch around each, lets the forest name the
 * model point and passes the matches to the estimator, first for an affine map and then for a
 * homography. Model and detection buffers sit behind shared pointers, so several recognisers can
 * use the same ones; patches are matched only if they were cut with this model's detection
 * parameters.
 */
#include "Tracker/Common/Viewsets/planar_model_recognizer.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>
#include <utility>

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
constexpr int kColourMode = 1;

bool read_whole(const std::wstring& path, std::string& bytes) {
    return readPackagedFile(path, bytes, ZE_PKG_FILE_XML);
}

// The bounds within which learning can cut patches and build pyramids.
bool learnable(const cv::Mat& image, int32_t patchSize, int32_t yapeRadius, int32_t levelCount) {
    // The last term keeps the smallest pyramid level from vanishing: with 3 levels the shorter
    // side is shifted right by 2 and must be at least 4 pixels. The image must also be larger than
    // a patch both ways.
    return patchSize >= planar_model_params::kMinPatchSize && patchSize <= planar_model_params::kMaxPatchSize &&
           yapeRadius >= 1 && yapeRadius <= yape_circles::kMaxRadius && levelCount >= 1 &&
           levelCount <= pyr_yape::kMaxLevels && image.cols > patchSize && image.rows > patchSize &&
           (std::min(image.cols, image.rows) >> (levelCount - 1)) > 0;
}

// The view settings of a record: noise, background, angle ranges, scaling.
void apply_view_settings(const planar_model_params& p, affine_image_generator& g) {
    g.set_noise_level(p.noise_level);
    g.set_random_background(p.random_background);
    g.set_theta_range(p.theta_min, p.theta_max);
    g.set_phi_range(p.phi_min, p.phi_max);
    if (p.scale_mode == 0) {
        g.set_independent_scaling(p.lambda1_min, p.lambda1_max, p.lambda2_min, p.lambda2_max);
    } else {
        g.set_product_bounded_scaling(p.lambda1_min, p.lambda1_max, p.lambda2_min, p.lambda2_max,
                                      p.lambda_product_min, p.lambda_product_max);
    }
}

// The patch and pyramid settings of a record.
void apply_patch_settings(const planar_model_params& p, affine_image_generator& g) {
    g.set_patch_size(p.patch_size);
    g.set_level_count(p.level_count);
    g.set_yape_radius(p.yape_radius);
}

// Copies the view, patch and pyramid settings only. The model image, its corners and the model
// points do not come along and must be set on the new generator.
void copy_settings(const affine_image_generator& from, affine_image_generator& to) {
    to.set_noise_level(from.noise_level());
    to.set_random_background(from.random_background());
    to.set_theta_range(from.theta_min(), from.theta_max());
    to.set_phi_range(from.phi_min(), from.phi_max());
    if (from.scale_mode()) {
        to.set_product_bounded_scaling(from.lambda1_min(), from.lambda1_max(), from.lambda2_min(),
                                       from.lambda2_max(), from.lambda_product_min(), from.lambda_product_max());
    } else {
        to.set_independent_scaling(from.lambda1_min(), from.lambda1_max(), from.lambda2_min(), from.lambda2_max());
    }
    to.set_patch_size(from.patch_size());
    to.set_level_count(from.level_count());
    to.set_yape_radius(from.yape_radius());
}

// Gives model_points() something to return by reference while no model is held.
const std::vector<model_point>& no_model_points() {
    static const std::vector<model_point> none;
    return none;
}

}  // namespace

// The pointers are tested first, as fresh buffers have neither pyramid nor detector. A same-sized
// image is not enough: the parameters must agree as well.
bool planar_detection_buffers::made_for_image(const cv::Mat& image, const planar_detection_params& params) const {
    return pyramid && detector && pyramid->grey.level(0).cols == image.cols &&
           pyramid->grey.level(0).rows == image.rows && made_for == params;
}

// m_matchedPoints gets its full size here because the matches hold pointers to its elements;
// growing it later would leave them dangling. Detection is clamped to the same limit, so match()
// cannot run past the end.
planar_model_recognizer::planar_model_recognizer()
    : m_generator(std::make_shared<affine_image_generator>()),
      m_buffers(std::make_shared<planar_detection_buffers>()),
      m_matchedPoints(size_t(kMaxDetectedPoints)) {}

// Samples less often than the estimator's defaults (500 times, not 800) and accepts affine inliers
// within 10 instead of 5, but refines with 3 instead of 4. The result of load() is not reported;
// after a failure there are no model points.
planar_model_recognizer::planar_model_recognizer(const std::wstring& name) : planar_model_recognizer() {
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
    // Goes through the setter because the flag is held in two places.
    set_use_bins_for_image_points(false);
    max_detected_points = 1000;
}

// The member survives a change of model, while derive_detection_params() writes the detection
// record anew from it. Both must change together.
void planar_model_recognizer::set_use_bins_for_image_points(bool on) {
    m_useBinsForImagePoints = on;
    m_detectionParams.use_bins = on;
}

const std::vector<model_point>& planar_model_recognizer::model_points() const {
    return m_model.points ? *m_model.points : no_model_points();
}

// The held model's generator comes first, as an adopted model brings its own; m_generator answers
// only while there is none.
const affine_image_generator& planar_model_recognizer::generator() const {
    return m_model.generator ? *m_model.generator : *m_generator;
}

// Copies on write. After learning or loading, m_model shares m_generator, and so may other
// recognisers, so changing it in place would alter a model in use. A sole owner gets the same
// generator back, so repeated calls while setting up reach one object. References taken before a
// replacement do not follow to the new generator.
affine_image_generator& planar_model_recognizer::learning_generator() {
    if (m_generator.use_count() > 1) {
        auto fresh = std::make_shared<affine_image_generator>();
        copy_settings(*m_generator, *fresh);
        m_generator = std::move(fresh);
    }
    return *m_generator;
}

void planar_model_recognizer::apply_model_params(const planar_model_params& p) {
    view_count = p.view_count;
    min_view_rate = p.min_view_rate;
    refine_samples = p.refine_samples;
    tree_depth = p.tree_depth;
    use_bins_for_model_points = p.use_bins_for_model_points;
    orientation_correction = p.orientation_correction;
    // Patch size, levels and detector radius are not set here; load_model() applies them
    // separately.
    apply_view_settings(p, learning_generator());
}

// ---------------------------------------------------------------------------
// Learning

bool planar_model_recognizer::learn(bool force, bool save, const cv::Mat* image, const std::wstring& name,
                                    int32_t patchSize, int32_t maxPoints, int32_t yapeRadius, int32_t treeCount,
                                    int32_t levelCount, const int32_t* corners, classifier_progress progress) {
    // Without force, a model that loads under the name ends the work. If loading fails, the files
    // stored under that name are tried before the caller's image. With force the caller's image
    // comes first, and the stored files serve only when no image is given.
    bool loadFailed = false;
    if (!name.empty() && !force) {
        if (load(name)) return true;
        loadFailed = true;
    }
    cv::Mat grey;
    // The minus ones stay unless a corners file can be parsed or the caller passes corners.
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
    // Tested before learn_from(), which drops the held model at once, so an unsuitable image does
    // not cost the recogniser its present model.
    if (grey.depth() != CV_8U || !learnable(grey, patchSize, yapeRadius, levelCount) || tree_depth < 1 ||
        tree_depth > planar_model_params::kMaxTreeDepth) {
        ZE_LOG_ERROR("planar_model_recognizer::learn: a %dx%d image cannot be learned with patch size %d, "
                     "detector radius %d, %d levels and tree depth %d",
                     grey.cols, grey.rows, patchSize, yapeRadius, levelCount, tree_depth);
        return false;
    }
    // Must precede learn_from(), which takes the patch size for generator, corrector and forest
    // from this member.
    m_patchSize = patchSize;
    if (!learn_from(grey, region, maxPoints, yapeRadius, treeCount, levelCount, progress)) return false;
    if (save && !name.empty()) save_model(name + files::kSuffix, true);
    return true;
}

// Looks first for the image in the model directory, then for a plain image file of that name with
// its corners in a ".roi" file beside it. Only a missing image fails; missing or malformed corners
// leave the caller's values in place.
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
    // The model held so far goes; recognisers that adopted it keep it.
    m_model = planar_model{};
    // Called after the old model was let go, so the generator is reused unless someone else still
    // shares it.
    affine_image_generator& generator = learning_generator();
    generator.set_patch_size(m_patchSize);
    m_modelCorrector =
        std::make_unique<keypoint_orientation_corrector>(grey.cols, grey.rows, m_patchSize, levelCount);
    generator.set_model_image(grey, corners[0], corners[1], corners[2], corners[3], corners[4], corners[5],
                              corners[6], corners[7]);
    generator.set_level_count(levelCount);
    generator.set_yape_radius(yapeRadius);

    pyr_yape detector(grey.cols, grey.rows, levelCount);
    detector.set_radius(yapeRadius);
    detector.set_use_bins(use_bins_for_model_points);
    // The points are held in a shared constant vector, so the generator, the model and later
    // adopters refer to the same unchanging list. A negative maximum counts as zero.
    auto points = std::make_shared<const std::vector<model_point>>(
        find_stable_points(detector, std::max(maxPoints, 0), progress));
    generator.set_model_points(points->data(), int32_t(points->size()));

    const int32_t classes = int32_t(points->size());
    // One class per stable point, numbered by its place in the vector, which lets match() turn a
    // class straight into a point. A tree count below 1 gives one tree.
    auto forest = std::make_shared<image_classification_forest>(m_patchSize, m_patchSize, classes, tree_depth,
                                                                uint32_t(std::max(treeCount, 1)), progress);
    forest->create_trees_at_random();
    // Training uses the same orientation setting that later goes into the detection parameters, so
    // patches are turned upright in recognition exactly when they were in learning.
    forest->refine(generator, orientation_correction, m_modelCorrector.get(), refine_samples);
    forest->test(generator, orientation_correction, m_modelCorrector.get(), kTestSamples);

    // The model is put in place only now, with its forest trained. It shares m_generator, so the
    // next change of settings works on a copy.
    m_model = planar_model{points, forest, m_generator};
    forget_result();
    fill_params(generator, maxPoints, treeCount);
    // A name left from an earlier model would make the record compare by that name instead of by
    // its fields.
    m_params.name.clear();
    derive_detection_params();
    prepare_estimation();
    return true;
}

void planar_model_recognizer::merge(std::vector<candidate>& candidates, double u, double v, float level) const {
    // Compares squared distances and saves the root: a merge_radius of 1.5 gives a limit of 2.25.
    // The first candidate within it takes the point, even if a later one lies nearer.
    const double limit = merge_radius * merge_radius;
    for (candidate& c : candidates) {
        // Positions are in the pixels of their own level, so distances between different levels
        // would mean nothing.
        if (c.level != level) continue;
        const double du = c.u - u, dv = c.v - v;
        if (du * du + dv * dv < limit) {
            // The count goes up first because the running mean divides by the new count. A
            // candidate at u = 10 seen once, joined by a sighting at u = 11 on the same row, moves
            // to 10 + 1 / 2 = 10.5.
            ++c.count;
            c.u += (u - c.u) / c.count;
            c.v += (v - c.v) / c.count;
            return;
        }
    }
    candidates.push_back({u, v, level, 1});
}

std::vector<model_point> planar_model_recognizer::find_stable_points(pyr_yape& detector, int32_t maxPoints,
                                                                     classifier_progress progress) {
    affine_image_generator& generator = *m_generator;
    // At least one element, so that a maximum of zero still gives the detector a real address.
    std::vector<keypoint> points(size_t(std::max(maxPoints, 1)));
    std::vector<candidate> candidates;
    // The model image itself counts as one sighting, and its points start the candidate list in
    // their undistorted places.
    const int32_t onModel = detector.blur_and_detect(generator.model_image(), points.data(), maxPoints);
    for (int32_t i = 0; i < onModel; ++i) {
        const keypoint& p = points[size_t(i)];
        const cv::Point2f full = full_resolution(p);
        // The region is tested in full-resolution coordinates, while the candidate keeps the
        // coordinates of its level.
        if (generator.is_inside_region(full.x, full.y)) merge(candidates, p.u, p.v, p.scale);
    }

    ZE_LOG_INFO("Auto Initialization : Generating Views ...");
    const bool randomBackground = generator.random_background();
    // Switched off while the stable points are sought and restored after the loop, since the
    // forest is trained with the same generator and needs the caller's setting.
    generator.set_random_background(false);
    for (int32_t view = 0; view < view_count; ++view) {
        if (progress != nullptr) progress(0, view, view_count);
        generator.random_transform();
        generator.render_view();
        const int32_t found = detector.blur_and_detect(generator.view_image(), points.data(), maxPoints);
        for (int32_t i = 0; i < found; ++i) {
            const keypoint& p = points[size_t(i)];
            const int32_t level = int32_t(p.scale);
            const cv::Point2f seen = full_resolution(p);
            if (!generator.is_inside_region(seen.x, seen.y)) continue;
            // Undoes the random view, so that sightings of one model point from different views
            // fall close together. The result is full-resolution and goes back to the point's
            // level before merging.
            const cv::Point2f onImage = generator.view_to_model(seen.x, seen.y);
            merge(candidates, scaleBetweenLevels(onImage.x, 0, level), scaleBetweenLevels(onImage.y, 0, level),
                  p.scale);
        }
    }
    generator.set_random_background(randomBackground);

    // Most often seen first. The stable sort keeps equal counts in the order of discovery, so
    // candidates from the model image precede those first seen in a view.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const candidate& a, const candidate& b) { return a.count > b.count; });
    // Rounded down: 1000 views at a rate of 0.4 ask for 400 sightings. Sightings are not quite
    // views, as two detections in one view may merge into the same candidate.
    const int32_t threshold = int32_t(view_count * min_view_rate);
    std::vector<model_point> stable;
    for (const candidate& c : candidates) {
        // The list is sorted by count, so the first candidate below the threshold ends the search.
        if (c.count < threshold || int32_t(stable.size()) >= maxPoints) break;
        model_point point;
        point.u = c.u;
        point.v = c.v;
        point.level = c.level;
        // The class index must equal the position in the vector, as the forest's classes are
        // mapped back by position.
        point.class_index = int32_t(stable.size());
        stable.push_back(point);
    }
    return stable;
}

// Rebuilds the record from the settings in force. The name is left to the caller, and the tree
// count is recorded as asked for, even if learning raised it to 1.
void planar_model_recognizer::fill_params(const affine_image_generator& g, int32_t maxPoints, int32_t treeCount) {
    planar_model_params& p = m_params;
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
    // Points into the generator without owning the image, so the record relies on m_model keeping
    // that generator alive.
    p.image = &g.model_image();
}

void planar_model_recognizer::derive_detection_params() {
    m_detectionParams.level_count = m_params.level_count;
    m_detectionParams.patch_size = m_params.patch_size;
    m_detectionParams.yape_radius = m_params.yape_radius;
    m_detectionParams.orientation_correction = m_params.orientation_correction;
    // Whether to use bins on camera images is a choice of this recogniser, not part of the model
    // record.
    m_detectionParams.use_bins = m_useBinsForImagePoints;
}

// Old matches point at the points of the previous model, so every change of model must pass
// through here. m_refined can stay, as refine() does nothing without a detection.
void planar_model_recognizer::forget_result() {
    m_matchCount = 0;
    m_detected = false;
}

// One slot per class. With no model points it stays empty, which match() takes as nothing to
// recognise.
void planar_model_recognizer::prepare_estimation() { m_posteriors.assign(model_points().size(), 0.0f); }

// ---------------------------------------------------------------------------
// Sharing

void planar_model_recognizer::adopt_model(const planar_model_params& params, const std::wstring& name,
                                          const planar_model& model) {
    // Copies shared pointers only, so points, forest and generator are the giver's own. The
    // learning settings and m_generator of this recogniser stay as they were.
    m_model = model;
    forget_result();
    m_params = params;
    m_params.name = name;
    // The image pointer in the given record may belong to another generator; this one lives as
    // long as the model held here.
    m_params.image = model.generator ? &model.generator->model_image() : nullptr;
    m_patchSize = params.patch_size;
    orientation_correction = params.orientation_correction;
    derive_detection_params();
    prepare_estimation();
}

bool planar_model_recognizer::set_model(const planar_model_params& params, const std::wstring& name,
                                        const cv::Mat& image, std::shared_ptr<const std::vector<model_point>> points,
                                        std::shared_ptr<image_classification_forest> forest) {
    if (image.type() != CV_8UC1 || !learnable(image, params.patch_size, params.yape_radius, params.level_count)) {
        ZE_LOG_ERROR("planar_model_recognizer::set_model: a %dx%d image cannot hold patches of size %d on %d levels",
                     image.cols, image.rows, params.patch_size, params.level_count);
        return false;
    }
    // A generator of its own, so that the settings for later learning are not touched.
    auto generator = std::make_shared<affine_image_generator>();
    apply_view_settings(params, *generator);
    apply_patch_settings(params, *generator);
    const int32_t* c = params.corners;
    generator->set_model_image(image, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    if (points) generator->set_model_points(points->data(), int32_t(points->size()));
    // Moving the shared pointer does not move the vector's elements, so the address just given to
    // the generator stays good.
    adopt_model(params, name, planar_model{std::move(points), std::move(forest), std::move(generator)});
    return true;
}

// A null pointer is replaced by fresh buffers because detection and matching use m_buffers without
// testing it.
void planar_model_recognizer::adopt_detection_buffers(std::shared_ptr<planar_detection_buffers> buffers) {
    m_buffers = buffers ? std::move(buffers) : std::make_shared<planar_detection_buffers>();
}

// Returns true when anything had to be made, which tells detect_points() that earlier patches
// cannot be used again.
bool planar_model_recognizer::prepare_for_image(const cv::Mat& image, bool force) {
    const planar_detection_params& d = m_detectionParams;
    planar_detection_buffers& b = *m_buffers;
    bool made = false;
    if (force || !b.made_for_image(image, d)) {
        b.pyramid = std::make_unique<gradient_pyramid>(image.cols, image.rows, d.level_count);
        b.detector = std::make_unique<pyr_yape>(image.cols, image.rows, d.level_count);
        b.detector->set_radius(d.yape_radius);
        // Sized once for the most points that can be detected; detection and patch cutting then
        // write by index without growing anything.
        b.points.resize(kMaxDetectedPoints);
        b.views.resize(kMaxDetectedPoints);
        for (patch_view& view : b.views) view.patch.create(d.patch_size, d.patch_size, CV_8UC1);
        // Points and patches from another size or other parameters must not be taken for results
        // of the new buffers.
        b.point_count = b.view_count = 0;
        b.made_for = d;
        made = true;
    }
    // The corrector belongs to the recogniser, not to the buffers. Buffers already prepared by
    // another recogniser may fit while this one still has no matching corrector, so it has its own
    // test.
    if (force || !m_imageCorrector || m_correctorSize != image.size() || !(m_correctorMadeFor == d)) {
        m_imageCorrector =
            std::make_unique<keypoint_orientation_corrector>(image.cols, image.rows, d.patch_size, d.level_count);
        m_correctorSize = image.size();
        m_correctorMadeFor = d;
        made = true;
    }
    return made;
}

int32_t planar_model_recognizer::detect_only(const cv::Mat& image, const cv::Mat* mask) {
    prepare_for_image(image, false);
    detect_keypoints(image, mask);
    // No patches were cut for these points, and those of an earlier image must not be matched in
    // their place.
    m_buffers->view_count = 0;
    return m_buffers->point_count;
}

bool planar_model_recognizer::save_model_point_picture(const std::wstring& path) const {
    const cv::Mat& model = generator().model_image();
    if (model.empty()) return false;
    cv::Mat picture;
    cv::cvtColor(model, picture, cv::COLOR_GRAY2BGR);
    // Integer division, as in the cutting of patches: a size of 33 gives 16.
    const double half = m_patchSize / 2;
    for (const model_point& p : model_points()) {
        const cv::Point2f centre = full_resolution(p);
        // Half a patch, brought from the point's level to full resolution, so the circle shows the
        // area the patch covers there; the added 0.5 rounds to the nearest pixel.
        const int radius = int(scaleBetweenLevels(half, int(p.level), 0) + 0.5);
        cv::circle(picture, cv::Point(cvRound(centre.x), cvRound(centre.y)), radius, cv::Scalar(0, 0, 255), 1,
                   cv::LINE_AA);
    }
    return saveImage(picture, path.empty() ? std::wstring(L"model_points.bmp") : path, kColourMode);
}

// ---------------------------------------------------------------------------
// The model directory

bool planar_model_recognizer::load(const std::wstring& name) { return load_model(name + files::kSuffix); }

// Returns false so that load_model() can log the reason and leave in a single statement.
bool planar_model_recognizer::refuse_load(const std::wstring& directory, const std::string& reason) {
    ZE_LOG_ERROR("planar_model_recognizer::load_model: %s in %s", reason.c_str(), wideToUtf8(directory).c_str());
    return false;
}

bool planar_model_recognizer::load_model(const std::wstring& directory) {
    std::string bytes, error;
    if (!read_whole(directory + files::kParameters, bytes)) return false;
    planar_model_params read;
    // Everything that follows builds on these values: patch size and levels decide whether the
    // image is accepted, and the level count bounds the model points.
    if (!files::parse_parameters(bytes, read, error)) return refuse_load(directory, error);

    m_patchSize = read.patch_size;
    apply_model_params(read);
    apply_patch_settings(read, learning_generator());

    cv::Mat image;
    if (!loadImage(directory + files::kImage, image, kGreyMode)) return false;
    if (!learnable(image, read.patch_size, read.yape_radius, read.level_count))
        return refuse_load(directory, "original_image.bmp is too small for the patch size and levels");
    if (!read_whole(directory + files::kCorners, bytes)) return false;
    int32_t corners[8];
    if (!files::parse_corners(bytes, corners, error)) return refuse_load(directory, error);

    m_modelCorrector =
        std::make_unique<keypoint_orientation_corrector>(image.cols, image.rows, read.patch_size, read.level_count);
    affine_image_generator& generator = learning_generator();
    generator.set_model_image(image, corners[0], corners[1], corners[2], corners[3], corners[4], corners[5],
                              corners[6], corners[7]);

    auto points = std::make_shared<std::vector<model_point>>();
    if (!read_whole(directory + files::kKeypoints, bytes)) return false;
    if (!files::parse_model_points(bytes, read.level_count, image.cols, image.rows, *points, error))
        return refuse_load(directory, error);

    auto forest = std::make_shared<image_classification_forest>();
    if (!forest->load_through_memory(directory + files::kForest)) return false;
    // The files must agree with one another. match() indexes the points with the forest's class,
    // so a forest with more classes than points would lead past the end.
    if (forest->width() != read.patch_size || forest->height() != read.patch_size ||
        forest->class_count() != int32_t(points->size()))
        return refuse_load(directory, "forest.bin does not classify the patches of the model points");

    generator.set_model_points(points->data(), int32_t(points->size()));
    // Reached only after all five files have passed; until here the model held before stays in
    // place.
    m_model = planar_model{points, forest, m_generator};
    forget_result();
    fill_params(generator, read.max_model_points, read.tree_count);
    // The same path that save_model() sets, so a saved record and one loaded from the same
    // directory string compare equal by name.
    m_params.name = directory + files::kImage;
    derive_detection_params();
    prepare_estimation();
    return true;
}

void planar_model_recognizer::save_model(const std::wstring& directory, bool overwrite) {
    createFolderTree(directory);
    // Without overwrite only the missing files are written, which completes a directory and leaves
    // the existing files alone.
    const auto wanted = [&](const wchar_t* file) { return overwrite || !isFile(directory + file); };
    const affine_image_generator& g = generator();
    if (wanted(files::kImage)) saveImage(g.model_image(), directory + files::kImage, kGreyMode);
    if (wanted(files::kCorners))
        writeStringToFile(directory + files::kCorners, files::format_corners(g.region_corners()), false);
    if (wanted(files::kParameters)) {
        // Written from a copy, with radius and level count taken from the generator actually in
        // use, so m_params keeps its own values.
        planar_model_params written = m_params;
        written.yape_radius = g.yape_radius();
        written.level_count = g.level_count();
        writeStringToFile(directory + files::kParameters, files::format_parameters(written), true);
    }
    const std::vector<model_point>& points = model_points();
    if (wanted(files::kKeypoints))
        writeStringToFile(directory + files::kKeypoints, files::format_model_points(points.data(), int32_t(points.size())),
                          true);
    // A model set from outside may come without a forest; the other files are written all the
    // same.
    if (wanted(files::kForest) && m_model.forest) m_model.forest->save(directory + files::kForest);
    m_params.name = directory + files::kImage;
}

// ---------------------------------------------------------------------------
// Recognition

int32_t planar_model_recognizer::detect_points(const cv::Mat& image, bool keepWhenSameSize, const cv::Mat* mask) {
    // A model of other levels or patches needs buffers of its own, as a new size does.
    if (!prepare_for_image(image, false) && keepWhenSameSize) return m_buffers->view_count;
    // Reached for new buffers, or when the caller does not ask to keep the last patches. Keeping
    // them skips detection altogether, so the image's new contents are not looked at.
    detect_keypoints(image, mask);
    cut_patches();
    return m_buffers->view_count;
}

void planar_model_recognizer::detect_keypoints(const cv::Mat& image, const cv::Mat* mask) {
    planar_detection_buffers& b = *m_buffers;
    const cv::Mat* grey = &image;
    if (image.channels() != 1) {
        cv::cvtColor(image, b.grey, cv::COLOR_BGR2GRAY);
        grey = &b.grey;
    }
    // Set on every call because the detector sits in shared buffers and may last have served a
    // recogniser with another setting.
    b.detector->set_use_bins(m_useBinsForImagePoints);
    b.detector->set_tau(10);
    // The clamp keeps the detector within b.points, whatever value max_detected_points was given.
    // The grey pyramid is handed over too, and cut_patches() reads its levels afterwards.
    b.point_count = b.detector->blur_and_detect(*grey, b.points.data(),
                                                std::clamp(max_detected_points, 0, kMaxDetectedPoints),
                                                &b.pyramid->grey, mask);
}

void planar_model_recognizer::cut_patches() {
    planar_detection_buffers& b = *m_buffers;
    // Must follow detection, which supplies the grey levels of this image.
    b.pyramid->compute_gradients();
    const float half = float(m_detectionParams.patch_size / 2);
    b.view_count = 0;
    for (int32_t i = 0; i < b.point_count; ++i) {
        keypoint& point = b.points[size_t(i)];
        const int32_t level = int32_t(point.scale);
        const cv::Mat& image = b.pyramid->grey.level(level);
        // Drops points whose patch would cross the border of their level: with a patch of 32 on a
        // level 640 wide, u must lie strictly between 16 and 624.
        if (!(point.u > half && point.u < float(image.cols) - half && point.v > half &&
              point.v < float(image.rows) - half))
            continue;
        // Only points that are kept take a view, so views stay packed and their index is not that
        // of the keypoint. There are never more views than points, so the array is large enough.
        patch_view& view = b.views[size_t(b.view_count++)];
        view.class_index = -1;
        view.point = point;
        view.pyramid = &b.pyramid->grey;
        // The orientation is measured at the nearest whole pixel, but the patch is turned about
        // the exact position. Without correction the patch is cut upright around the rounded
        // pixel.
        if (m_detectionParams.orientation_correction) {
            const float angle =
                m_imageCorrector->estimate_orientation(image, int32_t(point.u + 0.5f), int32_t(point.v + 0.5f),
                                                       b.pyramid->dx.level(level), b.pyramid->dy.level(level));
            m_imageCorrector->rotate_patch_by_angle(image, point.u, point.v, view.patch, angle, level);
        } else {
            cut_patch_centred(image, view.patch, int32_t(point.u + 0.5f), int32_t(point.v + 0.5f));
        }
    }
}

void planar_model_recognizer::match() {
    m_matchCount = 0;
    const planar_detection_buffers& b = *m_buffers;
    // Patches cut for other detection parameters are not the forest's input.
    if (!m_model.learned() || m_posteriors.empty() || !(b.made_for == m_detectionParams)) return;
    const std::vector<model_point>& points = *m_model.points;
    const int32_t classes = int32_t(m_posteriors.size());
    for (int32_t i = 0; i < b.view_count; ++i) {
        const patch_view& view = b.views[size_t(i)];
        m_model.forest->get_posteriors(view, m_posteriors.data(), 0);
        // On a tie the lowest class wins. Different keypoints may choose the same model point;
        // nothing here removes such doubles.
        const int32_t best = int32_t(std::max_element(m_posteriors.begin(), m_posteriors.end()) - m_posteriors.begin());
        // Weak matches are dropped here, before the estimator draws its samples.
        if (best >= classes || m_posteriors[size_t(best)] < m_estimator.min_match_score) continue;
        // A copy of the keypoint: the buffers may be detected again for others.
        keypoint& seen = m_matchedPoints[size_t(m_matchCount)];
        seen = view.point;
        point_match& m = m_matches[size_t(m_matchCount++)];
        // Points into this recogniser's own array, so the match stays usable until the next call
        // of match().
        m.image_point = &seen;
        // Points into the shared vector, which m_model keeps alive; this is why a change of model
        // resets the match count.
        m.model = &points[size_t(best)];
        m.score = m_posteriors[size_t(best)];
        m.inlier = false;
    }
}

bool planar_model_recognizer::match_and_estimate() {
    match();
    // Reorders the matches by score and flags the inliers of the best map. Refinement starts from
    // those flags, so the array must not be changed in between.
    m_detected = m_estimator.estimate_affine(m_matches.data(), m_matchCount);
    // A new estimate may be refined again, once.
    m_refined = false;
    return m_detected;
}

bool planar_model_recognizer::detect_match_and_estimate(const cv::Mat& image, bool keepWhenSameSize,
                                                        const cv::Mat* mask) {
    detect_points(image, keepWhenSameSize, mask);
    return match_and_estimate();
}

bool planar_model_recognizer::recognise(const cv::Mat& image, bool keepWhenSameSize) {
    // Refinement can still turn the detection down, so m_detected is returned rather than the
    // affine result.
    if (detect_match_and_estimate(image, keepWhenSameSize)) refine();
    return m_detected;
}

bool planar_model_recognizer::refine() {
    // Runs once per estimate: a second call finds m_refined set and returns the stored answer
    // without fitting again.
    if (m_detected && !m_refined) m_detected = m_estimator.refine_homography(m_matches.data(), m_matchCount);
    m_refined = true;
    return m_detected;
}

bool planar_model_recognizer::estimate_homography_linear() {
    // A failure withdraws the detection, but a success does not create one: without an earlier
    // affine detection the result stays false.
    if (!m_estimator.estimate_homography_linear(m_matches.data(), m_matchCount)) m_detected = false;
    return m_detected;
}

}  // namespace ZE
