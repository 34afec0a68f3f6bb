/*
 * Checks the image helpers on small pictures whose results can be worked out by hand, and uses
 * OpenCV's own functions as the reference where they cannot. Several helpers are also given a
 * position or pixel format they must turn down; the tests then look at the return value, the
 * untouched pixels or the text on stderr. Each test builds its own images, so none depends on
 * another having run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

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
    // The start plus the patch size has to stay below the image size: 89 + 10 = 99 is copied,
    // while 90 + 10 = 100 is turned down, and so is a negative start. A refused patch keeps its
    // 7s.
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
    // A 5 x 5 patch reaches 2 pixels either side of its centre, so its corner comes from column 50
    // - 2 = 48 and row 40 - 2 = 38. at() takes the row first.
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
    // The float range is stretched to the byte range: the smallest value, 2, becomes black and the
    // largest, 4, white. A plain cast would have left 2 and 4.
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
    // Hue runs from 0 to 1 rather than in degrees, so a third of the circle is pure green, the
    // middle channel of a red-first result.
    EXPECT_EQ(hsvToRgb(1.0 / 3.0, 1.0, 1.0)[1], 255);
    // With no saturation the hue has no effect, and 0.5 x 255 = 127.5 is cut to 127, not rounded
    // up.
    EXPECT_EQ(hsvToRgb(0.5, 0.0, 0.5), cv::Vec3i(127, 127, 127));
}

TEST(zeImageUtilities, SmoothingGammaAndDeinterlacing) {
    cv::Mat image(40, 40, CV_8UC1);
    cv::randu(image, 0, 256);
    cv::Mat smoothed, expected;
    mcvSmooth(image, smoothed, kSmoothGaussian, 9);  // a 7 x 7 pass, then a 3 x 3 one
    cv::GaussianBlur(image, expected, cv::Size(7, 7), 0);
    // The two passes reach 3 + 1 = 4 pixels to each side, as far as a single 9 x 9 kernel would.
    cv::GaussianBlur(expected, expected, cv::Size(3, 3), 0);
    EXPECT_EQ(cv::norm(smoothed, expected, cv::NORM_INF), 0);

    cv::Mat ramp = (cv::Mat_<uint8_t>(1, 3) << 0, 128, 255);
    applyGamma(ramp, 2.0);
    // 128 x 128 / 255 is about 64.25, cut to 64.
    EXPECT_EQ(ramp.at<uint8_t>(1), int((128 / 255.0) * (128 / 255.0) * 255.0));
    EXPECT_EQ(ramp.at<uint8_t>(2), 255);

    cv::Mat rows = (cv::Mat_<uint8_t>(3, 1) << 10, 99, 21);
    deinterlace(rows);
    // The odd row is replaced by the mean of the rows above and below: (10 + 21) / 2 = 15.5, cut
    // to 15. Its own 99 plays no part.
    EXPECT_EQ(rows.at<uint8_t>(1), 15);
}

TEST(zeImageUtilities, GaussianDerivativesBordersAndPasting) {
    // On I = x^2 the second derivative across is about 2 times the sum of the
    // Gaussian weights (2 pi sigma^2), down it is about 0.
    cv::Mat square(41, 41, CV_32FC1);
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 41; ++x) square.at<float>(y, x) = float((x - 20) * (x - 20));
    const double sigma = 2.0, scale = 2.0 * M_PI * sigma * sigma;
    EXPECT_NEAR(mcvGaussianDerivative(square, 20, 20, 2, 0, sigma) / scale, 2.0, 0.05);
    EXPECT_NEAR(mcvGaussianDerivative(square, 20, 20, 0, 2, sigma) / scale, 0.0, 0.05);
    EXPECT_NEAR(mcvGaussianDerivative(square, 20, 20, 1, 1, sigma), 0.0, 1e-6);
    // The whole of stderr is compared below, so the capture has to start before the first refused
    // call, and the accepted float border must print nothing. The messages are expected in the
    // order of the calls.
    testing::internal::CaptureStderr();
    EXPECT_EQ(mcvGaussianDerivative(cv::Mat(5, 5, CV_64FC1), 2, 2, 2, 0, 1.0), 0.0);
    mcvSetBorder(square, 1, 0);  // float: accepted
    cv::Mat bytes(5, 5, CV_8UC1, cv::Scalar(9));
    mcvSetBorder(bytes, 1, 0);
    mcvAddBorder(bytes, 1);
    cv::Mat out;
    mcvSmooth(bytes, out, 1, 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "mcvGaussianDerivative: wrong image format.\nmcvSetBorder: wrong image format.\n"
              "Error when calling mcvAddBorder: image should be 32F\nmcvSmooth: only for CV_GAUSSIAN\n");
    EXPECT_EQ(bytes.at<uint8_t>(0, 0), 9);
    // This pixel held (7 - 20)^2 = 169 before the border was cleared.
    EXPECT_EQ(square.at<float>(0, 7), 0.f);

    cv::Mat shorts(6, 6, CV_16SC1, cv::Scalar(5));
    mcvSetBorder(shorts, 2, -3);
    EXPECT_EQ(shorts.at<int16_t>(1, 3), -3);
    EXPECT_EQ(shorts.at<int16_t>(2, 2), 5);
    cv::Mat floats(8, 8, CV_32FC1, cv::Scalar(1));
    floats(cv::Rect(2, 2, 4, 4)).setTo(3);
    mcvAddBorder(floats, 1);
    // Both points held 1 before the call, (0, 0) on the outermost ring and (1, 4) on the next.
    // Both must take the inner block's 3, so a border of 1 changes pixels two rings deep.
    EXPECT_EQ(floats.at<float>(0, 0), 3.f);
    EXPECT_EQ(floats.at<float>(1, 4), 3.f);

    cv::Mat canvas(4, 4, CV_8UC3, cv::Scalar(0, 0, 0));
    // Only 2 x 2 of the 3 x 3 patch fits at (2, 2); the rest is clipped, and the grey value goes
    // to all three channels.
    pasteImage(canvas, cv::Mat(3, 3, CV_8UC1, cv::Scalar(50)), 2, 2);
    EXPECT_EQ(canvas.at<cv::Vec3b>(3, 3), cv::Vec3b(50, 50, 50));
    EXPECT_EQ(canvas.at<cv::Vec3b>(1, 1), cv::Vec3b(0, 0, 0));
    // A height of -1 keeps the proportions: 240 x 160 / 320 = 120.
    EXPECT_EQ(resizeToWidth(cv::Mat(240, 320, CV_8UC1), 160, -1).size(), cv::Size(160, 120));

    std::srand(3);
    // Starting from 128 leaves room for a change of 9 in both directions, so clamping at 0 or 255
    // cannot distort the measured change.
    cv::Mat grey(20, 20, CV_8UC1, cv::Scalar(128));
    addNoiseBetween(grey, 5, 9);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const int change = std::abs(grey.at<uint8_t>(y, x) - 128);
            ASSERT_TRUE(change >= 5 && change <= 9) << change;
        }
}

}  // namespace
}  // namespace ZE
