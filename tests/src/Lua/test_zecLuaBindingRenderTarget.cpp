// The classes RenderTarget, RenderTexture and RenderWindow used from Lua
// chunks: constructors that keep the engine target and refuse other kinds,
// misuse with its error texts, the video recorder's states, the property
// dumps, and under a display the viewports added and picked, the metrics, and
// pictures dumped after automatic and manual updates, checked with python.

#include <gtest/gtest.h>

#include <OgreRenderSystem.h>
#include <OgreRenderSystemCapabilities.h>
#include <OgreRoot.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/System/zeFile.h"
#include "moxLuaTestWorld.h"
#include "src/Lua/zecLuaBindingCamera.h"
#include "src/Lua/zecLuaBindingObject3D.h"
#include "src/Lua/zecLuaBindingRenderTarget.h"
#include "src/Lua/zecLuaBindingRenderTexture.h"
#include "src/Lua/zecLuaBindingRenderWindow.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxRenderTexture.h"
#include "src/Objects/moxRenderWindow.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxScript.h"
#include "src/Objects/moxTestObjects.h"
#include "src/Objects/moxTexture.h"
#include "src/Objects/moxViewport.h"
#include "src/moxContext.h"
#include "src/moxCurrentScript.h"
#include "support/zeTestSupport.h"
#include "zeLuaTestFormat.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace {

using test::createIn;
using ZE::test::failure;

using Case = test::LuaCase;

// Wraps an engine object in a new Binding and makes it a Lua global. Engine is deduced from the
// pointer's static type, so a caller casts the pointer to choose which constructor of the binding
// is used. The push leaves the value on the stack and lua_setglobal takes it off again.
template <class Binding, class Engine>
void setGlobal(lua_State* L, const char* name, Engine* object) {
    ZE::zecLuaBinder<Binding>::push(L, new Binding(object), true);
    lua_setglobal(L, name);
}

// Hands a path to the chunks as a global, so it needs no quoting inside Lua source. Lua copies the
// text, so value may go out of scope afterwards.
void setGlobalString(lua_State* L, const char* name, const std::string& value) {
    lua_pushstring(L, value.c_str());
    lua_setglobal(L, name);
}

// fresh(): a RenderTarget around a new render texture of the scene (its upvalue).
int freshTarget(lua_State* L) {
    // The scene arrives as the closure's first upvalue, a light userdata that SetUp puts there.
    // Lua neither owns nor collects what such a pointer refers to.
    auto* scene = static_cast<moxcScene*>(lua_touserdata(L, lua_upvalueindex(1)));
    auto* texture = createIn<moxcRenderTexture>(scene, MOX_CLASS_RENDERTEXTURE);
    // The texture is wrapped as a RenderTarget and not as a RenderTexture, because the
    // RenderTexture class does not offer methods such as startVideoRecord that the recorder chunks
    // need.
    ZE::zecLuaBinder<zecLuaBindingRenderTarget>::push(L, new zecLuaBindingRenderTarget(texture), true);
    return 1;
}

// ---------------------------------------------------------------------------
// Without a display: targets without Ogre side

// tex: a render texture (also as target), win: a window without Ogre side,
// cam: a camera (also as the Object3D camObj), thing: a plain 3D object.
class LuaRenderTargetTest : public test::LuaStateTest {
protected:
    void SetUp() override {
        // The base fixture goes first: both L and m_world, used from here on, are inherited from
        // it.
        LuaStateTest::SetUp();
        ZE::test::defineLuaFormat(L);
        scene = m_world.scene();
        texture = createIn<moxcRenderTexture>(scene, MOX_CLASS_RENDERTEXTURE);
        camera = createIn<moxcCamera>(scene, MOX_CLASS_CAMERA);
        auto* thing = createIn<moxcObject3D>(scene, MOX_CLASS_OBJECT3D);
        // A fatal failure in SetUp keeps the test body from running, so the tests may use these
        // pointers without checking them again.
        ASSERT_TRUE(texture && camera && thing);
        texture->setName("tex");
        // Unlike the texture and the camera, the window is not created in the scene but belongs to
        // the fixture. Being a member of the derived class, it is destroyed before the inherited
        // m_world whose context it was given.
        window = std::make_unique<moxcRenderWindow>(m_world.context());
        window->setName("win");
        setGlobal<zecLuaBindingRenderTexture>(L, "tex", texture);
        // This is the same engine object as tex under a second Lua class. What a chunk changes
        // through target can therefore be read back through tex.
        setGlobal<zecLuaBindingRenderTarget>(L, "target", static_cast<moxcRenderTarget*>(texture));
        setGlobal<zecLuaBindingRenderWindow>(L, "win", window.get());
        setGlobal<zecLuaBindingCamera>(L, "cam", camera);
        // The camera is offered once more as a plain Object3D, so that addViewport can be shown to
        // go by the class of the binding and not by the engine object behind it.
        setGlobal<zecLuaBindingObject3D>(L, "camObj", static_cast<moxcObject3D*>(camera));
        setGlobal<zecLuaBindingObject3D>(L, "thing", thing);
        lua_pushlightuserdata(L, scene);
        // The closure takes the scene pointer from the stack as its single upvalue, so the push
        // above has to come directly before it.
        lua_pushcclosure(L, &freshTarget, 1);
        lua_setglobal(L, "fresh");
    }

    // The scene, texture and camera are plain pointers that the fixture does not delete; only the
    // window below is owned here.
    moxcScene* scene = nullptr;
    moxcRenderTexture* texture = nullptr;
    moxcCamera* camera = nullptr;
    std::unique_ptr<moxcRenderWindow> window;
};

// Checks that a constructor given another binding keeps the engine object behind it, and refuses
// an object of the wrong kind.
TEST_F(LuaRenderTargetTest, ConstructorsKeepTheTargetAndRefuseOtherKinds) {
    // The class IDs show what is kept: a RenderTarget around tex still answers 65, and a
    // RenderWindow made from a RenderTarget around win answers 66. Converting downwards works when
    // the engine object fits, as in RenderTexture(Object(tex)). An empty Object gives a null
    // target and no error. Bindings of a wrong kind raise the binder text, while plain numbers and
    // strings raise the parameter text.
    run({
               {"return RenderTarget():isNull()", "true"},
               {"return RenderTexture.new():isNull()", "true"},
               {"return RenderWindow():isNull()", "true"},
               {"return RenderTarget(tex):getClassID()", "65"},
               {"return RenderTexture(target):getName()", "tex"},
               {"return RenderTexture(Object(tex)):getName()", "tex"},
               {"return RenderWindow(RenderTarget(win)):getClassID()", "66"},
               {"return RenderTarget(Object()):isNull()", "true"},
               {"return RenderTexture(win)", failure("Invalid binder type in RenderTexture:RenderTexture (constructor)")},
               {"return RenderWindow(tex)", failure("Invalid binder type in RenderWindow:RenderWindow (constructor)")},
               {"return RenderTarget(thing)", failure("Invalid binder type in RenderTarget:RenderTarget (constructor)")},
               {"return RenderTarget(Vector3())",
                failure("Invalid binder type in RenderTarget:RenderTarget (constructor)")},
               {"return RenderTarget(1)", failure("Invalid parameter type in RenderTarget:RenderTarget (constructor)")},
               {"return RenderWindow('w')", failure("Invalid parameter type in RenderWindow:RenderWindow (constructor)")},
               {"return RenderTexture(tex, tex)",
                failure("Invalid parameter number in RenderTexture:RenderTexture (constructor)")},
           });
}

// A method called on a null binding must name the class that implements it, which for an inherited
// method is not the class of the caller.
TEST_F(LuaRenderTargetTest, NullTargetsRefuseEveryMethodUnderTheClassThatOwnsIt) {
    // These methods belong to RenderTarget, so the loop can expect one error prefix for the whole
    // list.
    const char* const inherited[] = {
        "addViewport",      "getViewport",       "getViewportCount",     "pickViewport",
        "getMetrics",       "dump",              "setAutoUpdate",        "update",
        "setSwapBuffers",   "getSwapBuffers",    "swapBuffers",          "setBufferCount",
        "getStatistics",    "startVideoRecord",  "pauseVideoRecord",     "resumeVideoRecord",
        "stopVideoRecord",  "setVideoRecordConfig", "setVideoRecordConfigWMV", "setVideoRecordConfigMOV",
        "getVideoRecordStatus",
    };
    for (const char* method : inherited) {
        // The null caller comes before any argument check.
        EXPECT_EQ(failure(std::string("Null caller in RenderTarget:") + method),
                  ZE::test::runChunk(L, std::string("RenderTarget():") + method + "(1, 2, 3)"));
    }
    // The inherited dump called on a RenderTexture reports RenderTarget, while getMetrics on a
    // RenderWindow reports RenderWindow because that class has its own version. Object:getName
    // shows the same rule one base further up. The last case has a valid caller, so there the
    // argument count is what fails.
    run({
               {"RenderTexture():dump('x')", failure("Null caller in RenderTarget:dump")},
               {"RenderWindow():getViewport(0)", failure("Null caller in RenderTarget:getViewport")},
               {"RenderWindow():getMetrics()", failure("Null caller in RenderWindow:getMetrics")},
               {"RenderWindow():getLocalCursorCoordinates()",
                failure("Null caller in RenderWindow:getLocalCursorCoordinates")},
               {"RenderTexture():getName()", failure("Null caller in Object:getName")},
               {"RenderTexture():getTexture()", failure("Null caller in RenderTexture:getTexture")},
               {"tex:getTexture(1)", failure("Invalid parameter number in RenderTexture:getTexture")},
           });
}

// The three classes share an engine base but not a method table, so a method missing from a class
// reads as nil from it.
TEST_F(LuaRenderTargetTest, EachClassOffersItsOwnSetOfMethods) {
    // The window's own getMetrics returns five values, adding the position, but through a
    // RenderTarget around the same window it returns the base's three. select('#', ...) counts the
    // results, so trailing values cannot go unnoticed. Without a native window the cursor query
    // returns the code -7 followed by two zeros.
    run({
               {"return RenderTexture.setBufferCount == nil and RenderTexture.startVideoRecord == nil "
                "and RenderTexture.setVideoRecordConfigMOV == nil and RenderTexture.getStatistics ~= nil",
                "true"},
               {"return RenderWindow.setResource == nil and RenderWindow.setBufferCount == nil "
                "and RenderWindow.getVideoRecordStatus == nil and RenderWindow.swapBuffers ~= nil",
                "true"},
               {"return RenderTarget.getLocalCursorCoordinates == nil and RenderTarget.setResource ~= nil", "true"},
               {"return select('#', win:getMetrics()) .. ' ' .. select('#', RenderTarget(win):getMetrics())", "5 3"},
               {"return fmt(win:getMetrics())", "0 0 0 0 0"},
               {"return fmt(tex:getMetrics())", "0 0 0"},
               // No native window: the window's code and no coordinates.
               {"return fmt(win:getLocalCursorCoordinates())", "-7 0 0"},
               {"win:getViewport()", failure("Invalid parameter number in RenderTarget:getViewport")},
               {"win:getMetrics(1)", failure("Invalid parameter number in RenderWindow:getMetrics")},
               {"win:getLocalCursorCoordinates(1)",
                failure("Invalid parameter number in RenderWindow:getLocalCursorCoordinates")},
           });
}

// Goes through wrong counts, wrong types and wrong bindings for each family of methods, and ends
// by checking that the refused calls left no recorder behind.
TEST_F(LuaRenderTargetTest, MisuseRaisesTheFamilyTextsAndChangesNothing) {
    // The three prefixes carry the class name, so a case only adds the method; the one text that
    // differs, for the second parameter of dump, is written out in full.
    const std::string number = "Invalid parameter number in RenderTarget:";
    const std::string type = "Invalid parameter type in RenderTarget:";
    const std::string binder = "Invalid binder type in RenderTarget:";
    // The argument count is judged before the types. An explicit nil counts as an argument in Lua,
    // so dump('a', nil) fails on its second parameter instead of passing as the form with one. For
    // addViewport the camera must come as a Camera binding that is not null, so camObj and
    // Camera() are both refused.
    run({
               {"target:getViewportCount(1)", failure(number + "getViewportCount")},
               {"target:getViewport(0, 1)", failure(number + "getViewport")},
               {"target:getViewport('a')", failure(type + "getViewport")},
               {"target:pickViewport(1)", failure(number + "pickViewport")},
               {"target:pickViewport(1, 'y')", failure(type + "pickViewport")},
               {"target:getMetrics(0)", failure(number + "getMetrics")},
               {"target:dump()", failure(number + "dump")},
               {"target:dump('a', true, 1)", failure(number + "dump")},
               {"target:dump({})", failure(type + "dump")},
               {"target:dump('a', 1)",
                failure("Invalid parameter in RenderTarget:dump, second parameter must be boolean")},
               {"target:dump('a', nil)",
                failure("Invalid parameter in RenderTarget:dump, second parameter must be boolean")},
               {"target:setAutoUpdate()", failure(number + "setAutoUpdate")},
               {"target:setAutoUpdate(1)", failure(type + "setAutoUpdate")},
               {"target:setSwapBuffers('true')", failure(type + "setSwapBuffers")},
               {"target:setBufferCount()", failure(number + "setBufferCount")},
               {"target:setBufferCount(true)", failure(type + "setBufferCount")},
               {"target:startVideoRecord(1)", failure(number + "startVideoRecord")},
               {"target:pauseVideoRecord(1)", failure(number + "pauseVideoRecord")},
               {"target:resumeVideoRecord(1)", failure(number + "resumeVideoRecord")},
               {"target:stopVideoRecord(1)", failure(number + "stopVideoRecord")},
               {"target:getVideoRecordStatus(1)", failure(number + "getVideoRecordStatus")},
               {"target:addViewport()", failure(number + "addViewport")},
               {"target:addViewport(1)", failure(type + "addViewport")},
               {"target:addViewport(thing)", failure(binder + "addViewport")},
               {"target:addViewport(camObj)", failure(binder + "addViewport")},
               {"target:addViewport(Camera())", failure(binder + "addViewport")},
               {"target:addViewport(Vector3())", failure(binder + "addViewport")},
               // Arguments these four do not look at.
               {"return target:update(1, 2)", "nil"},
               {"return target:getSwapBuffers('x')", "false"},
               {"return target:swapBuffers({})", "nil"},
               {"return fmt(target:getStatistics(1))", "0 0 0"},
           });
    // The recorder methods: counts that fit no form, then a wrong kind in each form.
    run({
               {"target:setVideoRecordConfig()", failure(number + "setVideoRecordConfig")},
               {"target:setVideoRecordConfig('f', 'p')", failure(number + "setVideoRecordConfig")},
               {"target:setVideoRecordConfig('f', 'wmv', 1, 2, 3)", failure(number + "setVideoRecordConfig")},
               {"target:setVideoRecordConfig('f', 'wmv', 1, 2, 3, 4)", failure(number + "setVideoRecordConfig")},
               {"target:setVideoRecordConfig('f', 'wmv', 1, 2, 3, 4, 5, true, 6)",
                failure(number + "setVideoRecordConfig")},
               {"target:setVideoRecordConfig('f', {}, 1)", failure(type + "setVideoRecordConfig")},
               {"target:setVideoRecordConfig('f', 'p', 'c')", failure(type + "setVideoRecordConfig")},
               {"target:setVideoRecordConfig('f', 'p', 1, 1)", failure(type + "setVideoRecordConfig")},
               {"target:setVideoRecordConfig('f', 'wmv', 'w', 240, 30, 1, 1)", failure(type + "setVideoRecordConfig")},
               {"target:setVideoRecordConfig('f', 'wmv', 320, 240, 30, 1, 1, 'yes')",
                failure(type + "setVideoRecordConfig")},
               {"target:setVideoRecordConfigWMV('f')", failure(number + "setVideoRecordConfigWMV")},
               {"target:setVideoRecordConfigWMV('f', 'p', 1, true)", failure(number + "setVideoRecordConfigWMV")},
               {"target:setVideoRecordConfigWMV('f', 'c')", failure(type + "setVideoRecordConfigWMV")},
               {"target:setVideoRecordConfigWMV({}, 1)", failure(type + "setVideoRecordConfigWMV")},
               {"target:setVideoRecordConfigWMV('f', 1, 'x')", failure(type + "setVideoRecordConfigWMV")},
               {"target:setVideoRecordConfigWMV('f', 'p', 'c')", failure(type + "setVideoRecordConfigWMV")},
               {"target:setVideoRecordConfigMOV('f', 320, 240, 30, 1)", failure(number + "setVideoRecordConfigMOV")},
               {"target:setVideoRecordConfigMOV('f', 320, 240, 30, 1, 1, true, 1)",
                failure(number + "setVideoRecordConfigMOV")},
               {"target:setVideoRecordConfigMOV('f', 'w', 240, 30, 1, 1)", failure(type + "setVideoRecordConfigMOV")},
               {"target:setVideoRecordConfigMOV('f', 320, 240, 30, 1, 1, 0)",
                failure(type + "setVideoRecordConfigMOV")},
           });
    // No refused call made a recorder.
    EXPECT_EQ("2", ZE::test::runChunk(L, "target:pauseVideoRecord() return target:getVideoRecordStatus()"));
}

// The flag is kept in the engine object and not in the binding, so two bindings of one target
// agree about it.
TEST_F(LuaRenderTargetTest, SwapFlagIsTheEnginesAndStartsOff) {
    run({
               {"return tostring(tex:getSwapBuffers()) .. ' ' .. tostring(win:getSwapBuffers())", "false false"},
               {"tex:setSwapBuffers(true) return target:getSwapBuffers()", "true"},
           });
    // Reads the engine side directly: the texture's flag was set through tex, and the window's
    // must not have moved with it.
    EXPECT_TRUE(texture->getSwapBuffers());
    EXPECT_FALSE(window->getSwapBuffers());
    // Now the other way round, written through target and read through tex.
    run({{"target:setSwapBuffers(false) return tex:getSwapBuffers()", "false"}});
    EXPECT_FALSE(texture->getSwapBuffers());
}

// Follows the recorder through its states and then through the accepted forms of its configuration
// methods. The status reads 0 after resuming, 1 while paused and 2 when stopped, and it is also 2
// for a target that has no recorder.
TEST_F(LuaRenderTargetTest, RecorderFormsAndStates) {
    ZE::test::ScopedTempDir folder;
    const std::string profile = folder.file("profile.prx");
    // The file has to exist and be readable, which is what separates it from missing, a path in
    // the same folder under which nothing is written.
    ZE::test::writeWholeFile(profile, "<profile/>");
    setGlobalString(L, "f", folder.file("out.avi"));
    setGlobalString(L, "profile", profile);
    setGlobalString(L, "missing", folder.file("missing.prx"));
    // recorder(t): whether t has a recorder (only then does pausing change the status).
    ASSERT_EQ("nil", ZE::test::runChunk(L, "function recorder(t) t:pauseVideoRecord() "
                                           "local paused = t:getVideoRecordStatus() == 1 "
                                           "t:stopVideoRecord() return paused end"));
    // Without a recorder, start returns -1 and resume leaves the status at 2. With one, pause,
    // resume and stop give 1, 0 and 2. The last case pauses first, so its final 2 shows that the
    // failed start really reset a status that had been 1.
    run({
               {"local t = fresh() return t:getVideoRecordStatus()", "2"},
               {"local t = fresh() return fmt(t:startVideoRecord(), t:getVideoRecordStatus())", "-1 2"},
               {"local t = fresh() t:resumeVideoRecord() return t:getVideoRecordStatus()", "2"},
               {"local t = fresh() return fmt(t:setVideoRecordConfigWMV(f, 1), t:getVideoRecordStatus())", "0 2"},
               {"local t = fresh() t:setVideoRecordConfigWMV(f, 1) t:pauseVideoRecord() "
                "local p = t:getVideoRecordStatus() t:resumeVideoRecord() local r = t:getVideoRecordStatus() "
                "t:stopVideoRecord() return fmt(p, r, t:getVideoRecordStatus())",
                "1 0 2"},
               // No video sender opens here: a start fails and leaves the recording stopped.
               {"local t = fresh() t:setVideoRecordConfigWMV(f, 1) t:pauseVideoRecord() "
                "return fmt(t:startVideoRecord(), t:getVideoRecordStatus())",
                "-1 2"},
           });
    // Each case takes a fresh target, so a recorder left by an earlier case cannot make the probe
    // answer true. The configuration call stands before recorder(t) in the argument list because
    // the probe must see its outcome. The general method is used with three, four, seven or eight
    // arguments, the WMV one with two or three, the MOV one with six or seven. Numbers may come as
    // strings or fractions, such as '320' and 25.5. The code -13 marks a path the script may not
    // write, and no recorder is made for it.
    run({
        {"local t = fresh() return fmt(t:setVideoRecordConfig(f, profile, 2), recorder(t))", "0 true"},
        {"local t = fresh() return fmt(t:setVideoRecordConfig(f, profile, 2, true), recorder(t))", "0 true"},
        {"local t = fresh() return fmt(t:setVideoRecordConfig(f, missing, 2), recorder(t))", "-1 false"},
        {"local t = fresh() return fmt(t:setVideoRecordConfig(f, 'ffmpeg', 320, 240, 25, 1, 100000), "
         "recorder(t))",
         "0 true"},
        // A recording is a write of the script's: outside the folders it may write, refused.
        {"local t = fresh() return fmt(t:setVideoRecordConfig('/outside/out.avi', 'ffmpeg', 320, 240, 25, 1, "
         "100000), recorder(t))",
         "-13 false"},
        {"local t = fresh() return fmt(t:setVideoRecordConfigMOV('/outside/out.mov', 320, 240, 30, 1, 1000), "
         "recorder(t))",
         "-13 false"},
        {"local t = fresh() return fmt(t:setVideoRecordConfig(f, 'qtime', '320', 240, 25.5, 1, 1e5, true), "
         "recorder(t))",
         "0 true"},
        {"local t = fresh() return fmt(t:setVideoRecordConfigWMV(f, 2), recorder(t))", "0 true"},
        {"local t = fresh() return fmt(t:setVideoRecordConfigWMV(f, 2, true), recorder(t))", "0 true"},
        {"local t = fresh() return fmt(t:setVideoRecordConfigWMV(f, 2, 7), recorder(t))", "0 true"},
        {"local t = fresh() return fmt(t:setVideoRecordConfigWMV(f, profile, 2), recorder(t))", "0 true"},
        {"local t = fresh() return fmt(t:setVideoRecordConfigWMV(f, missing, 2), recorder(t))", "-1 false"},
        {"local t = fresh() return fmt(t:setVideoRecordConfigMOV(f, 320, 240, 30, 1, 1000), recorder(t))", "0 true"},
        {"local t = fresh() return fmt(t:setVideoRecordConfigMOV(f, 320, 240, 30, 1, 1000, false), "
         "recorder(t))",
         "0 true"},
        // A profile that cannot be read keeps the recorder there was.
        {"local t = fresh() t:setVideoRecordConfigMOV(f, 320, 240, 30, 1, 1000) "
         "return fmt(t:setVideoRecordConfigWMV(f, missing, 2), recorder(t))",
         "-1 true"},
    });
    // The failures above must also have left their texts in the log, not just return codes. The
    // check asks that each text occurs, not how often.
    EXPECT_FALSE(m_log.listener.containing(moxPoolText("ERR_RTVIDEORECORDNOTINITIALIZED")).empty());
    EXPECT_FALSE(m_log.listener.containing(moxPoolText("ERR_RTVIDEORECORDWMVPROFILE")).empty());
}

// A dump writes a class heading, its own properties and then its base as a nested node, so the two
// end markers stand together at the close. The return value counts the properties of the whole
// nest.
TEST_F(LuaRenderTargetTest, PropertyDumpsNestTheirBases) {
    // The innermost part comes from Object. The module and scene names are read from the engine
    // objects, so the test does not depend on what they are called.
    const std::vector<std::string> objectPart = {
        "[Object]", "name", "tex", "resource", "", "module", texture->getOwner()->getName(),
        "scene",    scene->getName(),
    };
    // Builds the full listing with or without the texture line. The texture is asked for its name
    // only in the first case, because the second is used after it has been released.
    auto expected = [&](bool withTexture) {
        std::vector<std::string> lines = {"[RenderTexture]"};
        if (withTexture) lines.insert(lines.end(), {"texture", texture->getTexture()->getName()});
        lines.insert(lines.end(), {"KELVRA_BEGIN_NODE", "[RenderTarget]", "width", "0", "height", "0", "colour depth",
                                   "0", "KELVRA_BEGIN_NODE"});
        lines.insert(lines.end(), objectPart.begin(), objectPart.end());
        lines.insert(lines.end(), {"KELVRA_END_NODE", "KELVRA_END_NODE"});
        return lines;
    };
    zecLuaBindingRenderTexture binding(texture);
    std::vector<std::string> lines;
    // Eight is one property of RenderTexture, three of RenderTarget (width, height, colour depth)
    // and four of Object (name, resource, module, scene).
    EXPECT_EQ(8, binding.dumpProperties(lines));
    EXPECT_EQ(expected(true), lines);
    // Without its texture the dump leaves out that pair entirely instead of writing an empty
    // value, so the count falls to seven.
    texture->releaseTexture();
    lines.clear();
    EXPECT_EQ(7, binding.dumpProperties(lines));
    EXPECT_EQ(expected(false), lines);

    zecLuaBindingRenderWindow windowBinding(window.get());
    lines.clear();
    EXPECT_EQ(7, windowBinding.dumpProperties(lines));
    // The window's listing has 21 strings: its heading, nine from the first begin marker to the
    // second, nine for Object and two end markers. The count is asserted because the following
    // lines index into the vector.
    ASSERT_EQ(21u, lines.size());
    EXPECT_EQ((std::vector<std::string>{"[RenderWindow]", "KELVRA_BEGIN_NODE", "[RenderTarget]", "width", "0"}),
              std::vector<std::string>(lines.begin(), lines.begin() + 5));
    // Index 12 is the value after "name": the Object heading is at 10 and the word "name" at 11.
    EXPECT_EQ("win", lines[12]);

    // Null bindings write nothing.
    lines.clear();
    // A null binding answers -1, which cannot be mistaken for a count of properties. A binding
    // made from a null pointer behaves like one made without an argument.
    EXPECT_EQ(-1, zecLuaBindingRenderTarget().dumpProperties(lines));
    EXPECT_EQ(-1, zecLuaBindingRenderTexture().dumpProperties(lines));
    EXPECT_EQ(-1, zecLuaBindingRenderWindow().dumpProperties(lines));
    EXPECT_EQ(-1, zecLuaBindingRenderTexture(nullptr).dumpProperties(lines));
    EXPECT_TRUE(lines.empty());
}

// ---------------------------------------------------------------------------
// Under a display: the context's window and a render texture of 64 x 32

class LuaRenderTargetInWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a display SetUp ends here with the members still empty. Google Test calls
        // TearDown even then, which is why TearDown checks the pointers it uses.
        KELVRA_SKIP_WITHOUT_DISPLAY();
        world = std::make_unique<test::WindowWorld>();
        ASSERT_TRUE(world->ok());
        // While the Lua manager lives the test framework's output reaches this listener.
        ZE::g_logManager->addListener(&luaOutput, ZE::g_logManager->addModuleName("lua"));
        // The scene and the window belong to the world; the fixture only borrows them.
        scene = world->scene();
        window = world->context()->getRenderWindow(0);
        camera = createIn<moxcCamera>(scene, MOX_CLASS_CAMERA);
        texture = createIn<moxcRenderTexture>(scene, MOX_CLASS_RENDERTEXTURE);
        ASSERT_TRUE(window && camera && texture);
        // The size is set before createTexture, which makes the texture from it. Width and height
        // differ on purpose here, as a swap of the two would show in the metrics and in the shape
        // of the PNG.
        texture->setWidth(64);
        texture->setHeight(32);
        ASSERT_EQ(0, texture->createTexture());
        // The Lua manager is created after the engine objects, and L is its state, so the pointer
        // is of no use once TearDown has released the manager.
        ASSERT_EQ(0, moxcLuaManager::create());
        L = moxcLuaManager::instance()->state();
        ZE::test::defineLuaFormat(L);
        setGlobal<zecLuaBindingRenderWindow>(L, "win", window);
        setGlobal<zecLuaBindingRenderTexture>(L, "tex", texture);
        setGlobal<zecLuaBindingCamera>(L, "cam", camera);
    }
    void TearDown() override {
        // If a test stopped before clearing the record itself, this removes the pointer to its
        // script ahead of the release of the manager and the destruction of the world.
        if (getCurrentScriptRecord() != nullptr) getCurrentScriptRecord()->script = nullptr;
        while (moxcLuaManager::instance() != nullptr) moxcLuaManager::release();
        // What Lua printed is shown only for a failed test. The messages are held by the listener,
        // so they can still be read after the manager is gone.
        if (HasFailure()) {
            for (const std::string& text : luaOutput.messages()) std::cerr << text;
        }
        // The listener is a member of this fixture and must be taken off before it is destroyed,
        // or the log manager would be left with a dangling pointer. The manager may be missing if
        // SetUp stopped early.
        if (ZE::g_logManager) ZE::g_logManager->removeListener(&luaOutput);
    }
    // A viewport of the camera on the window, in fractions of it.
    moxcViewport* makeViewport(const char* name, double left, double top, double width, double height, int zOrder) {
        // The viewport is created in the scene and the caller gets a borrowed pointer, which lets
        // a test change its colour or order later.
        auto* viewport = createIn<moxcViewport>(scene, MOX_CLASS_VIEWPORT);
        viewport->setName(name);
        viewport->setDimensions(left, top, width, height);
        viewport->setZOrder(zOrder);
        viewport->setCamera(camera);
        viewport->setRenderTarget(window);
        return viewport;
    }
    // Checks with python and OpenCV that the file is a picture of width x height of one colour.
    void expectPictureOf(const std::string& file, bool raw, int width, int height, int red, int green, int blue) {
        // A raw file must have exactly width * height * 3 bytes, 6144 for 64 x 32, before it is
        // reshaped. OpenCV gives blue first, so its channels are reversed to compare with red,
        // green, blue. The largest difference over the whole picture decides, so a single wrong
        // pixel fails, while a rounding step of 1 per channel is allowed.
        const std::string check =
            "import sys\n"
            "import numpy as np\n"
            "path, raw = sys.argv[1], sys.argv[2] == '1'\n"
            "w, h, colour = int(sys.argv[3]), int(sys.argv[4]), [int(v) for v in sys.argv[5:8]]\n"
            "if raw:\n"
            "    data = open(path, 'rb').read()\n"
            "    assert len(data) == w * h * 3, len(data)\n"
            "    rgb = np.frombuffer(data, np.uint8).reshape(h, w, 3)\n"
            "else:\n"
            "    import cv2\n"
            "    bgr = cv2.imread(path, cv2.IMREAD_COLOR)\n"
            "    assert bgr is not None and bgr.shape == (h, w, 3), None if bgr is None else bgr.shape\n"
            "    rgb = bgr[:, :, ::-1]\n"
            "worst = int(np.abs(rgb.astype(int) - np.array(colour)).max())\n"
            "assert worst <= 1, (worst, rgb[0, 0].tolist(), colour)\n";
        ZE::test::writeWholeFile(folder.file("check.py"), check);
        // The paths are quoted for the shell, and standard error is joined to the output so that
        // Python's assertion text, with the worst difference and the first pixel, appears in the
        // failure message.
        const ZE::test::CommandResult result = ZE::test::runCommand(
            "/usr/bin/python3 " + ZE::test::shellQuote(folder.file("check.py")) + " " + ZE::test::shellQuote(file) +
            (raw ? " 1 " : " 0 ") + std::to_string(width) + " " + std::to_string(height) + " " +
            std::to_string(red) + " " + std::to_string(green) + " " + std::to_string(blue) + " 2>&1");
        EXPECT_EQ(0, result.exitCode) << file << ": " << result.output;
    }
    // Only puts single quotes around the text and escapes nothing, so it suits plain paths without
    // quotes or backslashes.
    std::string luaString(const std::string& text) { return "'" + text + "'"; }

    // Members are destroyed in reverse order, so the world goes first, while the temporary folder,
    // the Lua listener and this log capture still exist.
    ZE::test::LogCapture log;
    ZE::test::RecordingListener luaOutput;
    ZE::test::ScopedTempDir folder;
    std::unique_ptr<test::WindowWorld> world;
    // These pointers lead into the world and, for L, into the Lua manager; they stay null when
    // SetUp ends early.
    moxcScene* scene = nullptr;
    moxcRenderWindow* window = nullptr;
    moxcCamera* camera = nullptr;
    moxcRenderTexture* texture = nullptr;
    lua_State* L = nullptr;
};

// Adds a viewport from Lua and checks in the engine that it is connected to the right camera and
// window and covers the whole target.
TEST_F(LuaRenderTargetInWindow, AddedViewportShowsTheCameraOverTheWholeTarget) {
    // The global v made by the first case is used by the third. The extra parentheses around gsub
    // drop its second result, the number of replacements. With one viewport present, the indices 1
    // and -1 both give a null viewport and no error.
    test::runCases(L, {
               {"v = win:addViewport(cam) return (tostring(v):gsub(' .*', ''))", "Viewport"},
               {"return win:getViewportCount()", "1"},
               {"return win:getViewport(0):getName() == v:getName()", "true"},
               {"return tostring(win:getViewport(1):isNull()) .. ' ' .. tostring(win:getViewport(-1):isNull())",
                "true true"},
           });
    // Asserted, because the pointer fetched next is used without a check.
    ASSERT_EQ(1, window->getViewportCount());
    moxcViewport* viewport = window->getViewport(0);
    EXPECT_EQ(camera, viewport->getCamera());
    EXPECT_EQ(window, viewport->getRenderTarget());
    EXPECT_TRUE(viewport->getEnabled());
    EXPECT_TRUE(window->hasListener());
    // The values start at -1, so an output that getDimensions left untouched could not pass for
    // the expected 0 or 1.
    double left = -1, top = -1, width = -1, height = -1;
    viewport->getDimensions(left, top, width, height);
    EXPECT_EQ(0.0, left);
    EXPECT_EQ(0.0, top);
    EXPECT_EQ(1.0, width);
    EXPECT_EQ(1.0, height);

    // A disabled viewport leaves the list.
    ASSERT_EQ(0, viewport->setEnabled(false));
    // With its only viewport disabled, the window counts none and index 0 gives a null viewport.
    test::runCases(L, {{"return fmt(win:getViewportCount(), win:getViewport(0):isNull())", "0 true"}});
}

// In the window of 800 x 600, a covers x 0 to 400 and y 0 to 300, while b and c both cover x 200
// to 600 and y 150 to 450. Where they overlap the higher z-order wins, and between equals the one
// added later.
TEST_F(LuaRenderTargetInWindow, PickedViewportIsTheHighestZOrderUnderThePoint) {
    makeViewport("a", 0.0, 0.0, 0.5, 0.5, 0);
    moxcViewport* b = makeViewport("b", 0.25, 0.25, 0.5, 0.5, 1);
    makeViewport("c", 0.25, 0.25, 0.5, 0.5, 1);
    ASSERT_EQ(3, window->getViewportCount());
    // Turns a pick into a name, with 'none' for the null viewport that a miss returns, so the
    // cases can compare plain strings.
    ASSERT_EQ("nil", ZE::test::runChunk(L, "function pick(x, y) local v = win:pickViewport(x, y) "
                                           "return v:isNull() and 'none' or v:getName() end"));
    // The point (400, 100) lies above b and c, so only a can answer for its right edge. At (300,
    // 200) the three overlap and c wins the tie with b at z-order 1. Fractions are accepted, and
    // points outside the viewports or left of the window find nothing.
    test::runCases(L, {
               {"return pick(0, 0)", "a"},
               {"return pick(100, 100)", "a"},
               {"return pick(400, 100)", "a"},  // a's right edge belongs to it
               {"return pick(300, 200)", "c"},  // b and c equal: the later one
               {"return pick(400.4, 299.6)", "c"},
               {"return pick(700, 500)", "none"},
               {"return pick(-1, 10)", "none"},
           });
    // Raising b to 5 breaks the tie in its favour, so the order is read at the time of the pick;
    // the point that only a covers must not change.
    b->setZOrder(5);
    test::runCases(L, {{"return pick(300, 200)", "b"}, {"return pick(100, 100)", "a"}});
}

// The texture obtained from a render texture must be a full Texture object for Lua, usable where
// other textures are.
TEST_F(LuaRenderTargetInWindow, TextureOfARenderTextureCanBeAViewportsBackground) {
    ASSERT_NE(nullptr, texture->getTexture());
    // Comparing metatables shows that the result is of class Texture. After a garbage collection
    // the render texture must still deliver the same texture by name. Setting an empty Texture is
    // a valid call that returns 0 and takes the background away.
    test::runCases(L, {
               {"t = tex:getTexture() return t:getName() .. ' ' .. tostring(getmetatable(t) == "
                "getmetatable(Texture()))",
                texture->getTexture()->getName() + " true"},
               {"collectgarbage() return tex:getTexture():getName()", texture->getTexture()->getName()},
               {"v = win:addViewport(cam) return fmt(v:setBackgroundTexture(t))", "0"},
               {"return fmt(v:setBackgroundTexture(Texture()))", "0"},
           });
    ASSERT_EQ(1, window->getViewportCount());
    // Confirms in the engine that the second call removed the background set by the first.
    EXPECT_EQ(nullptr, window->getViewport(0)->getBackgroundTexture());
}

TEST_F(LuaRenderTargetInWindow, MetricsOfWindowAndTexture) {
    unsigned int width = 0, height = 0, depth = 0, textureWidth = 0, textureHeight = 0, textureDepth = 0;
    int left = 0, top = 0;
    // Position and colour depth depend on the display, so the expected values are read from the
    // engine; only the requested sizes are fixed numbers.
    window->getMetrics(width, height, depth, left, top);
    texture->getMetrics(textureWidth, textureHeight, textureDepth);
    ASSERT_EQ(800u, width);
    ASSERT_EQ(64u, textureWidth);
    EXPECT_EQ(static_cast<unsigned int>(window->getColourDepth()), depth);
    // The window's width, height and depth form the whole answer through a RenderTarget and the
    // first three of the window's own five values.
    const std::string windowMetrics = std::to_string(width) + " " + std::to_string(height) + " " +
                                      std::to_string(depth);
    // The parentheses around the cursor call cut it down to its first result, the code 0, because
    // the coordinates depend on where the pointer happens to be.
    test::runCases(L, {
               {"return fmt(win:getMetrics())",
                windowMetrics + " " + std::to_string(left) + " " + std::to_string(top)},
               {"return fmt(RenderTarget(win):getMetrics())", windowMetrics},
               {"return fmt(tex:getMetrics())", "64 32 " + std::to_string(textureDepth)},
               // The mouse answers where the pointer is in the window.
               {"return (win:getLocalCursorCoordinates())", "0"},
               {"return select('#', win:getStatistics())", "3"},
           });
}

// Dumps a texture of one known colour and then uses a second colour to tell whether a redraw took
// place.
TEST_F(LuaRenderTargetInWindow, DumpsWriteThePictureAfterAutomaticAndManualUpdates) {
    test::runCases(L, {{"return tex:addViewport(cam):isNull()", "false"}});
    ASSERT_EQ(1, texture->getViewportCount());
    moxcViewport* viewport = texture->getViewport(0);
    // In bytes the colour is 0.2 * 255 = 51, 0.4 * 255 = 102 and 0.6 * 255 = 153, the numbers the
    // pictures are checked for.
    viewport->setBackgroundColour(0.2f, 0.4f, 0.6f, 1.0f);
    // Automatic update is still on, so an ordinary frame is enough to draw the texture before it
    // is dumped.
    world->renderOneFrame();

    // The ending of the name decides the format: .raw and no ending both give bare RGB bytes, .png
    // gives an image file.
    const std::string raw = folder.file("shot.raw");
    const std::string bare = folder.file("shot");
    const std::string png = folder.file("shot.png");
    test::runCases(L, {
               {"return tex:dump(" + luaString(raw) + ")", "0"},
               {"return tex:dump(" + luaString(bare) + ", false)", "0"},
               {"return tex:dump(" + luaString(png) + ", true)", "0"},
           });
    expectPictureOf(raw, true, 64, 32, 51, 102, 153);
    expectPictureOf(bare, true, 64, 32, 51, 102, 153);
    expectPictureOf(png, false, 64, 32, 51, 102, 153);

    // Without automatic update a frame leaves the texture; update draws it now.
    test::runCases(L, {{"tex:setAutoUpdate(false)", "nil"}});
    // The background is red now, but with automatic update off the frame must not reach the
    // texture, so the next dump still shows 51, 102, 153. Only the explicit update brings 255, 0,
    // 0.
    viewport->setBackgroundColour(1.0f, 0.0f, 0.0f, 1.0f);
    world->renderOneFrame();
    test::runCases(L, {{"return tex:dump(" + luaString(raw) + ")", "0"}});
    expectPictureOf(raw, true, 64, 32, 51, 102, 153);
    test::runCases(L, {{"tex:update() return tex:dump(" + luaString(raw) + ")", "0"}});
    expectPictureOf(raw, true, 64, 32, 255, 0, 0);

    // A dump that cannot be written reports it.
    test::runCases(L, {{"return tex:dump(" + luaString(folder.file("none/shot.raw")) + ")", std::to_string(ZE::ZE_IO_ERROR)}});
}

// Covers a dump of the window itself and the way a file name without a folder is resolved.
TEST_F(LuaRenderTargetInWindow, WindowDumpsAndRelativeFileNames) {
    // The viewport fills the window, so the picture has a single colour and can be checked like
    // the texture's.
    moxcViewport* viewport = makeViewport("all", 0.0, 0.0, 1.0, 1.0, 0);
    viewport->setBackgroundColour(0.0f, 1.0f, 0.0f, 1.0f);
    world->renderOneFrame();
    const std::string back = folder.file("back.raw");
    test::runCases(L, {{"return win:dump(" + luaString(back) + ")", "0"}});
    expectPictureOf(back, true, 800, 600, 0, 255, 0);

    // A relative name is taken from the running script's folder.
    ASSERT_EQ(0, ZE::createFolderTree(ZE::utf8ToWide(folder.file("scripts"))));
    auto* script = dynamic_cast<moxcScript*>(scene->createObject(MOX_CLASS_SCRIPT));
    ASSERT_NE(nullptr, script);
    // Only the folder of this path matters here; turn.lua itself is not written, as the script is
    // not run.
    script->setResource(ZE::utf8ToWide(folder.file("scripts/turn.lua")));
    moxsCurrentScript* running = getCurrentScriptRecord();
    ASSERT_NE(nullptr, running);
    // Puts the script in the record by hand, so the chunk below counts as being run by it and
    // relative names start from its folder.
    running->script = script;
    test::runCases(L, {{"return tex:addViewport(cam):isNull()", "false"}});
    texture->getViewport(0)->setBackgroundColour(0.0f, 0.0f, 1.0f, 1.0f);
    world->renderOneFrame();
    test::runCases(L, {{"return tex:dump('local.raw')", "0"}});
    // Cleared as soon as the dump is done, so the record does not keep pointing to the script
    // after the test.
    running->script = nullptr;
    // The file is looked for beside the script. The texture is blue while the window is green, so
    // a dump of the wrong target would be noticed.
    expectPictureOf(folder.file("scripts/local.raw"), true, 64, 32, 0, 0, 255);
}

TEST_F(LuaRenderTargetInWindow, BufferCountAndRecorderOfTheWindow) {
    Ogre::RenderSystem* system = Ogre::Root::getSingleton().getRenderSystem();
    // The expected buffer count depends on the render system: 2 if it offers hardware occlusion
    // queries, otherwise 0.
    const unsigned int bounded = system->getCapabilities()->hasCapability(Ogre::RSC_HWOCCLUSION) ? 2u : 0u;
    // The call goes through RenderTarget because the RenderTexture class does not offer
    // setBufferCount.
    test::runCases(L, {{"RenderTarget(tex):setBufferCount(2)", "nil"}});
    EXPECT_EQ(bounded, texture->getBufferCount());
    // Three updates are one more than the two buffers, so the first buffer comes round again.
    // After that a negative count is taken as 0.
    test::runCases(L, {{"tex:update() tex:update() tex:update()", "nil"}});
    test::runCases(L, {{"RenderTarget(tex):setBufferCount(-3)", "nil"}});
    EXPECT_EQ(0u, texture->getBufferCount());

    // The recorder is made for the window's picture size.
    setGlobalString(L, "f", folder.file("window.avi"));
    test::runCases(L, {{"return RenderTarget(win):setVideoRecordConfigWMV(f, 1)", "0"}});
    // The form used above names no size, so the recorder has to take the window's 800 x 600; the
    // zeros would show if nothing had been filled in.
    int width = 0, height = 0;
    window->getVideoRecordImageSize(width, height);
    EXPECT_EQ(800, width);
    EXPECT_EQ(600, height);
}

}  // namespace
}  // namespace MOX
