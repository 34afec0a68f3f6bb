// The class Camera used from Lua chunks on a camera of a scene: the lens values
// read back from the Ogre camera, the three moves around the orbit centre, the
// camera model and its use by a viewport showing the camera, loading models
// from files relative to the running script; misuse with its error text and
// arguments of the wrong class refused without any change.

#include <gtest/gtest.h>

#include <OgreCamera.h>
#include <OgreMatrix4.h>
#include <OgreSceneNode.h>

#include <cmath>
#include <string>
#include <vector>

#include "Coeur/Base/zeString.h"
#include "moxLuaTestWorld.h"
#include "src/Lua/zecLuaBindingCamera.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxScript.h"
#include "src/Objects/moxTestCameraModel.h"
#include "src/Objects/moxTestObjects.h"
#include "src/Objects/moxViewport.h"
#include "src/moxCurrentScript.h"
#include "support/zeTestSupport.h"
#include "zeLuaTestFormat.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace {

using ZE::test::failure;

using Case = test::LuaCase;
using test::CoreConfiguration;

// Runs Lua chunks against a camera and then checks the same facts from C++ on the Ogre camera, its
// node or the camera model. The fixture puts the camera under a viewport, since applying a model
// changes the aspect ratio through the viewport. Cases in one list share the camera and the Lua
// globals, so many of them start from where the previous case left off and their order matters.
// One test also points the process-wide current script record at the fixture's script, and
// TearDown clears it again.
const char* const kCameraFile = test::kCameraModelFile;
// The model's aspect ratio as a viewport applies it.
const double kModelAspect = 640.0 * 520.0 / (480.0 * 500.0);

// cam: a camera at (0, 0, 10) looking at the origin down -Z, shown by a
// viewport; thing: a 3D object that is no camera; turn: a script; light: a
// light userdata.
class LuaCameraTest : public test::LuaStateTest {
protected:
    // The base set-up runs first because L and m_world are needed at once. Each object is checked
    // before it is used, and a fatal assertion here keeps the test body from running on a
    // half-built scene.
    void SetUp() override {
        LuaStateTest::SetUp();
        ZE::test::defineLuaFormat(L, 5, 1e-4);
        scene = m_world.scene();
        ASSERT_NE(nullptr, scene);
        cam = test::createIn<moxcCamera>(scene, MOX_CLASS_CAMERA);
        ASSERT_NE(nullptr, cam);
        // ogre() follows this pointer without a check of its own, so it is established here once.
        ASSERT_NE(nullptr, cam->getOgreCamera());
        cam->setName("cam");
        cam->setPosition(nullptr, 0, 0, 10);
        viewport = test::createIn<moxcViewport>(scene, MOX_CLASS_VIEWPORT);
        ASSERT_NE(nullptr, viewport);
        // Without this link the model tests would not see their aspect ratio of 1.3867, which a
        // viewport showing the camera applies.
        viewport->setCamera(cam);
        ZE::zecLuaBinder<zecLuaBindingCamera>::push(L, new zecLuaBindingCamera(cam), true);
        lua_setglobal(L, "cam");
        // thing, turn and light exist mainly as arguments of the wrong kind for the Camera
        // constructor. Each fails at a different point: a 3D object of another class, an object
        // that is not 3D, and a userdata that is no binding.
        moxcObject* thing = scene->createObject(MOX_CLASS_OBJECT3D);
        ASSERT_NE(nullptr, thing);
        ZE::zecLuaBinder<zecLuaBindingObject3D>::push(L, new zecLuaBindingObject3D(dynamic_cast<moxcObject3D*>(thing)),
                                                      true);
        lua_setglobal(L, "thing");
        // Kept as a script pointer because the file loading test gives it a resource path and
        // makes it the running script.
        script = dynamic_cast<moxcScript*>(scene->createObject(MOX_CLASS_SCRIPT));
        ASSERT_NE(nullptr, script);
        ZE::zecLuaBinder<zecLuaBindingObject>::push(L, new zecLuaBindingObject(script), true);
        lua_setglobal(L, "turn");
        // Only the address matters. Being static, the variable outlives this function, so the
        // light userdata never points at a dead stack slot.
        static char lightTarget = 0;
        lua_pushlightuserdata(L, &lightTarget);
        lua_setglobal(L, "light");
        // The helpers read the global cam when they are called, so they follow its current state.
        // turned passes in a Quaternion for getOrientation to fill, then formats its components.
        // Numbers come out with five significant digits, as in 1.3867 for 1.38667.
        ASSERT_EQ("nil", ZE::test::runChunk(L,
                                            "function at() return fmt(cam:getPositionXYZ()) end "
                                            "function turned() local q = Quaternion() cam:getOrientation(q) "
                                            "return fmt(q:get()) end "
                                            "function model() return fmt(cam:getCameraModel()) end"));
    }
    // Clearing happens here and not at the end of the test, because a failed assertion leaves a
    // test early. Otherwise the record, which is not part of the fixture, would go on pointing at
    // this test's script. The base tear-down comes afterwards.
    void TearDown() override {
        if (moxsCurrentScript* running = getCurrentScriptRecord()) running->script = nullptr;
        LuaStateTest::TearDown();
    }
    // Usable only while cam is set; the test that deletes the camera sets cam to null and does not
    // call this again.
    Ogre::Camera* ogre() const { return cam->getOgreCamera(); }

    CoreConfiguration configuration;
    moxcScene* scene = nullptr;
    // The scene is asked to delete this object in one test, which then sets the pointer to null.
    moxcCamera* cam = nullptr;
    moxcViewport* viewport = nullptr;
    moxcScript* script = nullptr;
};

TEST_F(LuaCameraTest, LensValuesReachTheOgreCamera) {
    run({
        {"cam:setFOVy(math.pi / 2) return fmt(cam:getFOVy())", "1.5708"},
        {"cam:setNearClip('0.5') cam:setFarClip(100.5) return fmt(cam:getNearClip(), cam:getFarClip())", "0.5 100.5"},
        {"cam:setAspectRatio(2) return fmt(cam:getAspectRatio())", "2"},
        // The values pass through single precision.
        {"cam:setNearClip(0.1) local n = cam:getNearClip() cam:setNearClip(0.5) return tostring(n == 0.1)", "false"},
        // A near plane at or behind the eye is refused by the engine, not raised.
        {"cam:setNearClip(0) cam:setNearClip(-1) return fmt(cam:getNearClip())", "0.5"},
    });
    EXPECT_FLOAT_EQ(static_cast<float>(M_PI / 2), ogre()->getFOVy().valueRadians());
    EXPECT_FLOAT_EQ(0.5f, ogre()->getNearClipDistance());
    EXPECT_FLOAT_EQ(100.5f, ogre()->getFarClipDistance());
    EXPECT_FLOAT_EQ(2.0f, ogre()->getAspectRatio());
    // The perspective of a 90 degree field, twice as wide as high.
    const Ogre::Matrix4 projection = ogre()->getProjectionMatrix();
    // Must match the clip distances the chunks left behind, as the depth terms are computed from
    // them.
    const double n = 0.5, f = 100.5;
    // The vertical scale is 1 / tan(45 degrees) = 1, and an aspect ratio of 2 halves it to 0.5
    // horizontally. The depth terms come to -101 / 100 = -1.01 and -100.5 / 100 = -1.005, the form
    // that maps depth to the range -1 to 1.
    EXPECT_NEAR(0.5, projection[0][0], 1e-5);
    EXPECT_NEAR(1.0, projection[1][1], 1e-5);
    EXPECT_NEAR(-(f + n) / (f - n), projection[2][2], 1e-5);
    EXPECT_NEAR(-2 * f * n / (f - n), projection[2][3], 1e-5);
    EXPECT_NEAR(-1.0, projection[3][2], 1e-6);
}

// Travelling scales the distance to the centre by one minus the factor: 0.5 takes 10 to 5, and -1
// doubles 0.01 to 0.02. The optional second argument is a lower bound on that scale, so factor 3
// with 0.25 leaves 10 x 0.25 = 2.5. It is also compared with the squared distance: 10 x 10 = 100
// lies below 200, so that move does nothing.
TEST_F(LuaCameraTest, TravellingAndPanMoveAroundTheOrbitCentre) {
    // Panning by 1 upwards moves the camera up by half the visible height, and a negative
    // horizontal value moves it to the right. The travelling moves after each pan show that the
    // centre came along: only z changes, while 10 and 2.0711 stay. Had the centre stayed at the
    // origin, x and y would shrink too.
    run({
        {"cam:travellingMove(0.5) return at()", "0 0 5"},
        {"cam:setPosition(0, 0, 10) cam:travellingMove(1) return at()", "0 0 0.01"},
        // Within the minimum's squared distance only a negative factor moves.
        {"cam:travellingMove(0.5) return at()", "0 0 0.01"},
        {"cam:travellingMove(-1) return at()", "0 0 0.02"},
        {"cam:setPosition(0, 0, 10) cam:travellingMove(0.5, 200) return at()", "0 0 10"},
        {"cam:travellingMove(3, 0.25) return at()", "0 0 2.5"},
        {"cam:setPosition(0, 0, 10) cam:setFOVy(math.pi / 2) cam:setAspectRatio(1) cam:panMove(0, 0) return at()",
         "0 0 10"},
        // Half height 10 x tan(45 degrees); the centre moves with the camera.
        {"cam:panMove(0, 1) return at()", "0 10 10"},
        {"cam:travellingMove(0.5) return at()", "0 10 5"},
        // The aspect ratio scales the angle: half width 5 x tan(0.5 x 45 degrees).
        {"cam:setAspectRatio(0.5) cam:panMove(-1, 0) return at()", "2.0711 10 5"},
        {"cam:travellingMove(0.5) return at()", "2.0711 10 2.5"},
    });
    // The centre has taken on both pans but no travelling, so its z is still 0.
    EXPECT_TRUE(test::near(Ogre::Vector3(2.0711f, 10, 0), cam->getTarget()));
}

// A trackball move keeps the distance to the centre and places the camera so that the centre lies
// on its viewing axis. From (3, 0, 10) the distance is the square root of 109, about 10.44, so
// with no turn the camera ends at (0, 0, 10.44).
TEST_F(LuaCameraTest, TrackballTurnsAroundTheCentreAndKeepsItAhead) {
    // Six arguments give pixels and a window size, four give coordinates measured from the middle.
    // In a 640 by 480 window, pixel (480, 180) maps to (160 / 320, 60 / 240) = (0.5, 0.25), with y
    // pointing up, and 320.5 is read as pixel 320. Both forms must therefore give the same turn;
    // the camera is put back in between because moves add up.
    run({
        // Equal points turn nothing but bring the centre onto the viewing axis.
        {"cam:setPosition(3, 0, 10) cam:trackballMove(0, 0, 0, 0) return turned() .. ' / ' .. at()",
         "0 0 0 1 / 0 0 10.44"},
        {"cam:trackballMove(320, 240, 320, 240, 640, 480) return turned() .. ' / ' .. at()", "0 0 0 1 / 0 0 10.44"},
        // An empty window has no pixel to map: nothing moves.
        {"cam:trackballMove(0, 0, 10, 10, 0, 480) cam:trackballMove(0, 0, 10, 10, 640, 0) "
         "return turned() .. ' / ' .. at()",
         "0 0 0 1 / 0 0 10.44"},
        {"cam:setPosition(0, 0, 10) cam:trackballMove(0, 0, 0.5, 0.25) pixels = turned() "
         "cam:setOrientation(Quaternion()) cam:setPosition(0, 0, 10) "
         "cam:trackballMove(320.5, 240, 480, 180, 640, 480) return tostring(turned() == pixels)",
         "true"},
        // Whatever the turn, the centre stays straight ahead at its distance.
        {"local v = Vector3(0, 0, 0) cam:transform(v) return fmt(v:get()) .. ' / ' .. fmt(Vector3(cam:getPositionXYZ()):magnitude())",
         "0 0 -10 / 10"},
        {"cam:trackballMove(-0.3, 0.6, 0.4, -0.2) local v = Vector3(0, 0, 0) cam:transform(v) "
         "return fmt(v:get())",
         "0 0 -10"},
    });
    // Without this check the test would also pass if nothing had turned, since an unturned camera
    // at (0, 0, 10) has the origin straight ahead as well.
    EXPECT_FALSE(test::sameRotation(Ogre::Quaternion::IDENTITY, cam->getNode()->getOrientation()));
    // Repeats the last chunk's check without the Lua transform: the inverse of the node's full
    // transform takes the world origin into camera space, where it must lie 10 units down -Z.
    EXPECT_TRUE(test::near(Ogre::Vector3(0, 0, -10), cam->getNode()->_getFullTransform().inverse() * Ogre::Vector3::ZERO,
                           1e-3f));
}

// A model that is in use governs the aspect ratio: 640 x 520 / (480 x 500) = 1.38667, written
// 1.3867. Setting the ratio to 2 and then touching another lens value brings 1.3867 back. Once the
// use is switched off, the 2 stays, and switching it on again restores the model's ratio.
TEST_F(LuaCameraTest, CameraModelIsSetReadAndAppliedByItsViewports) {
    const std::string defaults = ZE::test::runChunk(L, "return model()");
    // The model is passed and returned as 12 values, 11 numbers and a final boolean. In the
    // rounding case 7.5 becomes 8, the even neighbour, and the string '640' is accepted. Setting a
    // model different from the current one also switches its use on.
    run({
        {"local values = {cam:getCameraModel()} "
         "return #values .. ' ' .. type(values[11]) .. ' ' .. type(values[12]) .. ' ' .. tostring(values[12])",
         "12 number boolean false"},
        {"return model()", "8 768 576 384 288 665.11 665.11 0 0 0 0 false"},
        {"return tostring(cam:isUsingCameraModel())", "false"},
        // Integers are the nearest ones, a half to the even neighbour.
        {"return fmt(cam:setCameraModel(7.5, '640', 480, 300, 250, 500, 520, 0.1, 0, 0, 0, true)) .. ' ' .. "
         "tostring(cam:isUsingCameraModel()) .. ' / ' .. model()",
         "0 true / 8 640 480 300 250 500 520 0.1 0 0 0 true"},
        {"return fmt(cam:getAspectRatio())", "1.3867"},
        // The dedistortion flag alone makes no other camera.
        {"cam:setCameraModel(8, 640, 480, 300, 250, 500, 520, 0.1, 0, 0, 0, false) return model()",
         "8 640 480 300 250 500 520 0.1 0 0 0 true"},
        // While the model is used, lens changes make the viewport apply it again.
        {"cam:setAspectRatio(2) cam:setFOVy(1) return fmt(cam:getAspectRatio())", "1.3867"},
        {"cam:setAspectRatio(2) cam:setFarClip(50) return fmt(cam:getAspectRatio())", "1.3867"},
        {"return fmt(cam:applyCameraModel(false)) .. ' ' .. tostring(cam:isUsingCameraModel())", "0 false"},
        {"cam:setAspectRatio(2) cam:setFOVy(1) cam:applyCameraModel(false) return fmt(cam:getAspectRatio())", "2"},
        {"return fmt(cam:applyCameraModel(true)) .. ' ' .. fmt(cam:getAspectRatio())", "0 1.3867"},
    });
    EXPECT_NE("", defaults);
    EXPECT_TRUE(cam->isUsingCameraModel());
    // Reads the parameters from the camera itself, so the values seen by Lua are confirmed at
    // their source.
    const ZE::zesCameraBaseParameters& model = cam->getCameraModel()->parameters();
    EXPECT_EQ(8, model.model);
    EXPECT_EQ(640, model.width);
    EXPECT_DOUBLE_EQ(520.0, model.fy);
    EXPECT_DOUBLE_EQ(0.1, model.a1);
    // Still true although a later call passed false: with the other values equal, that call did
    // not replace the model.
    EXPECT_TRUE(model.dedistortion);
    // Compared in single precision because that is how the Ogre camera holds the ratio.
    EXPECT_FLOAT_EQ(static_cast<float>(kModelAspect), ogre()->getAspectRatio());
}

// A relative name is resolved against the folder of the running script, so the record and the
// script's resource must both be set before the first load.
TEST_F(LuaCameraTest, ModelsLoadFromFilesBesideTheRunningScript) {
    ZE::test::ScopedTempDir folder;
    ZE::test::writeWholeFile(folder.file("cam.xml"), kCameraFile);
    // Well-formed but with only a width, so it must be refused with -1 as a missing file is.
    ZE::test::writeWholeFile(folder.file("other.xml"), "<SETTINGS><WIDTH>3</WIDTH></SETTINGS>");
    moxsCurrentScript* running = getCurrentScriptRecord();
    ASSERT_NE(nullptr, running);
    // No turn.lua is written to the folder; the load cases need only the folder part of this path.
    script->setResource(ZE::utf8ToWide(folder.file("turn.lua")));
    running->script = script;
    const std::string absolute = folder.file("cam.xml");
    // The default model as model() prints it, followed by one more false for the model not being
    // in use. Both failed loads must leave exactly this.
    const std::string untouched = "8 768 576 384 288 665.11 665.11 0 0 0 0 false false";
    run({
        {"return fmt(cam:loadCameraModel('other.xml')) .. ' ' .. model() .. ' ' .. "
         "tostring(cam:isUsingCameraModel())",
         "-1 " + untouched},
        {"return fmt(cam:loadCameraModel('missing.xml', true)) .. ' ' .. model() .. ' ' .. "
         "tostring(cam:isUsingCameraModel())",
         "-1 " + untouched},
        {"return fmt(cam:loadCameraModel('cam.xml', false)) .. ' ' .. model()",
         "0 8 640 480 300 250 500 520 0 0 0 0 false"},
        // Another model is always used; loading the same one again applies it on request only.
        {"cam:applyCameraModel(false) cam:loadCameraModel('cam.xml', false) "
         "return tostring(cam:isUsingCameraModel())",
         "false"},
        {"cam:loadCameraModel('cam.xml') return tostring(cam:isUsingCameraModel()) .. ' ' .. fmt(cam:getAspectRatio())",
         "true 1.3867"},
    });
    // Without a running script a relative path names no file: nothing changes.
    running->script = nullptr;
    // Gives the camera a third model, 320 wide, so that a refused load can be told from a
    // successful one. Setting a different model switches its use on, hence the second
    // applyCameraModel(false).
    ASSERT_EQ("nil", ZE::test::runChunk(L, "cam:applyCameraModel(false) cam:setCameraModel(8, 320, 240, 160, 120, "
                                           "300, 300, 0, 0, 0, 0, false) cam:applyCameraModel(false)"));
    // An absolute path needs no running script and loads the 640 wide model. The string built for
    // that chunk is a temporary, which lives until the end of this whole statement, so its
    // character pointer stays good during the call.
    run({
        {"return fmt(cam:loadCameraModel('cam.xml')) .. ' ' .. model() .. ' ' .. tostring(cam:isUsingCameraModel())",
         "-1 8 320 240 160 120 300 300 0 0 0 0 false false"},
        {("return fmt(cam:loadCameraModel('" + absolute + "', false)) .. ' ' .. model()").c_str(),
         "0 8 640 480 300 250 500 520 0 0 0 0 false"},
    });
    EXPECT_EQ(640, cam->getCameraModel()->parameters().width);
}

// A Camera value can stand in wherever an Object or Object3D is used, so an entry added to either
// of those tables must show up in Camera too. The first case walks both tables and names the
// entries that are absent.
TEST_F(LuaCameraTest, TableOffersEveryObjectAndObject3DEntry) {
    // The name 'eye' set in the second case is read again in the last one. Converting through
    // Object or Object3D and back gives a full Camera with the same metatable, and converting a
    // null Object3D gives a null Camera rather than an error.
    run({
        {"local missing = '' for _, class in ipairs({Object, Object3D}) do "
         "for name in pairs(class) do if Camera[name] == nil then missing = missing .. ' ' .. name end end end "
         "return 'missing:' .. missing",
         "missing:"},
        {"cam:setPosition(1, 2, 3) cam:setName('eye') "
         "return cam:getName() .. ' ' .. fmt(cam:getClassID()) .. ' ' .. at() .. ' ' .. tostring(cam:isPickable())",
         "eye 18 1 2 3 false"},
        {"cam:setVisibilityMask(5) return fmt(cam:getVisibilityMask())", "5"},
        {"return cam:getScene():getName() .. ' ' .. cam:getModule():getName()", "scene_0 scene_0"},
        {"return tostring(getmetatable(Camera(Object(cam))) == getmetatable(cam)) .. ' ' .. "
         "Camera(Object3D(cam)):getName() .. ' ' .. tostring(Camera():isNull()) .. ' ' .. "
         "tostring(Camera(Object3D()):isNull())",
         "true eye true true"},
    });
    // Confirms that the mask set from Lua arrives at the Ogre camera and is not merely remembered
    // by the binding.
    EXPECT_EQ(5u, ogre()->getVisibilityFlags());
}

// A null caller is reported before a wrong argument count, as panMove(1) on a null Camera shows.
// Inherited methods name the class that defines them, so getName reports Object and getVisible
// reports Object3D.
TEST_F(LuaCameraTest, MisuseRaisesItsTextAndChangesNothing) {
    // Sets values that differ from the other tests' results, so that the checks after the list can
    // tell whether a refused call changed the lens.
    ASSERT_EQ("nil", ZE::test::runChunk(L, "cam:setFOVy(1) cam:setAspectRatio(1.5)"));
    // trackballMove takes four or six arguments: with five, a window width would lack its height.
    // The constructor reports a wrong type for a plain number, but a wrong binder for a userdata
    // that holds no camera, including a valid binding of another object class.
    run({
        {"return Camera():getFOVy()", failure("Null caller in Camera:getFOVy")},
        {"return Camera():panMove(1)", failure("Null caller in Camera:panMove")},
        {"return Camera():getName()", failure("Null caller in Object:getName")},
        {"return Camera():getVisible()", failure("Null caller in Object3D:getVisible")},
        {"return Camera(cam, cam)", failure("Invalid parameter number in Camera:Camera (constructor)")},
        {"return Camera(1)", failure("Invalid parameter type in Camera:Camera (constructor)")},
        {"return Camera(light)", failure("Invalid binder type in Camera:Camera (constructor)")},
        {"return Camera(newproxy())", failure("Invalid binder type in Camera:Camera (constructor)")},
        {"return Camera(Vector3())", failure("Invalid binder type in Camera:Camera (constructor)")},
        {"return Camera(thing)", failure("Invalid binder type in Camera:Camera (constructor)")},
        {"return Camera(turn)", failure("Invalid binder type in Camera:Camera (constructor)")},
        {"cam:panMove(1)", failure("Invalid parameter number in Camera:panMove")},
        {"cam:setFOVy()", failure("Invalid parameter number in Camera:setFOVy")},
        {"return cam:getFOVy(1)", failure("Invalid parameter number in Camera:getFOVy")},
        {"return cam:isUsingCameraModel(true)", failure("Invalid parameter number in Camera:isUsingCameraModel")},
        {"cam:trackballMove(1, 2, 3)", failure("Invalid parameter number in Camera:trackballMove")},
        {"cam:trackballMove(1, 2, 3, 4, 5)", failure("Invalid parameter number in Camera:trackballMove")},
        {"cam:trackballMove(1, 2, 3, 4, 5, 6, 7)", failure("Invalid parameter number in Camera:trackballMove")},
        {"cam:travellingMove()", failure("Invalid parameter number in Camera:travellingMove")},
        {"cam:travellingMove(1, 2, 3)", failure("Invalid parameter number in Camera:travellingMove")},
        {"cam:applyCameraModel()", failure("Invalid parameter number in Camera:applyCameraModel")},
        {"cam:setCameraModel(8, 640, 480, 300, 250, 500, 520, 0, 0, 0, 0)",
         failure("Invalid parameter number in Camera:setCameraModel")},
        {"cam:loadCameraModel()", failure("Invalid parameter number in Camera:loadCameraModel")},
        {"cam:loadCameraModel('a', true, 3)", failure("Invalid parameter number in Camera:loadCameraModel")},
        {"cam:setFOVy('wide')", failure("Invalid parameter type in Camera:setFOVy")},
        {"cam:setAspectRatio({})", failure("Invalid parameter type in Camera:setAspectRatio")},
        {"cam:panMove(1, nil)", failure("Invalid parameter type in Camera:panMove")},
        {"cam:trackballMove(0, 0, 1, 'x')", failure("Invalid parameter type in Camera:trackballMove")},
        {"cam:trackballMove(0, 0, 1, 1, {}, 480)", failure("Invalid parameter type in Camera:trackballMove")},
        {"cam:travellingMove(0.5, true)", failure("Invalid parameter type in Camera:travellingMove")},
        {"cam:applyCameraModel(1)", failure("Invalid parameter type in Camera:applyCameraModel")},
        {"cam:setCameraModel(8, 640, 480, 300, 250, 500, 520, 0, 0, 0, 0, 1)",
         failure("Invalid parameter type in Camera:setCameraModel")},
        {"cam:setCameraModel('opencv', 640, 480, 300, 250, 500, 520, 0, 0, 0, 0, true)",
         failure("Invalid parameter type in Camera:setCameraModel")},
        {"cam:loadCameraModel({})", failure("Invalid parameter type in Camera:loadCameraModel")},
        {"cam:loadCameraModel('cam.xml', 1)", failure("Invalid parameter type in Camera:loadCameraModel")},
        // The inherited entries keep the texts of their class.
        {"cam:addChild(turn)", failure("Invalid binder type in Object3D:addChild")},
        {"cam:setName({})", failure("Invalid parameter type in Object:setName")},
        {"return Camera.getFOVy(thing)", failure("bad argument #1 to 'getFOVy' (Camera expected, got userdata)")},
    });
    // The refused calls included setters, moves and model changes, so lens, model, position and
    // orientation are each compared with their state before the list.
    EXPECT_FLOAT_EQ(1.0f, ogre()->getFOVy().valueRadians());
    EXPECT_FLOAT_EQ(1.5f, ogre()->getAspectRatio());
    EXPECT_EQ(768, cam->getCameraModel()->parameters().width);
    EXPECT_FALSE(cam->isUsingCameraModel());
    EXPECT_TRUE(test::near(Ogre::Vector3(0, 0, 10), cam->getPosition(nullptr)));
    EXPECT_TRUE(test::sameRotation(Ogre::Quaternion::IDENTITY, cam->getNode()->getOrientation()));
}

// Each binding notices the deletion for itself: the copy made beforehand turns null together with
// the original. Building a Camera from a null one is allowed and gives another null value.
TEST_F(LuaCameraTest, BindingOfADestroyedCameraIsNull) {
    ASSERT_EQ("nil", ZE::test::runChunk(L, "copy = Camera(cam)"));
    ASSERT_EQ(0, scene->deleteObject(cam, false));
    // The Lua global of the same name still exists; only the fixture's pointer is dropped.
    cam = nullptr;
    run({
        {"return tostring(cam:isNull()) .. ' ' .. tostring(copy:isNull())", "true true"},
        {"return copy:getFOVy()", failure("Null caller in Camera:getFOVy")},
        {"return Camera(copy):isNull()", "true"},
    });
}

// The base listing is taken from the same camera rather than written out, so a change to the
// Object3D properties does not break this test.
TEST_F(LuaCameraTest, PropertyListingNestsTheObject3DListing) {
    // These values are exact in single precision, so their six-decimal texts carry no rounding
    // noise.
    cam->setFOVy(1.25);
    cam->setNearClip(0.5f);
    cam->setFarClip(200.0f);
    cam->setAspectRatio(1.5f);
    std::vector<std::string> base;
    const int baseCount = zecLuaBindingObject3D(cam).dumpProperties(base);
    ASSERT_GT(baseCount, 0);
    // The camera's own pairs come first, then the whole Object3D listing, its heading included,
    // between two marker strings.
    std::vector<std::string> expected = {"[Camera]",     "fov y",    "1.250000",   "near clip",
                                         "0.500000",     "far clip", "200.000000", "aspect ratio",
                                         "1.500000",     "is using camera model",  "false",
                                         "KELVRA_BEGIN_NODE"};
    expected.insert(expected.end(), base.begin(), base.end());
    expected.emplace_back("KELVRA_END_NODE");
    std::vector<std::string> listing;
    // The camera adds 5 pairs of its own to the count. Its heading and the two markers are in the
    // listing but are not counted.
    EXPECT_EQ(baseCount + 5, zecLuaBindingCamera(cam).dumpProperties(listing));
    EXPECT_EQ(expected, listing);
    // A null camera reports -1 and writes nothing, not even the heading.
    std::vector<std::string> nothing;
    EXPECT_EQ(-1, zecLuaBindingCamera().dumpProperties(nothing));
    EXPECT_TRUE(nothing.empty());
}

}  // namespace
}  // namespace MOX
