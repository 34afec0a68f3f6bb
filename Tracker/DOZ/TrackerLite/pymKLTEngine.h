#pragma once
// Carries the light tracker's points from the previous frame into the current
// one by KLT optical flow, either with the library's tracker on frames resized
// to the processing size, or with our fixed-point tracker on the frames read at
// a step and their pyramid levels. Each followed point is linked both ways to
// the point it came from and carries its 3D point and model point.

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/TrackerLite/pymMatchObservation.h"
#include "Tracker/DOZ/TrackerLite/zecPyramidalKLT.h"

namespace ZE {

class zecTrackingContext;

class pymKLTEngine {
public:
    // flags bit: the pyramid of the previous processing image is ready.
    static constexpr int32_t kPreviousPyramidReady = 1;

    explicit pymKLTEngine(int32_t capacity);

    // Reads the target's KLTENGINE keys and the scales to the processing size;
    // the images are released.
    void Configure(const zecTrackingContext& context, int32_t target);
    // The frame (resized bilinearly) becomes the previous processing image.
    void SetCurrentImage(const cv::Mat& frame);

    // Library form; returns the number of points added to `current`.
    int32_t TrackLibrary(const cv::Mat& frame, pymMatchObservationSet& previous, pymMatchObservationSet& current,
                         int32_t border);
    // Own form, on the frames and their levels 1 to n; returns the number added.
    int32_t TrackOwn(const cv::Mat& previousFrame, const cv::Mat& currentFrame, const cv::Mat* previousLevels,
                     const cv::Mat* currentLevels, pymMatchObservationSet& previous, pymMatchObservationSet& current,
                     int32_t border);

    // Guided form: the plane's centre and quadrant points (frame pixels) lead
    // the way and are updated; one outside the frame is not used. Returns the
    // number of points added, 0 when no quadrant point could be followed. With
    // `debug` the window "cells" shows the frame, the references before (white)
    // and after (black), and each followed point before (white) and after (black).
    int32_t TrackGuided(const cv::Mat& previousFrame, const cv::Mat& currentFrame, const cv::Mat* previousLevels,
                        const cv::Mat* currentLevels, pymMatchObservationSet& previous, pymMatchObservationSet& current,
                        cv::Point2d references[zecPyramidalKLT::kReferenceCount], int32_t border, bool debug);

    int32_t GetCapacity() const { return m_capacity; }
    int32_t GetFlags() const { return m_flags; }
    int32_t GetCount() const { return m_count; }
    int32_t GetForm() const { return m_form; }
    int32_t GetWindowHalfSize() const { return m_window; }
    int32_t GetLevelCount() const { return m_levels; }
    int32_t GetModelImageLevel() const { return m_modelImageLevel; }
    double GetScaleX() const { return m_scaleX; }
    double GetScaleY() const { return m_scaleY; }
    cv::Size GetProcessingSize() const { return cv::Size(m_processingWidth, m_processingHeight); }
    const cv::Mat& GetPreviousImage() const { return m_previousImage; }
    // The last "cells" view (empty before the first guided call in debug mode).
    const cv::Mat& GetDebugView() const { return m_debugView; }

private:
    // The previous set's points (at most the capacity) at their frame positions.
    int32_t collect(const pymMatchObservationSet& previous);
    // Adds the points tracked (with status 1, or any but lost) that lie
    // border / 2 inside the bounds, at their positions divided by the scales;
    // a recognised source (state 2) gives state 3 when `keepRecognised` is set.
    int32_t addInside(pymMatchObservationSet& previous, pymMatchObservationSet& current, int32_t count, cv::Size bounds,
                      double scaleX, double scaleY, int32_t border, bool anyStatus, bool keepRecognised);
    // Circles of the references given (not those at (-1, -1)) on the debug view.
    void drawReferences(const cv::Point2f* references, const cv::Scalar& colour);
    // Adds the tracked point i at (x, y) (frame pixels) linked to its source.
    void addTracked(pymMatchObservationSet& previous, pymMatchObservationSet& current, int32_t i, double x, double y,
                    int32_t state);

    int32_t m_capacity;
    int32_t m_processingWidth = 160, m_processingHeight = 120;
    double m_scaleX = 0.5, m_scaleY = 0.5;
    double m_recursiveMatchThreshold = 0.03;  // the convergence epsilon
    cv::Mat m_previousImage, m_currentImage;
    std::vector<cv::Mat> m_previousPyramid, m_currentPyramid;
    zecPyramidalKLT m_klt;
    std::vector<cv::Point2f> m_previousPoints, m_currentPoints;
    std::vector<uint8_t> m_status;
    int32_t m_flags = 0;
    int32_t m_count = 0;
    std::vector<int32_t> m_sourceIndex;
    std::vector<int32_t> m_quadrant;  // of each point's model point
    int32_t m_referenceEndLevel = 3, m_startLevel = 2;
    int32_t m_window = 3, m_levels = 4, m_form = 1;
    bool m_normalize = true;
    int32_t m_modelImageLevel = 0;
    int32_t m_recursiveErrorThreshold = -1;
    float m_recursiveEigenThreshold = -1.0f;
    cv::Mat m_debugView;  // kept between frames
};

}  // namespace ZE
