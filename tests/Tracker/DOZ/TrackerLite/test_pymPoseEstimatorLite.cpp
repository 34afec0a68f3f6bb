// The light pose estimator in both number formats on synthetic planar targets with
// known poses: agreement of the float and Q20 forms, accuracy against the truth,
// locks, the residual limit, weights, the Q20 solver against cv::solve, and the
// robust weights.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/TrackerLite/pymMatchObservation.h"
#include "Tracker/DOZ/TrackerLite/pymPoseEstimatorLite.h"

namespace ZE {
namespace {

using Estimator = pymPoseEstimatorLite<float>;

// The pose order, three angles and then the translation, is the one SetParameters and
// GetParameters use. A noise of 0 marks an exact frame, for which the tests apply much tighter
// limits.
struct Frame {
    const char* name;
    double fx, fy, cx, cy;
    double pose[6];  // a1, a2, a3, tx, ty, tz
    double halfSize; // the target is the square [-halfSize, halfSize]² of the plane Z = 0
    int count;
    double noise;    // pixels, standard deviation
};

// Fractional cameras, millimetre units with hundreds of points, oblique views.
const Frame FRAMES[] = {
    {"frontal", 800, 800, 320, 240, {0.1, -0.2, 0.3, 0.1, -0.05, 5}, 1, 64, 0.0},
    {"fractional camera", 812.7, 809.3, 319.6, 243.4, {-0.4, 0.25, -1.2, -0.3, 0.2, 4}, 1, 100, 0.3},
    {"millimetres", 1500, 1500, 640.5, 360.5, {0.6, 0.1, 2.5, 50, -30, 800}, 150, 300, 0.5},
    {"oblique far", 500, 500, 160.3, 120.8, {0.9, -0.5, 0.0, 0, 0, 12}, 2, 40, 0.2},
    {"close and large", 1000, 1000, 512, 384, {-0.2, 0.7, 3.0, 0.02, 0.01, 0.6}, 0.2, 200, 0.4},
};

// The pose parameters turn the opposite way to the arguments of eulerAnglesToRotationMatrix, hence
// the minus signs. Every comparison with the truth goes through this function, so the sign
// convention is kept in one place.
void rotationOf(const double p[6], double R[9]) { eulerAnglesToRotationMatrix(R, -p[0], -p[1], -p[2]); }

// A plain pinhole projection in double, written without the estimator so that it can serve as the
// truth. For the first frame the origin lands at u = 800 · 0.1 / 5 + 320 = 336 and v = 232. The
// depth must not be 0.
void project(const Frame& f, const double pose[6], const double X[3], double& u, double& v) {
    double R[9];
    rotationOf(pose, R);
    double c[3];
    for (int i = 0; i < 3; ++i) c[i] = R[3 * i] * X[0] + R[3 * i + 1] * X[1] + R[3 * i + 2] * X[2] + pose[3 + i];
    u = f.fx * c[0] / c[2] + f.cx;
    v = f.fy * c[1] / c[2] + f.cy;
}

// Points on a grid over the target, seen under the frame's pose with its noise.
pymMatchObservationSet observe(const Frame& f, unsigned seed = 7) {
    // The fixed seed gives the same noise in each run and for both number formats.
    std::mt19937 random(seed);
    // A normal distribution needs a positive deviation, so exact frames get 1.0 here and then draw
    // nothing from it.
    std::normal_distribution<double> noise(0.0, f.noise > 0 ? f.noise : 1.0);
    pymMatchObservationSet set;
    // The side is rounded up, so the last rows can stay empty: 40 points give a side of 7 and fill
    // rows 0 to 5 only, the last of them partly. A count of 1 would divide by side - 1 = 0.
    const int side = int(std::ceil(std::sqrt(double(f.count))));
    for (int i = 0; i < f.count; ++i) {
        const double X[3] = {f.halfSize * (2.0 * (i % side) / (side - 1) - 1.0),
                             f.halfSize * (2.0 * (i / side) / (side - 1) - 1.0), 0.0};
        double u, v;
        project(f, f.pose, X, u, v);
        if (f.noise > 0) u += noise(random), v += noise(random);
        // The estimator takes only records marked as used, so each point is selected here.
        set.AddPoint3D(u, v, X[0], X[1], X[2]).used = true;
    }
    return set;
}

zesMinimizationKeys settings(bool fixedPoint) {
    zesMinimizationKeys k;
    // Method 7 selects the Q20 form and 5 the float form.
    k.TrackingMethod = fixedPoint ? 7 : 5;
    k.NbIterations = 30;
    k.ToleranceThreshold = 1e-6;
    // This becomes the residual limit in pixels. It is wide because the start pose is already
    // several pixels off, and points beyond the limit would not pull the pose back.
    k.ErrorTolPF = 50.0;
    return k;
}

Estimator makeEstimator(const Frame& f, bool fixedPoint) {
    Estimator e;
    e.Initialize(settings(fixedPoint));
    // The camera enters as float in both formats, so neither has the more exact camera.
    e.SetCamera(float(f.fx), float(f.fy), float(f.cx), float(f.cy));
    return e;
}

// A start near the truth, as the previous frame's pose would be.
void startPose(const Frame& f, double p[6]) {
    const double da[3] = {0.02, -0.015, 0.02};
    for (int i = 0; i < 3; ++i) p[i] = f.pose[i] + da[i];
    // The shift grows with the depth, so it moves the image by about 0.01 · f pixels in any unit:
    // 8 pixels for f = 800, at depth 5 or at depth 800 alike.
    p[3] = f.pose[3] + 0.01 * f.pose[5];
    p[4] = f.pose[4] - 0.01 * f.pose[5];
    p[5] = f.pose[5] * 1.01;
}

void estimate(const Frame& f, bool fixedPoint, const pymMatchObservationSet& set, double out[6]) {
    Estimator e = makeEstimator(f, fixedPoint);
    double start[6];
    startPose(f, start);
    e.SetParameters(start);
    // A fatal assertion can only stand in a function returning void, so the result leaves through
    // an array.
    ASSERT_TRUE(e.EstimatePose(set, set.Count()));
    e.GetParameters(out);
}

double rotationErrorDegrees(const double a[6], const double b[6]) {
    double Ra[9], Rb[9];
    rotationOf(a, Ra);
    rotationOf(b, Rb);
    double trace = 0.0;
    // The sum of the products of equal elements is the trace of RaᵀRb, the rotation that separates
    // the two poses. Comparing matrices avoids false differences between angles that describe the
    // same rotation.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) trace += Ra[3 * c + r] * Rb[3 * c + r];
    // The trace of a rotation by φ is 1 + 2cos φ, so equal poses give 3, then 1, then 0 degrees.
    // Rounding can push the quotient just above 1, where acos would return NaN, hence the clamp.
    return std::acos(std::clamp((trace - 1.0) / 2.0, -1.0, 1.0)) * 180.0 / M_PI;
}

double translationError(const double a[6], const double b[6]) {
    return std::sqrt(std::pow(a[3] - b[3], 2) + std::pow(a[4] - b[4], 2) + std::pow(a[5] - b[5], 2));
}

double distance(const double p[6]) { return std::sqrt(p[3] * p[3] + p[4] * p[4] + p[5] * p[5]); }

TEST(pymPoseEstimatorLite, FloatAndFixedPointAgreeAndMatchTheTruthOnATableOfFrames) {
    for (const Frame& f : FRAMES) {
        SCOPED_TRACE(f.name);
        const pymMatchObservationSet set = observe(f);
        double flt[6], fix[6];
        estimate(f, false, set, flt);
        estimate(f, true, set, fix);
        // Agreement is asked to 1e-3 radians, about a thousand steps of the Q20 format, whose step
        // is 1/1048576.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(flt[i], fix[i], 1e-3) << "angle " << i;
        // The tolerance follows the distance but does not fall below 1e-3. The frame in
        // millimetres is about 802 away and gets 0.8, the close one at 0.6 keeps 1e-3.
        EXPECT_LE(translationError(flt, fix), 1e-3 * std::max(1.0, distance(f.pose)));
        // Both results are also held against the truth, since two forms sharing one mistake would
        // still agree with each other.
        for (const double* p : {flt, fix}) {
            EXPECT_LT(rotationErrorDegrees(p, f.pose), f.noise > 0 ? 0.5 : 1e-3);
            EXPECT_LT(translationError(p, f.pose), (f.noise > 0 ? 0.005 : 1e-4) * distance(f.pose));
        }
    }
}

TEST(pymPoseEstimatorLite, LockedParametersStayAsTheyAre) {
    const Frame& f = FRAMES[1];
    const pymMatchObservationSet set = observe(f);
    for (bool fixedPoint : {false, true}) {
        SCOPED_TRACE(fixedPoint ? "fixed point" : "float");
        double start[6], out[6];
        startPose(f, start);

        Estimator all = makeEstimator(f, fixedPoint);
        all.SetParameterLocks(true, true, true, true, true, true);
        EXPECT_EQ(all.FreeParameterCount(), 0);
        all.SetParameters(start);
        double before[6];
        // The values are read back before the run, as storing them as float or Q20 already changes
        // them. Only then can the comparison afterwards be exact.
        all.GetParameters(before);
        // With no free parameter there is nothing to solve, and the run still counts as a success.
        EXPECT_TRUE(all.EstimatePose(set, set.Count()));
        all.GetParameters(out);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], before[i]);

        // Translation held at the truth: the angles alone come back to the truth.
        Estimator angles = makeEstimator(f, fixedPoint);
        // The locks come in parameter order: three angles, then three translations.
        angles.SetParameterLocks(false, false, false, true, true, true);
        for (int i = 3; i < 6; ++i) start[i] = f.pose[i];
        angles.SetParameters(start);
        angles.GetParameters(before);
        ASSERT_TRUE(angles.EstimatePose(set, set.Count()));
        angles.GetParameters(out);
        for (int i = 3; i < 6; ++i) EXPECT_EQ(out[i], before[i]);
        EXPECT_LT(rotationErrorDegrees(out, f.pose), 0.5);
        // The start must be more than a degree off, otherwise ending within half a degree would
        // prove nothing about the free angles.
        EXPECT_GT(rotationErrorDegrees(start, f.pose), 1.0);
    }
}

TEST(pymPoseEstimatorLite, FarOutliersAndZeroWeightsAddNothingToTheStep) {
    // This frame has no noise, so the untouched points fit exactly and even a slight pull from a
    // disturbed one would break the tight limits at the end.
    Frame f = FRAMES[0];
    for (bool fixedPoint : {false, true}) {
        SCOPED_TRACE(fixedPoint ? "fixed point" : "float");
        pymMatchObservationSet set = observe(f);
        set[3].u += 30.0;           // beyond T = 20 at the truth
        set[10].v -= 45.0;
        set[20].u += 8.0;           // within T but of no weight
        set[20].weight = 0.0;
        set[30].u += 9.0;           // within T but not selected
        set[30].used = false;
        Estimator e = makeEstimator(f, fixedPoint);
        // This has to follow Initialize, which sets the limit to 50 from the settings. Under 50
        // the errors of 30 and 45 pixels would take part.
        e.SetResidualLimit(20.0f);
        // Start close enough that the outliers stay beyond the limit all along.
        double start[6];
        for (int i = 0; i < 6; ++i) start[i] = f.pose[i];
        // The shift of 0.004 at depth 5 moves the image by 800 · 0.004 / 5 = 0.64 pixels, far less
        // than the 10 pixels between the smaller outlier and the limit.
        start[0] += 0.002, start[3] += 0.004;
        e.SetParameters(start);
        ASSERT_TRUE(e.EstimatePose(set, set.Count()));
        double out[6];
        e.GetParameters(out);
        EXPECT_LT(rotationErrorDegrees(out, f.pose), 1e-3);
        EXPECT_LT(translationError(out, f.pose), 1e-5 * distance(f.pose));
    }
}

TEST(pymPoseEstimatorLite, RunsThatCannotStartOrImproveChangeNothing) {
    const Frame& f = FRAMES[0];
    for (bool fixedPoint : {false, true}) {
        SCOPED_TRACE(fixedPoint ? "fixed point" : "float");
        Estimator e = makeEstimator(f, fixedPoint);
        pymMatchObservationSet set = observe(f);
        double start[6], before[6], out[6];
        startPose(f, start);
        e.SetParameters(start);
        e.GetParameters(before);
        // The third argument replaces the number of iterations for this call alone. With 0 no step
        // can be made, so the run reports false and the parameters keep their values.
        EXPECT_FALSE(e.EstimatePose(set, set.Count(), 0));
        EXPECT_EQ(e.IterationCount(), 30);  // the configured count stays
        e.GetParameters(out);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], before[i]);

        // A point in the camera's plane: no division by zero, no step.
        pymMatchObservationSet degenerate = observe(f);
        double R[9];
        rotationOf(start, R);
        // Model point X with (R·X + t).z = 0: X = -Rᵀ·t.
        double X[3];
        // R is stored by rows, so R[i], R[3 + i] and R[6 + i] form column i, which is row i of the
        // transpose. The point lies at the camera centre itself: up to rounding all three camera
        // coordinates are 0, not only the depth. The run above changed nothing, so the estimator
        // still holds this start.
        for (int i = 0; i < 3; ++i) X[i] = -(R[i] * start[3] + R[3 + i] * start[4] + R[6 + i] * start[5]);
        degenerate.AddPoint3D(100, 100, X[0], X[1], X[2]).used = true;
        EXPECT_TRUE(e.EstimatePose(degenerate, degenerate.Count()));
        e.GetParameters(out);
        // Only finite values are asked for here, as a single NaN from such a point would spread
        // through the sums to all six parameters.
        for (int i = 0; i < 6; ++i) EXPECT_TRUE(std::isfinite(out[i]));

        // Nothing selected: nothing moves.
        for (int i = 0; i < set.Count(); ++i) set[i].used = false;
        // The run with the extra point may have moved the pose, so the start is set again. It
        // rounds the same way as before, which keeps the values read earlier valid for an exact
        // comparison.
        e.SetParameters(start);
        EXPECT_TRUE(e.EstimatePose(set, set.Count()));
        e.GetParameters(out);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], before[i]);
    }
}

TEST(pymPoseEstimatorLite, InitialisationReadsTheMinimizationSettings) {
    zesMinimizationKeys k;
    k.TrackingMethod = 7;
    k.NbIterations = 12;
    k.ToleranceThreshold = 0.25;
    k.ErrorTolPF = 7.5;
    k.UseWeightIterations = 2;
    Estimator e;
    EXPECT_FALSE(e.IsFixedPoint());
    // Before Initialize the estimator is in float form with a limit of 20 pixels.
    EXPECT_EQ(e.ResidualLimit(), 20.0f);
    EXPECT_TRUE(e.Initialize(k));
    EXPECT_TRUE(e.IsFixedPoint());
    EXPECT_TRUE(e.UsesWeights());
    EXPECT_EQ(e.IterationCount(), 12);
    // 0.25 and 7.5 have exact float forms, so the narrowing loses nothing and equality can be
    // tested directly.
    EXPECT_EQ(e.Tolerance(), 0.25f);
    EXPECT_EQ(e.ResidualLimit(), 7.5f);
    EXPECT_EQ(e.FreeParameterCount(), 6);
    k.TrackingMethod = 6;
    k.UseWeightIterations = 0;
    // A method other than the known ones is refused, and the estimator does not stay in the
    // fixed-point form that the first call had selected.
    EXPECT_FALSE(e.Initialize(k));
    EXPECT_FALSE(e.IsFixedPoint());
}

TEST(pymPoseEstimatorLite, FixedPointParametersTruncateTowardsZero) {
    Estimator e;
    e.Initialize(settings(true));
    // The values probe the cut. 0.1 · 1048576 = 104857.6 becomes 104857, and -0.1 becomes -104857,
    // where rounding down would give -104858. 1e-7 gives 0.105 and vanishes. The last value lies
    // half a step beyond -3 and must come back as -3.
    const double in[6] = {0.1, -0.1, 1e-7, -1e-7, 1234.56789, -3.000000476837158};
    e.SetParameters(in);
    double out[6];
    e.GetParameters(out);
    for (int i = 0; i < 6; ++i) {
        // The expectation repeats the whole path: first to float, then cut to a Q20 step, then
        // back to float.
        const double expected = double(float(std::trunc(double(float(in[i])) * 1048576.0) / 1048576.0));
        EXPECT_EQ(out[i], expected) << i;
        EXPECT_LE(std::fabs(out[i]), std::fabs(double(float(in[i]))));
    }
    EXPECT_EQ(out[2], 0.0);
    EXPECT_EQ(out[3], 0.0);
}

TEST(pymPoseEstimatorLite, ConvergenceTest) {
    // The change is judged relative to the size of the values. From 100 to 99.9999 is a step of
    // 1e-4, above the tolerance as such but only 1e-6 of the value, so it counts as converged. Two
    // zeros count as converged as well.
    struct Case {
        float previous, current, tolerance;
        bool converged;
    } cases[] = {
        {1.0f, 1.0f, 1e-5f, true},  {1.0f, 0.9f, 1e-5f, false}, {0.0f, 0.0f, 1e-5f, true},
        {100.0f, 99.9999f, 1e-5f, true}, {1e30f, 5.0f, 1e-5f, false}, {2.0f, 1.0f, 1.0f, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Estimator::HasConverged(c.previous, c.current, c.tolerance), c.converged)
            << c.previous << " " << c.current << " " << c.tolerance;
}

TEST(pymPoseEstimatorLite, FixedPointSolverMatchesCvSolveAtNormalMatrixMagnitudes) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> value(-1, 1);
    // Normal matrices of hundreds of points reach millions: beyond what a plain
    // 64-bit product of two Q20 numbers holds, and with pivots whose Q20 inverse
    // would round to nothing.
    for (double magnitude : {1.0, 1e3, 1e6, 5e7}) {
        for (int n = 1; n <= 6; ++n) {
            for (int trial = 0; trial < 10; ++trial) {
                cv::Mat_<double> M(n, n), A, b(n, 1), x;
                for (int r = 0; r < n; ++r) {
                    for (int c = 0; c < n; ++c) M(r, c) = value(random);
                    // The right side is a hundredth of the matrix scale, so the solution stays
                    // below about 0.05 at each magnitude and one tolerance serves them all.
                    b(r) = value(random) * magnitude * 0.01;
                }
                // MᵀM has no negative eigenvalue, and the added diagonal lifts each to at least
                // half the magnitude. The matrix is therefore symmetric and well away from
                // singular, and an error can be put down to the arithmetic.
                A = M.t() * M * magnitude + cv::Mat_<double>::eye(n, n) * magnitude * 0.5;
                ASSERT_TRUE(cv::solve(A, b, x, cv::DECOMP_LU));
                std::vector<int64_t> Aq(size_t(n * n)), bq(static_cast<size_t>(n));
                for (int i = 0; i < n * n; ++i) Aq[size_t(i)] = int64_t(std::llround(A(i / n, i % n) * 1048576.0));
                for (int i = 0; i < n; ++i) bq[size_t(i)] = int64_t(std::llround(b(i) * 1048576.0));
                // The solution replaces the right side in place, so bq holds x in Q20 afterwards.
                ASSERT_TRUE(Estimator::SolveFixedPoint(Aq.data(), n, bq.data()));
                for (int i = 0; i < n; ++i)
                    EXPECT_NEAR(double(bq[size_t(i)]) / 1048576.0, x(i), 1e-4 * (1 + std::fabs(x(i))))
                        << "magnitude " << magnitude << " n " << n;
            }
        }
    }
    // The second row is twice the first, so the determinant is 1 · 4 - 2 · 2 = 0 and elimination
    // leaves a pivot of 0. The solver must answer false instead of dividing by it.
    int64_t singular[4] = {1 << 20, 2 << 20, 2 << 20, 4 << 20}, rhs[2] = {1 << 20, 1 << 20};
    EXPECT_FALSE(Estimator::SolveFixedPoint(singular, 2, rhs));
}

TEST(pymPoseEstimatorLite, RobustWeightsFollowTheResidualsWithAMeanOfOne) {
    const Frame& f = FRAMES[0];
    pymProjectivePose pose;
    zesCameraBaseParameters camera;
    camera.width = 640, camera.height = 480;
    camera.fx = f.fx, camera.fy = f.fy, camera.px = f.cx, camera.py = f.cy;
    pose.SetCameraParameters(camera);
    // This call takes the translation first and the angles after it, the reverse of the order in
    // Frame::pose.
    pose.SetPoseFromAngles(f.pose[3], f.pose[4], f.pose[5], f.pose[0], f.pose[1], f.pose[2]);

    zesMinimizationKeys k = settings(false);
    k.UseWeightIterations = 1;
    Estimator e;
    ASSERT_TRUE(e.Initialize(k));

    // Fewer than 6: all 1 whatever the residuals.
    pymMatchObservationSet few = observe(f);
    few.SetCount(5);
    // The errors grow to 40 pixels and the weights start at 0.3, so a result of 1 shows that the
    // weights were written and the residuals ignored.
    for (int i = 0; i < 5; ++i) few[i].u += 10.0 * i, few[i].weight = 0.3;
    e.ComputeRobustWeights(few, pose);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(few[i].weight, 1.0);

    // More points than the initial capacity; residuals 0.5 px but a few far ones.
    Frame many = f;
    many.count = 400;
    pymMatchObservationSet set = observe(many);
    // The frame is exact, so these shifts are the whole residuals: equal in size, opposite in sign
    // for even and odd points. Point 7 ends at 20.5 pixels, 41 times the common size.
    for (int i = 0; i < set.Count(); ++i) set[i].u += (i % 2 ? 0.5 : -0.5);
    set[7].u += 20.0;
    set[8].used = false;
    // A record that is not selected keeps its weight and takes no part in the mean, so 399 weights
    // have to average 1.
    set[8].weight = 0.7;
    e.ComputeRobustWeights(set, pose);
    double sum = 0.0;
    int selected = 0;
    for (int i = 0; i < set.Count(); ++i)
        if (set[i].used) sum += set[i].weight, ++selected;
    EXPECT_NEAR(sum / selected, 1.0, 1e-9);
    EXPECT_LT(set[7].weight, 1e-6);
    // Only the size of a residual counts, so -0.5 and 0.5 earn the same weight up to rounding.
    EXPECT_NEAR(set[0].weight, set[1].weight, 1e-4);
    EXPECT_EQ(set[8].weight, 0.7);

    // Exact points: a median of 0 leaves the weights.
    pymMatchObservationSet exact = observe(f);
    for (int i = 0; i < exact.Count(); ++i) {
        // Positions are computed again with the pose's own projection, so the residuals are truly
        // 0. The separate code behind observe could differ in the last digits and give a tiny
        // median above 0, and with it new weights.
        pose.Project(exact[i].u, exact[i].v, exact[i].X, exact[i].Y, exact[i].Z);
        exact[i].weight = 0.25;
    }
    e.ComputeRobustWeights(exact, pose);
    for (int i = 0; i < exact.Count(); ++i) EXPECT_EQ(exact[i].weight, 0.25);
}

}  // namespace
}  // namespace ZE
