/*
 * Checks a grid that files match observations into cells by position and then lists or selects
 * them cell by cell. Fill() starts from an empty grid, writes the cell of each point back into the
 * point and keeps pointers into the caller's array, so that array has to stay in place while the
 * grid is read. The sorting and selection tests depend on this: they call Fill() first and then
 * compare the order in which points come out.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Tracker/DOZ/TrackerLite/zecCellGrid.h"

namespace ZE {
namespace {

// The position is given at the point's own level; Fill() multiplies it by level to get full
// resolution.
pymMatchObservation at(double u, double v, double level = 1.0, float response = 0.0f) {
    pymMatchObservation o;
    o.u = u;
    o.v = v;
    o.level = level;
    o.response = response;
    return o;
}

TEST(CellGrid, FilesPointsAtTheirFullResolutionCellAndClampsOutsiders) {
    struct Case {
        double u, v, level;
        int column, row;
    };
    // 320 x 240 in 4 x 3 cells of 80 x 80.
    const std::vector<Case> cases = {
        {0.0, 0.0, 1, 0, 0},     {79.9, 79.9, 1, 0, 0},
        {80.0, 80.0, 1, 1, 1},   {319.5, 239.5, 1, 3, 2},  // the last half pixel is still inside
        {320.0, 240.0, 1, 3, 2},  // on the far edge: clamped
        {45.0, 30.0, 2, 1, 0},  // 90, 60 at full resolution
        {-90.0, -90.0, 1, 0, 0},  // before the first cell: clamped too
    };
    std::vector<pymMatchObservation> points;
    for (const Case& c : cases) points.push_back(at(c.u, c.v, c.level));
    zecCellGrid grid(320, 240, 4, 3, 30);
    testing::internal::CaptureStdout();
    grid.Fill(points.data(), int(points.size()), false);
    // One line is printed for each coordinate out of range, column before row: 320 / 80 = 4 and
    // 240 / 80 = 3, then -90 / 80 = -1.125, cut to -1, twice.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "pbm with cells : 4 \npbm with cells : 3 \npbm with cells : -1 \npbm with cells : -1 \n");
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(points[i].cellColumn, cases[i].column);
        EXPECT_EQ(points[i].cellRow, cases[i].row);
    }
    // These are the points 0, 1 and 6; the last was clamped into this cell from outside.
    EXPECT_EQ(grid.GetCount(0, 0), 3);
    EXPECT_EQ(grid.GetCount(3, 2), 2);
    EXPECT_EQ(grid.GetPoint(3, 2, 1), &points[4]);
    EXPECT_EQ(grid.GetTotalCount(), 7);
    EXPECT_EQ(grid.GetNonEmptyCellCount(), 4);
}

TEST(CellGrid, LevelOneOnlyStillCountsOtherLevelsInTheReferencePoint) {
    std::vector<pymMatchObservation> points = {at(10, 20), at(50, 40, 2.0)};
    zecCellGrid grid(320, 240, 4, 3, 30);
    grid.Fill(points.data(), 2, true);
    // The reference point is the mean position at full resolution: (10 + 100) / 2 = 55 and (20 +
    // 80) / 2 = 50. The second point counts here although the flag keeps it out of the cells.
    EXPECT_DOUBLE_EQ(grid.GetReferenceX(), 55.0);
    EXPECT_DOUBLE_EQ(grid.GetReferenceY(), 50.0);
    EXPECT_EQ(grid.GetCount(1, 0), 0);
    EXPECT_EQ(grid.GetCount(0, 0), 1);
    EXPECT_EQ(grid.GetNonEmptyCellCount(), 1);
}

TEST(CellGrid, CellsGrowPastTheirCapacityAndRefillFromScratch) {
    std::vector<pymMatchObservation> points(100, at(5, 5));
    zecCellGrid grid(320, 240, 4, 3, 30);
    grid.Fill(points.data(), 100, false);
    ASSERT_EQ(grid.GetCount(0, 0), 100);
    for (int k = 0; k < 100; ++k) EXPECT_EQ(grid.GetPoint(0, 0, k), &points[size_t(k)]);
    grid.Fill(points.data(), 3, false);
    EXPECT_EQ(grid.GetCount(0, 0), 3);
}

TEST(CellGrid, FirstSecondAndSortedPoints) {
    std::vector<pymMatchObservation> points = {at(5, 5, 1, 1.0f), at(6, 6, 1, 3.0f), at(7, 7, 1, 3.0f),
                                               at(100, 5, 1, 2.0f), at(5, 100, 1, 9.0f)};
    // The capacity of 2 is less than the three points that fall into cell (0, 0), so sorting also
    // has to work on a cell that has grown.
    zecCellGrid grid(320, 240, 4, 3, 2);
    grid.Fill(points.data(), 5, false);
    grid.SortCellsByScore();
    // Strongest first; of equal responses the earlier stays first.
    EXPECT_EQ(grid.GetPoint(0, 0, 0), &points[1]);
    EXPECT_EQ(grid.GetPoint(0, 0, 1), &points[2]);
    EXPECT_EQ(grid.GetPoint(0, 0, 2), &points[0]);
    std::vector<pymMatchObservation*> out;
    // Cells listed column by column: (0,0), (0,1), (1,0).
    ASSERT_EQ(grid.GetFirstPoints(out), 3);
    EXPECT_EQ(out, (std::vector<pymMatchObservation*>{&points[1], &points[4], &points[3]}));
    // Cells with a single point contribute nothing here, which leaves only (0, 0).
    ASSERT_EQ(grid.GetSecondPoints(out), 1);
    EXPECT_EQ(out[0], &points[2]);
}

TEST(CellGrid, ListSelectableTakesSelectedLevelOnePointsRoundRobin) {
    std::vector<pymMatchObservation> points = {at(5, 5), at(6, 6), at(7, 7), at(100, 5), at(101, 5, 2.0)};
    for (auto& p : points) p.selected = 1;
    points[1].selected = 0;
    zecCellGrid grid(320, 240, 4, 3, 30);
    grid.Fill(points.data(), 5, false);
    std::vector<pymMatchObservation*> out;
    EXPECT_EQ(grid.ListSelectable(out, 10), 3);
    // Point 1 is not selected and point 4 is at level 2, so both are passed over. The first round
    // takes points 0 and 3 from their cells, the second takes point 2.
    EXPECT_EQ(out, (std::vector<pymMatchObservation*>{&points[0], &points[3], &points[2]}));
    EXPECT_EQ(grid.ListSelectable(out, 2), 2);
}

TEST(CellGrid, SelectByLevelRoundRobinOverFewCells) {
    // Cells with 5, 1 and 1 points: one from each, then the rest of the first.
    std::vector<pymMatchObservation> points = {at(1, 1), at(2, 2),   at(3, 3),  at(4, 4),
                                               at(5, 5), at(100, 1), at(200, 1)};
    zecCellGrid grid(320, 240, 4, 3, 30);
    grid.Fill(points.data(), 7, false);
    std::vector<int32_t> out;
    EXPECT_EQ(grid.SelectByLevel(7, out, 1.0), 7);
    // The results are indices into the array given to Fill(), not pointers.
    EXPECT_EQ(out, (std::vector<int32_t>{0, 5, 6, 1, 2, 3, 4}));
    EXPECT_EQ(grid.SelectByLevel(0, out, 1.0), 0);
    // No point at that level: nothing, and no endless pass.
    EXPECT_EQ(grid.SelectByLevel(7, out, 2.0), 0);
}

TEST(CellGrid, SelectByLevelStepsOverManyCells) {
    // 100 cells of one point each; 10 wanted: cells 0, 11, 22, ... first.
    std::vector<pymMatchObservation> points;
    for (int i = 0; i < 100; ++i) points.push_back(at(i * 10 + 5, 5));
    zecCellGrid grid(1000, 10, 100, 1, 30);
    grid.Fill(points.data(), 100, false);
    std::vector<int32_t> out;
    ASSERT_EQ(grid.SelectByLevel(10, out, 1.0), 10);
    // The step of 11 gives nine indices up to 88; the tenth comes from a new pass that starts at
    // cell 1.
    EXPECT_EQ(out, (std::vector<int32_t>{0, 11, 22, 33, 44, 55, 66, 77, 88, 1}));
}

TEST(CellGrid, AddPointFilesUnscaledPositions) {
    zecCellGrid grid(900, 599, 30, 19, 30);
    pymMatchObservation p = at(450, 300, 3.0);
    grid.AddPoint(&p);
    // Cells are 30 wide, so 450 / 30 = 15. Multiplied by level 3 the position would be 1350,
    // beyond the grid.
    EXPECT_EQ(p.cellColumn, 15);
    EXPECT_EQ(p.cellRow, 9);
    EXPECT_EQ(grid.GetCount(15, 9), 1);
    EXPECT_EQ(grid.GetTotalCount(), 1);
    // AddPoint() raises the cell's count and the total, but not the number of non-empty cells.
    EXPECT_EQ(grid.GetNonEmptyCellCount(), 0);
}

}  // namespace
}  // namespace ZE
