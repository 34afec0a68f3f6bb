/*
 * Checks a CPU renderer that draws a picture lying on a plane as a posed camera sees it, against
 * homographies composed by hand and against cv::warpPerspective. In the fixture, look() gives the
 * pose to the renderer and derives the matching H and expected image from it, so a test calls
 * look() before it reads either. The tests then cover full renders, regions, other planes, patches
 * and the way back to the front plane. The last two tests use renderers of their own to check
 * angle signs and what Render() needs before it succeeds.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/TrackerLite/zeKfRenderPlaneCPU.h"
#include "zeWarpTestScene.h"

namespace ZE {
namespace {

using test::kPlaneHeight;
using test::kPlaneWidth;

// The homography built by hand: plane (X, Y) to the frontal picture is
// u = (W-1)/2 + X W/pw, v = (H-1)/2 - Y H/ph (pixel centres, so the plane's
// edges lie on the picture's outer pixel edges); plane to the output is K [r1 r2 t].
cv::Matx33d handHomography(const pymProjectivePose& out, cv::Size picture) {
    // For a picture 320 pixels wide on a plane 32 wide the scale is 10 pixels per unit, so X = -16
    // gives 159.5 - 160 = -0.5, the outer edge of pixel 0. The minus sign in the second row is
    // there because Y points up on the plane while v grows downwards.
    const cv::Matx33d planeToPicture(picture.width / kPlaneWidth, 0, (picture.width - 1) / 2.0, 0,
                                     -picture.height / kPlaneHeight, (picture.height - 1) / 2.0, 0, 0, 1);
    const double* R = out.Rotation();
    const double* t = out.Translation();
    const cv::Matx33d K(out.Fx(), 0, out.Cx(), 0, out.Fy(), out.Cy(), 0, 0, 1);
    // Points on the plane have Z = 0, so the third column of the row-major rotation (elements 2, 5
    // and 8) drops out. The first two columns and the translation are enough for a 3 x 3 matrix.
    const cv::Matx33d planeToOutput = K * cv::Matx33d(R[0], R[1], t[0], R[3], R[4], t[1], R[6], R[7], t[2]);
    return planeToOutput * planeToPicture.inv();
}

cv::Point2d mapped(const cv::Matx33d& H, cv::Point2d p) {
    // A homography holds only up to scale, so the result has to be divided by its third component.
    // A point with q[2] = 0 lies at infinity and has no pixel.
    const cv::Vec3d q = H * cv::Vec3d(p.x, p.y, 1);
    return cv::Point2d(q[0] / q[2], q[1] / q[2]);
}

class PlaneRendererCPU : public ::testing::Test {
protected:
    void SetUp() override {
        picture = test::planePicture();
        renderer.SetInputFrontalImage(picture, kPlaneWidth, kPlaneHeight);
        renderer.SetOutputSize(320, 240);
    }
    // Keeps the renderer and the reference on the same pose. Nothing is rendered here: a test
    // still has to call Render() or one of the warp methods.
    void look(const pymProjectivePose& pose) {
        renderer.SetCameraAndPose(pose);
        H = handHomography(pose, picture.size());
        // Without WARP_INVERSE_MAP the library reads H as the map from picture to output and
        // inverts it itself. Output pixels whose source lies outside the picture become 0.
        cv::warpPerspective(picture, expected, H, cv::Size(320, 240), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    }
    cv::Mat picture, expected;
    cv::Matx33d H;
    zecKfRenderPlaneCPU renderer;
};

// Checks the image against the warp and, separately, the point mapping against the pose's own
// Project(). The second check does not go through handHomography, so a mistake in the hand-built
// matrix cannot hide in both.
TEST_F(PlaneRendererCPU, RendersThePlaneAsItsHandBuiltHomographyAndTheCameraProjectionSay) {
    const pymProjectivePose views[] = {
        test::planeCamera(0.0, 0.0, 0.0, {0, 0, 40}),
        test::planeCamera(0.35, -0.25, 0.1, {1.5, -2.0, 45}),
        test::planeCamera(-0.5, 0.6, -0.4, {-3.0, 1.0, 60}),
    };
    for (const pymProjectivePose& pose : views) {
        look(pose);
        ASSERT_TRUE(renderer.Render(true));
        const cv::Mat& out = renderer.GetRenderImage();
        ASSERT_EQ(out.size(), cv::Size(320, 240));
        ASSERT_EQ(out.type(), CV_8UC1);
        cv::Mat difference;
        cv::absdiff(out, expected, difference);
        double worst = 0;
        cv::minMaxLoc(difference, nullptr, &worst);
        EXPECT_LE(worst, 1.0);
        // Two black images would agree as well, so the plane has to fill more than 5000 of the
        // 76800 output pixels.
        EXPECT_GT(cv::countNonZero(out), 5000);
        // The picture's corners go where the camera projects the plane's corners.
        const struct {
            cv::Point2d pixel;
            double X, Y;
        } corners[] = {{{-0.5, -0.5}, -16, 12}, {{319.5, -0.5}, 16, 12}, {{319.5, 239.5}, 16, -12}, {{-0.5, 239.5}, -16, -12}};
        for (const auto& corner : corners) {
            double u, v;
            pose.Project(u, v, corner.X, corner.Y, 0.0);
            const cv::Point2d p = renderer.MapPoint(corner.pixel);
            EXPECT_NEAR(p.x, u, 1e-6);
            EXPECT_NEAR(p.y, v, 1e-6);
            const cv::Point2d back = renderer.MapOutputToInput(p);
            EXPECT_NEAR(back.x, corner.pixel.x, 1e-6);
            EXPECT_NEAR(back.y, corner.pixel.y, 1e-6);
        }
    }
}

// An input region limits which part of the picture is drawn, and an output region limits which
// pixels may be written. The fill flag decides whether pixels inside the output region that the
// picture does not reach become 0 or keep their old value.
TEST_F(PlaneRendererCPU, RegionsOfInterestAndTheFillFlag) {
    // The plane covers about the middle 160 x 120 pixels of the output.
    look(test::planeCamera(0.2, 0.15, 0.05, {0, 0, 60}));
    const cv::Rect leftHalf(0, 0, 160, 240), outputBand(40, 30, 240, 150);
    const struct {
        bool inputROI, outputROI, fill;
    } cases[] = {{false, false, true}, {false, false, false}, {true, false, true},
                 {true, true, true},   {true, true, false},   {false, true, false}};
    const cv::Matx33d back = H.inv();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "input ROI " << c.inputROI << ", output ROI " << c.outputROI << ", fill "
                                        << c.fill);
        if (c.inputROI) renderer.SetInputROI(leftHalf.x, leftHalf.y, leftHalf.width, leftHalf.height);
        if (c.outputROI) renderer.SetOutputROI(outputBand.x, outputBand.y, outputBand.width, outputBand.height);
        // The target starts at 77 so that an untouched pixel can be told from one that was filled
        // with 0.
        cv::Mat target(240, 320, CV_8UC1, cv::Scalar(77));
        ASSERT_TRUE(renderer.Render(c.fill, &target));
        // Regions are state of the renderer, so they are cleared here before the next case sets
        // its own.
        renderer.ResetInputROI();
        renderer.ResetOutputROI();
        const cv::Rect source = c.inputROI ? leftHalf : cv::Rect(0, 0, 320, 240);
        int checked[3] = {0, 0, 0};
        for (int y = 0; y < 240; y += 3) {
            for (int x = 0; x < 320; x += 3) {
                const uint8_t value = target.at<uint8_t>(y, x);
                if (c.outputROI && !outputBand.contains(cv::Point(x, y))) {
                    EXPECT_EQ(value, 77) << x << "," << y;
                    ++checked[0];
                    continue;
                }
                const cv::Point2d s = mapped(back, cv::Point2d(x, y));
                // Pixels near the source's border blend with what lies beyond it, so a band along
                // the border is not compared. br() is one past the last pixel, hence 3 on the far
                // side against 2 on the near side: for the left half the last column is 159, and
                // s.x has to lie between 2 and 157.
                const bool wellInside = s.x > source.x + 2 && s.y > source.y + 2 && s.x < source.br().x - 3 &&
                                        s.y < source.br().y - 3;
                const bool wellOutside = s.x < source.x - 2 || s.y < source.y - 2 || s.x > source.br().x + 2 ||
                                         s.y > source.br().y + 2;
                if (wellInside) {
                    EXPECT_NEAR(value, expected.at<uint8_t>(y, x), 1) << x << "," << y;
                    ++checked[1];
                } else if (wellOutside) {
                    EXPECT_EQ(value, c.fill ? 0 : 77) << x << "," << y;
                    ++checked[2];
                }
            }
        }
        EXPECT_GT(checked[1], 300);
        EXPECT_GT(checked[2], 300);
    }
}

TEST_F(PlaneRendererCPU, ThePlaneInducedHomographyOfTheTargetPlaneRendersTheSame) {
    const pymProjectivePose pose = test::planeCamera(0.3, -0.2, 0.15, {2, 1, 50});
    look(pose);
    ASSERT_TRUE(renderer.Render(true));
    // The clone keeps this result while later renders write to the renderer's own image.
    const cv::Mat reference = renderer.GetRenderImage().clone();
    // z = 0 written both ways; the plane z = 5 renders something else.
    const struct {
        double normal[3], d;
        bool same;
    } planes[] = {{{0, 0, 1}, 0, true}, {{0, 0, -1}, 0, true}, {{0, 0, 1}, -5, false}};
    for (const auto& plane : planes) {
        ASSERT_TRUE(renderer.RenderWithPlane(plane.normal, plane.d, true, true));
        cv::Mat difference;
        cv::absdiff(renderer.GetRenderImage(), reference, difference);
        double worst = 0;
        cv::minMaxLoc(difference, nullptr, &worst);
        if (plane.same) {
            EXPECT_LE(worst, 1.0);
        } else {
            EXPECT_GT(worst, 20.0);
        }
    }
    // Without recomputing, the last plane's homography stays.
    const double ignored[3] = {0, 0, 1};
    // The arguments describe z = 0, which would reproduce the reference. The large difference
    // shows that they were ignored and that z = 5, the last entry of the table, is still in use,
    // so that entry has to stay last.
    ASSERT_TRUE(renderer.RenderWithPlane(ignored, 0.0, false, true));
    EXPECT_GT(cv::norm(renderer.GetRenderImage(), reference, cv::NORM_INF), 20.0);
}

// A patch has to equal the same rectangle cut from the full warp, bit for bit. This is stricter
// than for Render(), where one grey level of difference is accepted.
TEST_F(PlaneRendererCPU, WarpPatchCutsTheRenderedViewAndRefusesADegeneratePlane) {
    const pymProjectivePose pose = test::planeCamera(-0.25, 0.3, 0.2, {0, -1, 45});
    look(pose);
    const double normal[3] = {0, 0, -1};
    const struct {
        int x0, y0, size;
        cv::Point offset;
    } patches[] = {{150, 110, 11, {0, 0}}, {120, 90, 16, {0, 0}}, {170, 130, 9, {100, 60}},
                   // Across the picture's border: what lies outside it is 0.
                   {0, 0, 24, {0, 0}},     {296, 216, 24, {0, 0}}};
    for (const auto& p : patches) {
        cv::Mat source = picture;
        if (p.offset != cv::Point()) {
            // The source is a piece of the picture starting at the offset.
            source = picture(cv::Rect(p.offset, cv::Size(200, 150))).clone();
        }
        cv::Mat patch;
        ASSERT_TRUE(renderer.WarpPatch(normal, 0.0, true, p.size, p.x0, p.y0, source, patch, nullptr, true, p.offset));
        ASSERT_EQ(patch.size(), cv::Size(p.size, p.size));
        EXPECT_EQ(cv::norm(patch, expected(cv::Rect(p.x0, p.y0, p.size, p.size)), cv::NORM_INF), 0.0);
    }
    // A mask over the source blanks what it excludes.
    cv::Mat mask(240, 320, CV_8UC1, cv::Scalar(255)), patch;
    mask.setTo(0);
    ASSERT_TRUE(renderer.WarpPatch(normal, 0.0, true, 11, 150, 110, picture, patch, &mask, true, cv::Point()));
    EXPECT_EQ(cv::countNonZero(patch), 0);
    // The plane z = -1 passes through the frontal input camera.
    const double through[3] = {0, 0, 1};
    // A plane-induced homography divides by the distance from the input camera to the plane. That
    // distance is 0 here, so both calls have to return false.
    EXPECT_FALSE(renderer.WarpPatch(through, 1.0, true, 11, 150, 110, picture, patch, nullptr, true, cv::Point()));
    EXPECT_FALSE(renderer.RenderWithPlane(through, 1.0, true, true));
}

TEST_F(PlaneRendererCPU, PatchesOfAnySizeChannelsAndSamplingAreTheLibrarysWarp) {
    const double normal[3] = {0, 0, -1};
    // Inside, across the right edge, rows longer than one batch of positions,
    // across the top-left corner (two batches a row) and beyond the picture (all 0).
    const struct {
        int size, x0, y0;
    } patches[] = {{1, 150, 110}, {3, 10, 20}, {13, 300, 5}, {67, 120, 90}, {130, -20, -30}, {11, 330, 250}};
    // Three channels that differ.
    cv::Mat colour;
    cv::cvtColor(picture, colour, cv::COLOR_GRAY2BGR);
    // forEach passes the position as row, then column. The row is added to the second channel and
    // the column replaces the third, both modulo 256 (column 300 becomes 44), so mixed-up channels
    // would show in the comparison.
    colour.forEach<cv::Vec3b>([](cv::Vec3b& p, const int* at) {
        p[1] = uint8_t(p[1] + at[0]);
        p[2] = uint8_t(at[1]);
    });
    for (const pymProjectivePose& pose :
         {test::planeCamera(-0.25, 0.3, 0.2, {0, -1, 45}), test::planeCamera(0.6, -0.4, -0.3, {2, 1, 60})}) {
        look(pose);
        for (const bool bilinear : {true, false}) {
            for (const cv::Mat& source : {picture, colour}) {
                for (const auto& p : patches) {
                    SCOPED_TRACE(::testing::Message() << "size " << p.size << " at " << p.x0 << "," << p.y0
                                                      << (bilinear ? " bilinear " : " nearest ") << source.channels());
                    // This local image hides the fixture's expected, which holds only the grey,
                    // bilinear warp of the full output.
                    cv::Mat patch, expected;
                    ASSERT_TRUE(renderer.WarpPatch(normal, 0.0, true, p.size, p.x0, p.y0, source, patch, nullptr,
                                                   bilinear, cv::Point()));
                    // Shifts the output so that pixel (x0, y0) lands on patch pixel (0, 0). With
                    // x0 = -20 the first patch column is output column -20, left of the image,
                    // which the full warp could not supply.
                    const cv::Matx33d toPatch(1, 0, -p.x0, 0, 1, -p.y0, 0, 0, 1);
                    cv::warpPerspective(source, expected, toPatch * H, cv::Size(p.size, p.size),
                                        bilinear ? cv::INTER_LINEAR : cv::INTER_NEAREST, cv::BORDER_CONSTANT);
                    EXPECT_EQ(cv::norm(patch, expected, cv::NORM_INF), 0.0);
                }
            }
        }
    }
}

// The picture is interpolated twice on the way there and back, which blurs it, so the test asks
// for a high correlation instead of equal pixels. A margin of 40 columns and 30 rows on either
// side is left out.
TEST_F(PlaneRendererCPU, WarpingTheViewBackToTheFrontPlaneGivesThePicture) {
    look(test::planeCamera(0.15, -0.1, 0.1, {0, 0, 30}));
    ASSERT_TRUE(renderer.Render(true));
    cv::Mat front;
    ASSERT_TRUE(renderer.WarpToFrontPlane(renderer.GetRenderImage(), front));
    ASSERT_EQ(front.size(), picture.size());
    const cv::Rect inner(40, 30, 240, 180);
    EXPECT_GT(test::zncc(front(inner), picture(inner)), 0.95);
}

TEST_F(PlaneRendererCPU, FrontalOutputAndCameraScaling) {
    // At the picture's own size the frontal output is the picture, pixel for pixel.
    renderer.SetOutputSizeFrontal(320, 240);
    ASSERT_TRUE(renderer.Render(true));
    EXPECT_NEAR(renderer.MapPoint({0, 0}).x, 0.0, 1e-9);
    EXPECT_NEAR(renderer.MapPoint({320, 240}).y, 240.0, 1e-9);
    cv::Mat difference;
    cv::absdiff(renderer.GetRenderImage(), picture, difference);
    double worst = 0;
    cv::minMaxLoc(difference, nullptr, &worst);
    EXPECT_LE(worst, 1.0);
    // A camera given at another size is scaled to the output, and the output
    // image follows a new size.
    pymProjectivePose big;
    // The camera is described for 640 x 480 while the output is 320 x 240, so its values are
    // halved: focal length 600 becomes 300 and centre 320 becomes 160. At 160 x 120 the focal
    // length halves again to 150.
    zesCameraBaseParameters camera = test::camera320(600);
    camera.width = 640;
    camera.height = 480;
    camera.px = 320;
    camera.py = 240;
    big.SetCameraParameters(camera);
    renderer.SetCameraAndPose(big);
    EXPECT_DOUBLE_EQ(renderer.GetProjectivePose().Fx(), 300.0);
    EXPECT_DOUBLE_EQ(renderer.GetProjectivePose().Cx(), 160.0);
    renderer.SetOutputSize(160, 120);
    EXPECT_EQ(renderer.GetRenderImage().size(), cv::Size(160, 120));
    EXPECT_DOUBLE_EQ(renderer.GetProjectivePose().Fx(), 150.0);
}

TEST(PlaneRendererCPUState, PosesFromAnglesKeepTheSecondAnglesSign) {
    // (a1, a2, a3) = (0, b, 0): Ry(+b), where the pose's own angle form gives Ry(-b).
    const double b = 0.3;
    zesPoseAngles angles;
    angles.a2 = b;
    angles.x = 1, angles.y = -2, angles.z = 5;
    const double expected[9] = {std::cos(b), 0, std::sin(b), 0, 1, 0, -std::sin(b), 0, std::cos(b)};
    zecKfRenderPlaneCPU renderer;
    renderer.SetPoseFromAngles(angles);
    renderer.SetInputPoseFromAngles(angles);
    for (const pymProjectivePose* pose : {&renderer.GetProjectivePose(), &renderer.GetInputProjectivePose()}) {
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(pose->Rotation()[i], expected[i], 1e-15) << i;
        EXPECT_EQ(pose->Translation()[0], 1.0);
        EXPECT_EQ(pose->Translation()[1], -2.0);
        EXPECT_EQ(pose->Translation()[2], 5.0);
    }
    pymProjectivePose own;
    // The same angle given directly to the pose yields the opposite sign in element 2. The
    // renderer's conversion therefore cannot be replaced by a plain call to this method.
    own.SetPoseFromAngles(1.0, -2.0, 5.0, 0.0, b, 0.0);
    EXPECT_NEAR(own.Rotation()[2], -std::sin(b), 1e-15);
    // Both first and third angles are negated.
    zesPoseAngles turned;
    turned.a1 = 0.2, turned.a3 = -0.4;
    renderer.SetPoseFromAngles(turned);
    zeMatrix3d R;
    eulerAnglesToRotationMatrix(R, -0.2, 0.0, 0.4);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(renderer.GetProjectivePose().Rotation()[i], R[i], 1e-15);
}

// Adds one precondition at a time: no pose and no picture, then a pose only, then both. Only the
// last of these renders.
TEST(PlaneRendererCPUState, RenderNeedsCamerasAndAPicture) {
    zecKfRenderPlaneCPU renderer;
    renderer.SetOutputSize(32, 24);
    EXPECT_FALSE(renderer.Render(true));
    renderer.SetCameraAndPose(test::planeCamera(0, 0, 0, {0, 0, 40}));
    EXPECT_FALSE(renderer.Render(true));
    renderer.SetInputFrontalImage(test::planePicture(), kPlaneWidth, kPlaneHeight);
    EXPECT_TRUE(renderer.Render(true));
    // A new input camera asks for the picture again.
    renderer.SetInputCameraParameters(test::camera320());
    EXPECT_FALSE(renderer.Render(true));
}

}  // namespace
}  // namespace ZE
