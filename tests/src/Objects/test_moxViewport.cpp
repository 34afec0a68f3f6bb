// Viewports: the camera-model projection, the work without an Ogre viewport,
// the render scripts, screen and world positions, and, under a display, what a
// viewport puts into the window.

#include <gtest/gtest.h>

#include <OgreCamera.h>
#include <OgreRenderTarget.h>
#include <OgreViewport.h>

#include <cmath>
#include <memory>

#include "Coeur/Config/zeCameraBaseConfig.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxRenderWindow.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxViewport.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "tests/src/Objects/moxTestObjects.h"
#include "tests/src/Objects/moxTestScript.h"
#include "tests/src/Objects/moxTestCameraInWindow.h"

namespace MOX {
namespace {

using test::createIn;

// Pixel units throughout: px and py locate the principal point from the picture's left and top
// edges, and fx and fy are focal lengths. Members not set here keep the defaults of their type.
ZE::zesCameraBaseParameters cameraModel(int width, int height, double px, double py, double fx, double fy) {
    ZE::zesCameraBaseParameters model;
    model.width = width;
    model.height = height;
    model.px = px;
    model.py = py;
    model.fx = fx;
    model.fy = fy;
    return model;
}

// Normalized device coordinates of a camera-space point.
Ogre::Vector2 project(const Ogre::Matrix4& projection, const Ogre::Vector3& point) {
    // The division by w is the perspective step. These projections give w = -z, so a point must
    // lie in front of the camera, at negative z; z = -10 gives w = 10.
    const Ogre::Vector4 p = projection * Ogre::Vector4(point.x, point.y, point.z, 1.0f);
    return Ogre::Vector2(p.x / p.w, p.y / p.w);
}

// ---------------------------------------------------------------------------
// Camera-model projection (no Ogre needed)

TEST(moxViewportProjection, FarClipOfZeroStandsForOneHundredThousand) {
    const ZE::zesCameraBaseParameters model = cameraModel(640, 480, 320.0, 240.0, 500.0, 500.0);
    const Ogre::Matrix4 m = cameraModelProjection(model, 1.0f, 0.0f, moxsPixelRect{}, 640, 480);
    // With near 1 and far 100000 this is -100001 / 99999, about -1.00002. The tolerance of 1e-6 is
    // tight enough to tell it from the -1 of an infinite far plane.
    EXPECT_NEAR(-(100000.0 + 1.0) / (100000.0 - 1.0), m[2][2], 1e-6);
    EXPECT_NEAR(-2.0 * 100000.0 / (100000.0 - 1.0), m[2][3], 1e-3);
    // The row that makes w equal to -z, the convention of a camera looking down its negative z
    // axis.
    EXPECT_EQ(-1.0f, m[3][2]);
}

// The picture's edges and principal point land on the pixels of the picture
// rectangle, wherever it lies in the viewport; outside it the frustum goes on.
TEST(moxViewportProjection, PictureEdgesLandOnThePictureRectangle) {
    // An off-centre principal point and two different focal lengths, so that swapped axes or a
    // mirrored offset cannot pass unnoticed.
    const ZE::zesCameraBaseParameters model = cameraModel(640, 480, 250.0, 300.0, 600.0, 580.0);
    // Tangents of the angles from the optical axis to the left, right, top and bottom picture
    // edges. Right uses 640 - 250 = 390 and bottom 480 - 300 = 180, which gives about 0.417, 0.65,
    // 0.517 and 0.310.
    const double tL = 250.0 / 600.0, tR = 390.0 / 600.0, tT = 300.0 / 580.0, tB = 180.0 / 580.0;
    struct Case {
        moxsPixelRect picture;
        int viewportWidth, viewportHeight;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, 800, 600},        // the whole viewport
        {{0, 0, 800, 600}, 800, 600},    // the same, given
        {{160, 120, 320, 240}, 640, 480},  // a centred, smaller picture
        {{100, 50, 400, 500}, 800, 600},   // off-centre, other aspect
    };
    for (const Case& c : cases) {
        moxsPixelRect r = c.picture;
        // Only the expectation is filled in here. The projection still gets the empty rectangle,
        // so its own reading of width 0 as the whole viewport is what the first case checks.
        if (r.width == 0) r = moxsPixelRect{0, 0, c.viewportWidth, c.viewportHeight};
        const Ogre::Matrix4 m = cameraModelProjection(model, 0.1f, 1000.0f, c.picture, c.viewportWidth,
                                                      c.viewportHeight);
        // Pixel 0 maps to -1 and the full width to 1. In the third case the left edge, 160 of 640,
        // gives -0.5 and the right edge, 480, gives 0.5.
        auto ndcX = [&](double pixel) { return 2.0 * pixel / c.viewportWidth - 1.0; };
        // Pixel rows count downwards while device y points up, hence the flipped sign: row 120 of
        // 480 gives 0.5.
        auto ndcY = [&](double pixel) { return 1.0 - 2.0 * pixel / c.viewportHeight; };
        const float z = -10.0f;
        // At depth 10 a tangent times 10 is the offset from the axis, so each of the four points
        // lies on the ray through one picture edge.
        EXPECT_NEAR(ndcX(r.left), project(m, Ogre::Vector3(float(-tL * 10), 0, z)).x, 1e-4);
        EXPECT_NEAR(ndcX(r.left + r.width), project(m, Ogre::Vector3(float(tR * 10), 0, z)).x, 1e-4);
        EXPECT_NEAR(ndcY(r.top), project(m, Ogre::Vector3(0, float(tT * 10), z)).y, 1e-4);
        EXPECT_NEAR(ndcY(r.top + r.height), project(m, Ogre::Vector3(0, float(-tB * 10), z)).y, 1e-4);
        // The optical axis goes through the principal point.
        const Ogre::Vector2 axis = project(m, Ogre::Vector3(0, 0, z));
        // The principal point keeps its share of the picture when that is scaled. In the third
        // case x is 160 + 320 * 250 / 640 = 285, or -0.109 in device coordinates, and y is 120 +
        // 240 * 300 / 480 = 270, or -0.125.
        EXPECT_NEAR(ndcX(r.left + r.width * 250.0 / 640.0), axis.x, 1e-4);
        EXPECT_NEAR(ndcY(r.top + r.height * 300.0 / 480.0), axis.y, 1e-4);
    }
}

// Edge tangents divide by the focal lengths, so a model with zeros has no frustum. The all-zero
// matrix is the result a caller can test for.
TEST(moxViewportProjection, ModelWithoutFocalLengthsGivesNoMatrix) {
    const ZE::zesCameraBaseParameters model = cameraModel(640, 480, 320.0, 240.0, 0.0, 0.0);
    const Ogre::Matrix4 m = cameraModelProjection(model, 1.0f, 100.0f, moxsPixelRect{}, 640, 480);
    EXPECT_EQ(Ogre::Matrix4::ZERO, m);
}

// ---------------------------------------------------------------------------
// Without an Ogre viewport (scene world: no render system)

class ViewportInScene : public ::testing::Test {
protected:
    // Members are initialized in the order of declaration: the world must exist before its scene,
    // and the scene before the viewport and camera made in it. Each test gets a new set.
    test::SceneWorld world;
    moxcScene* scene = world.scene();
    moxcViewport* viewport = createIn<moxcViewport>(scene, MOX_CLASS_VIEWPORT);
    moxcCamera* camera = createIn<moxcCamera>(scene, MOX_CLASS_CAMERA);
};

TEST_F(ViewportInScene, CentredModelEqualsOgresFrustumOfTheSameFieldOfView) {
    // 640 x 480 picture, principal point in the middle.
    const ZE::zesCameraBaseParameters model = cameraModel(640, 480, 320.0, 240.0, 520.0, 500.0);
    const Ogre::Matrix4 ours = cameraModelProjection(model, 0.5f, 300.0f, moxsPixelRect{}, 640, 480);

    // The angle spans the whole height: the half height of 240 pixels over the focal length of
    // 500, doubled after the arc tangent.
    camera->setFOVy(2.0 * std::atan(240.0 / 500.0));
    // The focal lengths differ, so the aspect ratio is not 640 / 480 but (640 / 520) / (480 /
    // 500), about 1.282.
    camera->setAspectRatio(640.0f * 500.0f / (480.0f * 520.0f));
    camera->setNearClip(0.5f);
    camera->setFarClip(300.0f);
    const Ogre::Matrix4 ogre = camera->getProjectionMatrix();
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(ogre[row][column], ours[row][column], 1e-4) << row << "," << column;
    // These two elements shift the frustum sideways and vertically. With the principal point
    // exactly in the middle they must vanish completely, so no tolerance is given.
    EXPECT_EQ(0.0f, ours[0][2]);
    EXPECT_EQ(0.0f, ours[1][2]);
}

TEST_F(ViewportInScene, NeedsCameraAndTargetAndKeepsTheEnabledFlag) {
    ASSERT_NE(nullptr, viewport);
    ASSERT_NE(nullptr, camera);
    auto target = std::make_unique<moxcRenderWindow>(world.context());
    // Without a camera the target is refused and not stored, unlike the call further down, which
    // returns the same -7 but keeps the target.
    EXPECT_EQ(-7, viewport->setRenderTarget(target.get()));
    EXPECT_EQ(nullptr, viewport->getRenderTarget());

    // The result tells that there is nothing to draw with, yet the wish to be enabled is
    // remembered.
    EXPECT_EQ(-7, viewport->setEnabled(true));
    EXPECT_TRUE(viewport->getEnabled());
    EXPECT_EQ(nullptr, viewport->getOgreViewport());

    // A target without Ogre side: stored, but nothing to draw into.
    viewport->setCamera(camera);
    EXPECT_EQ(-7, viewport->setRenderTarget(target.get()));
    EXPECT_EQ(target.get(), viewport->getRenderTarget());
    EXPECT_EQ(0, target->getViewportCount());
    // A going target leaves no pointer behind, listed or not.
    target.reset();
    EXPECT_EQ(nullptr, viewport->getRenderTarget());
    viewport->setEnabled(false);
    EXPECT_EQ(-7, viewport->setEnabled(true));
}

TEST_F(ViewportInScene, OgreSettingsAreIgnoredWithoutOgreViewport) {
    // The mask and the scheme are not kept for later: reading them back gives all bits set and an
    // empty name.
    viewport->setVisibilityMask(3);
    EXPECT_EQ(0xFFFFFFFFu, viewport->getVisibilityMask());
    viewport->setMaterialScheme("night");
    EXPECT_EQ("", viewport->getMaterialScheme());
    viewport->setBackgroundColour(1.0f, 0.0f, 0.0f, 1.0f);
    // The nines show that the getter leaves its arguments untouched here, so a caller must
    // initialize them.
    float r = 9, g = 9, b = 9, a = 9;
    viewport->getBackgroundColour(r, g, b, a);
    EXPECT_EQ(9.0f, r);
    EXPECT_EQ(9.0f, a);
    EXPECT_EQ(0, viewport->getActualWidth());
    EXPECT_EQ(0.0, viewport->getWidth());

    // Unlike the mask and colour, the relative dimensions are held without an Ogre viewport and
    // can be set in advance.
    viewport->setDimensions(0.25, 0.5, 0.5, 0.25);
    double left, top, width, height;
    viewport->getDimensions(left, top, width, height);
    EXPECT_DOUBLE_EQ(0.25, left);
    EXPECT_DOUBLE_EQ(0.5, top);
    EXPECT_DOUBLE_EQ(0.5, width);
    EXPECT_DOUBLE_EQ(0.25, height);

    // Pixels need a viewport size; (0, 0, 0, 0) is the whole viewport anyway.
    viewport->setBackgroundVideoRect(0.1f, 0.2f, 0.3f, 0.4f);
    viewport->setActualBackgroundVideoRect(10, 10, 20, 20);
    float l, t, w, h;
    viewport->getBackgroundVideoRect(l, t, w, h);
    // Still the 0.3 set as a fraction: the pixel rectangle before it could not be converted and
    // changed nothing.
    EXPECT_FLOAT_EQ(0.3f, w);
    viewport->setActualBackgroundVideoRect(0, 0, 0, 0);
    viewport->getBackgroundVideoRect(l, t, w, h);
    EXPECT_EQ(0.0f, l);
    EXPECT_EQ(0.0f, t);
    EXPECT_EQ(1.0f, w);
    EXPECT_EQ(1.0f, h);
}

TEST_F(ViewportInScene, DestroyedCameraLeavesTheViewportWithoutCamera) {
    viewport->setCamera(camera);
    EXPECT_EQ(viewport, camera->getViewports().at(0));
    scene->deleteObject(camera, true);
    EXPECT_EQ(nullptr, viewport->getCamera());
    // Starting from 5 proves that zeros are written when there is no camera, rather than the
    // arguments being left alone.
    float x = 5, y = 5;
    viewport->getScreenPosition(Ogre::Vector3(1, 2, 3), x, y);
    EXPECT_EQ(0.0f, x);
    EXPECT_EQ(0.0f, y);
    EXPECT_EQ(Ogre::Vector3::ZERO, viewport->get3DPosition(0.2f, 0.3f, 10.0f));
}

// A point goes to the screen and back. The distance given to get3DPosition is measured from the
// eye along the ray, not as depth: the direction before normalizing is about 1.118 long, so a
// depth of 10 would end 11.18 away.
TEST_F(ViewportInScene, ScreenAndWorldPositionsRoundTrip) {
    viewport->setCamera(camera);
    camera->setPosition(nullptr, 3.0, -1.0, 5.0);
    camera->setNearClip(0.5f);
    const Ogre::Vector3 eye(3.0f, -1.0f, 5.0f);
    const Ogre::Vector3 direction = Ogre::Vector3(0.4f, 0.3f, -1.0f).normalisedCopy();
    const Ogre::Vector3 point = eye + direction * 10.0f;

    float x = 0, y = 0;
    viewport->getScreenPosition(point, x, y);
    EXPECT_LT(0.0f, x);
    EXPECT_LT(0.0f, y);
    const Ogre::Vector3 back = viewport->get3DPosition(x, y, 10.0f);
    EXPECT_NEAR(10.0f, back.distance(eye), 1e-3);
    EXPECT_TRUE(test::near(point, back, 1e-3f));
    // Without a distance: the point on the near plane.
    const Ogre::Vector3 onNear = viewport->get3DPosition(x, y);
    EXPECT_TRUE(test::near(direction, (onNear - eye).normalisedCopy(), 1e-4f));
    // The near plane is 0.5 deep, but along this slanted ray it is reached after about 0.5 * 1.118
    // = 0.559, which lies between the two bounds.
    EXPECT_GT(onNear.distance(eye), 0.49f);
    EXPECT_LT(onNear.distance(eye), 1.0f);
}

class ViewportScripts : public ViewportInScene {
protected:
    // The scene is set as owner and no test deletes the script itself. Each script gets the
    // address of the journal, which records the names in the order the scripts run.
    test::BodyScript* makeScript(const char* name) {
        auto* script = new test::BodyScript(world.context(), name, &journal);
        script->setOwner(static_cast<moxcModule*>(scene));
        return script;
    }
    std::vector<std::string> journal;
};

// One script may fill both slots, so replacing it in one must not destroy it while the other still
// refers to it. It goes when the last slot lets go, after which only the watch may be asked about
// it.
TEST_F(ViewportScripts, ReplacedRenderScriptIsDestroyedUnlessStillInUse) {
    test::BodyScript* first = makeScript("first");
    test::BodyScript* second = makeScript("second");
    test::Watched firstWatch(first);
    viewport->setPreRenderScript(first);
    viewport->setPostRenderScript(first);
    EXPECT_EQ(first, viewport->getPreRenderScript());
    EXPECT_EQ(viewport, first->getAttachedObject());

    // Still the post-render script: it stays.
    viewport->setPreRenderScript(second);
    EXPECT_FALSE(firstWatch.gone());
    viewport->preUpdate();
    viewport->postUpdate();
    // The new pre-render script runs in preUpdate and the old one, kept in the other slot, in
    // postUpdate.
    EXPECT_EQ((std::vector<std::string>{"second", "first"}), journal);

    viewport->setPostRenderScript(nullptr);
    EXPECT_TRUE(firstWatch.gone());
    EXPECT_EQ(nullptr, viewport->getPostRenderScript());
    EXPECT_EQ(second, viewport->getPreRenderScript());
}

TEST_F(ViewportScripts, OneScriptForBothSlotsClearsBothWhenDestroyed) {
    test::BodyScript* both = makeScript("both");
    viewport->setPreRenderScript(both);
    viewport->setPostRenderScript(both);
    std::list<moxcObject*> collected;
    viewport->collectObjects(collected);
    // Two slots, one entry: whoever walks the collected list meets the shared script once.
    EXPECT_EQ(1, std::count(collected.begin(), collected.end(), static_cast<moxcObject*>(both)));

    // Deleted from outside the viewport, the script must vanish from both slots, or the updates
    // below would run a destroyed object.
    scene->deleteObject(both, true);
    EXPECT_EQ(nullptr, viewport->getPreRenderScript());
    EXPECT_EQ(nullptr, viewport->getPostRenderScript());
    EXPECT_EQ(0, viewport->getScriptCount());
    viewport->preUpdate();  // nothing left to run
    viewport->postUpdate();
    EXPECT_TRUE(journal.empty());
}

// The viewport takes its script with it and also leaves the camera's list, so the camera keeps no
// pointer to it. The fixture's own pointer is dangling after the deletion.
TEST_F(ViewportScripts, DeletingTheViewportTakesItsScriptsAlong) {
    test::BodyScript* pre = makeScript("pre");
    test::Watched watch(pre);
    viewport->setCamera(camera);
    viewport->setPreRenderScript(pre);
    scene->deleteObject(viewport, true);
    EXPECT_TRUE(watch.gone());
    EXPECT_TRUE(camera->getViewports().empty());
}

// ---------------------------------------------------------------------------
// In a window

using ViewportInWindow = test::CameraInWindowTest;

TEST_F(ViewportInWindow, BackgroundColourFillsItsRectangle) {
    moxcViewport* full = camera->createViewport(window, true);
    ASSERT_NE(nullptr, full);
    full->setBackgroundColour(1.0f, 0.0f, 0.0f, 1.0f);
    // Its higher z-order draws the corner after the full viewport, whose red it covers.
    moxcViewport* corner = makeViewport(0.5, 0.5, 0.5, 0.5, 5);
    corner->setBackgroundColour(0.0f, 0.0f, 1.0f, 1.0f);
    world->renderOneFrame();

    const int w = test::WindowWorld::kWidth, h = test::WindowWorld::kHeight;
    EXPECT_EQ(0xFF0000u, world->readPixel(0, 0));
    EXPECT_EQ(0xFF0000u, world->readPixel(w - 1, 0));
    EXPECT_EQ(0xFF0000u, world->readPixel(0, h - 1));
    // The last pixel before the corner and, below, its first one: this pair pins the boundary
    // exactly, where a rectangle rounded off by one pixel would show.
    EXPECT_EQ(0xFF0000u, world->readPixel(w / 2 - 1, h / 2 - 1));
    EXPECT_EQ(0x0000FFu, world->readPixel(w / 2, h / 2));
    EXPECT_EQ(0x0000FFu, world->readPixel(w - 1, h - 1));

    // Disabled: the window shows what is left.
    corner->setEnabled(false);
    // The pixels change only with a new frame, in which the full viewport's red fills the corner
    // as well.
    world->renderOneFrame();
    EXPECT_EQ(0xFF0000u, world->readPixel(w - 1, h - 1));
}

// A taken order moves up to the next free one: the second asks for 2 and gets 3, so the third,
// asking for 3, gets 4. The requested value stays readable beside the one in use.
TEST_F(ViewportInWindow, EqualZOrdersGetTheNextFreeOne) {
    moxcViewport* first = makeViewport(0, 0, 1, 1, 2);
    moxcViewport* second = makeViewport(0, 0, 1, 1, 2);
    moxcViewport* third = makeViewport(0, 0, 1, 1, 3);
    EXPECT_EQ(2, first->getCurrentZOrder());
    EXPECT_EQ(3, second->getCurrentZOrder());
    EXPECT_EQ(4, third->getCurrentZOrder());
    EXPECT_EQ(3, third->getZOrder());
    EXPECT_EQ(3, window->getViewportCount());
}

TEST_F(ViewportInWindow, ZOrderChangeKeepsColourAndMaskButReEnablingDoesNot) {
    moxcViewport* viewport = makeViewport(0, 0, 1, 1, 0);
    viewport->setBackgroundColour(0.0f, 1.0f, 0.0f, 1.0f);
    viewport->setVisibilityMask(0x6);
    viewport->setMaterialScheme("night");

    viewport->setZOrder(7);
    // The Ogre viewport is fetched again after the change instead of using a pointer taken before
    // it.
    EXPECT_EQ(7, viewport->getOgreViewport()->getZOrder());
    EXPECT_EQ(0x6u, viewport->getVisibilityMask());
    float r, g, b, a;
    viewport->getBackgroundColour(r, g, b, a);
    EXPECT_EQ(1.0f, g);
    EXPECT_EQ("Default", viewport->getMaterialScheme());  // not carried over
    world->renderOneFrame();
    EXPECT_EQ(0x00FF00u, world->readPixel(10, 10));

    // Switching off and on starts from default settings, so whoever re-enables a viewport must set
    // its mask and colour again.
    viewport->setEnabled(false);
    viewport->setEnabled(true);
    EXPECT_EQ(0xFFFFFFFFu, viewport->getVisibilityMask());
    viewport->getBackgroundColour(r, g, b, a);
    EXPECT_EQ(0.0f, g);
}

TEST_F(ViewportInWindow, PixelRectangleAndModelProjection) {
    // Four fifths of the 800 x 600 window give 640 x 480, so the pixel rectangle below becomes the
    // exact fractions 160 / 640 = 0.25 and 320 / 640 = 0.5.
    moxcViewport* viewport = makeViewport(0, 0, 0.8, 0.8, 0);
    ASSERT_EQ(640, viewport->getActualWidth());
    ASSERT_EQ(480, viewport->getActualHeight());
    viewport->setActualBackgroundVideoRect(160, 120, 320, 240);
    float l, t, w, h;
    viewport->getBackgroundVideoRect(l, t, w, h);
    EXPECT_FLOAT_EQ(0.25f, l);
    EXPECT_FLOAT_EQ(0.25f, t);
    EXPECT_FLOAT_EQ(0.5f, w);
    EXPECT_FLOAT_EQ(0.5f, h);
    int pl, pt, pw, ph;
    viewport->getActualBackgroundVideoRect(pl, pt, pw, ph);
    EXPECT_EQ(160, pl);
    EXPECT_EQ(120, pt);
    EXPECT_EQ(320, pw);
    EXPECT_EQ(240, ph);

    // The camera model drives the viewport's projection, handed to the camera before each update.
    camera->getCameraModel()->parameters() = cameraModel(640, 480, 320.0, 240.0, 400.0, 500.0);
    camera->setModelProjection(true);
    // Built from the same clips, rectangle and size as the viewport uses, so the matrices can be
    // compared exactly.
    const Ogre::Matrix4 expected = cameraModelProjection(camera->getCameraModel()->parameters(),
                                                         camera->getNearClip(), camera->getFarClip(),
                                                         moxsPixelRect{160, 120, 320, 240}, 640, 480);
    EXPECT_EQ(expected, viewport->getProjection());
    // Switching the model on also sets the camera's aspect ratio from it: 320000 / 192000, about
    // 1.667.
    EXPECT_FLOAT_EQ(640.0f * 500.0f / (480.0f * 400.0f), camera->getAspectRatio());
    // The picture is half the viewport: the frustum is twice as wide as the camera's (2 fx / MAXX).
    EXPECT_NEAR(2.0 * 400.0 / 640.0 / 2.0, viewport->getProjection()[0][0], 1e-4);
    viewport->preUpdate();
    EXPECT_TRUE(camera->getOgreCamera()->isCustomProjectionMatrixEnabled());
    EXPECT_EQ(expected, camera->getOgreCamera()->getProjectionMatrix());

    camera->setModelProjection(false);
    // Switching the model off reaches the Ogre camera with the next update, which takes the custom
    // matrix away again.
    viewport->preUpdate();
    EXPECT_FALSE(camera->getOgreCamera()->isCustomProjectionMatrixEnabled());
}

TEST_F(ViewportInWindow, UpdateNowClearsAndKeepsTheSettings) {
    moxcViewport* viewport = makeViewport(0, 0, 1, 1, 0);
    viewport->setVisibilityMask(0x5);
    // Set directly on the Ogre viewport, so that an update which clears has a flag to put back.
    // Both this flag and the mask must read the same afterwards.
    viewport->getOgreViewport()->setClearEveryFrame(false);
    viewport->updateNow();
    EXPECT_EQ(0x5u, viewport->getVisibilityMask());
    EXPECT_FALSE(viewport->getOgreViewport()->getClearEveryFrame());
}

}  // namespace
}  // namespace MOX
