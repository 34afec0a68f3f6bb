/*
 * Holds a reference picture with a known camera pose and turns the features detected in it into
 * points on a 3D model. The constructors set up the picture pyramid, mask and pose, then share one
 * finishing step. A build detects points inside the model's image rectangle, casts a viewing ray
 * through each onto the mesh, drops those that miss, and then sorts the rest into an image grid
 * and model quadrants. These steps all work on the same point set in place, so their order
 * matters.
 */
#include "Tracker/DOZ/TrackerLite/zeDOZ_Keyframe.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeString.h"
#include "Tracker/DOZ/Config/zeKeyframeDefinition.h"
#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "Tracker/DOZ/TrackerLite/pymHarrisDetector.h"
#include "Tracker/DOZ/TrackerLite/pymItfFeatureDetector.h"
#include "Tracker/ImageProcessing/zeDebugWindow.h"

namespace ZE {

namespace {

std::atomic<int32_t> g_nextKeyframeId{0};

constexpr int32_t kCellCapacity = 30;
// Upper limit on grid enlargements. The number of filled cells cannot exceed the number of points,
// so without a limit a small point set would keep the search going forever.
constexpr int32_t kGridGrowths = 50;
// Absolute difference of the two width/height ratios: a 640x480 picture (1.333) still matches a
// 1.3 by 1 plane.
constexpr double kPlaneAspectTolerance = 0.05;

}  // namespace

zeDOZ_Keyframe::zeDOZ_Keyframe(const zecKeyframeDefinition& definition)
    : m_pyramid(definition.GetImage(), kPyramidLevels),
      m_points(kDefaultCapacity),
      m_active(definition.Active ? 1 : 0),
      m_name(definition.Name),
      m_wantedCells(definition.TrackedPointNumber) {
    if (!definition.GetSecondImage().empty())
        m_mask.CopyFrom(definition.GetSecondImage());
    else
        m_mask.Create(definition.GetImage().cols, definition.GetImage().rows, 0, false);
    m_pose.SetCameraParameters(definition.camera);
    m_pose.SetRotationTranslation(definition.PoseRot, definition.PoseTrans);
    finishConstruction();
}

zeDOZ_Keyframe::zeDOZ_Keyframe(const cv::Mat& picture, double planeWidth, double planeHeight, int32_t wantedCells)
    : m_pyramid(picture, kPyramidLevels), m_points(kDefaultCapacity), m_wantedCells(wantedCells) {
    const double W = picture.cols, H = picture.rows;
    m_mask.Create(picture.cols, picture.rows, 0, false);
    // The camera below scales both axes by the plane's width, so the picture always covers a
    // height of planeWidth * H / W. When the stated height disagrees, a plane of the covered
    // height replaces the caller's mesh during picking.
    if (std::fabs(W / H - planeWidth / planeHeight) > kPlaneAspectTolerance)
        m_planeMesh = createPlaneMesh(planeWidth, planeWidth * H / W, 1, 1);
    zesCameraBaseParameters camera;
    camera.width = picture.cols;
    camera.height = picture.rows;
    camera.px = W / 2.0;
    camera.py = H / 2.0;
    camera.fx = W / planeWidth;
    // Equals W / planeWidth, the same as fx. For a 640x480 picture and a plane 2 wide both are
    // 320, so at depth 1 the plane edge X = 1 lands on column 320 + 320 = 640.
    camera.fy = (W / H) * (H / planeWidth);
    m_pose.SetCameraParameters(camera);
    // Flips Y, because model Y points up while image rows run down; the translation puts the plane
    // Z = 0 at depth 1.
    const double rotation[9] = {1, 0, 0, 0, -1, 0, 0, 0, 1};
    const double translation[3] = {0, 0, 1};
    m_pose.SetRotationTranslation(rotation, translation);
    finishConstruction();
}

zeDOZ_Keyframe::zeDOZ_Keyframe(const cv::Mat& picture, const pymProjectivePose& pose, int32_t wantedCells,
                               int32_t capacity)
    : m_pyramid(picture, kPyramidLevels), m_points(capacity), m_wantedCells(wantedCells) {
    m_mask.Create(picture.cols, picture.rows, 0, false);
    m_pose.SetCameraParameters(pose.GetCurrentCameraParameters());
    m_pose.SetRotationTranslation(pose.Rotation(), pose.Translation());
    finishConstruction();
}

// Runs last in each constructor, since it needs the final pose for the camera centre and the
// pyramid for the picture size. Corners go from the top left through top right and bottom right to
// bottom left.
void zeDOZ_Keyframe::finishConstruction() {
    m_pose.UpdateCameraCentre();
    const double W = GetLevelImage(0).cols, H = GetLevelImage(0).rows;
    const double rectangle[4] = {0.0, 0.0, W, H};
    const double corners[4][2] = {{0.0, 0.0}, {W, 0.0}, {W, H}, {0.0, H}};
    std::copy(rectangle, rectangle + 4, m_rectangle);
    std::copy(&corners[0][0], &corners[0][0] + 8, &m_corners[0][0]);
    m_id = g_nextKeyframeId++;
}

cv::Rect zeDOZ_Keyframe::detectionRegion(const zecMesh3D& mesh) const {
    double rect[4];
    GetModelImageRect(mesh, m_pose, rect);
    const int32_t W = GetLevelImage(0).cols, H = GetLevelImage(0).rows;
    int32_t x0 = int32_t(rect[0]), y0 = int32_t(rect[1]), x1 = int32_t(rect[2]), y1 = int32_t(rect[3]);
    // A side outside the picture falls back to the picture's border. With width 640, a box from
    // -20 to 700 becomes 0 to 639, and one lying wholly outside, from 700 to 800, also gives 0 to
    // 639, so detection then spans the full width.
    if (x0 < 0 || x0 >= W) x0 = 0;
    if (y0 < 0 || y0 >= H) y0 = 0;
    if (x1 <= x0 || x1 >= W) x1 = W - 1;
    if (y1 <= y0 || y1 >= H) y1 = H - 1;
    return cv::Rect(x0, y0, x1 - x0, y1 - y0);
}

void zeDOZ_Keyframe::DetectWithHarris(const zecMesh3D& mesh) {
    pymHarrisDetector detector;
    const cv::Rect region = detectionRegion(mesh);
    detector.DetectOnLevel(GetLevelImage(0), &m_mask, m_points, &region);
}

pymMatchObservationSet& zeDOZ_Keyframe::DetectFeatures(pymItfFeatureDetector& detector, const zecMesh3D& mesh) {
    const cv::Rect region = detectionRegion(mesh);
    detector.DetectOnLevel(GetLevelImage(0), &m_mask, m_points, &region);
    return m_points;
}

bool zeDOZ_Keyframe::Build(zecMesh3D* mesh, zecVoxelOBBTreeMesh* tree, bool pickNearest, bool buildGrid,
                           bool show) {
    // The mesh is dereferenced here for the region, so it must not be null even when the keyframe
    // has its own plane mesh.
    DetectWithHarris(*mesh);
    return completeBuild(mesh, tree, pickNearest, buildGrid, show);
}

bool zeDOZ_Keyframe::BuildWithDetector(pymItfFeatureDetector& detector, zecMesh3D* mesh, zecVoxelOBBTreeMesh* tree,
                                       bool pickNearest, bool buildGrid, bool show) {
    DetectFeatures(detector, *mesh);
    return completeBuild(mesh, tree, pickNearest, buildGrid, show);
}

bool zeDOZ_Keyframe::completeBuild(zecMesh3D* mesh, zecVoxelOBBTreeMesh* tree, bool pickNearest, bool buildGrid,
                                   bool show) {
    // Tested before picking, so a true result means that detection found points, not that some of
    // them hit the mesh.
    if (m_points.Count() == 0) return false;
    // Must come first: it removes points, which would upset a grid filled earlier, and it sets the
    // X and Y that the quadrants are taken from.
    AssignModelPoints(mesh, tree, pickNearest);
    if (buildGrid) BuildGrid();
    AssignQuadrants();
    if (show) Show();
    return true;
}

void zeDOZ_Keyframe::Show(const pymMatchObservationSet* candidates) const {
    const cv::Scalar red(0, 0, 255), green(0, 255, 0), darkGreen(0, 125, 0);
    const auto orientationEnd = [](cv::Point from, double angle) {
        // The sine is subtracted because rows grow downwards: an angle of 90 degrees draws a 10
        // pixel line upwards.
        return cv::Point(from.x + int32_t(10 * std::cos(angle)), from.y - int32_t(10 * std::sin(angle)));
    };
    cv::Mat view;
    cv::cvtColor(GetLevelImage(0), view, cv::COLOR_GRAY2BGR);
    for (int32_t i = 0; i < m_points.Count(); ++i) {
        const pymMatchObservation& point = m_points[i];
        if (point.level != 1.0) continue;
        const cv::Point at(int32_t(point.u), int32_t(point.v));
        // Points with a state below 1 are drawn red where they were detected; the others are drawn
        // where their model point projects, so a gap between circle and orientation line shows the
        // reprojection error.
        if (point.state < 1) {
            cv::circle(view, at, 3, red, 1, cv::LINE_8);
        } else {
            double u = 0.0, v = 0.0;
            m_pose.Project(u, v, point.X, point.Y, point.Z);
            cv::circle(view, cv::Point(int32_t(u + 0.5), int32_t(v + 0.5)), 3, cv::Scalar::all(point.state * 255.0), 1,
                       cv::LINE_8);
        }
        cv::line(view, at, orientationEnd(at, point.orientation), green, 1, cv::LINE_8);
        if (candidates && point.bestCandidate >= 0 && point.bestCandidate < candidates->Count()) {
            cv::line(view, at, orientationEnd(at, (*candidates)[point.bestCandidate].orientation), darkGreen, 1,
                     cv::LINE_8);
        }
    }
    showDebugWindow(wideToUtf8(m_name), view);
}

void zeDOZ_Keyframe::AssignModelPoints(zecMesh3D* mesh, zecVoxelOBBTreeMesh* tree, bool pickNearest) {
    zecMesh3D& model = m_planeMesh ? *m_planeMesh : *mesh;
    const pymViewRays rays(m_pose);
    int32_t i = 0;
    // The index advances only when a point is kept, since after a removal another point may stand
    // at the same index.
    while (i < m_points.Count()) {
        pymMatchObservation& point = m_points[i];
        // Levels count from 1 here, and each one halves the resolution: a point at (50, 20) on
        // level 3 is scaled by 4 to (200, 80) in the full picture, where the rays are defined.
        const double scale = std::ldexp(1.0, int32_t(point.level) - 1);
        const int32_t triangle =
            pickMeshPoint(point.X, point.Y, point.Z, point.u * scale, point.v * scale, rays, model, tree, pickNearest);
        if (triangle < 0) {
            m_points.RemoveAt(i);
            continue;
        }
        double normal[3];
        meshTriangleNormal(model, uint32_t(triangle), normal);
        std::copy(normal, normal + 3, point.planeNormal);
        // Plane offset d such that normal . X + d = 0 on the triangle; a normal (0, 0, 1) at Z = 2
        // gives -2.
        point.planeDistance = -(normal[0] * point.X + normal[1] * point.Y + normal[2] * point.Z);
        ++i;
    }
}

void zeDOZ_Keyframe::fillGrid(int32_t columns, int32_t rows) {
    m_grid = std::make_unique<zecCellGrid>(GetLevelImage(0).cols, GetLevelImage(0).rows, columns, rows,
                                           kCellCapacity);
    // Takes the address of the first point, so the set must not be empty; BuildGrid checks this
    // beforehand.
    m_grid->Fill(&m_points[0], m_points.Count(), true);
}

void zeDOZ_Keyframe::BuildGrid() {
    if (m_points.Count() == 0) return;
    m_grid.reset();
    const float aspect = float(GetLevelImage(0).cols) / float(GetLevelImage(0).rows);
    // Picks nearly square cells whose number is close to the wanted one. For 640x480 and 100
    // wanted cells, c is 11.55, giving 12 columns and 9 rows, 108 cells.
    const float c = std::sqrt(float(m_wantedCells) * aspect);
    int32_t columns = int32_t(c + 0.5f);
    int32_t rows = int32_t(c / aspect + 0.5f);
    fillGrid(columns, rows);
    // Empty cells do not count, so the grid is refined by a column and a row in turn, and refilled
    // from scratch, until enough cells hold points or the limit is reached.
    for (int32_t retry = 0; m_grid->GetNonEmptyCellCount() < m_wantedCells && retry < kGridGrowths; ++retry) {
        if (retry % 2 == 0)
            ++columns;
        else
            ++rows;
        fillGrid(columns, rows);
    }
    m_grid->SortCellsByScore();
}

// Regrids the existing points at once, without detecting again; with no points only the wanted
// number changes.
void zeDOZ_Keyframe::SetWantedCells(int32_t wantedCells) {
    m_wantedCells = wantedCells;
    BuildGrid();
}

void zeDOZ_Keyframe::AssignQuadrants() {
    for (int32_t i = 0; i < m_points.Count(); ++i) {
        pymMatchObservation& point = m_points[i];
        // Uses model coordinates, not image ones. X = 0 goes with the positive side, and for
        // negative X, Y = 0 goes to quadrant 1.
        if (point.X < 0.0)
            point.quadrant = point.Y < 0.0 ? 0 : 1;
        else if (point.Y > 0.0)
            point.quadrant = 2;
        else if (point.Y < 0.0)
            point.quadrant = 3;
    }
}

}  // namespace ZE
