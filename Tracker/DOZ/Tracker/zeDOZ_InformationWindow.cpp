/*
 * Draws a frame's feature points above those of a reference picture, joins matched inliers with
 * lines, and hands the result to a debug window. Draw builds the stacked image in a buffer the
 * object keeps, and Show displays it. The two zeDOZ_ObjectTracking methods choose the reference,
 * either the current keyframe or the previous frame, and return without drawing when a picture
 * they need is missing.
 */
#include "Tracker/DOZ/Tracker/zeDOZ_InformationWindow.h"

#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePoint.h"
#include "Tracker/DOZ/Tracker/zeDOZ_ObjectTracking.h"
#include "Tracker/ImageProcessing/zeDebugWindow.h"

namespace ZE {

namespace {

// OpenCV stores colours in blue, green, red order, so (0, 0, 255) is red.
const cv::Scalar kWhite(255, 255, 255), kGrey(125, 125, 125), kRed(0, 0, 255), kGreen(0, 255, 0);
constexpr int kPointRadius = 2;

// A grey or colour picture into a three-channel part of the same size.
void copyInto(const cv::Mat& picture, cv::Mat part) {
    // The part is a header passed by value that shares its pixels with the caller's picture, so an
    // 8-bit three-channel result of the same size is written there in place.
    if (picture.channels() == 1) {
        cv::cvtColor(picture, part, cv::COLOR_GRAY2BGR);
    } else {
        picture.copyTo(part);
    }
}

}  // namespace

const cv::Mat& zeDOZ_InformationWindow::Draw(const cv::Mat& frame, const zecDOZ_FeaturePointList& points,
                                             const cv::Mat& reference, const zecDOZ_FeaturePointList& referencePoints) {
    const int width = frame.cols, height = frame.rows;
    m_picture.create(2 * height, width, CV_8UC3);
    copyInto(frame, m_picture.rowRange(0, height));
    double sx = 1.0, sy = 1.0;
    if (reference.size() == frame.size()) {
        copyInto(reference, m_picture.rowRange(height, 2 * height));
    } else if (!reference.empty()) {
        cv::resize(reference, m_half, frame.size(), 0, 0, cv::INTER_LINEAR);
        copyInto(m_half, m_picture.rowRange(height, 2 * height));
        // Points of a resized reference move by the same factors: with a reference 320 pixels wide
        // and a frame of 640, sx is 2 and x = 100 is drawn at 200.
        sx = double(width) / reference.cols;
        sy = double(height) / reference.rows;
    } else {
        m_picture.rowRange(height, 2 * height).setTo(cv::Scalar::all(0));
    }
    const auto below = [&](const zecDOZ_FeaturePoint& p) {
        return cv::Point(cvRound(p.x * sx), cvRound(p.y * sy) + height);
    };
    for (int32_t i = 0; i < referencePoints.Count(); ++i) {
        const zecDOZ_FeaturePoint& p = referencePoints[i];
        cv::circle(m_picture, below(p), cvRound(1.0 + p.weight), kGreen);
    }
    for (int32_t i = 0; i < points.Count(); ++i) {
        const zecDOZ_FeaturePoint& p = points[i];
        const zecDOZ_FeaturePoint* match = m_links == KEYFRAME_LINKS ? p.keyframeMatch : p.previousMatch;
        const bool inlier = m_links == KEYFRAME_LINKS ? p.keyframeInlier : p.previousInlier;
        const cv::Point at(cvRound(p.x), cvRound(p.y));
        // The flag is tested before the match, so a rejected point gets no line even if it still
        // has a match pointer.
        if (!inlier) {
            cv::circle(m_picture, at, kPointRadius, kRed);
            continue;
        }
        if (match != nullptr) cv::line(m_picture, at, below(*match), kGrey);
        cv::circle(m_picture, at, kPointRadius, kWhite);
    }
    return m_picture;
}

void zeDOZ_InformationWindow::Show(const cv::Mat& frame, const zecDOZ_FeaturePointList& points,
                                   const cv::Mat& reference, const zecDOZ_FeaturePointList& referencePoints) {
    showDebugWindow(m_name, Draw(frame, points, reference, referencePoints));
}

void zeDOZ_ObjectTracking::ShowKeyframeInformation() {
    const zeDOZ_TrackingView* keyframe = m_keyframes ? m_keyframes->GetCurrentKeyframe() : nullptr;
    if (keyframe == nullptr || m_current.Image() == nullptr) return;
    m_keyframeWindow.Show(m_current.Picture(), m_current.Points(), keyframe->Picture(), keyframe->Points());
}

void zeDOZ_ObjectTracking::ShowPreviousFrameInformation() {
    if (m_current.Image() == nullptr || m_previous.Image() == nullptr) return;
    m_previousWindow.Show(m_current.Picture(), m_current.Points(), m_previous.Picture(), m_previous.Points());
}

}  // namespace ZE
