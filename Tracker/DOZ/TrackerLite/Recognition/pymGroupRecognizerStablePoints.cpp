// The most stable points of a model: those its detector finds again in most
// generated views, spread over the pyramid levels and the picture.

#include <cmath>
#include <iostream>
#include <vector>

#include "Tracker/DOZ/TrackerLite/Recognition/pymGroupRecognizer.h"
#include "Tracker/DOZ/TrackerLite/Recognition/pymStablePoints.h"
#include "Tracker/DOZ/TrackerLite/zecCellGrid.h"

namespace ZE {

namespace {

// Picks the points of a model picture that its detector finds most reliably and appends them to
// the model's keyframe. YAPE or FAST runs on a series of generated views, and each hit is mapped
// back to the model so that repeated finds can be counted; Harris runs once on the picture itself
// and ranks by score. The ranked candidates are then shared out over the pyramid levels, through a
// cell grid if the settings ask for one. The closing offsets give each model its own range of
// point indices, which the vote-based search relies on.
constexpr int32_t kModelMargin = 2;
constexpr int32_t kCellCapacity = 30;

// With the margin of 2, a model 100 pixels wide accepts x from 2 to 97.
bool insideModel(const pymAffineImageGenerator& generator, int32_t x, int32_t y) {
    const cv::Mat& model = generator.GetModel();
    return x >= kModelMargin && y >= kModelMargin && x < model.cols - kModelMargin && y < model.rows - kModelMargin &&
           generator.IsInsideRegion(x, y);
}

// Harris points of the model picture that keep clear of each level's border.
void collectHarrisPoints(pymPyrPointsDetector& detector, const cv::Mat& model, int32_t levels, int32_t border,
                         std::vector<keypoint>& buffer, pymStablePointSet& stable) {
    const zecImagePyramid pyramid(model, levels);
    const int32_t n = detector.detect_good_features(pyramid, buffer.data(), int32_t(buffer.size()));
    for (int32_t i = 0; i < n; ++i) {
        const keypoint& k = buffer[size_t(i)];
        const double scale = std::ldexp(1.0, int32_t(k.scale) - 1);
        const double width = model.cols / scale, height = model.rows / scale;
        // The border is measured in the level's own pixels: with a border of 10 and a 640 wide
        // model, level 2 is 320 wide and u must lie strictly between 10 and 310.
        if (border < k.u && k.u < width - border && border < k.v && k.v < height - border)
            stable.Add(k.u, k.v, k.scale, k.score, 0.0);
    }
}

}  // namespace

void pymGroupRecognizer::DetermineMostStablePoints(int32_t model, int32_t maxPoints, int32_t views) {
    std::cout << "> [pymGroupRecognizer] Determining most stable points:" << std::endl;
    const zecPlanarDetectorParams& params = *m_modelParams[size_t(model)];
    pymAffineImageGenerator& generator = *m_viewGenerator;
    const int32_t levels = generator.GetLevels();
    const bool harris = params.Features == zecPlanarDetectorParams::USE_HARRIS_FEATURES;
    // The buffer size is also the limit handed to the detector. For 100 points and 3 levels it is
    // 1000 entries with Harris and 600 otherwise.
    std::vector<keypoint> buffer(size_t(harris ? 10 * maxPoints : 2 * levels * maxPoints));
    if (harris) views = 1;
    generator.SetPatchSize(m_patchSize);
    m_pointDetector = std::make_unique<pymPyrPointsDetector>(generator.GetView().cols, generator.GetView().rows, levels);

    const cv::Mat& image = generator.GetModel();
    const double radius = m_mergeRadius[model];
    pymStablePointSet stable;
    if (harris) {
        collectHarrisPoints(*m_pointDetector, image, levels, m_borderCrop, buffer, stable);
    } else {
        for (int32_t v = 0; v < views; ++v) {
            // The first view is the undistorted model, so even a single view yields points.
            if (v == 0)
                generator.SetIdentity();
            else
                generator.DrawRandomAffine();
            // Must follow the choice of transform and precede the reading of the pyramid.
            generator.GenerateView();
            const zecImagePyramid& pyramid = *generator.GetViewPyramid();
            const bool fast = params.Features == zecPlanarDetectorParams::USE_FAST_FEATURES;
            const int32_t n = fast ? m_pointDetector->detect_fast(pyramid, buffer.data(), int32_t(buffer.size()))
                                   : m_pointDetector->detect_image_pyramid(pyramid, buffer.data(),
                                                                           int32_t(buffer.size()));
            for (int32_t i = 0; i < n; ++i) {
                const keypoint& k = buffer[size_t(i)];
                // YAPE counts its levels from 0, FAST from 1.
                const float level = fast ? k.scale : k.scale + 1.0f;
                const float scale = std::ldexp(1.0f, int32_t(level) - 1);
                // The point goes to full view pixels, back through the view's transform, and is
                // stored in pixels of its level. A level 2 point at u = 30 is 60 in the view; if
                // that maps to 80 in the model, 40 is stored. Finds of one spot in different views
                // thus land close together.
                const cv::Point2f at = generator.ViewToModel(k.u * scale, k.v * scale);
                if (!insideModel(generator, int32_t(at.x), int32_t(at.y))) continue;
                stable.Add(at.x / scale, at.y / scale, level, k.score, radius);
            }
        }
    }
    std::cout << "> [pymGroupRecognizer] " << views << " images generated; " << stable.Points().size()
              << " points detected." << std::endl;
    // Harris sees one picture only, so counts would not tell its points apart. The order set here
    // carries over to the candidates.
    if (harris)
        stable.SortByScore();
    else
        stable.SortByCount();

    std::vector<pymMatchObservation> candidates;
    candidates.reserve(stable.Points().size());
    for (const pymStablePoint& point : stable.Points()) {
        const double scale = std::ldexp(1.0, int32_t(point.level) - 1);
        const double x = point.x * scale, y = point.y * scale;
        // Full-resolution coordinates serve only this bounds test; the candidate keeps level
        // pixels.
        if (x < 0.0 || y < 0.0 || x >= image.cols || y >= image.rows) continue;
        pymMatchObservation candidate;
        candidate.u = point.x;
        candidate.v = point.y;
        candidate.level = point.level;
        candidate.score = harris ? point.score : double(point.count);
        candidate.response = float(candidate.score);
        candidates.push_back(candidate);
    }

    zeDOZ_Keyframe& keyframe = *m_keyframes[size_t(model)];
    pymMatchObservationSet& points = keyframe.GetPoints();
    const auto append = [&](const pymMatchObservation& candidate) {
        pymMatchObservation& point = points.Add(candidate);
        // Add has already raised the count, hence the -1: with an offset of 120, the third point
        // of the keyframe gets index 122.
        point.classIndex = m_pointOffset + points.Count() - 1;
    };
    std::unique_ptr<zecCellGrid> grid;
    if (params.use_bins_when_creating_model && !candidates.empty()) {
        const int32_t bins = params.nb_bins_when_creating_model;
        grid = std::make_unique<zecCellGrid>(image.cols, image.rows, bins, bins, kCellCapacity);
        grid->Fill(candidates.data(), int32_t(candidates.size()), false);
    }
    int32_t remaining = maxPoints;
    std::vector<int32_t> chosen;
    for (int32_t level = 1; level <= levels; ++level) {
        // Each level may take two thirds of what is left and the last level the rest: 120 points
        // over 3 levels give 80, 26 and 14. What a level cannot fill passes on to the next.
        const int32_t quota = level == levels ? remaining : 2 * remaining / 3;
        chosen.clear();
        if (grid) {
            grid->SelectByLevel(quota, chosen, level);
        } else {
            // Candidates are sorted best first, so the first ones of the level are its most
            // stable.
            for (int32_t i = 0; i < int32_t(candidates.size()) && int32_t(chosen.size()) < quota; ++i)
                if (candidates[size_t(i)].level == level) chosen.push_back(i);
        }
        for (const int32_t i : chosen) append(candidates[size_t(i)]);
        remaining -= int32_t(chosen.size());
    }

    if (candidates.empty())
        std::cout << ">! [pymGroupRecognizer] No model points detected" << std::endl;
    else
        std::cout << "..point " << points.Count() - 1 << " detected " << views << " generated views, " << std::endl;
    m_pointOffset += points.Count();
    // This end is exclusive and the next model's start, so models have to be processed in index
    // order.
    m_modelPointEnds[size_t(model)] = m_pointOffset;
    m_pointDetector.reset();
}

}  // namespace ZE
