// The tracker's debug window: one render of a tracked target, read back from
// the window (or, without a display, from an offscreen surface), the keyboard
// shortcuts, the event queue, and a pose computed from pairs picked with the mouse.

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Coeur/Geometry/zeMesh3D.h"
#include "Coeur/Platform/zePlatformGLSurface.h"
#include "Coeur/Platform/zePlatformWindow.h"
#include "Tracker/DOZ/Config/zeCameraParameters.h"
#include "Tracker/DOZ/Config/zeKeyframeDefinition.h"
#include "Tracker/App/zeTrackingAppTest.h"
#include "support/zeTestXServer.h"
#include "Tracker/DOZ/Display/zeDOZ_DebugDisplay.h"
#include "Tracker/DOZ/Display/zeDOZ_Trackball.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zeObjectDetectionManager.h"
#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"
#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePoint.h"
#include "Tracker/DOZ/Tracker/zeDOZ_KeyframesManager.h"
#include "Tracker/DOZ/TrackerLite/Interface/TrackerLiteManager.h"
#include "Tracker/DOZ/TrackerLite/Interface/pymObjectTrackingLite.h"
#include "Tracker/Input/VideoProcessing/zeDOZ_GraphInputManager.h"
#include "Tracker/Input/VideoProcessing/zeDOZ_VideoCapture.h"

namespace ZE {
namespace {

constexpr int kWidth = 640, kHeight = 480;

// The window's pixels are read back by a screenshot, which shows whatever other
// window covers it: on a shared display the tests run on an X server of their own.
const char* kProbeVariable = "KELVRA_DISPLAY_APP_PROBE";

class DisplayAppTest : public test::TrackingAppTest {
protected:
    void SetUp() override {
        if (test::hasDisplay() && !std::getenv(kProbeVariable))
            GTEST_SKIP() << "run by DisplayAppPrivateServer on its own X server";
        TrackingAppTest::SetUp();
    }
    void TearDown() override {
        if (app) {
            app->DestroyGLContext();
            app.reset();
        }
        surface.reset();
        if (window != 0) zePlatform::destroyWindow(window);
        TrackingAppTest::TearDown();
    }
    // A tracker with capture input: the sequence, one planar target (followed by the
    // light tracker for the change "lite").
    void start(const std::string& change = {}) {
        const std::wstring path = saveConfiguration("t.xml", 1, change);
        const int32_t capture = openSequence();
        ASSERT_GE(capture, 0);
        app = std::make_unique<TrackingApp>();
        ASSERT_TRUE(app->Initialize(path, capture, true, 0, 0)) << loggedText();
        ASSERT_NE(app->GetDebugDisplay(), nullptr);
        ASSERT_EQ(app->GetDebugDisplayWidth(), kWidth);
        ASSERT_EQ(app->GetDebugDisplayHeight(), kHeight);
    }
    // The window of the display (an offscreen surface without one), its context made and sized.
    void openWindow() {
        std::string error;
        if (test::hasDisplay()) {
            zePlatform::zesWindowDescription description;
            description.className = "KelvraTrackerView";
            description.width = kWidth;
            description.height = kHeight;
            window = zePlatform::createWindow(description);
            ASSERT_NE(window, 0u);
            zePlatform::showWindow(window);
            zePlatform::pumpMessages();
            surface = zePlatform::zecGLSurface::forWindow(window, error);
        } else {
            surface = zePlatform::zecGLSurface::offscreen(kWidth, kHeight, error);
        }
        ASSERT_NE(surface, nullptr) << error;
        ASSERT_EQ(app->CreateGLContext(surface.get()), 0) << loggedText();
        app->Reshape(surface.get(), kWidth, kHeight);
    }
    // Renders until target 0 is tracked (for 20 s at most), the application not failed.
    void renderUntilTracked() {
        ASSERT_TRUE(test::waitUntil(
            [&] {
                app->Render(surface.get());
                return app->GetObjectState(0) == zeDOZ_ObjectTracking::STATE_TRACKED || app->IsFailed();
            },
            std::chrono::seconds(20)));
        ASSERT_FALSE(app->IsFailed()) << loggedText();
    }
    // What the last render shows, rows from the top, blue-green-red: a
    // screenshot of the window taken by ImageMagick, else the pbuffer's pixels.
    cv::Mat shownPicture() {
        if (window != 0) {
            char id[32];
            std::snprintf(id, sizeof id, "0x%lx", window);
            const std::string file = dir.file("shown.png");
            const test::CommandResult run = test::runCommand("import -window " + std::string(id) + " " + test::shellQuote(file));
            EXPECT_EQ(run.exitCode, 0) << run.output;
            return cv::imread(file, cv::IMREAD_COLOR);
        }
        cv::Mat picture(kHeight, kWidth, CV_8UC3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWidth, kHeight, GL_BGR, GL_UNSIGNED_BYTE, picture.data);
        cv::flip(picture, picture, 0);
        return picture;
    }
    zeDOZ_ObjectTracking& object() { return *app->GetFullTracker()->GetObject(0); }
    // The corners of a flat model at the pose, seen by the display camera.
    std::vector<cv::Point2f> projectedCorners(const zecMesh3D& model, const pymProjectivePose& pose) {
        double low[2] = {1e9, 1e9}, high[2] = {-1e9, -1e9};
        for (uint32_t i = 0; i < model.getVertexCount(); ++i)
            for (int k = 0; k < 2; ++k) {
                low[k] = std::min(low[k], model.getVertices()[i][k]);
                high[k] = std::max(high[k], model.getVertices()[i][k]);
            }
        const pymProjectivePose& camera = app->GetDebugDisplay()->Camera();
        std::vector<cv::Point2f> corners;
        const double* R = pose.Rotation();
        const double* t = pose.Translation();
        for (const auto& c : {cv::Vec2d(low[0], low[1]), cv::Vec2d(high[0], low[1]), cv::Vec2d(high[0], high[1]),
                              cv::Vec2d(low[0], high[1])}) {
            const cv::Vec3d X = cv::Matx33d(R) * cv::Vec3d(c[0], c[1], 0.0) + cv::Vec3d(t);
            corners.emplace_back(float(camera.Fx() * X[0] / X[2] + camera.Cx()),
                                 float(camera.Fy() * X[1] / X[2] + camera.Cy()));
        }
        return corners;
    }

    // The model in (0, 0, 1) at opacity 0.3 over the grey frame inside the quad,
    // the frame alone outside (the quad's edges and the texts' rows left out).
    void expectBlueOverlayInside(const cv::Mat& shown, const cv::Mat& frame, const std::vector<cv::Point2f>& quad) {
        int inside = 0, outside = 0, wrongInside = 0, wrongOutside = 0;
        for (int y = 30; y < kHeight; y += 3)
            for (int x = 0; x < kWidth; x += 3) {
                const double distance = cv::pointPolygonTest(quad, cv::Point2f(x + 0.5f, y + 0.5f), true);
                if (std::fabs(distance) < 3.0) continue;
                const cv::Vec3b p = shown.at<cv::Vec3b>(y, x);
                const double grey = frame.at<uint8_t>(y, x);
                if (distance > 0) {
                    ++inside;
                    if (std::fabs(p[2] - 0.7 * grey) > 2.0 || std::fabs(p[1] - 0.7 * grey) > 2.0 ||
                        std::fabs(p[0] - (0.7 * grey + 0.3 * 255)) > 2.0)
                        ++wrongInside;
                } else {
                    ++outside;
                    if (std::abs(p[0] - grey) > 1 || std::abs(p[1] - grey) > 1 || std::abs(p[2] - grey) > 1)
                        ++wrongOutside;
                }
            }
        EXPECT_GT(inside, 2000);
        EXPECT_GT(outside, 2000);
        EXPECT_EQ(wrongInside, 0) << "of " << inside;
        EXPECT_EQ(wrongOutside, 0) << "of " << outside;
    }

    std::unique_ptr<TrackingApp> app;
    zePlatform::zeWindowHandle window = 0;
    std::unique_ptr<zePlatform::zecGLSurface> surface;
};

// With back-projection on the GPU the frame's pictures are drawn in the
// tracker's offscreen context and the view in the window's: a render shows the model.
TEST_F(DisplayAppTest, WithBackProjectionOnTheGpuARenderShowsTheModel) {
    KELVRA_SKIP_UNDER_SANITIZERS("the tracking run");
    start("gpu back-projection");
    ASSERT_TRUE(object().UsesGPUforBackProjection());
    openWindow();
    ASSERT_NO_FATAL_FAILURE(renderUntilTracked());
    app->SetStepByStep(true);
    app->Render(surface.get());
    ASSERT_EQ(app->GetObjectState(0), zeDOZ_ObjectTracking::STATE_TRACKED);
    EXPECT_TRUE(log.containing(ZE_LOG_WARNING, "back-projects on the CPU").empty()) << loggedText();
    const cv::Mat shown = shownPicture();
    ASSERT_EQ(shown.size(), cv::Size(kWidth, kHeight));
    const cv::Mat& frame = app->GetInputManager()->GetFrameToProcess()->image;
    expectBlueOverlayInside(shown, frame, projectedCorners(*object().GetModel(), object().GetPose()));
}

TEST_F(DisplayAppTest, OneRenderShowsTheTranslucentModelOnlyInsideTheProjectedTarget) {
    KELVRA_SKIP_UNDER_SANITIZERS("the tracking run");
    start();
    openWindow();
    ASSERT_NO_FATAL_FAILURE(renderUntilTracked());
    // Frozen after the next frame: the render after it draws the pose set here.
    app->SetStepByStep(true);
    app->Render(surface.get());
    ASSERT_EQ(app->GetObjectState(0), zeDOZ_ObjectTracking::STATE_TRACKED);
    const cv::Matx33d R = [] {
        cv::Matx33d r;
        cv::Rodrigues(cv::Vec3d(0.25, -0.3, 0.1), r);
        return r;
    }();
    const double t[3] = {0.02, -0.01, 0.7};
    object().GetPose().SetRotationTranslation(R.val, t);
    app->Render(surface.get());
    ASSERT_EQ(app->GetObjectState(0), zeDOZ_ObjectTracking::STATE_TRACKED);

    const cv::Mat shown = shownPicture();
    ASSERT_EQ(shown.size(), cv::Size(kWidth, kHeight));
    const cv::Mat& frame = app->GetInputManager()->GetFrameToProcess()->image;
    ASSERT_EQ(frame.type(), CV_8UC1);
    expectBlueOverlayInside(shown, frame, projectedCorners(*object().GetModel(), object().GetPose()));
    // The texts: the green rate at the top left, the white state beside it.
    int green = 0, white = 0;
    for (int y = 5; y < 25; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const cv::Vec3b p = shown.at<cv::Vec3b>(y, x);
            if (x < 200 && p[1] > 200 && p[0] < 60 && p[2] < 60) ++green;
            if (x >= 220 && x < 400 && p[0] > 200 && p[1] > 200 && p[2] > 200) ++white;
        }
    EXPECT_GT(green, 40);
    EXPECT_GT(white, 40);

    // "M": the lines from the points to their keyframe and previous-frame matches, green and red shades.
    const auto shaded = [](const cv::Mat& picture, int channel) {
        int count = 0;
        for (int y = 30; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const cv::Vec3b p = picture.at<cv::Vec3b>(y, x);
                if (p[channel] > 150 && p[(channel + 1) % 3] < 60 && p[(channel + 2) % 3] < 60) ++count;
            }
        return count;
    };
    EXPECT_LT(shaded(shown, 1), 20);
    app->OnKey('M');
    app->Render(surface.get());
    const cv::Mat lines = shownPicture();
    EXPECT_GT(shaded(lines, 1) + shaded(lines, 2), 100) << "green keyframe or red previous-frame lines";

    // "k": the current keyframe at quarter size in the top right corner, over the frame.
    app->OnKey('M');
    app->OnKey('k');
    ASSERT_EQ(app->GetSelectedKeyframeObject(), 0);
    app->Render(surface.get());
    const cv::Mat withKeyframe = shownPicture();
    const cv::Rect corner(kWidth * 3 / 4, 0, kWidth / 4, kHeight / 4);
    cv::Mat cornerGrey, frameCorner;
    cv::cvtColor(withKeyframe(corner), cornerGrey, cv::COLOR_BGR2GRAY);
    cv::absdiff(cornerGrey, frame(corner), frameCorner);
    EXPECT_GT(cv::countNonZero(frameCorner > 10), corner.area() / 2) << "the corner shows another picture";
    cv::Mat restGrey, restDifference;
    const cv::Rect rest(0, kHeight / 2, kWidth, kHeight / 2);
    cv::cvtColor(withKeyframe(rest), restGrey, cv::COLOR_BGR2GRAY);
    cv::absdiff(restGrey, frame(rest), restDifference);
    const int modelPixels = int(cv::countNonZero(restDifference > 10));
    EXPECT_LT(modelPixels, rest.area() / 2) << "below it, the frame and the model as before";

    // "B": the bucket grid and the search box of the target, blue lines drawn into the frame.
    const auto blueLines = [](const cv::Mat& picture) {
        cv::Mat blue;
        cv::inRange(picture, cv::Scalar(200, 0, 0), cv::Scalar(255, 40, 40), blue);
        return cv::countNonZero(blue);
    };
    EXPECT_LT(blueLines(withKeyframe), 50);
    app->OnKey('B');
    app->Render(surface.get());
    const int gridPixels = blueLines(shownPicture());
    // 15-pixel cells: 42 columns and 31 rows of lines, a few hundred pixels each.
    EXPECT_GT(gridPixels, 20000);
}

// Key A before the lock: the render of the lock flashes the found pose as a red
// wire frame, once. Then, frozen: key p adds the previous-frame inliers as green
// crosses; searching again, the detector's keypoints as green circles of radius
// 4 less their level, in point mode B only.
TEST_F(DisplayAppTest, DetectionFlashInlierCrossesAndDetectedKeypoints) {
    KELVRA_SKIP_UNDER_SANITIZERS("the tracking run");
    start();
    openWindow();
    ASSERT_FALSE(object().IsDrawDetection());
    app->OnKey('A');
    ASSERT_TRUE(object().IsDrawDetection());
    ASSERT_NO_FATAL_FAILURE(renderUntilTracked());
    EXPECT_EQ(object().GetFramesLeftToDraw(), 0) << "the one frame to draw is drawn";
    // Red lines (under the translucent blue model) along the found pose's quad.
    const auto redNearQuad = [&](const cv::Mat& picture, int& nearQuad) {
        const std::vector<cv::Point2f> quad = projectedCorners(*object().GetModel(), object().GetDetectionPose());
        int red = 0;
        nearQuad = 0;
        for (int y = 30; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const cv::Vec3b p = picture.at<cv::Vec3b>(y, x);
                if (p[2] < p[0] + 60 || p[2] < p[1] + 60) continue;
                ++red;
                if (cv::pointPolygonTest(quad, cv::Point2f(x + 0.5f, y + 0.5f), true) > -4.0) ++nearQuad;
            }
        return red;
    };
    int nearQuad = 0;
    const int flashed = redNearQuad(shownPicture(), nearQuad);
    EXPECT_GT(flashed, 300);
    EXPECT_GT(nearQuad, flashed * 9 / 10);
    app->SetStepByStep(true);
    app->Render(surface.get());
    EXPECT_LT(redNearQuad(shownPicture(), nearQuad), 30) << "no flash in the next frame";

    // Green on the four arms 1.5 pixels out from a point (across the arm within
    // a pixel), inside the radius-3 circle that marks a keyframe match.
    const auto crossAt = [](const cv::Mat& picture, double px, double py) {
        int arms = 0;
        for (const cv::Point2d d :
             {cv::Point2d(1.5, 0), cv::Point2d(-1.5, 0), cv::Point2d(0, 1.5), cv::Point2d(0, -1.5)}) {
            bool green = false;
            for (int across = -1; across <= 1; ++across) {
                const int x = int(px + d.x) + (d.x == 0 ? across : 0), y = int(py + d.y) + (d.y == 0 ? across : 0);
                if (x < 0 || y < 30 || x >= kWidth || y >= kHeight) continue;
                const cv::Vec3b p = picture.at<cv::Vec3b>(y, x);
                green = green || (p[1] > 150 && p[0] < 90 && p[2] < 90);
            }
            arms += green ? 1 : 0;
        }
        return arms == 4;
    };
    app->OnKey('p');
    ASSERT_EQ(app->GetSelectedPointsObject(), 0);
    app->Render(surface.get());
    const cv::Mat withPoints = shownPicture();
    const zecDOZ_FeaturePointList& points = object().GetCurrentPoints();
    int inliers = 0, crossed = 0, others = 0, othersCrossed = 0;
    for (int32_t n = 0; n < points.Count(); ++n) {
        const zecDOZ_FeaturePoint& point = points[n];
        if (point.y < 33) continue;
        const bool cross = crossAt(withPoints, point.x, point.y);
        if (point.previousInlier) {
            ++inliers;
            crossed += cross ? 1 : 0;
        } else {
            ++others;
            othersCrossed += cross ? 1 : 0;
        }
    }
    ASSERT_GT(inliers, 10);
    EXPECT_GT(crossed, inliers * 9 / 10) << "of " << inliers << " inliers";
    if (others > 10) {
        EXPECT_LT(othersCrossed, others / 2) << "of " << others << " other points";
    }

    // Searching: the keypoints of the detector's last frame.
    object().Reset();
    ASSERT_EQ(object().GetState(), zeDOZ_ObjectTracking::STATE_DETECTION);
    ASSERT_NE(object().GetDetectionManager(), nullptr);
    std::vector<int32_t> keypoints;
    const int32_t count = object().GetDetectionManager()->GetFirstObjectFeatures(keypoints);
    ASSERT_GT(count, 20);
    // The keypoints with no other keypoint or current point within 10 pixels.
    std::vector<int32_t> alone;
    for (int32_t n = 0; n < count; ++n) {
        const cv::Point2d c(keypoints[size_t(3 * n + 1)], keypoints[size_t(3 * n + 2)]);
        bool near = false;
        for (int32_t m = 0; m < count && !near; ++m)
            near = m != n && cv::norm(c - cv::Point2d(keypoints[size_t(3 * m + 1)], keypoints[size_t(3 * m + 2)])) < 10.0;
        for (int32_t m = 0; m < object().GetCurrentPoints().Count() && !near; ++m)
            near = cv::norm(c - cv::Point2d(object().GetCurrentPoints()[m].x, object().GetCurrentPoints()[m].y)) < 10.0;
        if (!near) alone.push_back(n);
    }
    ASSERT_GT(alone.size(), 10u);
    // Of those, the ones whose ring of radius 4 less the level, plus the offset, is
    // green at 6 of 8 angles (on the ring within a pixel, inside it at the pixel itself).
    const auto ringed = [&](const cv::Mat& picture, double offset) {
        int hits = 0;
        for (int32_t n : alone) {
            int level = 0;
            for (int32_t f = keypoints[size_t(3 * n)]; f > 1; f >>= 1) ++level;
            const double r = std::max(4 - level, 0) + offset, cx = keypoints[size_t(3 * n + 1)],
                         cy = keypoints[size_t(3 * n + 2)];
            if (r < 2 || cy < 36 || cy > kHeight - 6 || cx < 6 || cx > kWidth - 6) continue;
            const int reach = offset == 0.0 ? -1 : 0;
            int green = 0;
            for (int k = 0; k < 8; ++k) {
                const double a = k * M_PI / 4;
                bool any = false;
                for (int dy = reach; dy <= 0; ++dy)
                    for (int dx = reach; dx <= 0; ++dx) {
                        const cv::Vec3b p = picture.at<cv::Vec3b>(int(cy + r * std::sin(a) + 0.5) + dy,
                                                                   int(cx + r * std::cos(a) + 0.5) + dx);
                        any = any || (p[1] > 150 && p[0] < 90 && p[2] < 90);
                    }
                green += any ? 1 : 0;
            }
            hits += green >= 6 ? 1 : 0;
        }
        return hits;
    };
    app->Render(surface.get());
    ASSERT_EQ(object().GetState(), zeDOZ_ObjectTracking::STATE_DETECTION);
    const cv::Mat searching = shownPicture();
    const int modeB = ringed(searching, 0.0);
    EXPECT_GT(modeB, int(alone.size()) * 8 / 10) << "of " << alone.size();
    EXPECT_LT(ringed(searching, -1.5), modeB / 5) << "rings of the keypoints' own radius";
    app->SelectFeatureDisplay(0, false);
    app->Render(surface.get());
    EXPECT_LT(ringed(shownPicture(), 0.0), modeB / 5) << "point mode A draws no keypoints";
}

// Render's steps without the context: drawn into the context current on the
// thread (the test swaps the buffers itself), nothing while rendering is suppressed.
TEST_F(DisplayAppTest, PlainStepsDrawIntoTheCurrentContext) {
    start();
    openWindow();
    // What the steps draw over a magenta picture, shown by the test's own swap.
    const auto drawn = [&](const std::function<void()>& steps) {
        glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        steps();
        surface->swapBuffers();
        return shownPicture();
    };
    app->SetRenderSuppressed(true);
    cv::Mat magenta;
    cv::inRange(drawn([&] {
                    app->StepFrame();
                    app->DrawDebugView();
                }),
                cv::Scalar(250, 0, 250), cv::Scalar(255, 5, 255), magenta);
    EXPECT_EQ(app->GetInputManager()->GetFrameToProcess(), nullptr) << "no frame taken while suppressed";
    EXPECT_EQ(cv::countNonZero(magenta), kWidth * kHeight) << "nothing drawn while suppressed";
    // One frame, then frozen: the frame drawn stays the frame to process (no
    // tracking, so no model over it).
    app->SetTrackingEnabled(false);
    app->SetRenderSuppressed(false);
    app->SetStepByStep(true);
    app->ReleaseNextFrame();
    const cv::Mat view = drawn([&] {
        app->StepFrame();
        app->DrawDebugView();
    });
    const zesImage* frame = app->GetInputManager()->GetFrameToProcess();
    ASSERT_NE(frame, nullptr);
    cv::Mat shownGrey, difference;
    const cv::Rect belowTexts(0, 30, kWidth, kHeight - 30);
    cv::cvtColor(view, shownGrey, cv::COLOR_BGR2GRAY);
    cv::absdiff(shownGrey(belowTexts), frame->image(belowTexts), difference);
    EXPECT_GT(cv::countNonZero(difference <= 1), belowTexts.area() * 9 / 10) << "the frame, drawn";
    // The keyframe view: the target's keyframe picture at the processing size.
    const cv::Mat keyframeView = drawn([&] { app->DrawKeyframeView(0, 0); });
    const zecKeyframeDefinition& keyframe =
        *app->GetTrackingContext().GetMultiTargetConfig()->GetTarget(0)->GetKeyframeManagerConfig()->GetKeyframe(0);
    cv::Mat resized;
    cv::resize(keyframe.image, resized, cv::Size(kWidth, kHeight));
    cv::cvtColor(keyframeView, shownGrey, cv::COLOR_BGR2GRAY);
    cv::absdiff(shownGrey, resized, difference);
    EXPECT_GT(cv::countNonZero(difference <= 2), kWidth * kHeight * 9 / 10) << "the keyframe, drawn";
}

TEST_F(DisplayAppTest, TheLightTrackersTrackedModelAndItsPoints) {
    KELVRA_SKIP_UNDER_SANITIZERS("the tracking run");
    ASSERT_NO_FATAL_FAILURE(start("lite"));
    ASSERT_NE(app->GetLightTracker(), nullptr);
    openWindow();
    pymObjectTrackingLite& light = *app->GetLightTracker()->GetObjectResult(0);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            app->Render(surface.get());
            return light.GetState() == pymObjectTrackingLite::STATE_TRACKED || app->IsFailed();
        },
        std::chrono::seconds(20)));
    ASSERT_FALSE(app->IsFailed()) << loggedText();
    app->SetStepByStep(true);
    app->Render(surface.get());
    ASSERT_EQ(light.GetState(), pymObjectTrackingLite::STATE_TRACKED);
    cv::Matx33d R;
    cv::Rodrigues(cv::Vec3d(0.2, 0.25, -0.1), R);
    R = R * cv::Matx33d(1, 0, 0, 0, -1, 0, 0, 0, -1);  // the model's z towards the viewer
    const double t[3] = {-0.01, 0.02, 0.75};
    light.GetPose().SetRotationTranslation(R.val, t);
    app->Render(surface.get());
    const cv::Mat& frame = app->GetInputManager()->GetFrameToProcess()->image;
    ASSERT_NE(light.GetModelMesh(), nullptr);
    expectBlueOverlayInside(shownPicture(), frame, projectedCorners(*light.GetModelMesh(), light.GetPose()));

    // "p": its current points as matches, small green or red squares.
    app->OnKey('p');
    ASSERT_EQ(app->GetSelectedPointsObject(), 0);
    app->Render(surface.get());
    const cv::Mat points = shownPicture();
    int marks = 0;
    for (int y = 30; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const cv::Vec3b p = points.at<cv::Vec3b>(y, x);
            if ((p[1] > 150 && p[0] < 80 && p[2] < 80) || (p[2] > 150 && p[0] < 80 && p[1] < 80)) ++marks;
        }
    EXPECT_GT(marks, 50);
}

// The shortcuts that change the display's flags and the application's selections.
TEST_F(DisplayAppTest, KeysLeaveTheFlagsAsTheShortcutsSay) {
    start();
    using Flags = zecDOZ_DebugDisplay::zesFlags;
    struct Case {
        const char* keys;
        bool models, keyframeModels;  // after the keys
        int32_t pointsObject;
        bool exclusionMask, information;
    };
    const Case cases[] = {
        {"", true, false, 0, false, true},
        {"w", true, true, 0, false, true},
        {"ww", false, true, 0, false, true},
        {"www", false, false, 0, false, true},
        {"wwww", true, false, 0, false, true},
        {"p", true, false, -1, false, true},  // one object: past it means none
        {"pp", true, false, 0, false, true},
        {"e", true, false, 0, true, true},
        {"ee", true, false, 0, false, true},
        {"i", true, false, 0, false, false},
        {"ei", true, false, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // A fresh display and selection for each sequence.
        app->GetDebugDisplay()->Flags() = Flags();
        app->SelectFeatureDisplay(0, true);
        ASSERT_EQ(app->GetSelectedPointsObject(), 0);
        for (const char* key = c.keys; *key != '\0'; ++key) app->OnKey(*key);
        Flags want;
        want.drawModels = c.models;
        want.drawKeyframeModels = c.keyframeModels;
        want.showExclusionMask = c.exclusionMask;
        want.showTrackingInformation = c.information;
        const Flags& got = app->GetDebugDisplay()->Flags();
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "only the keys' own flags change";
        EXPECT_EQ(app->GetSelectedPointsObject(), c.pointsObject);
    }
    // Without the keyboard, nothing.
    app->GetDebugDisplay()->Flags() = Flags();
    app->SetKeyboardEnabled(false);
    app->OnKey('e');
    app->OnKey(' ');
    EXPECT_FALSE(app->GetDebugDisplay()->Flags().showExclusionMask);
    EXPECT_FALSE(app->IsStepByStep());
    app->SetKeyboardEnabled(true);
    app->OnKey(' ');
    EXPECT_TRUE(app->IsStepByStep());
    app->OnKey('d');
    EXPECT_TRUE(app->GetTrackball()->IsInverseMode());
}

// The keys that mark the full tracker's objects, pressed one after the other.
TEST_F(DisplayAppTest, KeysMarkTheTrackersObjects) {
    start();
    zeDOZ_KeyframesManager& keyframes = *object().GetKeyframesManager();
    struct Step {
        char key;
        bool drawDetection;    // object 0's
        int32_t keyframeObject;
        bool listShown;        // object 0's keyframe list
    };
    const Step steps[] = {
        {'A', true, -1, false},
        {'k', true, 0, true},
        {'A', false, 0, true},
        {'g', false, 0, true},  // no light tracker: nothing
        {'k', false, -1, false},  // one object: past it means none
        {'k', false, 0, true},
    };
    for (const Step& step : steps) {
        app->OnKey(step.key);
        SCOPED_TRACE(step.key);
        EXPECT_EQ(object().IsDrawDetection(), step.drawDetection);
        EXPECT_EQ(app->GetSelectedKeyframeObject(), step.keyframeObject);
        EXPECT_EQ(keyframes.IsListShown(), step.listShown);
    }
    app->SelectKeyframeDisplayTarget(5);
    EXPECT_FALSE(keyframes.IsListShown()) << "no object of that target";
}

// Key g: the light tracker's first object of target 0 launches its panoramic search.
TEST_F(DisplayAppTest, KeyGLaunchesThePanoramicSearch) {
    KELVRA_SKIP_UNDER_SANITIZERS("the light tracker's training");
    ASSERT_NO_FATAL_FAILURE(start("lite"));
    pymObjectTrackingLite& light = *app->GetLightTracker()->GetObjectResult(0);
    ASSERT_FALSE(light.IsLaunchPanoramic());
    app->SetKeyboardEnabled(false);
    app->OnKey('g');
    EXPECT_FALSE(light.IsLaunchPanoramic());
    app->SetKeyboardEnabled(true);
    app->OnKey('g');
    EXPECT_TRUE(light.IsLaunchPanoramic());
}

// The keys that switch the tracking and the capture.
TEST_F(DisplayAppTest, TrackingAndCaptureKeys) {
    start();
    const bool tracking = app->IsTrackingEnabled();
    app->OnKey('t');
    EXPECT_NE(app->IsTrackingEnabled(), tracking);
    EXPECT_EQ(object().GetState(), app->IsTrackingEnabled() ? zeDOZ_ObjectTracking::STATE_DETECTION
                                                           : zeDOZ_ObjectTracking::STATE_OFF);
    app->OnKey('t');
    EXPECT_EQ(app->IsTrackingEnabled(), tracking);
    EXPECT_EQ(object().GetState(), tracking ? zeDOZ_ObjectTracking::STATE_DETECTION : zeDOZ_ObjectTracking::STATE_OFF);

    const zecDOZ_VideoCapture& capture = *app->GetInputManager()->GetCaptureModule();
    ASSERT_FALSE(capture.IsAborted());
    app->OnKey('c');
    EXPECT_TRUE(capture.IsAborted()) << "paused";
    app->OnKey('c');
    EXPECT_FALSE(capture.IsAborted()) << "resumed";
    app->OnKey('!');
    EXPECT_FALSE(capture.IsAborted()) << "paused and resumed at once";
}

// A drag with the left button turns the target (pose source -1) or the display camera (another source).
TEST_F(DisplayAppTest, MouseDragsMoveTheObjectOrTheDisplayCamera) {
    start();
    app->SetWindowSize(kWidth, kHeight);
    object().GetPose().SetPoseFromAngles(0.0, 0.0, 0.8, 3.0, 0.0, 0.0);
    double before[9], t[3];
    object().GetPose().GetRotationTranslation(before, t);
    const auto turned = [&](const pymProjectivePose& pose) {
        double R[9], position[3];
        pose.GetRotationTranslation(R, position);
        double difference = 0.0;
        for (int i = 0; i < 9; ++i) difference = std::max(difference, std::fabs(R[i] - before[i]));
        return difference;
    };
    app->OnLeftButtonDown(320, 240, 0, 0);
    app->OnMouseMove(380, 250, true, 0, -1);
    EXPECT_GT(turned(object().GetPose()), 0.05);
    // The move without the button ends the drag.
    app->OnMouseMove(380, 250, false, 0, -1);
    object().GetPose().SetRotationTranslation(before, t);
    app->OnMouseMove(400, 260, true, 0, -1);
    EXPECT_EQ(turned(object().GetPose()), 0.0) << "no button held";

    pymProjectivePose& camera = app->GetDebugDisplay()->Camera();
    camera.SetRotationTranslation(before, t);
    app->OnLeftButtonDown(320, 240, 0, 0);
    app->OnMouseMove(380, 250, true, 0, 1);
    app->OnLeftButtonUp(380, 250, 0);
    EXPECT_EQ(turned(object().GetPose()), 0.0) << "the object stays";
    EXPECT_GT(turned(camera), 0.05);
}

TEST_F(DisplayAppTest, KeysDoNothingWithoutCaptureInput) {
    const std::wstring path = saveConfiguration("t.xml", 1);
    TrackingApp fed;
    ASSERT_TRUE(fed.Initialize(path, 0, false, kWidth, kHeight)) << loggedText();
    EXPECT_EQ(fed.GetDebugDisplay(), nullptr);
    for (char key : {'p', ' ', 't', '1'}) fed.OnKey(key);
    EXPECT_EQ(fed.GetSelectedPointsObject(), -1);
    EXPECT_FALSE(fed.IsStepByStep());
    EXPECT_EQ(fed.IsTrackingEnabled(), fed.GetTrackingContext().GetGlobalConfig()->DoTrackingInit);
    char name[20];
    EXPECT_FALSE(fed.GetNextEvent(name));
    // The display switches answer as without a display.
    fed.ShowModels(true);
    EXPECT_FALSE(fed.AreModelsShown());
    EXPECT_EQ(fed.GetNearClippingPlane(), 0.1);
}

TEST_F(DisplayAppTest, EventQueueKeepsThreeAndScaleKeysPostTheirEvent) {
    start();
    char name[20];
    for (const char* event : {"first", "second", "third", "fourth"}) app->PostEvent(event);
    for (const char* want : {"first", "second", "fourth"}) {
        ASSERT_TRUE(app->GetNextEvent(name));
        EXPECT_STREQ(name, want);
    }
    EXPECT_FALSE(app->GetNextEvent(name));

    const double sx = object().GetModelScaleX(), sy = object().GetModelScaleY();
    app->OnKey('1');
    app->OnKey('9');
    EXPECT_NEAR(object().GetModelScaleX(), sx * 0.99, 1e-12);
    EXPECT_NEAR(object().GetModelScaleY(), sy * 1.01, 1e-12);
    app->OnKey('5');
    EXPECT_DOUBLE_EQ(object().GetModelScaleX(), 1.0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(app->GetNextEvent(name)) << i;
        EXPECT_STREQ(name, "zeEventScaleChanged");
    }
    EXPECT_FALSE(app->GetNextEvent(name));
}

TEST_F(DisplayAppTest, ShowKeyframePutsTheKeyframeInTheDisplay) {
    start();
    const zecKeyframeDefinition& keyframe =
        *app->GetTrackingContext().GetMultiTargetConfig()->GetTarget(0)->GetKeyframeManagerConfig()->GetKeyframe(0);
    EXPECT_FALSE(app->ShowKeyframe(0, 1)) << "one keyframe";
    EXPECT_FALSE(app->ShowKeyframe(1, 0)) << "one target";
    EXPECT_FALSE(app->ShowKeyframe(0, -1));
    EXPECT_TRUE(app->GetDebugDisplay()->GetStillImage().empty());
    ASSERT_TRUE(app->ShowKeyframe(0, 0));
    const cv::Mat& still = app->GetDebugDisplay()->GetStillImage();
    ASSERT_EQ(still.size(), cv::Size(kWidth, kHeight));
    cv::Mat resized;
    cv::resize(keyframe.image, resized, still.size());
    EXPECT_EQ(cv::norm(still, resized, cv::NORM_INF), 0.0);
    const pymProjectivePose& camera = app->GetDebugDisplay()->Camera();
    for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(camera.Rotation()[i], keyframe.PoseRot[i]);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(camera.Translation()[i], keyframe.PoseTrans[i]);
    EXPECT_NEAR(camera.Fx(), keyframe.camera.fx * kWidth / keyframe.camera.width, 1e-9);
}

// A keyframe taken with another camera: a planar target's keyframe is first seen
// by the manager's camera (fronto-parallel), unless its model is the image alone.
TEST_F(DisplayAppTest, ShowKeyframeBringsAnotherCameraToTheManagers) {
    start();
    zecTargetConfig& section = *app->GetTrackingContext().GetMultiTargetConfig()->GetTarget(0);
    zecKeyframeDefinition& keyframe = *section.GetKeyframeManagerConfig()->GetKeyframe(0);
    const zesCameraBaseParameters manager = section.GetKeyframeManagerConfig()->GetCamera().current;
    ASSERT_TRUE(IsSameCamera(&keyframe.camera, &manager));
    const cv::Mat original = keyframe.image.clone();
    struct Case {
        int32_t method;
        bool brought;
    };
    for (const Case c : {Case{zecPlanarDetectorParams::USE_ONLY_IMAGE, false},
                         Case{zecPlanarDetectorParams::USE_ONLY_KEYFRAME, true}}) {
        SCOPED_TRACE(c.method);
        keyframe.detectorParams.Method = c.method;
        keyframe.camera.fx = manager.fx * 1.25;
        keyframe.camera.fy = manager.fy * 1.25;
        ASSERT_TRUE(app->ShowKeyframe(0, 0));
        EXPECT_EQ(IsSameCamera(&keyframe.camera, &manager), c.brought);
        EXPECT_EQ(cv::norm(keyframe.image, original, cv::NORM_INF) > 0.0, c.brought) << "the picture rendered anew";
        // The display shows the keyframe as it is now, with its camera and pose.
        cv::Mat resized;
        cv::resize(keyframe.image, resized, cv::Size(kWidth, kHeight));
        EXPECT_EQ(cv::norm(app->GetDebugDisplay()->GetStillImage(), resized, cv::NORM_INF), 0.0);
        const pymProjectivePose& camera = app->GetDebugDisplay()->Camera();
        EXPECT_NEAR(camera.Fx(), keyframe.camera.fx * kWidth / keyframe.camera.width, 1e-9);
        for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(camera.Translation()[i], keyframe.PoseTrans[i]);
    }
    EXPECT_DOUBLE_EQ(keyframe.PoseTrans[0], 0.0) << "fronto-parallel, centred";
    EXPECT_DOUBLE_EQ(keyframe.PoseTrans[1], 0.0);
}

// Pairs picked with the mouse: a right click on a model vertex, a left click on
// its image point, a middle click to keep the pair; from the fourth pair on the
// target takes the pose the pairs give.
TEST_F(DisplayAppTest, PoseFromPairsPickedWithTheMouse) {
    start();
    openWindow();
    app->SetTrackingEnabled(false);
    // The true pose and eight model points that it projects onto whole pixels.
    const cv::Matx33d R = [] {
        cv::Matx33d r;
        cv::Rodrigues(cv::Vec3d(0.2, -0.15, 0.05), r);
        return r;
    }();
    const cv::Vec3d t(0.03, -0.02, 0.8);
    const pymProjectivePose& camera = app->GetDebugDisplay()->Camera();
    const cv::Point pixels[8] = {{120, 90}, {510, 100}, {530, 400}, {100, 380}, {320, 240}, {250, 150}, {420, 330}, {180, 300}};
    const double depths[8] = {0.8, 0.85, 0.75, 0.9, 0.8, 0.82, 0.78, 0.88};
    zecMesh3D model(8, 6, 0);
    for (uint32_t i = 0; i < 8; ++i) {
        const cv::Vec3d ray((pixels[i].x - camera.Cx()) / camera.Fx(), (pixels[i].y - camera.Cy()) / camera.Fy(), 1.0);
        const cv::Vec3d X = R.t() * (ray * depths[i] - t);
        model.setVertex(i, X[0], X[1], X[2]);
    }
    for (uint32_t k = 0; k < 6; ++k) model.setTriangle(k, k, k + 1, k + 2);
    // A render shows the chosen target; the objects drawn are then built anew,
    // and the picking takes the new ones.
    app->SetDisplayedTarget(0);
    app->Render(surface.get());
    app->ReinitializeTrackers();
    object().SetModel(model);
    app->GetDebugDisplay()->SetEditMode(true, false);
    app->SetZoneDrawMode(true);

    const auto resetPose = [&] { object().GetPose().SetPoseFromAngles(0.0, 0.0, 1.0, 0.0, 0.0, 0.0); };
    resetPose();
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i + 1);
        // Where the vertex is drawn now, rows from the top.
        double X[3];
        object().GetModel()->getVertex(X, uint32_t(i));
        const cv::Vec3d c = cv::Matx33d(object().GetPose().Rotation()) * cv::Vec3d(X) +
                            cv::Vec3d(object().GetPose().Translation());
        const double u = camera.Fx() * c[0] / c[2] + camera.Cx(), v = camera.Fy() * c[1] / c[2] + camera.Cy();
        app->OnRightButtonDown(int(std::lround(u)), int(std::lround(v)), 0, 0);
        app->OnRightButtonUp(int(std::lround(u)), int(std::lround(v)), 0);
        ASSERT_TRUE(app->GetDebugDisplay()->IsVertexPicked());
        app->OnLeftButtonDown(pixels[i].x, pixels[i].y, 0, 0);
        app->OnLeftButtonUp(pixels[i].x, pixels[i].y, 0);
        app->OnMiddleButtonDown(0, 0, 0, 0);
        app->OnMiddleButtonUp(0, 0, 0);
        ASSERT_EQ(app->GetDebugDisplay()->GetImagePointCount(), size_t(i + 1));
        if (i < 3) continue;
        double gotR[9], gotT[3];
        object().GetPose().GetRotationTranslation(gotR, gotT);
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(gotR[k], R.val[k], 1e-6) << k;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(gotT[k], t[k], 1e-6) << k;
        resetPose();
    }
}

// The display tests run on an X server of their own, in two runs: those that
// track the sequence, and the others.
const char* kTrackingRuns =
    "DisplayAppTest.OneRender*:DisplayAppTest.DetectionFlash*:DisplayAppTest.TheLightTrackers*:"
    "DisplayAppTest.PoseFromPairs*:DisplayAppTest.WithBackProjection*";

void runOnPrivateServer(const std::string& filter) {
    if (std::getenv(kProbeVariable)) GTEST_SKIP() << "inside the probe";
    if (!test::hasDisplay()) GTEST_SKIP() << "without a display the tests draw offscreen themselves";
    if (!test::haveCommands("xvfb-run")) GTEST_SKIP() << "xvfb-run missing";
    const std::string probe = std::string(kProbeVariable) + "=1 " + test::shellQuote(test::selfPath()) +
                              " --gtest_filter=" + test::shellQuote(filter);
    // Half a minute each here, minutes under the sanitizers.
    const test::CommandResult result = test::runOnPrivateXServer(probe, 240);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("[  PASSED  ]"), std::string::npos) << result.output;
}

TEST(DisplayAppPrivateServer, TheDisplayTestsPass) {
    runOnPrivateServer(std::string("DisplayAppTest.*-") + kTrackingRuns);
}

TEST(DisplayAppPrivateServer, TheTrackingDisplayTestsPass) { runOnPrivateServer(kTrackingRuns); }

}  // namespace
}  // namespace ZE
