#pragma once
// The geometry and cell bookkeeping of a spherical panorama around a camera
// that only turns: each panorama pixel stands for a direction (azimuth across,
// polar angle down, the horizon at mid height), the panorama is cut into cells,
// and each frame marks the cells inside the camera's footprint.

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/TrackerLite/pymMatchObservation.h"

namespace ZE {

class pymPatchWarper;
class pymProjectivePose;
class zeDOZ_Keyframe;

class pymPanoramaMap {
public:
    // Cell states.
    enum : uint8_t { kNotInside = 0, kInsideFilled = 1, kInsideEmpty = 2 };

    // Angles in radians.
    pymPanoramaMap(int32_t columns, int32_t rows, double pixelAngle, double widthAngle, double heightAngle);

    // The world ray through an image point: its length r, azimuth theta and polar angle phi.
    static void DirectionAngles(cv::Point2d point, const pymProjectivePose& pose, double& r, double& theta,
                                double& phi);
    // The point at `radius` along the ray, with the plane facing the camera through it.
    static void PointOnSphere(cv::Point2d point, const pymProjectivePose& pose, double radius, cv::Point3d& onSphere,
                              double normal[3], double& distance);
    // Panorama position of an image point on a panorama of that size.
    cv::Point2d ToPanorama(cv::Point2d point, const pymProjectivePose& pose, cv::Size panorama) const;
    // Marks the cells inside the camera's footprint; returns how many are in state 2.
    int32_t ComputeVisibleCells(cv::Size panorama, const pymProjectivePose& pose);
    // The frame points that fall into cells of state 2, at their panorama
    // positions (their image positions as the second pair); returns their number.
    int32_t SelectNewPoints(const pymProjectivePose& pose, const pymMatchObservationSet& framePoints,
                            pymMatchObservationSet& newPoints, cv::Size panorama) const;
    // A map point went into the cell.
    void MarkFilled(int32_t column, int32_t row) { m_filled(row, column) = 1; }
    bool IsFilled(int32_t column, int32_t row) const { return m_filled(row, column) != 0; }
    // The new points (panorama positions, image positions as the second pair)
    // become map points of the panorama keyframe, which needs a grid: filed in
    // it (an empty cell is marked filled), placed on the sphere of that radius
    // along their image rays, each with its patch as the roll-free reference view
    // shows the frame.
    void AddPointsToMap(const cv::Mat& frame, const pymProjectivePose& pose, zeDOZ_Keyframe& keyframe, double radius,
                        const pymMatchObservationSet& newPoints, pymPatchWarper& warper, int32_t patchSize);
    // The empty pixels of the visible cells of the panorama keyframe's picture
    // from the frame; the keyframe's reduced levels are left as they were. With
    // `show`, the filled panorama is shown with the footprint in the debug window "test".
    void FillPanorama(zeDOZ_Keyframe& keyframe, const pymPatchWarper& warper, const pymProjectivePose& pose,
                      const cv::Mat& frame, bool show = false) const;
    // Pan and tilt (radians) voted in 2-degree bins by 2D-3D matches.
    void EstimateRotation(const pymMatchObservationSet& points, const pymProjectivePose& camera, double& pan,
                          double& tilt) const;

    // Even-odd rule.
    static bool pointInPolygon(const cv::Point2d* polygon, cv::Point2d point, int32_t count);

    uint8_t GetCellState(int32_t column, int32_t row) const { return m_state(row, column); }
    bool IsVisible(int32_t column, int32_t row) const { return m_visible(row, column) != 0; }
    bool IsNodeInside(int32_t column, int32_t row) const { return m_nodes(row, column) != 0; }
    const std::vector<cv::Point>& GetVisibleCells() const { return m_cells; }
    const cv::Point2d* GetFootprint() const { return m_footprint; }

private:
    int32_t m_columns, m_rows;
    double m_pixelAngle, m_widthAngle, m_heightAngle;
    cv::Mat_<uint8_t> m_nodes, m_visible, m_state, m_filled;
    cv::Point2d m_footprint[12];
    std::vector<cv::Point> m_cells;  // listed visible cells (column, row)
    mutable cv::Mat m_view;          // the debug view, kept between frames
};

}  // namespace ZE
