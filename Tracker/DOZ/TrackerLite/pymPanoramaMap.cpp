/*
 * Turns camera poses into positions and cells on a spherical panorama. Image points become world
 * rays, the rays become angles, and the angles scale to panorama pixels. ComputeVisibleCells has
 * to run first for a pose, because it leaves behind the cell states, visible-cell list and
 * footprint that SelectNewPoints and FillPanorama read. Points chosen by SelectNewPoints go to
 * AddPointsToMap, which marks their cells filled, and the next ComputeVisibleCells then no longer
 * counts those cells as empty. EstimateRotation stands apart and uses only the angular extents
 * given at construction.
 */
#include "Tracker/DOZ/TrackerLite/pymPanoramaMap.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/TrackerLite/pymPatchWarper.h"
#include "Tracker/DOZ/TrackerLite/zeDOZ_Keyframe.h"
#include "Tracker/ImageProcessing/zeDebugWindow.h"

namespace ZE {

namespace {

// The unit-free world ray of an image point: R^T ((u - cx) / fx, (v - cy) / fy, 1).
cv::Vec3d worldRay(cv::Point2d point, const pymProjectivePose& pose) {
    const double* R = pose.Rotation();
    // The pose's translation is not read, so the ray describes a camera that only turns. The third
    // component is 1 and a rotation keeps lengths, so the ray is at least 1 long and can be
    // divided by its length.
    const double c[3] = {(point.x - pose.Cx()) / pose.Fx(), (point.y - pose.Cy()) / pose.Fy(), 1.0};
    return cv::Vec3d(R[0] * c[0] + R[3] * c[1] + R[6] * c[2], R[1] * c[0] + R[4] * c[1] + R[7] * c[2],
                     R[2] * c[0] + R[5] * c[1] + R[8] * c[2]);
}

double degrees(double radians) { return radians * 180.0 / CV_PI; }

}  // namespace

// The counts are raised to at least 1 because later code divides by them. m_nodes holds cell
// corners, so it needs one more row and column than the cells. m_filled is zeroed here and not
// reset by ComputeVisibleCells, so it carries over from frame to frame.
pymPanoramaMap::pymPanoramaMap(int32_t columns, int32_t rows, double pixelAngle, double widthAngle, double heightAngle)
    : m_columns(std::max(columns, 1)),
      m_rows(std::max(rows, 1)),
      m_pixelAngle(pixelAngle),
      m_widthAngle(widthAngle),
      m_heightAngle(heightAngle),
      m_nodes(m_rows + 1, m_columns + 1, uint8_t(0)),
      m_visible(m_rows, m_columns, uint8_t(0)),
      m_state(m_rows, m_columns, uint8_t(0)),
      m_filled(m_rows, m_columns, uint8_t(0)) {
    m_cells.reserve(size_t(m_columns * m_rows));
}

void pymPanoramaMap::DirectionAngles(cv::Point2d point, const pymProjectivePose& pose, double& r, double& theta,
                                     double& phi) {
    const cv::Vec3d w = worldRay(point, pose);
    r = cv::norm(w);
    // The y axis points down: a ray (0, 0, 1) gives theta 0 and phi pi/2, the horizon, while (0,
    // 1, 0) gives phi pi, the bottom. FillRegion in the patch warper inverts exactly this
    // convention, so the two must change together.
    theta = std::atan2(w[0], w[2]);
    phi = std::acos(-w[1] / r);
}

void pymPanoramaMap::PointOnSphere(cv::Point2d point, const pymProjectivePose& pose, double radius,
                                   cv::Point3d& onSphere, double normal[3], double& distance) {
    const cv::Vec3d d = cv::normalize(worldRay(point, pose));
    onSphere = cv::Point3d(radius * d[0], radius * d[1], radius * d[2]);
    // The normal points back to the centre. With the distance equal to the radius, normal · X +
    // distance is 0 for the point itself, as -radius + radius shows.
    for (int k = 0; k < 3; ++k) normal[k] = -d[k];
    distance = radius;
}

cv::Point2d pymPanoramaMap::ToPanorama(cv::Point2d point, const pymProjectivePose& pose, cv::Size panorama) const {
    double r = 0, theta = 0, phi = 0;
    DirectionAngles(point, pose, r, theta, phi);
    // Theta 0 on the horizon lands at the picture's centre. With a pixel angle of 0.01 and a 600 x
    // 300 panorama, theta 0.5 gives x = 50 + 300 = 350. The result is not clipped, so callers must
    // check it.
    return cv::Point2d(theta / m_pixelAngle + panorama.width / 2,
                       (phi - CV_PI / 2) / m_pixelAngle + panorama.height / 2);
}

bool pymPanoramaMap::pointInPolygon(const cv::Point2d* polygon, cv::Point2d point, int32_t count) {
    bool inside = false;
    for (int32_t i = 0, j = count - 1; i < count; j = i++) {
        const cv::Point2d& a = polygon[i];
        const cv::Point2d& b = polygon[j];
        // Counts the edges crossed by a line from the point towards larger x. The first test takes
        // one end of an edge as open, so a shared corner is not counted twice, and it rejects
        // horizontal edges, which keeps the division from meeting b.y == a.y.
        if ((point.y < a.y) != (point.y < b.y) && point.x < a.x + (point.y - a.y) * (b.x - a.x) / (b.y - a.y)) {
            inside = !inside;
        }
    }
    return inside;
}

int32_t pymPanoramaMap::ComputeVisibleCells(cv::Size panorama, const pymProjectivePose& pose) {
    const double W = pose.Width(), H = pose.Height();
    // Corners and third points in order around the image. The extra points on each side are needed
    // because a straight image edge becomes a curve on the panorama.
    const cv::Point2d border[12] = {{0, 0}, {W / 3, 0},     {2 * W / 3, 0}, {W, 0}, {W, H / 3},     {W, 2 * H / 3},
                                    {W, H}, {2 * W / 3, H}, {W / 3, H},     {0, H}, {0, 2 * H / 3}, {0, H / 3}};
    double minU = 1e300, maxU = -1e300, minV = 1e300, maxV = -1e300;
    for (int k = 0; k < 12; ++k) {
        m_footprint[k] = ToPanorama(border[k], pose, panorama);
        minU = std::min(minU, m_footprint[k].x);
        maxU = std::max(maxU, m_footprint[k].x);
        minV = std::min(minV, m_footprint[k].y);
        maxV = std::max(maxV, m_footprint[k].y);
    }
    const int32_t pw = panorama.width, ph = panorama.height;
    // The bounds limit the work to cells near the footprint and are clamped to 0..cells. With 10
    // columns over 600 pixels, a footprint from 130 to 400 gives c0 = 2 and c1 = 6. The value c1
    // == m_columns is valid for nodes, which have that extra column.
    const auto first = [](double min, int32_t cells, int32_t size) {
        return min < 0 ? 0 : std::min(int32_t(double(cells) * int32_t(min) / size), cells);
    };
    const auto last = [](double max, int32_t cells, int32_t size) {
        return max >= size ? cells : std::max(int32_t(double(int32_t(max)) * cells / size), 0);
    };
    int32_t c0 = first(minU, m_columns, pw), c1 = last(maxU, m_columns, pw);
    int32_t r0 = first(minV, m_rows, ph), r1 = last(maxV, m_rows, ph);
    m_nodes = uint8_t(0);
    const int32_t cellW = pw / m_columns, cellH = ph / m_rows;
    for (int32_t i = r0; i <= r1; ++i) {
        for (int32_t j = c0; j <= c1; ++j) {
            m_nodes(i, j) = pointInPolygon(m_footprint, cv::Point2d(j * cellW, i * cellH), 12) ? 1 : 0;
        }
    }
    m_visible = uint8_t(0);
    m_state = uint8_t(0);
    m_cells.clear();
    int32_t empty = 0;
    for (int32_t i = r0; i < r1; ++i) {
        for (int32_t j = c0; j < c1; ++j) {
            // A cell counts as inside only when its four corners are. A partly covered cell stays
            // kNotInside, though the marking below can still make it visible.
            if (m_nodes(i, j) && m_nodes(i, j + 1) && m_nodes(i + 1, j) && m_nodes(i + 1, j + 1)) {
                m_state(i, j) = m_filled(i, j) ? kInsideFilled : kInsideEmpty;
                empty += m_filled(i, j) ? 0 : 1;
            }
        }
    }
    // Cells around an inside node are visible, one cell wider on every side.
    c0 = std::max(c0, 1);
    c1 += c1 < m_columns - 1 ? 1 : 0;
    r1 += r1 < m_rows - 1 ? 1 : 0;
    // The m_visible test keeps a cell from being listed twice when several of its corners are
    // inside, so m_cells never outgrows the space reserved in the constructor.
    const auto mark = [this](int32_t column, int32_t row) {
        if (!m_visible(row, column)) {
            m_visible(row, column) = 1;
            m_cells.emplace_back(column, row);
        }
    };
    // Each node marks the four cells that meet at it, including row j - 1 and column k - 1, so
    // both loops must start at 1 or later.
    for (int32_t j = std::max(r0, 1); j < std::min(r1, m_rows); ++j) {
        for (int32_t k = c0; k < std::min(c1, m_columns); ++k) {
            if (m_nodes(j, k)) {
                mark(k, j);
                mark(k - 1, j);
                mark(k - 1, j - 1);
                mark(k, j - 1);
            }
        }
    }
    return empty;
}

int32_t pymPanoramaMap::SelectNewPoints(const pymProjectivePose& pose, const pymMatchObservationSet& framePoints,
                                        pymMatchObservationSet& newPoints, cv::Size panorama) const {
    // Clearing comes first, so newPoints must not be the same set as framePoints. The states must
    // come from ComputeVisibleCells for this pose and panorama size.
    newPoints.Clear();
    for (int32_t i = 0; i < framePoints.Count(); ++i) {
        const cv::Point2d image(framePoints[i].u, framePoints[i].v);
        const cv::Point2d p = ToPanorama(image, pose, panorama);
        if (p.x < 0 || p.y < 0 || p.x >= panorama.width || p.y >= panorama.height) {
            continue;
        }
        // The range check above keeps this index below m_columns: the largest pixel, width - 1,
        // gives less than m_columns before truncation.
        const int32_t column = int32_t(double(m_columns) * int32_t(p.x) / panorama.width);
        const int32_t row = int32_t(double(m_rows) * int32_t(p.y) / panorama.height);
        // The state does not change during the loop, so several points may be taken from one empty
        // cell.
        if (m_state(row, column) == kInsideEmpty) {
            pymMatchObservation& o = newPoints.AddPoint(p.x, p.y);
            o.u2 = image.x;
            o.v2 = image.y;
        }
    }
    return newPoints.Count();
}

void pymPanoramaMap::EstimateRotation(const pymMatchObservationSet& points, const pymProjectivePose& camera,
                                      double& pan, double& tilt) const {
    // One bin covers two degrees. Pan and tilt are voted separately, so a few wrong matches only
    // add votes elsewhere and do not shift the result as they would an average.
    const int32_t n = int32_t(degrees(m_widthAngle) / 2), m = int32_t(degrees(m_heightAngle) / 2);
    std::vector<int32_t> across(size_t(std::max(n, 1)), 0), down(size_t(std::max(m, 1)), 0);
    for (int32_t i = 0; i < points.Count(); ++i) {
        const pymMatchObservation& o = points[i];
        const double length = std::sqrt(o.X * o.X + o.Y * o.Y + o.Z * o.Z);
        if (length <= 0.0) {
            continue;
        }
        const double theta = std::atan2(o.X, o.Z), phi = std::acos(-o.Y / length);
        const double alpha = std::atan2(o.u - camera.Cx(), camera.Fx());
        const double beta = std::atan2(o.v - camera.Cy(), camera.Fy());
        // The difference between the point's world angle and its angle in the camera is the turn,
        // moved by half the extent so that zero falls mid-range. With 60 bins over 120 degrees, a
        // turn of 11.5 degrees gives 71, then bin 35, and angle() returns (35 - 30) * 2 = 10
        // degrees.
        const int32_t k = int32_t(n * int32_t(degrees(theta - alpha + m_widthAngle / 2)) / degrees(m_widthAngle));
        const int32_t l =
            int32_t(m * int32_t(degrees(phi - CV_PI / 2 - beta + m_heightAngle / 2)) / degrees(m_heightAngle));
        if (k >= 0 && k < n) ++across[size_t(k)];
        if (l >= 0 && l < m) ++down[size_t(l)];
    }
    // The first bin with the most votes; bin 0 (or no vote) gives 0.
    const auto angle = [](const std::vector<int32_t>& bins, int32_t count) {
        const int32_t best = int32_t(std::max_element(bins.begin(), bins.end()) - bins.begin());
        return best == 0 || bins[size_t(best)] == 0 ? 0.0 : (best - count / 2) * 2.0 * CV_PI / 180.0;
    };
    pan = angle(across, n);
    tilt = angle(down, m);
}

void pymPanoramaMap::AddPointsToMap(const cv::Mat& frame, const pymProjectivePose& pose, zeDOZ_Keyframe& keyframe,
                                    double radius, const pymMatchObservationSet& newPoints, pymPatchWarper& warper,
                                    int32_t patchSize) {
    zecCellGrid* grid = keyframe.GetGrid();
    if (grid == nullptr || newPoints.Count() == 0) {
        return;
    }
    pymMatchObservationSet& map = keyframe.GetPoints();
    // The grid holds pointers into the map's records: when they have to move,
    // they move once here and the grid is filed again.
    const pymMatchObservation* records = &map[0];
    map.Reserve(map.Count() + newPoints.Count());
    if (&map[0] != records) {
        grid->Fill(&map[0], map.Count(), false);
    }
    for (int32_t i = 0; i < newPoints.Count(); ++i) {
        const pymMatchObservation& found = newPoints[i];
        // The reference and the pointer filed in the grid stay valid through the loop because room
        // for all new points was reserved above.
        pymMatchObservation& point = map.AddPoint(found.u, found.v);
        point.u2 = found.u2;
        point.v2 = found.v2;
        point.level = 1.0;
        int32_t column = 0, row = 0;
        grid->CellOf(point, column, row);
        // The count is read before the point is filed, while it still tells whether the cell was
        // empty. The bounds are needed because the grid supplies the indices and m_filled has this
        // map's size.
        if (grid->GetCount(column, row) == 0 && column < m_columns && row < m_rows) {
            MarkFilled(column, row);
        }
        grid->AddPoint(&point);
        cv::Point3d onSphere;
        PointOnSphere(cv::Point2d(found.u2, found.v2), pose, radius, onSphere, point.planeNormal,
                      point.planeDistance);
        point.X = onSphere.x;
        point.Y = onSphere.y;
        point.Z = onSphere.z;
        point.used = false;
        double u = 0, v = 0;
        // This comes last because the warp projects the point's X, Y, Z and renders through its
        // plane, both set just above.
        warper.WarpPanoramaPatch(pose, frame, point, patchSize, u, v);
    }
}

void pymPanoramaMap::FillPanorama(zeDOZ_Keyframe& keyframe, const pymPatchWarper& warper,
                                  const pymProjectivePose& pose, const cv::Mat& frame, bool show) const {
    // The level-0 picture is the keyframe's own copy: filled in place.
    cv::Mat panorama = keyframe.GetLevelImage(0);
    // The cells and the footprint are those of the last ComputeVisibleCells call, which should
    // have used this pose and a panorama of this size.
    const int32_t width = panorama.cols, height = panorama.rows;
    for (const cv::Point& cell : m_cells) {
        // Pixel x lies in column x * columns / width (rounded down): the cells
        // tile the whole picture.
        const auto edge = [](int32_t size, int32_t index, int32_t count) { return (size * index + count - 1) / count; };
        // Rounding up matches the truncation used when pixels are assigned to cells. For width 10
        // and 3 columns the edges are 0, 4, 7 and 10: pixel 3 gives 9 / 10 = 0 and pixel 4 gives
        // 12 / 10 = 1.
        const int32_t left = edge(width, cell.x, m_columns), right = edge(width, cell.x + 1, m_columns);
        const int32_t top = edge(height, cell.y, m_rows), bottom = edge(height, cell.y + 1, m_rows);
        warper.FillRegion(panorama, frame, pose, cv::Rect(left, top, right - left, bottom - top), m_pixelAngle);
    }
    if (!show) return;
    // The drawing goes onto a colour copy, so the outline and dots never reach the keyframe's
    // picture, where they would count as filled pixels.
    cv::cvtColor(panorama, m_view, cv::COLOR_GRAY2BGR);
    cv::Point footprint[12];
    for (int32_t k = 0; k < 12; ++k) {
        footprint[k] = cv::Point(int32_t(m_footprint[k].x), int32_t(m_footprint[k].y));
    }
    const cv::Point* polygon = footprint;
    const int32_t count = 12;
    cv::polylines(m_view, &polygon, &count, 1, true, cv::Scalar(0, 255, 0), 1);
    for (const cv::Point& point : footprint) {
        cv::circle(m_view, point, 2, cv::Scalar(255, 255, 255), cv::FILLED);
    }
    showDebugWindow("test", m_view);
}

}  // namespace ZE
