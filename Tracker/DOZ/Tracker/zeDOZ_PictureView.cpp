/*
 * Draws a flat grey picture as it would appear from another pose, together with a mask of the
 * plane's inner part. SetPicture keeps an image pyramid, the pose the picture was seen from and
 * the plane's size; Render needs these and fails without them. Render maps view pixels through the
 * plane into the picture, picks the pyramid level that suits the view's scale, and resamples only
 * the box the plane covers.
 */
#include "Tracker/DOZ/Tracker/zeDOZ_PictureView.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Tracker/zeDOZ_PlaneAlignment.h"

namespace ZE {

namespace {

// The plane's corners at `share` of its size under the homography; false when one lies behind the camera.
bool corners(const cv::Matx33d& H, double width, double height, double share, cv::Point2f out[4]) {
    // The plane is centred on its origin: 200 by 100 at share 1 gives corners at x = -100 and 100,
    // y = -50 and 50, listed in order around the outline.
    const double w = width * share / 2.0, h = height * share / 2.0;
    const double model[4][2] = {{-w, -h}, {w, -h}, {w, h}, {-w, h}};
    for (int k = 0; k < 4; ++k) {
        const cv::Vec3d q = H * cv::Vec3d(model[k][0], model[k][1], 1.0);
        // Written as a negation so that NaN fails too. On failure `out` may be partly filled.
        if (!(q[2] > 0.0)) return false;
        out[k] = cv::Point2f(float(q[0] / q[2]), float(q[1] / q[2]));
    }
    return true;
}

// Shoelace sum over corners in outline order. A square of side 2 sums to 8, giving area 4; the
// absolute value makes the direction of travel irrelevant.
double quadArea(const cv::Point2f p[4]) {
    double twice = 0.0;
    for (int k = 0; k < 4; ++k) twice += double(p[k].x) * p[(k + 1) % 4].y - double(p[(k + 1) % 4].x) * p[k].y;
    return std::fabs(twice) / 2.0;
}

// `out` drawn from the level through `M` (out's pixels to the level's): bilinear, 0
// beyond the level and where the plane would lie behind the camera.
void warpInto(const cv::Mat& level, const cv::Matx33d& M, cv::Mat out) {
    const int cols = level.cols, rows = level.rows;
    const auto at = [&level, cols, rows](int x, int y) {
        return x >= 0 && y >= 0 && x < cols && y < rows ? float(level.at<uint8_t>(y, x)) : 0.0f;
    };
    for (int y = 0; y < out.rows; ++y) {
        uint8_t* row = out.ptr<uint8_t>(y);
        // The three terms are linear in x, so each step just adds the first column of M. Starting
        // afresh on every row keeps rounding errors from building up down the image.
        double u = M(0, 1) * y + M(0, 2), v = M(1, 1) * y + M(1, 2), w = M(2, 1) * y + M(2, 2);
        for (int x = 0; x < out.cols; ++x, u += M(0, 0), v += M(1, 0), w += M(2, 0)) {
            const double iw = 1.0 / w, px = u * iw, py = v * iw;
            // Tested before any conversion to int, and negated so that NaN also ends up as 0.
            // Positions up to one pixel outside the level pass and blend with 0, which softens the
            // border.
            if (!(w > 0.0 && px > -1.0 && py > -1.0 && px < cols && py < rows)) {
                row[x] = 0;
                continue;
            }
            // Rounded down: both lie above -1.
            const int x0 = int(px + 1.0) - 1, y0 = int(py + 1.0) - 1;
            // For px = -0.25, x0 is -1 and fx is 0.75; a plain cast would give x0 = 0 and a
            // negative fraction.
            const float fx = float(px - x0), fy = float(py - y0);
            float a, b, c, d;
            // With all four neighbours inside, the pixels are read directly, without a bounds
            // check for each.
            if (x0 >= 0 && y0 >= 0 && x0 + 1 < cols && y0 + 1 < rows) {
                const uint8_t* top = level.ptr<uint8_t>(y0) + x0;
                const uint8_t* bottom = level.ptr<uint8_t>(y0 + 1) + x0;
                a = top[0], b = top[1], c = bottom[0], d = bottom[1];
            } else {
                a = at(x0, y0), b = at(x0 + 1, y0), c = at(x0, y0 + 1), d = at(x0 + 1, y0 + 1);
            }
            const float upper = a + fx * (b - a), lower = c + fx * (d - c);
            // The cast truncates, so adding 0.5 rounds to the nearest value.
            row[x] = uint8_t(upper + fy * (lower - upper) + 0.5f);
        }
    }
}

}  // namespace

void zeDOZ_PictureView::SetPicture(const cv::Mat& picture, const pymProjectivePose& pose, double width,
                                   double height) {
    // Cleared before the checks, so a refused picture leaves no levels and Render returns false.
    m_levels.clear();
    if (picture.empty() || picture.type() != CV_8UC1 || !(width > 0.0) || !(height > 0.0)) return;
    // The argument is the highest level index, hence the minus one. Level 0 shares the pixels of
    // `picture` rather than copying them.
    cv::buildPyramid(picture, m_levels, kLevels - 1);
    m_pose.Assign(pose);
    m_width = width;
    m_height = height;
}

// Every failing return comes before the first member is written, so a false result leaves the
// previous view, mask, box and level as they were.
bool zeDOZ_PictureView::Render(const pymProjectivePose& pose) {
    // The share of the plane whose features keep their patches off its edges.
    constexpr double kInner = 0.92;
    if (m_levels.empty()) return false;
    const cv::Matx33d toView = zeDOZ_PlaneAlignment::PlaneToImage(pose);
    const cv::Matx33d toPicture = zeDOZ_PlaneAlignment::PlaneToImage(m_pose);
    cv::Point2f seen[4], shown[4], inner[4];
    if (!corners(toView, m_width, m_height, 1.0, seen) || !corners(toPicture, m_width, m_height, 1.0, shown) ||
        !corners(toView, m_width, m_height, kInner, inner))
        return false;
    const cv::Size size(pose.Width(), pose.Height());
    float left = seen[0].x, right = seen[0].x, top = seen[0].y, bottom = seen[0].y;
    for (const cv::Point2f& p : seen) {
        left = std::min(left, p.x), right = std::max(right, p.x);
        top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
    // The second corner of a Rect is exclusive, hence the + 1: a span from 10.2 to 19.5 covers
    // columns 10 to 20. The intersection then cuts the box to the view.
    const cv::Rect box = cv::Rect(cv::Point(int(std::floor(left)), int(std::floor(top))),
                                  cv::Point(int(std::ceil(right)) + 1, int(std::ceil(bottom)) + 1)) &
                         cv::Rect(cv::Point(), size);
    const double viewArea = quadArea(seen);
    // Refuses a plane whose box misses the view or whose outline covers no more than one pixel,
    // which also keeps the division below sound.
    if (box.area() == 0 || !(viewArea > 1.0)) return false;
    // The coarsest level whose pixels are still no larger than the view's, by the plane's
    // area in both: as sharp as the view, its corners kept.
    const double scale = std::sqrt(quadArea(shown) / viewArea);
    // Areas of 480000 in the picture and 30000 in the view give scale 4 and level 2. A scale below
    // 1 is raised to 1, so an enlarged picture uses level 0.
    m_lastLevel = std::clamp(int(std::floor(std::log2(std::max(scale, 1.0)))), 0, int(m_levels.size()) - 1);
    const double down = 1.0 / double(1 << m_lastLevel);
    const cv::Matx33d toLevel(down, 0.0, 0.0, 0.0, down, 0.0, 0.0, 0.0, 1.0);
    const cv::Matx33d fromBox(1.0, 0.0, box.x, 0.0, 1.0, box.y, 0.0, 0.0, 1.0);
    // Applied right to left: box pixel to view pixel, to plane, to picture, to the chosen level.
    const cv::Matx33d viewToLevel = toLevel * toPicture * toView.inv() * fromBox;

    m_box = box;
    // create keeps an existing buffer of the right size, so the old contents must be cleared; the
    // warp writes inside the box only.
    m_view.create(size, CV_8UC1);
    m_view = cv::Scalar(0);
    // m_view(box) is a window onto the same pixels, so the warp draws straight into m_view.
    warpInto(m_levels[size_t(m_lastLevel)], viewToLevel, m_view(box));
    m_mask.create(size, CV_8UC1);
    m_mask = cv::Scalar(0);
    FillQuad(m_mask, inner);
    return true;
}

// Sets the pixels inside a convex quad to 255, row by row, as the span of x allowed by all four
// edges. Other pixels are not touched, so the caller clears the mask first.
void zeDOZ_PictureView::FillQuad(cv::Mat& mask, const cv::Point2f q[4]) {
    double twice = 0.0;
    for (int k = 0; k < 4; ++k) twice += double(q[k].x) * q[(k + 1) % 4].y - double(q[(k + 1) % 4].x) * q[k].y;
    // The sign of the area tells the corner order; multiplying by it makes the inside positive for
    // either direction.
    const double side = twice >= 0.0 ? 1.0 : -1.0;
    double top = q[0].y, bottom = q[0].y;
    for (int k = 1; k < 4; ++k) top = std::min(top, double(q[k].y)), bottom = std::max(bottom, double(q[k].y));
    // Bounds are clamped to just beyond the mask before they become integers.
    const int y0 = int(std::ceil(std::clamp(top, 0.0, double(mask.rows))));
    // A quad wholly above the mask gives y1 = -1 and one wholly below gives y0 = rows, so neither
    // enters the loop.
    const int y1 = int(std::floor(std::clamp(bottom, -1.0, mask.rows - 1.0)));
    for (int y = y0; y <= y1; ++y) {
        // Each edge keeps x on one side: c + d x >= 0.
        double lo = 0.0, hi = mask.cols - 1.0;
        for (int k = 0; k < 4; ++k) {
            const cv::Point2f& a = q[k];
            const cv::Point2f& b = q[(k + 1) % 4];
            // For the square (0,0), (10,0), (10,10), (0,10), the edge at x = 10 gives c = 100 and
            // d = -10, so hi becomes 10.
            const double c = side * ((double(b.x) - a.x) * (y - a.y) + (double(b.y) - a.y) * a.x);
            const double d = -side * (double(b.y) - a.y);
            if (d > 0.0) {
                lo = std::max(lo, -c / d);
            } else if (d < 0.0) {
                hi = std::min(hi, -c / d);
            } else if (c < 0.0) {
                // A horizontal edge bounds no x: the row is either wholly inside it or, as here,
                // wholly outside, and hi = -1 empties the span.
                hi = -1.0;
            }
        }
        // Limits are clamped before the conversion to int, then rounded inwards so that only
        // pixels within the edges are set.
        const int x0 = int(std::ceil(std::min(lo, double(mask.cols)))), x1 = int(std::floor(std::max(hi, -1.0)));
        if (x0 <= x1) std::fill(mask.ptr<uint8_t>(y) + x0, mask.ptr<uint8_t>(y) + x1 + 1, uint8_t(255));
    }
}

}  // namespace ZE
