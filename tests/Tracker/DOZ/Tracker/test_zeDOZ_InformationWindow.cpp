// The matches' debug picture: the frame above the reference, the reference's
// points sized by their weight, the frame's inliers white with a grey line to
// their match and the others red, for keyframe or previous-frame links.
#include "Tracker/DOZ/Tracker/zeDOZ_InformationWindow.h"

#include <gtest/gtest.h>

#include <chrono>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePoint.h"
#include "Tracker/ImageProcessing/zeDebugWindow.h"
#include "support/zeTestSupport.h"
#include "support/zeTestXServer.h"

namespace ZE {
namespace {

cv::Vec3b at(const cv::Mat& picture, int x, int y) { return picture.at<cv::Vec3b>(y, x); }

const cv::Vec3b kWhite(255, 255, 255), kGrey(125, 125, 125), kRed(0, 0, 255), kGreen(0, 255, 0);

struct LinkCase {
    const char* name;
    zeDOZ_InformationWindow::Links links;
    int referenceScale;  // the reference picture's size in frames
};

class InformationWindowTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(InformationWindowTest, DrawsTheFrameAboveTheReferenceWithTheMatches) {
    const LinkCase& c = GetParam();
    const bool keyframe = c.links == zeDOZ_InformationWindow::KEYFRAME_LINKS;
    const cv::Mat frame(120, 160, CV_8UC1, cv::Scalar(50));
    const cv::Mat reference(120 * c.referenceScale, 160 * c.referenceScale, CV_8UC1, cv::Scalar(90));
    zecDOZ_FeaturePointList referencePoints, points;
    referencePoints.SetCount(1);
    referencePoints[0].x = 100.0 * c.referenceScale, referencePoints[0].y = 40.0 * c.referenceScale;
    referencePoints[0].weight = 3.0;
    points.SetCount(2);
    points[0].x = 20, points[0].y = 30;
    (keyframe ? points[0].keyframeMatch : points[0].previousMatch) = &referencePoints[0];
    (keyframe ? points[0].keyframeInlier : points[0].previousInlier) = true;
    // An inlier of the other kind only: red here.
    points[1].x = 60, points[1].y = 90;
    (keyframe ? points[1].previousInlier : points[1].keyframeInlier) = true;

    zeDOZ_InformationWindow window("Information", c.links);
    const cv::Mat& picture = window.Draw(frame, points, reference, referencePoints);
    ASSERT_EQ(picture.size(), cv::Size(160, 240));
    ASSERT_EQ(picture.type(), CV_8UC3);
    EXPECT_EQ(at(picture, 150, 5), cv::Vec3b(50, 50, 50)) << "the frame on top";
    EXPECT_EQ(at(picture, 150, 235), cv::Vec3b(90, 90, 90)) << "the reference below";
    EXPECT_EQ(at(picture, 22, 30), kWhite) << "an inlier";
    EXPECT_EQ(at(picture, 62, 90), kRed) << "not an inlier of these links";
    EXPECT_EQ(at(picture, 104, 160), kGreen) << "the reference point, radius 1 + weight";
    EXPECT_EQ(at(picture, 102, 160), cv::Vec3b(90, 90, 90)) << "inside its circle";
    // The link runs from (20, 30) to the reference point at (100, 160).
    EXPECT_EQ(at(picture, 60, 95), kGrey);
    EXPECT_EQ(at(picture, 20, 95), cv::Vec3b(50, 50, 50));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InformationWindowTest,
    ::testing::Values(LinkCase{"KeyframeLinks", zeDOZ_InformationWindow::KEYFRAME_LINKS, 1},
                      LinkCase{"PreviousFrameLinks", zeDOZ_InformationWindow::PREVIOUS_FRAME_LINKS, 1},
                      LinkCase{"ALargerKeyframeIsResized", zeDOZ_InformationWindow::KEYFRAME_LINKS, 2}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// On a display the window of that title shows the picture: the frame's grey
// above the reference's, each of the frame's size, as the X server gives them.
TEST(InformationWindow, TheWindowShowsThePictureUnderItsName) {
    KELVRA_SKIP_WITHOUT_DISPLAY();
    if (!test::haveCommands("xdotool import")) GTEST_SKIP() << "xdotool or imagemagick missing";
    const cv::Mat frame(120, 160, CV_8UC1, cv::Scalar(50)), reference(120, 160, CV_8UC1, cv::Scalar(90));
    zecDOZ_FeaturePointList none;
    zeDOZ_InformationWindow window("Keyframe Information", zeDOZ_InformationWindow::KEYFRAME_LINKS);
    test::ScopedTempDir folder;
    const std::string path = folder.file("grab.png");
    std::string id;
    cv::Rect top, bottom;
    // The box of the pixels of that grey in 3 x 3 blocks (the toolbar's lettering has single pixels of many greys).
    const auto boxOf = [](const cv::Mat& grab, int grey) {
        cv::Mat same;
        cv::inRange(grab, cv::Scalar::all(grey), cv::Scalar::all(grey), same);
        cv::morphologyEx(same, same, cv::MORPH_OPEN, cv::Mat::ones(3, 3, CV_8UC1));
        return cv::boundingRect(same);
    };
    const bool shown = test::waitUntil(
        [&] {
            window.Show(frame, none, reference, none);
            if (id.empty()) {
                const auto found = test::runCommand("xdotool search --onlyvisible --name '^Keyframe Information$'");
                if (found.exitCode != 0) return false;
                id = found.output.substr(0, found.output.find('\n'));
            }
            if (test::runCommand("xdotool windowraise " + id + " && import -window " + id + " " +
                                 test::shellQuote(path) + " 2>/dev/null")
                    .exitCode != 0)
                return false;
            const cv::Mat grab = cv::imread(path, cv::IMREAD_COLOR);
            if (grab.empty()) return false;
            top = boxOf(grab, 50);
            bottom = boxOf(grab, 90);
            return top.size() == frame.size() && bottom.size() == frame.size();
        },
        std::chrono::seconds(20));
    closeDebugWindows();
    ASSERT_FALSE(id.empty()) << "no window";
    EXPECT_TRUE(shown) << "frame at " << top << ", reference at " << bottom;
    EXPECT_EQ(bottom.y, top.y + frame.rows);
    EXPECT_EQ(bottom.x, top.x);
}

}  // namespace
}  // namespace ZE
