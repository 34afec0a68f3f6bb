#pragma once
// Makes a keyframe look as the current camera would see it before it is
// correlated with the current frame: either the whole keyframe warped as a
// plane over the target's projected rectangle into a render picture, or, per
// keyframe point facing the camera, a small patch warped through the plane of
// its model triangle. Both need the renderer's homographies and regions, which
// the processor plane renderer offers.

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/TrackerLite/zeKfRenderPlaneCPU.h"

namespace ZE {

class pymProjectivePose;
class zeDOZ_TrackingView;
class zecDOZ_FeaturePointList;
class zecTrackingContext;

class zeDOZ_KeyframeRenderHolder {
public:
    // The target's FaceCullAngle, PlaneWidth and PlaneHeight; a new render
    // picture of width x height, returned.
    cv::Mat& Configure(const zecTrackingContext& context, int32_t target, int32_t width, int32_t height);
    // A new render picture when the size differs.
    void EnsureRenderPicture(int32_t width, int32_t height);
    void SetFaceCullAngle(double degrees, int32_t width, int32_t height);

    cv::Mat& GetRenderPicture() { return m_render; }

    // The keyframe picture warped into the render picture over the projected
    // rectangle of the keyframe view's corners (the rest of the render picture
    // keeps what it held). Every keyframe point gets its projected position, and
    // is inside when valid and more than n + 1 pixels within the render picture,
    // where the correlation reads its patch.
    void RenderKeyframe(const pymProjectivePose& current, const pymProjectivePose& keyframe,
                        zecDOZ_FeaturePointList& points, const zeDOZ_TrackingView& view, int32_t patchSize);
    // An a x a patch, warped through the plane of its triangle, for every valid
    // keyframe point facing the current camera within the face-cull angle whose
    // patch and source square lie inside the pictures; those points are inside,
    // the others not. For a planar target the first point's plane serves every patch.
    void RenderPatches(const pymProjectivePose& current, const pymProjectivePose& keyframe,
                       zecDOZ_FeaturePointList& points, const cv::Mat& keyframePicture, int32_t patchSize,
                       bool planar);
    // The render picture cleared, then the patches of the inside points drawn at
    // their projected positions where they fit wholly within it.
    void DrawPatchMosaic(const zecDOZ_FeaturePointList& points, int32_t patchSize);

    void SetDebug(bool debug) { m_debug = debug; }
    double GetFaceCullAngle() const { return m_faceCullAngle; }
    double GetPlaneWidth() const { return m_planeWidth; }
    double GetPlaneHeight() const { return m_planeHeight; }
    const zecKfRenderPlaneCPU& GetKeyframeRenderer() const { return m_keyframeRenderer; }

private:
    double m_faceCullAngle = 89.9;
    cv::Mat m_render;
    zecKfRenderPlaneCPU m_keyframeRenderer;
    double m_planeWidth = 10.0, m_planeHeight = 10.0;
    zecKfRenderPlaneCPU m_patchRenderer;  // its plane-induced homographies only
    std::vector<int32_t> m_facing;        // the points whose patch is warped
    bool m_debug = false;
};

}  // namespace ZE
