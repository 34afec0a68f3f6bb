/*
 * Exercises a byte mask in which 255 marks searchable pixels and 0 excluded ones, kept at the
 * picture size shifted down by a level. Shapes are drawn into it, and the area they cover adds up
 * to a changed fraction. Reset() saves the current mask, fills it with a given value and clears
 * that fraction, so the saved copy is the state just before the last reset. The quadrilateral fill
 * is also checked pixel by pixel, against a distance computed here and against OpenCV's polygon
 * fill.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Tracker/ImageProcessing/zeDOZ_ExclusionMask.h"

namespace ZE {
namespace {

int zeros(const cv::Mat& image) { return int(image.total()) - cv::countNonZero(image); }

TEST(zeDOZ_ExclusionMask, CreatedAtTheLevelShiftAllSearchable) {
    zeDOZ_ExclusionMask mask;
    EXPECT_TRUE(mask.GetMask().empty());
    EXPECT_FALSE(mask.IsModified());
    mask.Create(320, 240, 2, true);
    EXPECT_EQ(mask.GetMask().size(), cv::Size(80, 60));
    // 320 and 240 shifted right by 2 give 80 x 60.
    EXPECT_EQ(cv::countNonZero(mask.GetMask() == 255), 80 * 60);
    EXPECT_EQ(mask.GetSavedCopy().size(), cv::Size(80, 60));
    EXPECT_EQ(mask.GetLevelShift(), 2);
}

TEST(zeDOZ_ExclusionMask, ResetSavesClearsTheFractionAndRectanglesAddTheirShare) {
    zeDOZ_ExclusionMask mask;
    mask.Create(100, 50, 0, true);
    // The arguments are two corners, and the returned area is the product of their differences, 10
    // * 5 = 50. That is less than the 66 pixels cleared, because the fill includes both corners.
    EXPECT_DOUBLE_EQ(mask.ExcludeRect(0, 0, 10, 5), 50.0);
    EXPECT_TRUE(mask.IsModified());
    EXPECT_DOUBLE_EQ(mask.GetChangedFraction(), 50.0 / 5000.0);
    // The filled rectangle includes both corners.
    EXPECT_EQ(zeros(mask.GetMask()), 11 * 6);

    mask.Reset(0);
    EXPECT_FALSE(mask.IsModified());
    EXPECT_EQ(mask.GetChangedFraction(), 0.0);
    EXPECT_EQ(zeros(mask.GetSavedCopy()), 11 * 6);
    EXPECT_EQ(cv::countNonZero(mask.GetMask()), 0);
    // The far corner lies one pixel beyond the mask on both axes; the fill is clipped, and the
    // area 100 * 50 makes the fraction exactly 1.
    mask.IncludeRect(0, 0, 100, 50);
    EXPECT_DOUBLE_EQ(mask.GetChangedFraction(), 1.0);
    EXPECT_EQ(cv::countNonZero(mask.GetMask()), 5000);
}

TEST(zeDOZ_ExclusionMask, EachResetSavesTheMaskOfTheFrameBeforeItAlone) {
    zeDOZ_ExclusionMask mask;
    mask.Create(100, 50, 0, true);
    mask.ExcludeRect(0, 0, 9, 4);
    mask.Reset(255);
    mask.ExcludeRect(50, 20, 59, 29);
    mask.Reset(255);
    // Only the second rectangle, 10 x 10 pixels with both corners, is in the copy; the 50 pixels
    // of the first were saved one reset earlier and have been replaced.
    EXPECT_EQ(zeros(mask.GetSavedCopy()), 100);
    EXPECT_EQ(mask.GetSavedCopy().at<uint8_t>(0, 0), 255);
    EXPECT_EQ(mask.GetSavedCopy().at<uint8_t>(25, 55), 0);
    EXPECT_EQ(zeros(mask.GetMask()), 0);
    // The two must have separate buffers, or filling the mask would overwrite what was just saved.
    EXPECT_NE(mask.GetMask().data, mask.GetSavedCopy().data);

    // A mask copied in at another size is saved at that size.
    mask.CopyFrom(cv::Mat(30, 40, CV_8UC1, cv::Scalar(0)));
    mask.Reset(255);
    EXPECT_EQ(mask.GetSavedCopy().size(), cv::Size(40, 30));
    EXPECT_EQ(zeros(mask.GetSavedCopy()), 40 * 30);
    EXPECT_EQ(mask.GetMask().size(), cv::Size(40, 30));
    EXPECT_EQ(zeros(mask.GetMask()), 0);
}

TEST(zeDOZ_ExclusionMask, QuadrilateralsClampToThePictureAndCountTheirArea) {
    zeDOZ_ExclusionMask mask;
    mask.Create(200, 100, 1, false);  // 100 x 50 bytes
    // Half outside on the left and top: only the clamped square 0..40 is cleared.
    const double area = mask.ExcludeQuad(-40, -40, 40, -40, 40, 40, -40, 40);
    // Excluded quadrilaterals are in picture pixels: 40 * 40 = 1600 of 200 * 100. At shift 1 the
    // cleared square ends at mask pixel 20, so (19, 19) is cleared and (21, 21) is not.
    EXPECT_NEAR(area, 1600.0, 1e-9);
    EXPECT_NEAR(mask.GetChangedFraction(), 1600.0 / 20000.0, 1e-12);
    EXPECT_EQ(mask.GetMask().at<uint8_t>(0, 0), 0);
    EXPECT_EQ(mask.GetMask().at<uint8_t>(19, 19), 0);
    EXPECT_EQ(mask.GetMask().at<uint8_t>(21, 21), 255);
    EXPECT_EQ(mask.GetMask().at<uint8_t>(5, 30), 255);

    // Included quadrilaterals are in mask pixels and count against the mask's size.
    mask.Reset(0);
    EXPECT_NEAR(mask.IncludeQuad(10, 10, 30, 10, 30, 20, 10, 20), 200.0, 1e-9);
    EXPECT_NEAR(mask.GetChangedFraction(), 200.0 / 5000.0, 1e-12);
    // Shows that the corners were not shifted: halved, the shape would end at row 10 and column 15
    // and miss this pixel.
    EXPECT_EQ(mask.GetMask().at<uint8_t>(15, 20), 255);
    EXPECT_EQ(mask.GetMask().at<uint8_t>(25, 20), 0);
}

TEST(zeDOZ_ExclusionMask, ADegenerateQuadrilateralAddsNothing) {
    zeDOZ_ExclusionMask mask;
    mask.Create(64, 64, 0, false);
    EXPECT_EQ(mask.IncludeQuad(5, 5, 5, 5, 5, 5, 5, 5), 0.0);
    // The corners alternate between two points, so the shape folds onto a line with no area.
    EXPECT_EQ(mask.ExcludeQuad(1, 1, 9, 9, 1, 1, 9, 9), 0.0);
    EXPECT_FALSE(std::isnan(mask.GetChangedFraction()));
    EXPECT_EQ(mask.GetChangedFraction(), 0.0);
}

TEST(zeDOZ_ExclusionMask, CombiningNeedsTheMaskSize) {
    zeDOZ_ExclusionMask mask;
    mask.Create(8, 4, 0, false);
    cv::Mat half(4, 8, CV_8UC1, cv::Scalar(0));
    half(cv::Rect(0, 0, 4, 4)).setTo(255);
    // Five rows against the mask's four: no pixel is combined, yet IsModified() is true
    // afterwards.
    mask.AndWith(cv::Mat(5, 8, CV_8UC1, cv::Scalar(0)));
    EXPECT_TRUE(mask.IsModified());
    EXPECT_EQ(cv::countNonZero(mask.GetMask()), 32);
    mask.AndWith(half);
    EXPECT_EQ(cv::countNonZero(mask.GetMask()), 16);
    mask.OrWith(cv::Mat(4, 8, CV_8UC1, cv::Scalar(255)));
    EXPECT_EQ(cv::countNonZero(mask.GetMask()), 32);
    mask.AndOf(half, cv::Mat(4, 8, CV_8UC1, cv::Scalar(0)));
    EXPECT_EQ(cv::countNonZero(mask.GetMask()), 0);
    // Three rows do not fit, so the mask keeps its zeros; had the images been combined, 16 pixels
    // would be set.
    mask.AndOf(half, cv::Mat(3, 8, CV_8UC1, cv::Scalar(255)));
    EXPECT_EQ(cv::countNonZero(mask.GetMask()), 0);

    // Copying an image into a mask without one makes it at shift 0; resizing is nearest.
    zeDOZ_ExclusionMask copy;
    copy.CopyFrom(half);
    EXPECT_EQ(copy.GetLevelShift(), 0);
    // Doubling both sides turns 16 set pixels into 64. Nearest sampling keeps the bytes at 0 or
    // 255, with no values between.
    copy.Resize(16, 8);
    EXPECT_EQ(copy.GetMask().size(), cv::Size(16, 8));
    EXPECT_EQ(cv::countNonZero(copy.GetMask()), 64);
}

// Signed distance of the point from the convex quadrilateral's outline: negative inside.
double signedDistance(const zeDOZ_ExclusionMask::Quad& q, double x, double y) {
    const double px[4] = {q.x0, q.x1, q.x2, q.x3}, py[4] = {q.y0, q.y1, q.y2, q.y3};
    double area = 0.0;
    // The shoelace sum is twice the signed area; only its sign is used, to make the result
    // independent of the corner order.
    for (int c = 0; c < 4; ++c) area += px[c] * py[(c + 1) % 4] - px[(c + 1) % 4] * py[c];
    const double orientation = area < 0.0 ? -1.0 : 1.0;
    // The largest distance over the edges decides: inside a convex shape all are negative and the
    // largest belongs to the nearest edge. For the rectangle 10..50 x 10..30 and the point (30,
    // 15) the edges give -5, -20, -15 and -20, so the result is -5.
    double distance = -1e30;
    for (int c = 0; c < 4; ++c) {
        const double ex = px[(c + 1) % 4] - px[c], ey = py[(c + 1) % 4] - py[c];
        const double length = std::hypot(ex, ey);
        // An edge between two equal corners has no direction and would divide by zero.
        if (length == 0.0) continue;
        distance = std::max(distance, -orientation * (ex * (y - py[c]) - ey * (x - px[c])) / length);
    }
    return distance;
}

TEST(zeDOZ_ExclusionMask, QuadrilateralFillsCoverTheShapeAndItsOutlineOnly) {
    const std::vector<zeDOZ_ExclusionMask::Quad> quads = {
        {10, 10, 50, 10, 50, 30, 10, 30},          // rectangle
        {60, 5, 95, 40, 60, 75, 25, 40},           // diamond, 45-degree edges
        {12, 8, 70, 14, 64, 70, 3, 55},            // a plane seen in perspective
        {3, 55, 64, 70, 70, 14, 12, 8},            // the same the other way round
        {0, 0, 100, 0, 100, 80, 0, 80},            // the whole mask, right and bottom edges one pixel beyond
        {-30, -20, 40, -5, 35, 50, -25, 45},       // partly outside on the left and top
        {20, 40, 90, 41, 90, 43, 20, 42},          // a sliver of shallow edges
        {40, 2, 42, 2, 47, 78, 45, 78},            // a sliver of steep edges
    };
    for (size_t i = 0; i < quads.size(); ++i) {
        SCOPED_TRACE(i);
        const zeDOZ_ExclusionMask::Quad& q = quads[i];
        zeDOZ_ExclusionMask mask;
        mask.Create(100, 80, 0, false);
        // A new mask is all 255, so it must be emptied before an included shape can be seen.
        mask.Reset(0);
        mask.IncludeQuad(q);
        cv::Mat library(80, 100, CV_8UC1, cv::Scalar(0));
        // The corners are whole numbers, so the conversion to int loses nothing.
        const cv::Point corners[4] = {{int(q.x0), int(q.y0)}, {int(q.x1), int(q.y1)}, {int(q.x2), int(q.y2)},
                                      {int(q.x3), int(q.y3)}};
        cv::fillConvexPoly(library, corners, 4, cv::Scalar(255));
        int differences = 0;
        for (int y = 0; y < 80; ++y) {
            for (int x = 0; x < 100; ++x) {
                const bool filled = mask.GetMask().at<uint8_t>(y, x) == 255;
                const double d = signedDistance(q, x, y);
                // Pixels more than 1 outside must stay empty and those at least 1 inside must be
                // filled. In the band between, either answer is accepted here, and only the count
                // of differences limits it.
                if (d <= -1.0) {
                    EXPECT_TRUE(filled) << x << "," << y;
                }
                if (d > 1.0) {
                    EXPECT_FALSE(filled) << x << "," << y;
                }
                differences += filled != (library.at<uint8_t>(y, x) == 255);
            }
        }
        // The library's fill differs only on a few outline pixels (it also redraws clipped edges).
        EXPECT_LE(differences, 16);
    }
}

}  // namespace
}  // namespace ZE
