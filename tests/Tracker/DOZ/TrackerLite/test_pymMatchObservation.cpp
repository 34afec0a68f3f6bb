// The light tracker's match record and set: copying, growth, removal, resets and
// the flagged and linked copies.

#include <gtest/gtest.h>

#include "Tracker/DOZ/TrackerLite/pymMatchObservation.h"

namespace ZE {
namespace {

cv::Mat patch(int size, uint8_t value) { return cv::Mat(size, size, CV_8UC1, cv::Scalar(value)); }

TEST(pymMatchObservation, AssignmentCopiesAllButTheMatchResultsAndDeepCopiesPatches) {
    pymMatchObservation a;
    // The best score, marker and matched position are the match results that assignment leaves
    // out; the other fields set here are copied.
    a.used = true, a.u = 3, a.v = 4, a.X = 1, a.bestScore = 0.9, a.marker = 1, a.matchedU = 5, a.matchedV = 6;
    a.state = 2, a.index = 7, a.response = 2.5f, a.kltLevel = 2;
    a.patches[0] = patch(8, 10);
    a.patches[1] = patch(4, 20);
    pymMatchObservation b;
    // Values that differ from a's, so that copying any of them by mistake would be noticed.
    b.bestScore = -2.0, b.marker = 0, b.matchedU = -1, b.matchedV = -1;
    b.patches[0] = patch(8, 0);           // same size as a's: reused
    const uint8_t* reused = b.patches[0].data;
    b.patches[2] = patch(6, 30);          // no source patch: kept
    b = a;
    EXPECT_TRUE(b.used);
    EXPECT_EQ(b.u, 3.0);
    EXPECT_EQ(b.state, 2);
    EXPECT_EQ(b.index, 7);
    EXPECT_EQ(b.response, 2.5f);
    EXPECT_EQ(b.kltLevel, 2);
    EXPECT_EQ(b.bestScore, -2.0);
    EXPECT_EQ(b.marker, 0);
    EXPECT_EQ(b.matchedU, -1.0);
    EXPECT_EQ(b.matchedV, -1.0);
    EXPECT_EQ(b.patches[0].data, reused);
    // b had no patch here, so it gets a buffer of its own and doesn't share a's.
    EXPECT_NE(b.patches[1].data, a.patches[1].data);
    // The comparison marks each pixel that isn't 20, so a count of 0 means the whole patch
    // matches.
    EXPECT_EQ(cv::countNonZero(b.patches[1] != 20), 0);
    EXPECT_EQ(cv::countNonZero(b.patches[2] != 30), 0);
    // Writing to the copy shows that the reused buffer is separate from the source's as well.
    b.patches[0].setTo(99);
    EXPECT_EQ(cv::countNonZero(a.patches[0] != 10), 0);
}

TEST(pymMatchObservationSet, GrowthKeepsRecordsAndPatches) {
    pymMatchObservationSet set(200);
    for (int i = 0; i < 200; ++i) {
        // The reference is used before the next AddPoint, which may grow the storage.
        pymMatchObservation& r = set.AddPoint(i, 2 * i);
        r.patches[0] = patch(5, uint8_t(i));
        r.bestScore = i;
    }
    EXPECT_EQ(set.Capacity(), 200);
    // The 201st record exceeds the capacity, which doubles from 200 to 400.
    set.AddPoint(1000, 1000);
    EXPECT_EQ(set.Capacity(), 400);
    EXPECT_EQ(set.Count(), 201);
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(set[i].u, i);
        // Growth has to keep the score too, although plain assignment between records leaves it
        // out.
        ASSERT_EQ(set[i].bestScore, i);
        ASSERT_EQ(set[i].patches[0].at<uint8_t>(2, 2), uint8_t(i));
    }
}

TEST(pymMatchObservationSet, RemovalKeepsOrderAndLowersIndices) {
    pymMatchObservationSet set(4);
    for (int i = 0; i < 5; ++i) {
        pymMatchObservation& r = set.AddPoint(i, 0);
        r.index = i;
        r.used = i % 2 == 0;
    }
    // Records 1 to 4 move down one place and their index drops by one, so the record with u = 1
    // now has index 0.
    set.RemoveAt(0);
    ASSERT_EQ(set.Count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(set[i].u, i + 1);
        EXPECT_EQ(set[i].index, i);
    }
    // Positions outside the count are ignored, both below zero and past the end.
    set.RemoveAt(-1);
    set.RemoveAt(9);
    EXPECT_EQ(set.Count(), 4);
    set.RemoveUnselected();  // keeps the former records 2 and 4
    ASSERT_EQ(set.Count(), 2);
    EXPECT_EQ(set[0].u, 2.0);
    EXPECT_EQ(set[1].u, 4.0);
    set.RemoveLast();
    set.RemoveLast();
    // Two records were left, so this third call meets an empty set and must do nothing.
    set.RemoveLast();
    EXPECT_EQ(set.Count(), 0);
}

TEST(pymMatchObservationSet, ClearReusesRecordsAndDropsTheStatisticsFlag) {
    pymMatchObservationSet set(2);
    set.AddPoint3D(1, 2, 3, 4, 5).orientation = 0.5;
    set.statisticsComputed = true;
    set.Clear();
    EXPECT_EQ(set.Count(), 0);
    EXPECT_FALSE(set.statisticsComputed);
    pymMatchObservation& r = set.AddPoint(5, 7);
    EXPECT_EQ(&r, &set[0]);
    EXPECT_EQ(r.u, 5.0);
    EXPECT_EQ(r.v, 7.0);
    // AddPoint writes the position but keeps the old record's other fields, here X and
    // orientation. Callers must set whatever else they rely on.
    EXPECT_EQ(r.X, 3.0);
    EXPECT_EQ(r.orientation, 0.5);
}

TEST(pymMatchObservationSet, SetAtGrowsAndTakesTheRecordIntoTheCount) {
    pymMatchObservationSet set(2);
    set.SetPointAt(0, 1, 1, 0, 0, 0);
    EXPECT_EQ(set.Count(), 1);
    pymMatchObservation r;
    r.u = 9;
    // Writing at index 5 grows the capacity beyond 2 and raises the count to 6, so records 1 to 4
    // are counted without having been written.
    set.SetAt(5, r);
    EXPECT_GE(set.Capacity(), 6);
    EXPECT_EQ(set.Count(), 6);
    EXPECT_EQ(set[5].u, 9.0);
    // Index 2 is already within the count, so the record is overwritten and the count stays 6.
    set.SetPointAt(2, 4, 4, 1, 2, 3);
    EXPECT_EQ(set.Count(), 6);
    EXPECT_EQ(set[2].Z, 3.0);
}

TEST(pymMatchObservationSet, Resets) {
    pymMatchObservationSet set(4);
    pymMatchObservation other;
    for (int i = 0; i < 3; ++i) {
        pymMatchObservation& r = set.AddPoint(i, i);
        r.bestScore = 0.8, r.model = &other, r.used = true, r.source = &other, r.weight = 0.3, r.marker = 1;
        r.state = 2;
    }
    // Index 3 is reachable because the capacity is 4, though the count is 3.
    set[3].used = true;  // beyond the count: untouched
    // Clears the score, model and used flag but keeps the source link and weight, which ResetAll
    // below also returns to their defaults.
    set.ResetMatches();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(set[i].bestScore, -2.0);
        EXPECT_EQ(set[i].model, nullptr);
        EXPECT_FALSE(set[i].used);
        EXPECT_EQ(set[i].source, &other);
        EXPECT_EQ(set[i].weight, 0.3);
    }
    set.ResetAll();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(set[i].source, nullptr);
        EXPECT_EQ(set[i].weight, 1.0);
        EXPECT_EQ(set[i].marker, 0);
        EXPECT_EQ(set[i].state, -1);
    }
    EXPECT_TRUE(set[3].used);
}

TEST(pymMatchObservationSet, SortByResponseIsDecreasing) {
    pymMatchObservationSet set(4);
    // The score is stored as u too, which shows that whole records move and not just the
    // responses.
    for (float score : {1.0f, 3.0f, 2.0f}) set.AddPoint(score, 0).response = score;
    set.SortByResponse();
    EXPECT_EQ(set[0].response, 3.0f);
    EXPECT_EQ(set[1].response, 2.0f);
    EXPECT_EQ(set[2].response, 1.0f);
    EXPECT_EQ(set[0].u, 3.0);
}

TEST(pymMatchObservationSet, CopyFlaggedTakesTheUsedRecords) {
    pymMatchObservationSet src(8), dst(2);
    for (int i = 0; i < 6; ++i) src.AddPoint(i, 0).used = i >= 3;
    src.statisticsComputed = true;
    // Records 3, 4 and 5 are used; they are packed to the front of dst, which must grow from 2.
    // The statistics flag comes along.
    dst.CopyFlagged(src);
    ASSERT_EQ(dst.Count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(dst[i].u, i + 3);
    EXPECT_TRUE(dst.statisticsComputed);
    for (int i = 0; i < 6; ++i) src[i].used = false;
    // With nothing flagged the result is empty: the copy replaces the former contents and doesn't
    // append.
    dst.CopyFlagged(src);
    EXPECT_EQ(dst.Count(), 0);
}

TEST(pymMatchObservationSet, LinkedCopiesShareThePatchesSafely) {
    pymMatchObservationSet src(4), dst(1);
    for (int i = 0; i < 3; ++i) {
        pymMatchObservation& r = src.AddPoint(i, 0);
        r.patches[0] = patch(6, uint8_t(10 + i));
        r.bestScore = 0.5;
    }
    dst.CopyLinked(src);
    ASSERT_EQ(dst.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dst[i].source, &src[i]);
        EXPECT_EQ(dst[i].patches[0].data, src[i].patches[0].data);
        // A linked copy carries the score over, unlike assignment.
        EXPECT_EQ(dst[i].bestScore, 0.5);
    }
    // Writing a record over a linked copy never writes into the source's patch.
    pymMatchObservation fresh;
    fresh.patches[0] = patch(6, 200);
    // Both patches are 6 x 6, the case in which assignment normally reuses the target's buffer.
    // That buffer belongs to src as well, so the linked record has to take another one.
    dst[0] = fresh;
    EXPECT_EQ(src[0].patches[0].at<uint8_t>(0, 0), 10);
    EXPECT_EQ(dst[0].patches[0].at<uint8_t>(0, 0), 200);
    // The source's records outlive the set that linked them, and the other way round.
    {
        pymMatchObservationSet linked(1);
        // linked is destroyed at the closing brace, and the source's patch must still be readable
        // afterwards.
        linked.CopyLinked(src);
    }
    EXPECT_EQ(src[1].patches[0].at<uint8_t>(0, 0), 11);
}

}  // namespace
}  // namespace ZE
