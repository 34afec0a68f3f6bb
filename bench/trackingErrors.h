#pragma once
// How well a tracking run follows the truth of a made sequence: per frame the
// translation error as a percentage of the true distance and the rotation error
// in degrees, the frames given a pose while the target is wholly out of view,
// the wrong poses (far off while at least half of the target is in view), the
// frames with the target partly covered, the frames needed to lock again after
// the target comes back, and how far and how steadily the corners follow.

#include <vector>

#include <opencv2/core.hpp>

#include "bench/trackerCsv.h"

namespace ZE {
namespace bench {

struct PoseTolerance {
    double translationPercent = 2.0;
    double rotationDegrees = 2.0;
    // Beyond these a pose is wrong.
    double wrongTranslationPercent = 10.0;
    double wrongRotationDegrees = 10.0;
};

struct FramePoseError {
    int frame = 0;
    double translationPercent = 0.0;
    double rotationDegrees = 0.0;
    bool withinTolerance = false;
};

struct Relock {
    int returnFrame = 0;  // the first frame with the target back in view
    int frames = -1;      // frames from it to the first pose within tolerance; -1 when none before it leaves again
};

struct ErrorStatistics {
    double median = 0.0;
    double worst = 0.0;
};

struct TrackingEvaluation {
    int framesInView = 0;           // truth state 1: the whole target inside the frame
    int inViewWithPose = 0;
    int inViewWithinTolerance = 0;
    int framesOutOfView = 0;        // no part of the target inside the frame
    int outOfViewWithPose = 0;
    int framesCovered = 0;          // in view with part of the target hidden (the truth's covered fraction)
    int coveredWithPose = 0;
    std::vector<int> wrongFrames;   // poses beyond the wrong tolerance with at least half of the target in view
    std::vector<FramePoseError> errors;  // the in-view frames with a pose
    ErrorStatistics translationPercent;
    ErrorStatistics rotationDegrees;
    std::vector<Relock> relocks;
    // Over the frames with a pose and at least half of the target in view: each
    // frame's farthest corner from the truth's (pixels), and the jitter, the
    // root-mean-square distance of each corner's error from its mean error.
    int cornerFrames = 0;
    ErrorStatistics cornerPixels;
    double cornerJitter = 0.0;
};

double rotationErrorDegrees(const cv::Matx33d& estimate, const cv::Matx33d& truth);
double translationErrorPercent(const cv::Vec3d& estimate, const cv::Vec3d& truth);

// Tracked lines are matched to the truth by frame number; a truth frame without
// a tracked line counts as a frame without a pose. frameSize tells whether a
// target out of view (truth state 0) is partly visible, which is neither
// required to have a pose nor faulted for one.
TrackingEvaluation evaluateTracking(const std::vector<TrackerCsvLine>& truth,
                                    const std::vector<TrackerCsvLine>& tracked, cv::Size frameSize,
                                    const PoseTolerance& tolerance = {});

}  // namespace bench
}  // namespace ZE
