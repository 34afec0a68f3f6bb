// Keyframe tracking of a textured plane over 30 synthetic frames: per frame the
// points are detected and given model points under the previous pose, the
// keyframe is rendered into the previous pose and correlated with them, and the
// matches are checked against the true projections and the pose solved from them
// against the true pose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "../../zeFlowTestSequence.h"
#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/Tracker/zeDOZ_Correlation.h"
#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePointDetectors.h"
#include "Tracker/DOZ/Tracker/zeDOZ_KeyframeRenderHolder.h"
#include "Tracker/DOZ/Tracker/zeDOZ_TrackingView.h"

namespace ZE {
namespace {

// Intrinsics of the synthetic camera. With 800 pixels of focal length and the plane about 80 units
// away, one unit covers about 10 image pixels, the same as in the texture, so the warp hardly
// changes the scale.
constexpr int kWidth = 640, kHeight = 480;
constexpr double kFocal = 800.0;
// The plane is 64 x 48 units, z = 0; the texture covers it at 10 pixels a unit.
constexpr double kPlaneWidth = 64.0, kPlaneHeight = 48.0, kPixelsPerUnit = 10.0;

// Takes plane units to camera units as R * X + t.
struct Pose {
    cv::Matx33d R;
    cv::Vec3d t;
};

// Frame k: a plane about 80 units away, tilting and sliding a little per frame.
Pose truePose(int k) {
    // The angles change by 0.004, 0.005 and 0.003 radians a frame, about 0.4 degrees together, and
    // the position by about 0.3 units. That is the error of the previous pose when a new frame
    // arrives.
    const cv::Vec3d angles(0.12 + 0.004 * k, -0.08 + 0.005 * k, 0.02 + 0.003 * k);
    cv::Matx33d R;
    cv::Rodrigues(angles, R);
    return {R, cv::Vec3d(-1.0 + 0.15 * k, 0.8 - 0.1 * k, 82.0 - 0.25 * k)};
}

cv::Matx33d intrinsics() { return cv::Matx33d(kFocal, 0, kWidth / 2.0, 0, kFocal, kHeight / 2.0, 0, 0, 1); }

// Texture pixel to image pixel under a pose.
cv::Matx33d textureToImage(const Pose& pose) {
    // Points of the plane have z = 0, so the third column of R drops out and the projection
    // becomes the homography K * [r1 r2 t].
    const cv::Matx33d planeToImage = intrinsics() * cv::Matx33d(pose.R(0, 0), pose.R(0, 1), pose.t[0], pose.R(1, 0),
                                                                pose.R(1, 1), pose.t[1], pose.R(2, 0),
                                                                pose.R(2, 1), pose.t[2]);
    // Puts the middle of the texture at the plane's origin: pixel (320, 240) goes to 320 / 10 - 32
    // = 0 and 240 / 10 - 24 = 0.
    const cv::Matx33d textureToPlane(1 / kPixelsPerUnit, 0, -kPlaneWidth / 2, 0, 1 / kPixelsPerUnit,
                                     -kPlaneHeight / 2, 0, 0, 1);
    return planeToImage * textureToPlane;
}

// Smooth texture with sharp-edged blocks for corners.
cv::Mat cornerTexture() {
    cv::Mat texture = test::flowTexture(cv::Size(kWidth, kHeight), 77);
    cv::RNG rng(123);
    for (int i = 0; i < 600; ++i) {
        // Corners are drawn over the whole texture, so blocks may run past its edge, where OpenCV
        // clips them. Both seeds are fixed, so each run gets the same texture.
        const cv::Point corner(rng.uniform(0, kWidth), rng.uniform(0, kHeight));
        const cv::Size size(rng.uniform(6, 30), rng.uniform(6, 30));
        cv::rectangle(texture, cv::Rect(corner, size), cv::Scalar(rng.uniform(20, 226)), cv::FILLED);
    }
    cv::GaussianBlur(texture, texture, cv::Size(0, 0), 0.8);
    return texture;
}

// The reference for the matches: the exact image of a model point. It needs a depth q[2] other
// than zero, which the true poses give at roughly 75 to 82 units.
cv::Point2d project(const Pose& pose, const cv::Vec3d& X) {
    const cv::Vec3d q = intrinsics() * (pose.R * X + pose.t);
    return {q[0] / q[2], q[1] / q[2]};
}

// The product a^T * b is the rotation left between the two, and the length of its Rodrigues vector
// is the angle in radians. It is zero when they are equal.
double rotationErrorDegrees(const cv::Matx33d& a, const cv::Matx33d& b) {
    cv::Vec3d r;
    cv::Rodrigues(a.t() * b, r);
    return cv::norm(r) * 180.0 / CV_PI;
}

// Carries a factory, not a detector, so each test makes its own. The name goes into the test name
// and the printed summary.
struct DetectorCase {
    const char* name;
    std::function<std::unique_ptr<zecDOZ_FeaturePointDetectorITF>()> make;
};

class FrameToFrameTracking : public ::testing::TestWithParam<DetectorCase> {
protected:
    void SetUp() override {
        camera.width = kWidth;
        camera.height = kHeight;
        camera.px = kWidth / 2.0;
        camera.py = kHeight / 2.0;
        camera.fx = camera.fy = kFocal;
        context.GetPreProcessingConfig()->ProcessingWidth = kWidth;
        context.GetPreProcessingConfig()->ProcessingHeight = kHeight;
        auto* config = new zecTargetConfig();
        config->GetInterestPointsConfig()->InterestPointsMaxNumber = 400;
        config->GetInterestPointsConfig()->Steps = 4;
        config->GetFastFeaturePointConfig()->InterestPointsMaxNumber = 400;
        // Near the threshold the controller settles at for this texture.
        config->GetFastFeaturePointConfig()->Threshold = 40;
        config->GetTargetTrackingConfig()->PlaneWidth = kPlaneWidth;
        config->GetTargetTrackingConfig()->PlaneHeight = kPlaneHeight;
        // The index is kept because the detector, the correlation and the render holder are
        // configured by context and target index.
        target = context.GetMultiTargetConfig()->AddTarget(config);
        texture = cornerTexture();
        mesh = createPlaneMesh(kPlaneWidth, kPlaneHeight, 4, 4);
    }

    cv::Mat frame(const Pose& pose) const {
        cv::Mat image;
        // Without WARP_INVERSE_MAP, OpenCV takes the matrix as source to destination, which is the
        // direction textureToImage gives. Pixels off the plane become black.
        cv::warpPerspective(texture, image, textureToImage(pose), cv::Size(kWidth, kHeight), cv::INTER_LINEAR,
                            cv::BORDER_CONSTANT, cv::Scalar(0));
        return image;
    }
    void place(zeDOZ_TrackingView& view, const Pose& pose) const {
        const zesScaledCameraParameters record(camera);
        view.SetCamera(record, pose.R.val, pose.t.val);
    }

    zesCameraBaseParameters camera;
    zecTrackingContext context;
    int32_t target = 0;
    cv::Mat texture;
    std::unique_ptr<zecMesh3D> mesh;
};

// Works as a closed loop: the pose solved in one frame is the starting pose of the next, so errors
// can carry on from frame to frame. The keyframe stays that of frame 0 throughout, so by the end
// it is matched across 29 frames of motion.
TEST_P(FrameToFrameTracking, KeyframeMatchesLieOnTheTrueProjectionsAndGiveTheTruePose) {
    std::unique_ptr<zecDOZ_FeaturePointDetectorITF> detector = GetParam().make();
    detector->Configure(context, target);
    zeDOZ_Correlation correlation;
    correlation.Configure(context, target);
    zeDOZ_KeyframeRenderHolder holder;
    holder.Configure(context, target, kWidth, kHeight);

    zeDOZ_TrackingView keyframe(frame(truePose(0)));
    // The keyframe gets its true pose, so its model points can serve as known positions for the
    // later frames.
    place(keyframe, truePose(0));
    keyframe.SetRect(*mesh, kPlaneWidth, kPlaneHeight, true);
    ASSERT_TRUE(keyframe.Build(*detector, *mesh, nullptr, cv::Mat(), false, false));
    ASSERT_GT(keyframe.Points().Count(), 150);

    Pose previous = truePose(0);
    double worstFraction = 1.0, worstDegrees = 0.0, worstDistance = 0.0;
    std::vector<zesDOZ_CorrelationMatch> matches;
    for (int k = 1; k < 30; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const Pose truth = truePose(k);
        zeDOZ_TrackingView current(frame(truth));
        // The true pose is not given to the view, just as in tracking. The model points of the
        // current features are therefore off by one frame of motion.
        place(current, previous);
        current.DetectFeatures(*detector, *mesh, nullptr, cv::Mat(), false, false);

        // Made with a size but no picture; it is there to supply the pose to render into.
        zeDOZ_TrackingView previousView(kWidth, kHeight);
        place(previousView, previous);
        holder.RenderKeyframe(previousView.Pose(), keyframe.Pose(), keyframe.Points(), keyframe,
                              correlation.GetPatchSize());
        const int32_t count = correlation.CorrelateLists(holder.GetRenderPicture(), keyframe.Points(),
                                                         current.Picture(), current.Points(), matches,
                                                         zeDOZ_Correlation::RENDERED_KEYFRAME, true);
        ASSERT_GE(count, 40);

        int close = 0;
        std::vector<cv::Point3d> model;
        std::vector<cv::Point2d> image;
        for (const zesDOZ_CorrelationMatch& m : matches) {
            // Model coordinates come from the keyframe point (first) and the image position from
            // the current one (second). The current point's own model coordinates carry the error
            // of the previous pose and are not used.
            const cv::Point2d expected = project(truth, cv::Vec3d(m.first->X, m.first->Y, m.first->Z));
            if (cv::norm(expected - cv::Point2d(m.second->x, m.second->y)) <= 1.5) ++close;
            model.emplace_back(m.first->X, m.first->Y, m.first->Z);
            image.emplace_back(m.second->x, m.second->y);
        }
        EXPECT_GE(close, 0.8 * count) << close << " of " << count;

        cv::Mat r, t;
        std::vector<int> inliers;
        // A first pose without a starting guess: up to 200 rounds, 2 pixels of reprojection error,
        // 0.99 confidence. It sorts out the wrong matches, of which the check above allows up to a
        // fifth.
        ASSERT_TRUE(cv::solvePnPRansac(model, image, intrinsics(), cv::noArray(), r, t, false, 200, 2.0f, 0.99,
                                       inliers));
        std::vector<cv::Point3d> inModel;
        std::vector<cv::Point2d> inImage;
        // The comma keeps both calls in the loop body, so model and image points stay paired by
        // position.
        for (int i : inliers) inModel.push_back(model[size_t(i)]), inImage.push_back(image[size_t(i)]);
        // Solves again on the inliers alone, starting from the RANSAC pose, which is what the last
        // argument asks for.
        ASSERT_TRUE(cv::solvePnP(inModel, inImage, intrinsics(), cv::noArray(), r, t, true));
        Pose solved;
        cv::Rodrigues(r, solved.R);
        solved.t = cv::Vec3d(t);
        const double degrees = rotationErrorDegrees(solved.R, truth.R);
        // Relative to the distance of the plane: 0.01 allows about 0.8 units at 80.
        const double distance = cv::norm(solved.t - truth.t) / cv::norm(truth.t);
        EXPECT_LE(degrees, 0.5);
        EXPECT_LE(distance, 0.01);
        worstFraction = std::min(worstFraction, double(close) / count);
        worstDegrees = std::max(worstDegrees, degrees);
        worstDistance = std::max(worstDistance, distance);
        // Closes the loop: the next frame starts from the solved pose, not from the true one.
        previous = solved;
    }
    std::printf("%s: worst frame %.1f %% of matches within 1.5 px, pose within %.3f deg and %.3f %% of distance\n",
                GetParam().name, 100.0 * worstFraction, worstDegrees, 100.0 * worstDistance);
}

// Runs the whole sequence once per detector. The last lambda puts the detector's name into the
// test name, so names must stay unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Detectors, FrameToFrameTracking,
    ::testing::Values(DetectorCase{"Harris", [] { return std::make_unique<zecDOZ_HarrisDetector>(); }},
                      DetectorCase{"FAST", [] { return std::make_unique<pymFastCornerDetector>(); }}),
    [](const ::testing::TestParamInfo<DetectorCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ZE
