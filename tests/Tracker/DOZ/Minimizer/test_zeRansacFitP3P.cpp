// The P3P RANSAC fit over both 2D-3D records, checked against OpenCV's solvePnPRansac.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include <opencv2/calib3d.hpp>

#include "Coeur/Base/zeRandom15.h"
#include "Tracker/DOZ/Minimizer/zeObservation2d3d.h"
#include "Tracker/DOZ/Minimizer/zeRansacFitP3P.h"
#include "Tracker/DOZ/TrackerLite/pymMatchObservation.h"
#include "zeSyntheticCamera.h"

namespace {

using ZE::RansacFitFlag;

// records and outlier run in parallel: outlier[i] tells whether the pixel of records[i] was
// displaced.
template <class T>
struct Scene {
    ZE::test::Pose truth;
    std::vector<T> records;
    std::vector<bool> outlier;
};

// count matches of a random pose, every outliers-th one shifted by 30 to 120 pixels.
template <class T>
Scene<T> sceneWithOutliers(std::mt19937& random, const ZE::test::Camera& camera, int count, int outliers) {
    std::uniform_real_distribution<double> u(0, 640), v(0, 480), depth(5, 8), shift(30, 120), sign(-1, 1);
    Scene<T> s;
    s.truth = ZE::test::randomPose(random);
    s.records.resize(count);
    for (int i = 0; i < count; ++i) {
        double X[3];
        ZE::test::modelPointAt(camera, s.truth, u(random), v(random), depth(random), X);
        T& r = s.records[i];
        r.X = X[0], r.Y = X[1], r.Z = X[2];
        ZE::test::project(camera, s.truth, X, r.u, r.v);
        // outliers is a total, spread evenly by integer division. With 120 and 36, i = 3 goes from
        // 108/120 = 0 to 144/120 = 1 and is displaced. With 0 the two quotients are equal for any
        // i, so the scene is exact.
        const bool gross = i * outliers / count != (i + 1) * outliers / count;
        if (gross) {
            r.u += std::copysign(shift(random), sign(random));
            r.v += std::copysign(shift(random), sign(random));
        }
        s.outlier.push_back(gross);
    }
    return s;
}

// OpenCV's pose and inlier set on the records of the given indices, threshold 2 pixels.
template <class T>
void openCvFit(const ZE::test::Camera& camera, const std::vector<T>& records, const std::vector<int>& indices,
               double R[9], double t[3], std::set<int>& inliers) {
    // Position k in both lists belongs to records[indices[k]]. OpenCV reports positions, so that
    // mapping is needed again at the end.
    std::vector<cv::Point3d> object;
    std::vector<cv::Point2d> image;
    for (int i : indices) {
        object.emplace_back(records[i].X, records[i].Y, records[i].Z);
        image.emplace_back(records[i].u, records[i].v);
    }
    const cv::Matx33d K(camera.fx, 0, camera.cx, 0, camera.fy, camera.cy, 0, 0, 1);
    cv::Mat rvec, tvec;
    std::vector<int> found;
    // The limits mirror the fixture: 500 iterations and 2 pixels, the root of the squared
    // threshold 4.0. ASSERT_TRUE needs a void function, hence the output parameters, and on
    // failure it leaves only this function, with the outputs unset.
    ASSERT_TRUE(cv::solvePnPRansac(object, image, K, cv::noArray(), rvec, tvec, false, 500, 2.0f, 0.99, found,
                                   cv::SOLVEPNP_P3P));
    cv::Matx33d rotation;
    cv::Rodrigues(rvec, rotation);
    // Matx stores its values row by row, which is the order the nine-element rotation arrays use.
    for (int i = 0; i < 9; ++i) R[i] = rotation.val[i];
    for (int i = 0; i < 3; ++i) t[i] = tvec.at<double>(i);
    inliers.clear();
    // Positions in the subset are turned back into record indices, so callers can compare the set
    // with flags on the full array.
    for (int k : found) inliers.insert(indices[k]);
}

// The second pose is wrapped in a Pose so that two estimates are compared by the same measure as
// an estimate and the truth.
double poseDistance(const double R[9], const double t[3], const double R2[9], const double t2[3]) {
    ZE::test::Pose other;
    std::copy(R2, R2 + 9, other.R);
    std::copy(t2, t2 + 3, other.t);
    return ZE::test::poseError(R, t, other);
}

template <class T>
class zeRansacFitP3PTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so both the sampling seed and the scene
    // generator start afresh and tests do not depend on their order.
    zeRansacFitP3PTest() {
        fit.SetCamera(camera.fx, camera.fy, camera.cx, camera.cy);
        fit.SetInlierThreshold(4.0);
        fit.SetIterationLimit(500);
        ZE::zeSeedRand15(3);
    }
    ZE::test::Camera camera;
    ZE::zecRansacFitP3P<T> fit;
    std::mt19937 random{11};
};

using Records = ::testing::Types<ZE::zecObservation2d3d, ZE::pymMatchObservation>;
// The tests below run once per record type. They reach the flag only through RansacFitFlag, so the
// two types need not share a name for it.
TYPED_TEST_SUITE(zeRansacFitP3PTest, Records);

TYPED_TEST(zeRansacFitP3PTest, RunFindsOpenCvsPoseAndFlagsItsInliers) {
    for (int trial = 0; trial < 10; ++trial) {
        SCOPED_TRACE(trial);
        Scene<TypeParam> s = sceneWithOutliers<TypeParam>(this->random, this->camera, 100, 30);
        for (TypeParam& r : s.records) RansacFitFlag(r) = 1;  // Run clears the flags first
        this->fit.SetRecords(s.records.data(), 100);
        // The 70 undisturbed matches are exact, so a correct model counts precisely those and none
        // of the 30 displaced ones.
        ASSERT_EQ(this->fit.Run(), 70);
        double R[9], t[3], cvR[9], cvT[3];
        this->fit.GetBestPose(R, t);
        std::vector<int> all(100);
        for (int i = 0; i < 100; ++i) all[i] = i;
        std::set<int> cvInliers;
        openCvFit(this->camera, s.records, all, cvR, cvT, cvInliers);
        EXPECT_LT(poseDistance(R, t, cvR, cvT), 1e-6);
        EXPECT_LT(ZE::test::poseError(R, t, s.truth), 1e-6);
        for (int i = 0; i < 100; ++i) {
            EXPECT_EQ(RansacFitFlag(s.records[i]), cvInliers.count(i) ? 1 : 0) << "record " << i;
            EXPECT_EQ(cvInliers.count(i) == 1, !s.outlier[i]) << "record " << i;
        }
    }
}

TYPED_TEST(zeRansacFitP3PTest, RunWithInliersKeepsToTheFlaggedRecords) {
    for (int trial = 0; trial < 10; ++trial) {
        SCOPED_TRACE(trial);
        Scene<TypeParam> s = sceneWithOutliers<TypeParam>(this->random, this->camera, 120, 36);
        // Every fifth record is left out; the others are the usable set.
        std::vector<int> flagged;
        // Indices 0, 5, 10 and so on are unflagged, which leaves 96 of 120 records. Displaced
        // records remain among them, so the run still has outliers to reject.
        for (int i = 0; i < 120; ++i) {
            RansacFitFlag(s.records[i]) = i % 5 != 0;
            if (i % 5 != 0) flagged.push_back(i);
        }
        this->fit.SetRecords(s.records.data(), 120);
        const int32_t inliers = this->fit.RunWithInliers(-1);
        double R[9], t[3], cvR[9], cvT[3];
        this->fit.GetBestPose(R, t);
        std::set<int> cvInliers;
        // OpenCV is given only the flagged records, which makes its inlier set comparable with a
        // run restricted to the same ones.
        openCvFit(this->camera, s.records, flagged, cvR, cvT, cvInliers);
        EXPECT_EQ(inliers, int32_t(cvInliers.size()));
        EXPECT_LT(poseDistance(R, t, cvR, cvT), 1e-6);
        // Unflagged records count as neither inliers nor outliers, so the two counts add up to 96
        // and not to 120.
        EXPECT_EQ(this->fit.BestInlierCount() + this->fit.BestOutlierCount(), int32_t(flagged.size()));
        // The run leaves the flags alone; clearing the outliers' flags leaves the inliers.
        for (int i = 0; i < 120; ++i) EXPECT_EQ(RansacFitFlag(s.records[i]), i % 5 != 0 ? 1 : 0);
        this->fit.ClearOutlierFlags();
        // Records that were unflagged from the start stay at 0 as well, since OpenCV's set can
        // hold only indices from the flagged list.
        for (int i = 0; i < 120; ++i) EXPECT_EQ(RansacFitFlag(s.records[i]), cvInliers.count(i) ? 1 : 0) << i;
    }
}

TYPED_TEST(zeRansacFitP3PTest, NoFlaggedRecordGivesNothing) {
    // The scene builder sets no flags, so the marked run finds no record to sample, even though
    // the matches themselves are exact.
    Scene<TypeParam> s = sceneWithOutliers<TypeParam>(this->random, this->camera, 20, 0);
    this->fit.SetRecords(s.records.data(), 20);
    this->fit.SetIterationLimit(20);
    EXPECT_EQ(this->fit.RunWithInliers(-1), 0);
    EXPECT_EQ(this->fit.BestInlierCount(), 0);
    EXPECT_EQ(this->fit.BestOutlierCount(), 0);
    EXPECT_EQ(this->fit.CountInliersAmongMarked(), 0);
}

TYPED_TEST(zeRansacFitP3PTest, TheThresholdIsStrictOnTheSquaredDistance) {
    // On exact matches every sample fits the true pose; one probe at a known pixel
    // distance from its projection is then scored against that model.
    Scene<TypeParam> s = sceneWithOutliers<TypeParam>(this->random, this->camera, 30, 0);
    this->fit.SetRecords(s.records.data(), 30);
    // This run leaves the fitted pose in place. The CountInliers calls below score new records
    // against it without fitting again.
    ASSERT_EQ(this->fit.Run(), 30);
    const struct {
        double distance;
        int inliers;
    } probes[] = {{0.0, 31}, {1.9, 31}, {1.999, 31}, {2.001, 30}, {2.1, 30}, {50.0, 30}};
    for (const auto& p : probes) {
        std::vector<TypeParam> records = s.records;
        TypeParam probe = s.records[0];
        // The offsets 0.6 and 0.8 form a unit vector, so the probe moves by exactly p.distance
        // pixels. At 1.999 the square is 3.996 and the probe counts as the 31st inlier; at 2.001
        // it is 4.004 and only the 30 exact matches remain.
        probe.u += p.distance * 0.6;
        probe.v -= p.distance * 0.8;
        records.push_back(probe);
        // The records vector is new on each pass, so the fit must be given its address again
        // before scoring; the previous one no longer exists.
        this->fit.SetRecords(records.data(), 31);
        EXPECT_EQ(this->fit.CountInliers(), p.inliers) << "distance " << p.distance;
    }
}

TYPED_TEST(zeRansacFitP3PTest, RecordPointersStandForTheArray) {
    Scene<TypeParam> s = sceneWithOutliers<TypeParam>(this->random, this->camera, 60, 18);
    // The fit sees the records in reverse order through the pointers.
    std::vector<TypeParam*> pointers;
    // Position k in the pointer list stands for record 59 - k, so a mix-up between the two
    // numberings cannot go unnoticed.
    for (int i = 59; i >= 0; --i) pointers.push_back(&s.records[i]);
    // With a null array the record count still has to be given here; the pointers then supply the
    // records themselves.
    this->fit.SetRecords(nullptr, 60);
    this->fit.SetRecordPointers(pointers.data());
    ASSERT_EQ(this->fit.Run(), 42);
    double R[9], t[3];
    this->fit.GetBestPose(R, t);
    EXPECT_LT(ZE::test::poseError(R, t, s.truth), 1e-6);
    for (int i = 0; i < 60; ++i) EXPECT_EQ(RansacFitFlag(s.records[i]), s.outlier[i] ? 0 : 1) << i;
    // The inlier list holds positions in the pointer list, not in the array, hence the conversion
    // by 59 - k. The flags, in contrast, are written through the pointers into the records.
    for (int k = 0; k < this->fit.BestInlierCount(); ++k) EXPECT_FALSE(s.outlier[59 - this->fit.BestInliers()[k]]);
}

TEST(zeRansacFitP3P, WithoutACameraNoSampleFits) {
    const ZE::test::Camera camera;
    std::mt19937 random(2);
    Scene<ZE::zecObservation2d3d> s = sceneWithOutliers<ZE::zecObservation2d3d>(random, camera, 20, 0);
    // SetCamera is left out on purpose of the case: the matches are exact, so the missing
    // intrinsics are the only reason for a count of 0.
    ZE::zecRansacFitP3P<ZE::zecObservation2d3d> fit;
    fit.SetRecords(s.records.data(), 20);
    fit.SetInlierThreshold(4.0);
    fit.SetIterationLimit(10);
    EXPECT_EQ(fit.Run(), 0);
}

// The fit with its sample set to a permutation of four records.
class FourRecordFit : public ZE::zecRansacFitP3P<ZE::zecObservation2d3d> {
public:
    explicit FourRecordFit(std::vector<ZE::zecObservation2d3d>& records) {
        SetRecords(records.data(), 4);
        // Four records and a sample of four leave only the order to chance. EXPECT_TRUE is used
        // because the fatal ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(DrawSample());
    }
};

TEST(zeRansacFitP3P, DegenerateSamples) {
    struct Point {
        double u, v, X, Y, Z;
    };
    // The verdict must not depend on the order drawn, so a bad triple has to be found wherever it
    // falls in the sample. In the last two cases the model points are corners of a rectangle of 1
    // by 2e-5 or 1 by 5e-6, where any three corners give the same area, 1e-5 or 2.5e-6; the bound
    // lies between the two.
    const struct {
        const char* name;
        Point points[4];
        bool degenerate;
    } cases[] = {
        {"general", {{10, 10, 0, 0, 5}, {200, 30, 1, 0, 5}, {40, 300, 0, 1, 6}, {300, 280, 1, 1, 7}}, false},
        {"image points on one line, model in general position",
         {{10, 10, 0, 0, 5}, {20, 20, 1, 0, 5}, {30, 30, 0, 1, 6}, {40, 40, 1, 1, 7}}, true},
        {"three image points on one line", {{10, 10, 0, 0, 5}, {20, 20, 1, 0, 5}, {30, 30, 0, 1, 6}, {300, 40, 1, 1, 7}}, true},
        {"three model points on one line",
         {{10, 10, 0, 0, 5}, {200, 30, 1, 1, 5}, {40, 300, 2, 2, 5}, {300, 280, 1, 0, 7}}, true},
        {"two equal model points", {{10, 10, 0, 0, 5}, {200, 30, 0, 0, 5}, {40, 300, 0, 1, 6}, {300, 280, 1, 1, 7}}, true},
        {"model triangle just above the bound",
         {{10, 10, 0, 0, 5}, {200, 30, 1, 0, 5}, {40, 300, 0, 2e-5, 5}, {300, 280, 1, 2e-5, 5}}, false},
        {"model triangle below the bound",
         {{10, 10, 0, 0, 5}, {200, 30, 1, 0, 5}, {40, 300, 0, 5e-6, 5}, {300, 280, 1, 5e-6, 5}}, true},
    };
    ZE::zeSeedRand15(7);
    for (const auto& c : cases) {
        std::vector<ZE::zecObservation2d3d> records(4);
        for (int k = 0; k < 4; ++k) {
            records[k].u = c.points[k].u, records[k].v = c.points[k].v;
            records[k].X = c.points[k].X, records[k].Y = c.points[k].Y, records[k].Z = c.points[k].Z;
        }
        // The fit refers to this case's records, so it is created after they are filled and ends
        // before they do.
        FourRecordFit fit(records);
        EXPECT_EQ(fit.IsDegenerateSample(), c.degenerate) << c.name;
    }
}

TEST(zeObservation2d3d, NewRecordsAreClearWithUnitWeight) {
    // Constructing the vector by size uses the record's default state. The RANSAC tests above rely
    // on it, as they set only the pixel and model coordinates and expect the flag to start at 0.
    const std::vector<ZE::zecObservation2d3d> records(3);
    for (const ZE::zecObservation2d3d& r : records) {
        EXPECT_EQ(r.inlier, 0);
        EXPECT_EQ(r.weight, 1.0);
        for (double d : {r.u, r.v, r.X, r.Y, r.Z, r.extra[0], r.extra[1]}) EXPECT_EQ(d, 0.0);
    }
}

}  // namespace
