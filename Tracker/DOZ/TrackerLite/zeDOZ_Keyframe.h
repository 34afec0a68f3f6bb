#pragma once
// A run-time keyframe of the light tracker and the recognisers: a grey picture
// of the target in an image pyramid, the camera and pose it shows the target
// under, its interest points with their model points and planes, a search mask,
// a cell grid that spreads the points over the picture, and an optional flat
// mesh standing in for the model of a flat target.

#include <cstdint>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "Coeur/Geometry/zeMesh3D.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/TrackerLite/pymMatchObservation.h"
#include "Tracker/DOZ/TrackerLite/zecCellGrid.h"
#include "Tracker/ImageProcessing/zeDOZ_ExclusionMask.h"
#include "Tracker/ImageProcessing/zeImagePyramid.h"

namespace ZE {

class pymItfFeatureDetector;
class zecKeyframeDefinition;
class zecVoxelOBBTreeMesh;

class zeDOZ_Keyframe {
public:
    static constexpr int32_t kPyramidLevels = 2;
    static constexpr int32_t kDefaultCapacity = 200;

    // From a configured keyframe: its name, mask picture (or a mask of its
    // picture's size), active flag, camera, pose and tracked-point number.
    explicit zeDOZ_Keyframe(const zecKeyframeDefinition& definition);
    // A flat target of planeWidth x planeHeight filling the picture, seen
    // fronto-parallel from distance 1 with the picture's y axis down.
    zeDOZ_Keyframe(const cv::Mat& picture, double planeWidth, double planeHeight, int32_t wantedCells);
    // The picture under a pose (the light tracker's online keyframes).
    zeDOZ_Keyframe(const cv::Mat& picture, const pymProjectivePose& pose, int32_t wantedCells,
                   int32_t capacity = kDefaultCapacity);
    zeDOZ_Keyframe(const zeDOZ_Keyframe&) = delete;
    zeDOZ_Keyframe& operator=(const zeDOZ_Keyframe&) = delete;

    // Points by a minimum-eigenvalue detector of its own, or by the given one,
    // then model points, the grid when asked, quadrants and the debug window when
    // asked. False when no point was found.
    bool Build(zecMesh3D* mesh, zecVoxelOBBTreeMesh* tree, bool pickNearest, bool buildGrid, bool show = false);
    bool BuildWithDetector(pymItfFeatureDetector& detector, zecMesh3D* mesh, zecVoxelOBBTreeMesh* tree,
                           bool pickNearest, bool buildGrid, bool show = false);

    // Points of level 0 inside the image rectangle that the mesh's box covers
    // (kept inside the picture); the point set is refilled.
    void DetectWithHarris(const zecMesh3D& mesh);
    pymMatchObservationSet& DetectFeatures(pymItfFeatureDetector& detector, const zecMesh3D& mesh);
    // Each point's model point, normal and plane from the mesh under it (the
    // plane mesh when there is one); points off the mesh are removed.
    void AssignModelPoints(zecMesh3D* mesh, zecVoxelOBBTreeMesh* tree, bool pickNearest);
    // A grid over the level-1 points grown until it has the wanted number of
    // non-empty cells (at most 50 growths), each cell best first. Nothing
    // without points.
    void BuildGrid();
    // A grid of that many cells over the level-0 picture, filled with the
    // level-1 points (the panorama map files its points in it).
    void BuildGrid(int32_t columns, int32_t rows) { fillGrid(columns, rows); }
    void SetWantedCells(int32_t wantedCells);
    // Quadrant from the signs of the model point's X and Y; X >= 0 with Y = 0 keeps it.
    void AssignQuadrants();
    // Debug window named after the keyframe: the picture with its full-resolution
    // points (red at the image position while not tracked, else grey at the
    // model point's projection) and their orientations in green. `candidates`
    // is the set the points' best candidates index: their orientations are drawn
    // in dark green.
    void Show(const pymMatchObservationSet* candidates = nullptr) const;

    const cv::Mat& GetLevelImage(int32_t level) const { return m_pyramid.GetLevel(level); }
    const zecImagePyramid& GetPyramid() const { return m_pyramid; }
    const pymProjectivePose& GetPose() const { return m_pose; }
    pymMatchObservationSet& GetPoints() { return m_points; }
    const pymMatchObservationSet& GetPoints() const { return m_points; }
    zeDOZ_ExclusionMask& GetMask() { return m_mask; }
    const zecCellGrid* GetGrid() const { return m_grid.get(); }
    zecCellGrid* GetGrid() { return m_grid.get(); }
    const zecMesh3D* GetPlaneMesh() const { return m_planeMesh.get(); }
    const std::wstring& GetName() const { return m_name; }
    int32_t GetId() const { return m_id; }
    int32_t GetWantedCells() const { return m_wantedCells; }
    bool IsActive() const { return m_active != 0; }
    const double* GetRectangle() const { return m_rectangle; }
    const double* GetCorners() const { return &m_corners[0][0]; }
    bool IsInUse() const { return m_inUse; }
    void SetInUse(bool inUse) { m_inUse = inUse; }

private:
    // Rectangle and corners from the picture's size, camera centre, new id.
    void finishConstruction();
    // (x, y, width, height) of the mesh's box in the level-0 picture.
    cv::Rect detectionRegion(const zecMesh3D& mesh) const;
    bool completeBuild(zecMesh3D* mesh, zecVoxelOBBTreeMesh* tree, bool pickNearest, bool buildGrid, bool show);
    void fillGrid(int32_t columns, int32_t rows);

    zecImagePyramid m_pyramid;
    pymProjectivePose m_pose;
    pymMatchObservationSet m_points;
    int32_t m_active = 1;
    zeDOZ_ExclusionMask m_mask;
    std::wstring m_name;
    int32_t m_wantedCells = 0;
    double m_rectangle[4] = {0.0, 0.0, 0.0, 0.0};
    double m_corners[4][2] = {};
    std::unique_ptr<zecCellGrid> m_grid;
    int32_t m_id = 0;
    std::unique_ptr<zecMesh3D> m_planeMesh;
    bool m_inUse = false;
};

}  // namespace ZE
