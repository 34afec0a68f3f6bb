/*
 * Maintains a byte mask into which rectangles and quadrilaterals are painted as 255 or 0, together
 * with a running sum of the painted share. Each shape goes through a common fill and then adds its
 * geometric area, divided by the pixel count of its own resolution, to that sum. Reset closes a
 * round: it moves the mask into the saved copy if there is one, refills it and clears the sum and
 * the modified flag. Quadrilateral corners must follow one another around the outline, since both
 * the fill and the area formula rely on that order.
 */
#include "Tracker/ImageProcessing/zeDOZ_ExclusionMask.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "Tracker/ImageProcessing/zeDebugWindow.h"

namespace ZE {

void zeDOZ_ExclusionMask::Create(int32_t width, int32_t height, int32_t shift, bool withSavedCopy) {
    m_levelShift = shift;
    m_mask.create(height >> shift, width >> shift, CV_8UC1);
    m_mask.setTo(255);
    if (withSavedCopy) {
        // A non-empty saved copy is what tells Reset to save. Its pixels are not set here; they
        // first become meaningful at the next Reset.
        m_saved.create(m_mask.size(), CV_8UC1);
    }
}

void zeDOZ_ExclusionMask::Release() {
    m_mask.release();
    m_saved.release();
}

void zeDOZ_ExclusionMask::CopyFrom(const cv::Mat& image) {
    if (m_mask.empty()) {
        // A mask born from an image has one byte per image pixel, so a shift left from an earlier
        // Create must not survive. An existing mask keeps its shift.
        m_levelShift = 0;
    }
    image.copyTo(m_mask);
}

void zeDOZ_ExclusionMask::Reset(int32_t value) {
    if (!m_saved.empty()) {
        // The saved copy takes the mask's pixels as they are; the mask takes the old copy's
        // buffer, all of which is written below.
        if (m_saved.size() == m_mask.size() && m_saved.type() == m_mask.type()) {
            // Only the headers change places. A cv::Mat header copied from the mask earlier
            // therefore refers to the saved pixels afterwards.
            cv::swap(m_saved, m_mask);
        } else {
            m_mask.copyTo(m_saved);
        }
    }
    // Row by row: the library's setTo takes a buffer of its own on every call.
    const uint8_t byte = cv::saturate_cast<uint8_t>(value);
    for (int32_t y = 0; y < m_mask.rows; ++y) std::memset(m_mask.ptr(y), byte, size_t(m_mask.cols));
    m_changedFraction = 0.0;
    m_modified = false;
}

void zeDOZ_ExclusionMask::Resize(int32_t width, int32_t height) {
    for (cv::Mat* image : {&m_mask, &m_saved}) {
        if (!image->empty()) {
            cv::Mat resized;
            // Nearest neighbour brings in no values between those already present, so a mask of 0
            // and 255 stays one. The size is in mask pixels and the level shift is left alone.
            cv::resize(*image, resized, cv::Size(width, height), 0, 0, cv::INTER_NEAREST);
            *image = resized;
        }
    }
}

void zeDOZ_ExclusionMask::addArea(double area, double pixelCount) {
    m_modified = true;
    if (pixelCount > 0) {
        // Overlapping shapes count each time, so the sum can exceed 1.
        m_changedFraction += area / pixelCount;
    }
}

double zeDOZ_ExclusionMask::fillRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t value) {
    cv::rectangle(m_mask, cv::Point(x0, y0), cv::Point(x1, y1), cv::Scalar(value), cv::FILLED);
    // Taken from the corner differences without clipping: corners (2, 3) and (6, 5) give 4 * 2 =
    // 8, while the drawing includes both corner pixels and covers 5 by 3.
    const double area = double(x1 - x0) * double(y1 - y0);
    addArea(area, double(m_mask.total()));
    return area;
}

// Walks the four edges, widens one span per row to hold their pixels, then fills each span. The
// corners must form a convex outline; a dent would be filled too, since a row has just one span.
void zeDOZ_ExclusionMask::fillConvexQuad(const cv::Point corners[4], uint8_t value) {
    int32_t top = corners[0].y, bottom = corners[0].y;
    for (int32_t c = 1; c < 4; ++c) {
        top = std::min(top, corners[c].y);
        bottom = std::max(bottom, corners[c].y);
    }
    const int32_t first = std::max(top, 0), last = std::min(bottom, m_mask.rows - 1);
    // Nothing to draw when the shape lies wholly above or below the mask, or when the mask is
    // empty (last is then -1).
    if (first > last) return;
    // Spans of the rows first..last, kept between calls.
    if (m_spans.size() < size_t(m_mask.rows)) m_spans.resize(size_t(m_mask.rows));
    // An inverted span, so that the first edge to touch the row sets both ends.
    for (int32_t y = first; y <= last; ++y) m_spans[size_t(y)] = {INT32_MAX, INT32_MIN};
    const auto extend = [this](int32_t y, int32_t left, int32_t right) {
        std::pair<int32_t, int32_t>& span = m_spans[size_t(y)];
        span.first = std::min(span.first, left);
        span.second = std::max(span.second, right);
    };
    for (int32_t c = 0; c < 4; ++c) {
        const cv::Point& a = corners[c];
        const cv::Point& b = corners[(c + 1) % 4];
        // A level edge has no slope to divide by; it adds its whole length to its one row.
        if (a.y == b.y) {
            if (a.y >= first && a.y <= last) extend(a.y, std::min(a.x, b.x), std::max(a.x, b.x));
            continue;
        }
        const cv::Point& upper = a.y < b.y ? a : b;
        const cv::Point& lower = a.y < b.y ? b : a;
        const double slope = double(lower.x - upper.x) / double(lower.y - upper.y);
        for (int32_t y = std::max(upper.y, first); y <= std::min(lower.y, last); ++y) {
            // The edge's pixels on row y, as a line is drawn: along a shallow edge the pixel centres where
            // the edge lies within half a pixel of the row, along a steep one the pixel nearest to the edge.
            const double y0 = std::max(y - 0.5, double(upper.y)), y1 = std::min(y + 0.5, double(lower.y));
            // For the edge (0, 0) to (8, 2) the slope is 4, and row 1 runs from 0.5 to 1.5, giving
            // pixels 2 to 6. For (0, 0) to (1, 4) the same row gives 0.125 to 0.375, which holds
            // no pixel centre, so the rounding below picks column 0.
            const double x0 = upper.x + slope * (y0 - upper.y), x1 = upper.x + slope * (y1 - upper.y);
            int32_t left = int32_t(std::ceil(std::min(x0, x1)));
            int32_t right = int32_t(std::floor(std::max(x0, x1)));
            if (right < left) left = right = int32_t(std::lround(upper.x + slope * (y - upper.y)));
            extend(y, left, right);
        }
    }
    for (int32_t y = first; y <= last; ++y) {
        const int32_t left = std::max(m_spans[size_t(y)].first, 0);
        const int32_t right = std::min(m_spans[size_t(y)].second, m_mask.cols - 1);
        // Columns are clipped only here. A span wholly beside the mask ends up with left beyond
        // right and is skipped.
        if (left <= right) std::memset(m_mask.ptr(y) + left, value, size_t(right - left + 1));
    }
}

double zeDOZ_ExclusionMask::IncludeRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return fillRect(x0, y0, x1, y1, 255);
}

double zeDOZ_ExclusionMask::ExcludeRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return fillRect(x0, y0, x1, y1, 0);
}

double zeDOZ_ExclusionMask::QuadArea(const Quad& q) {
    const double d1x = q.x0 - q.x2, d1y = q.y0 - q.y2;
    const double d2x = q.x1 - q.x3, d2y = q.y1 - q.y3;
    const double lengths = std::hypot(d1x, d1y) * std::hypot(d2x, d2y);
    // Written as a negation so that NaN lengths also give 0.
    if (!(lengths > 0)) {
        return 0.0;
    }
    // Rounding can push the quotient just past 1, where acos would return NaN. For a 4 by 2
    // rectangle the product of lengths is 20 and the cosine -0.6 or 0.6, so the area is 0.5 * 20 *
    // 0.8 = 8.
    const double cosine = std::clamp((d1x * d2x + d1y * d2y) / lengths, -1.0, 1.0);
    return 0.5 * lengths * std::sin(std::acos(cosine));
}

double zeDOZ_ExclusionMask::IncludeQuad(const Quad& q) {
    // Corners are cut to whole pixels for drawing, while the area uses the fractional ones and
    // includes parts outside the mask.
    const cv::Point corners[4] = {{int(q.x0), int(q.y0)}, {int(q.x1), int(q.y1)}, {int(q.x2), int(q.y2)},
                                  {int(q.x3), int(q.y3)}};
    fillConvexQuad(corners, 255);
    const double area = QuadArea(q);
    addArea(area, double(m_mask.total()));
    return area;
}

double zeDOZ_ExclusionMask::IncludeQuad(double x0, double y0, double x1, double y1, double x2, double y2,
                                        double x3, double y3) {
    return IncludeQuad(Quad{x0, y0, x1, y1, x2, y2, x3, y3});
}

double zeDOZ_ExclusionMask::ExcludeQuad(double x0, double y0, double x1, double y1, double x2, double y2,
                                        double x3, double y3) {
    // The picture extent that the mask bytes cover: a picture 641 wide at shift 2 has 160 columns,
    // so x is clamped to 640.
    const double width = double(m_mask.cols << m_levelShift);
    const double height = double(m_mask.rows << m_levelShift);
    Quad q{std::clamp(x0, 0.0, width),  std::clamp(y0, 0.0, height), std::clamp(x1, 0.0, width),
           std::clamp(y1, 0.0, height), std::clamp(x2, 0.0, width),  std::clamp(y2, 0.0, height),
           std::clamp(x3, 0.0, width),  std::clamp(y3, 0.0, height)};
    // With shift 2, 101.7 becomes 101 and then column 25. A corner on the far border lands one
    // past the last column, which the fill clips.
    const auto toMask = [this](double v) { return int(v) >> m_levelShift; };
    const cv::Point corners[4] = {{toMask(q.x0), toMask(q.y0)}, {toMask(q.x1), toMask(q.y1)},
                                  {toMask(q.x2), toMask(q.y2)}, {toMask(q.x3), toMask(q.y3)}};
    fillConvexQuad(corners, 0);
    const double area = QuadArea(q);
    // Area and extent are both in full-resolution pixels, so the share is comparable with those of
    // shapes drawn in mask pixels.
    addArea(area, width * height);
    return area;
}

void zeDOZ_ExclusionMask::AndWith(const cv::Mat& image) {
    // The flag is raised whatever the size, and the changed fraction does not include
    // combinations.
    m_modified = true;
    if (image.size() == m_mask.size()) {
        cv::bitwise_and(image, m_mask, m_mask);
    }
}

void zeDOZ_ExclusionMask::OrWith(const cv::Mat& image) {
    m_modified = true;
    if (image.size() == m_mask.size()) {
        cv::bitwise_or(image, m_mask, m_mask);
    }
}

void zeDOZ_ExclusionMask::AndOf(const cv::Mat& a, const cv::Mat& b) {
    m_modified = true;
    if (a.size() == b.size() && a.size() == m_mask.size()) {
        // The mask's former pixels do not enter the result, unlike in AndWith.
        cv::bitwise_and(a, b, m_mask);
    }
}

void zeDOZ_ExclusionMask::Show() const {
    if (!m_mask.empty()) showDebugWindow("Exclusion Information", m_mask, ZE_DEBUG_WINDOW_NORMAL);
}

}  // namespace ZE
