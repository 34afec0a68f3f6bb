/*
 * Finds how far a picture region moved between two equally sized grey frames. Measure picks a
 * reduction factor from the region's size, cuts a template and a wider search area on that grid,
 * shrinks both and correlates them. The best whole-pixel place is refined by a parabola and scaled
 * back to frame pixels. The member buffers are reused from call to call, so one object serves one
 * call at a time.
 */
#include "Tracker/DOZ/Tracker/zeDOZ_CoarseMotion.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace ZE {

namespace {

// The template's shorter side on the coarse level, in its pixels.
constexpr double kTemplateSide = 12.0;
constexpr int kLargestFactor = 8;

// A whole-pixel rectangle whose corners sit on multiples of the factor, inside the size.
cv::Rect alignedInside(double x0, double y0, double x1, double y1, int factor, cv::Size size) {
    // Edges round outwards before the clamp: with factor 4, 10 to 50 becomes 8 to 52, so each
    // level pixel averages whole 4 x 4 blocks.
    const auto down = [factor](double v) { return int(std::floor(v / factor)) * factor; };
    const auto up = [factor](double v) { return int(std::ceil(v / factor)) * factor; };
    const int left = std::max(down(x0), 0), top = std::max(down(y0), 0);
    const int right = std::min(up(x1), size.width / factor * factor);
    const int bottom = std::min(up(y1), size.height / factor * factor);
    return cv::Rect(left, top, std::max(right - left, 0), std::max(bottom - top, 0));
}

// Vertex of the parabola through three scores, as an offset from the middle one.
double peakOffset(float before, float at, float after) {
    // Scores 0.6, 0.9 and 0.8 give a curvature of -0.4 and an offset of 0.25, towards the higher
    // neighbour. A flat or upward curve has no peak and gives 0.
    const double curvature = double(before) - 2.0 * at + after;
    return curvature < 0.0 ? std::clamp(0.5 * (double(before) - after) / curvature, -0.5, 0.5) : 0.0;
}

}  // namespace

bool zeDOZ_CoarseMotion::Measure(const cv::Mat& previous, const cv::Mat& current, const cv::Rect2d& region,
                                 const cv::Point2d& expected, double reach, cv::Point2d& shift, double leastScore) {
    m_score = 0.0;
    if (previous.empty() || previous.size() != current.size() || previous.type() != CV_8UC1 ||
        current.type() != CV_8UC1)
        return false;
    const double side = std::min(region.width, region.height);
    // The factor doubles while the shorter side keeps 12 level pixels: a side of 60 gives 15 at
    // factor 4 but 7.5 at 8, so it stops at 4.
    int factor = 1;
    while (factor < kLargestFactor && side / (2 * factor) >= kTemplateSide) factor *= 2;
    if (side / factor < kTemplateSide) return false;

    const cv::Rect pattern = alignedInside(region.x, region.y, region.x + region.width, region.y + region.height,
                                           factor, previous.size());
    if (pattern.width < kTemplateSide * factor || pattern.height < kTemplateSide * factor) return false;
    const cv::Rect area = alignedInside(pattern.x + expected.x - reach, pattern.y + expected.y - reach,
                                        pattern.x + pattern.width + expected.x + reach,
                                        pattern.y + pattern.height + expected.y + reach, factor, current.size());
    // At least one spare level pixel each way leaves two or more placements per axis to compare.
    if (area.width < pattern.width + factor || area.height < pattern.height + factor) return false;

    if (m_templateBuffer.size() != previous.size()) {
        m_templateBuffer.create(previous.size(), CV_8UC1);
        m_searchBuffer.create(previous.size(), CV_8UC1);
        m_scoresBuffer.create(previous.size(), CV_32FC1);
    }
    const double scale = 1.0 / factor;
    // These headers already have the size and type the calls below produce, so the results land in
    // the shared buffers without a new allocation.
    cv::Mat pictured = m_templateBuffer(cv::Rect(0, 0, pattern.width / factor, pattern.height / factor));
    cv::Mat searched = m_searchBuffer(cv::Rect(0, 0, area.width / factor, area.height / factor));
    cv::Mat scores = m_scoresBuffer(cv::Rect(0, 0, searched.cols - pictured.cols + 1, searched.rows - pictured.rows + 1));
    cv::resize(previous(pattern), pictured, pictured.size(), scale, scale, cv::INTER_AREA);
    cv::resize(current(area), searched, searched.size(), scale, scale, cv::INTER_AREA);
    cv::matchTemplate(searched, pictured, scores, cv::TM_CCOEFF_NORMED);
    double best = 0.0;
    cv::Point at;
    cv::minMaxLoc(scores, nullptr, &best, nullptr, &at);
    m_score = best;
    // The negated test also rejects a NaN score; the shift is left unwritten, while the weak score
    // stays readable.
    if (!(best >= leastScore)) return false;
    double dx = 0.0, dy = 0.0;
    if (at.x > 0 && at.x + 1 < scores.cols)
        dx = peakOffset(scores.at<float>(at.y, at.x - 1), scores.at<float>(at), scores.at<float>(at.y, at.x + 1));
    if (at.y > 0 && at.y + 1 < scores.rows)
        dy = peakOffset(scores.at<float>(at.y - 1, at.x), scores.at<float>(at), scores.at<float>(at.y + 1, at.x));
    // Level pixels to frame pixels: pixel centres map as (x + 0.5) * factor - 0.5; the shift cancels the halves.
    shift.x = area.x + (at.x + dx) * factor - pattern.x;
    // The shift counts from the pattern, not from the expected place: area 80, peak 5.25, factor 4
    // and pattern 96 give 80 + 21 - 96 = 5.
    shift.y = area.y + (at.y + dy) * factor - pattern.y;
    return true;
}

}  // namespace ZE
