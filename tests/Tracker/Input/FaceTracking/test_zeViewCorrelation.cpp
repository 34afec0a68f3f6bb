/*
 * Fits scales, shifts and depth of a small 3D model to its image points, and checks how the
 * stepwise fit converges, stops and complains. The image points are projected by OpenCV with known
 * parameters, so the expected answer doesn't come from the fitting code. Each fit is given its
 * estimate, points and camera before the first Iterate, which is then called until IsRunning turns
 * false. The sign of the result carries the state: negative while steps go on, zero or positive
 * once stopped.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "Tracker/Input/FaceTracking/zeViewCorrelation.h"
#include "support/zeLogCapture.h"

namespace ZE {
namespace {

// A head seen from 600 units: eyes, mouth and nose of a model, a camera turned a little.
const std::vector<cv::Point3d> kModel = {{-32, 35, 10}, {32, 35, 10}, {0, -40, 5}, {0, 0, 30}, {-20, -38, 0}};
// The two focal lengths differ, so mixing up the axes would spoil the projected points and the
// fits.
const double kFx = 500, kFy = 520, kCx = 160, kCy = 120;

struct Camera {
    // Row by row, as SetCamera takes it: R[5] is row 1, column 2.
    double R[9];
    double T[3] = {8, -5, 600};
};

Camera camera() {
    Camera c;
    cv::Mat R;
    cv::Rodrigues(cv::Vec3d(0.1, -0.2, 0.05), R);
    for (int k = 0; k < 9; ++k) c.R[k] = R.at<double>(k / 3, k % 3);
    return c;
}

// The model scaled and moved by p, projected by OpenCV.
std::vector<cv::Point2d> observed(const Camera& c, const std::array<double, 5>& p) {
    std::vector<cv::Point3d> moved;
    // The order in p is x scale, y scale, x shift, y shift, depth shift; z has no scale. With
    // {1.1, 1.05, -5, 3, 25} the point (-32, 35, 10) becomes (-40.2, 39.75, 35).
    for (const cv::Point3d& m : kModel) moved.emplace_back(p[0] * m.x + p[2], p[1] * m.y + p[3], m.z + p[4]);
    // The matrix header shares c.R instead of copying it, hence the const_cast; Rodrigues only
    // reads it, and c outlives the call.
    cv::Mat R(3, 3, CV_64F, const_cast<double*>(c.R)), rvec;
    cv::Rodrigues(R, rvec);
    const cv::Mat K = (cv::Mat_<double>(3, 3) << kFx, 0, kCx, 0, kFy, kCy, 0, 0, 1);
    std::vector<cv::Point2d> image;
    cv::projectPoints(moved, rvec, cv::Vec3d(c.T[0], c.T[1], c.T[2]), K, cv::noArray(), image);
    return image;
}

// The image must hold one point per model point, in the same order, since both are read with the
// same index. The count is set before the points that are stored by index.
void setUp(zecViewCorrelation& fit, const Camera& c, int kind, const std::array<double, 5>& first,
           const std::vector<cv::Point2d>& image) {
    fit.SetParameterCount(kind);
    fit.SetFirstEstimate(first[0], first[1], first[2], first[3], first[4]);
    fit.SetCorrespondenceCount(int32_t(kModel.size()));
    for (size_t i = 0; i < kModel.size(); ++i) {
        fit.SetCorrespondence(int32_t(i), kModel[i].x, kModel[i].y, kModel[i].z, image[i].x, image[i].y);
    }
    fit.SetCamera(c.T, c.R, kFx, kFy, kCx, kCy);
}

class ViewCorrelation : public test::LoggedTest {};

TEST_F(ViewCorrelation, KnownScalesAndShiftsAreFoundForEachParameterCount) {
    struct Case {
        const char* name;
        int kind, count;
        std::array<double, 5> truth;
    };
    const Case cases[] = {
        {"scales", 0, 2, {1.15, 0.9, 0, 0, 0}},
        {"scales and shift", 1, 4, {0.85, 1.1, 6, -4, 0}},
        {"scales, shift and depth", 2, 5, {1.1, 1.05, -5, 3, 25}},
    };
    const Camera c = camera();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        zecViewCorrelation fit;
        fit.SetIterationLimit(100);
        setUp(fit, c, k.kind, {1, 1, 0, 0, 0}, observed(c, k.truth));
        EXPECT_EQ(fit.ParameterCount(), k.count);
        double result = fit.Iterate();
        EXPECT_LT(result, 0.0);  // iterating: the negated error
        while (fit.IsRunning()) result = fit.Iterate();
        EXPECT_GE(result, 0.0);
        EXPECT_LT(result, 1e-6);
        // Staying below the limit shows that the fit ended by itself and wasn't cut off.
        EXPECT_LT(fit.IterationCount(), 100);
        std::array<double, 5> p;
        fit.GetParameters(p[0], p[1], p[2], p[3], p[4]);
        // The points are kept as floats: the depth, seen through the perspective only, is the loosest.
        for (size_t j = 0; j < 5; ++j) EXPECT_NEAR(p[j], k.truth[j], j == 4 ? 5e-3 : 1e-3) << j;
    }
    EXPECT_TRUE(log.listener.containing(ZE_LOG_WARNING, "").empty());
}

TEST_F(ViewCorrelation, TheStepsStopAtTheLimitOnASingularSystemOrWhenTheErrorSettles) {
    const Camera c = camera();
    {
        SCOPED_TRACE("with four parameters the depth keeps its first estimate");
        zecViewCorrelation fit;
        // The true depth equals the first estimate, 12, so the four fitted parameters can still
        // reach the exact answer. The loop's test of IterationCount lets it enter before the first
        // step, when nothing is running yet.
        setUp(fit, c, 1, {1, 1, 0, 0, 12}, observed(c, {1.2, 0.9, 3, 2, 12}));
        while (fit.IsRunning() || fit.IterationCount() == 0) fit.Iterate();
        double p[5];
        fit.GetParameters(p[0], p[1], p[2], p[3], p[4]);
        // Compared exactly: a parameter outside the fit must come back untouched, not merely
        // close.
        EXPECT_EQ(p[4], 12.0);
        EXPECT_NEAR(p[0], 1.2, 1e-4);
    }
    {
        SCOPED_TRACE("while running the best parameters so far, not the last step's");
        zecViewCorrelation fit;
        setUp(fit, c, 1, {1, 1, 0, 0, 0}, observed(c, {1.3, 0.8, 10, -6, 0}));
        EXPECT_LT(fit.Iterate(), 0.0);
        ASSERT_TRUE(fit.IsRunning());
        double p[5];
        fit.GetParameters(p[0], p[1], p[2], p[3], p[4]);
        EXPECT_EQ(p[0], 1.0);  // the first estimate had the error of the step
        EXPECT_EQ(p[2], 0.0);
    }
    {
        SCOPED_TRACE("the iteration limit");
        zecViewCorrelation fit;
        fit.SetIterationLimit(2);
        setUp(fit, c, 2, {1, 1, 0, 0, 0}, observed(c, {1.3, 0.8, 10, -6, 40}));
        EXPECT_LT(fit.Iterate(), 0.0);
        EXPECT_LT(fit.Iterate(), 0.0);
        // Two calls use up the limit of 2. The third takes no further step, so the count stays at
        // 2, and its positive sign reports the error that is left.
        const double final = fit.Iterate();
        EXPECT_GT(final, 0.0);
        EXPECT_FALSE(fit.IsRunning());
        EXPECT_EQ(fit.IterationCount(), 2);
        EXPECT_EQ(fit.Iterate(), 0.0);  // at the limit and stopped
    }
    {
        SCOPED_TRACE("observations no parameters reach: the error settles above zero");
        std::vector<cv::Point2d> image = observed(c, {1, 1, 0, 0, 0});
        // Two points are pulled apart by 6 and 5 pixels in different directions, which four shared
        // parameters can't reproduce, so some error must remain.
        image[0].x += 6;
        image[3].y -= 5;
        zecViewCorrelation fit;
        fit.SetIterationLimit(1000);
        setUp(fit, c, 1, {1, 1, 0, 0, 0}, image);
        double result = fit.Iterate();
        while (fit.IsRunning()) result = fit.Iterate();
        EXPECT_GT(result, 1.0);
        // Far under the limit of 1000, so it was the settled error that ended the steps.
        EXPECT_LT(fit.IterationCount(), 50);
        EXPECT_EQ(fit.Iterate(), result);  // stopped: the same error, no new step
        EXPECT_EQ(fit.IterationCount() < 50, true);
    }
    {
        SCOPED_TRACE("all points on the camera axis: the scales cannot be told, the system is singular");
        zecViewCorrelation fit;
        fit.SetParameterCount(0);
        fit.SetFirstEstimate(1, 1, 0, 0, 0);
        fit.SetCorrespondenceCount(2);
        // With x = y = 0 a scale changes nothing: both points project to (160, 120) for every pair
        // of scales. The observed (150, 110) keeps the error above zero, yet no step can be solved
        // for, so the count stays at 0.
        fit.SetCorrespondence(0, 0, 0, 0, 150, 110);
        fit.SetCorrespondence(1, 0, 0, 50, 150, 110);
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, T[3] = {0, 0, 500};
        fit.SetCamera(T, identity, kFx, kFy, kCx, kCy);
        EXPECT_GT(fit.Iterate(), 0.0);
        EXPECT_FALSE(fit.IsRunning());
        EXPECT_EQ(fit.IterationCount(), 0);
    }
}

TEST_F(ViewCorrelation, MissingEstimateOrCorrespondencesAreLogged) {
    const Camera c = camera();
    struct Case {
        const char* name;
        bool estimate;
        int count, defined;
        const char* warning;
    };
    const Case cases[] = {
        {"no estimate", false, 5, 5, "A first estimate of the camera system must be provided before starting to iterate!"},
        {"no correspondences", true, 0, 0,
         "A set of correspondances 2D/3D points must be defined before starting to iterate!"},
        {"one undefined", true, 5, 4, "All points 2D/3D coorespondance must be defined before starting to iterate!"},
    };
    const std::vector<cv::Point2d> image = observed(c, {1.1, 1, 0, 0, 0});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case must count its own warnings only.
        log.listener.clear();
        zecViewCorrelation fit;
        if (k.estimate) fit.SetFirstEstimate(1, 1, 0, 0, 0);
        fit.SetCorrespondenceCount(k.count);
        // With count 5 and defined 4 the last index is left unset, which is the third case.
        for (int i = 0; i < k.defined; ++i) {
            fit.SetCorrespondence(i, kModel[size_t(i)].x, kModel[size_t(i)].y, kModel[size_t(i)].z, image[size_t(i)].x,
                                  image[size_t(i)].y);
        }
        fit.SetCamera(c.T, c.R, kFx, kFy, kCx, kCy);
        fit.Iterate();
        EXPECT_EQ(log.listener.containing(ZE_LOG_WARNING, k.warning).size(), 1u);
    }
}

}  // namespace
}  // namespace ZE
