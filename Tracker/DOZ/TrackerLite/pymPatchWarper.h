#pragma once
// Small square patches showing how a point's surroundings look from the current
// camera: a piece of a keyframe picture (or of a stored patch) re-rendered
// through the plane of the point into the predicted current view, each with a
// new observation at the point's predicted image position. Also fills regions
// of a panorama image from the frame.

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/TrackerLite/pymMatchObservation.h"
#include "Tracker/DOZ/TrackerLite/zeKfRenderPlaneCPU.h"

namespace ZE {

class zecImagePyramid;
class zecTrackingContext;

class pymPatchWarper {
public:
    // FaceCullAngle, PlaneWidth, PlaneHeight and UseBilinearReprojection of the
    // target's TARGET_TRACKING section.
    void Configure(const zecTrackingContext& context, int32_t target);

    // Patches of the keyframe's unused full-resolution points that face the
    // current camera (all of them with `onePlane`), warped from the keyframe's
    // pyramid level `level` and appended to `destination` at their projections.
    // With `onePlane` the first successful warp's homography serves every point
    // and a failed warp ends the call with false; otherwise a point whose warp
    // fails is dropped.
    bool WarpModelPatches(const pymProjectivePose& current, const pymProjectivePose& keyframe,
                          pymMatchObservationSet& keyframePoints, pymMatchObservationSet& destination,
                          const zecImagePyramid& pyramid, const cv::Mat* mask, int32_t size, bool onePlane,
                          int32_t level);
    // The same for listed observations, placed at their predicted positions
    // (the second position pair), each a copy of the listed one.
    bool WarpListedPatches(const pymProjectivePose& current, const pymProjectivePose& keyframe,
                           pymMatchObservation* const* list, int32_t count, pymMatchObservationSet& destination,
                           const cv::Mat& levelImage, const cv::Mat* mask, int32_t size, bool onePlane,
                           int32_t level);
    // Panorama map points: their stored patches (seen from the roll-free
    // reference view) re-rendered into the current view.
    bool WarpMapPatches(const pymProjectivePose& current, pymMatchObservation* const* list, int32_t count,
                        pymMatchObservationSet& destination, int32_t size, bool skipUsed);
    // Stores the map point's level-0 patch as the roll-free reference view of the
    // current camera shows the frame; (u, v) is the point in that view.
    bool WarpPanoramaPatch(const pymProjectivePose& current, const cv::Mat& frame, pymMatchObservation& point,
                           int32_t size, double& u, double& v);
    // Each still empty (0) panorama pixel of the region whose direction the
    // current camera sees inside the frame takes the frame's value there (1 for 0).
    void FillRegion(cv::Mat& panorama, const cv::Mat& frame, const pymProjectivePose& current, cv::Rect region,
                    double pixelAngle) const;

    // Debug view: the frame with the points' level `level` patches of that size
    // pasted in at their positions (those lying wholly inside), enlarged four
    // times in the named window.
    void ShowPatches(const pymMatchObservationSet& points, int32_t size, const cv::Mat& frame, int32_t level,
                     const std::string& window);
    // Frees the debug view's images (the renderer lives as long as the warper).
    void Release();

    // The top-left corner of a size x size patch centred at (u, v), when the
    // patch lies inside a width x height image.
    static bool Fits(double u, double v, int32_t size, int32_t width, int32_t height, cv::Point& origin);
    // -(ray · normal) >= cos(face-cull angle).
    bool Faces(const double normal[3], const double ray[3]) const;

    double GetFaceCullAngle() const { return m_faceCullAngle; }
    void SetFaceCullAngle(double degrees) { m_faceCullAngle = degrees; }
    void SetBilinear(bool bilinear) { m_bilinear = bilinear; }
    double GetPlaneWidth() const { return m_planeWidth; }
    double GetPlaneHeight() const { return m_planeHeight; }

private:
    // Renderer input and output views, the cameras taken to pyramid level `level`.
    void setViews(const pymProjectivePose& from, const pymProjectivePose& to, int32_t level);
    // Listed points are copied and placed at their predicted positions, the
    // others placed at their projections.
    bool warpKeyframePoints(const pymProjectivePose& current, const pymProjectivePose& keyframe,
                            pymMatchObservation* const* points, int32_t count, bool listed,
                            pymMatchObservationSet& destination, const cv::Mat& image, const cv::Mat* mask,
                            int32_t size, bool onePlane, int32_t level);
    // The current camera at the origin, its rotation without roll.
    void referenceView(const pymProjectivePose& current);

    double m_faceCullAngle = 89.9;  // degrees
    double m_planeWidth = 10.0, m_planeHeight = 10.0;
    bool m_bilinear = true;
    zecKfRenderPlaneCPU m_renderer;
    pymProjectivePose m_inputView, m_outputView, m_reference;
    std::vector<pymMatchObservation*> m_candidates;  // kept between calls
    cv::Mat m_composition, m_enlarged;                // the debug view, kept between calls
};

}  // namespace ZE
