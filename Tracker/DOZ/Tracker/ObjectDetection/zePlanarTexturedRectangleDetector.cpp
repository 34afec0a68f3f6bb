/*
 * Finds a flat textured rectangle in camera frames with a recogniser and turns its match into a
 * pose of the plane. CreateParameters prepares a record with the pictures to learn and to draw,
 * Load configures a recogniser handle from it and loads or builds the model, and Detect followed
 * by ComputePose serves one frame. The recognisers live in a common manager instance, where each
 * detector owns a handle. Detect keeps the last found frame and mask, because ComputePose may have
 * to repeat the detection.
 */
#include "Tracker/DOZ/Tracker/ObjectDetection/zePlanarTexturedRectangleDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Geometry/zeMesh3D.h"
#include "Coeur/Image/zeImageManager.h"
#include "Coeur/System/zeFolders.h"
#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "Tracker/DOZ/Config/zeTrackerMessages.h"
#include "Tracker/DOZ/Config/zeTrackerSections.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeKfRenderContext.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeKfRenderPlaneGPU.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zePlanarTexturedRectangleManager.h"
#include "Tracker/DOZ/TrackerLite/zeKfRenderPlaneCPU.h"

namespace ZE {
namespace {

// Polygons hold at most this many coordinates (50 points).
constexpr int32_t kPolygonValues = 100;

int32_t nearest(double value) { return static_cast<int32_t>(std::lround(value)); }

// The keyframe image with every exclusion polygon filled with 0; empty without polygons.
cv::Mat exclusionMask(const zecKeyframeDefinition& keyframe) {
    const int32_t polygons = keyframe.GetExclusionContourCount();
    if (polygons <= 0) return cv::Mat();
    cv::Mat mask = keyframe.GetImage().clone();
    int32_t values[kPolygonValues];
    for (int32_t n = 0; n < polygons; ++n) {
        int32_t count = 0;
        keyframe.GetExclusionContour(n, kPolygonValues, values, count);
        if (count <= 0) continue;
        std::vector<cv::Point> points;
        for (int32_t i = 0; i < count; ++i) points.emplace_back(values[2 * i], values[2 * i + 1]);
        cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{points}, cv::Scalar(0), cv::LINE_8, 0);
    }
    return mask;
}

// The frontal view of the keyframe's plane: the size from the keyframe's view
// of the plane and the record's minimum side; false for a zero side.
bool renderFrontal(const zecKeyframeDefinition& keyframe, zecPlanarDetectorParams& record) {
    const double pw = record.planeWidth, ph = record.planeHeight;
    zecKfRenderPlaneCPU renderer;
    renderer.SetInputCameraParameters(keyframe.camera);
    renderer.SetInputPose(keyframe.PoseRot, keyframe.PoseTrans);
    renderer.SetInputImage(keyframe.GetImage());
    renderer.SetPlaneSize(pw, ph);

    const pymProjectivePose& view = renderer.GetInputProjectivePose();
    // Top left, top right, bottom right, bottom left, in plane units with y upwards. Opposite
    // projected edges are averaged, so w0 and h0 are mean side lengths in keyframe pixels.
    const double corners[4][2] = {{-pw / 2, ph / 2}, {pw / 2, ph / 2}, {pw / 2, -ph / 2}, {-pw / 2, -ph / 2}};
    cv::Point2d p[4];
    for (int i = 0; i < 4; ++i) view.Project(p[i].x, p[i].y, corners[i][0], corners[i][1], 0.0);
    const int32_t w0 = nearest((cv::norm(p[1] - p[0]) + cv::norm(p[2] - p[3])) / 2.0);
    const int32_t h0 = nearest((cv::norm(p[3] - p[0]) + cv::norm(p[2] - p[1])) / 2.0);
    const double m = record.modelImageMinWidthHeight;
    int32_t width, height;
    // The output takes the plane's own proportions, not those of the slanted view. With m 200, a
    // 20 by 30 plane seen as 100 by 150 becomes 200 by 300, a 30 by 20 plane seen as 150 by 100
    // becomes 300 by 200, and a 40 by 30 plane seen as 640 by 400 becomes 640 by 480.
    if (w0 < h0) {
        const double side = w0 < m ? m : w0;
        width = nearest(side);
        height = nearest(side * ph / pw);
    } else if (h0 < m) {
        width = nearest(m * pw / ph);
        height = nearest(m);
    } else {
        width = w0;
        height = nearest(w0 * ph / pw);
    }
    if (width <= 0 || height <= 0) return false;

    renderer.SetOutputSizeFrontal(width, height);
    renderer.Prepare();
    renderer.Render(true);
    record.modelImage = renderer.GetRenderImage().clone();
    // The mask is drawn with the same pose and size, so its pixels keep matching modelImage.
    if (!record.modelMask.empty()) {
        renderer.SetInputImage(record.modelMask);
        renderer.Render(true);
        record.modelMask = renderer.GetRenderImage().clone();
    }
    return true;
}

}  // namespace

// Object numbers count the auto-initialisation keyframes, and GetAutoInitKeyframeIndex translates
// them for the keyframe list. The result is null for a number out of range, a keyframe without an
// image or a frontal view with a zero side.
std::unique_ptr<zecDetecParams> zecPlanarTexturedRectangleDetector::CreateParameters(const zecTargetConfig& target,
                                                                                     int32_t object,
                                                                                     const zeNamedDetecParams& named) {
    const zecKeyframeManagerConfig* keyframes = target.GetKeyframeManagerConfig();
    if (object < 0 || object >= keyframes->GetAutoInitKeyframeCount()) return nullptr;
    const zecKeyframeConfig* config = keyframes->GetKeyframeConfig(keyframes->GetAutoInitKeyframeIndex(object));
    const zecKeyframeDefinition& keyframe = config->GetDefinition();

    auto record = std::make_unique<zecPlanarDetectorParams>();
    record->Assign(keyframes->GetAutoInitDetectorConfig(object)->record());
    record->ApplyNamedParameters(named);
    record->Keyframe = config->GetImageName();
    if (!keyframe.HasImage()) return nullptr;

    record->modelMask = exclusionMask(keyframe);
    // The flag governs only the picture for the renderer: whenever there are polygons, modelMask
    // is filled, and loadModel prefers it as the picture to learn.
    const bool masked = !record->modelMask.empty() && keyframe.UseExclusionAreasForTracking;
    record->modelImage = (masked ? record->modelMask : keyframe.GetImage()).clone();
    if (record->Method == zecPlanarDetectorParams::USE_ONLY_IMAGE) {
        record->modelImage = keyframe.GetImage().clone();
        return record;
    }
    if (!renderFrontal(keyframe, *record)) return nullptr;
    return record;
}

// The path serves both as the model's cache name and as the record's ImageName. Folder "models"
// and file name "box" give "models/box_model.jpg"; an empty folder adds no slash.
std::wstring zecPlanarTexturedRectangleDetector::ModelPath(const std::wstring& folder,
                                                           const std::wstring& keyframeFile) {
    std::wstring path = folder;
    if (!path.empty() && path.back() != L'/') path += L'/';
    std::wstring name;
    if (!getFileNameFromPath(keyframeFile, name, true)) name = keyframeFile;
    return path + name + L"_model.jpg";
}

// Cells along one side of the mesh: lengths 3, 12 and 100 give 1.2, 4.8 and 40, which end as 2, 4
// and 10.
uint32_t zecPlanarTexturedRectangleDetector::MeshCells(double length) {
    const double cells = std::floor(0.4 * length);
    return static_cast<uint32_t>(std::clamp(cells, 2.0, 10.0));
}

zecPlanarTexturedRectangleDetector::zecPlanarTexturedRectangleDetector()
    : m_recognizers(zecPlanarTexturedRectangleManager::GetInstance()) {
    m_capabilities = 15;
}

// The handle goes first, while the manager instance taken in the constructor is still held.
zecPlanarTexturedRectangleDetector::~zecPlanarTexturedRectangleDetector() {
    if (m_handle >= 0) m_recognizers->DestroyBazarRecognizer(m_handle);
    zecPlanarTexturedRectangleManager::ReleaseInstance();
}

bool zecPlanarTexturedRectangleDetector::Load(int32_t instanceId, zecDetecParams& params,
                                              const std::wstring& modelFolder,
                                              const zesScaledCameraParameters& camera) {
    auto& record = dynamic_cast<zecPlanarDetectorParams&>(params);
    // A negative number turns the debug picture off; otherwise Detect replaces the 0 with the
    // frame's id.
    m_debugFrameNumber = record.use_debug_keyframe ? 0 : -1;
    m_camera = camera;
    m_orientationLimit = record.orientationAngleLimit;
    m_areaRatioLimit = record.projectedAreaRatioLimit;
    m_rectifyNormal = record.RectifyObjectNormal;
    m_planeWidth = record.planeWidth;
    m_planeHeight = record.planeHeight;

    std::wstring keyframeName;
    if (!getFileNameFromPath(record.Keyframe, keyframeName, true)) keyframeName = record.Keyframe;
    if (record.objectName.empty()) record.objectName = keyframeName;
    m_name = record.objectName;

    auto renderer = zeCreateKfRenderPlane(record.useGpu);
    m_gpuRenderer = dynamic_cast<zecKfRenderPlaneGPU*>(renderer.get()) != nullptr;
    if (record.Method == zecPlanarDetectorParams::USE_ONLY_IMAGE && record.planeHeight > 0.0 &&
        !record.modelImage.empty()) {
        const double planeAspect = record.planeWidth / record.planeHeight;
        const double imageAspect = double(record.modelImage.cols) / record.modelImage.rows;
        // A 20 by 10 plane has aspect 2.0, so a 600 by 400 image of aspect 1.5 is resized to 600
        // by 300. ComputePose takes its scale from the width alone, so other proportions would
        // stretch the rotation's second column.
        if (std::fabs(planeAspect - imageAspect) > 0.1) {
            ZE_LOG_WARNING("%s", trackerText("WARN_AUTO_INIT_ASPECT_RATIO"));
            cv::Mat resized;
            cv::resize(record.modelImage, resized,
                       cv::Size(record.modelImage.cols, int(record.modelImage.cols / planeAspect + 0.5)), 0, 0,
                       cv::INTER_LINEAR);
            record.modelImage = resized;
        }
    }
    if (record.Method != zecPlanarDetectorParams::USE_IMAGE_FROM_KEYFRAME && !record.modelImage.empty())
        renderer->SetInputFrontalImage(record.modelImage, record.planeWidth, record.planeHeight);
    renderer->SetIntrinsicsScaled(camera);
    renderer->SetOutputSize(camera.current.width, camera.current.height);
    m_renderer = std::move(renderer);

    m_shared = record.shareable;
    m_handle = m_recognizers->CreateBazarRecognizer(instanceId, m_shared);
    // The settings must be in place before loadModel, which may have to build the model with this
    // handle.
    configureHandle(record);
    const std::wstring path = ModelPath(modelFolder, record.Keyframe);
    record.ImageName = path;
    m_loaded = loadModel(record, path);
    if (m_loaded) {
        m_recognizers->SetCamera(m_handle, m_camera);
    } else {
        // The -1 keeps the destructor, SetCamera and LoadClassifier away from the destroyed
        // handle.
        m_recognizers->DestroyBazarRecognizer(m_handle);
        m_handle = -1;
        ZE_LOG_CRITICAL(trackerText("ERR_IMAGE_NOT_LOADED"), wideToUtf8(path).c_str());
    }
    record.modelMask.release();
    return m_loaded;
}

// The DontUse calls can only switch a feature off: a true flag leaves the handle as it was
// created, and a second call would not switch the feature back on.
void zecPlanarTexturedRectangleDetector::configureHandle(const zecPlanarDetectorParams& p) {
    auto& r = *m_recognizers;
    const int h = m_handle;
    r.SetMatchScoreThreshold(h, p.match_score_threshold);
    r.SetMaxRansacIterations(h, p.max_ransac_iterations);
    r.SetRansacDistThreshold(h, p.ransac_dist_threshold);
    r.SetRansacStopSupport(h, int(p.ransac_stop_support));
    r.SetMinSupportAffine(h, int(p.min_support_affine));
    r.SetMinSupportHomography(h, p.min_support_homography);
    r.SetNbIterEstimateHomography(h, p.nb_iter_estimate_homography);
    r.SetNonLinearRefineThreshold(h, p.non_linear_refine_threshold);
    r.SetMinViewRate(h, p.min_view_rate);
    r.SetViewsNumber(h, p.views_number);
    r.SetPatchSize(h, p.patch_size);
    if (!p.use_bins_when_creating_model) r.DontUseBinsWhenCreatingModelPoints(h);
    if (!p.use_bins_when_detecting_pts) r.DontUseBinsWhenDetectingInputImagePoints(h);
    r.SetNoiseLevel(h, p.noise_level);
    r.SetUseRandomBackground(h, p.use_random_background);
    r.SetRangeVariationForTheta(h, p.min_theta, p.max_theta);
    r.SetRangeVariationForPhi(h, p.min_phi, p.max_phi);
    r.IndependentScaling(h, p.min_scale1, p.max_scale1, p.min_scale2, p.max_scale2);
    if (!p.use_orientation_correction) r.DontUseOrientationCorrection(h);
    r.SetSampleNumberForRefining(h, p.sample_number_for_refining);
}

bool zecPlanarTexturedRectangleDetector::loadModel(const zecPlanarDetectorParams& p, const std::wstring& path) {
    const cv::Mat& picture = p.modelMask.empty() ? p.modelImage : p.modelMask;
    const cv::Mat* image = picture.empty() ? nullptr : &picture;
    if (p.Method == zecPlanarDetectorParams::USE_ONLY_IMAGE) {
        return m_recognizers->loadFromCacheOrBuild(m_handle, false, false, nullptr, path, image, p.patch_size,
                                                   p.max_keypoint_number, p.yape_radius, p.tree_number,
                                                   p.level_number_gausspyr, nullptr, nullptr);
    }
    // A cached model is taken without handing over the picture or the keypoint settings; an entry
    // that fails to load falls through to the call below.
    if (zecPlanarTexturedRectangleManager::isCached(path) && m_recognizers->loadFromCache(m_handle, path))
        return true;
    return m_recognizers->loadFromCacheOrBuild(m_handle, true, false, image, path, nullptr, p.patch_size,
                                               p.max_keypoint_number, p.yape_radius, p.tree_number,
                                               p.level_number_gausspyr, nullptr, nullptr);
}

// The handle is passed on unchecked, as in GetDetectQuality, ComputePose, SaveClassifier and
// GetFeatures, so these need a successful Load first.
bool zecPlanarTexturedRectangleDetector::Detect(const cv::Mat& frame, int32_t imageId, const cv::Mat* mask) {
    if (m_debugFrameNumber >= 0) m_debugFrameNumber = imageId;
    const bool found = m_recognizers->Detect(m_handle, frame, imageId, mask);
    if (found) {
        // Assigning a cv::Mat shares its pixels, so the caller must leave frame and mask unchanged
        // until ComputePose has run. A miss empties both, and the empty frame tells ComputePose
        // that there is nothing to repeat.
        m_lastFrame = frame;
        m_lastMask = mask != nullptr ? *mask : cv::Mat();
        m_lastImageId = imageId;
    } else {
        m_lastFrame.release();
        m_lastMask.release();
    }
    return found;
}

double zecPlanarTexturedRectangleDetector::GetDetectQuality() {
    return double(m_recognizers->GetDetectQuality(m_handle));
}

// Pixel position of a plane point. Its z is 0, so the third rotation column plays no part. Z must
// not be 0. With fx 800, px 320, X 1 and Z 4, the result's x is 800 / 4 + 320 = 520.
cv::Point2d zecPlanarTexturedRectangleDetector::project(const double R[9], const double t[3], double x,
                                                        double y) const {
    const zesCameraBaseParameters& c = m_camera.current;
    const double X = R[0] * x + R[1] * y + t[0];
    const double Y = R[3] * x + R[4] * y + t[1];
    const double Z = R[6] * x + R[7] * y + t[2];
    return cv::Point2d(c.fx * X / Z + c.px, c.fy * Y / Z + c.py);
}

// Chains the recogniser's two poses and converts them from model pixels to plane units. The area
// check comes after Rout and tout are written, so their content counts only when the result is
// true.
bool zecPlanarTexturedRectangleDetector::ComputePose(double Rout[9], double tout[3]) {
    double R1[3][3], t1[3], R2[3][3], t2[3];
    // A shared recogniser holds the matches of the handle that detected last:
    // this handle's detection of the same frame is made again first.
    if (m_shared && !m_lastFrame.empty() &&
        !m_recognizers->Detect(m_handle, m_lastFrame, m_lastImageId, m_lastMask.empty() ? nullptr : &m_lastMask))
        return false;
    if (!m_recognizers->ComputePose(m_handle, R1, t1, R2, t2)) return false;
    const cv::Mat* model = m_recognizers->GetBazarImage(m_handle);
    if (model == nullptr || model->empty() || m_planeWidth <= 0.0 || m_planeHeight <= 0.0) return false;

    const double W = model->cols, H = model->rows, pw = m_planeWidth, ph = m_planeHeight;
    const double s = pw / W;
    const cv::Matx33d r1(&R1[0][0]), r2(&R2[0][0]);
    // D and c map plane coordinates to model pixels, whose y runs down. For a 400 by 200 model and
    // a 20 by 10 plane, D is diag(20, -20, 20), c is (200, 100, 0) and the top right corner (10,
    // 5) lands on (400, 0).
    const cv::Matx33d D(W / pw, 0, 0, 0, -H / ph, 0, 0, 0, W / pw);
    const cv::Vec3d c(W / 2.0, H / 2.0, 0.0);
    const cv::Matx33d r21 = r2 * r1;
    // A model pixel x goes to r2 * (r1 * x + t1) + t2. With x = D * p + c, the factor of p is r21
    // * D and the remainder is the translation. In the example s is 0.05, which returns pixels to
    // plane units and makes s * D equal to diag(1, -1, 1), a mirror that the sign change at the
    // end removes.
    cv::Matx33d R = s * (r21 * D);
    const cv::Vec3d t = s * (r2 * cv::Vec3d(t1[0], t1[1], t1[2]) + cv::Vec3d(t2[0], t2[1], t2[2]) + r21 * c);

    // R(2,2) is the cosine of the tilt between the plane's normal and the viewing axis, so a limit
    // of 60 degrees rejects values below 0.5. A limit of 0 or less turns the check off.
    if (m_orientationLimit > 0.0 && R(2, 2) < std::cos(m_orientationLimit * CV_PI / 180.0)) return false;
    if (m_rectifyNormal && R(1, 2) < 0.0) {
        // Turns the plane about the camera's x axis so that the vertical part of its normal
        // changes sign. For (0, -0.5, 0.866) the acos is 120 degrees, theta is |180 - 240| = 60
        // and the normal becomes (0, 0.5, 0.866). This mirroring holds for a positive R(2,2); t is
        // unchanged, so the centre stays put.
        const double theta =
            std::fabs(CV_PI - 2.0 * std::acos(R(1, 2) / std::sqrt(R(1, 2) * R(1, 2) + R(2, 2) * R(2, 2))));
        const double ct = std::cos(theta), st = std::sin(theta);
        R = cv::Matx33d(1, 0, 0, 0, ct, st, 0, -st, ct) * R;
        ZE_LOG_CRITICAL("%s", trackerText("INFO_AUTOINIT_SYMERTY"));
    }
    for (int i = 0; i < 9; ++i) Rout[i] = R.val[i];
    for (int i = 0; i < 3; ++i) tout[i] = t[i];

    // The quadrilateral is split along p0 and p2 into two triangles. A limit of 0.05 in a 640 by
    // 480 frame asks for 15360 pixels; parts outside the frame count too, since nothing is
    // clipped.
    if (m_areaRatioLimit > 0.0) {
        const cv::Point2d p0 = project(Rout, tout, -pw / 2, ph / 2), p1 = project(Rout, tout, pw / 2, ph / 2);
        const cv::Point2d p2 = project(Rout, tout, pw / 2, -ph / 2), p3 = project(Rout, tout, -pw / 2, -ph / 2);
        const auto heron = [](cv::Point2d a, cv::Point2d b, cv::Point2d c) {
            const double x = cv::norm(b - a), y = cv::norm(c - b), z = cv::norm(a - c), h = (x + y + z) / 2.0;
            return std::sqrt(std::max(0.0, h * (h - x) * (h - y) * (h - z)));
        };
        const double area = heron(p0, p1, p2) + heron(p2, p3, p0);
        const double pixels = double(m_camera.current.width) * m_camera.current.height;
        if (pixels <= 0.0 || area / pixels < m_areaRatioLimit) return false;
    }
    if (m_debugFrameNumber >= 0 && !m_lastFrame.empty()) saveDebugPose(Rout, tout);
    // The flipped y axis left a reflection with determinant -1. Negating the third column, the
    // normal, makes it a proper rotation and moves no point of the plane.
    Rout[2] = -Rout[2];
    Rout[5] = -Rout[5];
    Rout[8] = -Rout[8];
    return true;
}

// Draws on a copy, because the kept frame shares the caller's pixels. The outline is red; from the
// top left corner, blue covers a quarter of the width and green a quarter of the height, which
// reveals turns and flips.
void zecPlanarTexturedRectangleDetector::saveDebugPose(const double R[9], const double t[3]) const {
    const double pw = m_planeWidth, ph = m_planeHeight;
    const auto at = [&](double x, double y) {
        const cv::Point2d p = project(R, t, x, y);
        return cv::Point(int(p.x), int(p.y));
    };
    const cv::Point p[4] = {at(-pw / 2, ph / 2), at(pw / 2, ph / 2), at(pw / 2, -ph / 2), at(-pw / 2, -ph / 2)};
    cv::Mat picture;
    if (m_lastFrame.channels() == 1)
        cv::cvtColor(m_lastFrame, picture, cv::COLOR_GRAY2BGR);
    else
        picture = m_lastFrame.clone();
    for (int i = 0; i < 4; ++i) cv::line(picture, p[i], p[(i + 1) % 4], cv::Scalar(0, 0, 255), 3, cv::LINE_8, 0);
    cv::line(picture, p[0], at(-pw / 4, ph / 2), cv::Scalar(255, 0, 0), 5, cv::LINE_8, 0);
    cv::line(picture, p[0], at(-pw / 2, ph / 4), cv::Scalar(0, 255, 0), 5, cv::LINE_8, 0);
    char name[64];
    std::snprintf(name, sizeof name, "bitmap_pose%02d_%03d.bmp", m_handle, m_debugFrameNumber);
    saveImage(picture, utf8ToWide(name), -1);
}

std::unique_ptr<zecMesh3D> zecPlanarTexturedRectangleDetector::GenerateMesh() {
    return createPlaneMesh(m_planeWidth, m_planeHeight, MeshCells(m_planeWidth), MeshCells(m_planeHeight));
}

void zecPlanarTexturedRectangleDetector::SaveClassifier(const std::wstring& path, int32_t imageId, bool flag) {
    m_recognizers->Save(m_handle, path, imageId, flag);
}

bool zecPlanarTexturedRectangleDetector::LoadClassifier(const std::wstring& path) {
    if (m_handle < 0 || !zecPlanarTexturedRectangleManager::isCached(path)) return false;
    if (!m_recognizers->loadFromCache(m_handle, path)) return false;
    // The handle gets the camera again after a model change, as it does in Load.
    m_recognizers->SetCamera(m_handle, m_camera);
    return true;
}

int32_t zecPlanarTexturedRectangleDetector::GetFeatures(std::vector<int32_t>& features) {
    return m_recognizers->GetFeatures(m_handle, features);
}

// The camera is held in three places: m_camera for project and the area check, the renderer, and
// the recogniser. They must change together, or the drawn keyframe and the computed pose would
// disagree.
void zecPlanarTexturedRectangleDetector::SetCamera(const zesScaledCameraParameters& camera) {
    m_camera = camera;
    zecObjectDetector::SetCamera(camera);
    if (m_handle >= 0) m_recognizers->SetCamera(m_handle, camera);
}

}  // namespace ZE
