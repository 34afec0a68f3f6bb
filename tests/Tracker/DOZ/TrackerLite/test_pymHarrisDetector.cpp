/*
 * Checks the corner detector against OpenCV's minimum-eigenvalue response and a plain reference
 * search, then against pictures whose corners are known. strictMaxima derives the expected
 * positions from a response image and positions reduces a detected set to the same form, so the
 * two compare as sets. A detection fills the set passed in and a response image kept in the
 * detector, and the tests read both. Later tests cover flat pictures, equal neighbours, rejected
 * regions, a mask and the values read from a tracking context.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/TrackerLite/pymHarrisDetector.h"
#include "Tracker/DOZ/TrackerLite/pymMatchObservation.h"
#include "Tracker/ImageProcessing/zeDOZ_ExclusionMask.h"
#include "Tracker/zeVisionTestImages.h"

namespace ZE {
namespace {

// Strict 3 x 3 maxima above the fraction of the strongest response, from border on.
std::set<std::pair<int, int>> strictMaxima(const cv::Mat& response, double quality, int border) {
    // The strongest response is sought two pixels inside the edge, so a high value in the outer
    // rim can't raise the threshold. The picture must be larger than 4 x 4 for the rectangle to
    // hold any pixel.
    double strongest = 0;
    cv::minMaxLoc(response(cv::Rect(2, 2, response.cols - 4, response.rows - 4)), nullptr, &strongest);
    const float threshold = float(strongest) * float(quality);
    std::set<std::pair<int, int>> maxima;
    // border must be at least 1, or the neighbour reads below leave the image. With 320 x 240 and
    // border 5, x runs from 5 to 314 and y from 5 to 234.
    for (int y = border; y < response.rows - border; ++y) {
        for (int x = border; x < response.cols - border; ++x) {
            const float r = response.at<float>(y, x);
            bool isMax = r > threshold;
            // Both loops stop at the first neighbour that isn't smaller. An equal neighbour also
            // ends the search, so a plateau yields no maximum.
            for (int dy = -1; dy <= 1 && isMax; ++dy)
                for (int dx = -1; dx <= 1 && isMax; ++dx)
                    if (dx != 0 || dy != 0) isMax = r > response.at<float>(y + dy, x + dx);
            if (isMax) maxima.insert({x, y});
        }
    }
    return maxima;
}

// Coordinates are cut to whole pixels, and records at the same pixel collapse into one entry, so
// the result can be smaller than Count().
std::set<std::pair<int, int>> positions(const pymMatchObservationSet& set) {
    std::set<std::pair<int, int>> out;
    for (int i = 0; i < set.Count(); ++i) out.insert({int(set[i].u), int(set[i].v)});
    return out;
}

TEST(pymHarrisDetector, ResponseIsOpenCvsMinimumEigenvalueTimesAConstant) {
    for (const auto& [name, image] : test::visionTestImages()) {
        pymHarrisDetector detector;
        pymMatchObservationSet set;
        detector.DetectOnLevel(image, nullptr, set, nullptr);
        cv::Mat reference;
        cv::cornerMinEigenVal(image, reference, 3, 3);
        double low, high;
        // The eigenvalue is quadratic in the gradients, so the ratio of the two gradient scales
        // enters squared. Grey values from 20 to 220 would give (255 / 200)^2, about 1.626.
        cv::minMaxLoc(image, &low, &high);
        // OpenCV scales 8-bit gradients by 1/255, the detector by 1/(high - low).
        const double ratio = std::pow(255.0 / (high - low), 2);
        double strongest;
        cv::minMaxLoc(reference, nullptr, &strongest);
        int compared = 0;
        // A 3 x 3 gradient summed over a 3 x 3 block reaches two pixels out, so nearer the edge
        // the values would depend on how the picture is extended.
        for (int y = 2; y < image.rows - 2; ++y) {
            for (int x = 2; x < image.cols - 2; ++x) {
                const double expected = reference.at<float>(y, x);
                // Weak responses are left out: dividing by a value near zero would magnify
                // rounding far beyond the relative tolerance of 1e-4.
                if (expected < 0.01 * strongest) continue;
                ASSERT_NEAR(detector.GetResponse().at<float>(y, x) / expected, ratio, 1e-4 * ratio)
                    << name << " at " << x << "," << y;
                ++compared;
            }
        }
        // Guards against passing with hardly any pixel compared.
        EXPECT_GT(compared, 1000) << name;
    }
}

TEST(pymHarrisDetector, FeaturesAreTheStrict3x3MaximaAbove1PercentStrongestFirst) {
    for (const auto& [name, image] : test::visionTestImages()) {
        pymHarrisDetector detector;  // quality 0.01, window 9: border 5
        // Lifts the default limit of 200, which would otherwise cut off the weaker maxima and make
        // the set comparison fail.
        detector.SetMaxFeatures(100000);
        pymMatchObservationSet set;
        const int count = detector.DetectOnLevel(image, nullptr, set, nullptr);
        EXPECT_EQ(count, set.Count());
        EXPECT_EQ(positions(set), strictMaxima(detector.GetResponse(), 0.01, 5)) << name;
        // Against OpenCV's own response the maxima agree but for float ties.
        cv::Mat reference;
        cv::cornerMinEigenVal(image, reference, 3, 3);
        const auto theirs = strictMaxima(reference, 0.01, 5);
        size_t shared = 0;
        // Counts how many of OpenCV's maxima were found as well. Extra features don't lower the
        // figure; they are caught by the exact comparison above.
        for (const auto& p : positions(set)) shared += theirs.count(p);
        EXPECT_GE(double(shared), 0.99 * double(theirs.size())) << name;
        for (int i = 1; i < set.Count(); ++i) ASSERT_GE(set[i - 1].response, set[i].response);
        for (int i = 0; i < set.Count(); ++i) {
            ASSERT_GE(set[i].u, 5);
            // 314 is 320 - 5 - 1, the last column inside the border; 234 follows in the same way
            // from 240 rows.
            ASSERT_LE(set[i].u, 314);
            ASSERT_GE(set[i].v, 5);
            ASSERT_LE(set[i].v, 234);
        }

        // Fewer allowed: the strongest of them.
        pymMatchObservationSet few;
        detector.SetMaxFeatures(10);
        EXPECT_EQ(detector.DetectOnLevel(image, nullptr, few, nullptr), 10);
        // Responses are compared, not positions, so features of equal strength may come in either
        // order.
        for (int i = 0; i < 10; ++i) EXPECT_EQ(few[i].response, set[i].response) << name;
    }
}

TEST(pymHarrisDetector, ASquareGivesFeaturesNearItsCornersOnly) {
    cv::Mat image(120, 160, CV_8UC1, cv::Scalar(20));
    // Both corner points belong to the filled rectangle, so the bright area is 60 x 40 pixels and
    // the four points listed below are its outermost pixels.
    cv::rectangle(image, cv::Point(50, 40), cv::Point(109, 79), cv::Scalar(220), cv::FILLED);
    pymHarrisDetector detector;
    pymMatchObservationSet set;
    ASSERT_GE(detector.DetectOnLevel(image, nullptr, set, nullptr), 4);
    const cv::Point corners[] = {{50, 40}, {109, 40}, {50, 79}, {109, 79}};
    std::set<int> seen;
    for (int i = 0; i < set.Count(); ++i) {
        // The corners lie far more than 6 pixels apart, so at most one can match. A stray feature
        // keeps -1 and fails the check below.
        int nearest = -1;
        for (int k = 0; k < 4; ++k)
            if (std::abs(set[i].u - corners[k].x) <= 3 && std::abs(set[i].v - corners[k].y) <= 3) nearest = k;
        EXPECT_NE(nearest, -1) << set[i].u << "," << set[i].v;
        seen.insert(nearest);
    }
    EXPECT_EQ(seen.size(), 4u);
    // The top-left corner's ring is brighter below right: orientation about pi / 4.
    for (int i = 0; i < set.Count(); ++i) {
        // Every corner was seen, so at least one feature gets here. Upper limits are enough,
        // because the other corners lie further right or further down.
        if (set[i].u <= 53 && set[i].v <= 43) {
            EXPECT_NEAR(set[i].orientation, M_PI / 4, 0.4);
        }
    }
}

TEST(pymHarrisDetector, FlatPicturesEqualNeighboursRegionsAndMasks) {
    pymHarrisDetector detector;
    pymMatchObservationSet set;
    set.AddPoint(1, 1);
    // In a flat picture high equals low, which leaves the scale 1 / (high - low) undefined. The
    // call has to return 0 and still empty the set.
    EXPECT_EQ(detector.DetectOnLevel(cv::Mat(60, 80, CV_8UC1, cv::Scalar(30)), nullptr, set, nullptr), 0);
    EXPECT_EQ(set.Count(), 0) << "the set is cleared";

    // Two equal neighbouring maxima: the strict test keeps neither.
    cv::Mat twin = cv::Mat::zeros(60, 80, CV_8UC1);
    twin(cv::Rect(30, 30, 2, 1)).setTo(255);
    detector.DetectOnLevel(twin, nullptr, set, nullptr);
    // Just the two bright pixels are ruled out; features elsewhere around them are allowed.
    for (int i = 0; i < set.Count(); ++i) EXPECT_FALSE(set[i].v == 30 && (set[i].u == 30 || set[i].u == 31));

    const cv::Mat image = test::blocksImage(cv::Size(320, 240), 9);
    set.AddPoint(7, 7);
    const int before = set.Count();
    // One region starts left of the image, one ends at column 350 of 320, and one has a negative
    // height. Unlike the flat picture, a rejected region leaves the set as it was.
    for (const cv::Rect& bad : {cv::Rect(-1, 0, 100, 100), cv::Rect(250, 0, 100, 100), cv::Rect(0, 0, 10, -2)}) {
        EXPECT_EQ(detector.DetectOnLevel(image, nullptr, set, &bad), 0);
        EXPECT_EQ(set.Count(), before);
    }
    // A region is searched at its offset and reported in image coordinates.
    const cv::Rect region(100, 60, 120, 100);
    // The region covers x 100 to 219 and y 60 to 159; less the border of 5, features lie within
    // 105 to 214 and 65 to 154. The point left at (7, 7) must be gone too.
    detector.DetectOnLevel(image, nullptr, set, &region);
    ASSERT_GT(set.Count(), 0);
    for (int i = 0; i < set.Count(); ++i) {
        EXPECT_TRUE(set[i].u >= 105 && set[i].u < 215 && set[i].v >= 65 && set[i].v < 155) << set[i].u << "," << set[i].v;
    }

    // The mask at shift 1: only features whose mask byte is set.
    zeDOZ_ExclusionMask mask;
    // At shift 1 a mask cell covers 2 x 2 pixels, so excluding mask columns 0 to 79 blocks x from
    // 0 to 159.
    mask.Create(320, 240, 1, false);
    mask.ExcludeRect(0, 0, 79, 119);  // the left half
    detector.DetectOnLevel(image, &mask, set, nullptr);
    ASSERT_GT(set.Count(), 0);
    for (int i = 0; i < set.Count(); ++i) EXPECT_GE(set[i].u, 160);
}

TEST(pymHarrisDetector, ConfigureReadsTheTargetsSections) {
    zecTrackingContext context;
    auto* target = new zecTargetConfig();
    target->GetInterestPointsConfig()->InterestPointsQuality = 0.05;
    target->GetInterestPointsConfig()->InterestPointsMaxNumber = 42;
    target->GetCorrelationConfig()->CorrelationWindowSize = 13;
    // The index matters, since Configure is asked for target 0 below.
    ASSERT_EQ(context.GetMultiTargetConfig()->AddTarget(target), 0);
    pymHarrisDetector detector;
    // The defaults are checked first and differ from the values set above, so a key that isn't
    // read shows up.
    EXPECT_EQ(detector.GetMaxFeatures(), 200);
    EXPECT_DOUBLE_EQ(detector.GetQuality(), 0.01);
    detector.Configure(context, 0);
    EXPECT_DOUBLE_EQ(detector.GetQuality(), 0.05);
    EXPECT_EQ(detector.GetMaxFeatures(), 42);
    EXPECT_EQ(detector.GetSuppressionWindow(), 13);
    // Nothing has been detected yet, so the response image already has its size before the first
    // picture arrives.
    EXPECT_EQ(detector.GetResponse().size(), cv::Size(320, 240));
    int rectangle[4] = {0, 0, 10, 10};
    pymMatchObservationSet set;
    EXPECT_EQ(detector.DetectInRegions(test::blocksImage(cv::Size(320, 240), 1), nullptr, set, rectangle), 0);
}

}  // namespace
}  // namespace ZE
