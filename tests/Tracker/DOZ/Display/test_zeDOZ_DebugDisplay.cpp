// The debug display's picking and point pairs, drawn in an offscreen OpenGL
// context: vertices picked through the selection pass, pairs chosen near their
// marks, the four-point limit and the pixel view.

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <memory>

#include "Coeur/Config/zeCameraBaseConfig.h"
#include "Coeur/Geometry/zeMesh3D.h"
#include "Coeur/Platform/zePlatformGLSurface.h"
#include "Tracker/DOZ/Config/zeTrackerConfigTest.h"
#include "Tracker/DOZ/Display/zeDOZ_DebugDisplay.h"

namespace ZE {
namespace {

constexpr int kWidth = 640, kHeight = 480;

class DebugDisplayTest : public test::TrackerConfigTest {
protected:
    void SetUp() override {
        TrackerConfigTest::SetUp();
        zesCameraBaseParameters& camera =
            static_cast<zecCameraBaseConfig*>(configManager()->findSection("CAMERABASE"))->parameters();
        camera.width = kWidth;
        camera.height = kHeight;
        camera.fx = camera.fy = 800.0;
        camera.px = 320.0;
        camera.py = 240.0;
        std::string error;
        surface = zePlatform::zecGLSurface::offscreen(kWidth, kHeight, error);
        ASSERT_NE(surface, nullptr) << error;
        glContext = surface->createContext(error);
        ASSERT_NE(glContext, nullptr) << error;
        ASSERT_TRUE(surface->makeCurrent(*glContext));

        display.Configure(context, kWidth, kHeight);
        display.SetPixelView(kWidth, kHeight, kWidth, kHeight);
        // A square of side 1 at 2 in front of the camera, its corners well apart on the image.
        model.init(4, 2, 0);
        const double corners[4][3] = {{-0.5, -0.5, 0}, {0.5, -0.5, 0}, {0.5, 0.5, 0}, {-0.5, 0.5, 0}};
        for (uint32_t i = 0; i < 4; ++i) model.setVertex(i, corners[i][0], corners[i][1], corners[i][2]);
        model.setTriangle(0, 0, 1, 2);
        model.setTriangle(1, 0, 2, 3);
        pose.SetCameraParameters(camera);
        const double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, t[3] = {0.05, -0.02, 2.0};
        pose.SetRotationTranslation(R, t);
        display.SetEditedTarget(&model, &pose);
    }
    void TearDown() override {
        if (surface) surface->releaseCurrent();
        glContext.reset();
        surface.reset();
        TrackerConfigTest::TearDown();
    }
    // Vertex i on the window, rows counted from the bottom (as the picking takes points).
    cv::Point vertexOnWindow(int i) const {
        double u = 0, v = 0, X[3];
        model.getVertex(X, uint32_t(i));
        pose.Project(u, v, X[0], X[1], X[2]);
        return {int(std::lround(u)), kHeight - int(std::lround(v))};
    }
    void addPair(int vertex, cv::Point click) {
        display.PickVertex(vertexOnWindow(vertex).x, vertexOnWindow(vertex).y);
        display.SelectImagePoint(click.x, click.y);
        display.ApplySelection();
    }

    std::unique_ptr<zePlatform::zecGLSurface> surface;
    std::unique_ptr<zePlatform::zecGLContext> glContext;
    zecTrackingContext context;
    zecDOZ_DebugDisplay display;
    zecMesh3D model;
    pymProjectivePose pose;
};

TEST_F(DebugDisplayTest, PickVertexFindsTheVertexUnderThePointer) {
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        display.ClearPairs();
        const cv::Point p = vertexOnWindow(i);
        display.PickVertex(p.x + 1, p.y - 2);  // inside the 5 x 5 pick window
        ASSERT_TRUE(display.IsVertexPicked());
        double X[3];
        model.getVertex(X, uint32_t(i));
        for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(display.GetPickedVertex()[k], X[k]);
    }
    display.ClearPairs();
    display.PickVertex(kWidth / 2, kHeight / 2);
    EXPECT_FALSE(display.IsVertexPicked()) << "no vertex there";
    const cv::Point p = vertexOnWindow(0);
    display.PickVertex(p.x + 6, p.y);
    EXPECT_FALSE(display.IsVertexPicked()) << "6 pixels off";
}

TEST_F(DebugDisplayTest, PairsFromPickedVerticesAndClicks) {
    display.SetEditMode(true, false);
    addPair(2, {100, 50});
    addPair(0, {300, 400});
    ASSERT_EQ(display.GetImagePointCount(), 2u);
    ASSERT_EQ(display.GetModelPoints().size(), 2u);
    EXPECT_DOUBLE_EQ(display.GetModelPoints()[0].x, 0.5);
    EXPECT_DOUBLE_EQ(display.GetModelPoints()[1].x, -0.5);
    // Image pixels, y counted from the bottom so that the row is the height less y.
    const std::vector<cv::Point2d> image = display.GetImagePoints();
    // The window row 50 from the bottom is the image row 429 = 480 - 51.
    EXPECT_DOUBLE_EQ(image[0].x, 100.0);
    EXPECT_DOUBLE_EQ(image[0].y, 51.0);
    // A click without a vertex makes no pair; a click outside the view is not taken.
    display.SelectImagePoint(20, 20);
    display.ApplySelection();
    EXPECT_EQ(display.GetImagePointCount(), 2u);
    display.ClearPairs();
    display.SelectImagePoint(kWidth, 10);
    display.SelectImagePoint(-1, 10);
    EXPECT_FALSE(display.IsClickPending());

    // The selected pair is deleted outside four-point mode only.
    addPair(1, {10, 10});
    addPair(3, {30, 30});
    display.PickImagePoint(30, 31);
    ASSERT_TRUE(display.IsPairSelected());
    display.DeleteSelectedPair();
    EXPECT_EQ(display.GetImagePointCount(), 1u);
    EXPECT_DOUBLE_EQ(display.GetModelPoints()[0].x, 0.5) << "vertex 1 stays";
}

TEST_F(DebugDisplayTest, PickImagePointWithinFivePixels) {
    display.SetEditMode(true, false);
    addPair(0, {200, 200});
    addPair(2, {420, 300});
    struct Case {
        cv::Point at;
        int selected;  // -1: none
    };
    const cv::Point model2 = vertexOnWindow(2);
    const Case cases[] = {
        {{204, 203}, 0},                     // 5 pixels from the first image point
        {{426, 300}, -1},                    // 6 pixels from the second
        {{200, 206}, -1},
        {{model2.x - 3, model2.y + 4}, 1},   // 5 pixels from the projection of the second model point
        {{model2.x + 6, model2.y}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at);
        display.ResetSelection();
        display.PickImagePoint(c.at.x, c.at.y);
        EXPECT_EQ(display.IsPairSelected(), c.selected >= 0);
        if (c.selected >= 0) {
            EXPECT_EQ(display.GetSelectedPair(), c.selected);
        }
    }
    // A selected pair takes the new click.
    display.PickImagePoint(420, 300);
    display.SelectImagePoint(430, 310);
    display.ApplySelection();
    EXPECT_DOUBLE_EQ(display.GetImagePoints()[1].x, 430.0);
    EXPECT_EQ(display.GetImagePointCount(), 2u);
}

TEST_F(DebugDisplayTest, FourPointModeTakesFourClicksInVertexOrder) {
    display.SetEditMode(true, true);
    display.LoadModelVertices();
    ASSERT_EQ(display.GetModelPoints().size(), 4u);
    EXPECT_TRUE(display.IsPairSelected()) << "the first vertex is offered";
    const cv::Point clicks[5] = {{10, 10}, {600, 10}, {600, 400}, {10, 400}, {300, 300}};
    for (int i = 0; i < 5; ++i) {
        display.SelectImagePoint(clicks[i].x, clicks[i].y);
        if (i == 4) {
            EXPECT_FALSE(display.IsClickPending()) << "the fifth click is ignored";
        }
        display.ApplySelection();
    }
    ASSERT_EQ(display.GetImagePointCount(), 4u);
    const std::vector<cv::Point2d> image = display.GetImagePoints();
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(image[size_t(i)].x, clicks[i].x) << i;
        double X[3];
        model.getVertex(X, uint32_t(i));
        EXPECT_DOUBLE_EQ(display.GetModelPoints()[size_t(i)].x, X[0]) << i;
    }
    display.PickImagePoint(10, 10);
    display.DeleteSelectedPair();
    EXPECT_EQ(display.GetImagePointCount(), 4u) << "four-point pairs are not deleted";
}

TEST_F(DebugDisplayTest, ImagePointsAreClickedPixelCentresInImagePixels) {
    // A window twice the image: window pixel (x, y) covers image [x / 2, (x + 1) / 2).
    display.SetPixelView(kWidth, kHeight, 2 * kWidth, 2 * kHeight);
    display.SetEditMode(true, false);
    display.PickVertex(2 * vertexOnWindow(0).x, 2 * vertexOnWindow(0).y);
    ASSERT_TRUE(display.IsVertexPicked());
    display.SelectImagePoint(201, 99);
    display.ApplySelection();
    const cv::Point2d point = display.GetImagePoints().at(0);
    // Window column 201 covers image [100.5, 101): its centre is image column 100.25.
    EXPECT_DOUBLE_EQ(point.x, 100.25);
    // Window row 99 from the bottom covers image rows [430, 430.5) from the top:
    // its centre is row 429.75 = 480 - 50.25.
    EXPECT_DOUBLE_EQ(point.y, 50.25);
}

TEST_F(DebugDisplayTest, PixelViewOfNoWindowChangesNothing) {
    display.SetPixelView(kWidth, kHeight, 320, 240);
    GLint before[4];
    glGetIntegerv(GL_VIEWPORT, before);
    GLfloat zoom[2];
    glGetFloatv(GL_ZOOM_X, &zoom[0]);
    glGetFloatv(GL_ZOOM_Y, &zoom[1]);
    EXPECT_FLOAT_EQ(zoom[0], 0.5f);
    EXPECT_FLOAT_EQ(zoom[1], -0.5f);
    display.SetPixelView(kWidth, kHeight, 0, 240);
    display.SetPixelView(kWidth, kHeight, 320, 0);
    GLint after[4];
    glGetIntegerv(GL_VIEWPORT, after);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(after[i], before[i]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(display.GetPickingViewport()[i], before[i]);
    GLfloat zoomAfter[2];
    glGetFloatv(GL_ZOOM_X, &zoomAfter[0]);
    glGetFloatv(GL_ZOOM_Y, &zoomAfter[1]);
    EXPECT_FLOAT_EQ(zoomAfter[0], zoom[0]);
    EXPECT_FLOAT_EQ(zoomAfter[1], zoom[1]);
}

}  // namespace
}  // namespace ZE
