/*
 * Scores a tracking run against known poses, frame by frame, and gathers the counts and error
 * figures in one result. The main loop follows the order of the truth rows and looks up each
 * tracked pose by frame number. Each truth frame is treated as fully in view, out of view or
 * partly visible, and that choice decides which figures it feeds. Two loop variables carry the
 * loss and return of the target from frame to frame, so the truth must be in time order. Medians,
 * worst values and corner jitter are computed once the loop has collected all errors.
 */
#include "bench/trackingErrors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include <opencv2/imgproc.hpp>

namespace ZE {
namespace bench {

namespace {

// Takes its own copy because it sorts. An even count averages the middle two: 1, 2, 4, 9 gives a
// median of 3. No values give zeros, so callers need a count to tell that from a perfect run.
ErrorStatistics statistics(std::vector<double> values) {
    ErrorStatistics result;
    if (values.empty()) return result;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    result.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
    result.worst = values.back();
    return result;
}

// The area of the truth's outline inside the frame's pixels, and the outline's whole area.
std::pair<double, double> visibleArea(const TargetPose& truth, cv::Size frameSize) {
    std::vector<cv::Point2f> outline;
    for (const cv::Point2d& corner : truth.corners) outline.emplace_back(float(corner.x), float(corner.y));
    // Pixel centres lie at whole coordinates, so a frame 640 wide spans -0.5 to 639.5.
    const float w = float(frameSize.width) - 0.5f, h = float(frameSize.height) - 0.5f;
    const std::vector<cv::Point2f> frame = {{-0.5f, -0.5f}, {w, -0.5f}, {w, h}, {-0.5f, h}};
    std::vector<cv::Point2f> common;
    // The last argument makes an outline lying wholly inside the frame count with its full area,
    // not as having no intersection.
    return {cv::intersectConvexConvex(outline, frame, common, true), std::fabs(cv::contourArea(outline))};
}

// Each frame's farthest corner from the truth's, and the jitter of the corners' errors.
void cornerFigures(const std::vector<std::array<cv::Point2d, 4>>& errors, TrackingEvaluation& result) {
    result.cornerFrames = int(errors.size());
    if (errors.empty()) return;
    std::vector<double> farthest;
    std::array<cv::Point2d, 4> mean{};
    for (const std::array<cv::Point2d, 4>& e : errors) {
        double worst = 0.0;
        for (size_t c = 0; c < 4; ++c) {
            worst = std::max(worst, cv::norm(e[c]));
            mean[c] += e[c] / double(errors.size());
        }
        farthest.push_back(worst);
    }
    // Jitter is measured about each corner's own mean error, so a constant offset of 3 pixels
    // gives jitter 0 but a farthest corner of 3. If every corner is off by +1 in x in one frame
    // and -1 in the next, the jitter is sqrt(8 / 8) = 1.
    double sum = 0.0;
    for (const std::array<cv::Point2d, 4>& e : errors)
        for (size_t c = 0; c < 4; ++c) sum += (e[c] - mean[c]).dot(e[c] - mean[c]);
    result.cornerJitter = std::sqrt(sum / (4.0 * double(errors.size())));
    result.cornerPixels = statistics(std::move(farthest));
}

// Either limit alone is enough to make a pose wrong; an error exactly on a limit is not.
bool wrong(const FramePoseError& error, const PoseTolerance& tolerance) {
    return error.translationPercent > tolerance.wrongTranslationPercent ||
           error.rotationDegrees > tolerance.wrongRotationDegrees;
}

}  // namespace

double rotationErrorDegrees(const cv::Matx33d& estimate, const cv::Matx33d& truth) {
    // The transpose of a rotation is its inverse, so this is the rotation left over between the
    // two. Its trace is 1 + 2 cos(angle): a trace of 1 gives 90 degrees. Rounding can push the
    // cosine just past 1, where acos would return NaN, hence the clamp.
    const cv::Matx33d difference = estimate * truth.t();
    const double cosine = std::clamp((cv::trace(difference) - 1.0) / 2.0, -1.0, 1.0);
    return std::acos(cosine) * 180.0 / CV_PI;
}

// Relative to the true distance from the camera, which must not be zero: 10.2 against 10 along z
// is 2 percent.
double translationErrorPercent(const cv::Vec3d& estimate, const cv::Vec3d& truth) {
    return cv::norm(estimate - truth) / cv::norm(truth) * 100.0;
}

TrackingEvaluation evaluateTracking(const std::vector<TrackerCsvLine>& truth,
                                    const std::vector<TrackerCsvLine>& tracked, cv::Size frameSize,
                                    const PoseTolerance& tolerance) {
    std::map<int, const TrackerCsvLine*> byFrame;
    // If a frame number occurs twice, the later line wins. The pointers refer into tracked, which
    // must stay unchanged during the loop.
    for (const TrackerCsvLine& line : tracked) byFrame[line.frame] = &line;

    TrackingEvaluation result;
    std::vector<double> translations, rotations;
    std::vector<std::array<cv::Point2d, 4>> cornerErrors;
    const auto addCorners = [&](const TargetPose& pose, const TargetPose& expected) {
        std::array<cv::Point2d, 4> e;
        for (size_t c = 0; c < 4; ++c) e[c] = pose.corners[c] - expected.corners[c];
        cornerErrors.push_back(e);
    };
    // Starts false, so the first lock of a run is not counted as a relock.
    bool wasOut = false;
    size_t pending = 0;  // 1 + the index of the relock still waiting for a pose, 0 for none
    for (const TrackerCsvLine& expected : truth) {
        const auto found = byFrame.find(expected.frame);
        const TargetPose* pose =
            found != byFrame.end() && found->second->pose ? &*found->second->pose : nullptr;
        if (expected.state == 1 && expected.pose) {
            ++result.framesInView;
            if (expected.covered && *expected.covered > 0.0) {
                ++result.framesCovered;
                if (pose != nullptr) ++result.coveredWithPose;
            }
            // Comes before the check for a missing pose, so that the wait starts at the return
            // frame even when the tracker has nothing there yet.
            if (wasOut) {
                result.relocks.push_back({expected.frame, -1});
                pending = result.relocks.size();
                wasOut = false;
            }
            if (pose == nullptr) continue;
            ++result.inViewWithPose;
            addCorners(*pose, *expected.pose);
            FramePoseError error;
            error.frame = expected.frame;
            error.translationPercent = translationErrorPercent(pose->translation, expected.pose->translation);
            error.rotationDegrees = rotationErrorDegrees(pose->rotation, expected.pose->rotation);
            error.withinTolerance = error.translationPercent <= tolerance.translationPercent &&
                                    error.rotationDegrees <= tolerance.rotationDegrees;
            result.errors.push_back(error);
            if (wrong(error, tolerance)) result.wrongFrames.push_back(expected.frame);
            translations.push_back(error.translationPercent);
            rotations.push_back(error.rotationDegrees);
            if (!error.withinTolerance) continue;
            ++result.inViewWithinTolerance;
            if (pending != 0) {
                Relock& relock = result.relocks[pending - 1];
                // Return at frame 40 and a first good pose at 43 gives 3; a good pose on the
                // return frame itself gives 0. Poses outside the tolerance leave the wait running.
                relock.frames = expected.frame - relock.returnFrame;
                pending = 0;
            }
            continue;
        }
        if (expected.state == 1) continue;
        // A truth row without a pose gets area 0 and so counts as out of view.
        const std::pair<double, double> area =
            expected.pose ? visibleArea(*expected.pose, frameSize) : std::pair<double, double>(0.0, 1.0);
        if (area.first <= 1e-3) {
            ++result.framesOutOfView;
            if (pose != nullptr) ++result.outOfViewWithPose;
            wasOut = true;
            // Leaving view again ends the wait, and that relock keeps its -1.
            pending = 0;
        } else if (pose != nullptr && area.first >= 0.5 * area.second) {
            // Partly visible frames with at least half the outline inside add to the corner
            // figures and the wrong frames, but not to the pose statistics or the error list. With
            // less in view, or no pose, nothing is recorded.
            addCorners(*pose, *expected.pose);
            FramePoseError error;
            error.translationPercent = translationErrorPercent(pose->translation, expected.pose->translation);
            error.rotationDegrees = rotationErrorDegrees(pose->rotation, expected.pose->rotation);
            if (wrong(error, tolerance)) result.wrongFrames.push_back(expected.frame);
        }
    }
    cornerFigures(cornerErrors, result);
    result.translationPercent = statistics(std::move(translations));
    result.rotationDegrees = statistics(std::move(rotations));
    return result;
}

}  // namespace bench
}  // namespace ZE
