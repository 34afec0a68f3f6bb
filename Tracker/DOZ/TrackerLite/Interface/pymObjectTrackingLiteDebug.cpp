// The light tracker's debug view: the frame and the current keyframe, each
// enlarged twice, the keyframe's points and the matches of a step joined to the
// keyframe points they stand for, shown in a named window in debug mode.

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/TrackerLite/Interface/pymObjectTrackingLite.h"
#include "Tracker/DOZ/TrackerLite/zeDOZ_Keyframe.h"
#include "Tracker/ImageProcessing/zeDebugWindow.h"

namespace ZE {

namespace {

constexpr double kEnlargement = 2.0;
constexpr int32_t kKeyframePointRadius = 6, kMatchRadius = 3;
constexpr double kOrientationLength = 10.0;

// From a point's pyramid level (1 = full resolution) to full resolution.
double fullScale(const pymMatchObservation& p) { return std::ldexp(1.0, int32_t(p.level) - 1); }

// Colours of the point classes: followed by KLT, matched to a keyframe point, followed from a match, other.
cv::Scalar classColour(int32_t state) {
    switch (state) {
        case 1: return {0, 255, 0};
        case 2: return {0, 0, 255};
        case 3: return {255, 255, 0};
        default: return {255, 0, 255};
    }
}

}  // namespace

void pymObjectTrackingLite::DrawDebug(const char* title, const cv::Mat& image, const pymMatchObservationSet& set) {
    if (!m_debugMode || image.empty()) return;
    const int32_t W = image.cols, H = image.rows;
    m_debugView.create(4 * H, 2 * W, CV_8UC3);
    m_debugView.setTo(cv::Scalar::all(0));
    cv::Mat top = m_debugView(cv::Rect(0, 0, 2 * W, 2 * H)), bottom = m_debugView(cv::Rect(0, 2 * H, 2 * W, 2 * H));
    cv::resize(image, m_debugGrey, top.size(), 0.0, 0.0, cv::INTER_LINEAR);
    cv::cvtColor(m_debugGrey, top, cv::COLOR_GRAY2BGR);
    const zeDOZ_Keyframe* keyframe = GetCurrentKeyframe();
    double kx = kEnlargement, ky = kEnlargement;
    if (keyframe != nullptr && !keyframe->GetLevelImage(0).empty()) {
        const cv::Mat& picture = keyframe->GetLevelImage(0);
        kx = 2.0 * W / picture.cols;
        ky = 2.0 * H / picture.rows;
        cv::resize(picture, m_debugGrey, bottom.size(), 0.0, 0.0, cv::INTER_LINEAR);
        cv::cvtColor(m_debugGrey, bottom, cv::COLOR_GRAY2BGR);
        const pymMatchObservationSet& points = keyframe->GetPoints();
        for (int32_t i = 0; i < points.Count(); ++i) {
            const pymMatchObservation& p = points[i];
            const cv::Point2d at(p.u * fullScale(p) * kx, 2.0 * H + p.v * fullScale(p) * ky);
            cv::circle(m_debugView, at, kKeyframePointRadius, cv::Scalar::all(255));
            cv::line(m_debugView, at,
                     at + kOrientationLength * cv::Point2d(std::cos(p.orientation), std::sin(p.orientation)),
                     cv::Scalar::all(255));
        }
    }
    for (int32_t i = 0; i < set.Count(); ++i) {
        const pymMatchObservation& p = set[i];
        if (!p.used) continue;
        const cv::Scalar colour = classColour(p.state);
        const cv::Point2d at(p.u * kEnlargement, p.v * kEnlargement);
        cv::circle(m_debugView, at, kMatchRadius, colour);
        if (p.model == nullptr) continue;
        const pymMatchObservation& q = *p.model;
        cv::line(m_debugView, at, cv::Point2d(q.u * fullScale(q) * kx, 2.0 * H + q.v * fullScale(q) * ky), colour);
    }
    showDebugWindow(title, m_debugView);
}

}  // namespace ZE
