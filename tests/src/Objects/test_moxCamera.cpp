// The camera: its Ogre camera, its camera model and model projection, its
// viewport list and the three navigation moves around its target.
#include <OgreCamera.h>
#include <OgreSceneNode.h>
#include <OgreVector.h>
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "moxTestCameraModel.h"
#include "moxTestObjects.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxRenderTarget.h"
#include "src/Objects/moxRenderWindow.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxViewport.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace MOX {
namespace test {
namespace {

// The model text that several tests write to a file. Its width of 640 differs from the 768 a new
// camera starts with, so the width alone tells whether a load took effect or was refused.
const char* const kCameraFile = kCameraModelFile;

// Each test gets its own fixture, hence a fresh scene and a camera with its default model, target
// and flag. The log capture and the configuration are declared before the world so that they exist
// while it is built and outlive it. The camera belongs to the scene, and the fixture holds a plain
// pointer that it never deletes.
class CameraTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so the bodies use the camera and its
    // Ogre camera without checking them again.
    void SetUp() override {
        ASSERT_EQ(capture.result, 0);
        ASSERT_NE(camera, nullptr);
        ASSERT_NE(camera->getOgreCamera(), nullptr);
    }
    // Each call adds another camera to the same scene, which lets a test compare two of them.
    moxcCamera* newCamera() { return createIn<moxcCamera>(world.scene(), MOX_CLASS_CAMERA); }
    Ogre::SceneNode* node() const { return camera->getNode(); }

    ZE::test::LogCapture capture;
    CoreConfiguration configuration;
    SceneWorld world;
    ZE::test::ScopedTempDir dir;
    // This initialiser calls into the world's scene, so the member has to stay below `world`:
    // members are initialised in the order of their declaration.
    moxcCamera* camera = newCamera();
};

TEST_F(CameraTest, NewCameraHangsAnOgreCameraOnItsNode) {
    EXPECT_EQ(camera->getClassName(), "camera");
    EXPECT_EQ(camera->getClassID(), 18);
    EXPECT_EQ(camera->getName(), "camera");
    EXPECT_FALSE(camera->isPickable());
    Ogre::Camera* ogre = camera->getOgreCamera();
    EXPECT_EQ(ogre->getParentSceneNode(), node());
    // The last eight hexadecimal digits may vary, so the check is on the form of the name.
    // regex_match has to cover the whole name, so extra text at either end fails.
    EXPECT_TRUE(std::regex_match(ogre->getName(), std::regex("Kelvra/Core/Camera/[0-9a-f]{8}")));
    EXPECT_FLOAT_EQ(camera->getNearClip(), 0.01f);
    EXPECT_FLOAT_EQ(camera->getFarClip(), 10000.0f);
    EXPECT_FALSE(ogre->getAutoAspectRatio());
    EXPECT_EQ(node()->getOrientation(), Ogre::Quaternion::IDENTITY);
    EXPECT_FALSE(camera->isUsingCameraModel());
    EXPECT_EQ(camera->getCameraModel()->parameters().width, 768);
    EXPECT_TRUE(near(Ogre::Vector3::ZERO, camera->getTarget()));
    // The yaw axis is fixed to +Y: turned to look down and aside, the node's X axis stays level.
    node()->setDirection(Ogre::Vector3(1, -1, -1), Ogre::Node::TS_WORLD);
    EXPECT_NEAR((node()->getOrientation() * Ogre::Vector3::UNIT_X).y, 0.0, 1e-5);
}

TEST_F(CameraTest, LensSettingsReachOgre) {
    // The angle is in radians: 0.5 is about 28.6 degrees.
    EXPECT_EQ(camera->setFOVy(0.5), 0);
    EXPECT_EQ(camera->setNearClip(0.5f), 0);
    EXPECT_EQ(camera->setFarClip(50.0f), 0);
    camera->setAspectRatio(2.0f);
    // The mask 0x5 sets bits 0 and 2, a value that neither an empty nor a full mask could match by
    // accident.
    camera->setVisibilityMask(0x5);
    EXPECT_NEAR(camera->getFOVy(), 0.5, 1e-6);
    EXPECT_FLOAT_EQ(camera->getOgreCamera()->getNearClipDistance(), 0.5f);
    EXPECT_FLOAT_EQ(camera->getFarClip(), 50.0f);
    EXPECT_FLOAT_EQ(camera->getAspectRatio(), 2.0f);
    EXPECT_EQ(camera->getVisibilityMask(), 0x5u);
    EXPECT_EQ(camera->getOgreCamera()->getVisibilityFlags(), 0x5u);
}

TEST_F(CameraTest, ViewProjectionPutsAPointAheadInTheMiddle) {
    node()->setPosition(1, 2, 3);
    // An unturned Ogre camera looks along -Z, so from (1, 2, 3) the point (1, 2, -2) is 5 units
    // straight ahead. Dividing by w gives normalised coordinates: x and y are 0 in the middle of
    // the view, and a depth strictly between -1 and 1 means the point is between the clip planes.
    const Ogre::Vector4 ahead = camera->getViewProjectionMatrix() * Ogre::Vector4(1, 2, -2, 1);
    EXPECT_NEAR(ahead.x / ahead.w, 0.0, 1e-5);
    EXPECT_NEAR(ahead.y / ahead.w, 0.0, 1e-5);
    EXPECT_GT(ahead.z / ahead.w, -1.0);
    EXPECT_LT(ahead.z / ahead.w, 1.0);
    // The same depth but one unit further along +X, so a mirrored matrix would give a negative x
    // here.
    const Ogre::Vector4 right = camera->getViewProjectionMatrix() * Ogre::Vector4(2, 2, -2, 1);
    EXPECT_GT(right.x / right.w, 0.0);
}

TEST_F(CameraTest, EqualModelChangesNothingOtherModelSwitchesTheProjectionOn) {
    // A default configuration equals the one a new camera holds, so setting it succeeds but leaves
    // the projection off.
    ZE::zecCameraBaseConfig same;
    EXPECT_EQ(camera->setCameraModel(same), 0);
    EXPECT_FALSE(camera->isUsingCameraModel());
    ZE::zecCameraBaseConfig other;
    other.parameters().width = 640;
    other.parameters().fx = 500.0;
    EXPECT_EQ(camera->setCameraModel(other), 0);
    EXPECT_TRUE(camera->isUsingCameraModel());
    EXPECT_EQ(camera->getCameraModel()->parameters().width, 640);
    EXPECT_EQ(camera->getCameraModel()->parameters().fx, 500.0);
    EXPECT_EQ(camera->setModelProjection(false), 0);
    EXPECT_FALSE(camera->isUsingCameraModel());
}

TEST_F(CameraTest, LoadsTheModelOfAFile) {
    ZE::test::writeWholeFile(dir.file("cam.xml"), kCameraFile);
    // The apply argument is false, yet the flag goes up because the loaded model differs from the
    // current one.
    EXPECT_EQ(camera->loadCameraModel(dir.wfile("cam.xml"), false), 0);
    const ZE::zesCameraBaseParameters& model = camera->getCameraModel()->parameters();
    EXPECT_EQ(model.model, 8);
    EXPECT_EQ(model.width, 640);
    EXPECT_EQ(model.height, 480);
    EXPECT_EQ(model.px, 300.0);
    EXPECT_EQ(model.fy, 520.0);
    EXPECT_TRUE(camera->isUsingCameraModel());  // another model always switches it on

    // An empty path resets the defaults and, without apply, leaves the flag.
    camera->setModelProjection(false);
    EXPECT_EQ(camera->loadCameraModel(L"", false), 0);
    EXPECT_EQ(camera->getCameraModel()->parameters().width, 768);
    EXPECT_FALSE(camera->isUsingCameraModel());
    // The model is already the default at this point, so a difference cannot raise the flag; the
    // apply argument does it alone.
    EXPECT_EQ(camera->loadCameraModel(L"", true), 0);
    EXPECT_TRUE(camera->isUsingCameraModel());
}

TEST_F(CameraTest, ResourceIsTheModelFile) {
    ZE::test::writeWholeFile(dir.file("cam.xml"), kCameraFile);
    // Setting the resource loads the file at once, with no separate call to loadCameraModel.
    EXPECT_EQ(camera->setResource(dir.wfile("cam.xml")), 0);
    EXPECT_EQ(camera->getResource(), dir.wfile("cam.xml"));
    EXPECT_EQ(camera->getCameraModel()->parameters().width, 640);
    EXPECT_TRUE(camera->isUsingCameraModel());
}

// Covers a file that does not exist and one that is well-formed XML without a camera model. Apply
// is true in both loads, so a failed load must return before it touches the flag as well as the
// model.
TEST_F(CameraTest, UnreadableModelFilesChangeNothing) {
    ZE::test::writeWholeFile(dir.file("other.xml"), "<SOMETHING><ELSE/></SOMETHING>");
    for (const std::string name : {"missing.xml", "other.xml"}) {
        EXPECT_EQ(camera->loadCameraModel(dir.wfile(name), true), -1) << name;
        EXPECT_EQ(camera->getCameraModel()->parameters().width, 768) << name;
        EXPECT_FALSE(camera->isUsingCameraModel()) << name;
    }
    EXPECT_EQ(camera->setResource(dir.wfile("missing.xml")), -1);
}

TEST_F(CameraTest, ModelsWithoutFocalLengthsAboveZeroAreRefusedAndLoggedFromFilesAndScripts) {
    // The first four pairs spoil one value and leave the other valid, so both have to be checked.
    // The last pair shows that even -1e-9 is refused, without any tolerance around zero.
    const struct {
        const char* fx;
        const char* fy;
    } cases[] = {{"0", "520"}, {"500", "0"}, {"-500", "520"}, {"500", "-520"}, {"-1e-9", "-1e-9"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fx) + ", " + c.fy);
        const std::string path = dir.file("focal.xml");
        ZE::test::writeWholeFile(path, std::string("<CAMERABASE><CAMERABASE><MODELE>OPENCV_0</MODELE><MAXX>640</MAXX>"
                                                   "<MAXY>480</MAXY><PX>300</PX><PY>250</PY><FX>") +
                                           c.fx + "</FX><FY>" + c.fy + "</FY></CAMERABASE></CAMERABASE>");
        // Emptied on each turn so that the single error counted below comes from this load and not
        // from an earlier case.
        capture.listener.clear();
        EXPECT_EQ(camera->loadCameraModel(dir.wfile("focal.xml"), true), -1);
        EXPECT_EQ(camera->getCameraModel()->parameters().width, 768);
        EXPECT_FALSE(camera->isUsingCameraModel());
        EXPECT_EQ(1u, capture.listener.containing(ZE::ZE_LOG_ERROR, "The camera model of " + path).size());
    }
    // Nor are they taken from a script's values.
    for (const double focal : {0.0, -500.0}) {
        for (const bool inX : {true, false}) {
            // Starts from the defaults and spoils one value, so the other stays above zero. The
            // two loops give four cases: 0 and -500, each in x and in y.
            ZE::zecCameraBaseConfig model;
            (inX ? model.parameters().fx : model.parameters().fy) = focal;
            capture.listener.clear();
            EXPECT_EQ(camera->setCameraModel(model), -1) << focal << (inX ? " in x" : " in y");
            EXPECT_FALSE(camera->isUsingCameraModel());
            // A model set from values has no file, so only the fixed start of the message is
            // matched.
            EXPECT_EQ(1u, capture.listener.containing(ZE::ZE_LOG_ERROR, "The camera model of ").size());
        }
    }
    EXPECT_GT(camera->getCameraModel()->parameters().fx, 0.0);
    EXPECT_GT(camera->getCameraModel()->parameters().fy, 0.0);
    // The file's own model is taken.
    ZE::test::writeWholeFile(dir.file("cam.xml"), kCameraFile);
    // A refusal leaves nothing behind that blocks a later valid model.
    EXPECT_EQ(camera->loadCameraModel(dir.wfile("cam.xml"), true), 0);
    EXPECT_EQ(camera->getCameraModel()->parameters().fx, 500.0);
}

// The list keeps the order in which the viewports took the camera. A viewport leaves it in two
// ways, by being deleted or by being given a null camera, and the others stay in place.
TEST_F(CameraTest, ViewportsJoinAndLeaveItsList) {
    auto* viewport = createIn<moxcViewport>(world.scene(), MOX_CLASS_VIEWPORT);
    auto* other = createIn<moxcViewport>(world.scene(), MOX_CLASS_VIEWPORT);
    viewport->setCamera(camera);
    other->setCamera(camera);
    ASSERT_EQ(camera->getViewports().size(), 2u);
    EXPECT_EQ(camera->getViewports()[0], viewport);
    EXPECT_EQ(world.scene()->deleteObject(viewport, false), 0);
    ASSERT_EQ(camera->getViewports().size(), 1u);
    EXPECT_EQ(camera->getViewports()[0], other);
    other->setCamera(nullptr);
    EXPECT_TRUE(camera->getViewports().empty());
    EXPECT_EQ(ListenerProbe::count(*other), 0u);
}

TEST_F(CameraTest, GoingCameraLeavesItsViewportsAndItsScene) {
    auto* viewport = createIn<moxcViewport>(world.scene(), MOX_CLASS_VIEWPORT);
    viewport->setCamera(camera);
    EXPECT_EQ(world.scene()->setCurrentCamera(camera), -1);
    // From here on the checks go through the viewport and the scene, not through the camera
    // pointer. Both must have let go of the camera, or they would keep a dangling pointer.
    EXPECT_EQ(world.scene()->deleteObject(camera, false), 0);
    EXPECT_EQ(viewport->getCamera(), nullptr);
    EXPECT_EQ(world.scene()->getCurrentCamera(), nullptr);
    EXPECT_EQ(ListenerProbe::count(*viewport), 0u);
}

TEST_F(CameraTest, CreatedViewportShowsTheCameraInItsScene) {
    // Without a render target no viewport is made, and the caller gets null.
    EXPECT_EQ(camera->createViewport(nullptr, true), nullptr);
    auto* target = createIn<moxcRenderTarget>(world.scene(), MOX_CLASS_RENDERTARGET);
    moxcViewport* viewport = camera->createViewport(target, true);
    ASSERT_NE(viewport, nullptr);
    EXPECT_EQ(viewport->getCamera(), camera);
    EXPECT_EQ(viewport->getRenderTarget(), target);
    EXPECT_EQ(viewport->getOwner(), world.scene());
    // The call passed true and never set these on the scene itself: the new viewport became the
    // main one, and its camera the current one.
    EXPECT_EQ(world.scene()->getMainViewport(), viewport);
    EXPECT_EQ(world.scene()->getCurrentCamera(), camera);
}

TEST_F(CameraTest, TrackballWithoutDragTurnsNothingButFacesTheTarget) {
    node()->setPosition(3, 0, 10);
    camera->trackballMove(0.2f, 0.1f, 0.2f, 0.1f);
    EXPECT_EQ(node()->getOrientation(), Ogre::Quaternion::IDENTITY);
    // From (3, 0, 10) the distance to the target at the origin is sqrt(9 + 0 + 100), about 10.44.
    // With the orientation unchanged, the camera faces the target only from +Z at that distance,
    // so it is the position that moves.
    EXPECT_TRUE(near(Ogre::Vector3(0, 0, std::sqrt(109.0f)), node()->_getDerivedPosition()));
}

TEST_F(CameraTest, TrackballOrbitsAtTheSameDistance) {
    node()->setPosition(0, 0, 10);
    camera->trackballMove(0.0f, 0.0f, 0.5f, 0.0f);
    EXPECT_NE(node()->getOrientation(), Ogre::Quaternion::IDENTITY);
    EXPECT_NEAR(node()->_getDerivedPosition().length(), 10.0f, 1e-4);
    // The target lies straight ahead.
    const Ogre::Vector3 local = node()->_getFullTransform().inverse() * Ogre::Vector3::ZERO;
    // In the camera's own space the target must be at (0, 0, -10): on the viewing axis, at the old
    // distance.
    EXPECT_TRUE(near(Ogre::Vector3(0, 0, -10), local));
    // Without this check a camera that had barely moved could still pass the distance and
    // direction checks.
    EXPECT_GT(std::fabs(node()->_getDerivedPosition().x), 1.0f);

    // Pixels of an 800 x 600 area: (600, 300) is (0.5, 0).
    moxcCamera* twin = newCamera();
    twin->getNode()->setPosition(0, 0, 10);
    // The drag starts at (400, 300), the middle of the area, which is (0, 0), so it is the same
    // drag as above. A second camera is needed because the first has already turned.
    twin->trackballMove(400, 300, 600, 300, 800, 600);
    EXPECT_TRUE(node()->getOrientation().equals(twin->getNode()->getOrientation(), Ogre::Radian(1e-5f)));
}

TEST_F(CameraTest, PanMovesCameraAndTargetAcrossTheView) {
    node()->setPosition(0, 0, 10);
    camera->setFOVy(Ogre::Math::HALF_PI / 2);  // 45 degrees
    camera->setAspectRatio(2.0f);
    camera->panMove(0.1f, 0.2f);
    // Half width 10 tan(2 x 22.5 degrees) = 10, half height 10 tan(22.5 degrees).
    const float halfHeight = 10.0f * std::tan(Ogre::Math::PI / 8);
    // The pan of 0.1 in x gives -0.1 x 10 = -1, against the sign of the argument, and 0.2 in y
    // gives 0.2 x 4.142, about 0.83. Camera and target shift by the same vector, so the viewing
    // direction and the distance are kept.
    const Ogre::Vector3 expected(-1.0f, 0.2f * halfHeight, 0.0f);
    EXPECT_TRUE(near(expected + Ogre::Vector3(0, 0, 10), node()->_getDerivedPosition()));
    EXPECT_TRUE(near(expected, camera->getTarget()));
}

// The shift scales with the distance to the target, which is zero here, so even a large pan must
// give exactly no movement.
TEST_F(CameraTest, PanAtTheTargetMovesNothing) {
    camera->panMove(0.5f, 0.5f);
    EXPECT_TRUE(near(Ogre::Vector3::ZERO, node()->_getDerivedPosition()));
    EXPECT_TRUE(near(Ogre::Vector3::ZERO, camera->getTarget()));
}

TEST_F(CameraTest, TravellingStopsShortOfTheTargetButMayGoBack) {
    node()->setPosition(0, 0, 10);
    // The second argument is the share of the distance to cover. A full 1 would land on the
    // target, so the camera stops at 0.001 x 10 = 0.01 from it.
    camera->travellingMove(0.001f, 1.0f);
    EXPECT_TRUE(near(Ogre::Vector3(0, 0, 0.01f), node()->_getDerivedPosition(), 1e-5f));
    camera->travellingMove(0.001f, 1.0f);  // within sqrt(0.001) of the target
    EXPECT_TRUE(near(Ogre::Vector3(0, 0, 0.01f), node()->_getDerivedPosition(), 1e-5f));
    // A negative share backs away and is allowed even this close: 0.01 x (1 + 1) = 0.02.
    camera->travellingMove(0.001f, -1.0f);
    EXPECT_TRUE(near(Ogre::Vector3(0, 0, 0.02f), node()->_getDerivedPosition(), 1e-5f));
    node()->setPosition(0, 0, 10);
    // An ordinary move is not limited: half of 10 leaves 5.
    camera->travellingMove(0.001f, 0.5f);
    EXPECT_TRUE(near(Ogre::Vector3(0, 0, 5), node()->_getDerivedPosition()));
}

// A camera shown in the window through the viewport it creates.
TEST(WindowCamera, ModelProjectionRebindsItsViewports) {
    KELVRA_SKIP_WITHOUT_DISPLAY();
    ZE::test::LogCapture capture;
    CoreConfiguration configuration;
    WindowWorld world;
    ASSERT_TRUE(world.ok());
    auto* camera = createIn<moxcCamera>(world.scene(), MOX_CLASS_CAMERA);
    moxcViewport* viewport = camera->createViewport(world.context()->getRenderWindow(0), true);
    ASSERT_NE(viewport, nullptr);
    ASSERT_NE(viewport->getOgreViewport(), nullptr);
    EXPECT_EQ(world.scene()->getMainViewport(), viewport);

    // The viewport fitted its projection when it was enabled; off and off touches nothing.
    const Ogre::Matrix4 fitted = viewport->getProjection();
    // Writing to the parameters directly bypasses setCameraModel, so the viewport learns of the
    // change only when the projection is switched on below.
    camera->getCameraModel()->parameters().px = 300.0;
    EXPECT_EQ(camera->setModelProjection(false), 0);
    EXPECT_EQ(viewport->getProjection(), fitted);
    EXPECT_EQ(camera->setModelProjection(true), 0);
    const Ogre::Matrix4 first = viewport->getProjection();
    EXPECT_NE(first, fitted);
    // The -1 in the last row makes w equal to -z, the mark of a perspective matrix.
    EXPECT_FLOAT_EQ(first[3][2], -1.0f);
    camera->getCameraModel()->parameters().px = 500.0;
    EXPECT_EQ(camera->setModelProjection(true), 0);  // on again: refitted again
    // Entry [0][2] is the horizontal offset of the projection, so a difference here shows that the
    // new px was read although the flag was already on.
    EXPECT_NE(viewport->getProjection()[0][2], first[0][2]);
    // Draws once with the refitted projection in place; there is no expectation on the picture.
    world.renderOneFrame();
}

}  // namespace
}  // namespace test
}  // namespace MOX
