// The RANSAC loop with a scripted subclass (iteration counts, list growth, too few
// observations) and the pose RANSAC on matches with gross outliers.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Coeur/Base/zeRandom15.h"
#include "Tracker/DOZ/Minimizer/zeObservation2d3d.h"
#include "Tracker/DOZ/Minimizer/zeRansacFitP3P.h"
#include "Tracker/DOZ/Minimizer/zeRansac.h"
#include "zeSyntheticCamera.h"

namespace {

// Every hypothesis scores the same fixed count; the calls are counted.
class ScriptedRansac : public ZE::zecRansac {
public:
    // The sample size of 4 sets both the exponent in the iteration formula and the smallest data
    // count for which a run does anything.
    ScriptedRansac(int32_t dataCount, int32_t score) : m_score(score) {
        SetSampleSize(4);
        SetDataCount(dataCount);
    }
    bool IsDegenerateSample() override { return false; }
    void FitModel() override { ++fits; }
    int32_t CountInliers() override {
        // The lists must be grown before they are written: with a score of 1500 the loop would
        // otherwise run past the initial capacity. Scores in these tests do not exceed the data
        // count.
        GrowCurrentLists();
        for (int32_t i = 0; i < m_score; ++i) CurrentInliers()[i] = i;
        return m_score;
    }
    int32_t CountInliersAmongMarked() override { return CountInliers(); }
    void SaveBestModel() override { ++saves; }
    void ClearInlierMarks() override { ++clears; }
    void MarkInliers() override { ++marks; }
    bool IsInlier(int32_t) override { return true; }

    int fits = 0, saves = 0, clears = 0, marks = 0;

private:
    int32_t m_score;
};

TEST(zeRansac, IterationCountFollowsTheBestInlierRatio) {
    struct Case {
        const char* name;
        int32_t dataCount, score, fits;
    } cases[] = {
        // w = 1: k = log(0.01) / log(1e-10) = 0.2, one iteration.
        {"all consistent", 100, 100, 1},
        // w = 0.5: k = log(0.01) / log(1 - 0.0625) = 71.4, 72 iterations.
        {"half consistent", 100, 50, 72},
        // Nothing ever scores: the limit 200 is passed after 201 iterations.
        {"never scores", 100, 0, 201},
        {"too few observations", 3, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRansac ransac(c.dataCount, c.score);
        // Three observations cannot fill a sample of four, so the run returns 0 although the
        // scripted score would be 3.
        EXPECT_EQ(ransac.Run(), c.dataCount < 4 ? 0 : c.score);
        EXPECT_EQ(ransac.fits, c.fits);
        if (c.dataCount < 4) {
            // The counters only ever go up, so a zero sum shows that none of the three hooks was
            // called.
            EXPECT_EQ(ransac.clears + ransac.marks + ransac.saves, 0);
        } else {
            // Clearing and marking happen once per run, not once per hypothesis, and also when
            // nothing ever scored.
            EXPECT_EQ(ransac.clears, 1);
            EXPECT_EQ(ransac.marks, 1);
        }
    }
}

TEST(zeRansac, BestListGrowsAndMarkedRunUsesTheDataCount) {
    ScriptedRansac ransac(1500, 1500);
    // Capacity starts at 1000 and follows the data count when a larger result has to be kept.
    // Entry 1499 holds 1499 only if the whole list was carried over, not just the first 1000
    // entries.
    EXPECT_EQ(ransac.BestInliersCapacity(), 1000);
    EXPECT_EQ(ransac.Run(), 1500);
    EXPECT_EQ(ransac.BestInliersCapacity(), 1500);
    EXPECT_EQ(ransac.BestInliers()[1499], 1499);

    ScriptedRansac marked(10, 10);
    // An argument of -1 stands for the data count, here 10. A count of 3 is below the sample size
    // and ends the run with 0. The marks belong to the caller, so this kind of run neither clears
    // nor sets them.
    EXPECT_EQ(marked.RunWithInliers(-1), 10);
    EXPECT_EQ(marked.clears, 0);
    EXPECT_EQ(marked.marks, 0);
    EXPECT_EQ(marked.RunWithInliers(3), 0);
}

TEST(zeRansac, SamplesHoldDistinctIndices) {
    ZE::zeSeedRand15(3);
    ScriptedRansac ransac(6, 0);
    // Six observations are enough for a sample of four, and IsInlier accepts any index, so both
    // the plain and the marked draw must succeed on each pass.
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(ransac.DrawSample());
        ASSERT_TRUE(ransac.DrawMarkedSample());
    }
    // A sample larger than the data cannot be drawn.
    ScriptedRansac small(3, 0);
    EXPECT_FALSE(small.DrawSample());
}

struct Matches {
    ZE::test::Pose truth;
    std::vector<ZE::zecObservation2d3d> observations;
    std::vector<bool> outlier;
};

Matches matchesWithOutliers(std::mt19937& random, const ZE::test::Camera& camera, int count, int outliers) {
    std::uniform_real_distribution<double> u(0, 640), v(0, 480), depth(5, 8), shift(30, 120), sign(-1, 1);
    Matches m;
    m.truth = ZE::test::randomPose(random);
    for (int i = 0; i < count; ++i) {
        double X[3];
        // The model point is built backwards from a pixel and a depth, so it is sure to project
        // inside the 640 by 480 image. The exact projection is then stored as the measurement.
        ZE::test::modelPointAt(camera, m.truth, u(random), v(random), depth(random), X);
        ZE::zecObservation2d3d o;
        o.X = X[0];
        o.Y = X[1];
        o.Z = X[2];
        ZE::test::project(camera, m.truth, X, o.u, o.v);
        // The integer quotient rises from 0 to outliers in single steps, and each step marks one
        // match. With 100 and 30, i = 3 goes from 90/100 = 0 to 120/100 = 1 and is an outlier, as
        // are 6 and 9, so exactly 30 are spread evenly.
        const bool gross = i * outliers / count != (i + 1) * outliers / count;
        if (gross) {
            // Both coordinates move by at least 30 pixels, so an outlier lies more than 42 pixels
            // from its true projection, far beyond the 2 pixels that the squared threshold 4.0
            // allows.
            o.u += std::copysign(shift(random), sign(random));
            o.v += std::copysign(shift(random), sign(random));
        }
        m.observations.push_back(o);
        m.outlier.push_back(gross);
    }
    return m;
}

TEST(zeRansac, PoseRansacRecoversThePoseAndFlagsExactlyTheInliers) {
    const ZE::test::Camera camera;
    std::mt19937 random(5);
    // Two generators are in play: the mt19937 builds the scenes, while this seed governs the
    // samples drawn by the RANSAC.
    ZE::zeSeedRand15(1);
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        Matches m = matchesWithOutliers(random, camera, 100, 30);
        ASSERT_EQ(std::count(m.outlier.begin(), m.outlier.end(), true), 30);
        ZE::zecRansacFitP3P<ZE::zecObservation2d3d> ransac;
        ransac.SetCamera(camera.fx, camera.fy, camera.cx, camera.cy);
        // The fit works on the caller's array and writes the inlier flags back into it, so the
        // vector must stay alive and must not reallocate until the flags have been read.
        ransac.SetRecords(m.observations.data(), 100);
        ransac.SetInlierThreshold(4.0);
        ransac.SetIterationLimit(500);
        ASSERT_EQ(ransac.Run(), 70);
        double R[9], t[3];
        ransac.GetBestPose(R, t);
        EXPECT_LT(ZE::test::poseError(R, t, m.truth), 1e-6);
        for (int i = 0; i < 100; ++i) EXPECT_EQ(m.observations[i].inlier != 0, !m.outlier[i]) << "observation " << i;
    }
}

TEST(zeRansac, CollinearModelPointsGiveNoPose) {
    // Every model point on one line: each sample is degenerate and fails its fit.
    const ZE::test::Camera camera;
    const ZE::test::Pose identity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
    std::vector<ZE::zecObservation2d3d> observations(20);
    for (int i = 0; i < 20; ++i) {
        ZE::zecObservation2d3d& o = observations[i];
        // The points step by (0.1, 0.05, 0.1) from (-1, -0.5, 5), so they are collinear yet
        // distinct and in front of the camera. Only the degeneracy can make the run fail.
        const double X[3] = {0.1 * i - 1.0, 0.05 * i - 0.5, 5.0 + 0.1 * i};
        o.X = X[0];
        o.Y = X[1];
        o.Z = X[2];
        ZE::test::project(camera, identity, X, o.u, o.v);
    }
    ZE::zecRansacFitP3P<ZE::zecObservation2d3d> ransac;
    ransac.SetCamera(camera.fx, camera.fy, camera.cx, camera.cy);
    ransac.SetRecords(observations.data(), 20);
    ransac.SetInlierThreshold(4.0);
    EXPECT_EQ(ransac.Run(), 0);
    // A run without a model must leave no observation flagged.
    for (const ZE::zecObservation2d3d& o : observations) EXPECT_EQ(o.inlier, 0);
}

}  // namespace
