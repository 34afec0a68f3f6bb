// The full tracker's correlation: its scores against OpenCV's normalised
// correlation coefficient, the early exit, the matching of a shifted picture
// with and without buckets, rendered patches, and the border, tolerance,
// threshold and grid rules as tables.
#include "Tracker/DOZ/Tracker/zeDOZ_Correlation.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "../../zeFlowTestSequence.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"

namespace ZE {
namespace {

class Correlation : public ::testing::Test {
protected:
    void SetUp() override {
        picture = test::flowTexture(cv::Size(320, 240), 31);
        // A change that does nothing gives each test the default settings to start from.
        configure([](zecCorrelationConfig&) {});
    }
    template <typename Change>
    void configure(Change change) {
        // Each call adds a new target to the context and points the correlation at it, so a test
        // can configure repeatedly without altering earlier targets. The settings have to be
        // changed before Configure is called.
        auto* target = new zecTargetConfig();
        change(*target->GetCorrelationConfig());
        correlation.Configure(context, context.GetMultiTargetConfig()->AddTarget(target));
    }
    static void add(zecDOZ_FeaturePointList& list, double x, double y, bool valid = true) {
        // The slot just past the count is filled first and then taken into the list by raising the
        // count. Position and projected position are set alike, so a point can serve as a frame
        // point or as a keyframe point.
        zecDOZ_FeaturePoint& p = list[list.Count()];
        p.x = p.projectedX = x;
        p.y = p.projectedY = y;
        p.valid = valid;
        list.SetCount(list.Count() + 1);
    }
    cv::Mat shifted(double dx, double dy) const {
        cv::Mat out;
        cv::warpAffine(picture, out, cv::Matx23d(1, 0, dx, 0, 1, dy), picture.size(), cv::INTER_CUBIC,
                       cv::BORDER_REFLECT);
        return out;
    }
    // Points spread over the picture away from its borders.
    std::vector<cv::Point2d> spread() const {
        // Ten columns by eight rows give 80 points. The small fractions make the positions
        // sub-pixel while still rounding to the grid: (30.3, 29.8) is pixel (30, 30).
        std::vector<cv::Point2d> points;
        for (double y = 30; y < 210; y += 23)
            for (double x = 30; x < 290; x += 27) points.emplace_back(x + 0.3, y - 0.2);
        return points;
    }

    zecTrackingContext context;
    zeDOZ_Correlation correlation;
    cv::Mat picture;
    zecDOZ_FeaturePointList first, second;
    // The matches hold pointers into the two lists, so they are read before those lists are
    // emptied and filled again.
    std::vector<zesDOZ_CorrelationMatch> matches;
};

TEST_F(Correlation, ScoresAreOpenCVsNormalisedCoefficientUnlessARunningRowSumTurnsNegative) {
    cv::Mat other = shifted(1.7, -0.6);
    cv::Mat noise(picture.size(), CV_8UC1);
    cv::RNG(5).fill(noise, cv::RNG::UNIFORM, 0, 30);
    // The noise spreads the scores, so that both complete scores and early exits occur among the
    // random pairs.
    other += noise;
    cv::RNG rng(9);
    for (int i = 0; i < 150; ++i) add(first, rng.uniform(25, 295), rng.uniform(25, 215));
    // Offsets of -8 to 8 keep the second points within 17 to 302 in x and 17 to 222 in y, clear of
    // the border margin, so every pair can be scored.
    for (int i = 0; i < 150; ++i) add(second, first[i].x + rng.uniform(-8, 9), first[i].y + rng.uniform(-8, 9));
    // This call comes first because it sets the rounded pixels and the inside flags that the loop
    // relies on.
    correlation.CorrelateLists(picture, first, other, second, matches, zeDOZ_Correlation::FRAME_TO_FRAME, false);
    const int n = correlation.GetPatchSize(), h = n / 2;
    int compared = 0, exited = 0;
    for (int i = 0; i < 150; ++i) {
        const zecDOZ_FeaturePoint &p = first[i], &q = second[i];
        ASSERT_TRUE(p.inside && q.inside);
        const cv::Mat a = picture(cv::Rect(p.pixelX - h, p.pixelY - h, n, n));
        const cv::Mat b = other(cv::Rect(q.pixelX - h, q.pixelY - h, n, n));
        cv::Mat expected;
        cv::matchTemplate(a, b, expected, cv::TM_CCOEFF_NORMED);
        const double score = correlation.Score(picture, p, other, q);
        // A score of exactly -1 where OpenCV gives clearly more is the early exit, counted apart;
        // a pair that OpenCV also puts at -1 is compared as usual.
        if (score == -1.0 && expected.at<float>(0, 0) > -1.0f + 1e-4f) {
            ++exited;
            continue;
        }
        EXPECT_NEAR(score, expected.at<float>(0, 0), 1e-4) << i;
        ++compared;
    }
    // Both counts need a lower limit: without them the test could pass with nearly all pairs
    // skipped, or with the early exit never taken.
    EXPECT_GT(compared, 60);
    EXPECT_GT(exited, 10);
}

TEST_F(Correlation, AFirstRowOfNegativeSumGivesMinusOneEvenWhenTheWholeSumIsPositive) {
    cv::Mat a(40, 40, CV_8UC1, cv::Scalar(100)), b(40, 40, CV_8UC1, cv::Scalar(100));
    cv::RNG(3).fill(a, cv::RNG::UNIFORM, 0, 200);
    a.copyTo(b);
    // The top row of b's patch around (20, 20) mirrors a's about the mean.
    for (int x = 15; x <= 25; ++x) b.at<uint8_t>(15, x) = uint8_t(200 - a.at<uint8_t>(15, x));
    add(first, 20, 20);
    add(second, 20, 20);
    correlation.CorrelateLists(a, first, b, second, matches, zeDOZ_Correlation::FRAME_TO_FRAME, false);
    cv::Mat expected;
    cv::matchTemplate(a(cv::Rect(15, 15, 11, 11)), b(cv::Rect(15, 15, 11, 11)), expected, cv::TM_CCOEFF_NORMED);
    // The full coefficient must be well above zero, so that -1 can only come from stopping at the
    // first row.
    ASSERT_GT(expected.at<float>(0, 0), 0.5f);
    EXPECT_EQ(correlation.Score(a, first[0], b, second[0]), -1.0);
}

TEST_F(Correlation, MatchesTheSamePointsOnASubPixelShiftedPictureWithAndWithoutBuckets) {
    const cv::Point2d shift(2.4, -1.3);
    const cv::Mat other = shifted(shift.x, shift.y);
    const std::vector<cv::Point2d> points = spread();
    for (bool buckets : {true, false}) {
        first.SetCount(0);
        second.SetCount(0);
        // The second list in reverse order, so that a match by index would fail.
        for (const cv::Point2d& p : points) add(first, p.x, p.y);
        // Testing before decrementing lets the unsigned index reach 0 and stop there without
        // wrapping.
        for (size_t i = points.size(); i-- > 0;) add(second, points[i].x + shift.x, points[i].y + shift.y);
        const int32_t count =
            correlation.CorrelateLists(picture, first, other, second, matches, zeDOZ_Correlation::FRAME_TO_FRAME,
                                       buckets);
        // Nine tenths of 80 points is 72; a few may be lost to the interpolation of the sub-pixel
        // shift.
        EXPECT_GE(count, int32_t(points.size()) * 9 / 10) << buckets;
        ASSERT_EQ(count, int32_t(matches.size()));
        for (const zesDOZ_CorrelationMatch& m : matches) {
            // The second points were placed at exactly this shift, so the tiny tolerance checks
            // the pairing and not the image: a neighbour taken by mistake would be at least 23
            // pixels off.
            EXPECT_NEAR(m.second->x - m.first->x, shift.x, 1e-9);
            EXPECT_NEAR(m.second->y - m.first->y, shift.y, 1e-9);
            EXPECT_GT(m.score, 0.9);
            EXPECT_EQ(m.first->bestCandidate, m.second);
            EXPECT_EQ(m.second->bestCandidate, m.first);
            EXPECT_EQ(m.score, m.first->bestScore);
        }
    }
}

TEST_F(Correlation, APointWhoseBestPrefersAnotherStaysUnmatched) {
    add(first, 100, 100);
    add(first, 101, 100);
    add(second, 100, 100);
    // Both first points choose the only second point, but that one scores 1 with the first at the
    // same place and keeps it. The point at 101 then loses its candidate, while its best score
    // remains from before the mutual check.
    ASSERT_EQ(correlation.CorrelateLists(picture, first, picture, second, matches,
                                         zeDOZ_Correlation::FRAME_TO_FRAME, true),
              1);
    EXPECT_EQ(matches[0].first, &first[0]);
    EXPECT_NEAR(matches[0].score, 1.0, 1e-9);
    EXPECT_EQ(first[1].bestCandidate, nullptr);
    EXPECT_GT(first[1].bestScore, 0.5) << "it had a candidate before the mutual check";
}

TEST_F(Correlation, RenderedPatchesMatchTheirPlacesOnThePicture) {
    const std::vector<cv::Point2d> points = spread();
    for (const cv::Point2d& p : points) {
        // The frame position stays at (0, 0), so a match can only come from the projected position
        // and the patch set below.
        add(first, 0, 0);
        zecDOZ_FeaturePoint& k = first[first.Count() - 1];
        k.projectedX = p.x;
        k.projectedY = p.y;
        k.inside = true;
        const cv::Point c(int(p.x + 0.5), int(p.y + 0.5));
        // The patch is centred on the rounded projected position. Adding 20 grey levels leaves the
        // coefficient at 1, as the mean is taken out, and shows that patches are not held to the
        // tolerance that refuses frames 5 levels apart.
        k.patch = picture(cv::Rect(c.x - 5, c.y - 5, 11, 11)).clone() + cv::Scalar(20);  // brighter render
    }
    for (size_t i = points.size(); i-- > 0;) add(second, points[i].x, points[i].y);
    for (bool buckets : {true, false}) {
        const int32_t count = correlation.CorrelateWithPatches(first, picture, second, matches, buckets);
        EXPECT_EQ(count, int32_t(points.size())) << buckets;
        for (const zesDOZ_CorrelationMatch& m : matches) {
            EXPECT_EQ(m.second->x, m.first->projectedX);
            EXPECT_NEAR(m.score, 1.0, 1e-9);
        }
    }
}

// The second list's statistics taken again from the last call hold only for the same list,
// points and picture: every other case scores as a fresh correlation does.
TEST_F(Correlation, SecondStatisticsAreTakenAgainOnlyForTheSameListAndPicture) {
    struct Case {
        const char* name;
        bool otherPicture, pointAdded, takenAsFirst, changedAndForgotten;
    };
    const Case cases[] = {
        {"same list and picture", false, false, false, false},
        {"another picture", true, false, false, false},
        {"a point added", false, true, false, false},
        {"the list taken as a first list in between", false, false, true, false},
        {"the picture changed in place and forgotten", false, false, false, true},
    };
    // The small shift and the 25 grey levels change the patch means, so statistics kept wrongly
    // from the first picture would show up in the comparison.
    const cv::Mat other = shifted(0.6, 0.4) + cv::Scalar(25);
    for (const Case& c : cases) {
        // Each case works on its own copy because one of them changes the pixels in place.
        cv::Mat seen = picture.clone();
        first.SetCount(0);
        second.SetCount(0);
        for (const cv::Point2d& p : spread()) {
            add(first, p.x + 0.4, p.y - 0.3);
            add(second, p.x, p.y);
        }
        // The list object is shared by all cases and a new copy may land in the memory of the last
        // one, so what was kept from the previous case is dropped first.
        correlation.ForgetSecondStatistics();
        correlation.CorrelateLists(seen, first, seen, second, matches, zeDOZ_Correlation::FRAME_TO_FRAME, true);
        if (c.pointAdded) add(second, 150.2, 111.7);
        if (c.takenAsFirst) {
            zecDOZ_FeaturePointList third;
            add(third, 100, 100);
            // Here the second list is correlated as a first list on the other picture, so
            // statistics kept for it from the call before can no longer be relied on.
            correlation.CorrelateLists(other, second, seen, third, matches, zeDOZ_Correlation::FRAME_TO_FRAME, true);
        }
        if (c.changedAndForgotten) {
            // The list and the picture's memory stay the same while the grey levels change, so the
            // caller has to say that the kept statistics no longer hold.
            seen += cv::Scalar(40);
            correlation.ForgetSecondStatistics();
        }
        const cv::Mat& now = c.otherPicture ? other : seen;
        // The last argument permits the second list's statistics to be reused; the fresh
        // correlation below runs without it.
        const int32_t count =
            correlation.CorrelateLists(now, first, now, second, matches, zeDOZ_Correlation::FRAME_TO_FRAME, true, true);

        zeDOZ_Correlation fresh;
        fresh.Configure(context, 0);
        zecDOZ_FeaturePointList expected;
        // A separate copy of the list keeps the fresh run from overwriting the statistics it is
        // compared with.
        expected.CopyFrom(second, false);
        std::vector<zesDOZ_CorrelationMatch> expectedMatches;
        EXPECT_EQ(count, fresh.CorrelateLists(now, first, now, expected, expectedMatches,
                                              zeDOZ_Correlation::FRAME_TO_FRAME, true))
            << c.name;
        ASSERT_EQ(second.Count(), expected.Count()) << c.name;
        for (int32_t i = 0; i < second.Count(); ++i) {
            // Exact equality is meant: the same pixels put through the same arithmetic give the
            // same bits, whether reused or computed again.
            EXPECT_EQ(second[i].patchMean, expected[i].patchMean) << c.name << ", point " << i;
            EXPECT_EQ(second[i].patchDeviation, expected[i].patchDeviation) << c.name << ", point " << i;
        }
    }
}

TEST_F(Correlation, BordersToleranceAndThresholdDecideWhatIsScored) {
    struct Case {
        const char* name;
        double x;          // both points at (x, 100)
        int brighter;      // grey levels added to the second picture
        int mode;
        bool inside, matched;
    };
    // With a patch size n of 11, x = 12 is still outside and x = 13 is the first inside; on the
    // right, 320 - 12 = 308 is outside. For brightness, a difference of 4 in the means passes
    // between frames and 5 does not, while a rendered keyframe still accepts 5.
    const Case cases[] = {
        {"n + 1 from the left border", 12, 0, zeDOZ_Correlation::FRAME_TO_FRAME, false, false},
        {"n + 2 from the left border", 13, 0, zeDOZ_Correlation::FRAME_TO_FRAME, true, true},
        {"n + 1 from the right border", 308, 0, zeDOZ_Correlation::FRAME_TO_FRAME, false, false},
        {"means 4 apart, frames", 100, 4, zeDOZ_Correlation::FRAME_TO_FRAME, true, true},
        {"means 5 apart, frames", 100, 5, zeDOZ_Correlation::FRAME_TO_FRAME, true, false},
        {"means 5 apart, keyframe", 100, 5, zeDOZ_Correlation::RENDERED_KEYFRAME, true, true},
    };
    for (const Case& c : cases) {
        first.SetCount(0);
        second.SetCount(0);
        add(first, c.x, 100);
        add(second, c.x, 100);
        first[0].inside = true;  // as the keyframe renderer sets it
        const cv::Mat other = picture + cv::Scalar(c.brighter);
        const int32_t count = correlation.CorrelateLists(picture, first, other, second, matches, c.mode, true);
        EXPECT_EQ(second[0].inside, c.inside) << c.name;
        EXPECT_EQ(count, c.matched ? 1 : 0) << c.name;
    }
}

TEST_F(Correlation, OnlyScoresAboveTheThresholdAreKept) {
    const cv::Mat other = shifted(1.0, 0.0);
    add(first, 150, 120);
    add(second, 150, 120);  // one pixel off the matching place
    // The points need their pixels and patch statistics from this call before Score is asked about
    // them.
    correlation.CorrelateLists(picture, first, other, second, matches, zeDOZ_Correlation::FRAME_TO_FRAME, true);
    const double score = correlation.Score(picture, first[0], other, second[0]);
    ASSERT_GT(score, 0.0);
    ASSERT_LT(score, 1.0);
    for (double accepted : {score - 1e-6, score + 1e-6}) {
        // The setting is a distance from a perfect score, so the accepted score is one minus it.
        // For a score of 0.8, a setting of 0.200001 accepts from 0.799999 and keeps the match;
        // 0.199999 asks for 0.800001 and drops it.
        configure([&](zecCorrelationConfig& config) { config.CorrelationThreshold = 1.0 - accepted; });
        const int32_t count = correlation.CorrelateLists(picture, first, other, second, matches,
                                                         zeDOZ_Correlation::FRAME_TO_FRAME, true);
        EXPECT_EQ(count, accepted < score ? 1 : 0) << accepted;
    }
    configure([](zecCorrelationConfig&) {});
    EXPECT_DOUBLE_EQ(correlation.GetScoreThreshold(), 0.5);
}

TEST_F(Correlation, TheGridFollowsTheLargestDisplacement) {
    struct Case {
        int u, v;
        int cellWidth, cellHeight, columns, rows, capacity;
    };
    // The expected values follow a 320 x 240 picture: 320 / 15 gives 21 whole cells plus one, 22
    // columns, and 240 / 10 plus one gives 25 rows. The capacity is a quarter of the cell's area
    // rounded down: 15 x 15 / 4 is 56. A height of 0 falls back to 15 and keeps the given width.
    const Case cases[] = {
        {15, 15, 15, 15, 22, 17, 56},
        {0, 40, 15, 15, 22, 17, 56},  // a non-positive width keeps 15 x 15 whatever the height
        {20, 10, 20, 10, 17, 25, 50},
        {20, 0, 20, 15, 17, 17, 75},
    };
    for (const Case& c : cases) {
        configure([&](zecCorrelationConfig& config) {
            config.MaxDisparityU = c.u;
            config.MaxDisparityV = c.v;
        });
        EXPECT_EQ(correlation.GetCellWidth(), c.cellWidth) << c.u << " " << c.v;
        EXPECT_EQ(correlation.GetCellHeight(), c.cellHeight) << c.u << " " << c.v;
        EXPECT_EQ(correlation.GetGridColumns(), c.columns) << c.u << " " << c.v;
        EXPECT_EQ(correlation.GetGridRows(), c.rows) << c.u << " " << c.v;
        EXPECT_EQ(correlation.GetCellCapacity(), c.capacity) << c.u << " " << c.v;
    }
}

TEST_F(Correlation, PointsFarFromEachOtherAreNotComparedThroughTheBuckets) {
    // The same texture 40 pixels away: found over every pair, out of reach in buckets.
    cv::Mat other = picture.clone();
    // The 11 x 11 patches around (75, 75) and (115, 75) lie wholly in the copied square and are
    // identical, so only distance can keep them apart. With cells 15 wide, for example, they fall
    // in columns 5 and 7, which are not neighbours.
    picture(cv::Rect(60, 60, 30, 30)).copyTo(other(cv::Rect(100, 60, 30, 30)));
    add(first, 75, 75);
    add(second, 115, 75);
    EXPECT_EQ(correlation.CorrelateLists(picture, first, other, second, matches, zeDOZ_Correlation::FRAME_TO_FRAME,
                                         false),
              1);
    EXPECT_EQ(correlation.CorrelateLists(picture, first, other, second, matches, zeDOZ_Correlation::FRAME_TO_FRAME,
                                         true),
              0);
}

TEST_F(Correlation, KeyframePointsMarkedInsideBeyondTheRenderAreNeverRead) {
    // The clone gives the render its own memory; a mere view of the picture would have valid
    // neighbouring pixels past its edge and hide a read beyond it.
    const cv::Mat render = picture(cv::Rect(0, 0, 100, 80)).clone();
    add(first, 0, 0);
    // A patch around x = 95 covers columns 90 to 100, one more than the last column, 99; its rows
    // 55 to 65 do fit in the height of 80.
    first[0].projectedX = 95;  // within the processing margin but past the render's edge
    first[0].projectedY = 60;
    first[0].inside = true;
    add(first, 0, 0);
    first[1].projectedX = 1e12;  // projected far off the picture
    first[1].projectedY = -1e12;
    first[1].inside = true;
    // This point lies at the same place as the first projection, so a candidate is at hand and the
    // count of 0 comes from the refused patch.
    add(second, 95, 60);
    for (bool buckets : {true, false}) {
        EXPECT_EQ(correlation.CorrelateLists(render, first, picture, second, matches,
                                             zeDOZ_Correlation::RENDERED_KEYFRAME, buckets),
                  0);
        // The deviation stays 0 because no patch was measured there.
        EXPECT_EQ(first[0].patchDeviation, 0.0);
        // Positions too large for the pixel fields are held at the 16-bit limits, so a far
        // projection cannot wrap round to a pixel within the picture.
        EXPECT_EQ(first[1].pixelX, 32767);
        EXPECT_EQ(first[1].pixelY, -32768);
    }
}

}  // namespace
}  // namespace ZE
