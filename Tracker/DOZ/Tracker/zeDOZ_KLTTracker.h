#pragma once
// The KLT-only tracking method of one object: good features found once inside
// the object's rectangle, given model points by casting rays onto the object's
// mesh, then followed from frame to frame by the library's pyramidal optical
// flow at the processing size. The followed points are the 2D-3D observations
// of the pose minimisation: entry i of the observation array belongs to point i.

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>

namespace ZE {

class pymProjectivePose;
class zecMesh3D;
class zecTrackingContext;
class zecVoxelOBBTreeMesh;
struct zecObservation2d3d;

class zeDOZ_KLTTracker {
public:
    static constexpr int32_t kMaxPoints = 1000;
    // flags bit: the pyramid of the previous processing image is ready.
    static constexpr int32_t kPreviousPyramidReady = 1;

    zeDOZ_KLTTracker();

    // The target's KLTENGINE keys and the scales from the frame to the processing
    // size; the processing images are made when their size changes.
    void Configure(const zecTrackingContext& context, int32_t target);
    // Where the observations go; at most capacity points are given model points.
    void SetObservations(zecObservation2d3d* observations, int32_t capacity);

    // The frame rectangle at the processing size: a start before the image or
    // beyond it becomes 0, a length that overruns the image or is below 1 runs to
    // its edge.
    cv::Rect ProcessingRect(int32_t x, int32_t y, int32_t width, int32_t height) const;
    // Good features of the frame (resized bilinearly) within the frame rectangle,
    // where the mask (8-bit, processing size, non-zero searched; may be empty) lets
    // them be. False when less than 2 by 2 processing pixels of the rectangle are
    // left, or the mask has another size.
    bool DetectFeatures(const cv::Mat& frame, int32_t x, int32_t y, int32_t width, int32_t height,
                        const cv::Mat& mask);
    // The model point under each point (the ray through its frame position, picked
    // on the mesh); points whose ray misses are dropped, the others keep their
    // order. Returns the number kept.
    int32_t AssignModelPoints(const pymProjectivePose& pose, zecMesh3D& mesh, zecVoxelOBBTreeMesh* tree,
                              bool nearest);
    // Follows the points into the frame; the lost ones are dropped, the others keep
    // their order and their observations. Returns the number still tracked.
    int32_t Track(const cv::Mat& frame);

    int32_t GetCount() const { return m_count; }
    int32_t GetFlags() const { return m_flags; }
    // The points at the processing size, in the last frame seen.
    const cv::Point2f* GetPoints() const { return m_previousPoints.data(); }
    cv::Size GetProcessingSize() const { return cv::Size(m_processingWidth, m_processingHeight); }
    double GetScaleX() const { return m_scaleX; }
    double GetScaleY() const { return m_scaleY; }
    int32_t GetWindowHalfSize() const { return m_window; }
    int32_t GetLevelCount() const { return m_levels; }

private:
    int32_t m_processingWidth = 160, m_processingHeight = 120;
    double m_scaleX = 0.5, m_scaleY = 0.5;
    cv::Mat m_previousImage, m_currentImage;
    std::vector<cv::Mat> m_previousPyramid, m_currentPyramid;
    std::vector<cv::Point2f> m_previousPoints, m_currentPoints;
    std::vector<uint8_t> m_status;
    // The library's tracker with the window, levels and stop criteria (20 iterations, epsilon 0.03).
    cv::Ptr<cv::SparsePyrLKOpticalFlow> m_flow;
    int32_t m_flags = 0;
    int32_t m_count = 0;
    zecObservation2d3d* m_observations = nullptr;
    int32_t m_observationCapacity = 0;
    int32_t m_window = 3, m_levels = 4;
    double m_quality = 0.01, m_minimumDistance = 3.0;
};

}  // namespace ZE
