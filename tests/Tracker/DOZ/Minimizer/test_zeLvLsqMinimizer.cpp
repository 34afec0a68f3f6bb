// The Levenberg-Marquardt minimiser on curve fits with known optima (and against
// OpenCV's LMSolver on noisy data), its evaluation of all items at once, with its
// solver, inversion and statistics.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "Coeur/Base/zeRandom15.h"
#include "Tracker/DOZ/Minimizer/zeLvLsqMinimizer.h"

namespace {

using namespace ZE;

// y = p0·exp(p1·x) + p2 at the x kept in the item's context.
void decay(double* context, const double* p, int, double* value, double* derivatives, int, LvLsqProblem*) {
    // The context holds one double, so an item for this function needs a context size of at least
    // 1.
    const double x = context[0];
    const double e = std::exp(p[1] * x);
    *value = p[0] * e + p[2];
    // A null derivatives asks for the value alone. Otherwise the three entries follow the order of
    // p.
    if (derivatives) {
        derivatives[0] = e;
        derivatives[1] = p[0] * x * e;
        derivatives[2] = 1.0;
    }
}

constexpr double TRUTH[3] = {2.5, -0.7, 0.3};

// Builds a ready-to-run fit with one item per sample; ys must be at least as long as xs, because
// it is indexed by the positions of xs. Items are allocated from the problem, filled, then linked
// into problem->items, and itemCount is set before setup. Tests may still change locks,
// iterationLimit or itemCount on the result, as these are read when the minimiser runs.
std::unique_ptr<LvLsqProblem> decayProblem(const std::vector<double>& xs, const std::vector<double>& ys) {
    auto problem = LvLsqCreateProblem(3, static_cast<int>(xs.size()));
    LvLsqItem* items = LvLsqAllocateItems(problem.get(), static_cast<int>(xs.size()), 1);
    for (size_t i = 0; i < xs.size(); ++i) {
        items[i].context[0] = xs[i];
        items[i].target = ys[i];
        items[i].weight = 1.0;
        items[i].evaluate = decay;
        problem->items[i] = &items[i];
    }
    problem->itemCount = static_cast<int>(xs.size());
    LvLsqSetup(problem.get(), 100, 1e-4, 0, nullptr);
    // The tests below repeat these numbers: a locked or unrun parameter is expected to still hold
    // 1.0, -0.2 or 0.0, and the OpenCV run starts from the same point. Change them together.
    const double start[3] = {1.0, -0.2, 0.0};
    LvLsqSetStartParameters(problem.get(), start, 0.0);
    return problem;
}

// Appends 30 samples at x = 0, 0.2, ... 5.8, so the caller passes empty vectors. At x = 0 the
// curve is 2.5 + 0.3 = 2.8 and it falls towards 0.3. The seed is fixed, so two calls with the same
// noise give the same data; with noise 0 the points lie on the curve up to rounding.
void samples(double noise, std::vector<double>& xs, std::vector<double>& ys) {
    std::mt19937 random(3);
    std::normal_distribution<double> gauss(0.0, noise);
    for (int i = 0; i < 30; ++i) {
        const double x = 0.2 * i;
        xs.push_back(x);
        ys.push_back(TRUTH[0] * std::exp(TRUTH[1] * x) + TRUTH[2] + (noise > 0 ? gauss(random) : 0.0));
    }
}

// Lets OpenCV minimise the same sum of squares through the same decay function. Its residuals
// carry no weights, which matches the weight of 1.0 that decayProblem gives its items.
class DecayCallback : public cv::LMSolver::Callback {
public:
    DecayCallback(const std::vector<double>& xs, const std::vector<double>& ys) : m_xs(xs), m_ys(ys) {}
    bool compute(cv::InputArray parameters, cv::OutputArray residuals, cv::OutputArray jacobian) const override {
        const cv::Mat p = parameters.getMat();
        const int n = static_cast<int>(m_xs.size());
        residuals.create(n, 1, CV_64F);
        cv::Mat r = residuals.getMat();
        cv::Mat J;
        // The solver does not ask for the Jacobian on each call. When it does not, J stays empty
        // and the loop below skips the derivatives.
        if (jacobian.needed()) {
            jacobian.create(n, 3, CV_64F);
            J = jacobian.getMat();
        }
        for (int i = 0; i < n; ++i) {
            double context[1] = {m_xs[i]}, value, d[3];
            decay(context, p.ptr<double>(), 3, &value, d, 0, nullptr);
            // The sign must be value minus sample: d holds derivatives of the value, so the
            // reverse difference would need negated Jacobian entries.
            r.at<double>(i) = value - m_ys[i];
            if (!J.empty())
                for (int k = 0; k < 3; ++k) J.at<double>(i, k) = d[k];
        }
        return true;
    }

private:
    std::vector<double> m_xs, m_ys;
};

TEST(zeLvLsqMinimizer, ReachesTheKnownOptimumOfACurveFit) {
    std::vector<double> xs, ys;
    samples(0.0, xs, ys);
    auto problem = decayProblem(xs, ys);
    const double result = LvLsqMinimize(problem.get());
    // A run that does nothing returns -1, which would pass the upper bound below on its own; this
    // check rules that out.
    EXPECT_GE(result, 0.0);
    EXPECT_LT(result, 1e-20);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(problem->parameters->values[k], TRUTH[k], 1e-6);
}

TEST(zeLvLsqMinimizer, AgreesWithOpenCVOnNoisyData) {
    std::vector<double> xs, ys;
    samples(0.02, xs, ys);
    auto problem = decayProblem(xs, ys);
    // The minimiser stops on a relative change of 1e-3 of chi-square: run it again
    // from where it stopped until it reaches the optimum's precision.
    for (int run = 0; run < 5; ++run) LvLsqMinimize(problem.get());
    // Starts where decayProblem starts; run() then overwrites this matrix with the optimum.
    cv::Mat reference = (cv::Mat_<double>(3, 1) << 1.0, -0.2, 0.0);
    // The tiny tolerance and the high iteration limit make OpenCV stop at the limit of precision,
    // so that the comparison to 1e-6 measures our result and not its stopping rule.
    cv::Ptr<cv::LMSolver> solver = cv::LMSolver::create(cv::makePtr<DecayCallback>(xs, ys), 1000, 1e-15);
    solver->run(reference);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(problem->parameters->values[k], reference.at<double>(k), 1e-6);
}

TEST(zeLvLsqMinimizer, LockedParametersAndEmptyRunsKeepTheirValues) {
    std::vector<double> xs, ys;
    samples(0.0, xs, ys);
    {
        auto problem = decayProblem(xs, ys);
        // The lock is compared exactly, because a locked value must not even be rewritten with
        // rounding. The check on parameter 0 shows that the run did move the free ones.
        problem->parameters->locks[1] = 1;
        LvLsqMinimize(problem.get());
        EXPECT_EQ(problem->parameters->values[1], -0.2);
        EXPECT_NE(problem->parameters->values[0], 1.0);
    }
    {
        auto problem = decayProblem(xs, ys);
        // With each parameter locked there is nothing to solve for, and the run must still return
        // and leave the start values in place.
        for (int& l : problem->parameters->locks) l = 1;
        LvLsqMinimize(problem.get());
        EXPECT_EQ(problem->parameters->values[0], 1.0);
        EXPECT_EQ(problem->parameters->values[2], 0.0);
    }
    {
        auto problem = decayProblem(xs, ys);
        // No iterations allowed: the call returns -1, reports it on standard output and leaves the
        // parameters at their start. The output is captured because its exact text is part of the
        // check.
        problem->iterationLimit = 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(LvLsqMinimize(problem.get()), -1.0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "LvLsqMinimize: no iterations.\n");
        EXPECT_EQ(problem->parameters->values[0], 1.0);
    }
    {
        auto problem = decayProblem(xs, ys);
        // The items stay allocated, but a count of 0 means there is nothing to fit, which also
        // gives -1.
        problem->itemCount = 0;
        EXPECT_EQ(LvLsqMinimize(problem.get()), -1.0);
        EXPECT_EQ(problem->parameters->values[0], 1.0);
    }
    // A problem without parameters is refused with a null pointer, so callers have to test the
    // result.
    EXPECT_EQ(LvLsqCreateProblem(0, 10), nullptr);
}

// Counts the calls of both functions below, so a test can tell that the minimiser really used
// evaluateAll. It is shared between them and has to be reset before a run is measured.
int g_allEvaluations = 0;

// The decay items all at once, their derivatives in the free parameters' columns.
bool decayAll(LvLsqProblem* problem, const double* p, const int* columns, int width, double* values, double* rows) {
    ++g_allEvaluations;
    for (int i = 0; i < problem->itemCount; ++i) {
        double d[3];
        decay(problem->items[i]->context, p, 3, &values[i], d, 0, problem);
        for (int j = 0; j < 3; ++j) {
            // A negative column marks a parameter that gets no derivative, and the free ones close
            // up. With parameter 1 locked, columns {0, -1, 1} and width 2 put the derivative of
            // item 3 in p[2] at rows[3 * 2 + 1] = rows[7].
            if (columns[j] >= 0) rows[i * width + columns[j]] = d[j];
        }
    }
    return true;
}

// Returns false without touching values or rows, so a correct result can then only come from the
// items' own functions.
bool declineAll(LvLsqProblem*, const double*, const int*, int, double*, double*) {
    ++g_allEvaluations;
    return false;
}

TEST(zeLvLsqMinimizer, AnEvaluationOfAllItemsTakesThePlaceOfTheirFunctionsUnlessItDeclines) {
    std::vector<double> xs, ys;
    samples(0.02, xs, ys);
    // Here -1 stands for no lock. Locking 0 or 1 shifts the columns of the parameters behind it,
    // which a mix-up of parameter index and column would not survive.
    for (int locked : {-1, 0, 1}) {
        for (LvLsqEvaluateAll all : {decayAll, declineAll}) {
            SCOPED_TRACE(testing::Message() << "locked " << locked << (all == decayAll ? " taken" : " declined"));
            auto items = decayProblem(xs, ys), together = decayProblem(xs, ys);
            together->evaluateAll = all;
            if (locked >= 0) items->parameters->locks[locked] = together->parameters->locks[locked] = 1;
            const double expected = LvLsqMinimize(items.get());
            g_allEvaluations = 0;
            // Exact equality is intended: both runs compute each item with decay, so the sums, the
            // steps and the final chi-square have to agree to the last bit.
            EXPECT_EQ(LvLsqMinimize(together.get()), expected);
            // For declineAll this shows that one refusal does not switch the function off: it is
            // asked again at later evaluations.
            EXPECT_GT(g_allEvaluations, 2);
            for (int k = 0; k < 3; ++k) EXPECT_EQ(together->parameters->values[k], items->parameters->values[k]);
        }
    }
}

// Context (x, m, 0): y = Σ p_k·sin((k + 1)·x) + 0.1·p_0·p_1 over the first m parameters;
// context (0, m, 1): y = p_m, which no other item depends on.
void waves(double* context, const double* p, int n, double* value, double* derivatives, int, LvLsqProblem*) {
    const int m = static_cast<int>(context[1]);
    // Entries beyond the first m, and those of the other kind of item, must be zero rather than
    // left over, since only the used ones are written below.
    if (derivatives) std::fill(derivatives, derivatives + n, 0.0);
    if (context[2] != 0.0) {
        *value = p[m];
        if (derivatives) derivatives[m] = 1.0;
        return;
    }
    *value = 0.1 * p[0] * p[1];
    for (int k = 0; k < m; ++k) {
        const double s = std::sin((k + 1) * context[0]);
        *value += p[k] * s;
        if (derivatives) derivatives[k] = s;
    }
    if (derivatives) {
        // Added to the sines stored by the loop, because the product term makes y depend on p_0
        // and p_1 a second time. The term also makes the fit nonlinear, and it needs at least two
        // parameters.
        derivatives[0] += 0.1 * p[1];
        derivatives[1] += 0.1 * p[0];
    }
}

// Weighted noisy samples of waves over m parameters (one of weight 0), the given ones
// locked; with `unrelated`, one more parameter and an item on it alone, already at its
// optimum.
std::unique_ptr<LvLsqProblem> wavesProblem(int m, const std::vector<int>& locked, bool unrelated) {
    // Room is made for samples + 1 items in either case; without `unrelated` the last one is
    // neither filled nor counted.
    const int samples = 40, n = m + (unrelated ? 1 : 0);
    auto problem = LvLsqCreateProblem(n, samples + 1);
    LvLsqItem* items = LvLsqAllocateItems(problem.get(), samples + 1, 3);
    // The value 0.7 remains only for the unrelated parameter, in both vectors. Its item therefore
    // starts with a zero residual, and the test expects exactly 0.7 at the end.
    std::vector<double> truth(size_t(n), 0.7), start(size_t(n), 0.7);
    for (int k = 0; k < m; ++k) {
        truth[k] = 1.0 - 0.15 * k;
        start[k] = 0.1 * k;
    }
    for (int i = 0; i < samples + (unrelated ? 1 : 0); ++i) {
        LvLsqItem& item = items[i];
        const bool last = i == samples;
        item.context[0] = last ? 0.0 : 0.15 * i;
        item.context[1] = m;
        item.context[2] = last ? 1.0 : 0.0;
        item.evaluate = waves;
        waves(item.context, truth.data(), n, &item.target, nullptr, 0, nullptr);
        // A fixed ripple takes the place of random noise, so the two problems of a comparison get
        // identical targets while the residuals at the optimum stay nonzero.
        if (!last) item.target += 0.05 * std::sin(2.3 * i);
        // Weights cycle through 0.5, 0.75 and 1.0, so sums that drop the weight give another
        // result; item 7 checks that a zero weight is handled alike on both paths.
        item.weight = i == 7 ? 0.0 : 0.5 + 0.25 * (i % 3);
        problem->items[i] = &item;
    }
    problem->itemCount = samples + (unrelated ? 1 : 0);
    for (int k : locked) problem->parameters->locks[k] = 1;
    LvLsqSetup(problem.get(), 50, 1e-4, 0, nullptr);
    LvLsqSetStartParameters(problem.get(), start.data(), 0.0);
    return problem;
}

// The normal equations of 6 and 12 free parameters have their own sums: a problem with
// one more free parameter that nothing else depends on takes the general ones, and
// must take the same steps to the same values, bit for bit.
TEST(zeLvLsqMinimizer, TheNormalEquationsOfCommonWidthsMatchTheGeneralOnes) {
    struct Case {
        // Free parameters per case: 6, 8 - 2 = 6, 12, 13 - 1 = 12 and 14 - 2 = 12. The unrelated
        // parameter raises them to 7 or 13 in the general problem.
        int parameters;
        std::vector<int> locked;
    } cases[] = {{6, {}}, {8, {2, 5}}, {12, {}}, {13, {0}}, {14, {3, 9}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.parameters << " parameters, " << c.locked.size() << " locked");
        auto common = wavesProblem(c.parameters, c.locked, false), general = wavesProblem(c.parameters, c.locked, true);
        LvLsqMinimize(common.get());
        LvLsqMinimize(general.get());
        const std::vector<double>& values = common->parameters->values;
        for (int k = 0; k < c.parameters; ++k) {
            EXPECT_EQ(values[k], general->parameters->values[k]) << "parameter " << k;
            const bool locked = std::count(c.locked.begin(), c.locked.end(), k) > 0;
            if (!locked) {  // it moved
                // Guards against a run that stops at once: both problems would then agree
                // trivially at the start value 0.1 * k.
                EXPECT_NE(values[k], 0.1 * k) << "parameter " << k;
            }
        }
        EXPECT_EQ(general->parameters->values[c.parameters], 0.7);
    }
}

TEST(zeLvLsqMinimizer, GaussJordanAndInversionAgreeWithOpenCV) {
    cv::RNG rng(9);
    for (int n : {1, 3, 6, 12}) {
        cv::Mat A(n, n, CV_64F), B(n, 2, CV_64F);
        rng.fill(A, cv::RNG::UNIFORM, -1, 1);
        rng.fill(B, cv::RNG::UNIFORM, -1, 1);
        cv::Mat a = A.clone(), b = B.clone();
        // The solver works in place: a becomes the inverse and b the solutions of its two
        // right-hand sides. The clones keep A and B for the reference.
        ASSERT_TRUE(GaussJordanSolve(a.ptr<double>(), n, b.ptr<double>(), 2));
        EXPECT_LT(cv::norm(a, A.inv(), cv::NORM_INF), 1e-9) << n;
        EXPECT_LT(cv::norm(b, A.inv() * B, cv::NORM_INF), 1e-9) << n;
    }
    // The second row is twice the first, so no elimination order finds three nonzero pivots.
    double singular[9] = {1, 2, 3, 2, 4, 6, 0, 1, 1}, rhs[3] = {1, 2, 3};
    EXPECT_FALSE(GaussJordanSolve(singular, 3, rhs, 1));

    const double K[9] = {800, 0, 320, 0, 810, 240, 0, 0, 1};
    double inverse[9];
    ASSERT_TRUE(InvMat(K, inverse, 3));
    const cv::Matx33d product = cv::Matx33d(K) * cv::Matx33d(inverse);
    EXPECT_LT(cv::norm(product, cv::Matx33d::eye(), cv::NORM_INF), 1e-12);
    const double tiny[9] = {1e-4, 0, 0, 0, 1e-4, 0, 0, 0, 1e-3};  // det 1e-11
    // The sevens reveal any write: a refused inversion must leave the output as it was. The matrix
    // is invertible in theory, but its determinant is too small for InvMat.
    double untouched[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(InvMat(tiny, untouched, 3));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "InvMat: the matrix is not inversible.\n");
    EXPECT_EQ(untouched[0], 7.0);
    testing::internal::CaptureStderr();
    // K has only nine entries, so the dimension has to be refused before a fourth row is read.
    // This message goes to standard error without a line end, unlike the one above.
    EXPECT_FALSE(InvMat(K, inverse, 4));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "InvMat: Cannot invert Matrix of dimension = 4.");
}

TEST(zeLvLsqMinimizer, OrderStatistics) {
    struct Case {
        std::vector<double> values;
        double median;
    } cases[] = {
        {{5, 1, 4, 2, 3}, 3},
        {{4, 1, 3, 2}, 2.5},
        {{7, 3}, 5},
        {{6}, 6},
        {{}, 0},
    };
    // An even count averages the two middle values, (2 + 3) / 2 = 2.5 for {4, 1, 3, 2}, and an
    // empty list gives 0.
    for (const Case& c : cases) {
        EXPECT_EQ(MedianOf(c.values.data(), static_cast<int>(c.values.size())), c.median) << c.values.size();
    }
    const double values[5] = {5, 1, 4, 2, 3};
    // Ranks count from 1, and a rank outside 1 to 5 is clamped: 9 gives the largest value and 0
    // the smallest.
    EXPECT_EQ(SelectKth(1, values, 5), 1);
    EXPECT_EQ(SelectKth(5, values, 5), 5);
    EXPECT_EQ(SelectKth(9, values, 5), 5);
    EXPECT_EQ(SelectKth(0, values, 5), 1);
    EXPECT_EQ(values[0], 5);  // the input is kept
    EXPECT_EQ(MaxOf(values, 5), 5);
    EXPECT_EQ(MinOf(values, 5), 1);
}

TEST(zeLvLsqMinimizer, GaussianNoiseIsBoundedAndStandard) {
    zeSeedRand15(17);
    double sum = 0.0, squares = 0.0, largest = 0.0;
    const int count = 100000;
    for (int i = 0; i < count; ++i) {
        const double g = GaussianNoise();
        sum += g;
        squares += g * g;
        largest = std::max(largest, std::fabs(g));
    }
    EXPECT_LE(largest, 5.0);
    // With 100000 draws of unit variance the mean has a standard error of about 0.003 and the mean
    // square one of about 0.0045, so both limits are more than six of these wide.
    EXPECT_NEAR(sum / count, 0.0, 0.02);
    EXPECT_NEAR(squares / count, 1.0, 0.03);
    double values[2] = {1.0, 2.0};
    AddGaussianNoise(values, 2, 0.0, 0.0);
    EXPECT_EQ(values[0], 1.0);
    // The last argument is an offset added to each value. With the third at 0 there is no spread,
    // so 2.0 becomes exactly 2.5.
    AddGaussianNoise(values, 2, 0.0, 0.5);
    EXPECT_EQ(values[1], 2.5);
}

}  // namespace
