/*
 * Recognises keypoints through fern statistics, in two ways. TrainAndTest renders random views of
 * each model, counts which leaves its points fall into and turns the counts into byte
 * distributions, from which MatchPoints gives a frame keypoint its most likely model point. The
 * black box uses trained ferns instead to describe an observation by its row of class scores:
 * InitBlackBox, AddModelObservations, LearnBlackBox and BuildIndex run in that order, then
 * Recognize lets frame rows vote for the model owning the nearest stored row. Both ways share the
 * fern sets, m_scores, m_modelPointEnds and m_voteCounts, so a score row lasts until the next
 * scoring.
 */
#include "Tracker/DOZ/TrackerLite/Recognition/pymGroupFernsRecognizer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <iostream>

#include <opencv2/flann.hpp>

#include "Coeur/Geometry/zeMesh3D.h"
#include "Tracker/DOZ/Common/zeNoIndex.h"
#include "Tracker/DOZ/TrackerLite/pymFastDetector.h"
#include "Tracker/ImageProcessing/pyramid_image.h"

namespace ZE {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;
// FAST's ring reaches three pixels out.
constexpr int32_t kRingRadius = 3;

// Levels count from 1, the full resolution: level 1 gives 1, level 2 gives 2, level 4 gives 8. A
// fractional level is cut to its integer first.
double levelScale(double level) { return std::ldexp(1.0, int32_t(level) - 1); }

// The orientation of the corner measure at (x, y) of the image; false too near the edge.
bool orientationAt(const cv::Mat& image, int32_t x, int32_t y, double& angle) {
    // Leaves x from 3 to cols - 4 and y likewise, so the ring around the corner stays inside the
    // image.
    if (x < kRingRadius || y < kRingRadius || x >= image.cols - kRingRadius || y >= image.rows - kRingRadius)
        return false;
    FastCorner corner{x, y, 0, 0.0};
    pymFastDetectorITF::ComputeCornerOrientations(image.data, int32_t(image.step[0]), 0, &corner, 1);
    angle = corner.orientation;
    return true;
}

// A model point in the generator's current view: its position on its own
// level (1 = full resolution) and the orientation there.
struct ViewPoint {
    int32_t x = 0, y = 0, level = 1;
    double angle = 0.0;
};

// The point is stored in the pixels of its own level, while ModelToView works at full resolution,
// hence the scaling up and back. At level 3 (s = 4) u = 10 is model column 40; if that lands in
// view column 60, x is int(15 + 0.5) = 15. When the result is false, the output may be partly
// filled.
bool viewPointOf(const pymAffineImageGenerator& generator, const pymMatchObservation& point, ViewPoint& out) {
    const zecImagePyramid& pyramid = *generator.GetViewPyramid();
    out.level = int32_t(point.level);
    // The pyramid's count leaves out the base, so the highest level counted from 1 is that count
    // plus one.
    if (out.level < 1 || out.level > pyramid.GetLevelCount() + 1) return false;
    const double s = levelScale(out.level);
    const cv::Point2f at = generator.ModelToView(float(point.u * s), float(point.v * s));
    out.x = int32_t(at.x / s + 0.5);
    out.y = int32_t(at.y / s + 0.5);
    return orientationAt(pyramid.GetLevel(out.level - 1), out.x, out.y, out.angle);
}

// n random views of the generator's model; every model point that lands in a
// view away from its edge is visited with its index, place and the view pyramid.
template <typename Visit>
void visitViews(pymAffineImageGenerator& generator, pymMatchObservationSet& points, int32_t views, Visit&& visit) {
    // Draws a new matrix and renders before visiting, so points and pixels belong to the same
    // view. The pyramid passed to the visitor is overwritten by the next round and must not be
    // kept.
    for (int32_t n = 0; n < views; ++n) {
        generator.DrawRandomAffine();
        generator.GenerateView();
        const zecImagePyramid& pyramid = *generator.GetViewPyramid();
        for (int32_t i = 0; i < points.Count(); ++i) {
            ViewPoint at;
            if (viewPointOf(generator, points[i], at)) visit(i, points[i], at, pyramid);
        }
    }
}

}  // namespace

pymGroupFernsRecognizer::pymGroupFernsRecognizer() {
    std::fill(std::begin(m_mergeRadius), std::end(m_mergeRadius), kDefaultMergeRadius);
    m_noLevels.levelCount = 0;
    BuildLogTable();
}

pymGroupFernsRecognizer::~pymGroupFernsRecognizer() = default;

// Picks the nearest of the rotated sets. With 36 bins, a quarter turn gives int(9 + 0.5) = 9, and
// an angle just below a full turn gives 36, which the remainder brings back to 0. Without
// correction there is just the unrotated set 0.
int32_t pymGroupFernsRecognizer::OrientationBin(double angle) const {
    if (!m_useOrientationCorrection || m_orientationBins <= 1) return 0;
    int32_t bin = int32_t(angle / kTwoPi * m_orientationBins + 0.5);
    bin %= m_orientationBins;
    // The C++ remainder keeps the sign of a negative angle's bin, so one full turn is added to
    // obtain a valid index.
    return bin < 0 ? bin + m_orientationBins : bin;
}

int32_t pymGroupFernsRecognizer::GetFernsUsed() const {
    const int32_t F = m_ferns.empty() ? 0 : m_ferns.front().fern_count();
    // A limit below 1 means no limit, and one above the trained count is cut to it.
    return m_fernsUsed < 1 ? F : std::min(F, m_fernsUsed);
}

void pymGroupFernsRecognizer::BuildLogTable() {
    // Byte 0 has no finite logarithm, so it takes the floor instead; a single unlikely leaf then
    // lowers a class by a bounded amount. Byte 255 stands for probability 1 and gives 0.
    m_logTable[0] = kLogFloor;
    for (int32_t b = 1; b < 256; ++b) m_logTable[size_t(b)] = float(std::log(double(b) / 255.0));
}

// Set 0 holds the original tests and set k the same tests turned by k / bins of a full turn. One
// table of distributions serves them all, because a patch turned by some angle and read with tests
// turned alike falls into nearly the same leaves as the upright patch.
void pymGroupFernsRecognizer::RebuildRotatedSets() {
    m_orientationBins = m_useOrientationCorrection ? kRotatedSets : 1;
    m_ferns.resize(size_t(m_orientationBins));
    for (int32_t k = 1; k < m_orientationBins; ++k)
        m_ferns[size_t(k)].create_rotated(m_ferns.front(), double(k) / m_orientationBins);
}

bool pymGroupFernsRecognizer::CreateFerns(int32_t classCount, int32_t fernCount, int32_t testsPerFern,
                                          int32_t rangeMin, int32_t rangeMax) {
    // The upper limit keeps each class index within the part of m_allMatches that MatchPoints
    // resets.
    if (classCount < 1 || classCount > HARD_MAX_DETECTED_PTS) return false;
    m_ferns.assign(1, pymFerns());
    if (!m_ferns.front().create(fernCount, testsPerFern, rangeMin, rangeMax, rangeMin, rangeMax)) {
        // The former sets are already gone here, so a failure leaves no ferns, which the scoring
        // code recognises by the empty vector.
        m_ferns.clear();
        return false;
    }
    RebuildRotatedSets();
    m_classCount = classCount;
    const size_t leaves = size_t(m_ferns.front().leaves_per_fern());
    // The tables are ordered by fern, then leaf, then class: a cell sits at f * stride + leaf * K
    // + c. With 10 tests and 200 classes the stride is 1024 * 200 = 204800, so fern 2, leaf 5,
    // class 7 is cell 409600 + 1000 + 7 = 410607.
    m_fernStride = int32_t(leaves * size_t(classCount));
    const size_t cells = size_t(fernCount) * leaves * size_t(classCount);
    m_classSamples.assign(size_t(classCount), 0);
    m_leafCounts.assign(cells, 0);
    m_distributions.assign(cells, 0);
    m_scores.assign(size_t(classCount), 0.0f);
    BuildLogTable();
    m_fernsUsed = -1;
    return true;
}

void pymGroupFernsRecognizer::FreeFerns() {
    m_ferns.clear();
    m_leafCounts.clear();
    m_classSamples.clear();
    m_distributions.clear();
    m_badPoints.clear();
    m_fernsLoaded = false;
}

// The prior goes into every leaf cell but not into the sample counts. With a positive prior, a
// leaf that a trained class never reached keeps a small share instead of ruling the class out.
void pymGroupFernsRecognizer::InitCounts(int32_t prior) {
    m_prior = prior;
    std::fill(m_leafCounts.begin(), m_leafCounts.end(), prior);
    std::fill(m_classSamples.begin(), m_classSamples.end(), 0);
}

void pymGroupFernsRecognizer::ComputeDistributions() {
    const int32_t K = m_classCount;
    std::vector<double> weights(static_cast<size_t>(K));
    // A class that never saw a sample has no weight: its bytes are the floor.
    for (int32_t c = 0; c < K; ++c) weights[size_t(c)] = m_classSamples[size_t(c)] > 0 ? 1.0 / m_classSamples[size_t(c)] : 0.0;
    const size_t leafRows = m_leafCounts.size() / size_t(std::max(K, 1));
    for (size_t row = 0; row < leafRows; ++row) {
        const int32_t* counts = m_leafCounts.data() + row * size_t(K);
        uint8_t* bytes = m_distributions.data() + row * size_t(K);
        double sum = 0.0;
        for (int32_t c = 0; c < K; ++c) sum += counts[c] * weights[size_t(c)];
        // A leaf with no weight at all gets zero bytes, which score as the floor, rather than a
        // division by zero.
        const double inverse = sum > 0.0 ? 1.0 / sum : 0.0;
        for (int32_t c = 0; c < K; ++c)
            bytes[c] = uint8_t(int32_t(counts[c] * weights[size_t(c)] * inverse * 255.0) & 0xff);
    }
    // The counts are given up once the bytes exist, so further training has to start again with
    // CreateFerns and InitCounts.
    m_leafCounts.clear();
    m_leafCounts.shrink_to_fit();
    m_classSamples.clear();
    m_classSamples.shrink_to_fit();
}

const int32_t* pymGroupFernsRecognizer::DropKeypoint(const cv::Mat& level0, const zecPyramidLevels& levels,
                                                     double angle, double x, double y, double level) {
    // Written as a negated range so that a NaN level is refused too. Levels count from 1 here,
    // while the ferns count them from 0.
    if (m_ferns.empty() || !(level >= 1.0 && level <= double(pymFerns::kLevelCount))) return nullptr;
    // The correction flag doubles as the cache flag: with correction the chosen set already
    // carries the rotation, so its cached unturned offsets apply; without it the single set is
    // turned by the exact angle on each call.
    return m_ferns[size_t(OrientationBin(angle))].drop(level0, levels, int32_t(x + 0.5), int32_t(y + 0.5),
                                                       int32_t(level - 1.0), angle, m_useOrientationCorrection);
}

bool pymGroupFernsRecognizer::ScoreLeaves(const int32_t* leaves) {
    // Cleared before the null test, so a keypoint that cannot be dropped does not leave the
    // previous keypoint's scores behind.
    std::fill(m_scores.begin(), m_scores.end(), 0.0f);
    if (!leaves) return false;
    const int32_t K = m_classCount, n = GetFernsUsed();
    float* scores = m_scores.data();
    for (int32_t f = 0; f < n; ++f) {
        const uint8_t* bytes = m_distributions.data() + size_t(f) * size_t(m_fernStride) + size_t(leaves[f]) * size_t(K);
        // Adding logarithms multiplies the probabilities of the ferns as if they were independent;
        // the best possible score is 0.
        for (int32_t c = 0; c < K; ++c) scores[c] += m_logTable[bytes[c]];
    }
    return true;
}

bool pymGroupFernsRecognizer::ComputeScores(const cv::Mat& level0, const zecPyramidLevels& levels, double angle,
                                            double x, double y, double level) {
    return ScoreLeaves(DropKeypoint(level0, levels, angle, x, y, level));
}

bool pymGroupFernsRecognizer::ComputeScoresOnLevels(const pymScalePyramid& pyramid, double angle, double x, double y,
                                                    double level) {
    // Black-box observations count their scale-pyramid levels from 0, the base image.
    if (m_ferns.empty() || !(level >= 0.0 && level < double(pymFerns::kLevelCount))) return ScoreLeaves(nullptr);
    // The drop call below takes the level unchanged, where DropKeypoint subtracts 1 first.
    pymFerns& set = m_ferns[size_t(OrientationBin(angle))];
    return ScoreLeaves(set.drop_on_levels(pyramid.GetLevel(0), pyramid, int32_t(x + 0.5), int32_t(y + 0.5),
                                          int32_t(level), angle, m_useOrientationCorrection));
}

const zecPyramidLevels& pymGroupFernsRecognizer::CurrentLevels() const {
    // Without a pyramid the empty holder is used, so keypoints on the first level can still be
    // classified and those on higher levels cannot.
    return m_currentPyramid ? *m_currentPyramid : m_noLevels;
}

void pymGroupFernsRecognizer::ClassifyPoint(pymMatchObservation& keypoint) {
    ClassifyWithin(keypoint, false);
}

void pymGroupFernsRecognizer::ClassifyPointActive(pymMatchObservation& keypoint) { ClassifyWithin(keypoint, true); }

// Searches the best class model by model, so that disabled models can be left out. A keypoint
// without leaves gets a very low score and class -1.
void pymGroupFernsRecognizer::ClassifyWithin(pymMatchObservation& keypoint, bool enabledOnly) {
    if (!ComputeScores(m_currentImage, CurrentLevels(), keypoint.orientation, keypoint.u, keypoint.v, keypoint.level)) {
        keypoint.score = -100000.0;
        keypoint.classIndex = -1;
        return;
    }
    // A class has to beat the score of hitting the floor in each fern used; if none does, the
    // class stays -1. The strict comparison gives ties to the lower class.
    float best = kLogFloor * float(GetFernsUsed());
    int32_t cls = -1;
    int32_t begin = 0;
    for (int32_t m = 0; m < m_modelCount; ++m) {
        const int32_t end = std::min(m_modelPointEnds[size_t(m)], m_classCount);
        if (!enabledOnly || m_modelEnabled[size_t(m)]) {
            for (int32_t c = begin; c < end; ++c) {
                if (m_scores[size_t(c)] > best) {
                    best = m_scores[size_t(c)];
                    cls = c;
                }
            }
        }
        // Moves on for a skipped model too, because classes are numbered through all models in one
        // sequence.
        begin = std::max(begin, end);
    }
    keypoint.score = best;
    keypoint.classIndex = cls;
}

int32_t pymGroupFernsRecognizer::ClassifyForTest(const cv::Mat& level0, const zecPyramidLevels& levels, double angle,
                                                 int32_t x, int32_t y, int32_t level) {
    const int32_t* leaves = DropKeypoint(level0, levels, angle, x, y, level);
    if (!leaves) return kNoIndex;
    const int32_t saved = m_fernsUsed;
    // Tests measure the full set, so a limit on the ferns used is lifted for this one scoring and
    // put back afterwards.
    m_fernsUsed = -1;
    ScoreLeaves(leaves);
    m_fernsUsed = saved;
    // Takes the highest score without a floor or threshold, and the first class on a tie.
    return int32_t(std::max_element(m_scores.begin(), m_scores.end()) - m_scores.begin());
}

// The ends are cumulative: with ends 40 and 90, class 39 belongs to model 0 and class 40 to model
// 1. A model without points repeats the previous end and is never returned.
int32_t pymGroupFernsRecognizer::ModelOfClass(int32_t cls) const {
    for (int32_t m = 0; m < m_modelCount; ++m)
        if (cls < m_modelPointEnds[size_t(m)]) return m;
    return kNoIndex;
}

pymMatchObservation* pymGroupFernsRecognizer::ModelPointOfClass(int32_t cls) {
    const int32_t m = ModelOfClass(cls);
    if (m < 0) return nullptr;
    const int32_t begin = m == 0 ? 0 : m_modelPointEnds[size_t(m - 1)];
    pymMatchObservationSet& points = m_keyframes[size_t(m)]->GetPoints();
    // Relies on the points standing in the order in which RenumberClasses numbered them; after any
    // removal they must be renumbered before this lookup.
    const int32_t k = cls - begin;
    return k >= 0 && k < points.Count() ? &points[k] : nullptr;
}

void pymGroupFernsRecognizer::MatchPoints() {
    std::fill(m_voteCounts.begin(), m_voteCounts.end(), 0u);
    m_selectedMatchCount = 0;
    const int32_t n = GetFernsUsed();
    const float p = m_modelParams.empty() ? 0.001f : m_modelParams.front()->match_score_threshold;
    // The threshold is a probability per fern raised to the number of ferns, in logarithms: 30
    // ferns at 0.001 give 30 * -6.908, about -207.
    const float threshold = float(n) * std::log(p);
    // A null model marks a class as unclaimed. Resetting comes before the test for empty ferns, so
    // no match of an earlier frame survives.
    std::fill(m_allMatches.begin(), m_allMatches.begin() + std::min<ptrdiff_t>(m_classCount, HARD_MAX_DETECTED_PTS),
              pymGroupMatch());
    if (m_ferns.empty()) return;
    bool someDisabled = false;
    for (int32_t m = 0; m < m_modelCount; ++m) someDisabled |= !m_modelEnabled[size_t(m)];
    const bool active = m_modelCount > 1 && someDisabled;
    for (int32_t i = 0; i < m_frameObservationCount; ++i) {
        pymMatchObservation& keypoint = (*m_frameObservations)[i];
        ClassifyWithin(keypoint, active);
        const int32_t c = keypoint.classIndex;
        const float score = float(keypoint.score);
        if (c < 0 || score < threshold) continue;
        pymGroupMatch& record = m_allMatches[size_t(c)];
        // An equal score does not displace the keypoint found first.
        if (record.model && record.score >= score) continue;
        // A better keypoint takes the class over; the class keeps its one vote.
        const bool fresh = record.model == nullptr;
        // Looked up before the record is written, so a class without a model point leaves its
        // record untouched.
        pymMatchObservation* point = ModelPointOfClass(c);
        if (!point) continue;
        const int32_t model = ModelOfClass(c);
        // The record holds pointers into the frame's observations and the keyframe's points, so
        // both sets must stay unchanged while matches are in use.
        record = pymGroupMatch{&keypoint, point, score, 0};
        point->modelIndex = model;
        if (fresh) {
            ++m_voteCounts[size_t(model)];
            ++m_selectedMatchCount;
        }
    }
}

// Needs existing ferns and a count table filled by InitCounts. Calls add up, which lets all models
// be trained into one table before it is normalised.
void pymGroupFernsRecognizer::TrainViews(pymMatchObservationSet& points, int32_t views) {
    const int32_t F = m_ferns.front().fern_count(), K = m_classCount;
    visitViews(*m_viewGenerator, points, views,
               [&](int32_t, const pymMatchObservation& point, const ViewPoint& at, const zecImagePyramid& pyramid) {
                   if (point.classIndex < 0 || point.classIndex >= K) return;
                   const int32_t* leaves = m_ferns[size_t(OrientationBin(at.angle))].drop(
                       pyramid.GetLevel(0), pyramid.GetLevels(), at.x, at.y, at.level - 1, at.angle,
                       m_useOrientationCorrection);
                   if (!leaves) return;
                   // Raised once per dropped point, while one cell per fern is raised below, so
                   // within a fern a class's cells grow by exactly its sample count.
                   ++m_classSamples[size_t(point.classIndex)];
                   for (int32_t f = 0; f < F; ++f)
                       ++m_leafCounts[size_t(f) * size_t(m_fernStride) + size_t(leaves[f]) * size_t(K) +
                                      size_t(point.classIndex)];
               });
}

// Index i of a point and its class differ by firstClass, as the classes run through all models.
double pymGroupFernsRecognizer::TestViews(pymMatchObservationSet& points, int32_t firstClass, int32_t views,
                                          bool verbose, bool select) {
    std::vector<int32_t> seen(size_t(points.Count()), 0), correct(size_t(points.Count()), 0);
    visitViews(*m_viewGenerator, points, views,
               [&](int32_t i, const pymMatchObservation& point, const ViewPoint& at, const zecImagePyramid& pyramid) {
                   const int32_t guess =
                       ClassifyForTest(pyramid.GetLevel(0), pyramid.GetLevels(), at.angle, at.x, at.y, at.level);
                   if (verbose) std::cout << "Guess: " << guess << ", True: " << point.classIndex << std::endl;
                   if (guess < 0) return;
                   // Views in which the point gave no guess do not count against it.
                   ++seen[size_t(i)];
                   if (guess == point.classIndex) ++correct[size_t(i)];
               });
    std::cout << "> [pymGroupFernsRecognizer] " << views << " generated images." << std::endl;
    std::cout << "> [pymGroupFernsRecognizer] Results of test:" << std::endl;
    if (select) SelectBadPoints(correct, seen, firstClass);
    double sum = 0.0;
    int32_t counted = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        if (seen[i] == 0) continue;
        // Averages the rates of the points rather than pooling the guesses: one point at 1 of 1
        // and another at 0 of 4 give 50%, not 20%. Points without a guess are left out.
        sum += 100.0 * correct[i] / seen[i];
        ++counted;
    }
    const double rate = counted ? sum / counted : 0.0;
    std::cout << "  - Mean recognition rate: " << rate << "%" << std::endl;
    return rate;
}

void pymGroupFernsRecognizer::SelectBadPoints(const std::vector<int32_t>& correct, const std::vector<int32_t>& seen,
                                              int32_t firstClass) {
    const int32_t n = int32_t(seen.size());
    // The marks are indexed by class over all models, so this call extends the vector up to its
    // own model and writes just that part.
    if (m_badPoints.size() < size_t(firstClass + n)) m_badPoints.resize(size_t(firstClass + n), 0);
    std::vector<float> rates(static_cast<size_t>(n));
    // A point no view showed has the rate 0.
    for (int32_t p = 0; p < n; ++p)
        rates[size_t(p)] = seen[size_t(p)] ? 100.0f * float(correct[size_t(p)]) / float(seen[size_t(p)]) : 0.0f;
    std::vector<float> sorted = rates;
    std::sort(sorted.begin(), sorted.end(), std::greater<float>());
    const float fraction = m_modelParams.empty() ? 1.0f : m_modelParams.front()->PercentToKeepGoodModelPoint;
    // The share is cut to a whole number: half of 25 points keeps 12.
    const int32_t k = int32_t(fraction * float(n));
    if (k >= n) {
        // A share of 1 or more keeps every point.
        std::fill(m_badPoints.begin() + firstClass, m_badPoints.begin() + firstClass + n, 0);
        return;
    }
    // The k-th best rate: the k points kept are the best-recognised ones.
    const float threshold = k > 0 ? sorted[size_t(k - 1)] : FLT_MAX;
    int32_t kept = 0;
    for (int32_t p = 0; p < n; ++p) {
        // The count stops ties at the threshold from exceeding k, and the test of seen drops
        // points without evidence even when the threshold is 0, so fewer than k may remain.
        const bool keep = kept < k && seen[size_t(p)] > 0 && rates[size_t(p)] >= threshold;
        m_badPoints[size_t(firstClass + p)] = keep ? 0 : 1;
        kept += keep;
    }
}

// Makes classes consecutive over all models and records where each ends: 3 and 2 points give
// classes 0..2 and 3..4 with ends 3 and 5. Distributions built under older numbers no longer fit
// afterwards.
void pymGroupFernsRecognizer::RenumberClasses() {
    int32_t next = 0;
    for (int32_t m = 0; m < m_modelCount; ++m) {
        pymMatchObservationSet& points = m_keyframes[size_t(m)]->GetPoints();
        for (int32_t i = 0; i < points.Count(); ++i) points[i].classIndex = next++;
        m_modelPointEnds[size_t(m)] = next;
    }
    m_pointOffset = next;
}

void pymGroupFernsRecognizer::RemoveBadPoints() {
    for (int32_t m = 0; m < m_modelCount; ++m) {
        pymMatchObservationSet& points = m_keyframes[size_t(m)]->GetPoints();
        // Runs from the last index down, so a removal affects just positions already visited. The
        // marks are looked up by the old class numbers, which is why renumbering waits until the
        // loops are done.
        for (int32_t i = points.Count() - 1; i >= 0; --i) {
            const int32_t c = points[i].classIndex;
            if (c >= 0 && size_t(c) < m_badPoints.size() && m_badPoints[size_t(c)]) points.RemoveAt(i);
        }
    }
    RenumberClasses();
    m_badPoints.clear();
}

void pymGroupFernsRecognizer::SetGeneratorToModel(int32_t model) {
    pymAffineImageGenerator& generator = *m_viewGenerator;
    const cv::Mat& image = m_modelImages[size_t(model)];
    const double diagonal = std::sqrt(double(image.cols) * image.cols + double(image.rows) * image.rows);
    // The view is a square that holds the model's diagonal at the largest scale, whatever the
    // rotation: 640 x 480 has diagonal 800, and scale 1.5 gives a side of 1200. Both scale limits
    // must be set beforehand.
    const int32_t side = int32_t(diagonal * std::max(m_viewScaleMax1, m_viewScaleMax2));
    generator.SetModel(image, -1, 0, 0, 0, 0, 0, 0, 0, side, side);
}

void pymGroupFernsRecognizer::RemoveDuplicatesAcrossModels() {
    zesBoundingBox box;
    m_targetMesh->getBoundingBox(&box);
    const double diagonal = 2.0 * box.getRadius();
    // The limit is one hundredth of twice the box radius, squared to compare with squared
    // distances: a radius of 1 gives 0.02 squared, or 0.0004.
    const double t = (diagonal / 100.0) * (diagonal / 100.0);
    std::printf("Test Dist = %f \n", t);
    std::vector<cv::Vec3d> rays(static_cast<size_t>(m_modelCount));
    for (int32_t m = 0; m < m_modelCount; ++m) {
        const pymProjectivePose& pose = m_keyframes[size_t(m)]->GetPose();
        zeVec3d origin = {0, 0, 0}, direction = {0, 0, 1};
        // One ray per keyframe, taken at (Cx, Cy), stands for the viewing direction of all its
        // points.
        pose.GetViewRay(origin, direction, pose.Cx(), pose.Cy());
        rays[size_t(m)] = cv::Vec3d(direction[0], direction[1], direction[2]);
    }
    for (int32_t i = 0; i < m_modelCount; ++i) {
        pymMatchObservationSet& a = m_keyframes[size_t(i)]->GetPoints();
        for (int32_t j = i + 1; j < m_modelCount; ++j) {
            pymMatchObservationSet& b = m_keyframes[size_t(j)]->GetPoints();
            for (int32_t p = 0; p < a.Count();) {
                bool removedP = false;
                for (int32_t q = 0; q < b.Count();) {
                    const double dx = a[p].X - b[q].X, dy = a[p].Y - b[q].Y, dz = a[p].Z - b[q].Z;
                    const double d2 = dx * dx + dy * dy + dz * dz;
                    if (d2 >= t) {
                        ++q;
                        continue;
                    }
                    std::printf("Current Dist = %f \n", d2);
                    const cv::Vec3d np(a[p].planeNormal), nq(b[q].planeNormal);
                    // Greater the more the surface normal points against the viewing ray, so of
                    // two close points the one seen more frontally is kept. On a tie the point of
                    // the earlier model stays.
                    const double facingP = -np.dot(rays[size_t(i)]), facingQ = -nq.dot(rays[size_t(j)]);
                    if (facingQ > facingP) {
                        a.RemoveAt(p);
                        removedP = true;
                        // The point at p is gone, so comparing it further would use another point;
                        // p is not advanced, because that slot now holds one still to be compared.
                        break;
                    }
                    b.RemoveAt(q);
                }
                if (!removedP) ++p;
            }
        }
    }
}

// Works in phases that depend on each other: stable points per model, removal of points shared
// between models, numbering, training, then optionally a test that drops weak points and a second
// training. It needs a view generator, which it gives up at the end.
bool pymGroupFernsRecognizer::TrainAndTest(bool save, const std::wstring* path) {
    if (m_modelCount == 0 || !m_viewGenerator) return false;
    pymAffineImageGenerator& generator = *m_viewGenerator;
    const int32_t P = m_patchSize;
    for (int32_t m = 0; m < m_modelCount; ++m) {
        const zecPlanarDetectorParams& params = *m_modelParams[size_t(m)];
        generator.SetLambdaRanges(params.min_scale1, params.max_scale1, params.min_scale2, params.max_scale2);
        // Set before SetGeneratorToModel, which derives the size of the view from these two
        // values.
        m_viewScaleMax1 = params.max_scale1;
        m_viewScaleMax2 = params.max_scale2;
        SetGeneratorToModel(m);
        generator.SetThetaRange(params.min_theta, params.max_theta);
        generator.SetPhiRange(params.min_phi, params.max_phi);
        generator.SetLevels(params.level_number_gausspyr);
        generator.SetNoiseLevel(params.noise_level);
        generator.SetRandomBackground(false);
        DetermineMostStablePoints(m, params.max_keypoint_number, params.views_number);
        if (m_targetMesh) m_keyframes[size_t(m)]->AssignModelPoints(m_targetMesh, m_targetTree, true);
    }
    if (m_targetMesh) RemoveDuplicatesAcrossModels();
    // Numbering follows the removal of duplicates and precedes CreateFerns, which takes the
    // resulting total as its class count.
    RenumberClasses();
    const zecPlanarDetectorParams& first = *m_modelParams.front();
    if (m_ferns.empty()) {
        // Tests are drawn within the patch around the keypoint: a patch size of 32 gives -16..16
        // on both axes.
        if (!CreateFerns(m_pointOffset, first.tree_number, first.test_per_tree, -P / 2, P / 2)) {
            std::cout << "[pymGroupFernsRecognizer] No model point to train" << std::endl;
            return false;
        }
        InitCounts(1);
    }
    const auto trainAll = [&](const char* title) {
        for (int32_t m = 0; m < m_modelCount; ++m) {
            SetGeneratorToModel(m);
            generator.SetRandomBackground(m_modelParams[size_t(m)]->use_random_background);
            std::cout << title << m << std::endl;
            TrainViews(m_keyframes[size_t(m)]->GetPoints(), m_sampleNumberForRefining);
        }
        // Comes after the loop over the models, since the bytes compare a class with those of all
        // models and the counts are discarded in the process.
        ComputeDistributions();
    };
    const auto testAll = [&](bool select) {
        int32_t begin = 0;
        for (int32_t m = 0; m < m_modelCount; ++m) {
            const zecPlanarDetectorParams& params = *m_modelParams[size_t(m)];
            SetGeneratorToModel(m);
            std::cout << "[pymGroupFernsRecognizer] Testing Model " << m << std::endl;
            TestViews(m_keyframes[size_t(m)]->GetPoints(), begin, params.views_number, false,
                      select && params.RemoveBadModelPoint);
            // The end of this model is the first class of the next, where its marks start.
            begin = m_modelPointEnds[size_t(m)];
        }
    };
    trainAll("[pymGroupFernsRecognizer] Training Model ");
    if (first.RemoveBadModelPoint) {
        m_badPoints.assign(size_t(m_classCount), 0);
        testAll(true);
        // With 10 classes or fewer the marks are dropped again and every point stays.
        if (m_classCount > 10) {
            RemoveBadPoints();
            FreeFerns();
            // Removal changed both the number of classes and their numbering, so the tables are
            // built anew with fresh random tests and a second training.
            if (!CreateFerns(m_pointOffset, first.tree_number, first.test_per_tree, -P / 2, P / 2)) return false;
            InitCounts(1);
            trainAll("[pymGroupFernsRecognizer] Removing Bad Point On Model ");
            // Reports the new rates without marking any more points.
            testAll(false);
        }
        m_badPoints.clear();
    }
    RenumberClasses();
    CreateSolvers();
    m_keypointsParam = first.max_keypoint_number;
    m_fernCountParam = first.tree_number;
    m_testsPerFernParam = first.test_per_tree;
    if (m_useOrientationCorrection)
        for (pymFerns& set : m_ferns) set.clear_offset_cache();
    m_fernsLoaded = true;
    if (save && path && !path->empty()) SaveFerns(*path, true);
    generator.ReleaseNoise();
    // With the generator gone, another call returns false at the top until a new one is set.
    m_viewGenerator.reset();
    return true;
}

// Black box.

bool pymGroupFernsRecognizer::InitBlackBox(int32_t imageCount) {
    // A negative count becomes 0, and AddImage then refuses any image.
    const int32_t capacity = std::max(imageCount, 0);
    m_imagePyramids.clear();
    m_bestQuery.clear();
    m_bestDistance.clear();
    m_pendingObservations = std::make_unique<pymMatchObservationSet>(200);
    m_modelObservations = std::make_unique<pymMatchObservationSet>(200);
    m_modelPointEnds.assign(size_t(capacity), 0);
    m_voteCounts.assign(size_t(capacity), 0u);
    m_modelEnabled.assign(size_t(capacity), true);
    m_imagePyramids.reserve(size_t(capacity));
    m_imageCapacity = capacity;
    return true;
}

bool pymGroupFernsRecognizer::AddImage(int32_t levels, double ratio) {
    if (int32_t(m_imagePyramids.size()) >= m_imageCapacity || m_currentImage.empty()) {
        std::cout << "[Black-Box] Error : Too Much Image. change Allocation" << std::endl;
        return false;
    }
    // At least the base image and at most the holder's limit of levels.
    const int32_t count = std::max(1, std::min(levels, zecPyramidLevels::kMaxLevels));
    // The position in this vector is the image number that observations carry in modelIndex.
    m_imagePyramids.push_back(std::make_unique<pymScalePyramid>(m_currentImage, count, ratio));
    m_modelCount = int32_t(m_imagePyramids.size());
    return true;
}

bool pymGroupFernsRecognizer::AddModelObservations(int32_t levels, double ratio) {
    // Capacity is checked before any observation is copied, so a full recogniser takes on no
    // observations without an image.
    if (int32_t(m_imagePyramids.size()) >= m_imageCapacity || !m_pendingObservations) {
        std::cout << "[Black-Box] Error : Too Much Image. change Allocation" << std::endl;
        return false;
    }
    // AddImage appends the pyramid afterwards, so the present size is the index the new image will
    // have.
    const int32_t image = int32_t(m_imagePyramids.size());
    for (int32_t i = 0; i < m_frameObservationCount; ++i) {
        const pymMatchObservation& from = (*m_frameObservations)[i];
        pymMatchObservation& to = m_pendingObservations->AddPoint3D(from.u, from.v, from.X, from.Y, from.Z);
        to.level = from.level;
        to.response = from.response;
        to.orientation = from.orientation;
        to.modelIndex = image;
    }
    return AddImage(levels, ratio);
}

void pymGroupFernsRecognizer::SignRow(uint8_t* row) const {
    // Score and floor are both negative, so the scale maps 0 to byte 0 and the floor in every fern
    // to 255; half of that sum gives 128. The full fern count is used even when scoring is
    // limited, so stored and frame rows are comparable just when made with the same limit.
    const float scale = 255.0f / (kLogFloor * float(m_ferns.front().fern_count()));
    for (int32_t c = 0; c < m_classCount; ++c)
        row[c] = uint8_t(std::min(255, int32_t(m_scores[size_t(c)] * scale + 0.5f)));
}

bool pymGroupFernsRecognizer::LearnBlackBox() {
    const int32_t pending = m_pendingObservations ? m_pendingObservations->Count() : 0;
    std::cout << "[Black-Box] Add " << pending << " features " << m_classCount << " signature size" << std::endl;
    m_modelSignatures.release();
    std::cout << "[Black-Box] Removing points on border" << std::endl;
    if (pending == 0 || m_ferns.empty()) {
        std::cout << "[Black-Box] Error: No observation to add. Use LearnBlackBox to learn feature points" << std::endl;
        return false;
    }
    // Serves twice: as a test of whether an observation can be dropped on its own image, and to
    // leave its scores in m_scores for SignRow.
    const auto scoreOn = [&](const pymMatchObservation& o) {
        return o.modelIndex >= 0 && o.modelIndex < int32_t(m_imagePyramids.size()) &&
               ComputeScoresOnLevels(*m_imagePyramids[size_t(o.modelIndex)], o.orientation, o.u, o.v, o.level);
    };
    for (int32_t i = 0; i < pending; ++i) {
        const pymMatchObservation& o = (*m_pendingObservations)[i];
        // The first pass keeps the observations that can be scored, which also fixes the number of
        // rows to allocate.
        if (scoreOn(o)) m_modelObservations->Add(o);
    }
    // After this, AddModelObservations refuses more until InitBlackBox provides a new set.
    m_pendingObservations.reset();
    const int32_t N = m_modelObservations->Count();
    std::cout << "[Black-Box] Creating matrice for Partionning Tree with " << N << " observations" << std::endl;
    m_modelSignatures.create(std::max(N, 1), m_classCount, CV_8UC1);
    std::fill(m_modelPointEnds.begin(), m_modelPointEnds.end(), 0);
    for (int32_t k = 0; k < N; ++k) {
        const pymMatchObservation& o = (*m_modelObservations)[k];
        // Scored a second time because m_scores holds one row, overwritten by each observation of
        // the first pass.
        scoreOn(o);
        SignRow(m_modelSignatures.ptr<uint8_t>(k));
        // Observations stand in image order, so the last write for an image is its end. If rows 0
        // and 1 belong to image 0 and row 2 to image 2, the ends are 2, 0, 3, and the pass below
        // makes them 2, 2, 3.
        m_modelPointEnds[size_t(o.modelIndex)] = k + 1;
    }
    // The single placeholder row must not be indexed; BuildIndex recognises the empty matrix.
    if (N == 0) m_modelSignatures.release();
    // Images without observations end where the previous one ended.
    for (size_t m = 1; m < m_modelPointEnds.size(); ++m)
        m_modelPointEnds[m] = std::max(m_modelPointEnds[m], m_modelPointEnds[m - 1]);
    m_bestQuery.assign(size_t(N), -1);
    m_bestDistance.assign(size_t(N), DBL_MAX);
    EnsureQueryRows(kQueryRows);
    if (m_useOrientationCorrection)
        for (pymFerns& set : m_ferns) set.clear_offset_cache();
    std::cout << "[Black-Box] Black-Box Done" << std::endl;
    return true;
}

void pymGroupFernsRecognizer::EnsureQueryRows(int32_t rows) {
    rows = std::max(rows, kQueryRows);
    // The buffers grow and are not shrunk, so frames reuse them. The width is compared as well,
    // because retraining can change the class count.
    if (m_querySignatures.rows >= rows && m_querySignatures.cols == m_classCount) return;
    m_querySignatures.create(rows, std::max(m_classCount, 1), CV_8UC1);
    m_queryResults.create(rows, 1, CV_32SC1);
    m_queryDistances.create(rows, 1, CV_64FC1);
    m_queryScored.assign(size_t(rows), 0);
}

void pymGroupFernsRecognizer::CreateKdTree() {
    if (m_modelSignatures.type() != CV_8UC1 && m_modelSignatures.type() != CV_32FC1 &&
        m_modelSignatures.type() != CV_64FC1)
        std::cout << "descriptors must be either CV_32FC1 or CV_64FC1" << std::endl;
    m_kdTree = std::make_unique<CvKDTreeWrap>(m_modelSignatures);
}

int32_t pymGroupFernsRecognizer::PartitionBranching() const {
    if (m_branchFactor >= 2) return m_branchFactor;
    const int32_t N = m_modelSignatures.rows;
    for (int32_t b = 2; b < 30; ++b) {
        double power = 1.0;
        for (int32_t k = 1; k < 1000; ++k) {
            power *= b;
            if (power >= N) return b;
        }
    }
    return 30;
}

void pymGroupFernsRecognizer::PreparePartitionData() {
    // The index keeps its own float copy; the byte signatures stay for the signature file.
    m_modelSignatures.convertTo(m_partitionData, CV_32F);
}

void pymGroupFernsRecognizer::CreatePartitionTree() {
    // Has to precede the construction of the index, which reads m_partitionData.
    PreparePartitionData();
    const int32_t b = PartitionBranching();
    std::cout << "[pymGroupFernsRecognizer] : creating Partition Tree : " << b << " branches" << std::endl;
    // A k-means tree with b branches per node and at most 11 iterations per split. The starting
    // centres are random, so trees over the same data may differ.
    m_partitionTree = std::make_unique<cv::flann::Index>(
        m_partitionData, cv::flann::KMeansIndexParams(b, 11, cvflann::FLANN_CENTERS_RANDOM, 0.2f));
}

bool pymGroupFernsRecognizer::BuildIndex() {
    // Refuses when no signature has been learnt.
    if (m_modelSignatures.empty()) return false;
    if (m_useKmeans) {
        CreatePartitionTree();
    } else {
        // The old tree is freed first, so that two trees do not take memory at the same time.
        m_kdTree.reset();
        CreateKdTree();
    }
    return true;
}

bool pymGroupFernsRecognizer::SignFrame() {
    EnsureQueryRows(m_frameObservationCount);
    for (int32_t i = 0; i < m_frameObservationCount; ++i) {
        const pymMatchObservation& o = (*m_frameObservations)[i];
        const bool scored = ComputeScores(m_currentImage, CurrentLevels(), o.orientation, o.u, o.v, o.level);
        // Row i stays tied to observation i even when scoring fails. The zero row filled in then
        // would look like a perfect score for all classes, so this flag keeps it from voting.
        m_queryScored[size_t(i)] = scored;
        if (scored) SignRow(m_querySignatures.ptr<uint8_t>(i));
        else std::fill_n(m_querySignatures.ptr<uint8_t>(i), m_classCount, uint8_t(0));
    }
    return m_frameObservationCount > 0;
}

bool pymGroupFernsRecognizer::Recognize() {
    if (m_useKmeans) return RecognizeWithPartitionTree();
    // FinishVote(false) leaves no selected matches and returns false, whichever condition failed.
    if (!m_kdTree || !StartVote()) return FinishVote(false);
    // Searches all rows in one call, including those that could not be scored; the loop below
    // skips their results.
    m_kdTree->FindNearest(m_querySignatures, m_frameObservationCount, 1, m_maxLeaves, m_queryResults,
                          m_queryDistances);
    for (int32_t i = 0; i < m_frameObservationCount; ++i)
        if (m_queryScored[size_t(i)]) Vote(i, m_queryResults.at<int32_t>(i), m_queryDistances.at<double>(i));
    return FinishVote(true);
}

bool pymGroupFernsRecognizer::RecognizeWithPartitionTree() {
    if (!m_partitionTree || !StartVote()) return FinishVote(false);
    m_queryRow.create(1, m_classCount, CV_32F);
    m_queryIndex.create(1, 1, CV_32S);
    m_queryDistance.create(1, 1, CV_32F);
    // Limits how many leaves a search examines, so the neighbour found is approximate: a higher
    // limit costs time and misses fewer.
    const cv::flann::SearchParams search(m_maxLeaves);
    for (int32_t i = 0; i < m_frameObservationCount; ++i) {
        if (!m_queryScored[size_t(i)]) continue;
        // The index was built over floats, so the byte row is converted before the search.
        m_querySignatures.row(i).convertTo(m_queryRow, CV_32F);
        m_partitionTree->knnSearch(m_queryRow, m_queryIndex, m_queryDistance, 1, search);
        Vote(i, m_queryIndex.at<int32_t>(0), double(m_queryDistance.at<float>(0)));
    }
    return FinishVote(true);
}

// Clears the previous frame's votes before any test can fail, then signs the frame. The -1 and
// DBL_MAX written here are what Vote and FinishVote take as unclaimed.
bool pymGroupFernsRecognizer::StartVote() {
    std::fill(m_bestQuery.begin(), m_bestQuery.end(), -1);
    std::fill(m_bestDistance.begin(), m_bestDistance.end(), DBL_MAX);
    std::fill(m_voteCounts.begin(), m_voteCounts.end(), 0u);
    m_selectedMatchCount = 0;
    if (!m_modelObservations || m_ferns.empty() || m_frameObservationCount == 0) return false;
    return SignFrame();
}

// Lets a model observation keep its nearest query and vote once. If query 4 at distance 90 and
// later query 7 at 60 both reach observation 12, its model gets one vote and query 7 is kept.
void pymGroupFernsRecognizer::Vote(int32_t query, int32_t observation, double distance) {
    if (observation < 0 || observation >= int32_t(m_bestDistance.size())) return;
    double& best = m_bestDistance[size_t(observation)];
    // Refuses equal distances, so the first query stays, and a NaN distance as well.
    if (!(distance < best)) return;
    // Still untouched in this frame, so this is the moment to count the vote; later improvements
    // merely change the partner.
    if (best == DBL_MAX) {
        const int32_t model = (*m_modelObservations)[observation].modelIndex;
        if (model >= 0 && model < int32_t(m_voteCounts.size())) ++m_voteCounts[size_t(model)];
    }
    m_bestQuery[size_t(observation)] = query;
    best = distance;
}

bool pymGroupFernsRecognizer::FinishVote(bool searched) {
    m_votedModel = 0;
    m_bestVoteCount = 0;
    for (int32_t m = 0; m < int32_t(m_voteCounts.size()); ++m) {
        // The strict comparison lets the lowest model index win a tie; without votes the result
        // stays model 0 with count 0.
        if (m_voteCounts[size_t(m)] > uint32_t(m_bestVoteCount)) {
            m_bestVoteCount = int32_t(m_voteCounts[size_t(m)]);
            m_votedModel = m;
        }
    }
    m_recognizedModel = m_votedModel;
    m_selectedMatchCount = 0;
    const uint32_t minimum = m_modelParams.empty() ? 0u : m_modelParams.front()->min_support_affine;
    // The voted model is already stored at this point, so callers must go by the return value and
    // not by the model index alone.
    if (!searched || m_bestVoteCount == 0 || uint32_t(m_bestVoteCount) < minimum) return false;
    // The observations of a model form one run of rows between the previous model's end and its
    // own, as set up in LearnBlackBox.
    const int32_t begin = m_votedModel == 0 ? 0 : m_modelPointEnds[size_t(m_votedModel - 1)];
    const int32_t end = m_modelPointEnds[size_t(m_votedModel)];
    for (int32_t j = begin; j < end; ++j) {
        if (m_bestQuery[size_t(j)] == -1 || m_bestDistance[size_t(j)] < 0.0) continue;
        // Stores pointers to both partners, so matches are usable as long as the frame's and the
        // model's observation sets are left alone.
        m_selectedMatches[size_t(m_selectedMatchCount++)] = pymGroupMatch{
            &(*m_frameObservations)[m_bestQuery[size_t(j)]], &(*m_modelObservations)[j],
            float(m_bestDistance[size_t(j)]), 0};
    }
    return m_selectedMatchCount > 0;
}

}  // namespace ZE
