// The motion area tracker on synthetic motion: a textured patch moving,
// turning and pulsing in front of a still background gives the similarity
// of its motion, follows it, accumulates the orientation and recognises a
// click between two still phases; still frames and refused settings.

#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "src/ScriptPlugins/pymMotionAreaTracker.h"

namespace MOX {
namespace {

// A 60 x 60 textured patch drawn at a centre, turned and scaled about it, on a flat background.
class PatchScene {
public:
    PatchScene() {
        cv::RNG rng(12);
        m_texture = cv::Mat(60, 60, CV_8UC1, cv::Scalar(120));
        for (int k = 0; k < 45; ++k) {
            const cv::Point corner(rng.uniform(0, 54), rng.uniform(0, 54));
            cv::rectangle(m_texture, cv::Rect(corner, cv::Size(rng.uniform(4, 10), rng.uniform(4, 10))),
                          cv::Scalar(rng.uniform(0, 2) * 200 + rng.uniform(0, 55)), cv::FILLED);
        }
    }
    cv::Mat frame(cv::Point2d centre, double angle = 0, double scale = 1) const {
        cv::Mat out(240, 320, CV_8UC1, cv::Scalar(60));
        cv::Matx23d M = cv::getRotationMatrix2D({29.5f, 29.5f}, -angle * 180 / CV_PI, scale);
        M(0, 2) += centre.x - 29.5;
        M(1, 2) += centre.y - 29.5;
        cv::Mat mask(60, 60, CV_8UC1, cv::Scalar(255)), coverage;
        cv::warpAffine(m_texture, out, M, out.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
        return out;
    }

private:
    cv::Mat m_texture;
};

TEST(MotionAreaTracker, FollowsATranslatingPatch) {
    const PatchScene scene;
    pymMotionAreaTracker area;
    area.SetPosition(100, 100);
    cv::Point2d at(100, 100);
    cv::Mat previous = scene.frame(at);
    for (int k = 0; k < 12; ++k) {
        at += cv::Point2d(3, 1);
        const cv::Mat current = scene.frame(at);
        area.Track(previous, current);
        previous = current;
        if (k >= 2) {
            const cv::Vec4d m = area.MotionParameters();
            EXPECT_NEAR(3, m[0], 0.3) << k;
            EXPECT_NEAR(1, m[1], 0.3) << k;
            EXPECT_NEAR(0, m[2], 0.01) << k;
            EXPECT_NEAR(1, m[3], 0.01) << k;
        }
    }
    EXPECT_GT(area.PointCount(), 4);
    EXPECT_LT(cv::norm(cv::Point2d(area.Position()) - at), 12.0);
}

TEST(MotionAreaTracker, TurningAccumulatesTheNegatedAngle) {
    const PatchScene scene;
    pymMotionAreaTracker area;
    area.SetPosition(160, 120);
    area.SetUpdatePosition(false);
    cv::Mat previous = scene.frame({160, 120});
    for (int k = 1; k <= 8; ++k) {
        const cv::Mat current = scene.frame({160, 120}, 0.04 * k);
        area.Track(previous, current);
        previous = current;
    }
    // the first frame seeds the points, the seven after it measure
    EXPECT_NEAR(0.04, area.MotionParameters()[2], 0.01);
    EXPECT_NEAR(-0.04 * 7, area.Orientation(), 0.06);
    EXPECT_EQ(cv::Point2f(160, 120), area.Position());
    area.ResetOrientation();
    EXPECT_EQ(0, area.Orientation());
}

TEST(MotionAreaTracker, StillFramesAndNoPointsGiveNoMotion) {
    const PatchScene scene;
    const cv::Mat still = scene.frame({100, 100});
    pymMotionAreaTracker area;
    area.SetPosition(100, 100);
    for (int k = 0; k < 3; ++k) area.Track(still, still);
    EXPECT_EQ(0, area.PointCount());
    EXPECT_EQ(cv::Point2f(0, 0), area.MotionVector());
    EXPECT_EQ(cv::Vec4d(0, 0, 0, 1), area.MotionParameters());
    // no points allowed: never any motion
    zesMotionAreaParameters none;
    none.maxPoints = 0;
    area.SetParameters(none);
    area.Track(still, scene.frame({104, 100}));
    EXPECT_EQ(cv::Point2f(0, 0), area.MotionVector());
    EXPECT_EQ(cv::Point2f(100, 100), area.Position());
    // a window half outside the frame, a centre outside it clamped
    pymMotionAreaTracker edge;
    edge.SetPosition(-30, 500);
    edge.Track(still, still);
    EXPECT_EQ(cv::Point2f(0, 239), edge.Position());
    // a window too small for the tracker loses the points instead of reading stale states
    zesMotionAreaParameters tiny;
    tiny.kltHalfWindow = 1;
    pymMotionAreaTracker refused;
    refused.SetParameters(tiny);
    refused.SetPosition(100, 100);
    refused.Track(still, scene.frame({103, 100}));
    EXPECT_EQ(0, refused.PointCount());
}

TEST(MotionAreaTracker, APulseBetweenStillPhasesIsAClickWhereItBegan) {
    const PatchScene scene;
    pymMotionAreaTracker area;
    area.SetPosition(150, 110);
    const cv::Point2d at(150, 110);
    const cv::Mat still = scene.frame(at);
    // never stable before: no click
    cv::Mat previous = still;
    const auto step = [&](const cv::Mat& current) {
        area.Track(previous, current);
        previous = current;
    };
    for (int k = 0; k < 6; ++k) step(still);
    EXPECT_TRUE(area.IsStable());
    bool clicked = false;
    cv::Point2f start;
    for (int k = 0; k < 6; ++k) {
        step(scene.frame(at, 0, k % 2 == 0 ? 1.06 : 1.0));
        // the candidate begins where the centre is on its first unstable frame
        if (k == 0) start = area.Position();
        EXPECT_FALSE(area.IsStable());
        clicked = clicked || area.IsClicked();
    }
    for (int k = 0; k < 8; ++k) {
        step(still);
        clicked = clicked || area.IsClicked();
    }
    EXPECT_TRUE(clicked);
    EXPECT_EQ(start, area.ClickedPosition());
}

}  // namespace
}  // namespace MOX
