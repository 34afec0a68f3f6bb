#pragma once
// The frontal face trackers: a face counts only when its inner part is nearly
// mirror-symmetric (the frontal score). The learning frontal tracker applies
// the max face size; the frontal tracker does not, and shows its halves in
// debug windows.

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/Input/FaceTracking/zeFaceTrackingEngine.h"

namespace ZE {

// The symmetry of a face picture: the corners of its left half whose window
// correlates with the same window of the mirrored right half.
class zecFrontalScore {
public:
    // border: corners this close to the half's edge are skipped; side: the window's side (odd).
    zecFrontalScore(int32_t border, int32_t side) : m_border(border), m_side(side) {}

    // The mean correlation of the corners above the engine's correlation
    // threshold, when more than its accepted-points threshold are; otherwise -1.
    double Score(const cv::Mat& face, const pymFaceTrackingEngine& thresholds);

    // The halves of the last scored face (the right one mirrored).
    const cv::Mat& Left() const { return m_left; }
    const cv::Mat& MirroredRight() const { return m_right; }

    // The zero-mean normalised correlation of the two windows centred at (x, y);
    // -1 as soon as the running sum is negative after a row.
    double Correlation(int32_t x, int32_t y) const;

private:
    void WindowStatistics(const cv::Mat& image, int32_t x, int32_t y, double& mean, double& deviation) const;

    int32_t m_border, m_side;
    cv::Mat m_left, m_right;
    std::vector<cv::Point2f> m_corners;
};

class zecFaceOpenCVLearningFront : public zecFaceTrackingEngine {
public:
    bool Detect(const cv::Mat& frame, pymFaceExclusionList& exclusions) override;
    bool ComputePose(pymProjectivePose& pose, zecMesh3D* mesh) override { return FrontalPose(pose, mesh); }
    bool IsDetectorReady() const override { return CascadeLoaded(); }

private:
    zecFrontalScore m_scoring{5, 9};
};

class zecFaceOpenCVFront : public zecFaceTrackingEngine {
public:
    // Window names of the scored halves and of the face found frontal.
    static constexpr const char* kLeftWindow = "Image Left";
    static constexpr const char* kRightWindow = "Image Right";
    static constexpr const char* kBestWindow = "Best";

    bool Detect(const cv::Mat& frame, pymFaceExclusionList& exclusions) override;
    bool ComputePose(pymProjectivePose& pose, zecMesh3D* mesh) override { return FrontalPose(pose, mesh); }
    bool IsDetectorReady() const override { return CascadeLoaded(); }

private:
    zecFrontalScore m_scoring{3, 5};
};

}  // namespace ZE
