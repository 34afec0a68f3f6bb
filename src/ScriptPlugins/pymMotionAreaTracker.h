#pragma once
// The motion inside one disc-shaped area of a grey camera picture: corners
// seeded where the picture changed are tracked into the next frame, a
// weighted similarity fitted to their motion gives a motion vector (which the
// area may follow), an accumulated orientation, a stable state and a click
// gesture (a short burst of scale change between two still periods). Frames
// are 8-bit one-channel pictures of one size.

#include <array>
#include <memory>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/TrackerLite/pymFastDetector.h"
#include "Tracker/DOZ/TrackerLite/zecPyramidalKLT.h"
#include "Tracker/ImageProcessing/zePyramidLevels.h"

namespace MOX {

// The 22 parameters, in the order scripts give them.
struct zesMotionAreaParameters {
    int radius = 40;
    int maxPoints = 50;  // at most pymMotionAreaTracker::kMaxPoints are kept
    int motionThreshold = 20;
    int exclusionRadius = 5;
    int cornerThreshold = 10;
    int pyramidLevels = 3;
    int kltHalfWindow = 3;
    double kltEpsilon = 0.03;
    double kltMaxError = 200;
    double maxDisplacement = 30.0;
    int fitIterations = 20;
    double fitTolerance = 0.001;
    double outlierMargin = 1.0;
    double translationWeight = 1.0;
    double centroidGain = 0.3;
    bool keepPyramid = true;
    double stillThreshold = 2.0;
    double scaleStillThreshold = 0.01;
    int stableFrames = 5;
    int clickMaxFrames = 20;
    double clickMinScaleChange = 0.02;
    double clickMaxDrift = 40.0;
};

// The similarity target = scale R(angle) source + t, fitted to the weighted
// pairs by Gauss-Newton from the given values: at most `iterations` steps,
// ending once the weighted squared residual is below the tolerance. Fewer than
// four pairs (or a singular system) leave the values as they are.
void estimateSimilarity2D(const cv::Point2f* source, const cv::Point2f* target, const double* weights, int count,
                          int iterations, double tolerance, double& tx, double& ty, double& angle, double& scale);

class pymMotionAreaTracker {
public:
    static constexpr int kMaxPoints = 200;

    pymMotionAreaTracker();

    void SetParameters(const zesMotionAreaParameters& parameters) { m_p = parameters; }
    const zesMotionAreaParameters& Parameters() const { return m_p; }
    void SetPosition(double x, double y) {
        m_x = float(x);
        m_y = float(y);
    }
    // One frame: previous P, new N.
    void Track(const cv::Mat& P, const cv::Mat& N);

    cv::Point2f Position() const { return {m_x, m_y}; }
    cv::Point2f MotionVector() const { return {m_motionX, m_motionY}; }
    // tx, ty, angle, scale of the last frame.
    cv::Vec4d MotionParameters() const { return {m_tx, m_ty, m_angle, m_scale}; }
    double Orientation() const { return m_orientation; }
    void ResetOrientation() { m_orientation = 0; }
    cv::Point2f ClickedPosition() const { return {m_clickedX, m_clickedY}; }
    bool IsClicked() const { return m_isClicked; }
    bool IsStable() const { return m_isStable; }
    int Radius() const { return m_p.radius; }
    void SetRadius(int radius) { m_p.radius = radius; }
    bool UpdatePosition() const { return m_updatePosition; }
    void SetUpdatePosition(bool update) { m_updatePosition = update; }
    void SetGenerateDebugImage(bool generate) { m_generateDebugImage = generate; }
    // Empty until drawn.
    const cv::Mat& DebugImage() const { return m_debugImage; }
    void SetClickMaxFrames(int frames) { m_p.clickMaxFrames = frames; }
    int PointCount() const { return m_pointCount; }
    double MeanDisplacement() const { return m_meanDisplacement; }

private:
    void PrepareFrame(const cv::Mat& P);
    void BuildMotionMask(const cv::Mat& P, const cv::Mat& N);
    void UpdatePoints(const cv::Mat& P);
    void TrackPoints(const cv::Mat& P, const cv::Mat& N);
    void EstimateMotion(int W, int H);
    void RejectOutliers();
    void UpdateClickState();
    void FinishFrame();
    void ClampCentre(int W, int H);
    int MaxPoints() const { return std::min(std::max(m_p.maxPoints, 0), kMaxPoints); }

    zesMotionAreaParameters m_p;
    int m_pointCount = 0;
    std::array<cv::Point2f, kMaxPoints> m_points{}, m_trackedPoints{};
    std::array<uint8_t, kMaxPoints> m_status{};
    std::array<double, kMaxPoints> m_weights{};
    cv::Rect m_window, m_maskRect;
    cv::Mat m_discImage, m_motionImage, m_debugImage;
    ZE::pymFastDetectorR9 m_cornerDetector;
    ZE::zecPyramidalKLT m_klt;
    std::unique_ptr<ZE::zecPyramidLevels> m_currentPyramid, m_previousPyramid;
    float m_x = 0, m_y = 0;
    float m_motionX = 0, m_motionY = 0;
    float m_newMeanX = 0, m_newMeanY = 0, m_oldMeanX = 0, m_oldMeanY = 0;
    double m_tx = 0, m_ty = 0, m_angle = 0, m_scale = 1;
    double m_previousScale = 0;
    double m_orientation = 0;
    double m_meanDisplacement = 0;
    int m_stillCount = 0, m_scaleStillCount = 0;
    bool m_isStable = false, m_clickEnded = false, m_clickInProgress = false, m_wasStable = false;
    int m_clickFrames = 0;
    bool m_isClicked = false;
    double m_scaleChangeSum = 0;
    float m_clickStartX = 0, m_clickStartY = 0, m_clickedX = 0, m_clickedY = 0;
    bool m_updatePosition = true;
    bool m_generateDebugImage = false;
};

}  // namespace MOX
