// The class Overlay used from Lua chunks: construction from overlay objects,
// misuse with its texts (setResource's own ones included), the values without
// an Ogre overlay, the property listing and, under a display, the overlay
// loaded from Lua, hidden and shown again in the window's pixels, its z-order,
// scroll in units and pixels, rotation, scale, mask and private copies.

#include <Overlay/OgreOverlay.h>
#include <Overlay/OgreOverlayManager.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Coeur/Base/zeString.h"
#include "moxLuaCameraWindowTest.h"
#include "moxLuaTestWorld.h"
#include "src/Lua/zecLuaBindingObject.h"
#include "src/Lua/zecLuaBindingOverlay.h"
#include "src/Lua/zecLuaPropertyPairs.h"
#include "src/Lua/zecLuaBindingViewport.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxOverlay.h"
#include "src/Objects/moxScene.h"
#include "tests/src/Objects/moxTestObjects.h"
#include "tests/src/Objects/moxTestOverlayFiles.h"
#include "zeLuaTestFormat.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace {

using test::createIn;
using ZE::test::failure;

// The object is wrapped in the plain Object binding whatever its real class, so chunks receive an
// overlay or a camera that Lua knows as an Object and the constructor under test has to find the
// class itself. lua_setglobal pops the pushed value, which leaves the stack as it was.
void setObjectGlobal(lua_State* L, const char* name, moxcObject* object) {
    ZE::zecLuaBinder<zecLuaBindingObject>::push(L, new zecLuaBindingObject(object), true);
    lua_setglobal(L, name);
}

// ---------------------------------------------------------------------------
// Without a render system: no overlay script is loaded.

// ov: an overlay object seen as Overlay, overlayObject the same as Object; cam: a camera.
class LuaOverlayInScene : public test::LuaStateTest {
protected:
    // The base SetUp comes first because it provides L. The C++ objects become globals before the
    // closing chunk runs, since that chunk builds the global ov from overlayObject, and the tests
    // below call their methods on this ov.
    void SetUp() override {
        LuaStateTest::SetUp();
        ZE::test::defineLuaFormat(L);
        moxcScene* scene = m_world.scene();
        overlay = createIn<moxcOverlay>(scene, MOX_CLASS_OVERLAY);
        camera = createIn<moxcCamera>(scene, MOX_CLASS_CAMERA);
        // Both pointers are used right below, so a failed creation has to end SetUp here. A fatal
        // failure in SetUp also keeps the test body from running.
        ASSERT_TRUE(overlay && camera);
        overlay->setName("hud");
        setObjectGlobal(L, "overlayObject", overlay);
        setObjectGlobal(L, "cam", camera);
        // The wide path is converted to UTF-8 before it becomes a Lua string, so chunks can hand
        // it to setResource like a path typed in a script.
        lua_pushstring(L, ZE::wideToUtf8(files.folder.wfile("missing.overlay")).c_str());
        lua_setglobal(L, "missing");
        run({{"ov = Overlay(overlayObject) return ov:getName()", "hud"}});
    }

    test::OverlayFiles files;
    moxcOverlay* overlay = nullptr;
    moxcCamera* camera = nullptr;
};

// Three refusals are told apart: a wrong argument count, a value that is no binder (3), and a
// binder that does not fit. Quaternion() fails by its type, while cam is pushed as an Object
// exactly like overlayObject and so can fail only by the class of the object it holds. Comparing
// metatables shows that an Object view of an overlay comes back as a real Overlay view.
TEST_F(LuaOverlayInScene, ConstructorMakesTypedViewsOfOverlays) {
    run({
        {"return tostring(Overlay():isNull()) .. ' ' .. tostring(Overlay.new():isNull())", "true true"},
        {"return tostring(getmetatable(Overlay(Object(ov))) == getmetatable(ov))", "true"},
        {"return ov:getClassID() == CID_OVERLAY", "true"},
        {"Overlay(ov, ov)", failure("Invalid parameter number in Overlay:Overlay (constructor)")},
        {"Overlay(3)", failure("Invalid parameter type in Overlay:Overlay (constructor)")},
        {"Overlay(Quaternion())", failure("Invalid binder type in Overlay:Overlay (constructor)")},
        {"Overlay(cam)", failure("Invalid binder type in Overlay:Overlay (constructor)")},
    });
}

// The receiver is checked before the arguments: each call passes one table, which suits neither
// the getters nor the numeric setters, and still the text is about the null caller. Inherited
// methods name the class that defines them, hence Object:getScript.
TEST_F(LuaOverlayInScene, NullOverlayRefusesEveryMethodButIsNull) {
    // The list is written by hand, so a method added to the binding is covered here only once its
    // name is added.
    const char* own[] = {"setResource", "setZOrder", "getZOrder", "isInitialised", "getVisible", "setVisible",
                         "getVisibilityMask", "setVisibilityMask", "setScroll", "setScrollPixel", "getScroll",
                         "getScrollPixel", "scroll", "scrollPixel", "setRotate", "getRotate", "rotate", "setScale",
                         "getScaleX", "getScaleY"};
    for (const char* method : own) {
        // The loop builds chunks such as "Overlay():setZOrder({})" and expects the same method
        // name at the end of the text.
        EXPECT_EQ(failure(std::string("Null caller in Overlay:") + method),
                  ZE::test::runChunk(L, std::string("Overlay():") + method + "({})"));
    }
    run({
        {"Overlay():getScript(0)", failure("Null caller in Object:getScript")},
        {"return Overlay():isNull()", "true"},
        {"Overlay.getZOrder(cam)", failure("bad argument #1 to 'getZOrder' (Overlay expected, got userdata)")},
    });
}

// The cases run on the valid ov, so the null check passes and the argument checks are reached.
// They also fix the accepted counts: setResource takes two or three arguments, and setScrollPixel
// two plus an optional viewport, so 3 fails by type, cam by binder type and a fourth argument by
// number. Strings such as 'true' are not converted to booleans.
TEST_F(LuaOverlayInScene, MisuseRaisesTheTextsOfEachMethod) {
    run({
        {"ov:setResource('a')", failure("Invalid parameter number in Overlay:setResource")},
        {"ov:setResource('a', 'b', true, 1)", failure("Invalid parameter number in Overlay:setResource")},
        {"ov:setResource({}, 'HUD')",
         failure("Invalid first parameter type in Overlay:setResource, it should be a string")},
        {"ov:setResource('a', nil)",
         failure("Invalid second parameter type in Overlay:setResource, it should be a string")},
        {"ov:setResource('a', 'HUD', 'yes')",
         failure("Invalid third parameter type in Overlay:setResource, it should be a boolean")},
        {"ov:setZOrder()", failure("Invalid parameter number in Overlay:setZOrder")},
        {"ov:setZOrder('top')", failure("Invalid parameter type in Overlay:setZOrder")},
        {"ov:getZOrder(1)", failure("Invalid parameter number in Overlay:getZOrder")},
        {"ov:setVisible('true')", failure("Invalid parameter type in Overlay:setVisible")},
        {"ov:setVisibilityMask(true)", failure("Invalid parameter type in Overlay:setVisibilityMask")},
        {"ov:setScroll(1)", failure("Invalid parameter number in Overlay:setScroll")},
        {"ov:scroll(1, {})", failure("Invalid parameter type in Overlay:scroll")},
        {"ov:setScrollPixel(1, 2, cam)", failure("Invalid binder type in Overlay:setScrollPixel")},
        {"ov:setScrollPixel(1, 2, 3)", failure("Invalid parameter type in Overlay:setScrollPixel")},
        {"ov:setScrollPixel(1, 2, 3, 4)", failure("Invalid parameter number in Overlay:setScrollPixel")},
        {"ov:scrollPixel(1)", failure("Invalid parameter number in Overlay:scrollPixel")},
        {"ov:scrollPixel('x', 1)", failure("Invalid parameter type in Overlay:scrollPixel")},
        {"ov:getScrollPixel(Vector3())", failure("Invalid binder type in Overlay:getScrollPixel")},
        {"ov:getScrollPixel('vp')", failure("Invalid parameter type in Overlay:getScrollPixel")},
        {"ov:getScroll(1)", failure("Invalid parameter number in Overlay:getScroll")},
        {"ov:setRotate()", failure("Invalid parameter number in Overlay:setRotate")},
        {"ov:rotate(false)", failure("Invalid parameter type in Overlay:rotate")},
        {"ov:setScale(1, 2, 3)", failure("Invalid parameter number in Overlay:setScale")},
        {"ov:getScaleY(1)", failure("Invalid parameter number in Overlay:getScaleY")},
    });
}

// The scroll getters put a status before the two values, so "-7 0 0" is the status -7 followed by
// x and y. Z-order, scroll, rotation and visibility set without an Ogre overlay are dropped,
// whereas the visibility mask is kept and reads back as 6.
TEST_F(LuaOverlayInScene, WithoutOgreOverlayNothingHappensAndGettersSaySo) {
    run({
        {"return fmt(ov:getScroll())", "-7 0 0"},
        {"return fmt(ov:getScrollPixel())", "-7 0 0"},
        {"return fmt(ov:getScrollPixel(Viewport()))", "-7 0 0"},
        {"ov:setZOrder(20) ov:setScroll(0.5, 0.5) ov:rotate(1) ov:setVisible(true) "
         "return fmt(ov:getZOrder(), ov:getRotate()) .. ' ' .. tostring(ov:getVisible()) .. ' ' .. "
         "tostring(ov:isInitialised())",
         "0 0 false false"},
        {"ov:setVisibilityMask(6) return fmt(ov:getVisibilityMask())", "6"},
        // A file that is not there, or that cannot be named outside a script's turn.
        {"return fmt(ov:setResource(missing, 'HUD'))", "-8"},
        {"return fmt(ov:setResource('hud.overlay', 'HUD', true))", "-8"},
    });
    // Neither the setters nor the two failed loads may leave an Ogre overlay behind.
    EXPECT_EQ(nullptr, overlay->getOgreOverlay());
}

// A dump is a flat list: a heading, then names and values in turn, then the dump of the base class
// between a begin and an end mark. A null view returns -1 and adds nothing to the list.
TEST_F(LuaOverlayInScene, DumpListsTheOverlayThenTheObject) {
    std::vector<std::string> nothing;
    EXPECT_EQ(-1, zecLuaBindingOverlay().dumpProperties(nothing));
    EXPECT_TRUE(nothing.empty());

    // A mask other than zero shows that the value is read from the object, and 0x12 that it is
    // written in hexadecimal.
    overlay->setVisibilityMask(0x12);
    std::vector<std::string> dump;
    const int count = zecLuaBindingOverlay(overlay).dumpProperties(dump);
    // The scale is formatted from the overlay's own values, so this list does not depend on what
    // the default scale is.
    const std::vector<std::string> own = {
        "[Overlay]",
        "Z Order", "0",
        "visible", "false",
        "visibility mask", "0x12",
        "scroll", "0.000000 0.000000",
        "scroll pixel", "0.000000 0.000000",
        "rotate", "0.000000",
        "scale", formattedText("%f %f", double(overlay->getScaleX()), double(overlay->getScaleY())),
        "KELVRA_BEGIN_NODE",
    };
    // This must stop the test, because the ranges below are cut at own.size(). Being strictly
    // longer also leaves room for the closing mark, so end() - 1 cannot fall before the start of
    // the nested part.
    ASSERT_GT(dump.size(), own.size());
    EXPECT_EQ(own, std::vector<std::string>(dump.begin(), dump.begin() + own.size()));
    std::vector<std::string> object;
    const int objectCount = zecLuaBindingObject(overlay).dumpProperties(object);
    EXPECT_EQ(object, std::vector<std::string>(dump.begin() + own.size(), dump.end() - 1));
    EXPECT_EQ("KELVRA_END_NODE", dump.back());
    // The count covers properties, not strings: seven name and value pairs here plus those of the
    // nested object, without headings and marks.
    EXPECT_EQ(7 + objectCount, count);
}

// ---------------------------------------------------------------------------
// Under a display: the overlay "HUD" (a red panel of 200x150 pixels at
// (100, 100)) over a blue viewport filling the 800x600 window.

// ov: an overlay object; vp: the viewport; script: the overlay script's path.
class LuaOverlayInWindow : public test::LuaCameraWindowTest {
protected:
    void SetUp() override {
        LuaCameraWindowTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone, so it has
        // to be tested again here before window and scene are used.
        if (IsSkipped() || HasFatalFailure()) return;
        // The window's listener runs the viewport's work (its hidden overlays) around its update.
        if (!window->hasListener()) window->installListener();
        // The viewport covers the whole window and its blue reads back as 0x0000FF, the value the
        // tests take to mean that no panel is there.
        viewport = makeViewport(0, 0, 1, 1, 0);
        viewport->setBackgroundColour(0, 0, 1, 1);
        overlay = createIn<moxcOverlay>(scene, MOX_CLASS_OVERLAY);
        ASSERT_NE(nullptr, overlay);
        setGlobal<zecLuaBindingOverlay>("ov", overlay);
        setGlobal<zecLuaBindingViewport>("vp", viewport);
        lua_pushstring(L, ZE::wideToUtf8(files.overlayScript()).c_str());
        lua_setglobal(L, "script");
    }
    void run(const std::vector<test::LuaCase>& cases) { test::runCases(L, cases); }
    // The point is the middle of the panel: 100 + 200 / 2 = 200 across and 100 + 150 / 2 = 175
    // down. Rendering comes before reading, so a change made from Lua just before the call has two
    // frames to reach the pixel.
    std::uint32_t panelCentre() {
        for (int i = 0; i < 2; ++i) world->renderOneFrame();
        return world->readPixel(200, 175);
    }

    test::OverlayFiles files;
    moxcOverlay* overlay = nullptr;
    moxcViewport* viewport = nullptr;
};

TEST_F(LuaOverlayInWindow, OverlayHiddenAndShownFromLuaLeavesAndReturnsToTheScreen) {
    // Blue before the load proves that the red seen later comes from the overlay.
    EXPECT_EQ(0x0000FFu, panelCentre());
    run({{"return fmt(ov:setResource(script, 'HUD')) .. ' ' .. tostring(ov:getVisible()) .. ' ' .. "
          "tostring(ov:isInitialised())",
          "0 true true"}});
    EXPECT_EQ(0xFF0000u, panelCentre());
    run({{"ov:setVisible(false) return ov:getVisible()", "false"}});
    EXPECT_EQ(0x0000FFu, panelCentre());
    // A second point inside the panel, read from the frame already rendered, shows that more than
    // the centre has gone.
    EXPECT_EQ(0x0000FFu, world->readPixel(150, 150));
    run({{"ov:setVisible(true) return ov:getVisible()", "true"}});
    EXPECT_EQ(0xFF0000u, panelCentre());
    // A mask that shares no bit with the viewport's hides it there.
    run({{"ov:setVisibilityMask(0x10) vp:setVisibilityMask(0x01) return fmt(ov:getVisibilityMask())", "16"}});
    // 0x10 and 0x01 have no common bit, so the panel is gone although the overlay was not hidden.
    // With the viewport at 0x11 the shared bit is 0x10 and it returns.
    EXPECT_EQ(0x0000FFu, panelCentre());
    // This runs before the next frame is rendered, so it shows that being masked out did not clear
    // the overlay's own visible state.
    run({{"vp:setVisibilityMask(0x11) return tostring(ov:getVisible())", "true"}});
    EXPECT_EQ(0xFF0000u, panelCentre());
}

// The cases share one overlay and build on each other, so their order matters: scroll adds 0.25 to
// the 0.5 and -0.25 set just before it, and rotate adds 0.25 to 0.5.
TEST_F(LuaOverlayInWindow, SettersReadBack) {
    ASSERT_EQ("0", ZE::test::runChunk(L, "return fmt(ov:setResource(script, 'HUD'))"));
    world->renderOneFrame();
    // Negative z-orders become 0 before the 16-bit step; otherwise -5 would wrap to 65531 and end
    // at 650. 65636 - 65536 gives 100, while 70000 - 65536 gives 4464, which is cut to 650. One
    // scroll unit is half the viewport: 100 of 800 pixels is 0.25 and 60 of 600 is 0.2. At the
    // end, a name the script lacks answers -1, unlike the -8 of a file that is not there.
    run({
        {"return fmt(ov:getZOrder())", "200"},
        {"ov:setZOrder(-5) return fmt(ov:getZOrder())", "0"},
        {"ov:setZOrder(300.4) return fmt(ov:getZOrder())", "300"},
        // Taken as 16 bits, then at most Ogre's highest z-order.
        {"ov:setZOrder(651) return fmt(ov:getZOrder())", "650"},
        {"ov:setZOrder(65636) return fmt(ov:getZOrder())", "100"},
        {"ov:setZOrder(70000) return fmt(ov:getZOrder())", "650"},
        {"ov:setScroll(0.5, -0.25) return fmt(ov:getScroll())", "0 0.5 -0.25"},
        {"ov:scroll(0.25, 0.25) return fmt(ov:getScroll())", "0 0.75 0"},
        // Pixels of the given viewport, or of the main window's first one.
        {"ov:setScrollPixel(100, 60, vp) return fmt(ov:getScrollPixel(vp))", "0 100 60"},
        {"return fmt(ov:getScroll()) .. ' | ' .. fmt(ov:getScrollPixel())", "0 0.25 0.2 | 0 100 60"},
        {"ov:scrollPixel(20, -30) return fmt(ov:getScrollPixel(vp))", "0 120 30"},
        {"ov:setRotate(0.5) ov:rotate(0.25) return fmt(ov:getRotate())", "0.75"},
        {"ov:setScale(2, 0.5) return fmt(ov:getScaleX(), ov:getScaleY())", "2 0.5"},
        {"ov:setVisibilityMask(-1) return fmt(ov:getVisibilityMask())", "-1"},
        {"return fmt(ov:setResource(script, 'Nothing'))", "-1"},
    });
}

// With true as third argument each object gets an Ogre overlay under a name other than "HUD", so
// two objects can load the same script entry without sharing it.
TEST_F(LuaOverlayInWindow, PrivateCopiesTakeNamesOfTheirOwn) {
    moxcOverlay* second = createIn<moxcOverlay>(scene, MOX_CLASS_OVERLAY);
    ASSERT_NE(nullptr, second);
    setGlobal<zecLuaBindingOverlay>("second", second);
    run({{"return fmt(ov:setResource(script, 'HUD', true), second:setResource(script, 'HUD', true))", "0 0"}});
    ASSERT_TRUE(overlay->getOgreOverlay() && second->getOgreOverlay());
    EXPECT_NE(overlay->getOgreOverlay()->getName(), second->getOgreOverlay()->getName());
    EXPECT_NE("HUD", overlay->getOgreOverlay()->getName());
    // Loading again destroys the earlier copy.
    const std::string earlier = second->getOgreOverlay()->getName();
    run({{"return fmt(second:setResource(script, 'HUD', false))", "0"}});
    // Ogre's getByName returns null for a name it does not know, so this shows that the copy left
    // the manager and not just the object.
    EXPECT_EQ(nullptr, Ogre::OverlayManager::getSingleton().getByName(earlier));
    // Loading without a private copy uses the overlay under the name it has in the script.
    EXPECT_EQ("HUD", second->getOgreOverlay()->getName());
}

}  // namespace
}  // namespace MOX
