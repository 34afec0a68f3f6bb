/*
 * Follows one object by its hue. UpdateObjectHistogram learns a hue histogram inside the tracking
 * window; TrackObject back-projects it onto a new frame, masks out pixels of unsuitable saturation
 * or value and runs CamShift from the window. When the previous frame did not end in a successful
 * track, FindObjectWindow first looks for a new window among the blobs of that colour. Window,
 * histogram and tracking flag persist between calls, so a histogram must be learnt before tracking
 * can succeed.
 */
#include "src/ScriptPlugins/pymColorObjectTracking.h"

#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace MOX {

namespace {

const float kHueRange[] = {0, 180};

// The largest 8-bit value below an exclusive upper bound, the smallest at or
// above an inclusive lower one (the old in-range test's bounds on bytes).
double lowestByte(double bound) { return std::ceil(bound); }
// inRange includes both of its ends, so an exclusive upper bound becomes the byte below it: 256
// gives 255 and 100.5 gives 100, while a lower bound of 30.2 rounds up to 31.
double highestByte(double bound) { return std::ceil(bound) - 1; }

}  // namespace

void pymColorObjectTracking::SetParameters(double saturationMin, double saturationMax, double valueMin,
                                           double valueMax, double minContourPerimeter, int minObjectSize) {
    m_saturationMin = saturationMin;
    m_saturationMax = saturationMax;
    m_valueMin = valueMin;
    m_valueMax = valueMax;
    m_minContourPerimeter = minContourPerimeter;
    m_minObjectSize = minObjectSize;
}

void pymColorObjectTracking::HuePlane(const cv::Mat& frame) {
    CV_Assert(frame.type() == CV_8UC3);
    cv::cvtColor(frame, m_hsv, cv::COLOR_BGR2HSV);
    cv::extractChannel(m_hsv, m_hue, 0);
}

bool pymColorObjectTracking::UpdateObjectHistogram(const cv::Mat& frame, int bins, const cv::Mat* mask) {
    if (m_window.width == 0 || m_window.height == 0) return false;
    HuePlane(frame);
    // A window hanging over the frame's edge is cut here, and a mask must match the size that
    // remains.
    const cv::Mat region = m_hue(m_window & cv::Rect(0, 0, m_hue.cols, m_hue.rows));
    CV_Assert(mask == nullptr || (mask->type() == CV_8UC1 && mask->size() == region.size()));
    const int channels[] = {0};
    const float* ranges[] = {kHueRange};
    cv::calcHist(&region, 1, channels, mask != nullptr ? *mask : cv::Mat(), m_histogram, 1, &bins, ranges);
    double largest = 0;
    cv::minMaxLoc(m_histogram, nullptr, &largest);
    // With a largest bin of 510, a bin of 102 becomes 51. When the mask selects no pixel the
    // largest is 0, and the histogram becomes all zeros instead of dividing by zero.
    m_histogram *= largest > 0 ? 255.0 / largest : 0.0;
    return true;
}

// Thresholds the back projection at 50, opens it to drop specks and closes it to fill gaps, then
// takes the outer contour with the longest perimeter above m_minContourPerimeter. When none is
// long enough the window stays as it was, and CamShift still starts from there.
void pymColorObjectTracking::FindObjectWindow() {
    cv::threshold(m_probability, m_mask, 50, 255, cv::THRESH_BINARY);
    cv::morphologyEx(m_mask, m_mask, cv::MORPH_OPEN, cv::Mat(), cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    cv::morphologyEx(m_mask, m_mask, cv::MORPH_CLOSE, cv::Mat(), cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(m_mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    const std::vector<cv::Point>* chosen = nullptr;
    double longest = m_minContourPerimeter;
    for (const std::vector<cv::Point>& contour : contours) {
        const double perimeter = cv::arcLength(contour, true);
        if (perimeter > longest) {
            longest = perimeter;
            chosen = &contour;
        }
    }
    // The mask served as scratch space for the search, so after a searching frame MaskImage() is
    // all zeros.
    m_mask.setTo(0);
    if (chosen != nullptr) m_window = cv::boundingRect(*chosen);
}

bool pymColorObjectTracking::TrackObject(const cv::Mat& frame, const cv::Mat* exclusion) {
    CV_Assert(frame.type() == CV_8UC3);
    // Sized before the histogram check, so both images match the frame even when tracking is
    // refused.
    for (cv::Mat* work : {&m_mask, &m_probability}) {
        if (work->size() != frame.size()) *work = cv::Mat::zeros(frame.size(), CV_8UC1);
    }
    if (m_histogram.empty()) return false;
    HuePlane(frame);
    cv::inRange(m_hsv, cv::Scalar(0, lowestByte(m_saturationMin), lowestByte(m_valueMin)),
                cv::Scalar(179, highestByte(m_saturationMax), highestByte(m_valueMax)), m_mask);
    const int channels[] = {0};
    const float* ranges[] = {kHueRange};
    cv::calcBackProject(&m_hue, 1, channels, m_histogram, m_probability, ranges);
    if (exclusion != nullptr) cv::bitwise_and(m_mask, *exclusion, m_mask);
    // Must come before FindObjectWindow, which searches the masked probability and then overwrites
    // m_mask.
    cv::bitwise_and(m_probability, m_mask, m_probability);
    if (!m_isTracking) FindObjectWindow();
    // A negative corner moves to 0 with the size kept; then the far side is cut. In a frame 640
    // wide, x 600 with width 80 leaves a width of 40.
    if (m_window.x < 0) m_window.x = 0;
    if (m_window.x + m_window.width > frame.cols) m_window.width = frame.cols - m_window.x;
    if (m_window.y < 0) m_window.y = 0;
    if (m_window.y + m_window.height > frame.rows) m_window.height = frame.rows - m_window.y;
    cv::Rect component = m_window;
    m_box = cv::CamShift(m_probability, component,
                         cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 10, 1.0));
    const float least = float(m_minObjectSize);
    // Both the rotated box and the upright component must exceed the minimum size in width and
    // height. On failure m_window keeps the place this frame started from, and the next call
    // searches again.
    m_isTracking = least < m_box.size.width && least < m_box.size.height && m_minObjectSize < component.width &&
                   m_minObjectSize < component.height;
    if (m_isTracking) m_window = component;
    return m_isTracking;
}

void pymColorObjectTracking::CreateExclusionImage(cv::Mat& image) const {
    image.setTo(cv::Scalar::all(255));
    const float t = m_box.angle * float(CV_PI) / 180.0f;
    const float w = m_box.size.width, h = m_box.size.height;
    const float d = std::sqrt(w * w + h * h) / 2.0f;
    // A box of zero height would divide by zero, so a flat one uses a quarter turn and an empty
    // one 0.
    const float b = h != 0 ? std::atan(w / h) : w != 0 ? float(CV_PI) / 2 : 0.0f;
    const float pi = float(CV_PI);
    const float turns[] = {t - b, t + b, t + pi - b, t + pi + b};
    cv::Point corners[4];
    for (int k = 0; k < 4; ++k) {
        corners[k] = cv::Point(int(m_box.center.x + d * std::cos(turns[k])), int(m_box.center.y + d * std::sin(turns[k])));
    }
    const cv::Point* polygon = corners;
    const int count = 4;
    cv::fillPoly(image, &polygon, &count, 1, cv::Scalar::all(0), cv::LINE_8);
}

}  // namespace MOX
