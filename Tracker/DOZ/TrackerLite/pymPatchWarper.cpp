/*
 * Renders small patches from one camera view into another through the plane of each point, and
 * fills panorama pixels directly from a frame. Each warp first sets the input and output views of
 * the shared renderer, so calls on one object depend on that order and must not overlap. Keyframe
 * points go through warpKeyframePoints, which drops points that are unsuitable or do not fit and
 * appends the others to the destination. Panorama points take two steps: WarpPanoramaPatch stores
 * a patch seen without roll, and WarpMapPatches later renders that patch into the current view.
 */
#include "Tracker/DOZ/TrackerLite/pymPatchWarper.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/ImageProcessing/zeDebugWindow.h"
#include "Tracker/ImageProcessing/zeImagePyramid.h"

namespace ZE {

namespace {

// Bounds the level used as an index into a record's five patch images.
constexpr int32_t kPatchLevels = 5;

// The record takes every field of `from` but keeps its own patch images.
void copyKeepingPatches(pymMatchObservation& to, const pymMatchObservation& from) {
    // Copying a cv::Mat shares its pixels. Without setting the record's own images aside, the next
    // warp into this record could write over the patches of the record it was copied from.
    std::array<cv::Mat, 5> kept = std::move(to.patches);
    to = from;
    to.patches = std::move(kept);
}

}  // namespace

// The target and its tracking section must exist, as the pointers are followed unchecked. Until
// this is called, the defaults in the class apply.
void pymPatchWarper::Configure(const zecTrackingContext& context, int32_t target) {
    const zecTargetTrackingConfig& config =
        *context.GetMultiTargetConfig()->GetTarget(target)->GetTargetTrackingConfig();
    m_faceCullAngle = config.FaceCullAngle;
    m_planeWidth = config.PlaneWidth;
    m_planeHeight = config.PlaneHeight;
    m_bilinear = config.UseBilinearReprojection;
}

bool pymPatchWarper::Fits(double u, double v, int32_t size, int32_t width, int32_t height, cv::Point& origin) {
    // Truncated toward zero: an origin in (-1, 0) still starts at 0.
    origin.x = int32_t(u - size / 2 + 0.5);
    origin.y = int32_t(v - size / 2 + 0.5);
    // The strict comparison leaves one pixel free at the right and bottom. For size 8 and width
    // 100 the last accepted origin is 91, since 92 + 8 is not below 100. The origin is written
    // even when the result is false.
    return origin.x >= 0 && origin.x + size < width && origin.y >= 0 && origin.y + size < height;
}

// Both vectors must have unit length for the product to be a cosine. With a cull angle of 60
// degrees the limit is 0.5: a plane tilted by 45 degrees gives 0.71 and passes, one tilted by 70
// degrees gives 0.34 and fails.
bool pymPatchWarper::Faces(const double normal[3], const double ray[3]) const {
    const double dot = ray[0] * normal[0] + ray[1] * normal[1] + ray[2] * normal[2];
    return -dot >= std::cos(m_faceCullAngle * CV_PI / 180.0);
}

void pymPatchWarper::setViews(const pymProjectivePose& from, const pymProjectivePose& to, int32_t level) {
    // The views are copied because Rescale changes them and the caller's poses must stay at full
    // size. At level 2 a 640-pixel width becomes 160. The renderer receives them only after
    // rescaling.
    m_inputView.Assign(from);
    m_outputView.Assign(to);
    if (level > 0) {
        m_inputView.Rescale(from.Width() >> level, from.Height() >> level);
        m_outputView.Rescale(to.Width() >> level, to.Height() >> level);
    }
    m_renderer.SetInputCameraAndPose(m_inputView);
    m_renderer.SetCameraAndPose(m_outputView);
}

bool pymPatchWarper::warpKeyframePoints(const pymProjectivePose& current, const pymProjectivePose& keyframe,
                                        pymMatchObservation* const* points, int32_t count, bool listed,
                                        pymMatchObservationSet& destination, const cv::Mat& image,
                                        const cv::Mat* mask, int32_t size, bool onePlane, int32_t level) {
    if (level < 0 || level >= kPatchLevels || image.empty() || size <= 0) {
        return false;
    }
    // Must precede the view ray and projections below, which use m_outputView and so work in
    // pixels of this level.
    setViews(keyframe, current, level);
    const double scale = std::ldexp(1.0, -level);
    zeVec3d origin = {0, 0, 0}, ray = {0, 0, 1};
    if (!onePlane) {
        // One ray, through the middle pixel, serves the facing test of all points. With onePlane
        // the test is skipped and the ray is not needed.
        m_outputView.GetViewRay(origin, ray, image.cols / 2, image.rows / 2);
    }
    bool recompute = true;
    for (int32_t i = 0; i < count; ++i) {
        const pymMatchObservation& point = *points[i];
        // Only records of level 1.0, the full-resolution ones, are taken. Records made below carry
        // level + 1, so those from reduced levels would not pass here.
        if (point.level != 1.0 || (!onePlane && !Faces(point.planeNormal, ray))) {
            continue;
        }
        // The second position pair is in full-resolution pixels: at level 2 the scale is 0.25 and
        // u2 = 200 becomes 50.
        cv::Point2d position(point.u2 * scale, point.v2 * scale);
        if (!listed) {
            m_outputView.Project(position.x, position.y, point.X, point.Y, point.Z);
        }
        cv::Point corner;
        if (!Fits(position.x, position.y, size, m_outputView.Width(), m_outputView.Height(), corner)) {
            continue;
        }
        // The input points must not live in the destination set, because adding records can move
        // them and leave the point reference dangling.
        pymMatchObservation& added = destination.AddPoint(position.x, position.y);
        if (listed) {
            copyKeepingPatches(added, point);
            // The copy has just overwritten the position given to AddPoint, so the level's
            // position is written again.
            added.u = position.x;
            added.v = position.y;
        } else {
            added.X = point.X;
            added.Y = point.Y;
            added.Z = point.Z;
            added.score = 0.0;
            added.tag = point.tag;
            added.used = false;
            added.state = -1;
            std::copy(point.planeNormal, point.planeNormal + 3, added.planeNormal);
            added.planeDistance = point.planeDistance;
        }
        added.source = nullptr;
        // Links the new record to the point it came from. The link holds only while that point's
        // set does not move its records.
        added.model = points[i];
        added.level = level + 1;
        if (!m_renderer.WarpPatch(point.planeNormal, point.planeDistance, recompute, size, corner.x, corner.y,
                                  image, added.patches[size_t(level)], mask, m_bilinear, cv::Point())) {
            // The record was added before the warp so that the patch could be written straight
            // into it; a failure takes it off again. Records added for earlier points stay, even
            // when the call returns false.
            destination.RemoveLast();
            if (onePlane) {
                return false;
            }
            continue;
        }
        // With onePlane, later points reuse the homography of the first successful warp. Otherwise
        // it is computed anew, since each point has its own plane.
        recompute = !onePlane;
    }
    return true;
}

bool pymPatchWarper::WarpModelPatches(const pymProjectivePose& current, const pymProjectivePose& keyframe,
                                      pymMatchObservationSet& keyframePoints, pymMatchObservationSet& destination,
                                      const zecImagePyramid& pyramid, const cv::Mat* mask, int32_t size,
                                      bool onePlane, int32_t level) {
    // The pointers lead into keyframePoints, so that set must not grow while they are in use. The
    // list is rebuilt on each call, and only its memory is reused.
    m_candidates.clear();
    for (int32_t i = 0; i < keyframePoints.Count(); ++i) {
        if (!keyframePoints[i].used) {
            m_candidates.push_back(&keyframePoints[i]);
        }
    }
    if (level < 0 || level > pyramid.GetLevelCount()) {
        return false;
    }
    return warpKeyframePoints(current, keyframe, m_candidates.data(), int32_t(m_candidates.size()), false,
                              destination, pyramid.GetLevel(level), mask, size, onePlane, level);
}

bool pymPatchWarper::WarpListedPatches(const pymProjectivePose& current, const pymProjectivePose& keyframe,
                                       pymMatchObservation* const* list, int32_t count,
                                       pymMatchObservationSet& destination, const cv::Mat& levelImage,
                                       const cv::Mat* mask, int32_t size, bool onePlane, int32_t level) {
    // The used flag is not looked at here, unlike in WarpModelPatches; the level and facing tests
    // still apply. The image must already be the picture of the given level.
    return warpKeyframePoints(current, keyframe, list, count, true, destination, levelImage, mask, size, onePlane,
                              level);
}

void pymPatchWarper::referenceView(const pymProjectivePose& current) {
    zeVec3d angles;
    rotationMatrixToEulerAngles(angles, current.Rotation());
    zeMatrix3d R;
    // The third angle is replaced by 0, which removes the roll. The camera's other parameters come
    // from the Assign below, and the zero translation puts the view at the panorama's centre.
    eulerAnglesToRotationMatrix(R, angles[0], angles[1], 0.0);
    const double t[3] = {0.0, 0.0, 0.0};
    m_reference.Assign(current);
    m_reference.SetRotationTranslation(R, t);
}

bool pymPatchWarper::WarpMapPatches(const pymProjectivePose& current, pymMatchObservation* const* list,
                                    int32_t count, pymMatchObservationSet& destination, int32_t size,
                                    bool skipUsed) {
    referenceView(current);
    // The stored patches were drawn in a roll-free view, so that is the input here and the current
    // camera the output, the reverse of WarpPanoramaPatch.
    m_renderer.SetInputCameraAndPose(m_reference);
    m_renderer.SetCameraAndPose(current);
    for (int32_t i = 0; i < count; ++i) {
        pymMatchObservation& point = *list[i];
        const cv::Mat& stored = point.patches[0];
        // A point without a stored level-0 patch has nothing to render from and is skipped.
        if ((skipUsed && point.used) || stored.empty()) {
            continue;
        }
        double u = 0, v = 0, ur = 0, vr = 0;
        // Two positions are needed: (u, v) places the new patch in the current view, and (ur, vr)
        // places the stored one in the reference view.
        current.Project(u, v, point.X, point.Y, point.Z);
        m_reference.Project(ur, vr, point.X, point.Y, point.Z);
        cv::Point corner;
        if (!Fits(u, v, size, current.Width(), current.Height(), corner)) {
            continue;
        }
        pymMatchObservation& added = destination.AddPoint3D(u, v, point.X, point.Y, point.Z);
        added.used = false;
        added.source = nullptr;
        added.model = &point;
        added.level = 1.0;
        added.state = -1;
        // The stored patch starts where the reference view showed it.
        const cv::Point offset(int32_t(ur - stored.cols / 2 + 0.5), int32_t(vr - stored.rows / 2 + 0.5));
        // The offset ties the small stored image to input view coordinates: a 16-pixel patch with
        // ur = 320.4 starts at 312. The homography is recomputed because each point has its own
        // plane.
        if (!m_renderer.WarpPatch(point.planeNormal, point.planeDistance, true, size, corner.x, corner.y, stored,
                                  added.patches[0], nullptr, m_bilinear, offset)) {
            destination.RemoveLast();
        }
    }
    return true;
}

bool pymPatchWarper::WarpPanoramaPatch(const pymProjectivePose& current, const cv::Mat& frame,
                                       pymMatchObservation& point, int32_t size, double& u, double& v) {
    referenceView(current);
    m_renderer.SetInputCameraAndPose(current);
    m_renderer.SetCameraAndPose(m_reference);
    m_reference.Project(u, v, point.X, point.Y, point.Z);
    // This rounding must stay the same as that of the offset in WarpMapPatches, or stored patches
    // would be read back shifted.
    const cv::Point corner(int32_t(u - size / 2 + 0.5), int32_t(v - size / 2 + 0.5));
    return m_renderer.WarpPatch(point.planeNormal, point.planeDistance, true, size, corner.x, corner.y, frame,
                                point.patches[0], nullptr, m_bilinear, cv::Point());
}

void pymPatchWarper::FillRegion(cv::Mat& panorama, const cv::Mat& frame, const pymProjectivePose& current,
                                cv::Rect region, double pixelAngle) const {
    // The loops below read and write single bytes per pixel, so other image types are left
    // untouched.
    if (panorama.type() != CV_8UC1 || frame.type() != CV_8UC1) {
        return;
    }
    region &= cv::Rect(0, 0, panorama.cols, panorama.rows);
    const float halfWidth = panorama.cols / 2.0f, halfHeight = panorama.rows / 2.0f;
    const float angle = float(pixelAngle);
    for (int32_t y = region.y; y < region.y + region.height; ++y) {
        uint8_t* row = panorama.ptr<uint8_t>(y);
        const float phi = angle * (float(y) - halfHeight) + float(CV_PI / 2);
        for (int32_t x = region.x; x < region.x + region.width; ++x) {
            // Zero means empty, so a pixel keeps the first value it receives and later frames do
            // not overwrite it.
            if (row[x] != 0) {
                continue;
            }
            // Together with phi this reverses ToPanorama, and the sines and cosines below turn the
            // angles back into a unit ray.
            const float theta = angle * (float(x) - halfWidth);
            double u = 0, v = 0;
            // Directions behind the camera would project through the mirror.
            if (current.ProjectGuarded(u, v, std::sin(theta) * std::sin(phi), -std::cos(phi),
                                       std::cos(theta) * std::sin(phi))) {
                continue;
            }
            const double fu = std::floor(u), fv = std::floor(v);
            // The interpolation reads the next column and row, so both must exist. Written as a
            // negated condition, the test also rejects NaN positions.
            if (!(fu > 0 && fu < frame.cols - 1 && fv > 0 && fv < frame.rows - 1)) {
                continue;
            }
            const int32_t iu = int32_t(fu), iv = int32_t(fv);
            const double a = u - fu, b = v - fv;
            const uint8_t* p0 = frame.ptr<uint8_t>(iv) + iu;
            const uint8_t* p1 = frame.ptr<uint8_t>(iv + 1) + iu;
            // Weights the four neighbours by distance: with a = 0.25, b = 0 and values 100 and 200
            // on the upper row, the result is 125.
            const double value =
                (1 - b) * ((1 - a) * p0[0] + a * p0[1]) + b * ((1 - a) * p1[0] + a * p1[1]);
            const int32_t rounded = int32_t(value + 0.5);
            // A black frame pixel is stored as 1, since 0 would leave it marked empty. The upper
            // end needs no clamp because a weighted mean of bytes cannot exceed 255.
            row[x] = uint8_t(rounded < 1 ? 1 : rounded);
        }
    }
}

void pymPatchWarper::ShowPatches(const pymMatchObservationSet& points, int32_t size, const cv::Mat& frame,
                                 int32_t level, const std::string& window) {
    if (frame.empty() || level < 0 || level >= int32_t(pymMatchObservation().patches.size())) return;
    // At equal size this is a plain copy, so the patches are pasted into m_composition and the
    // caller's frame stays unchanged.
    cv::resize(frame, m_composition, frame.size(), 0.0, 0.0, cv::INTER_LINEAR);
    const int32_t half = size / 2;
    for (int32_t i = 0; i < points.Count(); ++i) {
        const pymMatchObservation& point = points[i];
        const cv::Mat& patch = point.patches[size_t(level)];
        // Size and type must match exactly, because copyTo would otherwise allocate a new image
        // for the temporary region and the composition would not change.
        if (patch.cols != size || patch.rows != size || patch.type() != m_composition.type()) continue;
        // The margin keeps the rectangle inside the image, as a region reaching outside would make
        // OpenCV throw. Positions are used unscaled, so the frame must have the resolution of the
        // points' positions.
        if (point.u > half && point.v > half && point.u + half < frame.cols - 1 && point.v + half < frame.rows - 1) {
            patch.copyTo(m_composition(cv::Rect(int32_t(point.u - half), int32_t(point.v - half), size, size)));
        }
    }
    cv::resize(m_composition, m_enlarged, cv::Size(), 4.0, 4.0, cv::INTER_LINEAR);
    showDebugWindow(window, m_enlarged);
}

// Only the debug images are dropped; the next ShowPatches call allocates them again.
void pymPatchWarper::Release() {
    m_composition.release();
    m_enlarged.release();
}

}  // namespace ZE
