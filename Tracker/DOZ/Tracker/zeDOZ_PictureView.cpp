#include "Tracker/DOZ/Tracker/zeDOZ_PictureView.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Tracker/zeDOZ_PlaneAlignment.h"

namespace ZE {

namespace {

// The plane's corners at `share` of its size under the homography; false when one lies behind the camera.
bool corners(const cv::Matx33d& H, double width, double height, double share, cv::Point2f out[4]) {
    const double w = width * share / 2.0, h = height * share / 2.0;
    const double model[4][2] = {{-w, -h}, {w, -h}, {w, h}, {-w, h}};
    for (int k = 0; k < 4; ++k) {
        const cv::Vec3d q = H * cv::Vec3d(model[k][0], model[k][1], 1.0);
        if (!(q[2] > 0.0)) return false;
        out[k] = cv::Point2f(float(q[0] / q[2]), float(q[1] / q[2]));
    }
    return true;
}

double quadArea(const cv::Point2f p[4]) {
    double twice = 0.0;
    for (int k = 0; k < 4; ++k) twice += double(p[k].x) * p[(k + 1) % 4].y - double(p[(k + 1) % 4].x) * p[k].y;
    return std::fabs(twice) / 2.0;
}

}  // namespace

void zeDOZ_PictureView::SetPicture(const cv::Mat& picture, const pymProjectivePose& pose, double width,
                                   double height) {
    m_levels.clear();
    if (picture.empty() || picture.type() != CV_8UC1 || !(width > 0.0) || !(height > 0.0)) return;
    cv::buildPyramid(picture, m_levels, kLevels - 1);
    m_pose.Assign(pose);
    m_width = width;
    m_height = height;
}

bool zeDOZ_PictureView::Render(const pymProjectivePose& pose) {
    // The share of the plane whose features keep their patches off its edges.
    constexpr double kInner = 0.92;
    if (m_levels.empty()) return false;
    const cv::Matx33d toView = zeDOZ_PlaneAlignment::PlaneToImage(pose), toPicture = zeDOZ_PlaneAlignment::PlaneToImage(m_pose);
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
    const cv::Rect box = cv::Rect(cv::Point(int(std::floor(left)), int(std::floor(top))),
                                  cv::Point(int(std::ceil(right)) + 1, int(std::ceil(bottom)) + 1)) &
                         cv::Rect(cv::Point(), size);
    const double viewArea = quadArea(seen);
    if (box.area() == 0 || !(viewArea > 1.0)) return false;
    // The coarsest level whose pixels are still no larger than the view's, by the plane's
    // area in both: as sharp as the view, its corners kept.
    const double scale = std::sqrt(quadArea(shown) / viewArea);
    m_lastLevel = std::clamp(int(std::floor(std::log2(std::max(scale, 1.0)))), 0, int(m_levels.size()) - 1);
    const double down = 1.0 / double(1 << m_lastLevel);
    const cv::Matx33d toLevel(down, 0.0, 0.0, 0.0, down, 0.0, 0.0, 0.0, 1.0);
    const cv::Matx33d fromBox(1.0, 0.0, box.x, 0.0, 1.0, box.y, 0.0, 0.0, 1.0);
    const cv::Matx33d viewToLevel = toLevel * toPicture * toView.inv() * fromBox;

    m_box = box;
    m_view.create(size, CV_8UC1);
    m_view.setTo(0);
    cv::Mat part = m_view(box);
    cv::warpPerspective(m_levels[size_t(m_lastLevel)], part, viewToLevel, box.size(),
                        cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar(0));
    m_mask.create(size, CV_8UC1);
    m_mask.setTo(0);
    const cv::Point quad[4] = {inner[0], inner[1], inner[2], inner[3]};
    cv::fillConvexPoly(m_mask, quad, 4, cv::Scalar(255));
    return true;
}

}  // namespace ZE
