// The visual check: a box drawn into each camera's picture of a view through the
// calibrated structure, and the mosaic of the first five cameras.

#include <fstream>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "Tracker/DOZ/Minimizer/zePoseUtilities.h"
#include "Tracker/DOZ/MultiCameraCalibration/zeMulticamRig.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

TEST(MultiCameraOverlay, DrawsTheBoxIntoAMosaicOfFiveCameras) {
    std::vector<test::RigCamera> cameras = test::rigCameras();
    cameras.push_back({780, 1.00, 318, 242, 8, 5, 1});
    cameras.push_back({820, 1.02, 324, 239, -7, 6, -2});
    const test::Rig rig = test::makeRig(0.0, cameras);
    multi_camera_calibration calibration;
    test::loadRig(calibration, rig);
    for (int c = 0; c < 5; ++c) {
        ASSERT_TRUE(calibration.estimate_intrinsics(c, 0.02, 0.3, 0.3));
        calibration.build_estimated_K(c);
        calibration.build_estimated_K_inverse(c);
        calibration.estimate_view_poses(c);
    }
    ASSERT_TRUE(calibration.build_structure());

    test::ScopedTempDir dir;
    calibration.set_working_folder(dir.path());
    // Pictures of view 4 in all five cameras, of view 5 in four of them.
    const cv::Mat black = cv::Mat::zeros(test::RIG_HEIGHT, test::RIG_WIDTH, CV_8UC3);
    for (int c = 0; c < 5; ++c) {
        char name[64];
        std::snprintf(name, sizeof name, "cam%02d_%04d.png", c + 1, 4 + 2048);
        ASSERT_TRUE(cv::imwrite(dir.file(name), black));
        std::snprintf(name, sizeof name, "cam%02d_%04d.png", c + 1, 5 + 2048);
        if (c != 3) {
            ASSERT_TRUE(cv::imwrite(dir.file(name), black));
        }
    }
    // A 200 x 150 x 80 box standing on the pattern.
    std::ofstream box(dir.file("box.txt"));
    const double face[4][2] = {{-100, -75}, {100, -75}, {100, 75}, {-100, 75}};
    for (double z : {0.0, -80.0})
        for (const auto& corner : face) box << corner[0] << " " << corner[1] << " " << z << "\n";
    for (const auto& corner : face) box << corner[0] << " " << corner[1] << " 0\n" << corner[0] << " " << corner[1] << " -80\n";
    box.close();

    testing::internal::CaptureStdout();
    calibration.draw_box_overlays(dir.path() + "/cam%02d_%04d.png");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "File __cam0000.bmp written!\n");
    EXPECT_FALSE(std::ifstream(dir.file("__cam0001_0005.bmp")).good()) << "a view missing a picture has no mosaic";

    const cv::Mat mosaic = cv::imread(dir.file("__cam0000_0004.bmp"), cv::IMREAD_COLOR);
    ASSERT_EQ(mosaic.size(), cv::Size(980, 480));
    // Points of the box in camera 0, at half size in the first tile: the middle of the
    // first face's first side in the face colour, the middle of an edge in the other.
    cv::Mat pose(3, 4, CV_64F);
    compose_poses(calibration.camera_pose(0), calibration.view_pose(4), pose);
    const cv::Matx34d projection = cv::Matx33d(calibration.intrinsics(0)) * cv::Matx34d(pose);
    auto tilePixel = [&](double x, double y, double z) {
        const cv::Vec3d p = projection * cv::Vec4d(x, y, z, 1);
        return mosaic.at<cv::Vec3b>(cv::Point(static_cast<int>(p[0] / p[2] / 2), static_cast<int>(p[1] / p[2] / 2)));
    };
    const cv::Vec3b side = tilePixel(0, -75, 0), edge = tilePixel(100, 75, -40);
    EXPECT_LT(side[0], 60);
    EXPECT_GT(side[1], 150);
    EXPECT_GT(side[2], 190);
    EXPECT_LT(edge[0], 40);
    EXPECT_NEAR(edge[1], 100, 40);
    EXPECT_NEAR(edge[2], 155, 50);
    EXPECT_EQ(mosaic.at<cv::Vec3b>(240, 100), cv::Vec3b(255, 255, 255)) << "the white divider";
}

}  // namespace
}  // namespace ZE
