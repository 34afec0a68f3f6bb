// Recognition of a group on a frame: the model with most votes, then the
// camera pose from four matches at a time (P3P) keeping the pose with the
// most inliers.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <opencv2/calib3d.hpp>
#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeRandom15.h"
#include "Tracker/DOZ/TrackerLite/Recognition/pymGroupRecognizer.h"

namespace ZE {

namespace {

// Turns the matches of one frame into a camera pose. Detect resets the frame state, lets the
// classification step supply matches, and hands them to searchPose, directly in black-box mode or
// after the model with most votes is chosen. searchPose samples four matches at a time, scores
// each P3P pose with countInliers and refines the best one by least squares. The inlier flags in
// m_selectedMatches are shared state that each count rewrites, so they describe the pose counted
// last. GetPose, ApplyInliers and the match view read what the search left behind.
constexpr float kNoScore = -10000000.0f;
constexpr int32_t kDrawBudget = 100;
// Least-squares passes over the inliers of the best sampled pose.
constexpr int32_t kRefinePasses = 3;

// Shared by every recogniser's match view: 'o' in the view flips it.
bool g_showOutliers = false;

// Levels count from 1 and halve the picture each time, so the factor to full resolution is
// 2^(level - 1): 1 for level 1, 4 for level 3.
double levelScale(double level) { return std::ldexp(1.0, int32_t(level) - 1); }

cv::Point2d fullResolution(const pymMatchObservation& o) {
    const double s = levelScale(o.level);
    return cv::Point2d(o.u * s, o.v * s);
}

// The match must have a model point, which the pickers and the inlier flag ensure. Coordinates
// pass through float, so the solvers get single-precision values in double fields.
zesImageModelPair pairOf(const pymGroupMatch& match) {
    const cv::Point2d at = fullResolution(*match.frame);
    const pymMatchObservation& m = *match.model;
    return zesImageModelPair{double(float(at.x)), double(float(at.y)), double(float(m.X)), double(float(m.Y)),
                             double(float(m.Z))};
}

// Levels other than 1 to 3 keep the colour passed in, which is why the caller hands over the one
// it used last.
cv::Scalar levelColour(double level, const cv::Scalar& previous) {
    switch (int32_t(level)) {
        case 1: return cv::Scalar(0, 0, 255);
        case 2: return cv::Scalar(0, 255, 0);
        case 3: return cv::Scalar(255, 0, 0);
        default: return previous;
    }
}

}  // namespace

// The found flag and counts are cleared before anything can fail, so GetPose cannot return an
// earlier frame's pose after an early exit. The observations and the pyramid are kept as plain
// pointers and stay owned by the caller. A frame without observations returns before the debug
// view is drawn.
bool pymGroupRecognizer::Detect(const cv::Mat& image, const zecPyramidLevels* pyramid,
                                pymMatchObservationSet* observations, bool show, int32_t group) {
    m_found = false;
    m_bestInlierCount = 0;
    m_selectedMatchCount = 0;
    m_currentImage = image;
    m_currentPyramid = pyramid;
    m_frameObservations = observations;
    m_frameObservationCount = observations ? observations->Count() : 0;
    if (m_frameObservationCount == 0) return false;
    if (m_blackBox) {
        if (Recognize()) m_found = blackBoxPoseSearch();
    } else {
        MatchPoints();
        m_found = votedPoseSearch();
    }
    if (show) ShowMatches(group);
    return m_found;
}

bool pymGroupRecognizer::votedPoseSearch() {
    m_bestVoteCount = 0;
    int32_t winner = -1;
    for (int32_t m = 0; m < m_modelCount; ++m) {
        // The strict comparison gives a tie to the lower model index, and a model without votes
        // cannot win.
        if (int32_t(m_voteCounts[size_t(m)]) > m_bestVoteCount) {
            m_bestVoteCount = int32_t(m_voteCounts[size_t(m)]);
            winner = m;
        }
    }
    if (winner < 0) return false;
    // Point ends are cumulative and exclusive: with ends 120, 200 and 310, model 1 owns entries
    // 120 to 199 of m_allMatches.
    const int32_t begin = winner == 0 ? 0 : m_modelPointEnds[size_t(winner - 1)];
    const int32_t end = m_modelPointEnds[size_t(winner)];
    m_selectedMatchCount = 0;
    // The vote count of the winner also caps how many matches are copied.
    for (int32_t c = begin; c < end && m_selectedMatchCount < m_bestVoteCount; ++c) {
        const pymGroupMatch& match = m_allMatches[size_t(c)];
        if (match.model && match.model->modelIndex == winner) m_selectedMatches[size_t(m_selectedMatchCount++)] = match;
    }
    // Set before the support test, so the debug view shows the winning model even when the pose
    // search is not reached.
    m_recognizedModel = winner;
    const zecPlanarDetectorParams& params = *m_modelParams[size_t(winner)];
    if (m_selectedMatchCount < int32_t(params.min_support_affine)) return false;
    return searchPose(params, winner);
}

// Relies on Recognize having left the selected matches and the voted model. The limits come from
// the first model's settings whichever model was voted, so at least one set must exist.
bool pymGroupRecognizer::blackBoxPoseSearch() { return searchPose(*m_modelParams.front(), m_votedModel); }

bool pymGroupRecognizer::searchPose(const zecPlanarDetectorParams& params, int32_t model) {
    m_intrinsics.Set(m_camera);
    m_pose.SetIntrinsics(m_intrinsics);
    CreateSolvers();
    m_bestInlierCount = 0;
    int32_t picks[4];
    if (!takeBestFour(picks)) return false;
    // Kept only for the match view, which draws these four in white when they are inliers.
    std::copy(picks, picks + 4, m_bestFour);
    for (int32_t iteration = 0; iteration < params.max_ransac_iterations; ++iteration) {
        // The first round tries the four best-scoring matches, and later rounds draw at random. A
        // failed draw ends the sampling but keeps the best pose found so far.
        if (iteration > 0 && !drawRandomFour(picks)) break;
        const zesImageModelPair p0 = pairOf(m_selectedMatches[size_t(picks[0])]);
        const zesImageModelPair p1 = pairOf(m_selectedMatches[size_t(picks[1])]);
        const zesImageModelPair p2 = pairOf(m_selectedMatches[size_t(picks[2])]);
        const zesImageModelPair p3 = pairOf(m_selectedMatches[size_t(picks[3])]);
        double R[9], t[3];
        // A sample without a P3P solution counts as zero inliers and so cannot replace the best
        // pose.
        const int32_t count = m_p3p->Solve(R, t, p0, p1, p2, p3) ? countInliers(params, R, t) : 0;
        if (count > m_bestInlierCount) {
            m_bestInlierCount = count;
            std::copy(R, R + 9, m_bestRotation);
            std::copy(t, t + 3, m_bestTranslation);
            // Enough support ends the sampling early, saving the remaining rounds.
            if (count > int32_t(params.ransac_stop_support)) break;
        }
    }
    // No pose at all: nothing to count, and the pose of an earlier frame is no answer.
    if (m_bestInlierCount == 0) return false;
    m_bestInlierCount = refineOnInliers(params);
    // The support must exceed the minimum: with a minimum of 10, a pose needs 11 inliers.
    if (m_bestInlierCount > int32_t(params.min_support_affine)) {
        m_recognizedModel = model;
        return true;
    }
    return false;
}

int32_t pymGroupRecognizer::refineOnInliers(const zecPlanarDetectorParams& params) {
    // The flags still belong to the last pose sampled, which need not be the best one, so they are
    // recomputed before the inliers are collected.
    int32_t inliers = countInliers(params, m_bestRotation, m_bestTranslation);
    const cv::Matx33d K(m_pose.Fx(), 0.0, m_pose.Cx(), 0.0, m_pose.Fy(), m_pose.Cy(), 0.0, 0.0, 1.0);
    // With fewer than six inliers the sampled pose is returned unrefined. Each further pass fits
    // to the inliers of the pose before it, which may have gained some.
    for (int32_t pass = 0; pass < kRefinePasses && inliers >= 6; ++pass) {
        m_refineImage.clear();
        m_refineModel.clear();
        for (int32_t i = 0; i < m_selectedMatchCount; ++i) {
            const pymGroupMatch& match = m_selectedMatches[size_t(i)];
            if (!match.inlier) continue;
            const zesImageModelPair pair = pairOf(match);
            m_refineImage.emplace_back(pair.u, pair.v);
            m_refineModel.emplace_back(pair.X, pair.Y, pair.Z);
        }
        cv::Vec3d rvec, tvec(m_bestTranslation);
        cv::Rodrigues(cv::Matx33d(m_bestRotation), rvec);
        // The current best pose is the starting guess, as the true argument asks, so rvec and tvec
        // must be filled beforehand.
        if (!cv::solvePnP(m_refineModel, m_refineImage, K, cv::noArray(), rvec, tvec, true, cv::SOLVEPNP_ITERATIVE))
            break;
        cv::Matx33d R;
        cv::Rodrigues(rvec, R);
        const int32_t refined = countInliers(params, R.val, tvec.val);
        if (refined < inliers) {
            // The rejected fit has overwritten the flags; counting again restores those of the
            // pose that is kept. A fit with an equal count is accepted.
            countInliers(params, m_bestRotation, m_bestTranslation);
            break;
        }
        std::copy(R.val, R.val + 9, m_bestRotation);
        std::copy(tvec.val, tvec.val + 3, m_bestTranslation);
        inliers = refined;
    }
    return inliers;
}

// Selects in four passes, each taking the highest score not yet picked; equal scores go to the
// lower index. Fails when fewer than four matches have a model point.
bool pymGroupRecognizer::takeBestFour(int32_t picks[4]) const {
    if (m_selectedMatchCount < 4) return false;
    for (int32_t k = 0; k < 4; ++k) {
        float best = kNoScore;
        picks[k] = -1;
        for (int32_t i = 0; i < m_selectedMatchCount; ++i) {
            const pymGroupMatch& match = m_selectedMatches[size_t(i)];
            if (!match.model || std::find(picks, picks + k, i) != picks + k) continue;
            if (match.score > best) {
                best = match.score;
                picks[k] = i;
            }
        }
        if (picks[k] < 0) return false;
    }
    return true;
}

bool pymGroupRecognizer::drawRandomFour(int32_t picks[4]) const {
    // Also guards the modulo below against division by zero.
    if (m_selectedMatchCount == 0) return false;
    int32_t budget = 0;
    for (int32_t k = 0; k < 4; ++k) {
        // The first and the second pick have a budget each, the last two share one.
        if (k < 3) budget = kDrawBudget;
        for (;;) {
            // Bounds the redraws, since with few usable matches a fourth distinct one may never
            // turn up. On failure the picks are partly overwritten.
            if (budget-- == 0) return false;
            const int32_t i = zeRand15() % m_selectedMatchCount;
            if (m_selectedMatches[size_t(i)].model && std::find(picks, picks + k, i) == picks + k) {
                picks[k] = i;
                break;
            }
        }
    }
    return true;
}

// Reprojects every matched model point and compares squared distances in full-resolution pixels.
// With a threshold of 3, an offset of (2, 2) gives 8 < 9 and counts, while (3, 0) gives 9 and does
// not. Besides the match flags it also writes to the frame points, so each trial pose leaves its
// marks there.
int32_t pymGroupRecognizer::countInliers(const zecPlanarDetectorParams& params, const double R[9], const double t[3]) {
    m_pose.SetRotationTranslation(R, t);
    const double threshold2 = double(params.ransac_dist_threshold) * double(params.ransac_dist_threshold);
    for (int32_t i = 0; i < m_selectedMatchCount; ++i) m_selectedMatches[size_t(i)].inlier = 0;
    int32_t inliers = 0;
    for (int32_t i = 0; i < m_selectedMatchCount; ++i) {
        pymGroupMatch& match = m_selectedMatches[size_t(i)];
        if (!match.model) continue;
        double pu = 0.0, pv = 0.0;
        m_pose.Project(pu, pv, match.model->X, match.model->Y, match.model->Z);
        const cv::Point2d at = fullResolution(*match.frame);
        const double d2 = (at.x - pu) * (at.x - pu) + (at.y - pv) * (at.y - pv);
        if (threshold2 > d2) {
            markInlier(match);
            ++inliers;
        } else {
            match.inlier = 0;
            match.frame->inlier = 0;
        }
    }
    return inliers;
}

void pymGroupRecognizer::markInlier(pymGroupMatch& match) {
    match.inlier = 1;
    pymMatchObservation& frame = *match.frame;
    frame.inlier = 1;
    frame.model = match.model;
    frame.X = match.model->X;
    frame.Y = match.model->Y;
    frame.Z = match.model->Z;
    frame.state = 2;
}

// Marks again the matches flagged by the last count, so their frame points carry the model point
// and its coordinates.
void pymGroupRecognizer::ApplyInliers() {
    for (int32_t i = 0; i < m_selectedMatchCount; ++i) {
        pymGroupMatch& match = m_selectedMatches[size_t(i)];
        if (match.inlier && match.model) markInlier(match);
    }
}

bool pymGroupRecognizer::GetPose(double R[9], double t[3]) const {
    if (!m_found) return false;
    std::copy(m_bestRotation, m_bestRotation + 9, R);
    std::copy(m_bestTranslation, m_bestTranslation + 3, t);
    if (m_rectifyObjectNormal && R[5] > 0.0) {
        // The same rotation seen after a half turn about the camera's z axis:
        // D R D with D = diag(-1, -1, 1).
        static const double d[3] = {-1.0, -1.0, 1.0};
        // The product is -1 only where exactly one index is 2, so R[2], R[5], R[6] and R[7] change
        // sign and R[5] ends up negative.
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t c = 0; c < 3; ++c) R[3 * r + c] *= d[r] * d[c];
    }
    return true;
}

void pymGroupRecognizer::ShowMatches(int32_t group) {
    // Before any model has been recognised the index is -1, and model 0 is shown instead.
    const zeDOZ_Keyframe* keyframe = GetModelKeyframe(m_recognizedModel < 0 ? 0 : m_recognizedModel);
    if (!keyframe) return;
    DrawMatchView(keyframe->GetLevelImage(0), [](double level) { return levelScale(level); }, group);
}

void pymGroupRecognizer::DrawMatchView(const cv::Mat& modelImage, const std::function<double(double)>& scaleOfLevel,
                                       int32_t group) const {
    if (m_currentImage.empty() || modelImage.empty()) return;
    const int32_t w = m_currentImage.cols, h = m_currentImage.rows;
    cv::Mat view(2 * h, w, CV_8UC3);
    // Both halves are headers onto the same pixels of view, so drawing into them fills the
    // combined picture without a further copy.
    cv::Mat top = view.rowRange(0, h), bottom = view.rowRange(h, 2 * h);
    if (m_currentImage.channels() == 1)
        cv::cvtColor(m_currentImage, top, cv::COLOR_GRAY2BGR);
    else
        m_currentImage.copyTo(top);
    cv::Mat model;
    cv::resize(modelImage, model, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
    if (model.channels() == 1)
        cv::cvtColor(model, bottom, cv::COLOR_GRAY2BGR);
    else
        model.copyTo(bottom);
    // The model picture is stretched to the frame size without keeping its proportions, hence two
    // factors. For a 640x480 frame and a 320x320 model, sx is 2 and sy 1.5, so a level 2 point
    // (50, 40) lands at (200, 120 + 480).
    const double sx = double(w) / modelImage.cols, sy = double(h) / modelImage.rows;
    const cv::Scalar white(255, 255, 255), grey(128, 128, 128);
    cv::Scalar lineColour = white, pointColour = white;
    for (int32_t i = 0; i < m_selectedMatchCount; ++i) {
        const pymGroupMatch& match = m_selectedMatches[size_t(i)];
        if (!match.model) continue;
        const cv::Point2d frame = fullResolution(*match.frame);
        const double s = scaleOfLevel(match.model->level);
        const cv::Point2d at(match.model->u * s * sx, match.model->v * s * sy + h);
        if (match.inlier) {
            const bool bestFour = std::find(m_bestFour, m_bestFour + 4, i) != m_bestFour + 4;
            lineColour = levelColour(match.model->level, lineColour);
            cv::line(view, frame, at, bestFour ? white : lineColour, 1);
            pointColour = levelColour(match.frame->level, pointColour);
            cv::circle(view, frame, 2, pointColour);
        } else if (g_showOutliers) {
            cv::line(view, frame, at, grey, 1);
        }
    }
    char title[64];
    std::snprintf(title, sizeof title, "match Auto Init Groupe %d", group);
    cv::imshow(title, view);
    // HighGUI needs this call to paint the window and read keys; it holds up each shown frame for
    // about 10 ms.
    const int key = cv::waitKey(10);
    if (key == 'o' || key == 'O') g_showOutliers = !g_showOutliers;
}

}  // namespace ZE
