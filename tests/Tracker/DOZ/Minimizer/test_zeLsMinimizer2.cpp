// The robust minimiser's methods on nonlinear least-squares problems with known optima
// (Rosenbrock, and a noisy peak fit solved by OpenCV's LMSolver), its robust weighting
// against gross outliers, its random-sample start on a problem with a false minimum,
// and the failures that must never pass as results.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>

#include "Coeur/Base/zeRandom15.h"
#include "Tracker/DOZ/Minimizer/zeLsMinimizer2.h"

namespace {

using ZE::ls_minimizer2;

enum class Method { LevenbergMarquardt, DogLeg, CatTail, RepeatedCatTail };

// The name goes into SCOPED_TRACE, so a failed check inside a loop over methods says which method
// was running.
const char* methodName(Method m) {
    switch (m) {
        case Method::LevenbergMarquardt: return "LM";
        case Method::DogLeg: return "DogLeg";
        case Method::CatTail: return "CatTail";
        default: return "RepeatedCatTail";
    }
}

// Gives the methods one signature so that tests can loop over them. The tests that go through here
// ignore the returned code and judge the state reached instead.
int run(ls_minimizer2& minimizer, Method method, const double* start) {
    switch (method) {
        case Method::LevenbergMarquardt: return minimizer.minimize_using_levenberg_marquardt_from(start);
        case Method::DogLeg: return minimizer.minimize_using_dogleg_from(start);
        case Method::CatTail: return minimizer.minimize_using_cattail_from(start);
        default: return minimizer.minimize_using_repeated_cattail(start, 20, 50);
    }
}

// For tests that each method must pass with a single run; the Rosenbrock and singular-system tests
// list their own subsets.
const Method ALL_METHODS[] = {Method::LevenbergMarquardt, Method::DogLeg, Method::CatTail, Method::RepeatedCatTail};

// Rosenbrock as residuals: 10·(s1 - s0²) (data 0) and s0 (data 1), measured 0 and 1.
void rosenbrock(const double* s, const double* data, int, double* values, double* jacobian, void**) {
    // The exact comparison works because the test stores the literals 0.0 and 1.0 as data. The two
    // squared residuals add up to 100·(s1 - s0²)² + (s0 - 1)², which is zero at (1, 1) alone.
    if (data[0] == 0.0) {
        values[0] = 10.0 * (s[1] - s[0] * s[0]);
        if (jacobian) {
            jacobian[0] = -20.0 * s[0];
            jacobian[1] = 10.0;
        }
    } else {
        values[0] = s[0];
        if (jacobian) {
            jacobian[0] = 1.0;
            jacobian[1] = 0.0;
        }
    }
}

// y = s0·exp(-(x - s1)² / s2) + s3 at x = data[0].
double peakValue(const double* s, double x, double* derivatives) {
    // The derivatives reuse d and e: moving the centre s1 gives a factor 2d / s2, widening s2
    // gives d² / s2². The width s2 must not be zero, since it divides in the exponent as well.
    const double d = x - s[1];
    const double e = std::exp(-d * d / s[2]);
    if (derivatives) {
        derivatives[0] = e;
        derivatives[1] = s[0] * e * 2.0 * d / s[2];
        derivatives[2] = s[0] * e * d * d / (s[2] * s[2]);
        derivatives[3] = 1.0;
    }
    return s[0] * e + s[3];
}

// A null jacobian passes straight through, and peakValue then skips the derivatives.
void peak(const double* s, const double* data, int, double* values, double* jacobian, void**) {
    values[0] = peakValue(s, data[0], jacobian);
}

// Parallel arrays: ys[i] is the noisy value measured at xs[i].
struct Samples {
    std::vector<double> xs, ys;
};

// The abscissae run evenly from -1 to 4, both ends included, which puts the centre 1.5 in the
// middle. At least two samples are needed, because count - 1 is the divisor; the factor 5.0 keeps
// the division in floating point.
Samples noisyPeak(int count, double noise, unsigned seed) {
    const double truth[4] = {3.0, 1.5, 0.8, 0.4};
    std::mt19937 random(seed);
    std::normal_distribution<double> deviation(0.0, noise);
    Samples samples;
    for (int i = 0; i < count; ++i) {
        const double x = -1.0 + 5.0 * i / (count - 1);
        samples.xs.push_back(x);
        samples.ys.push_back(peakValue(truth, x, nullptr) + deviation(random));
    }
    return samples;
}

// Hands the same model and samples to OpenCV's solver, so that the reference optimum comes from an
// independent implementation. It keeps a reference to the samples, which must outlive it.
class PeakCallback : public cv::LMSolver::Callback {
public:
    explicit PeakCallback(const Samples& samples) : m_samples(samples) {}
    bool compute(cv::InputArray parameters, cv::OutputArray residuals, cv::OutputArray jacobian) const override {
        const cv::Mat p = parameters.getMat();
        const int n = static_cast<int>(m_samples.xs.size());
        residuals.create(n, 1, CV_64F);
        cv::Mat r = residuals.getMat(), J;
        // The solver does not always ask for a Jacobian; J then stays empty, and the loop below
        // tests that before writing.
        if (jacobian.needed()) {
            jacobian.create(n, 4, CV_64F);
            J = jacobian.getMat();
        }
        for (int i = 0; i < n; ++i) {
            double d[4];
            // The residual is model minus measurement. The measurement is constant, so the
            // derivatives of the model are already the Jacobian row.
            r.at<double>(i) = peakValue(p.ptr<double>(), m_samples.xs[i], d) - m_samples.ys[i];
            if (!J.empty())
                for (int k = 0; k < 4; ++k) J.at<double>(i, k) = d[k];
        }
        return true;
    }

private:
    const Samples& m_samples;
};

TEST(zeLsMinimizer2, EveryMethodReachesTheKnownOptimumOfNonlinearProblems) {
    // Rosenbrock's optimum is (1, 1). A single Cat Tail run crawls along its valley
    // (its Gauss-Newton step wins only within 0.1 of the optimum); the repeated run gets there.
    for (Method method : {Method::LevenbergMarquardt, Method::DogLeg, Method::RepeatedCatTail}) {
        SCOPED_TRACE(methodName(method));
        ls_minimizer2 minimizer(2);
        // The value serves both as the selector that rosenbrock reads and as the measurement:
        // residual 0 is measured as 0, and s0 as 1.
        for (double which : {0.0, 1.0}) {
            const double data[2] = {which, 0.0}, measured[1] = {which};
            minimizer.add_observation_nn_2_1(rosenbrock, data, measured);
        }
        minimizer.set_max_iterations(200);
        // From 10000 the trust radius needs a dozen halvings before its first success.
        minimizer.set_max_failures_in_a_row(30);
        // The cost here is 4.4² + 2.2² = 24.2, and the way to (1, 1) follows the curved valley s1
        // = s0².
        const double start[2] = {-1.2, 1.0};
        run(minimizer, method, start);
        EXPECT_NEAR(minimizer.state()[0], 1.0, 1e-6);
        EXPECT_NEAR(minimizer.state()[1], 1.0, 1e-6);
    }

    // A noisy peak fit, whose optimum OpenCV's LMSolver gives.
    const Samples samples = noisyPeak(80, 0.05, 3);
    // The solver overwrites this vector with its optimum. It begins at the same point as the
    // methods below, so they are all expected in the same minimum.
    cv::Mat reference = (cv::Mat_<double>(4, 1) << 2.5, 1.2, 1.0, 0.0);
    cv::LMSolver::create(cv::makePtr<PeakCallback>(samples), 500, 1e-15)->run(reference);
    for (Method method : ALL_METHODS) {
        SCOPED_TRACE(methodName(method));
        ls_minimizer2 minimizer(4);
        for (size_t i = 0; i < samples.xs.size(); ++i) {
            // The observation type takes three data values, but peak reads only the first; the
            // zeros are padding.
            const double data[3] = {samples.xs[i], 0.0, 0.0}, measured[1] = {samples.ys[i]};
            minimizer.add_observation_nn_3_1(peak, data, measured);
        }
        minimizer.set_max_iterations(200);
        minimizer.set_cosine_tolerance(1e-9);
        const double start[4] = {2.5, 1.2, 1.0, 0.0};
        run(minimizer, method, start);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(minimizer.state()[k], reference.at<double>(k), 1e-6) << k;
    }
}

// y = s0 + s1·x + s2·x² + s3·sin(x), linear in the state: the inlier optimum is a
// linear least-squares solution.
void curve(const double* s, const double* data, int, double* values, double* jacobian, void**) {
    const double x = data[0];
    values[0] = s[0] + s[1] * x + s[2] * x * x + s[3] * std::sin(x);
    if (jacobian) {
        jacobian[0] = 1.0;
        jacobian[1] = x;
        jacobian[2] = x * x;
        jacobian[3] = std::sin(x);
    }
}

TEST(zeLsMinimizer2, RobustWeightingRecoversTheInlierOptimumDespiteGrossOutliers) {
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 0.02);
    std::uniform_real_distribution<double> gross(3.0, 8.0);
    const double truth[4] = {0.5, -0.3, 0.1, 0.7};
    std::vector<double> xs, ys;
    std::vector<bool> isOutlier;
    // Both start with no rows and grow by push_back. They collect the inliers alone, so their
    // least-squares solution is what a fit untouched by the outliers would give.
    cv::Mat A(0, 4, CV_64F), b(0, 1, CV_64F);
    for (int i = 0; i < 100; ++i) {
        const double x = -3.0 + 6.0 * i / 99.0;
        double y;
        const double row[4] = {1.0, x, x * x, std::sin(x)};
        // The model function itself makes the exact value, so data and fit cannot disagree about
        // the formula; the null pointer skips the Jacobian.
        curve(truth, &x, 1, &y, nullptr, nullptr);
        const bool outlier = i % 4 == 1;  // a quarter, far off on either side
        // Of the 25 outliers 13 go up and 12 go down, by 3 to 8. The threshold of 0.5 set below
        // lies far under that and 25 standard deviations above the inlier noise, so the two groups
        // do not mix at the optimum.
        y += outlier ? (i % 8 == 1 ? gross(random) : -gross(random)) : noise(random);
        if (!outlier) {
            // The Mat constructor takes a non-const pointer, hence the cast. It only wraps row,
            // but push_back copies the values into A, so row may go out of scope afterwards.
            A.push_back(cv::Mat(1, 4, CV_64F, const_cast<double*>(row)));
            b.push_back(y);
        }
        xs.push_back(x);
        ys.push_back(y);
        isOutlier.push_back(outlier);
    }
    cv::Mat inlierOptimum;
    ASSERT_TRUE(cv::solve(A, b, inlierOptimum, cv::DECOMP_SVD));

    for (Method method : ALL_METHODS) {
        SCOPED_TRACE(methodName(method));
        ls_minimizer2 minimizer(4);
        for (size_t i = 0; i < xs.size(); ++i) {
            const double data[2] = {xs[i], 0.0}, measured[1] = {ys[i]};
            minimizer.add_observation_nn_2_1(curve, data, measured);
            // The setter acts on the observation added last, so it has to follow each add.
            minimizer.set_last_observation_threshold(0.5);
        }
        // This start is off by up to about 1.3 at x = 3, so inliers beyond x of about 2.1 begin
        // outside the threshold of 0.5 and have to be won back during the run.
        const double start[4] = {0.3, -0.1, 0.2, 0.5};
        run(minimizer, method, start);
        // Agreement to 1e-6 means that the outliers have no pull left at the optimum; even a small
        // remaining weight on errors of 3 to 8 would shift it.
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(minimizer.state()[k], inlierOptimum.at<double>(k), 1e-6) << k;
        int flaggedRight = 0;
        // Adds one for each flag that agrees with the truth, so a missed outlier and a wrongly
        // rejected inlier both lower the count.
        for (size_t i = 0; i < xs.size(); ++i) flaggedRight += minimizer.observations()[i]->outlier == isOutlier[i];
        EXPECT_EQ(flaggedRight, 100);
    }
}

// y = s0 + s1·x.
void line(const double* s, const double* data, int, double* values, double* jacobian, void**) {
    values[0] = s[0] + s[1] * data[0];
    if (jacobian) {
        jacobian[0] = 1.0;
        jacobian[1] = data[0];
    }
}

// Parallel arrays again: point i of the test is (xs[i], ys[i]).
struct LineData {
    std::vector<double> xs, ys;
};

// The line through two sampled observations, found by their index in a shared table.
const LineData* g_lines = nullptr;
// Entry i is the observation made from point i of g_lines, so both must be filled in the same
// order. g_lines points at a local of the test, so lineModel may run only while that test does.
std::vector<const ls_minimizer2::observation*> g_order;

// Builds the line through exactly two points, so k must be 2: the local arrays hold no more and
// the formulas need both. From (1, 3) and (2, 5) it gets slope 2 and intercept 3 - 2·1 = 1.
bool lineModel(double* candidate, ls_minimizer2::observation** sample, int k, void**) {
    double x[2], y[2];
    for (int i = 0; i < k; ++i) {
        // A sampled observation does not show its coordinates here, so its address is looked up
        // and the position used as index. One that is missing from g_order would give an index
        // past the end.
        const auto found = std::find(g_order.begin(), g_order.end(), sample[i]) - g_order.begin();
        x[i] = g_lines->xs[found];
        y[i] = g_lines->ys[found];
    }
    // The division needs two different x, which the test ensures by giving each point its own.
    candidate[1] = (y[1] - y[0]) / (x[1] - x[0]);
    candidate[0] = y[0] - candidate[1] * x[0];
    return true;
}

TEST(zeLsMinimizer2, RandomSampleStartFindsTheBasinThatLocalDescentMisses) {
    // 60 points on y = 1 + 2x, 40 on the false line y = 6 - x: each line is a minimum
    // of the robust cost, the first the deeper one.
    LineData lines;
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 0.01);
    for (int i = 0; i < 100; ++i) {
        // 37 and 100 share no factor, so the products modulo 100 take each value from 0 to 99
        // once: x covers 0 to 9.9 in steps of 0.1 without repeats, with the points of both lines
        // spread over the whole range.
        const double x = (i * 37 % 100) / 10.0;
        lines.xs.push_back(x);
        lines.ys.push_back((i % 5 < 3 ? 1.0 + 2.0 * x : 6.0 - x) + noise(random));
    }
    g_lines = &lines;
    ls_minimizer2 minimizer(2);
    g_order.clear();
    for (size_t i = 0; i < lines.xs.size(); ++i) {
        const double data[2] = {lines.xs[i], 0.0}, measured[1] = {lines.ys[i]};
        minimizer.add_observation_nn_2_1(line, data, measured);
        minimizer.set_last_observation_threshold(0.1);
        g_order.push_back(minimizer.observations().back());
    }

    // Measured from the false line, this start is off by 0.05·x - 0.1, which is within the
    // threshold of 0.1 for x up to 4. Enough false points therefore count from the beginning to
    // hold a local method there.
    const double nearFalse[2] = {5.9, -0.95};
    minimizer.minimize_using_levenberg_marquardt_from(nearFalse);
    EXPECT_NEAR(minimizer.state()[1], -1.0, 0.01) << "local descent stays in the false basin";

    // Seeding comes before the sampling so that the trials are the same from run to run.
    ZE::zeSeedRand15(1);
    const double cost = minimizer.random_sample_start(lineModel, 2, 55, 200);
    // A point beyond the threshold costs 0.1² = 0.01. On the true line the 40 others give 0.4, and
    // the 60 fitted ones may add 0.06, so the bound is 0.46; the false line would cost about 60 ·
    // 0.01 = 0.6 and fail.
    EXPECT_LT(cost, 40 * 0.01 + 60 * 0.001);
    // The state is copied because the next run changes it, while its start must stay as it was.
    const std::vector<double> sampled(minimizer.state(), minimizer.state() + 2);
    minimizer.minimize_using_levenberg_marquardt_from(sampled.data());
    EXPECT_NEAR(minimizer.state()[0], 1.0, 0.01);
    EXPECT_NEAR(minimizer.state()[1], 2.0, 0.005);
    // The lines cross at x = 5/3, between two grid points, so no false point falls within the
    // threshold of the true line and the count is exactly 60.
    EXPECT_EQ(minimizer.inlier_count(), 60);
}

// Records the observations of each sample.
std::vector<std::vector<const ls_minimizer2::observation*>> g_samples;

// Returning false says that the sample gives no model, so each trial leaves a record and nothing
// else. The pointers are copied into a new vector for inspection after the call.
bool recordSample(double*, ls_minimizer2::observation** sample, int k, void**) {
    g_samples.emplace_back(sample, sample + k);
    return false;
}

TEST(zeLsMinimizer2, RandomSampleStartGrowsItsRangeOverTheObservationsByPriority) {
    ls_minimizer2 minimizer(2);
    std::vector<const ls_minimizer2::observation*> byPriority(20);
    for (int i = 0; i < 20; ++i) {
        const double data[2] = {double(i), 0.0}, measured[1] = {0.0};
        minimizer.add_observation_nn_2_1(line, data, measured);
        // 7 and 20 share no factor, so the twenty priorities are all different and the expected
        // ranking has no ties. The order of adding differs from it: observation 1 has priority 7
        // and so rank 12.
        minimizer.set_last_observation_priority((i * 7) % 20);  // distinct priorities 0..19
        byPriority[19 - (i * 7) % 20] = minimizer.observations().back();
    }
    g_samples.clear();
    const double before[2] = {4.0, 5.0};
    minimizer.set_current_state(before);
    // When no trial gives a model, the result is the largest double instead of a cost, which a
    // caller can tell from a real one.
    EXPECT_EQ(minimizer.random_sample_start(recordSample, 4, 10, 5), std::numeric_limits<double>::max());
    ASSERT_EQ(g_samples.size(), 5u);
    for (size_t t = 0; t < 5; ++t) {
        // A set drops duplicates, so a size of 4 proves that no observation was drawn twice within
        // a sample.
        std::set<const ls_minimizer2::observation*> distinct(g_samples[t].begin(), g_samples[t].end());
        EXPECT_EQ(distinct.size(), 4u);
        for (const auto* o : g_samples[t]) {
            const auto rank = std::find(byPriority.begin(), byPriority.end(), o) - byPriority.begin();
            // Rank 0 is the highest priority. Trial 0 may use ranks 0 to 3 only, and each later
            // trial admits one more, so trial 4 reaches rank 7 at most.
            EXPECT_LT(rank, static_cast<long>(4 + t)) << "trial " << t;
        }
    }
    EXPECT_EQ(minimizer.state()[0], 4.0) << "no model: the state stays";
    EXPECT_EQ(minimizer.state()[1], 5.0);

    // One observation cannot fill a sample of two. The call then returns 0, not the largest double
    // that stands for trials without a model.
    ls_minimizer2 small(2);
    const double data[2] = {0.0, 0.0}, measured[1] = {0.0};
    small.add_observation_nn_2_1(line, data, measured);
    EXPECT_EQ(small.random_sample_start(recordSample, 2, 1, 3), 0.0);
}

// Computes 0 / 0, so both parameters become NaN, and still returns true. It is left to
// random_sample_start to turn such a candidate down.
bool collinearModel(double* candidate, ls_minimizer2::observation**, int, void**) {
    // The slope through two points of one x.
    candidate[1] = (1.0 - 1.0) / (2.0 - 2.0);
    candidate[0] = 1.0 - candidate[1] * 2.0;
    return true;
}

// s2 changes nothing: every normal matrix is singular.
void ignoresThirdParameter(const double* s, const double* data, int, double* values, double* jacobian, void**) {
    values[0] = s[0] + s[1] * data[0];
    // The zero third column makes the third row and column of JᵀJ zero, whatever the state.
    if (jacobian) {
        jacobian[0] = 1.0;
        jacobian[1] = data[0];
        jacobian[2] = 0.0;
    }
}

TEST(zeLsMinimizer2, SingularSystemsAndDegenerateSamplesFailWithoutNaN) {
    ls_minimizer2 minimizer(3);
    for (int i = 0; i < 10; ++i) {
        // The measurements lie exactly on 2 + 0.5·x, so the two parameters that matter have a
        // known answer. From the zero start the largest error is 6.5, below the threshold of 10,
        // so each observation takes part.
        const double data[2] = {double(i), 0.0}, measured[1] = {2.0 + 0.5 * i};
        minimizer.add_observation_nn_2_1(ignoresThirdParameter, data, measured);
        minimizer.set_last_observation_threshold(10.0);
    }
    const double start[3] = {0.0, 0.0, 7.0};
    // Levenberg-Marquardt has to report the singular system by -1 and leave the start exactly as
    // given.
    EXPECT_EQ(minimizer.minimize_using_levenberg_marquardt_from(start), -1);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(minimizer.state()[k], start[k]);
    for (Method method : {Method::DogLeg, Method::CatTail}) {
        SCOPED_TRACE(methodName(method));
        // These two methods must still solve for the first two parameters. The third has no right
        // value, so it is only required to be finite.
        run(minimizer, method, start);
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(minimizer.state()[k])) << k;
        EXPECT_NEAR(minimizer.state()[0], 2.0, 1e-6);
        EXPECT_NEAR(minimizer.state()[1], 0.5, 1e-6);
    }

    const double before[3] = {1.0, 2.0, 3.0};
    minimizer.set_current_state(before);
    // If a NaN candidate were accepted, its cost or its entries would show up here; instead the
    // result is that of no model, and the state stays as set.
    EXPECT_EQ(minimizer.random_sample_start(collinearModel, 2, 5, 10), std::numeric_limits<double>::max());
    for (int k = 0; k < 3; ++k) EXPECT_EQ(minimizer.state()[k], before[k]);
}

// s², with a Jacobian of the wrong sign: every step climbs.
void misleading(const double* s, const double*, int, double* values, double* jacobian, void**) {
    // From s = 1, measured 0, the reversed slope of -2 gives a Gauss-Newton step of (0 - 1) / -2 =
    // +0.5, and at 1.5 the cost is 1.5⁴, about 5.06, instead of 1.
    values[0] = s[0] * s[0];
    if (jacobian) jacobian[0] = -2.0 * s[0];
}

TEST(zeLsMinimizer2, LevenbergMarquardtStopsOnFailuresAndIterationLimitKeepingTheStart) {
    // Each case pairs an iteration limit with the code returned and the trace printed. With 50
    // iterations the failures end the run; with 0 the limit does so before any step. The 1 before
    // the arrow is the cost of the start.
    struct Case {
        int maxIterations;
        int expected;
        const char* reason;
    } cases[] = {{50, 2, "LM: 11 failures in a row.\nLM: 1 --> "}, {0, 4, "LM: Too many iterations.\nLM: 1 --> "}};
    for (const Case& c : cases) {
        ls_minimizer2 minimizer(1);
        const double data[2] = {0.0, 0.0}, measured[1] = {0.0};
        minimizer.add_observation_nn_2_1(misleading, data, measured);
        minimizer.set_max_iterations(c.maxIterations);
        // A lambda without captures can reach the counter only if it is static. A static outlives
        // the loop pass, so it is set to zero for each case.
        static int evaluations;
        evaluations = 0;
        minimizer.set_evaluation_callback([](const double*, void**) { ++evaluations; });
        const double start[1] = {1.0};
        minimizer.set_verbose_level(1);
        testing::internal::CaptureStdout();
        EXPECT_EQ(minimizer.minimize_using_levenberg_marquardt_from(start), c.expected);
        const std::string trace = testing::internal::GetCapturedStdout();
        EXPECT_NE(trace.find(c.reason), std::string::npos) << trace;
        EXPECT_NE(trace.find("LM: End of minimization.\n"), std::string::npos) << trace;
        // Compared exactly: failed steps must restore the start itself, not a value close to it.
        EXPECT_EQ(minimizer.state()[0], 1.0);
        // The start, one per failed step (11 of them), and the final call.
        EXPECT_EQ(evaluations, c.maxIterations ? 13 : 2);
    }
}

TEST(zeLsMinimizer2, ObservationsAndThresholds) {
    // The temporary vectors end with this declaration, so the checks below hold only if the
    // observation keeps its own copies of the two data and two measured values.
    ls_minimizer2::observation_nn<2, 2> pair(
        [](const double* s, const double* data, int, double* values, double* jacobian, void**) {
            values[0] = s[0] + data[0];
            values[1] = s[0] * data[1];
            if (jacobian) {
                jacobian[0] = 1.0;
                jacobian[1] = data[1];
            }
        },
        std::vector<double>{1.0, 3.0}.data(), std::vector<double>{2.0, 5.0}.data());
    const double values[2] = {4.0, 1.0};
    // The measurements are 2 and 5, so the differences are 2 and -4. Until a threshold is set it
    // is the largest double, and no ordinary residual can reach it.
    EXPECT_DOUBLE_EQ(pair.squared_residual(values), 4.0 + 16.0);
    EXPECT_EQ(pair.nominal_squared_threshold, std::numeric_limits<double>::max());
    EXPECT_FALSE(pair.outlier);
    double out[2] = {0, 0}, jacobian[2] = {-7.0, -7.0};
    const double s[1] = {2.0};
    pair.eval_func(s, out, nullptr, nullptr);
    // From s0 = 2 and data 1 and 3 the values are 2 + 1 = 3 and 2 · 3 = 6.
    EXPECT_EQ(out[0], 3.0);
    EXPECT_EQ(out[1], 6.0);
    EXPECT_EQ(jacobian[0], -7.0) << "no Jacobian asked, none written";

    // Squared residuals 1 (below), 4 (exactly at) and 9 (above) a threshold of 2.
    ls_minimizer2 minimizer(1);
    for (double measured : {1.0, 2.0, 3.0}) {
        const double data[2] = {0.0, 0.0}, m[1] = {measured};
        minimizer.add_observation_nn_2_1(line, data, m);
        minimizer.set_last_observation_threshold(2.0);
        minimizer.set_last_observation_weight(3.0);
    }
    // Two entries, because line also reads s[1] although this minimiser was given one parameter.
    const double zero[2] = {0.0, 0.0};
    // The test calls evaluate directly, so it first sizes the matrices for the number of measures
    // itself.
    minimizer.allocate_matrices(minimizer.count_measures());
    // The third observation is capped at the squared threshold 4 instead of 9, and the weight 3
    // applies to capped terms too, giving 27. A residual exactly at the threshold already counts
    // as an outlier.
    EXPECT_DOUBLE_EQ(minimizer.evaluate(zero, std::numeric_limits<double>::max(), true), 3.0 * (1 + 4 + 4));
    EXPECT_FALSE(minimizer.observations()[0]->outlier);
    EXPECT_TRUE(minimizer.observations()[1]->outlier);
    EXPECT_TRUE(minimizer.observations()[2]->outlier);
    // With false as last argument the outliers add nothing, which leaves 3 · 1 from the first
    // observation.
    EXPECT_DOUBLE_EQ(minimizer.evaluate(zero, std::numeric_limits<double>::max(), false), 3.0);
    // The second argument is a limit on the cost: 27 is above 5, so the largest double comes back
    // in place of the sum.
    EXPECT_EQ(minimizer.evaluate(zero, 5.0, true), std::numeric_limits<double>::max());
    EXPECT_DOUBLE_EQ(minimizer.robust_cost(zero), 3.0 * (1 + 4 + 4));

    static int changes;
    changes = 0;
    minimizer.set_state_change_callback([](const double*, void**) { return ++changes; });
    const double one[1] = {1.0};
    // The callback's return value is passed on, here 1. Setting the same state again is no change,
    // so the callback stays silent and the result is 0.
    EXPECT_EQ(minimizer.set_current_state(one), 1);
    EXPECT_EQ(minimizer.set_current_state(one), 0);
    EXPECT_EQ(changes, 1);

    // With -1 as the end, removal runs from index 1 to the last observation and leaves the first.
    minimizer.remove_observations(1, -1);
    EXPECT_EQ(minimizer.observations().size(), 1u);
}

TEST(zeLsMinimizer2, TrustRadiusFollowsTheRatio) {
    const struct {
        // A ratio above 0.75 doubles the radius of 8 and one below 0.25 halves it, negative ratios
        // included; a ratio equal to either bound leaves it alone. Doubling and halving are exact
        // in binary, so the results can be compared for equality.
        double ratio, expected;
    } cases[] = {{0.5, 8.0}, {0.8, 16.0}, {0.1, 4.0}, {-1.0, 4.0}, {0.25, 8.0}, {0.75, 8.0}};
    for (const auto& c : cases)
        EXPECT_EQ(ls_minimizer2::update_trust_radius(c.ratio, 8.0, 0.25, 0.75), c.expected) << c.ratio;
}

}  // namespace
