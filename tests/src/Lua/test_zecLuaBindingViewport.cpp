// The class Viewport used from Lua chunks: the constructor, misuse with its
// error texts, arguments of the wrong class refused, the work without an Ogre
// viewport and, under a display, every effect read back from Ogre: the
// rectangle, colour (also in the window's pixels), mask, z-order, scheme,
// screen and world positions against the camera's own matrices, and picking
// the entity under a pixel.

#include <gtest/gtest.h>

#include <OgreCamera.h>
#include <OgreRenderTarget.h>
#include <OgreViewport.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "moxLuaTestWorld.h"
#include "src/Lua/zecLuaBindingCamera.h"
#include "src/Lua/zecLuaBindingObject.h"
#include "src/Lua/zecLuaBindingRenderTarget.h"
#include "src/Lua/zecLuaBindingViewport.h"
#include "Coeur/Base/zeString.h"
#include "src/Managers/moxResourceManager.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxEntity.h"
#include "src/Objects/moxRenderWindow.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxViewport.h"
#include "src/moxContext.h"
#include "support/zeLogCapture.h"
#include "support/zeTestPaths.h"
#include "tests/src/Objects/moxTestCameraInWindow.h"
#include "tests/src/Objects/moxTestObjects.h"
#include "tests/src/Objects/moxTestSlider.h"
#include "zeLuaTestFormat.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace {

using ZE::test::failure;
using test::createIn;

using Case = test::LuaCase;

using test::runCases;

// Publishes an engine object to the Lua chunks. A new Binding is made around the raw pointer,
// zecLuaBinder pushes it as a userdata, and lua_setglobal takes that value off the top of the
// stack and stores it under the name. Engine is normally deduced from the pointer. The window
// calls name moxcRenderTarget explicitly, so the derived pointer is converted to its base before
// the binding is constructed.
template <class Binding, class Engine>
void setGlobal(lua_State* L, const char* name, Engine* object) {
    ZE::zecLuaBinder<Binding>::push(L, new Binding(object), true);
    lua_setglobal(L, name);
}

// ---------------------------------------------------------------------------
// Without a render system: no Ogre viewport can be made.

// vp: a viewport without camera or target; cam: a camera; turn: a script; win:
// a render window without Ogre side.
class LuaViewportInScene : public test::LuaStateTest {
protected:
    // The base SetUp comes first because L and m_world are used right after it. The ASSERT on the
    // three objects stands before the first use of them. A fatal failure here makes gtest skip the
    // test body, so the tests use the pointers without checking them again.
    void SetUp() override {
        LuaStateTest::SetUp();
        ZE::test::defineLuaFormat(L);
        moxcScene* scene = m_world.scene();
        viewport = createIn<moxcViewport>(scene, MOX_CLASS_VIEWPORT);
        camera = createIn<moxcCamera>(scene, MOX_CLASS_CAMERA);
        moxcObject* script = scene->createObject(MOX_CLASS_SCRIPT);
        ASSERT_TRUE(viewport && camera && script);
        viewport->setName("vp");
        camera->setName("cam");
        // Built directly on the context instead of through the scene, so the fixture owns it. It
        // has no Ogre target, and that is why setRenderTarget(win) answers -7 in the tests of this
        // fixture.
        window = std::make_unique<moxcRenderWindow>(m_world.context());
        setGlobal<zecLuaBindingViewport>(L, "vp", viewport);
        setGlobal<zecLuaBindingCamera>(L, "cam", camera);
        setGlobal<zecLuaBindingObject>(L, "turn", script);
        setGlobal<zecLuaBindingRenderTarget, moxcRenderTarget>(L, "win", window.get());
    }
    void TearDown() override {
        // The window goes before the base fixture is torn down, while the context it was built on
        // still stands.
        window.reset();
        LuaStateTest::TearDown();
    }

    // The viewport and the camera are created in the scene, and the fixture only points at them.
    // The window below is the one object it owns and has to destroy itself.
    moxcViewport* viewport = nullptr;
    moxcCamera* camera = nullptr;
    std::unique_ptr<moxcRenderWindow> window;
};

// Viewport(x) accepts another Viewport or an Object that really is a viewport, and the result
// carries the Viewport metatable even when it came from a plain Object. A null Object gives a null
// Viewport instead of an error. A number fails as a parameter type, while a userdata of an
// unsuitable class fails as a binder type.
TEST_F(LuaViewportInScene, ConstructorMakesTypedViewsOfViewports) {
    runCases(L, {
        {"return tostring(Viewport():isNull()) .. ' ' .. tostring(Viewport.new():isNull())", "true true"},
        {"return Viewport(vp):getName() .. ' ' .. Viewport(Object(vp)):getName()", "vp vp"},
        {"return tostring(getmetatable(Viewport(Object(vp))) == getmetatable(vp))", "true"},
        {"return tostring(Viewport(Object()):isNull())", "true"},
        {"Viewport(vp, vp)", failure("Invalid parameter number in Viewport:Viewport (constructor)")},
        {"Viewport(5)", failure("Invalid parameter type in Viewport:Viewport (constructor)")},
        {"Viewport(Vector3())", failure("Invalid binder type in Viewport:Viewport (constructor)")},
        // An object that is not a viewport gives no Viewport.
        {"Viewport(turn)", failure("Invalid binder type in Viewport:Viewport (constructor)")},
        {"Viewport(cam)", failure("Invalid binder type in Viewport:Viewport (constructor)")},
    });
}

// The rows share one Lua state and one viewport, so their order matters: the script count is 0 in
// the first row and 1 after attachScript(turn). The row that attaches the camera is refused and
// must leave that count alone. The last row only proves that the names resolve to functions,
// without calling them.
TEST_F(LuaViewportInScene, ObjectEntriesReachTheViewport) {
    runCases(L, {
        {"vp:setName('main') return vp:getName() .. ' ' .. fmt(vp:getClassID(), vp:getScriptCount(), "
         "vp:getAnimationCount())",
         "main " + std::to_string(MOX_CLASS_VIEWPORT) + " 0 0"},
        {"return vp:getScene():getName() .. ' ' .. tostring(vp:getScript(0):isNull()) .. ' ' .. "
         "tostring(vp:getAnimation(0):isNull())",
         m_world.scene()->getName() + " true true"},
        {"vp:attachScript(turn) return fmt(vp:getScriptCount())", "1"},
        {"vp:attachScript(cam)", failure("Invalid binder type in Object:attachScript")},
        {"return type(vp.attachLuaScriptFromFile) .. type(vp.setResource) .. type(vp.playAnimation) .. "
         "type(vp.stopAnimation) .. type(vp.attachTo) .. type(vp.getModule)",
         "functionfunctionfunctionfunctionfunctionfunction"},
    });
    // Read from the engine object instead of through Lua, which shows that the binding wrote to
    // this very viewport and not to a copy. The count is 1 because the refused camera added
    // nothing.
    EXPECT_EQ("main", viewport->getName());
    EXPECT_EQ(1, viewport->getScriptCount());
}

// The null check has to come before the argument checks. Methods such as setCamera are called here
// without the argument they require, yet the text must speak of the null caller and not of the
// parameter number.
TEST_F(LuaViewportInScene, NullViewportRefusesEveryMethodButIsNull) {
    // The loop builds its expected text with a single colon after Viewport. getScreenPosition and
    // get3DPosition report with a double colon, so they are left to the case list below, as are
    // the methods inherited from Object, whose texts begin with Object.
    const char* own[] = {"setCamera", "getCamera", "getRenderTarget", "setRenderTarget", "setVisibilityMask",
                         "getVisibilityMask", "setBackgroundColor", "setBackgroundVideoRect",
                         "getBackgroundVideoRect", "setActualBackgroundVideoRect", "getActualBackgroundVideoRect",
                         "setZOrder", "getCurrentZOrder", "pick", "getLeft", "getTop", "getWidth", "getHeight",
                         "getActualLeft", "getActualTop", "getActualWidth", "getActualHeight", "setDimensions",
                         "setScheme", "getCurrentScheme", "enable", "getEnabled", "disactivate",
                         "setBackgroundTexture", "activateCompositor", "addCompositor", "deactivateCompositor",
                         "removeCompositor", "removeAllCompositors"};
    // For "pick" this runs Viewport():pick() and expects "Null caller in Viewport:pick".
    for (const char* method : own) {
        EXPECT_EQ(failure(std::string("Null caller in Viewport:") + method),
                  ZE::test::runChunk(L, std::string("Viewport():") + method + "()"));
    }
    runCases(L, {
        // Even with arguments of any kind: the caller is checked first.
        {"Viewport():setDimensions(1, 2, 3, 4, 5)", failure("Null caller in Viewport:setDimensions")},
        {"Viewport():getScreenPosition()", failure("Null caller in Viewport::getScreenPosition")},
        {"Viewport():get3DPosition('x')", failure("Null caller in Viewport::get3DPosition")},
        {"Viewport():getName()", failure("Null caller in Object:getName")},
        {"Viewport():setName('a')", failure("Null caller in Object:setName")},
        {"return tostring(Viewport():isNull()) .. ' ' .. tostring(vp:isNull())", "true false"},
        {"Viewport.getLeft(turn)", failure("bad argument #1 to 'getLeft' (Viewport expected, got userdata)")},
    });
}

// Three texts are told apart: a wrong number of arguments, a value of the wrong Lua type, and a
// userdata of the wrong class. The rows probe both ends of an allowed range where there is one:
// setBackgroundColor takes three or four values, so two and five are refused. An explicit nil
// counts as an argument, which is why setZOrder(nil) fails on the type and setZOrder() on the
// number.
TEST_F(LuaViewportInScene, MisuseRaisesTheTextsOfTheFamily) {
    runCases(L, {
        {"vp:getLeft(1)", failure("Invalid parameter number in Viewport:getLeft")},
        {"vp:getActualHeight(1)", failure("Invalid parameter number in Viewport:getActualHeight")},
        {"vp:setCamera()", failure("Invalid parameter number in Viewport:setCamera")},
        {"vp:setCamera(cam, cam)", failure("Invalid parameter number in Viewport:setCamera")},
        {"vp:setBackgroundColor(1, 1)", failure("Invalid parameter number in Viewport:setBackgroundColor")},
        {"vp:setBackgroundColor(1, 1, 1, 1, 1)", failure("Invalid parameter number in Viewport:setBackgroundColor")},
        {"vp:setDimensions(0, 0, 1, 1, 0)", failure("Invalid parameter number in Viewport:setDimensions")},
        {"vp:setBackgroundVideoRect(0, 0, 1, 1, 0)",
         failure("Invalid parameter number in Viewport:setBackgroundVideoRect")},
        {"vp:setActualBackgroundVideoRect(0, 0, 1, 1, 0)",
         failure("Invalid parameter number in Viewport:setActualBackgroundVideoRect")},
        {"vp:pick(1)", failure("Invalid parameter number in Viewport:pick")},
        {"vp:pick(1, 2, true, 4)", failure("Invalid parameter number in Viewport:pick")},
        {"vp:getScreenPosition(Vector3(), 1)", failure("Invalid parameter number in Viewport:getScreenPosition")},
        {"vp:setZOrder()", failure("Invalid parameter number in Viewport:setZOrder")},
        {"vp:enable()", failure("Invalid parameter number in Viewport:enable")},
        {"vp:disactivate(true)", failure("Invalid parameter number in Viewport:disactivate")},
        {"vp:getCurrentScheme('a')", failure("Invalid parameter number in Viewport:getCurrentScheme")},
        {"vp:setDimensions('left')", failure("Invalid parameter type in Viewport:setDimensions")},
        {"vp:setBackgroundColor(1, {}, 1)", failure("Invalid parameter type in Viewport:setBackgroundColor")},
        {"vp:setActualBackgroundVideoRect(1, true)",
         failure("Invalid parameter type in Viewport:setActualBackgroundVideoRect")},
        {"vp:setVisibilityMask('all')", failure("Invalid parameter type in Viewport:setVisibilityMask")},
        {"vp:setZOrder(nil)", failure("Invalid parameter type in Viewport:setZOrder")},
        {"vp:pick(1, 2, 1)", failure("Invalid parameter type in Viewport:pick")},
        {"vp:pick('x', 2)", failure("Invalid parameter type in Viewport:pick")},
        {"vp:enable(1)", failure("Invalid parameter type in Viewport:enable")},
        {"vp:enable('true')", failure("Invalid parameter type in Viewport:enable")},
        {"vp:setScheme({})", failure("Invalid parameter type in Viewport:setScheme")},
        {"vp:setCamera(5)", failure("Invalid parameter type in Viewport:setCamera")},
        {"vp:getScreenPosition(1)", failure("Invalid parameter type in Viewport:getScreenPosition")},
        // Objects of another class.
        {"vp:setCamera(Vector3())", failure("Invalid binder type in Viewport:setCamera")},
        {"vp:setCamera(turn)", failure("Invalid binder type in Viewport:setCamera")},
        {"vp:setCamera(vp)", failure("Invalid binder type in Viewport:setCamera")},
        {"vp:setRenderTarget(cam)", failure("Invalid binder type in Viewport:setRenderTarget")},
        {"vp:setRenderTarget(Quaternion())", failure("Invalid binder type in Viewport:setRenderTarget")},
        {"vp:getScreenPosition(cam)", failure("Invalid binder type in Viewport:getScreenPosition")},
        {"vp:setBackgroundTexture()", failure("Invalid parameter number in Viewport:setBackgroundTexture")},
        {"vp:setBackgroundTexture(5)", failure("Invalid parameter type in Viewport:setBackgroundTexture")},
        {"vp:setBackgroundTexture(cam)", failure("Invalid binder type in Viewport:setBackgroundTexture")},
        {"vp:addCompositor()", failure("Invalid parameter number in Viewport:addCompositor")},
        {"vp:addCompositor('a', 1, 2)", failure("Invalid parameter number in Viewport:addCompositor")},
        {"vp:addCompositor({})", failure("Invalid parameter type in Viewport:addCompositor")},
        {"vp:addCompositor('a', 'end')", failure("Invalid parameter type in Viewport:addCompositor")},
        {"vp:activateCompositor()", failure("Invalid parameter number in Viewport:activateCompositor")},
        {"vp:activateCompositor(true)", failure("Invalid parameter type in Viewport:activateCompositor")},
        {"vp:deactivateCompositor('a', 'b')", failure("Invalid parameter number in Viewport:deactivateCompositor")},
        {"vp:removeCompositor(nil)", failure("Invalid parameter type in Viewport:removeCompositor")},
        {"vp:removeAllCompositors(1)", failure("Invalid parameter number in Viewport:removeAllCompositors")},
    });
    // Nothing refused above reached the viewport.
    EXPECT_EQ(nullptr, viewport->getCamera());
    EXPECT_EQ(nullptr, viewport->getRenderTarget());
    EXPECT_FALSE(viewport->getEnabled());
}

// The rows form a sequence on one viewport. get3DPosition first fails for want of a camera
// whatever its arguments are; once setCamera(cam) has succeeded, the same method gets as far as
// checking them and reports class, type and number. Getters that depend on the Ogre viewport
// answer 0, an empty text or, for the mask, -1, while the video rectangle and the enabled flag are
// kept without one.
TEST_F(LuaViewportInScene, WithoutCameraOrOgreViewport) {
    runCases(L, {
        {"return fmt(vp:getScreenPosition(Vector3(1, 2, -3)))", "0 0"},
        // The camera is tested before the arguments.
        {"vp:get3DPosition()", failure("Error in Viewport::get3DPosition. No Camera attached to Viewport")},
        {"vp:get3DPosition(0, 0, Vector3())",
         failure("Error in Viewport::get3DPosition. No Camera attached to Viewport")},
        {"return fmt(vp:setRenderTarget(win))", "-7"},
        {"return tostring(vp:getRenderTarget():isNull()) .. ' ' .. tostring(vp:getCamera():isNull())", "true true"},
        {"return fmt(vp:getVisibilityMask(), vp:getLeft(), vp:getWidth(), vp:getActualWidth(), vp:getCurrentZOrder())",
         "-1 0 0 0 0"},
        {"vp:setScheme('night') return '[' .. vp:getCurrentScheme() .. ']'", "[]"},
        {"return tostring(vp:pick(10, 10):isNull()) .. ' ' .. tostring(getmetatable(vp:pick(1, 1)) == "
         "getmetatable(Object3D()))",
         "true true"},
        {"vp:setBackgroundVideoRect(0.1, 0.2, 0.3, 0.4) return fmt(vp:getBackgroundVideoRect())",
         "0.1 0.2 0.3 0.4"},
        {"vp:setBackgroundVideoRect(0.5) return fmt(vp:getBackgroundVideoRect())", "0.5 0 0 0"},
        {"vp:setBackgroundVideoRect() return fmt(vp:getBackgroundVideoRect())", "0 0 0 0"},
        {"vp:setActualBackgroundVideoRect() return fmt(vp:getBackgroundVideoRect())", "0 0 1 1"},
        {"vp:setActualBackgroundVideoRect(0, 0, 0, 0) return fmt(vp:getBackgroundVideoRect())", "0 0 1 1"},
        {"return fmt(vp:getActualBackgroundVideoRect())", "0 0 0 0"},
        {"return fmt(vp:setDimensions(0.5, 0.25))", "0"},
        // Enabling keeps its flag even when it cannot make the Ogre viewport.
        {"vp:enable(true) return tostring(vp:getEnabled())", "true"},
        {"vp:disactivate() return tostring(vp:getEnabled())", "false"},
        {"return fmt(vp:setCamera(cam)) .. ' ' .. vp:getCamera():getName()", "0 cam"},
        {"return tostring(getmetatable(vp:getCamera()) == getmetatable(cam))", "true"},
        {"vp:get3DPosition(0, 0, Quaternion())", failure("Invalid binder type in Viewport:get3DPosition ")},
        {"vp:get3DPosition(0, 0, 1)", failure("Invalid parameter type in Viewport:get3DPosition")},
        {"vp:get3DPosition(0, 0)", failure("Invalid parameter number in Viewport:get3DPosition")},
        {"vp:get3DPosition(0, 'y', Vector3())", failure("Invalid parameter type in Viewport:get3DPosition")},
        // A null camera takes the camera away.
        {"return fmt(vp:setCamera(Camera())) .. ' ' .. tostring(vp:getCamera():isNull())", "0 true"},
    });
    // These come from the values moxcViewport keeps for itself, since no Ogre viewport exists
    // here. setDimensions(0.5, 0.25) set left and top, and the omitted width and height became 1.
    // The Lua getters getLeft and getWidth gave 0 in the rows above, so they cannot stand in for
    // this check.
    double left, top, width, height;
    viewport->getDimensions(left, top, width, height);
    EXPECT_DOUBLE_EQ(0.5, left);
    EXPECT_DOUBLE_EQ(0.25, top);
    EXPECT_DOUBLE_EQ(1.0, width);
    EXPECT_DOUBLE_EQ(1.0, height);
    // The last row passed a null Camera, which has to clear the pointer set by the setCamera(cam)
    // row before it.
    EXPECT_EQ(nullptr, viewport->getCamera());
}

// The expected layout is the viewport's own heading and name/value pairs, then the dump of the
// same object as a plain Object, enclosed between a begin and an end marker.
TEST_F(LuaViewportInScene, DumpListsTheViewportThenTheObject) {
    std::vector<std::string> dump;
    // A binding without an object returns -1 and must not touch the vector. The same vector is
    // reused below, so anything written here would also shift the comparison that follows.
    zecLuaBindingViewport none;
    EXPECT_EQ(-1, none.dumpProperties(dump));
    EXPECT_TRUE(dump.empty());

    // These four fractions are exact in binary, so their six-decimal texts carry no rounding
    // noise. The rectangle in pixels still dumps as zeros, because without an Ogre viewport there
    // is no pixel size to scale by.
    viewport->setBackgroundVideoRect(0.25f, 0.5f, 0.75f, 1.0f);
    zecLuaBindingViewport binding(viewport);
    const int count = binding.dumpProperties(dump);
    // The order of the entries is part of the check. The mask is dumped in hexadecimal, where the
    // Lua getter gives -1 for the same bits. There is no render target entry because this viewport
    // has no target; with one, the pair comes first, right after the heading.
    const std::vector<std::string> own = {
        "[Viewport]",
        "visibility mask", "0xffffffff",
        "background color", "0.000000 0.000000 0.000000 0.000000",
        "background video rect", "0.250000 0.500000 0.750000 1.000000",
        "actual background video rect", "0 0 0 0",
        "Z order", "0",
        "left", "0.000000", "top", "0.000000", "width", "0.000000", "height", "0.000000",
        "actual left", "0", "actual top", "0", "actual width", "0", "actual height", "0",
        "scheme", "",
        "enabled", "false",
        "KELVRA_BEGIN_NODE",
    };
    // Strictly greater, because the ranges below run from begin() + own.size() to end() - 1. With
    // equal sizes the second range would end before it starts.
    ASSERT_GT(dump.size(), own.size());
    EXPECT_EQ(own, std::vector<std::string>(dump.begin(), dump.begin() + own.size()));
    std::vector<std::string> object;
    // Dumping the same viewport through the Object binding gives the reference for the nested
    // part, so this test does not have to know the entries of Object.
    const int objectCount = zecLuaBindingObject(viewport).dumpProperties(object);
    EXPECT_EQ(object, std::vector<std::string>(dump.begin() + own.size(), dump.end() - 1));
    EXPECT_EQ("KELVRA_END_NODE", dump.back());
    // The return value counts properties, not strings. The viewport contributes 15 name/value
    // pairs, the nested dump its own count, and the heading and the two node markers count for
    // nothing.
    EXPECT_EQ(15 + objectCount, count);
}

// ---------------------------------------------------------------------------
// Under a display: viewports of one camera on the 800x600 window.

// vp: an enabled viewport of cam on the window win (z-order 0, whole window);
// second: another one, made with z-order 0 too.
class LuaViewportInWindow : public test::CameraInWindowTest {
protected:
    // The order is fixed by what each step uses: the log manager must exist before a listener is
    // added, the base fixture supplies the window and camera, the Lua manager supplies L, and only
    // then can viewports be made and published as globals.
    void SetUp() override {
        // The log capture is a member, so it has already been constructed when SetUp runs. Its
        // result is tested first because the next statement dereferences g_logManager.
        ASSERT_EQ(0, log.result);
        // What the test framework prints while the manager captures the output reaches this listener.
        ZE::g_logManager->addListener(&lua, ZE::g_logManager->addModuleName("lua"));
        test::CameraInWindowTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be asked for here. Otherwise the rest would go on to build viewports without a usable
        // window or camera.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(0, moxcLuaManager::create());
        L = moxcLuaManager::instance()->state();
        ZE::test::defineLuaFormat(L, 5, 1e-5);
        viewport = makeViewport(0, 0, 1, 1, 0);
        // Asks for a z-order that vp already holds and so ends up at 1. It is therefore drawn over
        // vp, and the pixel tests rely on that.
        second = makeViewport(0, 0, 1, 1, 0);
        // The Ogre viewports are tested as well as the wrappers, since the tests dereference
        // getOgreViewport() without asking again.
        ASSERT_TRUE(viewport && second && viewport->getOgreViewport() && second->getOgreViewport());
        viewport->setName("vp");
        camera->setName("cam");
        window->setName("win");
        setGlobal<zecLuaBindingViewport>(L, "vp", viewport);
        setGlobal<zecLuaBindingViewport>(L, "second", second);
        setGlobal<zecLuaBindingCamera>(L, "cam", camera);
        setGlobal<zecLuaBindingRenderTarget, moxcRenderTarget>(L, "win", window);
    }
    // gtest calls this even after SetUp skipped or failed, so nothing here may assume that the Lua
    // manager or the log manager was made. The loop releases until instance() is null, which
    // covers both no instance at all and several outstanding holds.
    void TearDown() override {
        while (moxcLuaManager::instance() != nullptr) moxcLuaManager::release();
        // The recorded messages are printed only for a failed test, which keeps passing runs
        // quiet.
        if (HasFailure()) {
            for (const std::string& text : lua.messages()) std::cerr << text;
        }
        // The listener is a member of this fixture and dies with it, so the log manager must let
        // go of its address first.
        if (ZE::g_logManager) ZE::g_logManager->removeListener(&lua);
    }
    // The Ogre viewport of the window at that z-order, or null.
    Ogre::Viewport* ogreViewportAt(int zOrder) const {
        // Ogre throws when asked for a z-order that no viewport has, hence the question before the
        // access. Tests can then compare an empty z-order with nullptr.
        Ogre::RenderTarget* target = window->getOgreTarget();
        return target->hasViewportWithZOrder(zOrder) ? target->getViewportByZOrder(zOrder) : nullptr;
    }

    // Declared before the listener and therefore destroyed after it, as members go in reverse
    // order.
    ZE::test::LogCapture log;
    ZE::test::RecordingListener lua;
    lua_State* L = nullptr;
    moxcViewport* viewport = nullptr;
    moxcViewport* second = nullptr;
};

// Fractions are scaled by the 800x600 window: 0.25, 0.5, 0.5, 0.25 become 200, 300, 400 and 150
// pixels. Omitted dimensions fall back to 0, 0, 1, 1. In the other direction, 160, 120, 320, 240
// pixels are stored as 0.2, 0.2, 0.4, 0.4. Fractional pixels come back rounded to the nearest:
// 119.6 reads as 120, where truncation would give 119.
TEST_F(LuaViewportInWindow, RectangleInFractionsAndPixels) {
    runCases(L, {
        {"return fmt(vp:getLeft(), vp:getTop(), vp:getWidth(), vp:getHeight())", "0 0 1 1"},
        {"vp:setDimensions(0.25, 0.5, 0.5, 0.25) "
         "return fmt(vp:getLeft(), vp:getTop(), vp:getWidth(), vp:getHeight())",
         "0.25 0.5 0.5 0.25"},
        {"return fmt(vp:getActualLeft(), vp:getActualTop(), vp:getActualWidth(), vp:getActualHeight())",
         "200 300 400 150"},
        {"vp:setDimensions(0.5) return fmt(vp:getLeft(), vp:getTop(), vp:getWidth(), vp:getHeight())",
         "0.5 0 1 1"},
        {"vp:setDimensions() return fmt(vp:getActualLeft(), vp:getActualTop(), vp:getActualWidth(), "
         "vp:getActualHeight())",
         "0 0 800 600"},
        // Both viewports asked for z-order 0; the second got the next free one.
        {"return fmt(vp:getCurrentZOrder(), second:getCurrentZOrder(), second:getLeft(), second:getWidth())",
         "0 1 0 1"},
        {"vp:setActualBackgroundVideoRect(160, 120, 320, 240) return fmt(vp:getBackgroundVideoRect())",
         "0.2 0.2 0.4 0.4"},
        {"return fmt(vp:getActualBackgroundVideoRect())", "160 120 320 240"},
        {"vp:setActualBackgroundVideoRect(160.4, 119.6, 320, 240) return fmt(vp:getActualBackgroundVideoRect())",
         "160 120 320 240"},
    });
    // The Lua getters could agree with the setters without Ogre having been told, so the rectangle
    // left by the last setDimensions() is also read from Ogre itself.
    Ogre::Viewport* ogre = viewport->getOgreViewport();
    EXPECT_EQ(0.0f, ogre->getLeft());
    EXPECT_EQ(1.0f, ogre->getWidth());
}

TEST_F(LuaViewportInWindow, ColourMaskAndSchemeReachTheOgreViewport) {
    Ogre::Viewport* ogre = viewport->getOgreViewport();
    // A chunk that returns nothing yields the text "nil", so this comparison also fails if the
    // call raised an error.
    EXPECT_EQ("nil", ZE::test::runChunk(L, "vp:setBackgroundColor(0.2, 0.4, 0.6, 0.8)"));
    EXPECT_EQ(Ogre::ColourValue(0.2f, 0.4f, 0.6f, 0.8f), ogre->getBackgroundColour());
    // The string '1' passes as a number, and the omitted fourth value becomes an alpha of 1.
    EXPECT_EQ("nil", ZE::test::runChunk(L, "vp:setBackgroundColor('1', 0.5, 0)"));
    EXPECT_EQ(Ogre::ColourValue(1.0f, 0.5f, 0.0f, 1.0f), ogre->getBackgroundColour());

    // The mask is 32 bits wide and read back as a signed number, so -1 and 4294967295 both set all
    // the bits and both return -1, while 0xF0 returns 240. A number given as a scheme is turned
    // into its text.
    runCases(L, {
        {"vp:setVisibilityMask(-1) return fmt(vp:getVisibilityMask())", "-1"},
        {"vp:setVisibilityMask(4294967295) return fmt(vp:getVisibilityMask())", "-1"},
        {"vp:setVisibilityMask(0xF0) return fmt(vp:getVisibilityMask())", "240"},
        {"vp:setScheme('night') return vp:getCurrentScheme()", "night"},
        {"vp:setScheme(7) return vp:getCurrentScheme()", "7"},
    });
    // Compared as unsigned with the value of the last mask row, since Ogre holds the mask as plain
    // bits.
    EXPECT_EQ(0xF0u, ogre->getVisibilityMask());
    EXPECT_EQ("7", ogre->getMaterialScheme());
}

TEST_F(LuaViewportInWindow, BackgroundColourIsWhatTheWindowShows) {
    // The second viewport lies over the first: only the first one covers the window's left half.
    second->setDimensions(0.5, 0, 0.5, 1);
    EXPECT_EQ("nil", ZE::test::runChunk(L, "vp:setBackgroundColor(0.2, 0.4, 0.6) "
                                           "second:setBackgroundColor(1, 0, 0, 1)"));
    world->renderOneFrame();
    // The pixel is read as red, green and blue bytes: 0.2, 0.4 and 0.6 of 255 are 51, 102 and 153,
    // or 0x33, 0x66 and 0x99. Column 100 lies left of 400, where the second viewport begins, and
    // column 700 lies inside it.
    EXPECT_EQ(0x336699u, world->readPixel(100, 300));
    EXPECT_EQ(0xFF0000u, world->readPixel(700, 300));
}

// The black-and-white compositor of tests/fixtures/compositor on the viewport on top.
TEST_F(LuaViewportInWindow, CompositorAddedActivatedAndRemovedChangesAndRestoresThePicture) {
    // The location of the compositor script is registered first, because the chunks below refer to
    // its compositor by name only.
    ASSERT_EQ(0, moxcResourceManager::addScenarioLocation(
                     ZE::utf8ToWide(ZE::test::fixturesDir() + "/compositor/grey.compositor")));
    // Renders a new frame before reading, since a change to the compositors shows only in a frame
    // drawn after it. The pixel in the middle of the window belongs to the second viewport, which
    // covers the first entirely, so its red background is what an unaltered picture shows.
    const auto picture = [this] {
        world->renderOneFrame();
        return world->readPixel(400, 300);
    };
    // Adding alone must not alter the picture: a compositor starts disabled and takes effect after
    // activateCompositor.
    EXPECT_EQ("nil", ZE::test::runChunk(L, "second:setBackgroundColor(1, 0, 0, 1) "
                                           "second:addCompositor('Test/BlackAndWhite')"));
    EXPECT_EQ(0xFF0000u, picture()) << "added disabled";
    EXPECT_EQ("nil", ZE::test::runChunk(L, "second:activateCompositor('Test/BlackAndWhite')"));
    const std::uint32_t grey = picture();
    // Red weighs 0.299 in the luma, and 0.299 * 255 is about 76. The tolerance of 3 levels absorbs
    // rounding on the way through the render.
    EXPECT_NEAR(76, static_cast<int>(grey >> 16), 3);  // the luma of red
    // Equal red and blue bytes show that the colour is gone, which the brightness of one channel
    // could not prove.
    EXPECT_EQ(grey >> 16, grey & 0xFF);
    EXPECT_EQ("nil", ZE::test::runChunk(L, "second:deactivateCompositor('Test/BlackAndWhite')"));
    EXPECT_EQ(0xFF0000u, picture());
    // Removed while still active, without deactivating first: removal alone has to bring the red
    // picture back.
    EXPECT_EQ("nil", ZE::test::runChunk(L, "second:activateCompositor('Test/BlackAndWhite') "
                                           "second:removeCompositor('Test/BlackAndWhite')"));
    EXPECT_EQ(0xFF0000u, picture());
    // The same for removeAllCompositors, with the compositor this time added through the form that
    // takes a position as its second argument.
    EXPECT_EQ("nil", ZE::test::runChunk(L, "second:addCompositor('Test/BlackAndWhite', 0) "
                                           "second:activateCompositor('Test/BlackAndWhite') "
                                           "second:removeAllCompositors()"));
    EXPECT_EQ(0xFF0000u, picture());
    // A texture never loaded cannot be the background; a null one takes the background away.
    moxcObject* texture = scene->createObject(MOX_CLASS_TEXTURE);
    ASSERT_NE(nullptr, texture);
    // The texture has no Lua global of its own, so the chunk finds it in the scene by this name
    // and converts the result with Texture().
    texture->setName("unloaded");
    runCases(L, {
        {"return fmt(vp:setBackgroundTexture(Texture(vp:getScene():getObjectByName('unloaded'))))", "-8"},
        {"return fmt(vp:setBackgroundTexture(Texture()))", "0"},
    });
}

TEST_F(LuaViewportInWindow, ZOrderRecreatesTheViewportWithItsSettings) {
    runCases(L, {
        {"vp:setBackgroundColor(0, 1, 0, 1) vp:setVisibilityMask(0x0F) vp:setZOrder(0) "
         "return fmt(vp:getCurrentZOrder())",
         "0"},
        {"vp:setZOrder(4.6) return fmt(vp:getCurrentZOrder(), vp:getVisibilityMask())", "5 15"},
        // The free z-order 1 is taken by the second viewport: 2 then.
        {"vp:setZOrder(1) return fmt(vp:getCurrentZOrder())", "2"},
    });
    // After the last row the viewport must sit at 2 in Ogre too, be the same one the wrapper
    // points at, and still have the green background set before the moves.
    Ogre::Viewport* ogre = ogreViewportAt(2);
    ASSERT_NE(nullptr, ogre);
    EXPECT_EQ(viewport->getOgreViewport(), ogre);
    EXPECT_EQ(Ogre::ColourValue(0, 1, 0, 1), ogre->getBackgroundColour());
    // The places it passed through must be empty again; a viewport left at 0 or 5 would go on
    // being drawn.
    EXPECT_EQ(nullptr, ogreViewportAt(0));
    EXPECT_EQ(nullptr, ogreViewportAt(5));
}

// Disabling takes the Ogre viewport away, so the actual width drops to 0, and enabling makes it
// again at 800. Setting a render target also enables: second is disabled in one row and reads as
// enabled after setRenderTarget(win) in the next.
TEST_F(LuaViewportInWindow, TargetAndEnabling) {
    runCases(L, {
        {"return vp:getRenderTarget():getName() .. ' ' .. tostring(getmetatable(vp:getRenderTarget()) == "
         "getmetatable(win))",
         "win true"},
        {"vp:enable(false) return tostring(vp:getEnabled()) .. ' ' .. fmt(vp:getActualWidth())", "false 0"},
        {"vp:enable(true) return tostring(vp:getEnabled()) .. ' ' .. fmt(vp:getActualWidth())", "true 800"},
        {"second:disactivate() return tostring(second:getEnabled())", "false"},
        {"return fmt(second:setRenderTarget(win)) .. ' ' .. tostring(second:getEnabled())", "0 true"},
    });
    // Two viewports after the switching off and on: the recreated ones replaced their predecessors
    // instead of piling up on the window.
    EXPECT_EQ(2u, window->getOgreTarget()->getNumViewports());
    EXPECT_EQ(window, second->getRenderTarget());

    std::vector<std::string> dump;
    const int count = zecLuaBindingViewport(viewport).dumpProperties(dump);
    // Guards the fixed indexes below. Entry 0 is the heading, so the first pair sits at 1 and 2.
    ASSERT_GT(dump.size(), 3u);
    EXPECT_EQ("render target", dump[1]);
    EXPECT_EQ("win", dump[2]);
    std::vector<std::string> object;
    // One more than the 15 pairs of a viewport without a target, because the render target is
    // listed as well.
    EXPECT_EQ(16 + zecLuaBindingObject(viewport).dumpProperties(object), count);

    // A null target leaves the viewport without target.
    EXPECT_EQ("-7", ZE::test::runChunk(L, "return fmt(second:setRenderTarget(RenderTarget()))"));
    EXPECT_EQ(nullptr, second->getRenderTarget());
    // The Ogre viewport of second has to leave the window along with the target, so only that of
    // vp remains.
    EXPECT_EQ(1u, window->getOgreTarget()->getNumViewports());
}

// The camera 10 units back on +Z and up 1, turned; points are checked against
// Ogre's own view and projection of that camera.
TEST_F(LuaViewportInWindow, ScreenAndWorldPositionsFollowTheCamerasProjection) {
    // The pose is off-centre and turned on two axes, so a swapped axis or a matrix left out would
    // change the expected numbers. A camera at the origin looking straight ahead could hide such a
    // mistake.
    camera->setPosition(nullptr, 0, 1, 10);
    camera->setOrientationEuler(5, 10, 0, nullptr);
    // The view matrix is applied first and the projection second. Multiplying a Vector3 by a
    // Matrix4 in Ogre also divides by w, so the product below is already in screen coordinates,
    // from -1 to 1 across the viewport.
    const Ogre::Matrix4 viewProjection = camera->getProjectionMatrix() * camera->getViewMatrix();
    const Ogre::Vector3 point(1.5f, -0.5f, -4.0f);
    const Ogre::Vector3 ndc = viewProjection * point;
    char expected[64];
    // The result is compared as text, so the expected numbers are written with the same five
    // significant digits that fmt prints in this fixture.
    std::snprintf(expected, sizeof(expected), "%.5g %.5g", double(ndc.x), double(ndc.y));
    EXPECT_EQ(expected, ZE::test::runChunk(L, "return fmt(vp:getScreenPosition(Vector3(1.5, -0.5, -4)))"));

    // Back from the screen and projected again: the same coordinates, up to
    // the single precision of the near-plane point.
    auto numbers = [this](const char* chunk) {
        // Parses the printed numbers so that they can be compared with a tolerance. Reading stops
        // at the first word that is not a number, so an error text yields too few values and trips
        // the size check of the caller.
        std::istringstream in(ZE::test::runChunk(L, chunk));
        std::vector<double> values;
        for (double v; in >> v;) values.push_back(v);
        return values;
    };
    char chunk[256];
    // Nine significant digits carry a float through text without loss. The doubled percent signs
    // survive snprintf as single ones and become the format of Lua's string.format.
    std::snprintf(chunk, sizeof(chunk),
                  "local v = Vector3() vp:get3DPosition(%.9g, %.9g, v) "
                  "return string.format('%%.9g %%.9g', vp:getScreenPosition(v))",
                  double(ndc.x), double(ndc.y));
    std::vector<double> back = numbers(chunk);
    ASSERT_EQ(2u, back.size()) << chunk;
    EXPECT_NEAR(ndc.x, back[0], 1e-3);
    EXPECT_NEAR(ndc.y, back[1], 1e-3);
    std::snprintf(chunk, sizeof(chunk), "local v = Vector3() vp:get3DPosition(%.9g, %.9g, v) return fmt(v:get())",
                  double(ndc.x), double(ndc.y));
    // The expected point when no distance is given. Depth -1 is the near plane in Ogre's
    // projection, so taking (x, y, -1) back through the inverse matrix gives the point of the
    // pixel's ray that lies on that plane.
    const Ogre::Vector3 near = viewProjection.inverse() * Ogre::Vector3(ndc.x, ndc.y, -1.0f);
    char nearText[96];
    std::snprintf(nearText, sizeof(nearText), "%.5g %.5g %.5g", double(near.x), double(near.y), double(near.z));
    EXPECT_EQ(nearText, ZE::test::runChunk(L, chunk));

    // At a distance: that far from the camera, on the line through the point.
    std::snprintf(chunk, sizeof(chunk),
                  "local v = Vector3() vp:get3DPosition(%.9g, %.9g, v, 7) "
                  "return string.format('%%.9g %%.9g %%.9g', v:distance(Vector3(0, 1, 10)), vp:getScreenPosition(v))",
                  double(ndc.x), double(ndc.y));
    // Three numbers this time: the distance from (0, 1, 10), where the camera was placed above,
    // and the two screen coordinates. The 7 is measured straight from the camera to the point and
    // not along the view axis, and the unchanged coordinates prove that the point stayed on the
    // same ray.
    back = numbers(chunk);
    ASSERT_EQ(3u, back.size()) << chunk;
    EXPECT_NEAR(7.0, back[0], 1e-4);
    EXPECT_NEAR(ndc.x, back[1], 1e-3);
    EXPECT_NEAR(ndc.y, back[2], 1e-3);
}

// The slider's square (side 2, facing +Z) 5 units ahead of the camera fills
// the middle of the window.
class LuaViewportPicking : public LuaViewportInWindow {
protected:
    // The window fixture may have returned early from its own SetUp, so the skip and failure test
    // is repeated here before the scene is used. The mesh is checked before make() asks it for its
    // path.
    void SetUp() override {
        LuaViewportInWindow::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(mesh.ok());
        square = make("square", 0, 0, -5);
        ASSERT_NE(nullptr, square);
    }
    // Creates a named entity with the slider mesh. The ASSERT macros need a function returning
    // void, so failures are recorded with EXPECT and a null entity is returned for the caller to
    // assert on.
    moxcEntity* make(const char* name, float x, float y, float z) {
        auto* entity = createIn<moxcEntity>(scene, MOX_CLASS_ENTITY);
        EXPECT_NE(nullptr, entity);
        if (entity == nullptr) return nullptr;
        EXPECT_EQ(0, entity->setMesh(mesh.meshPath()));
        entity->setName(name);
        entity->setPosition(nullptr, x, y, z);
        return entity;
    }

    // "x, y": the window pixel where a world point is seen.
    std::string pixelOf(const Ogre::Vector3& point) const {
        // Screen coordinates run from -1 to 1 with y upwards, pixels from the top left with y
        // downwards, hence the flipped y. On the 800x600 window (0, 0) gives "400, 300" and (-1,
        // 1) gives "0, 0". The text is pasted as it stands into the argument list of pick.
        float x = 0.0f, y = 0.0f;
        viewport->getScreenPosition(point, x, y);
        return std::to_string(int((x + 1.0f) * 0.5f * test::WindowWorld::kWidth)) + ", " +
               std::to_string(int((1.0f - y) * 0.5f * test::WindowWorld::kHeight));
    }

    test::SliderMesh mesh;
    moxcEntity* square = nullptr;
};

TEST_F(LuaViewportPicking, ObjectUnderThePixel) {
    // In front of the square's right half only.
    moxcEntity* front = make("front", 1.2f, 0, -3);
    ASSERT_NE(nullptr, front);
    // The rays start at the camera in the origin, and front, at depth 3, spans x from 0.2 to 2.2.
    // The ray to x = 0.6 at depth 5 crosses depth 3 at 0.36 and hits both. The one to -0.5 crosses
    // at -0.3 and hits only the square, which spans -1 to 1. The one to (-1.5, 1.5) misses the two
    // of them.
    const std::string both = pixelOf(Ogre::Vector3(0.6f, 0, -5));
    const std::string squareOnly = pixelOf(Ogre::Vector3(-0.5f, 0, -5));
    const std::string neither = pixelOf(Ogre::Vector3(-1.5f, 1.5f, -5));
    // Most rows pick twice, by bounding box and, with false as the third argument, by triangles;
    // for these upright squares the two agree. The c_str() pointers refer to temporary strings
    // that live until the end of this statement, so the list has to stay inside the call.
    runCases(L, {
        {"return vp:pick(400, 300):getName() .. ' ' .. vp:pick(399.9, 300.9, false):getName()", "square square"},
        {"return tostring(getmetatable(vp:pick(400, 300)) == getmetatable(Object3D()))", "true"},
        {("return vp:pick(" + squareOnly + "):getName() .. ' ' .. vp:pick(" + squareOnly + ", false):getName()")
             .c_str(),
         "square square"},
        {("return tostring(vp:pick(" + neither + "):isNull()) .. ' ' .. tostring(vp:pick(" + neither +
          ", false):isNull())")
             .c_str(),
         "true true"},
        // The nearer of two objects on the ray.
        {("return vp:pick(" + both + "):getName() .. ' ' .. vp:pick(" + both + ", false):getName()").c_str(),
         "front front"},
    });
    // Hidden objects are not picked.
    front->setVisible(false);
    // The same pixel gave "front" a moment ago; with front hidden, the ray has to go on to the
    // square behind it.
    EXPECT_EQ("square", ZE::test::runChunk(L, "return vp:pick(" + both + "):getName()"));
}

TEST_F(LuaViewportPicking, TrianglesCountOnlyFromTheirFrontSide) {
    // Turned half round the vertical axis, the square shows its back. Its box is still hit, but
    // the triangle test finds no front side and returns a null object.
    square->setOrientationEuler(0, 180, 0, nullptr);
    runCases(L, {
        {"return vp:pick(400, 300):getName()", "square"},
        {"return tostring(vp:pick(400, 300, false):isNull())", "true"},
    });
    // Turned into a diamond: its box corner holds no triangle.
    square->setOrientationEuler(0, 0, 45, nullptr);
    // With half a side of 1, the diamond has its tips at about 1.41 on the axes, and its bounding
    // box reaches that far both ways. At (0.9, 0.9) the coordinates add up to 1.8, beyond the 1.41
    // that bounds the diamond, so the point lies in the box but outside the triangles.
    const std::string corner = pixelOf(Ogre::Vector3(0.9f, 0.9f, -5));
    runCases(L, {
        {"return vp:pick(400, 300, false):getName()", "square"},
        {("return vp:pick(" + corner + "):getName() .. ' ' .. tostring(vp:pick(" + corner + ", false):isNull())")
             .c_str(),
         "square true"},
    });
}

}  // namespace
}  // namespace MOX
