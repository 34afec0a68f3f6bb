#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Tracker/ImageProcessing/zeImageUtilities.h"

namespace ZE {
namespace {

TEST(zeImageUtilities, PatchesStayInsideTheSource) {
    cv::Mat image(100, 100, CV_8UC1);
    cv::randu(image, 0, 256);
    struct Case {
        int x, y;
        bool copied;
    };
    for (const Case& c : {Case{89, 0, true}, Case{90, 0, false}, Case{0, 90, false}, Case{-1, 5, false}, Case{0, 0, true}}) {
        cv::Mat patch(10, 10, CV_8UC1, cv::Scalar(7));
        EXPECT_EQ(copyPatch(image, c.x, c.y, patch), c.copied) << c.x << "," << c.y;
        if (c.copied) {
            EXPECT_EQ(cv::norm(patch, image(cv::Rect(c.x, c.y, 10, 10)), cv::NORM_INF), 0);
        } else {
            EXPECT_EQ(cv::countNonZero(patch != 7), 0);
        }
    }
    cv::Mat centred(5, 5, CV_8UC1);
    ASSERT_TRUE(copyPatchCentred(image, centred, 50, 40));
    EXPECT_EQ(centred.at<uint8_t>(0, 0), image.at<uint8_t>(38, 48));
    EXPECT_EQ(newPatchCentred(image, 50, 40, 5, 5).at<uint8_t>(2, 2), image.at<uint8_t>(40, 50));
}

TEST(zeImageUtilities, ValuesColoursAndCopies) {
    cv::Mat image = (cv::Mat_<uint8_t>(1, 4) << 3, 9, 3, 4);
    replaceValue(image, 3, 200);
    const cv::Mat replaced = (cv::Mat_<uint8_t>(1, 4) << 200, 9, 200, 4);
    EXPECT_EQ(cv::norm(image, replaced, cv::NORM_INF), 0);

    const cv::Mat floats = (cv::Mat_<float>(1, 2) << 2.0f, 4.0f);
    const cv::Mat colour = colourCopy(floats);
    ASSERT_EQ(colour.type(), CV_8UC3);
    EXPECT_EQ(colour.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(colour.at<cv::Vec3b>(0, 1), cv::Vec3b(255, 255, 255));

    struct Case {
        int index;
        cv::Scalar expected;
    };
    for (const Case& c : {Case{7, {0, 255, 0, 0}}, Case{0, {0, 0, 255, 0}}, Case{3, {0, 255, 255, 0}},
                          Case{5, {255, 0, 255, 0}}, Case{-7, {128, 128, 128, 0}}}) {
        EXPECT_EQ(randomColour(c.index, 1.0), c.expected) << c.index;
    }
    EXPECT_EQ(hsvToRgb(0.0, 1.0, 1.0), cv::Vec3i(255, 0, 0));
    EXPECT_EQ(hsvToRgb(1.0 / 3.0, 1.0, 1.0)[1], 255);
    EXPECT_EQ(hsvToRgb(0.5, 0.0, 0.5), cv::Vec3i(127, 127, 127));
}

TEST(zeImageUtilities, SmoothingGammaAndDeinterlacing) {
    cv::Mat image(40, 40, CV_8UC1);
    cv::randu(image, 0, 256);
    cv::Mat smoothed, expected;
    mcvSmooth(image, smoothed, 9);  // a 7 x 7 pass, then a 3 x 3 one
    cv::GaussianBlur(image, expected, cv::Size(7, 7), 0);
    cv::GaussianBlur(expected, expected, cv::Size(3, 3), 0);
    EXPECT_EQ(cv::norm(smoothed, expected, cv::NORM_INF), 0);

    cv::Mat ramp = (cv::Mat_<uint8_t>(1, 3) << 0, 128, 255);
    applyGamma(ramp, 2.0);
    EXPECT_EQ(ramp.at<uint8_t>(1), int((128 / 255.0) * (128 / 255.0) * 255.0));
    EXPECT_EQ(ramp.at<uint8_t>(2), 255);

    cv::Mat rows = (cv::Mat_<uint8_t>(3, 1) << 10, 99, 21);
    deinterlace(rows);
    EXPECT_EQ(rows.at<uint8_t>(1), 15);
}

}  // namespace
}  // namespace ZE
