// Where the sub-image window goes: the scan order over the cells, the half-cell
// pass and the centre visits, following a target, and re-centring.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Tracker/DOZ/Common/zeException.h"
#include "Tracker/Input/SubImage/zeDOZ_SubImage.h"

namespace ZE {
namespace {

using Corner = std::pair<int, int>;

// A 640 x 480 frame with 320 x 240 windows gives a grid of 2 x 2 cells with corners at 0 or 320
// and 0 or 240. The expected corners in the tests that use this helper rest on those numbers.
zeDOZ_SubImage scanner(bool subCell, bool centre, int inverted = 0, int mode = ZE_SUBIMAGE_FULL_SCAN) {
    zesSubImageSettings settings;
    settings.useSubImageMode = true;
    settings.scanningMode = mode;
    settings.processingWidth = 320;
    settings.processingHeight = 240;
    settings.subCellScanAvailable = subCell;
    settings.scanCenter = centre;
    settings.captureInverted = inverted;
    zeDOZ_SubImage subImage;
    subImage.Update(settings);
    subImage.SetImageSize(640, 480);
    return subImage;
}

// Runs the scan with tracking on and no target found, so the box arguments stay zero. The maximum
// corner is exclusive: minimum plus window size.
std::vector<Corner> scan(zeDOZ_SubImage& subImage, int frames) {
    std::vector<Corner> corners;
    for (int i = 0; i < frames; ++i) {
        subImage.NextWindow(true, false, 50, 50, 0, 0, 0, 0);
        EXPECT_EQ(subImage.m_iAbsoluteMinU + 320, subImage.m_iAbsoluteMaxU);
        EXPECT_EQ(subImage.m_iAbsoluteMinV + 240, subImage.m_iAbsoluteMaxV);
        corners.emplace_back(subImage.m_iAbsoluteMinU, subImage.m_iAbsoluteMinV);
    }
    return corners;
}

TEST(zeDOZ_SubImageScan, VisitsTheCellsInOrder) {
    struct Case {
        const char* name;
        bool subCell;
        bool centre;
        std::vector<Corner> windows;
    };
    // The scan steps on before it places a window, so the first one is (320, 0) and cell (0, 0)
    // comes last in the round. The half-cell pass has a single window, at (160, 120), since
    // another step of 320 would end at 800, beyond 640. The centre visit has the same corner, (640
    // - 320) / 2 and (480 - 240) / 2, so only its place in the sequence tells the two apart.
    const Case cases[] = {
        {"whole cells", false, false, {{320, 0}, {0, 240}, {320, 240}, {0, 0}, {320, 0}, {0, 240}}},
        {"with the half-cell pass",
         true,
         false,
         {{320, 0}, {0, 240}, {320, 240}, {0, 0}, {160, 120}, {320, 0}, {0, 240}, {320, 240}, {0, 0}, {160, 120}}},
        // The centre every m_lines (2) cells: two cells, the centre, two cells...
        {"with the centre", false, true, {{320, 0}, {0, 240}, {160, 120}, {320, 240}, {0, 0}, {160, 120}, {320, 0}}},
    };
    for (const Case& c : cases) {
        zeDOZ_SubImage subImage = scanner(c.subCell, c.centre);
        EXPECT_EQ(c.windows, scan(subImage, static_cast<int>(c.windows.size()))) << c.name;
        EXPECT_EQ(2, subImage.m_columns) << c.name;
        EXPECT_EQ(2, subImage.m_lines) << c.name;
    }
}

TEST(zeDOZ_SubImageScan, RangesLimitTheCellsAndTrackingRestartsTheScan) {
    zesSubImageSettings settings;
    settings.useSubImageMode = true;
    settings.scanningMode = ZE_SUBIMAGE_FULL_SCAN;
    settings.processingWidth = 200;
    settings.processingHeight = 100;
    settings.scanColumnRange[0] = 1;
    settings.scanColumnRange[1] = 2;  // columns 1 and 2 of four
    settings.scanLineRange[0] = 2;  // lines 2 up to the last (7 cells of 100 in 720)
    zeDOZ_SubImage subImage;
    subImage.Update(settings);
    subImage.SetImageSize(800, 720);
    subImage.NextWindow(true, false, 50, 50, 0, 0, 0, 0);
    EXPECT_EQ(Corner(400, 200), Corner(subImage.m_iAbsoluteMinU, subImage.m_iAbsoluteMinV));
    // The count is the end of the range, one past its last column, 2, and not the number of
    // columns scanned.
    EXPECT_EQ(3, subImage.m_columns);
    EXPECT_EQ(7, subImage.m_lines);
    subImage.NextWindow(true, false, 50, 50, 0, 0, 0, 0);
    EXPECT_EQ(Corner(200, 300), Corner(subImage.m_iAbsoluteMinU, subImage.m_iAbsoluteMinV));

    // A tracked target ends the scan; the next scan starts from its first cell.
    subImage.NextWindow(true, true, 50, 50, 100, 50, 100, 50);
    EXPECT_FALSE(subImage.m_scanReady);
    subImage.NextWindow(true, false, 50, 50, 0, 0, 0, 0);
    EXPECT_EQ(Corner(400, 200), Corner(subImage.m_iAbsoluteMinU, subImage.m_iAbsoluteMinV));
}

TEST(zeDOZ_SubImageFollow, MovesTowardsTheTargetBeyondADeadZoneAndUpToTheLargestShift) {
    struct Case {
        int inverted;
        int boxCentreU, boxCentreV;  // in window coordinates; the window centre is (160, 120)
        int maxShift;
        Corner moved;  // from (100, 100)
    };
    // The expected corner is (100, 100) plus the box centre minus (160, 120). The first two rows
    // show that the dead zone is judged on both axes together: 3 right is followed when the target
    // is also 10 up, but not when it is only 2 up. In the last row the shift of -520 would give
    // -420, which is limited to 0.
    const Case cases[] = {
        {0, 163, 110, 50, {103, 90}},  // 3 right, 10 up
        {0, 163, 118, 50, {100, 100}},  // 3 right, 2 up: inside the dead zone
        {0, 150, 120, 50, {90, 100}},  // 10 left
        {0, 190, 120, 5, {105, 100}},  // 30 right, at most 5
        {1, 160, 110, 50, {100, 110}},  // upside-down capture: above moves down
        {2, 170, 120, 50, {90, 100}},  // mirrored capture: right moves left
        {0, 160, -400, 1000, {100, 0}},  // kept inside the frame
    };
    for (const Case& c : cases) {
        zeDOZ_SubImage subImage = scanner(false, false, c.inverted);
        subImage.SetStatic(100, 100);
        // The fixed start mode puts the window at the static corner while tracking is off, yet
        // still lets it follow a target afterwards. That gives each case the same known start.
        subImage.m_mode = ZE_SUBIMAGE_INIT_FIXED;
        subImage.NextWindow(false, false, 0, 0, 0, 0, 0, 0);  // tracking off: at the corner
        ASSERT_EQ(Corner(100, 100), Corner(subImage.m_iAbsoluteMinU, subImage.m_iAbsoluteMinV));
        // The box is 40 x 20 around the case's centre, passed as its minimum corner, then its
        // maximum corner.
        subImage.NextWindow(true, true, c.maxShift, c.maxShift, c.boxCentreU - 20, c.boxCentreV - 10, c.boxCentreU + 20,
                            c.boxCentreV + 10);
        EXPECT_EQ(c.moved, Corner(subImage.m_iAbsoluteMinU, subImage.m_iAbsoluteMinV))
            << "inverted " << c.inverted << " box (" << c.boxCentreU << ", " << c.boxCentreV << ")";
    }
}

TEST(zeDOZ_SubImageFollow, ARecentredWindowStaysUntilADetectionFails) {
    zeDOZ_SubImage subImage = scanner(false, false);
    subImage.NextWindow(true, false, 50, 50, 0, 0, 0, 0);  // (320, 0)
    // 320 - 30 gives 290. 0 + 400 would end at 640, below the 480 lines, so the line becomes 239.
    subImage.Move(-30, 400);  // kept inside: one pixel short of the bottom edge
    EXPECT_EQ(Corner(290, 480 - 240 - 1), Corner(subImage.m_iAbsoluteMinU, subImage.m_iAbsoluteMinV));
    EXPECT_TRUE(subImage.m_recentred);
    subImage.NextWindow(true, false, 50, 50, 0, 0, 0, 0);
    EXPECT_EQ(Corner(290, 239), Corner(subImage.m_iAbsoluteMinU, subImage.m_iAbsoluteMinV));
    subImage.ClearRecentred();
    subImage.NextWindow(true, false, 50, 50, 0, 0, 0, 0);  // the scan goes on
    // (0, 240) is the cell after (320, 0): neither the move nor the frame spent on the re-centred
    // window advanced the scan.
    EXPECT_EQ(Corner(0, 240), Corner(subImage.m_iAbsoluteMinU, subImage.m_iAbsoluteMinV));
}

TEST(zeDOZ_SubImageFixed, ACornerOutsideTheFrameIsPulledBackAndABadFlipSettingThrows) {
    zeDOZ_SubImage subImage = scanner(false, false, 0, ZE_SUBIMAGE_FULL_FIXED);
    subImage.SetStatic(400, 300);
    subImage.NextWindow(true, false, 0, 0, 0, 0, 0, 0);
    // 400 + 320 and 300 + 240 both pass the frame's edges, so the corner becomes (319, 239). That
    // is one pixel less than the largest corner accepted as given, (320, 240), checked next.
    EXPECT_EQ(Corner(640 - 320 - 1, 480 - 240 - 1), Corner(subImage.m_iAbsoluteMinU, subImage.m_iAbsoluteMinV));
    subImage.SetStatic(320, 240);  // ends exactly at the edge: kept
    subImage.NextWindow(true, false, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(Corner(320, 240), Corner(subImage.m_iAbsoluteMinU, subImage.m_iAbsoluteMinV));

    zesSubImageSettings settings;
    settings.captureInverted = 4;
    try {
        subImage.Update(settings);
        // Reached only when Update returns normally, so a silently accepted flip value fails the
        // test.
        FAIL() << "no exception";
    } catch (const zecException& error) {
        EXPECT_STREQ("INTERNAL ERROR : on sub-image context update : value of the parameter 'inverted' is unsupported",
                     error.what());
    }
}

}  // namespace
}  // namespace ZE
