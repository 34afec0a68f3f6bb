#pragma once
// One coloured object followed in blue-green-red frames (8-bit, 3 channels):
// its hue histogram is learnt inside a window, then each frame back-projects
// it and runs CamShift from the window; a lost object is searched again as
// the largest blob of its colour. The last box can be drawn as a hole into an
// exclusion image that hides the object from a second tracker.

#include <opencv2/core.hpp>

namespace MOX {

class pymColorObjectTracking {
public:
    // The window where the next histogram is learnt and the next CamShift starts.
    void SetTrackingWindow(const cv::Rect& window) { m_window = window; }
    const cv::Rect& TrackingWindow() const { return m_window; }
    void SetParameters(double saturationMin, double saturationMax, double valueMin, double valueMax,
                       double minContourPerimeter, int minObjectSize);

    // The hue histogram of the window (bins over hue 0 to 180, scaled to a
    // largest bin of 255); the mask, when given, has the window's size. False
    // for an empty window.
    bool UpdateObjectHistogram(const cv::Mat& frame, int bins, const cv::Mat* mask);
    // One frame; the exclusion image, when given, hides pixels (0). False
    // without a histogram or when the object is not found.
    bool TrackObject(const cv::Mat& frame, const cv::Mat* exclusion);
    // 255 everywhere but in the last box, which is 0.
    void CreateExclusionImage(cv::Mat& image) const;

    const cv::RotatedRect& Box() const { return m_box; }
    // Empty before the first tracked frame.
    const cv::Mat& MaskImage() const { return m_mask; }
    const cv::Mat& ProbabilityImage() const { return m_probability; }

private:
    void HuePlane(const cv::Mat& frame);
    void FindObjectWindow();

    cv::Mat m_hsv, m_hue, m_mask, m_probability;
    cv::Mat m_histogram;  // bins x 1 floats; empty until learnt
    cv::Rect m_window;
    cv::RotatedRect m_box{cv::Point2f(0, 0), cv::Size2f(0, 0), 0};
    bool m_isTracking = false;
    double m_saturationMin = 0, m_saturationMax = 256, m_valueMin = 0, m_valueMax = 256;
    double m_minContourPerimeter = 50;
    int m_minObjectSize = 3;
};

}  // namespace MOX
