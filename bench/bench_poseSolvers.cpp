// The three-point pose RANSAC and a homography RANSAC over the four-match estimate,
// beside OpenCV's solvePnPRansac (P3P) and findHomography (RANSAC) on the same
// matches (100, 30 % gross outliers), one thread; the planar pose estimator (the
// homography of the matches, its first pose and the refinement) beside solvePnP
// (IPPE) on the same 48 noisy projections of a plane.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "Coeur/Base/zeRandom15.h"
#include "Tracker/DOZ/Minimizer/zeHomography.h"
#include "Tracker/DOZ/Minimizer/zePlanarPoseEstimator.h"
#include "Tracker/DOZ/Minimizer/zeObservation2d3d.h"
#include "Tracker/DOZ/Minimizer/zeRansacFitP3P.h"

namespace {

// Compares pose and homography solvers with their OpenCV counterparts on fixed-seed data.
// makeScene() supplies matches with outliers to the four RANSAC benchmarks, and makePlaneScene()
// supplies noisy views of a plane to the two planar ones. HomographyRansac plugs a four-match
// model into the RANSAC base class, which keeps the sample and the inlier lists while the subclass
// fits, counts and marks. The OpenCV benchmarks set one thread themselves, so each can also be run
// alone.
constexpr double FX = 800, FY = 800, CX = 320, CY = 240;
constexpr int MATCHES = 100;

// Parallel lists: index i is the same match in all five, with an outlier at the same indices for
// the pose and the homography.
struct Scene {
    std::vector<ZE::zecObservation2d3d> observations;
    std::vector<cv::Point3d> object;
    std::vector<cv::Point2d> image;
    std::vector<cv::Point2f> planeFrom, planeTo;
};

Scene makeScene() {
    std::mt19937 random(1);
    std::uniform_real_distribution<double> u(0, 640), v(0, 480), depth(5, 8), shift(30, 120);
    const cv::Matx33d R = cv::Matx33d::eye();
    const cv::Matx33d H(1.1, 0.05, 30, -0.04, 0.95, 12, 2e-4, -1e-4, 1);
    Scene s;
    for (int i = 0; i < MATCHES; ++i) {
        const double pu = u(random), pv = v(random), z = depth(random);
        // Carries the pixel back to depth z, so the true pose is the identity with no translation.
        // For pu = 480 and z = 5, X = (480 - 320) / 800 * 5 = 1.
        const cv::Vec3d X = R * cv::Vec3d((pu - CX) / FX * z, (pv - CY) / FY * z, z);
        // Indices ending in 0, 1 or 2 are outliers, 30 of the 100. Their shift of at least 30
        // pixels is far beyond the 2-pixel limit, and the other matches are free of noise.
        const bool outlier = i % 10 < 3;
        ZE::zecObservation2d3d o;
        o.X = X[0];
        o.Y = X[1];
        o.Z = X[2];
        o.u = pu + (outlier ? shift(random) : 0.0);
        o.v = pv + (outlier ? shift(random) : 0.0);
        s.observations.push_back(o);
        s.object.emplace_back(X[0], X[1], X[2]);
        s.image.emplace_back(o.u, o.v);
        const cv::Vec3d q = H * cv::Vec3d(pu, pv, 1.0);
        s.planeFrom.emplace_back(static_cast<float>(pu), static_cast<float>(pv));
        // Dividing by q[2] turns the homogeneous result into pixels. Outliers are moved in x alone
        // here, while the pose matches move in both axes.
        s.planeTo.emplace_back(static_cast<float>(q[0] / q[2] + (outlier ? shift(random) : 0.0)),
                               static_cast<float>(q[1] / q[2]));
    }
    return s;
}

const Scene& scene() {
    static const Scene s = makeScene();
    return s;
}

// RANSAC of a homography: four-match estimates scored by the squared transfer distance.
class HomographyRansac : public ZE::zecRansac {
public:
    // Keeps references, not copies: both lists must outlive this object and be equally long, since
    // one index reads both.
    HomographyRansac(const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to) : m_from(from), m_to(to) {
        SetSampleSize(4);
        SetDataCount(static_cast<int32_t>(from.size()));
        m_marks.assign(from.size(), 0);
    }
    // No sample is turned away beforehand; a failed estimate is recorded in m_fitted and then
    // counts no inliers.
    bool IsDegenerateSample() override { return false; }
    // Packs the four sampled matches as from x, from y, to x, to y, 16 floats in all, the layout
    // handed to estimate().
    void FitModel() override {
        float matches[16];
        for (int i = 0; i < 4; ++i) {
            const int k = Sample()[i];
            const float m[4] = {m_from[k].x, m_from[k].y, m_to[k].x, m_to[k].y};
            std::copy(m, m + 4, matches + 4 * i);
        }
        m_fitted = m_model.estimate(matches);
    }
    // Splits all matches into the current inlier and outlier lists, returning one count and
    // storing the other. The threshold is a squared distance: with 4.0, an error of 1.9 pixels
    // (3.61) is in and one of exactly 2 is out. After a failed fit the first test stops the
    // condition, so x and y are not read and every match is an outlier.
    int32_t CountInliers() override {
        GrowCurrentLists();
        int32_t inliers = 0, outliers = 0;
        for (int32_t i = 0; i < DataCount(); ++i) {
            float x, y;
            const bool in = m_fitted && m_model.transform_point(m_from[i].x, m_from[i].y, x, y) &&
                            (x - m_to[i].x) * (x - m_to[i].x) + (y - m_to[i].y) * (y - m_to[i].y) < InlierThreshold();
            if (in) {
                CurrentInliers()[inliers++] = i;
            } else {
                CurrentOutliers()[outliers++] = i;
            }
        }
        SetCurrentOutlierCount(outliers);
        return inliers;
    }
    // Counts over all matches again; the marks do not narrow the search.
    int32_t CountInliersAmongMarked() override { return CountInliers(); }
    void SaveBestModel() override { m_best = m_model; }
    void ClearInlierMarks() override { std::fill(m_marks.begin(), m_marks.end(), 0); }
    // Sets marks without removing old ones, so ClearInlierMarks() has to come first when the best
    // set changes.
    void MarkInliers() override {
        for (int32_t i = 0; i < BestInlierCount(); ++i) m_marks[BestInliers()[i]] = 1;
    }
    bool IsInlier(int32_t index) override { return m_marks[index] != 0; }

private:
    const std::vector<cv::Point2f>& m_from;
    const std::vector<cv::Point2f>& m_to;
    std::vector<uint8_t> m_marks;
    ZE::homography m_model, m_best;
    bool m_fitted = false;
};

void BM_PoseRansac(benchmark::State& state) {
    // A copy of its own, because SetRecords is given a pointer to modifiable records and scene()
    // is const.
    std::vector<ZE::zecObservation2d3d> observations = scene().observations;
    ZE::zecRansacFitP3P<ZE::zecObservation2d3d> ransac;
    ransac.SetCamera(FX, FY, CX, CY);
    ransac.SetInlierThreshold(4.0);
    ransac.SetIterationLimit(200);
    // Seeded once before the loop, not per iteration, so the iterations do not restart from the
    // same seed.
    ZE::zeSeedRand15(1);
    for (auto _ : state) {
        ransac.SetRecords(observations.data(), MATCHES);
        benchmark::DoNotOptimize(ransac.Run());
    }
}
BENCHMARK(BM_PoseRansac);

void BM_OpenCVSolvePnPRansacP3P(benchmark::State& state) {
    cv::setNumThreads(1);
    const cv::Matx33d K(FX, 0, CX, 0, FY, CY, 0, 0, 1);
    cv::Mat rvec, tvec, inliers;
    for (auto _ : state) {
        cv::solvePnPRansac(scene().object, scene().image, K, cv::noArray(), rvec, tvec, false, 200, 2.0f, 0.99,
                           inliers, cv::SOLVEPNP_P3P);
        benchmark::DoNotOptimize(inliers.rows);
    }
}
BENCHMARK(BM_OpenCVSolvePnPRansacP3P);

void BM_HomographyRansac(benchmark::State& state) {
    HomographyRansac ransac(scene().planeFrom, scene().planeTo);
    // Squared pixels, equal to the 2.0 pixels passed to findHomography.
    ransac.SetInlierThreshold(4.0);
    ransac.SetIterationLimit(200);
    ZE::zeSeedRand15(1);
    for (auto _ : state) benchmark::DoNotOptimize(ransac.Run());
}
BENCHMARK(BM_HomographyRansac);

void BM_OpenCVFindHomographyRansac(benchmark::State& state) {
    cv::setNumThreads(1);
    for (auto _ : state) {
        // Only the method and the threshold are given, so OpenCV's default iteration limit and
        // confidence apply.
        const cv::Mat H = cv::findHomography(scene().planeFrom, scene().planeTo, cv::RANSAC, 2.0);
        benchmark::DoNotOptimize(H.data);
    }
}
BENCHMARK(BM_OpenCVFindHomographyRansac);

struct PlaneScene {
    std::vector<ZE::planar_pose_estimator::match> matches;
    std::vector<cv::Point3d> object;
    std::vector<cv::Point2d> image;
};

// An 8 x 6 grid centred on the origin, x from -0.28 to 0.28 and y from -0.2 to 0.2, projected with
// noise of 0.5 pixel deviation. Both planar benchmarks build their own copy, and the fixed seed
// makes the two equal.
PlaneScene makePlaneScene() {
    std::mt19937 random(2);
    std::normal_distribution<double> noise(0.0, 0.5);
    const cv::Matx33d K(FX, 0, CX, 0, FY, CY, 0, 0, 1);
    cv::Matx33d R;
    cv::Rodrigues(cv::Vec3d(0.4, -0.3, 0.2), R);
    const cv::Vec3d t(0.05, -0.02, 1.3);
    PlaneScene s;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 6; ++j) {
            const double x = 0.08 * i - 0.28, y = 0.08 * j - 0.2;
            const cv::Vec3d p = K * (R * cv::Vec3d(x, y, 0.0) + t);
            const double u = p[0] / p[2] + noise(random), v = p[1] / p[2] + noise(random);
            // Image point first, then plane point: the order of the braces must follow the fields
            // of match, which the estimator benchmark reads back by name.
            s.matches.push_back({u, v, x, y});
            s.object.emplace_back(x, y, 0.0);
            s.image.emplace_back(u, v);
        }
    return s;
}

void BM_PlanarPoseEstimator(benchmark::State& state) {
    static const PlaneScene s = makePlaneScene();
    ZE::planar_pose_estimator estimator;
    ZE::planar_pose_estimator::camera camera;
    // The constants are constexpr, which lets these doubles stand in a float brace list without a
    // narrowing error.
    const float K[9] = {FX, 0, CX, 0, FY, CY, 0, 0, 1}, R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::copy(K, K + 9, camera.K);
    std::copy(R, R + 9, camera.R);
    estimator.add_camera(camera);
    ZE::homography planeToImage;
    for (auto _ : state) {
        // The homography is set up again from the matches in each iteration, so its cost is part
        // of the time, as the whole path from matches to pose is measured.
        planeToImage.set_match_number(static_cast<int>(s.matches.size()));
        for (const auto& m : s.matches)
            planeToImage.add_match(static_cast<float>(m.x), static_cast<float>(m.y), static_cast<float>(m.u),
                                   static_cast<float>(m.v));
        planeToImage.estimate_linear_method();
        ZE::planar_pose_estimator::view view;
        view.points = s.matches;
        view.plane_to_image = planeToImage;
        // Drops the previous iteration's view before adding the new one, while the camera added
        // before the loop stays.
        estimator.release_views();
        estimator.add_view(view);
        benchmark::DoNotOptimize(estimator.estimate_pose(20));
    }
}
BENCHMARK(BM_PlanarPoseEstimator);

void BM_OpenCVSolvePnPIPPE(benchmark::State& state) {
    cv::setNumThreads(1);
    static const PlaneScene s = makePlaneScene();
    const cv::Matx33d K(FX, 0, CX, 0, FY, CY, 0, 0, 1);
    cv::Vec3d rvec, tvec;
    for (auto _ : state) {
        // IPPE takes coplanar points only, which holds here because each object point has z = 0.
        benchmark::DoNotOptimize(
            cv::solvePnP(s.object, s.image, K, cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_IPPE));
    }
}
BENCHMARK(BM_OpenCVSolvePnPIPPE);

}  // namespace

BENCHMARK_MAIN();
