// Pose items: the robust transform, exact derivatives against finite differences,
// the plane transfer and its degenerate rays, and the re-weighting.

#include <gtest/gtest.h>

#include <cmath>

#include "Tracker/DOZ/Minimizer/zePoseObservations.h"

namespace {

using namespace ZE;

const double K[9] = {800, 0, 320, 0, 790, 240, 0, 0, 1};

TEST(zePoseObservations, RobustTransformBands) {
    struct Case {
        double r, lower, upper, value, factor;
    } cases[] = {
        {-7, 5, 5, -5, 0}, {4, 5, 5, 4, 1}, {5, 5, 5, 5, 1},  // L = U: clipped beyond U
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

}  // namespace
