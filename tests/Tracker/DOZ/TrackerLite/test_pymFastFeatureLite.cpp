/*
 * Tests a feature detector that spreads a limited number of FAST corners over grid cells and
 * pyramid levels, steering a threshold for each cell, and the observation set that receives them.
 * The fixture puts a target into a tracking context and configures the detector from it, which has
 * to happen before a scan. Pictures are black with a known number of isolated dots, so the
 * expected counts follow from simple arithmetic.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/TrackerLite/pymFastFeatureLite.h"
#include "Tracker/DOZ/TrackerLite/pymMatchObservation.h"
#include "Tracker/ImageProcessing/zeDOZ_ExclusionMask.h"
#include "Tracker/ImageProcessing/zePyramidLevels.h"

namespace ZE {
namespace {

// Isolated bright dots on black: each is exactly one FAST corner.
void addDots(cv::Mat& image, cv::Rect area, int count) {
    int placed = 0;
    // A spacing of 6 keeps neighbouring dots off each other's radius-3 ring. Rows fill from the
    // top until count is reached: a 100 x 100 area takes 15 dots per row, so 20 dots make one full
    // row and 5 more.
    for (int y = area.y + 5; y < area.y + area.height - 5 && placed < count; y += 6)
        for (int x = area.x + 5; x < area.x + area.width - 5 && placed < count; x += 6, ++placed)
            image.at<uint8_t>(y, x) = 200;
}

class FastFeatureLite : public ::testing::Test {
protected:
    void configure(int maximum, int cells, int levels, int width = 320, int height = 240) {
        auto* target = new zecTargetConfig();
        pymFastFeaturePointConfig& fast = *target->GetFastFeaturePointConfig();
        fast.InterestPointsMaxNumber = maximum;
        fast.NbOfSubdivision = cells;
        fast.PyramidLevelNumber = levels;
        fast.Threshold = 30;
        context.GetPreProcessingConfig()->ProcessingWidth = width;
        context.GetPreProcessingConfig()->ProcessingHeight = height;
        // The index returned here tells Configure which target to read, so the keys and the
        // processing size are filled in first. A second call in one test adds another target and
        // moves the detector to it.
        const int index = context.GetMultiTargetConfig()->AddTarget(target);
        detector.Configure(context, index);
    }
    zecTrackingContext context;
    pymFastFeatureLite detector;
    pymMatchObservationSet set;
};

TEST_F(FastFeatureLite, ConfigureTakesTheTargetsKeysAndTheProcessingGrid) {
    EXPECT_EQ(detector.GetMaxFeatures(), 150);
    configure(150, 4, 3);
    EXPECT_EQ(detector.GetCellsPerSide(), 4);
    EXPECT_EQ(detector.GetLevelCount(), 3);
    // Level 2 and cell 15 are the last of 3 levels and 16 cells, which shows that the configured
    // threshold reaches the far end of the table.
    EXPECT_EQ(detector.GetThreshold(2, 15), 30);
    EXPECT_EQ(detector.GetArcLength(), 9);
    // Column by column; the last width mod n columns belong to no cell.
    EXPECT_EQ(detector.GetCells()[1], cv::Rect(0, 60, 80, 60));
    EXPECT_EQ(detector.GetCells()[4], cv::Rect(80, 0, 80, 60));
    detector.SetGrid(322, 240, 9);
    EXPECT_EQ(detector.GetCellsPerSide(), 4);
    // Integer division truncates: 966 / 4 gives a left edge of 241, and 322 / 4 a width of 80.
    EXPECT_EQ(detector.GetCells()[15], cv::Rect(241, 180, 80, 60));  // 3 x 322 / 4
}

TEST_F(FastFeatureLite, ThresholdControllerSteps) {
    configure(150, 1, 1);
    detector.SetThresholdBounds(15, 40);
    // 40 too many: +2, +2, +3 as the integral grows.
    const int expected[] = {32, 34, 37, 40, 40};
    for (int frame = 0; frame < 5; ++frame) {
        // Wanted 10, found 50: too many corners raise the threshold, until it stops at the upper
        // bound of 40.
        detector.UpdateThreshold(0, 0, 10, 50);
        EXPECT_EQ(detector.GetThreshold(0, 0), expected[frame]) << frame;
    }
    EXPECT_EQ(detector.GetErrorIntegral()[0][0], 0.0) << "the bound resets the integral";
    detector.SetThreshold(0, 0, 16);
    // None found of 200 wanted pulls the threshold down, but no further than the lower bound of
    // 15.
    detector.UpdateThreshold(0, 0, 200, 0);
    EXPECT_EQ(detector.GetThreshold(0, 0), 15);
}

TEST_F(FastFeatureLite, ThinningKeepsAnEvenSpread) {
    FastCorner corners[20];
    for (int i = 0; i < 20; ++i) corners[i] = FastCorner{i, 0, 0, 0.0};
    ASSERT_EQ(pymFastFeatureLite::ThinEvenly(corners, 20, 9), 9);
    // Entry i comes from i * 20 / 9 rounded down: i = 5 gives 100 / 9 = 11. The source never lies
    // before its destination, so thinning can work in place.
    const int kept[] = {0, 2, 4, 6, 8, 11, 13, 15, 17};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(corners[i].x, kept[i]) << i;
    EXPECT_EQ(pymFastFeatureLite::ThinEvenly(corners, 9, 0), 0);
    EXPECT_EQ(pymFastFeatureLite::ThinEvenly(corners, 9, 12), 9);
}

TEST_F(FastFeatureLite, CellsShareTheShortfallOfTheOthers) {
    configure(40, 2, 1, 200, 200);  // share 10 per cell of 100 x 100
    cv::Mat image = cv::Mat::zeros(200, 200, CV_8UC1);
    addDots(image, cv::Rect(0, 0, 100, 100), 20);    // cell 0
    addDots(image, cv::Rect(0, 100, 100, 100), 8);   // cell 1
    addDots(image, cv::Rect(100, 0, 100, 100), 8);   // cell 2
    addDots(image, cv::Rect(100, 100, 100, 100), 8); // cell 3
    // The first cell may keep 10 + 3 x 2: 16.
    EXPECT_EQ(detector.DetectOnLevel(image, nullptr, set, nullptr), 16 + 24);
    EXPECT_EQ(detector.GetCellCounts()[0], 16);
    int inFirst = 0;
    for (int i = 0; i < set.Count(); ++i) {
        EXPECT_EQ(set[i].u, std::floor(set[i].u));
        EXPECT_EQ(set[i].level, 1.0);
        inFirst += set[i].u < 100 && set[i].v < 100;
    }
    EXPECT_EQ(inFirst, 16);

    // A region's right and bottom bounds are inclusive.
    set.Clear();
    // A maximum of 1000 rules out thinning, so only the region decides the count.
    configure(1000, 1, 1, 200, 200);
    cv::Mat one = cv::Mat::zeros(200, 200, CV_8UC1);
    addDots(one, cv::Rect(0, 0, 200, 200), 200);
    // With exclusive bounds only columns 5 and 11 of row 5 would remain, 2 dots instead of 6.
    const cv::Rect region(5, 5, 12, 6);  // dots at 5, 11, 17 across and 5, 11 down
    detector.DetectOnLevel(one, nullptr, set, &region);
    EXPECT_EQ(set.Count(), 6);
}

TEST_F(FastFeatureLite, PyramidLevelsAimAtHalvingTargetsAndReadTheMaskBelow) {
    configure(40, 1, 4, 320, 240);
    zecPyramidLevels pyramid;
    pyramid.Allocate(320, 240, 3);
    // The levels hold 100, 100 and 20 dots, more than the 40, 20 and 10 expected, so the targets
    // set the counts and not the pictures.
    for (int i = 1; i <= 3; ++i) addDots(pyramid.level[size_t(i)], cv::Rect(0, 0, 320 >> i, 240 >> i), 100);
    const cv::Mat level0 = cv::Mat::zeros(240, 320, CV_8UC1);
    EXPECT_EQ(detector.Detect(level0, &pyramid, nullptr, set, nullptr), 40 + 20 + 10);
    std::map<double, int> perLevel;
    for (int i = 0; i < set.Count(); ++i) ++perLevel[set[i].level];
    // Observations count levels from 1 for full resolution.
    EXPECT_EQ(perLevel[1.0], 0);
    EXPECT_EQ(perLevel[2.0], 40);
    EXPECT_EQ(perLevel[3.0], 20);
    EXPECT_EQ(perLevel[4.0], 10);

    // A full-resolution mask excluding the left half excludes it on every level.
    zeDOZ_ExclusionMask mask;
    mask.Create(320, 240, 0, false);
    mask.ExcludeRect(0, 0, 159, 239);
    set.Clear();
    detector.Detect(level0, &pyramid, &mask, set, nullptr);
    ASSERT_GT(set.Count(), 0);
    for (int i = 0; i < set.Count(); ++i) {
        // Scales the position back to full resolution: u = 41 on observation level 3 becomes 41 x
        // 4 = 164, right of the excluded half.
        EXPECT_GE(std::ldexp(set[i].u, int(set[i].level) - 1), 160) << set[i].u << " level " << set[i].level;
    }
    // Scanning the levels changes the mask's shift; the caller must get it back unchanged to use
    // the mask again.
    EXPECT_EQ(mask.GetLevelShift(), 0) << "restored";
}

TEST_F(FastFeatureLite, RegionsAreClippedToThePicture) {
    configure(150, 1, 1, 100, 100);
    cv::Mat image = cv::Mat::zeros(100, 100, CV_8UC1);
    addDots(image, cv::Rect(0, 0, 100, 100), 1000);
    // Left, top, right and bottom. The clipped values are written back into the caller's array.
    int rectangle[4] = {-10, -10, 30, 200};
    const int count = detector.DetectInRegions(image, nullptr, set, rectangle);
    EXPECT_EQ(rectangle[0], 0);
    EXPECT_EQ(rectangle[3], 99);
    EXPECT_EQ(count, set.Count());
    // Column 29 is inside the right bound of 30 but is not counted; its ring would reach column
    // 32.
    EXPECT_EQ(count, 4 * 15);  // columns 5, 11, 17, 23 of rows 5 .. 89
}

TEST(pymMatchObservationSet, GrowsKeepsRecordsAndSorts) {
    pymMatchObservationSet set(2);
    set.AddPoint(1, 2).response = 0.5f;
    set.AddPoint3D(3, 4, 5, 6, 7).response = 2.0f;
    set.AddPoint(8, 9).response = 1.0f;
    EXPECT_EQ(set.Count(), 3);
    // The third record exceeds the initial capacity of 2 and makes the set grow.
    EXPECT_EQ(set.Capacity(), 4);
    EXPECT_EQ(set[1].Z, 7.0);
    EXPECT_EQ(set[0].weight, 1.0);
    EXPECT_EQ(set[0].state, -1);
    // Strongest first: responses 2.0, 1.0, 0.5 put u in the order 3, 8, 1.
    set.SortByResponse();
    EXPECT_EQ(set[0].u, 3.0);
    EXPECT_EQ(set[2].u, 1.0);
    set.RemoveAt(0);
    EXPECT_EQ(set.Count(), 2);
    EXPECT_EQ(set[0].u, 8.0);
    set.Clear();
    // Slot 0 last held the record with response 1.0, and Clear resets only the count. Code that
    // adds points must therefore set the fields it relies on.
    EXPECT_EQ(set.AddPoint(0, 0).response, 1.0f) << "a reused record keeps its other fields";
    set.SetCount(9);
    // Setting the count directly must also make room, with at least one slot to spare.
    EXPECT_GT(set.Capacity(), 9);
}

}  // namespace
}  // namespace ZE
