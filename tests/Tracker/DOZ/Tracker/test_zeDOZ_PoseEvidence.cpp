// The evidence for a planar pose: the plane's two poses, the rotation spread its
// matches leave (against the spread of poses solved from noisy matches), and the
// picture's thumbnail seen through a pose.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/Tracker/zeDOZ_PoseEvidence.h"
#include "Tracker/zeVisionTestImages.h"
#include "Tracker/zePlaneViewCameras.h"

namespace {

using ZE::pymProjectivePose;
using ZE::zecObservation2d3d;
using ZE::zeDOZ_PoseEvidence;
using ZE::zesDOZ_PlanarSolution;

constexpr double kWidth = 0.3, kHeight = 0.225;

pymProjectivePose camera() {
    pymProjectivePose pose;
    pose.SetIntrinsics(ZE::zesScaledCameraParameters(ZE::test::camera640(640.0)));
    return pose;
}

// The plane tilted about an axis in it, turned in it, at a distance where its width spans `pixels`.
void planePose(double tiltDegrees, double pixels, cv::Matx33d& R, cv::Vec3d& t) {
    cv::Matx33d tilt, turn;
    cv::Rodrigues(cv::Vec3d(std::cos(0.4), std::sin(0.4), 0.0) * (tiltDegrees * CV_PI / 180.0), tilt);
    cv::Rodrigues(cv::Vec3d(0.0, 0.0, 0.5), turn);
    // Model y and z point the other way from the camera's: the frontal view is diag(1, -1, -1).
    R = tilt * turn * cv::Matx33d(1, 0, 0, 0, -1, 0, 0, 0, -1);
    t = cv::Vec3d(0.02, -0.01, 640.0 * kWidth / pixels);
}

// A grid of matches on the plane seen under R, t, with image noise of `sigma` pixels.
std::vector<zecObservation2d3d> matchesOf(const cv::Matx33d& R, const cv::Vec3d& t, int side, double sigma,
                                          cv::RNG& rng) {
    std::vector<zecObservation2d3d> matches;
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) {
            zecObservation2d3d o;
            o.X = (i / double(side - 1) - 0.5) * 0.9 * kWidth;
            o.Y = (j / double(side - 1) - 0.5) * 0.9 * kHeight;
            const cv::Vec3d p = R * cv::Vec3d(o.X, o.Y, 0.0) + t;
            o.u = 640.0 * p[0] / p[2] + 319.5 + rng.gaussian(sigma);
            o.v = 640.0 * p[1] / p[2] + 239.5 + rng.gaussian(sigma);
            matches.push_back(o);
        }
    }
    return matches;
}

TEST(PoseEvidence, TheTwoPlanarPosesHoldTheTruthAndItsFlip) {
    cv::RNG rng(3);
    for (double tilt : {20.0, 50.0, 64.0}) {
        SCOPED_TRACE(tilt);
        cv::Matx33d R;
        cv::Vec3d t;
        planePose(tilt, 200.0, R, t);
        const std::vector<zecObservation2d3d> matches = matchesOf(R, t, 6, 0.0, rng);
        zesDOZ_PlanarSolution solutions[2];
        ASSERT_EQ(zeDOZ_PoseEvidence::PlanarSolutions(camera(), matches.data(), int32_t(matches.size()), solutions), 2);
        EXPECT_LT(zeDOZ_PoseEvidence::AngleBetween(solutions[0].R, R), 0.01);
        EXPECT_LT(cv::norm(solutions[0].t - t), 1e-6);
        EXPECT_LT(solutions[0].rms, 1e-6);
        EXPECT_LE(solutions[0].rms, solutions[1].rms);
        // The flip turns the plane's normal about the line of sight: far off, more so the steeper.
        EXPECT_GT(zeDOZ_PoseEvidence::AngleBetween(solutions[1].R, R), 1.5 * tilt);
    }
    zesDOZ_PlanarSolution none[2];
    const std::vector<zecObservation2d3d> three(3);
    EXPECT_EQ(zeDOZ_PoseEvidence::PlanarSolutions(camera(), three.data(), 3, none), 0);
    cv::Matx33d R;
    cv::Vec3d t;
    planePose(40.0, 200.0, R, t);
    std::vector<zecObservation2d3d> lifted = matchesOf(R, t, 4, 0.0, rng);
    EXPECT_TRUE(zeDOZ_PoseEvidence::OnModelPlane(lifted.data(), int32_t(lifted.size())));
    lifted[5].Z = 0.01;
    EXPECT_FALSE(zeDOZ_PoseEvidence::OnModelPlane(lifted.data(), int32_t(lifted.size())));
    EXPECT_EQ(zeDOZ_PoseEvidence::PlanarSolutions(camera(), lifted.data(), int32_t(lifted.size()), none), 0);
}

TEST(PoseEvidence, RotationSpreadMatchesThatOfPosesSolvedFromNoisyMatches) {
    struct Case {
        double tilt, pixels;
        int side;
    };
    // A large view with many matches, a small steep one with few.
    const Case cases[] = {{30, 300, 6}, {55, 120, 4}, {60, 64, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixels);
        cv::Matx33d R;
        cv::Vec3d t;
        planePose(c.tilt, c.pixels, R, t);
        cv::RNG rng(11);
        const std::vector<zecObservation2d3d> exact = matchesOf(R, t, c.side, 0.0, rng);
        pymProjectivePose pose = camera();
        pose.SetRotationTranslation(R.val, t.val);
        const double spread = zeDOZ_PoseEvidence::RotationDeviation(pose, exact.data(), int32_t(exact.size()));
        // Poses solved from matches with a pixel of noise, near the truth.
        double squares = 0.0;
        constexpr int kTrials = 300;
        for (int k = 0; k < kTrials; ++k) {
            const std::vector<zecObservation2d3d> noisy = matchesOf(R, t, c.side, 1.0, rng);
            std::vector<cv::Point3d> model;
            std::vector<cv::Point2d> image;
            for (const zecObservation2d3d& o : noisy) model.emplace_back(o.X, o.Y, 0.0), image.emplace_back(o.u, o.v);
            cv::Vec3d r, found = t;
            cv::Rodrigues(R, r);
            cv::solvePnP(model, image, cv::Matx33d(640, 0, 319.5, 0, 640, 239.5, 0, 0, 1), cv::noArray(), r, found, true,
                         cv::SOLVEPNP_ITERATIVE);
            cv::Matx33d solved;
            cv::Rodrigues(r, solved);
            const double angle = zeDOZ_PoseEvidence::AngleBetween(solved, R);
            squares += angle * angle;
        }
        const double observed = std::sqrt(squares / kTrials);
        EXPECT_NEAR(spread, observed, 0.25 * observed) << "observed " << observed;
    }
}

TEST(PoseEvidence, ThePictureSeenThroughTheTruePoseCorrelatesAndItsFlipDoesNot) {
    const cv::Mat picture = ZE::test::blocksImage(cv::Size(480, 360), 5);
    // The keyframe: the picture seen frontally filling the frame's middle.
    pymProjectivePose keyframe = camera();
    const double frontal[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1}, distance[3] = {0, 0, 640.0 * kWidth / 480.0};
    keyframe.SetRotationTranslation(frontal, distance);
    const auto view = [&](const cv::Matx33d& R, const cv::Vec3d& t) {
        // Picture pixel centres to the plane, then to the frame.
        const cv::Matx33d toPlane(kWidth / 480.0, 0, -kWidth / 2 + 0.5 * kWidth / 480.0, 0, kHeight / 360.0,
                                  -kHeight / 2 + 0.5 * kHeight / 360.0, 0, 0, 1);
        const cv::Matx33d K(640, 0, 319.5, 0, 640, 239.5, 0, 0, 1);
        const cv::Matx33d H = K * cv::Matx33d(R(0, 0), R(0, 1), t[0], R(1, 0), R(1, 1), t[1], R(2, 0), R(2, 1), t[2]) * toPlane;
        cv::Mat frame(480, 640, CV_8UC1, cv::Scalar(90));
        cv::warpPerspective(picture, frame, cv::Mat(H), frame.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
        return frame;
    };
    zeDOZ_PoseEvidence evidence;
    EXPECT_LT(evidence.PictureCorrelation(camera(), cv::Matx33d::eye(), cv::Vec3d(0, 0, 1), view(cv::Matx33d::eye(), cv::Vec3d(0, 0, 1))), -0.5)
        << "no reference yet";
    evidence.SetReference(view(cv::Matx33d(frontal), cv::Vec3d(distance)), keyframe, kWidth, kHeight);
    ASSERT_TRUE(evidence.HasReference());

    cv::RNG rng(2);
    // Steep views, where the two poses explain the matches nearly equally well.
    for (double tilt : {50.0, 62.0}) {
        SCOPED_TRACE(tilt);
        cv::Matx33d R;
        cv::Vec3d t;
        planePose(tilt, 240.0, R, t);
        cv::Mat frame = view(R, t);
        const std::vector<zecObservation2d3d> matches = matchesOf(R, t, 5, 0.0, rng);
        zesDOZ_PlanarSolution solutions[2];
        ASSERT_EQ(zeDOZ_PoseEvidence::PlanarSolutions(camera(), matches.data(), int32_t(matches.size()), solutions), 2);
        const double truth = evidence.PictureCorrelation(camera(), solutions[0].R, solutions[0].t, frame);
        EXPECT_GT(truth, 0.9);
        EXPECT_LT(evidence.PictureCorrelation(camera(), solutions[1].R, solutions[1].t, frame), truth - 0.25);
        // Half the light and an offset change nothing.
        frame.convertTo(frame, CV_8U, 0.5, 40);
        EXPECT_GT(evidence.PictureCorrelation(camera(), solutions[0].R, solutions[0].t, frame), 0.9);
        // Wholly out of the frame: not judged.
        EXPECT_LT(evidence.PictureCorrelation(camera(), R, t + cv::Vec3d(5, 0, 0), frame), -0.5);
    }
}

}  // namespace
