#include <gtest/gtest.h>

#include <cmath>

#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/TrackerLite/pymPanoramaMap.h"

namespace ZE {
namespace {

constexpr double kDegree = CV_PI / 180.0;

// A 320 x 240 camera turned by `pan` about the vertical axis and `tilt` about the horizontal one.
pymProjectivePose turnedCamera(double pan, double tilt = 0.0) {
    pymProjectivePose pose;
    zesCameraBaseParameters camera;
    camera.width = 320;
    camera.height = 240;
    camera.px = 160;
    camera.py = 120;
    camera.fx = camera.fy = 300;
    pose.SetCameraParameters(camera);
    // Camera to world: Ry(pan) Rx(tilt); the pose holds its transpose.
    const cv::Matx33d yaw(std::cos(pan), 0, std::sin(pan), 0, 1, 0, -std::sin(pan), 0, std::cos(pan));
    const cv::Matx33d pitch(1, 0, 0, 0, std::cos(tilt), -std::sin(tilt), 0, std::sin(tilt), std::cos(tilt));
    const cv::Matx33d R = (yaw * pitch).t();
    const double t[3] = {0, 0, 0};
    pose.SetRotationTranslation(R.val, t);
    return pose;
}

class PanoramaMap : public ::testing::Test {
protected:
    // The default panorama: 90 by 60 degrees at 0.1 degree a pixel, cells of 30 pixels.
    const cv::Size panorama{int(90 * kDegree / (0.1 * kDegree)), int(60 * kDegree / (0.1 * kDegree))};
    pymPanoramaMap map{panorama.width / 30, panorama.height / 30, 0.1 * kDegree, 90 * kDegree, 60 * kDegree};
};

TEST_F(PanoramaMap, SizeAndTheImageCentreOfAStraightCamera) {
    EXPECT_EQ(panorama, cv::Size(900, 599));
    const pymProjectivePose straight = turnedCamera(0.0);
    const cv::Point2d centre = map.ToPanorama(cv::Point2d(160, 120), straight, panorama);
    EXPECT_NEAR(centre.x, 450.0, 1e-9);
    EXPECT_NEAR(centre.y, 299.0, 1e-9);
    // Turning by 10 degrees moves it by 100 panorama pixels.
    EXPECT_NEAR(map.ToPanorama(cv::Point2d(160, 120), turnedCamera(10 * kDegree), panorama).x, 550.0, 1e-9);
    double r, theta, phi;
    pymPanoramaMap::DirectionAngles(cv::Point2d(460, 120), straight, r, theta, phi);
    EXPECT_NEAR(theta, std::atan(1.0), 1e-12);
    EXPECT_NEAR(phi, CV_PI / 2, 1e-12);
    EXPECT_NEAR(r, std::sqrt(2.0), 1e-12);
    cv::Point3d p;
    double normal[3], distance;
    pymPanoramaMap::PointOnSphere(cv::Point2d(160, 120), straight, 200, p, normal, distance);
    EXPECT_NEAR(p.z, 200, 1e-9);
    EXPECT_DOUBLE_EQ(normal[2], -1.0);
    EXPECT_DOUBLE_EQ(distance, 200);
}

TEST_F(PanoramaMap, CellsInsideTheFootprintAreEmptyUntilFilled) {
    const pymProjectivePose straight = turnedCamera(0.0);
    const int empty = map.ComputeVisibleCells(panorama, straight);
    // The footprint spans about +-28 by +-22 degrees: 560 by 440 panorama pixels.
    EXPECT_GT(empty, 100);
    EXPECT_LT(empty, 19 * 15);
    EXPECT_EQ(map.GetCellState(15, 9), pymPanoramaMap::kInsideEmpty);
    EXPECT_EQ(map.GetCellState(0, 0), pymPanoramaMap::kNotInside);
    EXPECT_TRUE(map.IsVisible(15, 9));
    EXPECT_FALSE(map.IsVisible(0, 0));
    pymMatchObservationSet frame, selected;
    frame.AddPoint(160, 120);
    frame.AddPoint(2, 2);  // in a cell only partly inside
    ASSERT_EQ(map.SelectNewPoints(straight, frame, selected, panorama), 1);
    EXPECT_NEAR(selected[0].u, 450, 1e-9);
    EXPECT_DOUBLE_EQ(selected[0].u2, 160);
    map.MarkFilled(15, 9);
    EXPECT_EQ(map.ComputeVisibleCells(panorama, straight), empty - 1);
    EXPECT_EQ(map.GetCellState(15, 9), pymPanoramaMap::kInsideFilled);
    EXPECT_EQ(map.SelectNewPoints(straight, frame, selected, panorama), 0);
}

TEST_F(PanoramaMap, AFootprintAcrossTheLeftEdgeStartsAtTheFirstColumn) {
    const pymProjectivePose left = turnedCamera(-40 * kDegree);
    map.ComputeVisibleCells(panorama, left);
    EXPECT_LT(map.GetFootprint()[0].x, 0.0);
    EXPECT_EQ(map.GetCellState(0, 9), pymPanoramaMap::kInsideEmpty);
    EXPECT_TRUE(map.IsVisible(0, 9));
    // A frame point beyond the panorama is no new point.
    pymMatchObservationSet frame, selected;
    frame.AddPoint(1, 120);
    EXPECT_EQ(map.SelectNewPoints(left, frame, selected, panorama), 0);
}

TEST_F(PanoramaMap, PointInPolygonByTheEvenOddRule) {
    // A U shape: its notch is outside.
    const cv::Point2d u[] = {{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}};
    struct Case {
        cv::Point2d point;
        bool inside;
    };
    for (const Case& c : {Case{{0.5, 0.5}, true}, Case{{1.5, 2.0}, false}, Case{{2.5, 2.5}, true},
                          Case{{-0.5, 0.5}, false}, Case{{3.5, 0.5}, false}, Case{{1.5, 0.5}, true}}) {
        EXPECT_EQ(pymPanoramaMap::pointInPolygon(u, c.point, 8), c.inside) << c.point;
    }
}

TEST_F(PanoramaMap, RotationVotedFromMatches) {
    // Map points seen by a camera turned by 10 degrees and tilted by -6, matched in a straight camera's image.
    const pymProjectivePose turned = turnedCamera(10 * kDegree, -6 * kDegree);
    pymMatchObservationSet matches;
    for (double u = 40; u < 300; u += 37) {
        for (double v = 30; v < 220; v += 41) {
            cv::Point3d p;
            double normal[3], distance;
            pymPanoramaMap::PointOnSphere(cv::Point2d(u, v), turned, 200, p, normal, distance);
            matches.AddPoint3D(u, v, p.x, p.y, p.z);
        }
    }
    double pan = 1, tilt = 1;
    map.EstimateRotation(matches, turnedCamera(0.0), pan, tilt);
    EXPECT_NEAR(pan, 10 * kDegree, 2.01 * kDegree);
    EXPECT_NEAR(tilt, 6 * kDegree, 2.01 * kDegree);
    pymMatchObservationSet none;
    map.EstimateRotation(none, turnedCamera(0.0), pan, tilt);
    EXPECT_EQ(pan, 0.0);
    EXPECT_EQ(tilt, 0.0);
}

}  // namespace
}  // namespace ZE
