// Pose items: the robust transform, exact derivatives against finite differences,
// the plane transfer and its degenerate rays, the v item's reuse of what its u item
// worked out, the held reference pose, the re-weighting, and the batch evaluation
// against the items' own functions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Tracker/DOZ/Minimizer/zePoseObservations.h"

namespace {

using namespace ZE;

const double K[9] = {800, 0, 320, 0, 790, 240, 0, 0, 1};

TEST(zePoseObservations, RobustTransformBands) {
    struct Case {
        double r, lower, upper, value, factor;
    } cases[] = {
        {-7, 5, 5, -5, 0},         {4, 5, 5, 4, 1},      {5, 5, 5, 5, 1},  // L = U: clipped beyond U
        {3, 2, 6, 3.1875, 1.3125}, {4, 2, 6, 4.5, 1.25}, {-4, 2, 6, -4.5, 1.25},
        {6, 2, 6, 6, 0},  // exactly U: in the blend, slope 0
        {9, 2, 6, 6, 0},
    };
    for (const Case& c : cases) {
        double factor = -1;
        EXPECT_NEAR(RobustResidual(c.r, c.lower, c.upper, factor), c.value, 1e-12) << c.r << " " << c.lower;
        EXPECT_NEAR(factor, c.factor, 1e-12) << c.r << " " << c.lower;
    }
}

struct TwoPoseFixture {
    std::unique_ptr<PoseProblemConfig> config = CreatePoseProblemConfig(K, 2, 10);
    std::unique_ptr<LvLsqProblem> problem = CreatePoseProblem(*config, 10, 10);
    zesTransferRecord transfers[1];
    zesPlaneRecord planes[1] = {{0.1, -0.2, 1.0, -0.5}};
    zesPointRecord points[1];
    TwoPoseFixture() {
        const double p[12] = {0.1, -0.2, 0.3, 0.2, -0.1, 6.0, 0.15, -0.1, 0.25, 0.4, 0.1, 6.5};
        std::copy(p, p + 12, problem->parameters->values.begin());
        transfers[0] = {300, 200, 350, 260, 1.0};
        points[0].u = 330;
        points[0].v = 250;
        points[0].X = 0.3;
        points[0].Y = -0.2;
        points[0].Z = 0.4;
        LoadPoseObservations(*config, problem.get(), points, points, transfers, planes, 1, 1, 1, 1e6, 1e6);
    }
};

TEST(zePoseObservations, DerivativesMatchFiniteDifferences) {
    TwoPoseFixture f;
    ASSERT_EQ(f.problem->itemCount, 6);
    const int kinds[6] = {1, 2, 3, 4, 3, 4};
    std::vector<double>& p = f.problem->parameters->values;
    for (int i = 0; i < 6; ++i) {
        LvLsqItem& item = *f.problem->items[i];
        EXPECT_EQ(item.kind, kinds[i]);
        double value, d[12];
        item.evaluate(item.context, p.data(), 12, &value, d, 0, f.problem.get());
        for (int k = 0; k < 12; ++k) {
            const double h = 1e-6, saved = p[k];
            double up, down;
            p[k] = saved + h;
            item.evaluate(item.context, p.data(), 12, &up, nullptr, 0, f.problem.get());
            p[k] = saved - h;
            item.evaluate(item.context, p.data(), 12, &down, nullptr, 0, f.problem.get());
            p[k] = saved;
            const double numeric = (up - down) / (2 * h);
            EXPECT_NEAR(d[k], numeric, 1e-4 * (1 + std::fabs(numeric))) << "item " << i << " parameter " << k;
        }
    }
}

TEST(zePoseObservations, TransferThroughThePlaneWithEqualPosesReturnsThePoint) {
    auto config = CreatePoseProblemConfig(K, 2, 10);
    auto problem = CreatePoseProblem(*config, 10, 10);
    const double pose[6] = {0.2, -0.1, 0.05, 0.3, 0.2, 5.0};
    std::copy(pose, pose + 6, problem->parameters->values.begin());
    std::copy(pose, pose + 6, problem->parameters->values.begin() + 6);
    zesTransferRecord transfers[1] = {{0, 0, 123.0, 321.0, 1.0}};
    zesPlaneRecord planes[1] = {{0, 0, 1, 0}};
    LoadTransferObservations(*config, problem.get(), transfers, planes, 1, 1e6, 1e6);
    for (int axis = 0; axis < 2; ++axis) {
        LvLsqItem& item = *problem->items[axis];
        double value;
        item.evaluate(item.context, problem->parameters->values.data(), 12, &value, nullptr, 0, problem.get());
        // The residual against a measured 0 is the transferred point itself.
        EXPECT_NEAR(value, axis == 0 ? 123.0 : 321.0, 1e-9);
    }
}

TEST(zePoseObservations, DegenerateGeometryGivesASaturatedResidualWithoutSlope) {
    auto config = CreatePoseProblemConfig(K, 2, 10);
    auto problem = CreatePoseProblem(*config, 10, 10);
    // Identity poses: the ray through the principal point runs along z, parallel to
    // the plane x = 1; a model point at depth 0 lies on the camera plane.
    zesTransferRecord transfers[1] = {{0, 0, 320.0, 240.0, 1.0}};
    zesPlaneRecord planes[1] = {{1, 0, 0, -1}};
    zesPointRecord points[1];
    points[0].X = 1.0;
    LoadPoseObservations(*config, problem.get(), points, nullptr, transfers, planes, 1, 1, 0, 5.0, 5.0);
    ASSERT_EQ(problem->itemCount, 4);
    for (int i = 0; i < 4; ++i) {
        LvLsqItem& item = *problem->items[i];
        double value, d[12];
        item.evaluate(item.context, problem->parameters->values.data(), 12, &value, d, 0, problem.get());
        EXPECT_EQ(value, 5.0) << i;
        for (double slope : d) EXPECT_EQ(slope, 0.0) << i;
    }
}

// Transfers (two from the same reference point on different planes, one whose ray
// runs parallel to its plane), a point of pose 0 on its camera plane, a point of pose 1.
struct PairFixture {
    std::unique_ptr<PoseProblemConfig> config = CreatePoseProblemConfig(K, 2, 10);
    std::unique_ptr<LvLsqProblem> problem = CreatePoseProblem(*config, 10, 10);
    zesTransferRecord transfers[3] = {{300, 200, 350, 260, 1}, {300, 200, 350, 260, 1}, {310, 205, 320, 240, 1}};
    zesPlaneRecord planes[3] = {{0.1, -0.2, 1.0, -0.5}, {0.0, 0.3, 1.0, -0.7}, {1, 0, 0, -1}};
    zesPointRecord points[2];
    std::vector<double>& p = problem->parameters->values;
    PairFixture() {
        const double start[12] = {0, 0, 0, 0, 0, 0, 0.15, -0.1, 0.25, 0.4, 0.1, 6.5};
        std::copy(start, start + 12, p.begin());
        points[0].u = 330;
        points[0].v = 250;
        points[0].X = 0.3;
        points[0].Y = -0.2;
        points[0].Z = 0.4;
        points[1].X = 0.5;
        LoadPoseObservations(*config, problem.get(), &points[0], &points[1], transfers, planes, 3, 1, 1, 1e5, 1e6);
    }
    struct Result {
        double value;
        double d[12];
    };
    Result evaluate(int index) {
        LvLsqItem& item = *problem->items[index];
        Result r;
        item.evaluate(item.context, p.data(), 12, &r.value, r.d, 0, problem.get());
        return r;
    }
    // The v item of pair `pair` worked out on its own: a v item never leaves anything for the next.
    Result alone(int pair) {
        evaluate(2 * pair + 1);
        return evaluate(2 * pair + 1);
    }
};

void expectSame(const PairFixture::Result& a, const PairFixture::Result& b, const std::string& what) {
    EXPECT_EQ(a.value, b.value) << what;
    for (int k = 0; k < 12; ++k) EXPECT_EQ(a.d[k], b.d[k]) << what << " slot " << k;
}

TEST(zePoseObservations, AVItemGivesWhatItWorksOutAloneWhateverWasEvaluatedBefore) {
    for (bool held : {false, true}) {
        PairFixture f;
        for (int i = 0; i < 6; ++i) f.problem->parameters->locks[i] = held;
        const int pairs = f.problem->itemCount / 2;
        ASSERT_EQ(pairs, 5);
        for (int pair = 0; pair < pairs; ++pair) {
            const std::string name = std::string(held ? "held" : "free") + " pair " + std::to_string(pair);
            const PairFixture::Result own = f.alone(pair);
            // Right after its own u, and after the u of every other observation.
            for (int other = 0; other < pairs; ++other) {
                f.evaluate(2 * other);
                expectSame(f.evaluate(2 * pair + 1), own, name + " after u of " + std::to_string(other));
            }
            // Its u at other parameters, or with another camera.
            f.evaluate(2 * pair);
            f.p[8] += 0.01;
            const PairFixture::Result moved = f.alone(pair);
            f.p[8] -= 0.01;
            f.evaluate(2 * pair);
            f.p[8] += 0.01;
            expectSame(f.evaluate(2 * pair + 1), moved, name + " after its u at other parameters");
            f.p[8] -= 0.01;
            f.config->K[4] = 900;
            const PairFixture::Result refocused = f.alone(pair);
            f.config->K[4] = K[4];
            f.evaluate(2 * pair);
            f.config->K[4] = 900;
            expectSame(f.evaluate(2 * pair + 1), refocused, name + " after its u with another camera");
            f.config->K[4] = K[4];
            // Its u before the reference pose was held or let go.
            for (int i = 0; i < 6; ++i) f.problem->parameters->locks[i] = !held;
            const PairFixture::Result relocked = f.alone(pair);
            for (int i = 0; i < 6; ++i) f.problem->parameters->locks[i] = held;
            f.evaluate(2 * pair);
            for (int i = 0; i < 6; ++i) f.problem->parameters->locks[i] = !held;
            expectSame(f.evaluate(2 * pair + 1), relocked, name + " after its u under other locks");
            for (int i = 0; i < 6; ++i) f.problem->parameters->locks[i] = held;
            // A plane changed in place between the u and the v.
            if (pair < 3) {
                f.planes[pair].d += 0.1;
                const PairFixture::Result shifted = f.alone(pair);
                f.planes[pair].d -= 0.1;
                f.evaluate(2 * pair);
                f.planes[pair].d += 0.1;
                expectSame(f.evaluate(2 * pair + 1), shifted, name + " after its u on another plane");
                f.planes[pair].d -= 0.1;
            }
        }
        // The two transfers from the same reference point differ by their planes only.
        EXPECT_NE(f.alone(0).value, f.alone(1).value);
    }
}

TEST(zePoseObservations, AHeldReferencePoseGivesTheSameSlopesForTheCurrentPoseAndNoneForItself) {
    PairFixture f;
    f.p[0] = 0.05;
    f.p[4] = -0.1;
    std::vector<PairFixture::Result> free;
    for (int i = 0; i < f.problem->itemCount; ++i) free.push_back(f.evaluate(i));
    for (int i = 0; i < 6; ++i) f.problem->parameters->locks[i] = 1;
    for (int i = 0; i < f.problem->itemCount; ++i) {
        const PairFixture::Result held = f.evaluate(i);
        EXPECT_DOUBLE_EQ(held.value, free[i].value) << "item " << i;
        for (int k = 0; k < 12; ++k) {
            if (k < 6 && i < 6) {
                EXPECT_EQ(held.d[k], 0.0) << "item " << i << " slot " << k;
            } else {
                EXPECT_NEAR(held.d[k], free[i].d[k], 1e-12 * (1 + std::fabs(free[i].d[k])))
                    << "item " << i << " slot " << k;
            }
        }
    }
    // The ray parallel to its plane and the point on the camera plane: saturated, no slope.
    for (int i : {4, 5, 6, 7}) {
        EXPECT_EQ(free[i].value, 1e6) << i;
        for (double slope : free[i].d) EXPECT_EQ(slope, 0.0) << i;
    }
}

TEST(zePoseObservations, ReweightingFollowsTheResidualsOfEachKind) {
    auto config = CreatePoseProblemConfig(K, 1, 10);
    auto problem = CreatePoseProblem(*config, 10, 10);
    problem->parameters->values[5] = 5.0;
    // Points only: never re-weighted.
    zesPointRecord points[4];
    for (int i = 0; i < 4; ++i) {
        points[i].X = 0.1 * i;
        points[i].u = 320 + 16 * i + i;  // residuals 0, 1, 2, 3 pixels in u
        points[i].v = 240;
        points[i].weight = 0.5;
    }
    LoadPointObservations(*config, problem.get(), points, 4, 100, 100);
    ReweightPoseObservations(problem.get(), *config);
    for (int i = 0; i < problem->itemCount; ++i) EXPECT_EQ(problem->items[i]->weight, 0.5);
    // Factor 0 resets every weight to its kind's weight.
    config->reweightFactor = 0.0;
    ReweightPoseObservations(problem.get(), *config);
    for (int i = 0; i < problem->itemCount; ++i) EXPECT_EQ(problem->items[i]->weight, 1.0);

    // Both kinds: pairs weighted exp(-distance / (2 · median)), mean pair weight 1 per kind.
    auto two = CreatePoseProblemConfig(K, 2, 10);
    auto twoProblem = CreatePoseProblem(*two, 10, 10);
    twoProblem->parameters->values[5] = twoProblem->parameters->values[11] = 5.0;
    zesTransferRecord transfers[3] = {{320, 240, 320, 240, 1}, {322, 240, 330, 240, 1}, {331, 240, 340, 240, 1}};
    zesPlaneRecord planes[3] = {{0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}};
    LoadPoseObservations(*two, twoProblem.get(), points, nullptr, transfers, planes, 3, 4, 0, 100, 100);
    ReweightPoseObservations(twoProblem.get(), *two);
    // Transfer distances 0, 8, 9: median 8, σ 16.
    const double w[3] = {1.0, std::exp(-8.0 / 16), std::exp(-9.0 / 16)};
    const double scale = 3.0 / (w[0] + w[1] + w[2]);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(twoProblem->items[2 * i]->weight, w[i] * scale, 1e-12);
        EXPECT_NEAR(twoProblem->items[2 * i + 1]->weight, w[i] * scale, 1e-12);
    }
    double pointSum = 0.0;
    for (int i = 6; i < 14; ++i) pointSum += twoProblem->items[i]->weight;
    EXPECT_NEAR(pointSum / 2, 4.0, 1e-12);
}

// Each parameter's column among the free ones (-1 when locked), as the minimiser numbers them.
std::vector<int> freeColumns(const LvLsqProblem& problem, int& width) {
    std::vector<int> columns;
    width = 0;
    for (int lock : problem.parameters->locks) columns.push_back(lock ? -1 : width++);
    return columns;
}

// Points of both poses (one behind the current camera, one on its plane), transfers
// (one whose ray runs parallel to its plane), under the locks and thresholds of each case.
TEST(zePoseObservations, BatchEvaluationGivesTheValuesAndDerivativesOfTheItemFunctions) {
    struct Case {
        const char* name;
        std::vector<int> locked;
        double lower, upper;
    } cases[] = {
        {"free reference", {}, 1e5, 1e6},
        {"held reference", {0, 1, 2, 3, 4, 5}, 1e5, 1e6},
        {"held reference, current roll and x locked", {0, 1, 2, 3, 4, 5, 8, 9}, 1e5, 1e6},
        {"reference partly locked", {1, 4}, 1e5, 1e6},
        {"blend and saturation, free", {}, 3.0, 40.0},
        {"blend and saturation, held", {0, 1, 2, 3, 4, 5}, 3.0, 40.0},
        {"saturation at once", {0, 1, 2, 3, 4, 5}, 0.5, 0.5},
    };
    int below = 0, between = 0, above = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = CreatePoseProblemConfig(K, 2, 20);
        auto problem = CreatePoseProblem(*config, 20, 20);
        const double start[12] = {0.1, -0.2, 0.3, 0.2, -0.1, 6.0, 0.15, -0.1, 0.25, 0.4, 0.1, 6.5};
        std::vector<double>& p = problem->parameters->values;
        std::copy(start, start + 12, p.begin());
        for (int i : c.locked) problem->parameters->locks[i] = 1;
        zesTransferRecord transfers[3] = {{300, 200, 350, 260, 1}, {120, 400, 200, 120, 0.5}, {310, 205, 320, 240, 1}};
        zesPlaneRecord planes[3] = {{0.1, -0.2, 1.0, -0.5}, {0.0, 0.3, 1.0, -0.7}, {0, 0, 0, -1}};
        // The third ray never meets its plane (a, b, c all zero).
        zesPointRecord current[4], reference[2];
        const double points[4][5] = {
            {330, 250, 0.3, -0.2, 0.4}, {100, 420, -0.6, 0.5, 0.1}, {320, 240, 0.2, 0.1, -9.0}, {0, 0, 0, 0, 0}};
        for (int i = 0; i < 4; ++i) {
            current[i].u = points[i][0];
            current[i].v = points[i][1];
            current[i].X = points[i][2];
            current[i].Y = points[i][3];
            current[i].Z = points[i][4];
        }
        // The last current point on the camera plane: depth 0 in the current pose.
        current[3].Z = -start[11] / std::cos(start[6]) / std::cos(start[7]);
        current[3].X = current[3].Y = 0.0;
        reference[0] = current[0];
        reference[1] = current[1];
        const int count = LoadPoseObservations(*config, problem.get(), current, reference, transfers, planes, 3, 4, 2,
                                               c.lower, c.upper);
        ASSERT_EQ(count, 18);
        int width = 0;
        const std::vector<int> columns = freeColumns(*problem, width);
        std::vector<double> values(count), rows(size_t(count) * width);
        ASSERT_TRUE(EvaluatePoseItems(problem.get(), p.data(), columns.data(), width, values.data(), rows.data()));
        for (int i = 0; i < count; ++i) {
            LvLsqItem& item = *problem->items[i];
            double value, d[12];
            item.evaluate(item.context, p.data(), 12, &value, d, 0, problem.get());
            EXPECT_NEAR(values[i], value, 1e-12 * (1 + std::fabs(value))) << "item " << i;
            for (int j = 0; j < 12; ++j) {
                if (columns[j] < 0) continue;
                EXPECT_NEAR(rows[size_t(i) * width + columns[j]], d[j], 1e-12 * (1 + std::fabs(d[j])))
                    << "item " << i << " parameter " << j;
            }
            const double magnitude = std::fabs(value);
            (magnitude <= c.lower ? below : magnitude < c.upper ? between : above) += 1;
        }
    }
    // The table reaches every region of the robust transform.
    EXPECT_GT(below, 0);
    EXPECT_GT(between, 0);
    EXPECT_GT(above, 0);
}

TEST(zePoseObservations, BatchEvaluationLeavesProblemsWithOtherItemsToTheirFunctions) {
    PairFixture f;
    int width = 0;
    const std::vector<int> columns = freeColumns(*f.problem, width);
    std::vector<double> values(f.problem->itemCount), rows(size_t(f.problem->itemCount) * width);
    EXPECT_TRUE(EvaluatePoseItems(f.problem.get(), f.p.data(), columns.data(), width, values.data(), rows.data()));
    f.problem->items[3]->evaluate = [](double*, const double*, int, double* value, double*, int, LvLsqProblem*) {
        *value = 0.0;
    };
    EXPECT_FALSE(EvaluatePoseItems(f.problem.get(), f.p.data(), columns.data(), width, values.data(), rows.data()));
}

// Noisy transfers and points of known poses, minimised with the batch evaluation and
// with the items' functions alone: the same steps to the same result.
TEST(zePoseObservations, MinimisationWithTheBatchEvaluationFollowsTheItemFunctions) {
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "held reference" : "free reference");
        std::vector<double> results[2];
        for (bool batch : {true, false}) {
            auto config = CreatePoseProblemConfig(K, 2, 50);
            auto problem = CreatePoseProblem(*config, 50, 50);
            if (!batch) problem->evaluateAll = nullptr;
            const double truth[12] = {0.1, -0.2, 0.3, 0.2, -0.1, 6.0, 0.15, -0.1, 0.25, 0.4, 0.1, 6.5};
            std::vector<zesTransferRecord> transfers(30);
            std::vector<zesPlaneRecord> planes(30, {0, 0, 1, 0});
            std::vector<zesPointRecord> points(20);
            for (int i = 0; i < 30; ++i) transfers[i] = {0, 0, 300.0 + 7 * i, 200.0 + 5 * (i % 6), 1};
            for (int i = 0; i < 20; ++i) {
                points[i].X = -0.5 + 0.05 * i;
                points[i].Y = 0.3 - 0.04 * i;
                points[i].Z = 0.01 * (i % 3);
            }
            LoadPoseObservations(*config, problem.get(), points.data(), points.data(), transfers.data(), planes.data(),
                                 30, 20, 20, 1e9, 1e9);
            // Measured: the model at the true poses with a deterministic wobble; then the
            // robust thresholds (context values 5 and 7).
            for (int i = 0; i < problem->itemCount; ++i) {
                LvLsqItem& item = *problem->items[i];
                double model = 0.0;
                item.context[4] = 0.0;
                item.evaluate(item.context, truth, 12, &model, nullptr, 0, problem.get());
                item.context[4] = model + 0.3 * std::sin(1.7 * i);
            }
            for (int i = 0; i < problem->itemCount; ++i) {
                problem->items[i]->context[5] = 3.0;
                problem->items[i]->context[7] = 10.0;
            }
            const double start[12] = {0.12, -0.18, 0.28, 0.25, -0.05, 6.2, 0.1, -0.05, 0.2, 0.3, 0.2, 6.2};
            std::copy(start, start + 12, problem->parameters->values.begin());
            for (int i = 0; i < 6; ++i) problem->parameters->locks[i] = held;
            config->reweightPasses = 1;
            RunPoseMinimization(*config, problem.get());
            results[batch] = problem->parameters->values;
        }
        for (int j = 0; j < 12; ++j) {
            EXPECT_NEAR(results[1][j], results[0][j], 1e-12 * (1 + std::fabs(results[0][j]))) << "parameter " << j;
        }
        EXPECT_GT(std::fabs(results[1][11] - 6.2), 1e-3);  // it moved
    }
}

}  // namespace
