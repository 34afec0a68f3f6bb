/*
 * Holds one picture of a target with the camera pose it is seen under, and derives from them the
 * feature points, their surface normals and the visible area of each mesh triangle. Build runs the
 * whole chain: detect points inside the model's rectangle, give them mesh positions and normals,
 * then measure the triangles. The pose and picture must be set before that, since each stage
 * projects the mesh through the pose. Triangles are found through a rendered id buffer when that
 * is asked for and works, otherwise by geometry. A view can be filled from a keyframe definition,
 * stored back into one, or saved as a text file with its picture. The optional pose at the top is
 * separate state that alternates between a live pose and a held copy.
 */
#include "Tracker/DOZ/Tracker/zeDOZ_TrackingView.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Error/zeFatalError.h"
#include "Coeur/Geometry/zeMesh3D.h"
#include "Coeur/System/zeFile.h"
#include "Tracker/DOZ/Common/zeDOZ_MessageManager.h"
#include "Tracker/DOZ/Config/zeKeyframeDefinition.h"
#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeMeshPicking.h"
#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePointDetectors.h"

namespace ZE {

namespace {

// Shared by all optional poses of the process. Nothing here sets it back to false.
bool g_optionalPoseDisabled = false;

double steadySeconds() {
    using namespace std::chrono;
    // Times count from the first call, so only differences between them mean anything.
    static const steady_clock::time_point start = steady_clock::now();
    return duration<double>(steady_clock::now() - start).count();
}

// Replaceable through SetClock, which lets a caller drive the optional pose's periods with its own
// time; a null clock brings this one back.
zeDOZ_OptionalPose::Clock g_clock = steadySeconds;

constexpr double kLivePeriod = 10.0;
constexpr double kHeldPeriod = 1.0;
constexpr double kPi = 3.14159;

// A name of the keyframe file: unchanged for the folders "", " " and "./";
// otherwise prefixed with the folder unless absolute, then made a full path.
bool resolveSavePath(const std::wstring& name, const std::wstring& folder, std::wstring& out) {
    if (folder.empty() || folder == L" " || folder == L"./") {
        out = name;
        return true;
    }
    // A colon anywhere in the name counts as absolute, which covers drive letters. The folder is
    // joined as it stands, so it must end with its own separator: "out/" and "a.txt" give
    // "out/a.txt".
    out = name.find(L':') != std::wstring::npos || isAbsolutePath(name) ? name : folder + name;
    return getFullPath(out);
}

void reportUnwritable(const std::wstring& path) {
    std::string format;
    MessageManager::GetText(format, 112);
    // Longer texts are cut to 1023 characters.
    char text[1024];
    std::snprintf(text, sizeof(text), format.c_str(), wideToUtf8(path).c_str());
    ZE_LOG_WARNING("%s", text);
    showMessageBox("ERROR KELVRA", text, ZE_MB_OK, ZE_MB_ICON_WARNING);
}

}  // namespace

// ---------------------------------------------------------------- optional pose

void zeDOZ_OptionalPose::Update() {
    // Once disabled, the held copy is dropped and Select returns the live pose from then on.
    if (g_optionalPoseDisabled) {
        m_held.reset();
        return;
    }
    if (!m_held) m_held = std::make_unique<pymProjectivePose>();
    // Restarts the timing with the live period; whether the live or the held pose is being shown
    // stays as it was.
    m_stamp = g_clock();
    m_period = kLivePeriod;
}

// Alternates between the two poses as time passes. From a live phase stamped at 0 s, the first
// call at or after 10 s copies the pose it is given and returns that copy; a call 1 s after that
// switch returns to the live pose. The switch happens inside this call, so a phase lasts longer
// when calls are rare. The reference returned is either the argument or the member, and must not
// outlive them.
const pymProjectivePose& zeDOZ_OptionalPose::Select(const pymProjectivePose& live) {
    if (g_optionalPoseDisabled || !m_held) return live;
    const double now = g_clock();
    if (now - m_stamp >= m_period) {
        m_live = !m_live;
        if (m_live) {
            m_period = kLivePeriod;
        } else {
            m_period = kHeldPeriod;
            // Copied only at the switch, so the held pose stays fixed for the whole held phase.
            m_held->Assign(live);
        }
        m_stamp = now;
    }
    return m_live ? live : *m_held;
}

void zeDOZ_OptionalPose::SetDisabled() { g_optionalPoseDisabled = true; }
bool zeDOZ_OptionalPose::IsDisabled() { return g_optionalPoseDisabled; }
void zeDOZ_OptionalPose::SetClock(Clock clock) { g_clock = clock ? clock : steadySeconds; }

void setOptionalPoseDisabled() { zeDOZ_OptionalPose::SetDisabled(); }

// ---------------------------------------------------------------- construction

zeDOZ_TrackingView::zeDOZ_TrackingView()
    : m_ownedImage(std::make_unique<zesImage>()),
      m_pose(std::make_unique<pymProjectivePose>()),
      m_points(std::make_unique<zecDOZ_FeaturePointList>()) {
    // The other constructors delegate to this one, so they can rely on m_image pointing to an
    // initialised, owned image.
    m_ownedImage->initEmpty();
    m_image = m_ownedImage.get();
    m_frozen.Update();
}

zeDOZ_TrackingView::zeDOZ_TrackingView(int32_t width, int32_t height) : zeDOZ_TrackingView() {
    m_image->createGray(width, height);
    CreateMask(width, height);
    coverPicture(width, height);
}

zeDOZ_TrackingView::zeDOZ_TrackingView(const cv::Mat& picture) : zeDOZ_TrackingView(picture.cols, picture.rows) {
    m_image->copyGrayFrom(picture);
}

// Takes camera, pose and name from the definition, then its picture, with the exclusion areas
// painted black when the definition wants them kept out of tracking.
zeDOZ_TrackingView::zeDOZ_TrackingView(const zecKeyframeDefinition& definition) : zeDOZ_TrackingView() {
    const cv::Mat& picture = definition.GetImage();
    CreateMask(picture.cols, picture.rows);
    takeDefinition(definition);
    if (definition.UseExclusionAreasForTracking) {
        // Painted on a copy, because the definition's own picture must stay as it is.
        cv::Mat clone = picture.clone();
        std::vector<std::vector<cv::Point>> polygons;
        const int32_t count = definition.GetExclusionContourCount();
        for (int32_t n = 0; n < count; ++n) {
            // Room for 50 points as x, y pairs. The loop below also stops at that limit, whatever
            // count comes back.
            int32_t values[100];
            int32_t points = 0;
            definition.GetExclusionContour(n, 100, values, points);
            std::vector<cv::Point> polygon;
            for (int32_t i = 0; i < points && 2 * i + 1 < 100; ++i)
                polygon.emplace_back(values[2 * i], values[2 * i + 1]);
            if (!polygon.empty()) polygons.push_back(std::move(polygon));
        }
        // fillPoly needs a real picture and at least one polygon, so either being empty leaves the
        // copy as it is.
        if (!polygons.empty() && !clone.empty()) cv::fillPoly(clone, polygons, cv::Scalar(0), cv::LINE_8, 0);
        m_image->copyGrayFrom(clone);
    } else {
        m_image->copyGrayFrom(picture);
    }
    coverPicture(picture.cols, picture.rows);
}

zeDOZ_TrackingView::~zeDOZ_TrackingView() = default;

// Refills an existing view in place. The feature points and triangle areas are not touched, so
// they still describe the former picture until they are computed again.
void zeDOZ_TrackingView::Reload(const zecKeyframeDefinition& definition) {
    // SetImage may have left the view without an image; a new owned one is made then.
    if (m_image == nullptr) {
        m_ownedImage = std::make_unique<zesImage>();
        m_ownedImage->initEmpty();
        m_image = m_ownedImage.get();
        m_ownsImage = true;
    }
    takeDefinition(definition);
    const cv::Mat& picture = definition.GetImage();
    // The buffer is replaced only when the size or type differs; otherwise its memory is reused.
    if (Picture().size() != picture.size() || Picture().type() != CV_8UC1)
        m_image->createGray(picture.cols, picture.rows);
    m_image->copyGrayFrom(picture);
    CreateMask(picture.cols, picture.rows);
    m_rect[0] = m_rect[1] = 0.0;
    m_rect[2] = picture.cols;
    m_rect[3] = picture.rows;
}

// The counterpart of takeDefinition: name, active flag, camera, pose and picture go back into the
// definition.
void zeDOZ_TrackingView::StoreInDefinition(zecKeyframeDefinition& definition) const {
    definition.Active = m_active;
    definition.Name = m_name;
    definition.SetCameraParameters(m_pose->GetCurrentCameraParameters());
    double R[9], t[3];
    m_pose->GetRotationTranslation(R, t);
    definition.SetRotation(R);
    definition.SetTranslation(t);
    definition.SetImage(Picture());
}

void zeDOZ_TrackingView::takeDefinition(const zecKeyframeDefinition& definition) {
    m_active = definition.Active;
    m_name = definition.Name;
    m_kind = 0;
    m_pose->SetCameraParameters(definition.camera);
    m_pose->SetRotationTranslation(definition.PoseRot, definition.PoseTrans);
    // The camera centre follows from rotation and translation, so it is refreshed after they
    // change.
    m_pose->UpdateCameraCentre();
}

void zeDOZ_TrackingView::coverPicture(int32_t width, int32_t height) {
    m_rect[0] = m_rect[1] = 0.0;
    m_rect[2] = width;
    m_rect[3] = height;
    m_corners[0] = {0.0, 0.0};
    m_corners[1] = {double(width), 0.0};
    m_corners[2] = {double(width), double(height)};
    m_corners[3] = {0.0, double(height)};
}

// ---------------------------------------------------------------- camera and picture

void zeDOZ_TrackingView::SetPose(const pymProjectivePose& pose) { m_pose->Assign(pose); }

void zeDOZ_TrackingView::SetCamera(const zesScaledCameraParameters& camera, const double R[9], const double t[3]) {
    m_pose->SetIntrinsics(camera);
    m_pose->SetRotationTranslation(R, t);
    // The intrinsics may belong to another resolution; they are scaled to the picture the view
    // holds, if it has one.
    if (m_image != nullptr && !Picture().empty()) m_pose->Rescale(Picture().cols, Picture().rows);
    m_pose->UpdateCameraCentre();
}

void zeDOZ_TrackingView::SetCameraParameters(const zesCameraBaseParameters& camera) {
    m_pose->SetCameraParameters(camera);
}

void zeDOZ_TrackingView::SetIntrinsics(const zesScaledCameraParameters& camera) { m_pose->SetIntrinsics(camera); }

void zeDOZ_TrackingView::Rescale(double width, double height) { m_pose->Rescale(width, height); }

const zesCameraBaseParameters& zeDOZ_TrackingView::GetCameraParameters() const {
    return m_pose->GetCurrentCameraParameters();
}

const zesScaledCameraParameters& zeDOZ_TrackingView::GetCameraRecord() const { return m_pose->GetCameraRecord(); }

// Puts an outside image in place of the current one. An image the view owned is destroyed, and the
// new one is not owned, so the caller must keep it alive while the view uses it. The argument is
// returned when an owned image was replaced, null otherwise.
zesImage* zeDOZ_TrackingView::SetImage(zesImage* image) {
    if (m_ownsImage && m_ownedImage) {
        m_ownedImage.reset();
        m_ownsImage = false;
        m_image = image;
        return image;
    }
    m_image = image;
    return nullptr;
}

void zeDOZ_TrackingView::CreateMask(int32_t width, int32_t height) {
    m_mask = std::make_unique<zeDOZ_ExclusionMask>();
    m_mask->Create(width, height, 0, false);
}

void zeDOZ_TrackingView::Flip(bool horizontal) {
    if (m_image == nullptr || Picture().empty()) return;
    // In OpenCV 1 mirrors left and right, and 0 mirrors top and bottom.
    cv::flip(Picture(), Picture(), horizontal ? 1 : 0);
}

// Blackens the picture outside the model's projected rectangle, changing it in place. False, with
// nothing changed, without a picture or with a mesh that has no vertices.
bool zeDOZ_TrackingView::MaskToModel(const zecMesh3D& mesh) {
    if (m_image == nullptr || Picture().empty() || mesh.getVertexCount() == 0) return false;
    double rect[4];
    GetModelImageRect(mesh, *m_pose, rect);
    clampRect(rect, Picture().cols, Picture().rows);
    // The clamped rectangle includes its last column and row, while cv::Rect excludes its second
    // corner, hence the + 1. In a picture 640 wide a right edge of 639 becomes 640, which still
    // fits.
    const cv::Rect kept{cv::Point{int32_t(rect[0]), int32_t(rect[1])},
                        cv::Point{int32_t(rect[2]) + 1, int32_t(rect[3]) + 1}};
    cv::Mat outside(Picture().size(), CV_8UC1, cv::Scalar(255));
    outside(kept).setTo(0);
    Picture().setTo(cv::Scalar::all(0), outside);
    return true;
}

// ---------------------------------------------------------------- geometry and points

void zeDOZ_TrackingView::clampRect(double rect[4], int32_t width, int32_t height) {
    // A lower edge out of range falls back to 0, and an upper edge that is out of range or not
    // past the lower one goes to the last pixel. At a width of 640, -20 and 700 become 0 and 639.
    // A rectangle lying wholly beyond the right border therefore widens to the full width.
    if (rect[0] < 0 || rect[0] >= width) rect[0] = 0;
    if (rect[1] < 0 || rect[1] >= height) rect[1] = 0;
    if (rect[2] <= rect[0] || rect[2] >= width) rect[2] = width - 1;
    if (rect[3] <= rect[1] || rect[3] >= height) rect[3] = height - 1;
}

void zeDOZ_TrackingView::SetRect(const zecMesh3D& mesh, double width, double height, bool planar) {
    if (planar) {
        double corners[4][2];
        GetPlaneImageRect(width, height, *m_pose, corners, m_rect);
        for (int i = 0; i < 4; ++i) m_corners[i] = {corners[i][0], corners[i][1]};
    } else {
        GetModelImageRect(mesh, *m_pose, m_rect);
        m_corners[0] = {m_rect[0], m_rect[1]};
        m_corners[1] = {m_rect[0], m_rect[3]};
        m_corners[2] = {m_rect[2], m_rect[3]};
        m_corners[3] = {m_rect[2], m_rect[1]};
    }
    // The corners were taken before this clamp, so they may lie outside the picture while m_rect
    // does not.
    clampRect(m_rect, Picture().cols, Picture().rows);
}

bool zeDOZ_TrackingView::Build(zecDOZ_FeaturePointDetectorITF& detector, zecMesh3D& mesh, zecVoxelOBBTreeMesh* tree,
                               const cv::Mat& searchMask, bool useIdBuffer, bool pickNearest, int32_t most) {
    DetectFeatures(detector, mesh, tree, searchMask, useIdBuffer, pickNearest, most);
    // The argument is evaluated first, so the normals are assigned before the areas are measured.
    // Its result tells whether the id buffer was rendered, which lets computeVisibility count from
    // that buffer without rendering again.
    computeVisibility(mesh, assignNormals(mesh, tree, useIdBuffer, pickNearest));
    m_points->Compact();
    return true;
}

int32_t zeDOZ_TrackingView::DetectFeatures(zecDOZ_FeaturePointDetectorITF& detector, zecMesh3D& mesh,
                                           zecVoxelOBBTreeMesh* tree, const cv::Mat& searchMask, bool useIdBuffer,
                                           bool pickNearest, int32_t most) {
    if (!m_mask) CreateMask(Picture().cols, Picture().rows);
    // The mask is rebuilt for each detection: cleared, opened over the model's rectangle, then cut
    // down by the caller's mask.
    m_mask->Reset(0);
    double rect[4];
    GetModelImageRect(mesh, *m_pose, rect);
    // A given search mask sets the limits, since the rectangle must fit the area it is combined
    // with.
    const cv::Size area = searchMask.empty() ? Picture().size() : searchMask.size();
    clampRect(rect, area.width, area.height);
    m_mask->IncludeRect(int32_t(rect[0]), int32_t(rect[1]), int32_t(rect[2]), int32_t(rect[3]));
    if (!searchMask.empty()) m_mask->AndWith(searchMask);
    // Searched within the rectangle, so that a detector spreading its points over its
    // area spreads them over the model's picture, not over the whole frame's; with this
    // many pixels around it, which a corner's response reads (its derivatives and their
    // sum over 3 x 3 pixels), for the corners on the model's outline.
    constexpr int32_t kMargin = 2;
    const int32_t count =
        detector.DetectAtMostInRect(most, Picture(), m_mask.get(), *m_points, int32_t(rect[0]) - kMargin,
                                    int32_t(rect[1]) - kMargin, int32_t(rect[2]) + kMargin, int32_t(rect[3]) + kMargin);
    // Runs after detection because it gives mesh positions to the points just found; assignNormals
    // reads those positions when it picks by ray.
    m_points->AssignMeshPoints(*m_pose, mesh, tree, useIdBuffer, pickNearest);
    return count;
}

void zeDOZ_TrackingView::AssignNormals(zecMesh3D& mesh, zecVoxelOBBTreeMesh* tree, bool useIdBuffer,
                                       bool pickNearest) {
    assignNormals(mesh, tree, useIdBuffer, pickNearest);
}

bool zeDOZ_TrackingView::assignNormals(zecMesh3D& mesh, zecVoxelOBBTreeMesh* tree, bool useIdBuffer,
                                       bool pickNearest) {
    // If rendering the id buffer fails, the triangles are picked by viewing rays instead, so the
    // request for the buffer is a preference.
    const bool pictured = useIdBuffer && renderTriangleIdBuffer(*m_pose, mesh);
    const int32_t triangles = int32_t(mesh.getTriangleCount());
    const pymViewRays rays(*m_pose);
    double vertices[3][3];
    for (int32_t i = 0; i < m_points->Count(); ++i) {
        zecDOZ_FeaturePoint& p = (*m_points)[i];
        const int32_t t = pictured ? triangleAtPixel(m_pose->Height(), int32_t(p.x), int32_t(p.y), mesh,
                                                     m_pose->Width(), vertices)
                                   : pickMeshPoint(p.X, p.Y, p.Z, p.x, p.y, rays, mesh, tree, pickNearest);
        // No triangle under the point: the first normal component carries the marker, and
        // planeConstant is not written.
        if (t < 0 || t >= triangles) {
            p.planeNormal[0] = kNoPlaneNormal;
            continue;
        }
        meshTriangleNormal(mesh, uint32_t(t), p.planeNormal);
        int32_t a, b, c;
        mesh.getTriangle(uint32_t(t), &a, &b, &c);
        double v[3];
        mesh.getVertex(v, uint32_t(a));
        // Chosen so that n . x + planeConstant = 0 for points x on the triangle's plane. A normal
        // (0, 0, 1) through a vertex with z = 5 gives -5.
        p.planeConstant = -(p.planeNormal[0] * v[0] + p.planeNormal[1] * v[1] + p.planeNormal[2] * v[2]);
    }
    return pictured;
}

void zeDOZ_TrackingView::ComputeVisibility(const zecMesh3D& mesh, bool useIdBuffer) {
    computeVisibility(mesh, useIdBuffer && renderTriangleIdBuffer(*m_pose, mesh));
}

void zeDOZ_TrackingView::computeVisibility(const zecMesh3D& mesh, bool pictured) {
    // One entry per triangle. It must be sized here, because ComputeVisibleAreas loops over this
    // vector and does nothing when it is empty.
    if (m_triangleAreas.size() != mesh.getTriangleCount()) m_triangleAreas.assign(mesh.getTriangleCount(), 0.0);
    if (pictured) {
        countVisiblePixels(m_pose->Width(), m_pose->Height(), mesh.getTriangleCount(), m_triangleAreas.data());
    } else {
        ComputeVisibleAreas(mesh);
    }
}

// Measures each triangle that faces the camera by the area of its projection clipped to the
// picture, in square pixels. One triangle hiding another is not considered here, so a covered
// triangle keeps its full area.
void zeDOZ_TrackingView::ComputeVisibleAreas(const zecMesh3D& mesh) {
    if (m_triangleAreas.empty()) return;
    const size_t vertices = mesh.getVertexCount();
    // The per-vertex buffers are members and are reallocated only when the vertex count changes.
    if (m_vertexPositions.size() != vertices) {
        m_vertexPositions.assign(vertices, cv::Point2d());
        m_vertexOutside.assign(vertices, 0);
        m_vertexBehind.assign(vertices, 0);
    }
    const double width = m_pose->Width(), height = m_pose->Height();
    for (size_t i = 0; i < vertices; ++i) {
        double v[3];
        mesh.getVertex(v, uint32_t(i));
        cv::Point2d& p = m_vertexPositions[i];
        m_vertexBehind[i] = m_pose->ProjectGuarded(p.x, p.y, v[0], v[1], v[2]) ? 1 : 0;
        // One bit per border the vertex lies beyond: left 1, right 2, top 4, bottom 8. A point at
        // x = -5, y = 500 in a 640 x 480 picture gets 1 | 8 = 9.
        m_vertexOutside[i] = (p.x < 0 ? 1 : 0) | (p.x > width ? 2 : 0) | (p.y < 0 ? 4 : 0) | (p.y > height ? 8 : 0);
    }
    m_pose->UpdateCameraCentre();
    const double* O = m_pose->CameraCentre();
    std::vector<cv::Point2d>& polygon = m_polygon;
    for (size_t t = 0; t < m_triangleAreas.size(); ++t) {
        m_triangleAreas[t] = 0.0;
        int32_t a, b, c;
        mesh.getTriangle(uint32_t(t), &a, &b, &c);
        // A triangle is dropped here only with all three vertices behind the camera; with one in
        // front it goes on with the guarded projections.
        if (m_vertexBehind[a] && m_vertexBehind[b] && m_vertexBehind[c]) continue;
        double n[3], v[3];
        meshTriangleNormal(mesh, uint32_t(t), n);
        mesh.getVertex(v, uint32_t(a));
        const double u[3] = {v[0] - O[0], v[1] - O[1], v[2] - O[2]};
        const double length = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        // The ray runs from the camera centre to a vertex, so a normal pointing back at the camera
        // gives a negative product. Edge-on triangles, with 0, still pass; a vertex at the centre
        // itself does not.
        const bool facing = length > 0.0 && (n[0] * u[0] + n[1] * u[1] + n[2] * u[2]) / length <= 0.0;
        if (!facing) continue;
        // The first vertex is repeated at the end, since both the clipping and the area walk the
        // edges from one entry to the next.
        polygon.assign({m_vertexPositions[a], m_vertexPositions[b], m_vertexPositions[c], m_vertexPositions[a]});
        // Clipping is skipped when no vertex lies beyond a border, because the triangle is then
        // wholly in the picture.
        if ((m_vertexOutside[a] | m_vertexOutside[b] | m_vertexOutside[c]) != 0) {
            zeClipPolygonToRect(polygon, m_clipScratch, 0.0, 0.0, width, height);
            // With the repeated entry, 3 entries are just two distinct corners and enclose no
            // area; it stays 0.
            if (polygon.size() <= 3) continue;
        }
        m_triangleAreas[t] = zePolygonArea(polygon);
    }
}

// Appends copies of the valid source points whose normal lies within the angle of the direction,
// or of its opposite, as the sign is ignored. Normals and direction must have unit length. At 60
// degrees the limit is 0.5: a normal 45 degrees off gives 0.71 and is taken, one 70 degrees off
// gives 0.34 and is not. Points beyond the list's capacity are left out.
void zeDOZ_TrackingView::AddFacingPoints(const zecDOZ_FeaturePointList& source, double angleDegrees,
                                         const double direction[3]) {
    const double minimum = std::cos(angleDegrees * kPi / 180.0);
    int32_t count = m_points->Count();
    for (int32_t i = 0; i < source.Count() && count < zecDOZ_FeaturePointList::kCapacity; ++i) {
        const zecDOZ_FeaturePoint& p = source[i];
        const double* n = p.planeNormal;
        if (!p.valid || std::fabs(n[0] * direction[0] + n[1] * direction[1] + n[2] * direction[2]) < minimum)
            continue;
        (*m_points)[count++].Assign(p);
    }
    // The copies were written past the old count, so they become part of the list only here.
    m_points->SetCount(count);
}

// ---------------------------------------------------------------- keyframe file

bool zeDOZ_TrackingView::Save(const std::wstring& path, const std::wstring& imageName, const std::wstring& folder) {
    std::wstring textPath, imagePath;
    if (!resolveSavePath(path, folder, textPath)) {
        reportUnwritable(path);
        return false;
    }
    FILE* file = std::fopen(resolvePath(textPath).c_str(), "w");
    if (file == nullptr) {
        reportUnwritable(textPath);
        return false;
    }
    // The text file starts with three lines: the picture's name, a fixed word and -1. The pose
    // follows as one line of 15 numbers: camera centre, rotation row of nine, translation.
    std::fprintf(file, "%s\nUnused\n-1\n", wideToUtf8(imageName).c_str());
    std::fclose(file);
    // Opened for appending, since "w" would erase the header just written.
    file = std::fopen(resolvePath(textPath).c_str(), "a");
    if (file == nullptr) {
        reportUnwritable(textPath);
        return false;
    }
    m_pose->UpdateCameraCentre();
    const double* O = m_pose->CameraCentre();
    const double* R = m_pose->Rotation();
    const double* t = m_pose->Translation();
    std::fprintf(file, "%lf %lf %lf", O[0], O[1], O[2]);
    for (int i = 0; i < 9; ++i) std::fprintf(file, " %lf", R[i]);
    std::fprintf(file, " %lf %lf %lf\n", t[0], t[1], t[2]);
    // Buffered text may reach the disk only on closing, so a full disk can show up here first.
    const bool written = std::fclose(file) == 0;
    if (!written) {
        reportUnwritable(textPath);
        return false;
    }
    // The picture is saved last; if that fails, the text file is already there and stays.
    if (!resolveSavePath(imageName, folder, imagePath) || !m_image->saveToFile(imagePath)) {
        reportUnwritable(imageName);
        return false;
    }
    ZE_LOG_INFO("Saving key frames in file %s:\n", wideToUtf8(textPath).c_str());
    return true;
}

// ---------------------------------------------------------------- polygons

double zePolygonArea(const std::vector<cv::Point2d>& polygon) {
    // The shoelace sum over a closed polygon. (0, 0), (4, 0), (4, 3), (0, 0) gives 0.5 * 12 = 6,
    // and the reverse order gives -6, so the sign tells the winding. An empty polygon gives 0.
    double sum = 0.0;
    for (size_t m = 1; m < polygon.size(); ++m)
        sum += polygon[m - 1].x * polygon[m].y - polygon[m - 1].y * polygon[m].x;
    return 0.5 * sum;
}

// Cuts the polygon by one border after another, each pass working on the result of the one before.
// The input must be closed, its first point repeated at the end. The result replaces it, closed
// again, or empty when nothing is left inside. The scratch vector only lends its memory.
void zeClipPolygonToRect(std::vector<cv::Point2d>& polygon, std::vector<cv::Point2d>& scratch, double xmin,
                         double ymin, double xmax, double ymax) {
    struct Border {
        bool vertical;
        double at;
        bool keepAbove;  // inside is coordinate > at
    };
    const Border borders[4] = {{true, xmin, true}, {true, xmax, false}, {false, ymin, true}, {false, ymax, false}};
    std::vector<cv::Point2d>&in = polygon, &out = scratch;
    for (const Border& border : borders) {
        out.clear();
        auto inside = [&](const cv::Point2d& p) {
            const double v = border.vertical ? p.x : p.y;
            // Strict on both sides, so a point exactly on a border counts as outside.
            return border.keepAbove ? v > border.at : v < border.at;
        };
        auto cross = [&](const cv::Point2d& s, const cv::Point2d& e) {
            // The slope is never a zero divisor below: an edge that crosses a horizontal border
            // has different y values, and a vertical edge, given slope 0 here, takes the branch
            // that keeps its x.
            const double m = s.x == e.x ? 0.0 : (e.y - s.y) / (e.x - s.x);
            if (border.vertical) return cv::Point2d(border.at, s.y + m * (border.at - s.x));
            return cv::Point2d(s.x != e.x ? s.x + (border.at - s.y) / m : s.x, border.at);
        };
        // Clipping (-2, 1), (4, 1), (4, 7), (-2, 1) at x > 0: the first edge enters and adds (0,
        // 1) and (4, 1), the second adds (4, 7), and the third leaves and adds (0, 3).
        for (size_t i = 1; i < in.size(); ++i) {
            const cv::Point2d &s = in[i - 1], &e = in[i];
            const bool si = inside(s), ei = inside(e);
            if (!si && ei) {
                out.push_back(cross(s, e));
                out.push_back(e);
            } else if (si && ei) {
                out.push_back(e);
            } else if (si && !ei) {
                out.push_back(cross(s, e));
            }
        }
        // Closes the polygon again for the next border; without it the last edge would be missed.
        if (!out.empty()) out.push_back(out.front());
        // The contents are exchanged, not the references, so the caller's polygon holds the latest
        // result after each pass.
        in.swap(out);
    }
}

}  // namespace ZE
