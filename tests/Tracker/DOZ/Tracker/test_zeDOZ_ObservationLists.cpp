// The observation lists of the pose minimisation: which feature points each fill
// takes (tables), what it writes of the point and of its match, the planes of the
// previous-frame matches, the inlier copy-back and the growth of the arrays.
#include "Tracker/DOZ/Tracker/zeDOZ_ObservationLists.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePoint.h"

namespace ZE {
namespace {

// One feature point of a table: its flags and which matches it has.
struct PointCase {
    bool valid, keyframeInlier, keyframeMatch, previousMatch;
};

// The current list (point i at (10 i, 10 i + 1)) and the matched list (match i with
// model point (i, 2 i, 3 i), image position (100 + i, 200 + i), weight 0.5 + i,
// plane normal (0, 0, 2) and constant -4).
class ObservationLists : public ::testing::Test {
protected:
    void fill(const std::vector<PointCase>& cases) {
        for (size_t n = 0; n < cases.size(); ++n) {
            const int32_t i = int32_t(n);
            zecDOZ_FeaturePoint& match = (*matches)[i];
            match.valid = true;
            match.X = i;
            match.Y = 2.0 * i;
            match.Z = 3.0 * i;
            match.x = 100.0 + i;
            match.y = 200.0 + i;
            match.weight = 0.5 + i;
            match.planeNormal[2] = 2.0;
            match.planeConstant = -4.0;
            zecDOZ_FeaturePoint& p = (*points)[i];
            p.x = 10.0 * i;
            p.y = 10.0 * i + 1.0;
            p.valid = cases[n].valid;
            p.keyframeInlier = cases[n].keyframeInlier;
            p.keyframeMatch = cases[n].keyframeMatch ? &match : nullptr;
            p.previousMatch = cases[n].previousMatch ? &match : nullptr;
        }
        points->SetCount(int32_t(cases.size()));
        matches->SetCount(int32_t(cases.size()));
    }
    // The observation carries point i's image position and match i's model point.
    static void expectPoints(const zecObservation2d3d& o, int32_t i) {
        EXPECT_EQ(o.u, 10.0 * i);
        EXPECT_EQ(o.v, 10.0 * i + 1.0);
        EXPECT_EQ(o.X, double(i));
        EXPECT_EQ(o.Y, 2.0 * i);
        EXPECT_EQ(o.Z, 3.0 * i);
    }
    std::unique_ptr<zecDOZ_FeaturePointList> points = std::make_unique<zecDOZ_FeaturePointList>();
    std::unique_ptr<zecDOZ_FeaturePointList> matches = std::make_unique<zecDOZ_FeaturePointList>();
    zeDOZ_ObservationLists lists;
};

// valid, keyframe inlier, keyframe match, previous match
const std::vector<PointCase> kPoints = {
    {true, true, true, true},     // 0: in every list
    {false, true, true, false},   // 1: invalid: a keyframe match but no keyframe inlier entry
    {true, false, true, false},   // 2: not an inlier
    {true, true, false, true},    // 3: an inlier flag without a match adds nothing to lists 0 and 3
    {false, false, false, false}, // 4: nothing
    {true, true, true, false},    // 5
    {false, false, false, true},  // 6: a previous match only
};

TEST_F(ObservationLists, EachFillTakesThePointsItsRuleNamesInTheirOrder) {
    fill(kPoints);
    lists.FillKeyframeMatches(*points);
    lists.FillPreviousFrameMatches(*points);
    lists.FillKeyframeInliers(*points);
    const struct {
        const char* list;
        int32_t count;
        const zecObservation2d3d* entries;
        std::vector<int32_t> taken;
    } expected[] = {
        {"keyframe matches", lists.KeyframeMatchCount(), lists.KeyframeMatches(), {0, 1, 2, 5}},
        {"previous-frame matches", lists.PreviousFrameMatchCount(), lists.PreviousFrameMatches(), {0, 3, 6}},
        {"keyframe inliers", lists.KeyframeInlierCount(), lists.KeyframeInliers(), {0, 5}},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.list);
        ASSERT_EQ(e.count, int32_t(e.taken.size()));
        for (size_t n = 0; n < e.taken.size(); ++n) expectPoints(e.entries[n], e.taken[n]);
    }
    for (size_t n = 0; n < expected[0].taken.size(); ++n) {
        EXPECT_EQ(lists.KeyframeMatches()[n].inlier, 1);
        EXPECT_EQ(lists.KeyframeMatches()[n].weight, 0.5 + expected[0].taken[n]) << "the match's weight";
    }
    lists.ResetCounts();
    EXPECT_EQ(lists.KeyframeMatchCount() + lists.PreviousFrameMatchCount() + lists.KeyframeInlierCount(), 0);
}

TEST_F(ObservationLists, PreviousFrameMatchesStandOnTheMatchesUnitPlanes) {
    fill({{true, false, false, true}, {true, false, false, true}, {true, false, false, true}});
    (*matches)[1].planeNormal[0] = 3.0;  // (3, 0, 4): length 5
    (*matches)[1].planeNormal[2] = 4.0;
    (*matches)[1].planeConstant = 10.0;
    (*matches)[2].planeNormal[2] = 0.0;  // no plane at all
    lists.FillPreviousFrameMatches(*points);
    ASSERT_EQ(lists.PreviousFrameMatchCount(), 3);
    const struct {
        double a, b, c, d;
        uint8_t used;
    } planes[] = {{0.0, 0.0, 1.0, -2.0, 1}, {0.6, 0.0, 0.8, 2.0, 1}, {0.0, 0.0, 0.0, 0.0, 0}};
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const zesTransferMatch& m = lists.PlaneMatches()[i];
        EXPECT_DOUBLE_EQ(m.a, planes[i].a);
        EXPECT_DOUBLE_EQ(m.b, planes[i].b);
        EXPECT_DOUBLE_EQ(m.c, planes[i].c);
        EXPECT_DOUBLE_EQ(m.d, planes[i].d);
        EXPECT_EQ(m.flag, planes[i].used);
        EXPECT_EQ(lists.PreviousFrameMatches()[i].inlier, planes[i].used);
        EXPECT_EQ(m.u, 10.0 * i);
        EXPECT_EQ(m.v, 10.0 * i + 1.0);
        EXPECT_EQ(m.x, 100.0 + i);
        EXPECT_EQ(m.y, 200.0 + i);
        EXPECT_EQ(m.weight, 0.5 + i);
        EXPECT_EQ(m.X, double(i));
        EXPECT_EQ(m.Z, 3.0 * i);
    }
}

TEST_F(ObservationLists, TheMinimisationsInlierMarksAreCopiedBackOntoThePlaneMatches) {
    fill({{true, false, false, true}, {true, false, false, true}, {true, false, false, true}});
    lists.FillPreviousFrameMatches(*points);
    const uint8_t marks[] = {0, 1, 0};
    for (int32_t i = 0; i < 3; ++i) lists.PreviousFrameMatches()[i].inlier = marks[i];
    lists.CopyBackInliers();
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(lists.PlaneMatches()[i].flag, marks[i]) << i;
}

TEST_F(ObservationLists, ArraysGrowToTheFeatureCountAndTheKLTListOnRequest) {
    std::vector<PointCase> many(1500, PointCase{true, true, true, true});
    fill(many);
    lists.FillKeyframeMatches(*points);
    lists.FillPreviousFrameMatches(*points);
    lists.FillKeyframeInliers(*points);
    EXPECT_EQ(lists.KeyframeMatchCount(), 1500);
    EXPECT_EQ(lists.PreviousFrameMatchCount(), 1500);
    EXPECT_EQ(lists.KeyframeInlierCount(), 1500);
    expectPoints(lists.KeyframeInliers()[1499], 1499);
    EXPECT_EQ(lists.PlaneMatches()[1499].c, 1.0);

    const struct {
        int32_t request, capacity;
    } klt[] = {{500, 1000}, {1000, 1000}, {2500, 2500}, {10, 2500}};
    for (const auto& k : klt) {
        lists.ReserveKLT(k.request);
        EXPECT_EQ(lists.KLTCapacity(), k.capacity) << k.request;
    }
}

}  // namespace
}  // namespace ZE
