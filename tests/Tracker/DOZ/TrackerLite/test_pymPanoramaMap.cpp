#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "../../zeFlowTestSequence.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/TrackerLite/pymPanoramaMap.h"
#include "Tracker/DOZ/TrackerLite/pymPatchWarper.h"
#include "Tracker/DOZ/TrackerLite/zeDOZ_Keyframe.h"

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

// The direction of a panorama pixel, with exact halves of the panorama size.
cv::Vec3d pixelDirection(double x, double y, cv::Size panorama, double pixelAngle) {
    const double theta = pixelAngle * (x - panorama.width / 2.0);
    const double phi = pixelAngle * (y - panorama.height / 2.0) + CV_PI / 2;
    return cv::Vec3d(std::sin(theta) * std::sin(phi), -std::cos(phi), std::cos(theta) * std::sin(phi));
}

class PanoramaFilling : public PanoramaMap {
protected:
    void SetUp() override {
        frame = test::flowTexture(cv::Size(320, 240), 3);
        frame(cv::Rect(150, 110, 4, 4)).setTo(0);  // black stays distinguishable from empty
    }
    cv::Mat frame;
    pymPatchWarper warper;
};

TEST_F(PanoramaFilling, VisibleCellsTakeTheFrameWhereTheyAreEmpty) {
    const pymProjectivePose pose = turnedCamera(8 * kDegree, -5 * kDegree);
    zeDOZ_Keyframe keyframe(cv::Mat(panorama, CV_8UC1, cv::Scalar(0)), pose, 100, 2000);
    cv::Mat image = keyframe.GetLevelImage(0);
    const cv::Point kept(470, 280);  // filled before: keeps its value
    image.at<uint8_t>(kept) = 5;
    map.ComputeVisibleCells(panorama, pose);
    map.FillPanorama(keyframe, warper, pose, frame);
    const cv::Matx33d K(300, 0, 160, 0, 300, 120, 0, 0, 1);
    const cv::Matx33d R(pose.Rotation());
    int sampled = 0, outside = 0;
    // Every row and column: the cells tile the picture without gaps.
    for (int y = 0; y < panorama.height; ++y) {
        for (int x = 0; x < panorama.width; ++x) {
            const uint8_t value = image.at<uint8_t>(y, x);
            const int column = 30 * x / panorama.width, row = 19 * y / panorama.height;
            if (cv::Point(x, y) == kept) continue;
            if (!map.IsVisible(column, row)) {
                EXPECT_EQ(value, 0) << x << "," << y;
                ++outside;
                continue;
            }
            const cv::Vec3d q = K * (R * pixelDirection(x, y, panorama, 0.1 * kDegree));
            const double u = q[0] / q[2], v = q[1] / q[2];
            if (u > 1.5 && v > 1.5 && u < 317.5 && v < 237.5) {
                cv::Mat sample;
                cv::getRectSubPix(frame, cv::Size(1, 1), cv::Point2f(float(u), float(v)), sample, CV_32F);
                EXPECT_NEAR(value, std::max(sample.at<float>(0), 1.0f), 1.01) << x << "," << y;
                EXPECT_NE(value, 0);
                ++sampled;
            } else if (u < -1 || v < -1 || u > 321 || v > 241) {
                EXPECT_EQ(value, 0) << x << "," << y;
            }
        }
    }
    EXPECT_GT(sampled, 1500 * 49);
    EXPECT_GT(outside, 1000 * 49);
    EXPECT_EQ(image.at<uint8_t>(kept), 5);
    // The black corner of the frame reads as 1, not as empty.
    const cv::Point2d black = map.ToPanorama(cv::Point2d(152, 112), pose, panorama);
    EXPECT_EQ(image.at<uint8_t>(cv::Point(int(black.x), int(black.y))), 1);
}

TEST_F(PanoramaFilling, DirectionsBehindTheCameraAreNotFilled) {
    // A whole turn at one degree a pixel; the camera sees only the front.
    const cv::Size whole(360, 180);
    cv::Mat image(whole, CV_8UC1, cv::Scalar(0));
    warper.FillRegion(image, frame, turnedCamera(0.0), cv::Rect(cv::Point(), whole), kDegree);
    EXPECT_NE(image.at<uint8_t>(90, 180), 0);   // straight ahead
    EXPECT_EQ(image.at<uint8_t>(90, 2), 0);     // behind: the mirror of the front
    EXPECT_EQ(image.at<uint8_t>(90, 358), 0);
    EXPECT_EQ(cv::countNonZero(image(cv::Rect(0, 0, 90, 180))), 0);
    // A region beyond the image is cut to it.
    warper.FillRegion(image, frame, turnedCamera(0.0), cv::Rect(340, 170, 50, 50), kDegree);
}

TEST_F(PanoramaFilling, NewPointsBecomeMapPointsWithCellsSpherePointsAndPatches) {
    // Panned only: its roll-free reference view is the camera itself.
    const pymProjectivePose pose = turnedCamera(-6 * kDegree);
    // A small point set first, so that adding moves the records.
    zeDOZ_Keyframe keyframe(cv::Mat(panorama, CV_8UC1, cv::Scalar(0)), pose, 100, 2);
    keyframe.BuildGrid(30, 19);
    const int empty = map.ComputeVisibleCells(panorama, pose);
    pymMatchObservationSet framePoints, newPoints;
    for (double u = 30; u < 300; u += 45) {
        for (double v = 30; v < 220; v += 45) {
            framePoints.AddPoint(u, v);
        }
    }
    framePoints.AddPoint(122, 123);  // the same cell as (120, 120)
    const int found = map.SelectNewPoints(pose, framePoints, newPoints, panorama);
    ASSERT_GT(found, 20);
    std::set<std::pair<int, int>> distinct;
    for (int32_t i = 0; i < newPoints.Count(); ++i) {
        distinct.emplace(30 * int(newPoints[i].u) / 900, 19 * int(newPoints[i].v) / 599);
    }
    ASSERT_EQ(int(distinct.size()), found - 1);
    map.AddPointsToMap(frame, pose, keyframe, 200, newPoints, warper, 11);
    const pymMatchObservationSet& points = keyframe.GetPoints();
    ASSERT_EQ(points.Count(), found);
    const zecCellGrid& grid = *keyframe.GetGrid();
    EXPECT_EQ(grid.GetTotalCount(), found);
    int cells = 0;
    for (int c = 0; c < 30; ++c) {
        for (int r = 0; r < 19; ++r) {
            for (int k = 0; k < grid.GetCount(c, r); ++k) {
                // The grid points at the keyframe's records where they are now.
                const pymMatchObservation* p = grid.GetPoint(c, r, k);
                EXPECT_GE(p, &points[0]);
                EXPECT_LE(p, &points[points.Count() - 1]);
            }
            cells += grid.GetCount(c, r) > 0 ? 1 : 0;
            EXPECT_EQ(map.IsFilled(c, r), grid.GetCount(c, r) > 0);
        }
    }
    EXPECT_EQ(cells, int(distinct.size()));
    EXPECT_EQ(map.ComputeVisibleCells(panorama, pose), empty - cells);
    for (int32_t i = 0; i < points.Count(); ++i) {
        const pymMatchObservation& p = points[i];
        SCOPED_TRACE(i);
        EXPECT_NEAR(std::sqrt(p.X * p.X + p.Y * p.Y + p.Z * p.Z), 200.0, 1e-9);
        double u, v;
        pose.Project(u, v, p.X, p.Y, p.Z);
        EXPECT_NEAR(u, p.u2, 1e-9);
        EXPECT_NEAR(v, p.v2, 1e-9);
        EXPECT_FALSE(p.used);
        EXPECT_DOUBLE_EQ(p.planeDistance, 200.0);
        // Without roll the reference view is the camera itself: the patch is the frame around the point.
        ASSERT_EQ(p.patches[0].size(), cv::Size(11, 11));
        const cv::Rect around(int(p.u2 - 5 + 0.5), int(p.v2 - 5 + 0.5), 11, 11);
        if ((around & cv::Rect(0, 0, 320, 240)) == around) {
            EXPECT_LE(cv::norm(p.patches[0], frame(around), cv::NORM_INF), 1.0);
        }
    }
}

}  // namespace
}  // namespace ZE
