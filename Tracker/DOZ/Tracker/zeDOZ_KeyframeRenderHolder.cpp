/*
 * Prepares a keyframe's appearance under the current pose for correlation, as one warped picture
 * in RenderKeyframe or as one patch per point in RenderPatches. Both first project the keyframe
 * points with the current pose, then set the inside flag that tells which points can be
 * correlated. Configure reads the target's keys and makes the render picture, which RenderKeyframe
 * and the debug mosaic both write, so the mosaic replaces an earlier rendering.
 */
#include "Tracker/DOZ/Tracker/zeDOZ_KeyframeRenderHolder.h"

#include <algorithm>
#include <cmath>

#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePoint.h"
#include "Tracker/DOZ/Tracker/zeDOZ_TrackingView.h"

namespace ZE {

namespace {

constexpr double kPi = 3.14159;

}  // namespace

cv::Mat& zeDOZ_KeyframeRenderHolder::Configure(const zecTrackingContext& context, int32_t target, int32_t width,
                                               int32_t height) {
    const zecTargetTrackingConfig& keys =
        *context.GetMultiTargetConfig()->GetTarget(target)->GetTargetTrackingConfig();
    m_faceCullAngle = keys.FaceCullAngle;
    m_planeWidth = keys.PlaneWidth;
    m_planeHeight = keys.PlaneHeight;
    m_render = cv::Mat::zeros(height, width, CV_8UC1);
    return m_render;
}

void zeDOZ_KeyframeRenderHolder::EnsureRenderPicture(int32_t width, int32_t height) {
    // A picture of the right size is kept with its contents, while SetFaceCullAngle replaces it
    // with a black one.
    if (m_render.cols != width || m_render.rows != height) m_render = cv::Mat::zeros(height, width, CV_8UC1);
}

void zeDOZ_KeyframeRenderHolder::SetFaceCullAngle(double degrees, int32_t width, int32_t height) {
    m_faceCullAngle = degrees;
    m_render = cv::Mat::zeros(height, width, CV_8UC1);
}

void zeDOZ_KeyframeRenderHolder::RenderKeyframe(const pymProjectivePose& current, const pymProjectivePose& keyframe,
                                                zecDOZ_FeaturePointList& points, const zeDOZ_TrackingView& view,
                                                int32_t n) {
    points.ProjectAll(current);
    const int32_t width = m_render.cols, height = m_render.rows;
    zecKfRenderPlaneCPU& renderer = m_keyframeRenderer;
    renderer.SetInputCameraAndPose(keyframe);
    renderer.SetPlaneSize(m_planeWidth, m_planeHeight);
    renderer.SetInputImage(view.Picture());
    const double* r = view.Rect();
    // Adding 0.5 before the cast rounds to the nearest pixel: a rectangle from 10.2 to 110.4
    // starts at 10 and is 100 wide.
    renderer.SetInputROI(int32_t(r[0] + 0.5), int32_t(r[1] + 0.5), int32_t(r[2] - r[0] + 0.5),
                         int32_t(r[3] - r[1] + 0.5));
    renderer.SetCameraAndPose(current);
    renderer.SetOutputSize(width, height);

    // Without a homography nothing is drawn, but the regions are still reset and the points still
    // get their flags below.
    if (renderer.ComputeHomography()) {
        const cv::Point2d* corners = view.Corners();
        const cv::Point2d first = renderer.MapPoint(corners[0]);
        double x0 = int32_t(first.x), y0 = int32_t(first.y), x1 = x0, y1 = y0;
        for (int i = 1; i < 4; ++i) {
            const cv::Point2d p = renderer.MapPoint(corners[i]);
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        }
        // The bounding box of the projected corners is limited before it becomes the output
        // region: for a width of 320, sides at -20 and 400 become 0 and 319.
        x0 = std::max(x0, 0.0), y0 = std::max(y0, 0.0);
        if (int32_t(x1 - x0 + 0.5) >= width) x1 = width - 1;
        if (int32_t(y1 - y0 + 0.5) >= height) y1 = height - 1;
        if (int32_t(x0 + 0.5) < width && int32_t(y0 + 0.5) < height && int32_t(x1 - x0 + 0.5) > 1 &&
            int32_t(y1 - y0 + 0.5) > 1)
            renderer.SetOutputROI(int32_t(x0 + 0.5), int32_t(y0 + 0.5), int32_t(x1 - x0 + 0.5),
                                  int32_t(y1 - y0 + 0.5));
        else
            renderer.ResetOutputROI();
        renderer.Render(true, &m_render);
    }
    // The renderer is a member, so regions left set would carry over into the next call.
    renderer.ResetInputROI();
    renderer.ResetOutputROI();

    // The correlation reads these points' patches on the render picture.
    for (int32_t i = 0; i < points.Count(); ++i) {
        zecDOZ_FeaturePoint& p = points[i];
        const int32_t u = int32_t(p.projectedX + 0.5), v = int32_t(p.projectedY + 0.5);
        // For n = 8 and a width of 320 the accepted u runs from 10 to 310.
        p.inside = p.valid && n + 1 < u && u < width - n - 1 && n + 1 < v && v < height - n - 1;
    }
}

void zeDOZ_KeyframeRenderHolder::RenderPatches(const pymProjectivePose& current, const pymProjectivePose& keyframe,
                                               zecDOZ_FeaturePointList& points, const cv::Mat& keyframePicture,
                                               int32_t a, bool planar) {
    m_patchRenderer.SetInputCameraAndPose(keyframe);
    m_patchRenderer.SetCameraAndPose(current);
    points.ProjectAll(current);

    zeVec3d origin = {0.0, 0.0, 0.0}, d = {0.0, 0.0, 1.0};
    current.GetViewRay(origin, d, current.Width() / 2.0, current.Height() / 2.0);
    // The facing test uses one direction, the ray through the picture centre, for the whole list.
    // A normal pointing straight back along it gives 1, and at 89.9 degrees the limit is about
    // 0.0017.
    const double minimumCosine = std::cos(m_faceCullAngle * kPi / 180.0);
    const double h = a / 2;
    // These margins cover half the patch diagonal, so a source square turned by the warp still
    // fits the keyframe picture. For a = 8 the half diagonal is 5.7 and both margins are 7.
    const int32_t low = int32_t(std::sqrt(2.0) * a + 3) / 2, high = int32_t(std::sqrt(2.0) * a + 4) / 2;
    const int32_t pictureWidth = keyframePicture.cols, pictureHeight = keyframePicture.rows;

    m_facing.clear();
    for (int32_t i = 0; i < points.Count(); ++i) {
        zecDOZ_FeaturePoint& p = points[i];
        const double* nrm = p.planeNormal;
        const double u = p.projectedX, v = p.projectedY;
        // The flag is cleared before the tests, so a point skipped by one of them does not keep
        // the flag of an earlier frame.
        p.inside = false;
        if (-(nrm[0] * d[0] + nrm[1] * d[1] + nrm[2] * d[2]) < minimumCosine || !p.valid) continue;
        if (!(u - h > 0 && u + h + 2 < current.Width() && v - h > 0 && v + h + 2 < current.Height())) continue;
        if (!(p.x > low && p.y > low && p.x < pictureWidth - high && p.y < pictureHeight - high)) continue;
        m_facing.push_back(i);
    }
    const auto warp = [&](int32_t i, bool recompute) {
        zecDOZ_FeaturePoint& p = points[i];
        p.inside = m_patchRenderer.WarpPatch(p.planeNormal, p.planeConstant, recompute, a,
                                             int32_t(p.projectedX - h + 0.5), int32_t(p.projectedY - h + 0.5),
                                             keyframePicture, p.patch, nullptr, true, cv::Point(0, 0));
        return p.inside;
    };
    // For a planar target the first patch that warps sets the plane of the others.
    size_t next = 0;
    if (planar) {
        while (next < m_facing.size() && !warp(m_facing[next], true)) ++next;
        ++next;
    }
    // Patch by patch down the keyframe picture, which is then read row after row.
    if (next < m_facing.size()) {
        // Indices are sorted, not points, so match pointers into the list stay valid.
        std::sort(m_facing.begin() + std::ptrdiff_t(next), m_facing.end(),
                  [&](int32_t i, int32_t j) { return points[i].y < points[j].y; });
        // A mesh target has the homography computed again per point, a planar one reuses the one
        // set above.
        for (size_t k = next; k < m_facing.size(); ++k) warp(m_facing[k], !planar);
    }
    if (m_debug) DrawPatchMosaic(points, a);
}

void zeDOZ_KeyframeRenderHolder::DrawPatchMosaic(const zecDOZ_FeaturePointList& points, int32_t a) {
    m_render.setTo(0);
    const cv::Rect whole(0, 0, m_render.cols, m_render.rows);
    for (int32_t i = 0; i < points.Count(); ++i) {
        const zecDOZ_FeaturePoint& p = points[i];
        if (!p.valid || p.patch.empty() || !p.inside) continue;
        const cv::Rect area =
            cv::Rect(int32_t(p.projectedX) - a / 2, int32_t(p.projectedY) - a / 2, a, a) & whole;
        // The intersection with the picture shrinks a patch that crosses the border, and the size
        // comparison then rejects it.
        if (area.x > 0 && area.y > 0 && area.x + area.width < m_render.cols &&
            area.y + area.height < m_render.rows && area.size() == p.patch.size())
            p.patch.copyTo(m_render(area));
    }
}

}  // namespace ZE
