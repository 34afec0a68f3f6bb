// The keyframe render holder: the rendered keyframe against OpenCV's warp
// through the plane homography, what stays outside the rendered rectangle, the
// inside rule against the render picture, and the patches with their face
// culling and mosaic.
#include "Tracker/DOZ/Tracker/zeDOZ_KeyframeRenderHolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "../../zeFlowTestSequence.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePoint.h"
#include "Tracker/DOZ/Tracker/zeDOZ_TrackingView.h"

namespace ZE {
namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr double kFocal = 800.0;

zesCameraBaseParameters cameraOf(int width, int height) {
    zesCameraBaseParameters c;
    c.width = width, c.height = height, c.px = width / 2.0, c.py = height / 2.0, c.fx = c.fy = kFocal;
    return c;
}

cv::Matx33d K(const pymProjectivePose& pose) {
    return cv::Matx33d(pose.Fx(), 0, pose.Cx(), 0, pose.Fy(), pose.Cy(), 0, 0, 1);
}

// Plane z = 0 to the picture of a pose.
cv::Matx33d planeToImage(const pymProjectivePose& pose) {
    const double* R = pose.Rotation();
    const double* t = pose.Translation();
    return K(pose) * cv::Matx33d(R[0], R[1], t[0], R[3], R[4], t[1], R[6], R[7], t[2]);
}

class KeyframeRenderHolder : public ::testing::Test {
protected:
    void SetUp() override {
        auto* target = new zecTargetConfig();
        target->GetTargetTrackingConfig()->PlaneWidth = 64;
        target->GetTargetTrackingConfig()->PlaneHeight = 48;
        target->GetTargetTrackingConfig()->FaceCullAngle = 45;
        holder.Configure(context, context.GetMultiTargetConfig()->AddTarget(target), kWidth, kHeight);
    }
    // A keyframe of the texture seen fronto-parallel from 80 units: 10 pixels a unit.
    void makeKeyframe(int width, int height) {
        view = std::make_unique<zeDOZ_TrackingView>(test::flowTexture(cv::Size(width, height), 3));
        const double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, t[3] = {0, 0, 80};
        view->SetCamera(zesScaledCameraParameters(cameraOf(width, height)), R, t);
    }
    static pymProjectivePose poseAt(const cv::Vec3d& angles, const cv::Vec3d& t) {
        cv::Matx33d R;
        cv::Rodrigues(angles, R);
        pymProjectivePose pose;
        pose.SetCameraParameters(cameraOf(kWidth, kHeight));
        pose.SetRotationTranslation(R.val, t.val);
        pose.UpdateCameraCentre();
        return pose;
    }
    // The keyframe picture as the pose sees it, by OpenCV.
    cv::Mat expectedView(const pymProjectivePose& pose) const {
        const cv::Matx33d H = planeToImage(pose) * planeToImage(view->Pose()).inv();
        cv::Mat out;
        cv::warpPerspective(view->Picture(), out, H, cv::Size(kWidth, kHeight), cv::INTER_LINEAR,
                            cv::BORDER_CONSTANT, cv::Scalar(0));
        return out;
    }
    // A keyframe point on the plane under keyframe pixel (x, y).
    zecDOZ_FeaturePoint& addPoint(double x, double y, const cv::Vec3d& normal = {0, 0, -1}) {
        zecDOZ_FeaturePoint& p = points[points.Count()];
        points.SetCount(points.Count() + 1);
        p.x = x, p.y = y;
        const double f = view->Pose().Translation()[2] / kFocal;
        p.X = (x - view->Pose().Cx()) * f, p.Y = (y - view->Pose().Cy()) * f, p.Z = 0;
        p.valid = true;
        for (int k = 0; k < 3; ++k) p.planeNormal[k] = normal[k];
        p.planeConstant = 0;
        return p;
    }

    zecTrackingContext context;
    zeDOZ_KeyframeRenderHolder holder;
    std::unique_ptr<zeDOZ_TrackingView> view;
    zecDOZ_FeaturePointList points;
};

TEST_F(KeyframeRenderHolder, RenderedKeyframeIsThePlaneWarpOverItsFootprintAndKeepsThePixelsOutside) {
    makeKeyframe(kWidth, kHeight);
    cv::Mat& render = holder.GetRenderPicture();
    render.setTo(77);
    // Near: the plane fills most of the picture. Far: a smaller footprint.
    const pymProjectivePose near = poseAt({0.15, -0.1, 0.05}, {1, -1, 95});
    const pymProjectivePose far = poseAt({0.1, 0.12, -0.05}, {-2, 1, 190});
    holder.RenderKeyframe(near, view->Pose(), points, *view, 11);
    const cv::Mat first = render.clone();
    holder.RenderKeyframe(far, view->Pose(), points, *view, 11);

    for (const pymProjectivePose* pose : {&near, &far}) {
        const cv::Mat expected = expectedView(*pose);
        // Compared well inside the footprint, where both sample the same pixels.
        cv::Mat footprint = expected > 0, core;
        cv::erode(footprint, core, cv::Mat(), cv::Point(-1, -1), 3);
        const cv::Mat rendered = pose == &near ? first : render;
        cv::Mat difference;
        cv::absdiff(rendered, expected, difference);
        double worst = 0;
        cv::minMaxLoc(difference, nullptr, &worst, nullptr, nullptr, core);
        EXPECT_LE(worst, 1.0);
    }
    // The far footprint's bounding box: outside it the near rendering stays.
    std::vector<cv::Point2d> corners = {{0, 0}, {kWidth, 0}, {kWidth, kHeight}, {0, kHeight}}, mapped;
    cv::perspectiveTransform(corners, mapped, planeToImage(far) * planeToImage(view->Pose()).inv());
    const cv::Rect box = cv::boundingRect(std::vector<cv::Point2f>(mapped.begin(), mapped.end()));
    const cv::Rect outer = cv::Rect(box.x - 3, box.y - 3, box.width + 6, box.height + 6);
    cv::Mat outside(render.size(), CV_8UC1, cv::Scalar(255));
    outside(outer & cv::Rect(0, 0, kWidth, kHeight)).setTo(0);
    EXPECT_EQ(cv::norm(render, first, cv::NORM_INF, outside), 0.0);
    EXPECT_GT(cv::countNonZero(first == 77), 0);  // the near one too left some of the first fill
}

TEST_F(KeyframeRenderHolder, PointsAreInsideOnlyWellWithinTheRenderPicture) {
    // A keyframe larger than the render picture: the rule follows the picture the
    // correlation reads.
    makeKeyframe(1280, 960);
    const pymProjectivePose current = poseAt({0, 0, 0}, {0, 0, 160});  // keyframe pixel (x, y) -> (x / 2, y / 2)
    struct Case {
        double u, v;
        bool valid, inside;
    } cases[] = {
        {100, 100, true, true},   {100, 100, false, false}, {12.4, 100, true, false}, {12.6, 100, true, true},
        {627.4, 100, true, true}, {627.6, 100, true, false}, {100, 12.4, true, false}, {100, 467.4, true, true},
        {100, 467.6, true, false}, {700, 300, true, false},
    };
    for (const Case& c : cases) addPoint(2 * c.u, 2 * c.v).valid = c.valid;
    holder.RenderKeyframe(current, view->Pose(), points, *view, 11);
    for (int i = 0; i < points.Count(); ++i) {
        SCOPED_TRACE(std::to_string(cases[i].u) + ", " + std::to_string(cases[i].v));
        if (cases[i].valid) {
            EXPECT_NEAR(points[i].projectedX, cases[i].u, 1e-6);
        }
        EXPECT_EQ(points[i].inside, cases[i].inside);
    }
}

TEST_F(KeyframeRenderHolder, PatchesAreThePlaneWarpAroundFacingPointsOnly) {
    makeKeyframe(kWidth, kHeight);
    const pymProjectivePose current = poseAt({0.1, -0.15, 0.04}, {2, -1, 90});
    const double tilt60[3] = {0, std::sin(CV_PI / 3), -std::cos(CV_PI / 3)};
    struct Case {
        cv::Point2d at;
        cv::Vec3d normal;
        bool inside;
    } cases[] = {
        {{200, 150}, {0, 0, -1}, true},
        {{420, 300}, {0, 0, -1}, true},
        {{300, 260}, {0, 0, 1}, false},  // faces away
        {{350, 200}, {tilt60[0], tilt60[1], tilt60[2]}, false},  // beyond the 45 degrees
        {{8, 200}, {0, 0, -1}, false},   // its source square leaves the keyframe
    };
    for (const Case& c : cases) addPoint(c.at.x, c.at.y, c.normal);
    const int a = 11;
    holder.RenderPatches(current, view->Pose(), points, view->Picture(), a, true);
    const cv::Mat expected = expectedView(current);
    for (int i = 0; i < points.Count(); ++i) {
        SCOPED_TRACE(i);
        const zecDOZ_FeaturePoint& p = points[i];
        ASSERT_EQ(p.inside, cases[i].inside);
        if (!p.inside) continue;
        ASSERT_EQ(p.patch.size(), cv::Size(a, a));
        const cv::Rect area(int(p.projectedX - a / 2 + 0.5), int(p.projectedY - a / 2 + 0.5), a, a);
        EXPECT_LE(cv::norm(p.patch, expected(area), cv::NORM_INF), 1.0);
    }

    // The mosaic shows the patches where they are and nothing else.
    holder.SetDebug(true);
    holder.RenderPatches(current, view->Pose(), points, view->Picture(), a, true);
    const cv::Mat& mosaic = holder.GetRenderPicture();
    cv::Mat drawn = cv::Mat::zeros(mosaic.size(), CV_8UC1);
    for (int i = 0; i < points.Count(); ++i) {
        const zecDOZ_FeaturePoint& p = points[i];
        if (p.inside) p.patch.copyTo(drawn(cv::Rect(int(p.projectedX) - a / 2, int(p.projectedY) - a / 2, a, a)));
    }
    EXPECT_EQ(cv::norm(mosaic, drawn, cv::NORM_INF), 0.0);
}

TEST_F(KeyframeRenderHolder, AFaceCullAngleOfZeroTakesOnlyNormalsAlongTheCentreRay) {
    makeKeyframe(kWidth, kHeight);
    holder.SetFaceCullAngle(0, kWidth, kHeight);
    const pymProjectivePose current = poseAt({0, 0, 0}, {0, 0, 80});
    const double d = std::sin(CV_PI / 180);
    addPoint(200, 200, {0, 0, -1});
    addPoint(300, 200, {0, d, -std::sqrt(1 - d * d)});
    holder.RenderPatches(current, view->Pose(), points, view->Picture(), 11, false);
    EXPECT_TRUE(points[0].inside);
    EXPECT_FALSE(points[1].inside);
}

}  // namespace
}  // namespace ZE
