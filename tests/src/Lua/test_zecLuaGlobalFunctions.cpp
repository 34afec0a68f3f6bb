// The global functions of scripts used from Lua chunks: scenes, the running
// script and the managers, the log, rotations against closed forms and Ogre,
// the window, cursor and splash screen, machine facts, folders, the registry
// file and the devices, each with its exact misuse texts.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <OgreMatrix3.h>
#include <OgreQuaternion.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Coeur/Platform/zePlatformWindow.h"
#include "Coeur/SplashScreen/zeSplashScreen.h"
#include "Coeur/System/zeSystemInfo.h"
#include "Coeur/System/zeSystemManager.h"
#include "moxLuaTestWorld.h"
#include "src/Lua/moxLuaScript.h"
#include "src/Lua/zecLuaBindingComponentInterface.h"
#include "src/Lua/zecLuaBindingEventManager.h"
#include "src/Objects/moxObject3D.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxTestObjects.h"
#include "src/moxComponentComManager.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"
#include "zeLuaTestFormat.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace {

using ZE::test::failure;

using Case = test::LuaCase;

// Each test gets its own prepared Lua state L and drives the bindings the way a script would, by
// running chunk text and comparing the returned text. The inherited run() takes tables of chunk
// and expected result, where failure() builds the text expected from a refused call. Numbers pass
// through the Lua function fmt, so expected values are written as rounded text rather than
// compared bit by bit.
class LuaGlobalsTest : public test::LuaStateTest {
protected:
    // The base must run first, since fmt is defined inside the state it prepares. The 5 is the
    // number of significant digits: sin 45 degrees comes out as 0.70711.
    void SetUp() override {
        LuaStateTest::SetUp();
        ZE::test::defineLuaFormat(L, 5, 1e-4);
    }
    // A chunk that returns nothing yields "nil", which is why set-up chunks are checked against
    // that text: an error in them would give a different one.
    std::string chunk(const std::string& text) { return ZE::test::runChunk(L, text); }
    // The binding of class T held by a global, or null.
    template <class T>
    T* globalBinding(const char* name) {
        // The get pushes one value and the pop removes it, so the stack keeps its height. The
        // global still refers to the value after the pop, so the collector cannot take the binding
        // while the test uses the pointer.
        lua_getglobal(L, name);
        T* binding = ZE::getArgumentBinding<T>(L, -1);
        lua_pop(L, 1);
        return binding;
    }
};

// Reading an undefined global in Lua gives nil, not an error, so a missing function shows up as
// "nil" against "function", with its name in the message.
TEST_F(LuaGlobalsTest, EveryFunctionIsRegistered) {
    const char* const names[] = {
        "getScene", "getSceneCount", "getCurrentScene", "getCurrentScript", "getCurrentScriptOwner",
        "getEventManager", "getInputManager", "getWebInterface", "getComponentInterface", "LOG", "quat2Euler",
        "euler2Quat", "slerp",
        "setFullscreenMode", "isFullScreen", "showCursor", "getOSLanguage", "getOSType", "getOSDescription",
        "computeMACAddress", "computeMACAddressAsString", "showSplashScreen", "hideSplashScreen", "isWeb",
        "getScreenResolution", "getScreenAspectRatio", "getTempDirectory", "getScriptDirectory",
        "getUserAppDataDirectory", "getUserDocDirectory", "getUserVideoDirectory", "getUserMusicDirectory",
        "getUserImageDirectory", "convertStringToUTF8", "getRegistryKey", "isPlayerActive",
        "isCompassDeviceAvailable", "isAccelerometerDeviceAvailable", "isGPSDeviceAvailable",
        "isTouchScreenDeviceAvailable", "startTextDownload", "getTextDownloadStatus", "getDownloadedText",
        "startRemoteUpdate", "stopRemoteUpdate", "getRemoteUpdateStatus",
    };
    for (const char* name : names) EXPECT_EQ("function", chunk(std::string("return type(") + name + ")")) << name;
}

TEST_F(LuaGlobalsTest, ScenesAndManagers) {
    // The world holds one scene, so 0 is the only valid index. A numeric string converts and a
    // fraction is cut, so '0' and 0.9 both reach scene 0. An index out of range, here 1 or -1,
    // returns a binding whose isNull() is true instead of raising an error, while 'first' and a
    // table are refused by type. No script runs during a plain chunk, hence the null script and
    // owner and the empty folder.
    run({
        {"return getSceneCount()", "1"},
        {"return getScene(0):getName() .. ' ' .. tostring(getScene(0):isNull())", "scene_0 false"},
        {"return tostring(getScene('0'):isNull()) .. ' ' .. tostring(getScene(0.9):isNull())", "false false"},
        {"return tostring(getScene(getSceneCount()):isNull()) .. ' ' .. tostring(getScene(-1):isNull())",
         "true true"},
        {"return getCurrentScene():getName()", "scene_0"},
        {"return tostring(getCurrentScript():isNull()) .. ' ' .. tostring(getCurrentScriptOwner():isNull())",
         "true true"},
        {"return getScriptDirectory()", ""},
        {"return getScene()", failure("Invalid parameter number in getScene")},
        {"return getScene(0, 1)", failure("Invalid parameter number in getScene")},
        {"return getScene('first')", failure("Invalid parameter type in getScene")},
        {"return getScene({})", failure("Invalid parameter type in getScene")},
        {"return getSceneCount(1)", failure("Invalid parameter number in getSceneCount")},
        {"return getCurrentScene(1)", failure("Invalid parameter number in getCurrentScene")},
        {"return getCurrentScript(1)", failure("Invalid parameter number in getCurrentScript")},
        {"return getCurrentScriptOwner(1)", failure("Invalid parameter number in getCurrentScriptOwner")},
        {"return getEventManager(1)", failure("Invalid parameter number in getEventManager")},
        {"return getComponentInterface(1)", failure("Invalid parameter number in getComponentInterface")},
    });
    // The bindings are kept in globals so that they outlive the chunk and can be looked at from
    // C++.
    ASSERT_EQ("nil", chunk("events = getEventManager() channel = getComponentInterface()"));
    const auto* events = globalBinding<zecLuaBindingEventManager>("events");
    ASSERT_NE(nullptr, events);
    // Comparing pointers shows that the script gets the context's own manager, not merely one of
    // the same type.
    EXPECT_EQ(m_world.context()->getEventManager(), events->manager());
    const auto* channel = globalBinding<zecLuaBindingComponentInterface>("channel");
    ASSERT_NE(nullptr, channel);
    EXPECT_EQ(getComponentChannel(), channel->holder());
    // Each call builds a new binding.
    EXPECT_EQ("false", chunk("return rawequal(getEventManager(), getEventManager())"));
}

// Scripts of the scene run for one turn each: what they saw of themselves.
TEST_F(LuaGlobalsTest, TheRunningScriptItsOwnerAndItsFolder) {
    ZE::test::ScopedTempDir folder;
    // The script writes what it sees into the global seen during its own turn, because the answers
    // exist only while it runs. The parts are its name, whether the owner is null, the owner's
    // name and the folder. The and/or form gives '-' for a null owner, so getName() is not called
    // on it.
    const std::string text =
        "seen = getCurrentScript():getName() .. ' ' .. tostring(getCurrentScriptOwner():isNull()) .. ' ' .. "
        "(getCurrentScriptOwner():isNull() and '-' or getCurrentScriptOwner():getName()) .. ' ' .. "
        "getScriptDirectory()";
    ZE::test::writeWholeFile(folder.file("look.lua"), text);
    moxcScene* scene = m_world.scene();
    auto* box = dynamic_cast<moxcObject3D*>(scene->createObject(MOX_CLASS_OBJECT3D));
    ASSERT_NE(nullptr, box);
    box->setName("box");
    struct Run {
        const char* name;
        moxcObject* attachedTo;
        std::string seen;
    };
    // Canonical resolves symbolic links in the temporary path, so the expected text matches a
    // resolved folder; the closing slash is part of the expected result.
    const std::string directory = std::filesystem::canonical(folder.path()).string() + "/";
    // Both runs load the same file and differ only in the owner. The first expects "loose true - "
    // and the folder, the second "held false box " and the folder.
    const Run runs[] = {
        {"loose", nullptr, "loose true - " + directory},
        {"held", box, "held false box " + directory},
    };
    for (const Run& r : runs) {
        auto* script = dynamic_cast<zecLuaScript*>(scene->createObject(zecLuaScript::classId()));
        ASSERT_NE(nullptr, script);
        script->setName(r.name);
        // Attaching comes before runNow(), since the script asks for its owner during that run.
        if (r.attachedTo != nullptr) r.attachedTo->attachScript(script);
        ASSERT_EQ(0, script->setResource(folder.wfile("look.lua")));
        EXPECT_EQ(0, script->runNow());
        // The scripts share one Lua state with chunk(), so seen must be read here, before the next
        // run overwrites it.
        EXPECT_EQ(r.seen, chunk("return seen")) << r.name;
    }
    // Once the turn is over no script is current, and the folder is empty again.
    EXPECT_EQ("", chunk("return getScriptDirectory()"));
}

TEST_F(LuaGlobalsTest, LogWritesThePlainTextOnce) {
    // Texts with percent signs show that the message is not used as a printf format: as one, "%s
    // %d" would read arguments that were not passed and "%%n" would shrink to "%n".
    const char* const texts[] = {"100% done", "%s %d %%n", "plain"};
    for (const char* text : texts) {
        // Emptying the listener on each pass ties the count of one below to this text alone.
        m_log.listener.clear();
        EXPECT_EQ("nil", chunk(std::string("LOG('") + text + "')"));
        const std::vector<ZE::test::LoggedCall> calls = m_log.listener.calls();
        // An assertion that stops the test, because calls[0] is read next and an empty list would
        // make that undefined.
        ASSERT_EQ(1u, calls.size()) << text;
        EXPECT_EQ(ZE::test::LoggedCall::TEXT, calls[0].kind);
        EXPECT_EQ(0, calls[0].module);
        EXPECT_EQ(text, calls[0].message);
    }
    m_log.listener.clear();
    run({
        {"LOG(12)", "nil"},
        {"LOG()", failure("Invalid parameter number in LOG")},
        {"LOG('a', 'b')", failure("Invalid parameter number in LOG")},
        {"LOG({})", failure("Invalid parameter type in LOG")},
    });
    // LOG(12) logs the number as text. The list holds nothing else, so the three refused calls
    // logged no message of their own.
    EXPECT_EQ(std::vector<std::string>{"12"}, m_log.listener.messages());
}

// Closed forms in Lua: the quaternion of a turn about an axis, the Hamilton
// product, and the YXZ composition Ry(y) Rx(x) Rz(z); signs made w >= 0.
const char kRotationHelpers[] =
    "function axis(ax, ay, az, degrees) local h = math.rad(degrees) / 2 local s = math.sin(h) "
    "  return {ax * s, ay * s, az * s, math.cos(h)} end "
    "function mul(p, q) return {p[4]*q[1] + p[1]*q[4] + p[2]*q[3] - p[3]*q[2], "
    "  p[4]*q[2] - p[1]*q[3] + p[2]*q[4] + p[3]*q[1], p[4]*q[3] + p[1]*q[2] - p[2]*q[1] + p[3]*q[4], "
    "  p[4]*q[4] - p[1]*q[1] - p[2]*q[2] - p[3]*q[3]} end "
    "function positive(x, y, z, w) if w < 0 then return fmt(-x, -y, -z, -w) end return fmt(x, y, z, w) end "
    "function yxz(x, y, z) return positive(unpack(mul(mul(axis(0, 1, 0, y), axis(1, 0, 0, x)), axis(0, 0, 1, z)))) end "
    "function Q(t) return Quaternion(t[1], t[2], t[3], t[4]) end "
    "function same(a, b) if a == b then return 'same' end return a .. ' vs ' .. b end";

TEST_F(LuaGlobalsTest, EulerAnglesInOgresOrder) {
    // Helpers live in the test's own Lua state, so each test that needs them defines them again.
    // They call fmt by its global name, so they use whichever fmt is defined at the time of the
    // call.
    ASSERT_EQ("nil", chunk(kRotationHelpers));
    // Angles are in degrees, in the order x, y, z, and numeric strings convert. For (0, 90, 0) the
    // half angle is 45 degrees, so y and w are both 0.70711. Comparisons with yxz() pass through
    // positive() because q and -q are the same rotation and either sign may come back. The round
    // trips keep x strictly between -90 and 90, here 80 and -45; at 90 degrees the y and z turns
    // would share an axis and the three angles would no longer be unique.
    run({
        {"return fmt(quat2Euler(Quaternion()))", "0 0 0"},
        {"local q = Quaternion() euler2Quat(0, 90, 0, q) return fmt(q:get())", "0 0.70711 0 0.70711"},
        {"local q = Quaternion() euler2Quat('10', '20', '30', q) return same(positive(q:get()), yxz(10, 20, 30))",
         "same"},
        {"local q = Quaternion() euler2Quat(-45, 120, -170, q) return same(positive(q:get()), yxz(-45, 120, -170))",
         "same"},
        {"local q = Quaternion() euler2Quat(80, -30, 15, q) return fmt(quat2Euler(q))", "80 -30 15"},
        {"local q = Quaternion() euler2Quat(-45, 120, -170, q) return fmt(quat2Euler(q))", "-45 120 -170"},
        {"return fmt(quat2Euler(Q(axis(0, 0, 1, 60))))", "0 0 60"},
        {"return quat2Euler()", failure("Invalid parameter number in function quat2Euler")},
        {"return quat2Euler(Quaternion(), 1)", failure("Invalid parameter number in function quat2Euler")},
        {"return quat2Euler(Vector3())",
         failure("Invalid parameter in function quat2Euler, 1st parameter must be a quaternion")},
        {"return quat2Euler(1)",
         failure("Invalid parameter in function quat2Euler, 1st parameter must be a quaternion")},
        {"euler2Quat(1, 2, 3)", failure("Invalid parameter number in function euler2Quat")},
        {"euler2Quat(1, 2, 3, Quaternion(), 5)", failure("Invalid parameter number in function euler2Quat")},
        {"euler2Quat(1, 'y', 3, Quaternion())",
         failure("Error in function euler2Quat parameters : parameters 1, 2 and 3 must be numbers")},
        {"euler2Quat(1, 2, 3, getCurrentScene())",
         failure("Invalid parameter in function euler2Quat, 4th parameters must be a quaternion")},
        // A value of another class is refused, not written.
        {"local v = Vector3(1, 2, 3) pcall(euler2Quat, 0, 90, 0, v) return fmt(v:get())", "1 2 3"},
    });
    // Any quaternion, not only the ones built from angles: Ogre's own decomposition.
    ASSERT_EQ("nil", chunk("ex, ey, ez = quat2Euler(Quaternion(0.1, 0.7, -0.3, 0.64))"));
    Ogre::Matrix3 rotation;
    // Ogre's constructor takes w first, while the Lua Quaternion takes it last, so 0.64 moves from
    // the end to the front.
    Ogre::Quaternion(0.64f, 0.1f, 0.7f, -0.3f).ToRotationMatrix(rotation);
    Ogre::Radian yaw, pitch, roll;
    // Ogre hands the angles back in the order of its composition, Y then X then Z. The expected
    // array puts pitch first, then yaw and roll, to match the x, y, z order of quat2Euler.
    rotation.ToEulerAnglesYXZ(yaw, pitch, roll);
    const double expected[] = {pitch.valueDegrees(), yaw.valueDegrees(), roll.valueDegrees()};
    const char* const globals[] = {"ex", "ey", "ez"};
    for (int i = 0; i < 3; ++i) {
        lua_getglobal(L, globals[i]);
        // Reading the globals as numbers skips the rounding of fmt, which allows a tolerance as
        // small as 1e-9 degrees.
        EXPECT_NEAR(expected[i], lua_tonumber(L, -1), 1e-9) << globals[i];
        lua_pop(L, 1);
    }
}

TEST_F(LuaGlobalsTest, SlerpTakesTheShortWayAndItsEnds) {
    // Replaces the five-digit fmt from SetUp with a six-digit one for this test's state.
    ZE::test::defineLuaFormat(L, 6, 5e-7);
    ASSERT_EQ("nil", chunk(kRotationHelpers));
    // S() fills its output with nines first, so a slerp that left it untouched would show "9 9 9
    // 9" instead of passing by chance. A() gives the expected quaternion straight from an axis and
    // an angle in degrees.
    ASSERT_EQ("nil", chunk("function S(q1, q2, t) local out = Quaternion(9, 9, 9, 9) slerp(q1, q2, t, out) "
                           "return fmt(out:get()) end "
                           "q = Q(axis(0, 1, 0, 70)) minusQ = -q "
                           "turn = Q(axis(0, 0, 1, 90)) "
                           "function A(ax, ay, az, d) return fmt(unpack(axis(ax, ay, az, d))) end"));
    // Interpolation is linear in the angle: halfway to a 90 degree turn is 45, and 0.75 of the way
    // from 30 to 150 is 30 + 0.75 * 120 = 120. With -turn the dot product with the identity is
    // negative, about -0.707, so the path goes to turn instead and a quarter of it is 22.5
    // degrees, not a part of the long way round. A t at or beyond an end, such as -0.5 or 1.5,
    // gives that end without extrapolating.
    run({
        // q and -q: c turns to 1 and the linear branch gives q.
        {"return same(S(q, minusQ, 0.5), fmt(q:get()))", "same"},
        {"return same(S(Quaternion(), turn, 0.5), A(0, 0, 1, 45))", "same"},
        {"return same(S(Quaternion(), -turn, 0.25), A(0, 0, 1, 22.5))", "same"},
        {"return same(S(Q(axis(1, 0, 0, 30)), Q(axis(1, 0, 0, 150)), 0.75), A(1, 0, 0, 120))", "same"},
        // The ends are the inputs as given, the second one even when opposite.
        {"return same(S(q, turn, 0), fmt(q:get())) .. ' ' .. same(S(q, turn, -0.5), fmt(q:get()))", "same same"},
        {"return same(S(q, minusQ, 1), fmt(minusQ:get())) .. ' ' .. same(S(q, turn, 1.5), fmt(turn:get()))",
         "same same"},
        // Nearly equal: the straight line between the components, not normalised.
        {"return S(Quaternion(0, 0, 0, 2), Quaternion(0, 0, 0, 1), 0.5)", "0 0 0 1.5"},
        {"return S(Quaternion(0, 0, 0, 1), Quaternion(0.02, 0, 0, 1), 0.5)", "0.01 0 0 1"},
        // The output may be an input.
        {"local a = Quaternion() slerp(a, turn, 0.5, a) return same(fmt(a:get()), A(0, 0, 1, 45))", "same"},
        {"slerp(q, q, 0.5)", failure("Invalid parameter number in function slerp")},
        {"slerp(q, q, 0.5, q, q)", failure("Invalid parameter number in function slerp")},
        {"slerp(q, Vector3(), 0.5, q)", failure("Invalid parameter in function slerp")},
        {"slerp(q, q, 'half', q)", failure("Invalid parameter in function slerp")},
        {"slerp(q, q, 0.5, {})", failure("Invalid parameter in function slerp")},
        {"slerp(getCurrentScene(), q, 0.5, q)", failure("Invalid parameter in function slerp")},
    });
}

TEST_F(LuaGlobalsTest, WindowCursorAndSplashScreen) {
    moxcContext* context = m_world.context();
    // The rows share one context and run in order. Argument checks differ by function:
    // isFullScreen ignores extra arguments, setFullscreenMode wants exactly one boolean, and
    // showCursor accepts none or one boolean, refuses a single number, yet accepts the pair (1,
    // 2).
    run({
        {"return isFullScreen()", "false"},
        {"return setFullscreenMode(false)", "0"},
        // No render window to show full screen.
        {"return setFullscreenMode(true) < 0", "true"},
        {"return isFullScreen(1)", "false"},
        {"return setFullscreenMode()", failure("Invalid parameter number in function setFullScreenMode")},
        {"return setFullscreenMode(true, 1)", failure("Invalid parameter number in function setFullScreenMode")},
        {"return setFullscreenMode(1)", failure("Invalid parameter in function setFullScreenMode")},
        {"showCursor() showCursor(false) showCursor(true) showCursor(1, 2)", "nil"},
        {"showCursor(1)", failure("Invalid parameter in function showCursor")},
        // No window to show a splash over: not shown (false); hiding with none
        // shown succeeds (true).
        {"return showSplashScreen()", "false"},
        {"return hideSplashScreen()", "true"},
        {"return showSplashScreen(1)", failure("Invalid signature in showSplashScreen : there should be no parameter")},
        {"return hideSplashScreen(1)", failure("Invalid signature in hideSplashScreen : there should be no parameter")},
        {"return isWeb()", "false"},
    });
    // isWeb() reports the context's hosted flag, so it turns true here without any other change.
    // The flag is put back before the remaining checks.
    context->setHosted(true);
    EXPECT_EQ("true", chunk("showCursor(false) return isWeb()"));
    context->setHosted(false);
    // The failed setFullscreenMode(true) above must not have left the context marked as full
    // screen.
    EXPECT_FALSE(context->isFullScreen());

    int width = 0, height = 0;
    ZE::getScreenSize(width, height);
    EXPECT_EQ(std::to_string(width) + " " + std::to_string(height), chunk("return fmt(getScreenResolution())"));
    char ratio[32];
    // Uses the same five digits as fmt, so 1920 by 1080 gives 1.7778 on both sides. A height of
    // zero expects 0 instead of dividing by it.
    std::snprintf(ratio, sizeof ratio, "%.5g", height > 0 ? double(width) / height : 0.0);
    EXPECT_EQ(ratio, chunk("return fmt(getScreenAspectRatio())"));
}

TEST_F(LuaGlobalsTest, PlayerActivityNeedsTheSystemRecord) {
    // The error can be seen only while no system record exists. Another test in the same process
    // may already have acquired one, so this part is conditional.
    if (ZE::zecWindowsSystemManager::instance() == nullptr) {
        EXPECT_EQ(failure("Windows system manager not initalized"), chunk("return isPlayerActive()"));
    }
    ZE::zecWindowsSystemManager* system = ZE::zecWindowsSystemManager::acquire();
    // The record is reached through a static instance and can outlive this test, so its active
    // flag is saved here and restored at the end.
    const bool wasActive = system->isApplicationActive();
    system->setApplicationActive(true);
    EXPECT_EQ("true", chunk("return isPlayerActive()"));
    system->setApplicationActive(false);
    EXPECT_EQ("false", chunk("return isPlayerActive()"));
    system->setApplicationActive(wasActive);
}

TEST_F(LuaGlobalsTest, MachineFacts) {
    // The language is taken from the environment; fixing the locale to C makes the answer
    // "English" on any machine.
    ZE::test::ScopedEnv env("LC_ALL", "C");
    std::string mac;
    ZE::getMacAddressText(mac);
    // The machine's own values come from the same ZE functions, so no fixed address or system name
    // is written here. The six numbers of computeMACAddress, printed as two hex digits each and
    // joined with dashes, must equal the text form. In the conversion row, decimal 233 is the
    // Latin-1 byte for an accented e, which becomes the two UTF-8 bytes 195 and 169. A number
    // converts to its text, and arguments after the first are ignored.
    run({
        {"return getOSLanguage()", "English"},
        {"return getOSType()", std::to_string(ZE::getOperatingSystemId())},
        {"return getOSDescription()", ZE::getOperatingSystemName()},
        {"return select('#', computeMACAddress())", "6"},
        {"return string.format('%.2X-%.2X-%.2X-%.2X-%.2X-%.2X', computeMACAddress())", mac},
        {"return computeMACAddressAsString()", mac},
        {"return convertStringToUTF8('caf\\233') == 'caf\\195\\169'", "true"},
        {"return convertStringToUTF8(12, {})", "12"},
        {"return convertStringToUTF8()", failure("Invalid parameter number int function : convertStringToUTF8")},
        {"return convertStringToUTF8({})", failure("Invalid parameter type in convertStringToUTF8")},
        {"return tostring(isTouchScreenDeviceAvailable()) .. tostring(isAccelerometerDeviceAvailable()) .. "
         "tostring(isGPSDeviceAvailable()) .. tostring(isCompassDeviceAvailable(1))",
         "falsefalsefalsefalse"},
    });
}

TEST_F(LuaGlobalsTest, UserFoldersEndWithASeparator) {
    ZE::test::ScopedTempDir home;
    // Declared after the folder and so destroyed before it: the variables get their old values
    // back before the directory they point to goes away.
    ZE::test::ScopedEnv env;
    env.set("HOME", home.path().c_str());
    env.set("XDG_CONFIG_HOME", home.file("config").c_str());
    env.set("TMPDIR", home.file("tmp").c_str());
    // Temporary and application data folders follow their own variables, while the four media
    // folders are derived from HOME. Extra arguments are ignored, as the call with 1 shows.
    run({
        {"return getTempDirectory()", home.file("tmp") + "/"},
        {"return getUserAppDataDirectory()", home.file("config") + "/"},
        {"return getUserDocDirectory()", home.file("Documents") + "/"},
        {"return getUserVideoDirectory()", home.file("Videos") + "/"},
        {"return getUserMusicDirectory()", home.file("Music") + "/"},
        {"return getUserImageDirectory(1)", home.file("Pictures") + "/"},
    });
    // Nothing in this test creates the folder, so its existence shows that asking for the path
    // made it.
    EXPECT_TRUE(std::filesystem::is_directory(home.file("Pictures")));
}

TEST_F(LuaGlobalsTest, RegistryValuesFromTheUsersFile) {
    ZE::test::ScopedTempDir config;
    ZE::test::ScopedEnv env("XDG_CONFIG_HOME", config.path().c_str());
    std::filesystem::create_directory(config.file("Kelvra"));
    // A section name is the root key, a backslash and the path, and the entries under it are
    // name=value lines. The 300 character value is there to exceed the length that can be
    // returned.
    ZE::test::writeWholeFile(config.file("Kelvra/registry.ini"),
                             "[HKEY_LOCAL_MACHINE\\Software\\Kelvra]\nVersion=2.5\nLong=" + std::string(300, 'x') +
                                 "\n[HKEY_CURRENT_USER\\Software\\Kelvra\\7]\nLevel=3\n");
    // A value that cannot be delivered gives an empty string, not an error: a root key in the
    // wrong case, the 300 character value and a missing name all end that way. Only a wrong count
    // or type of arguments raises one. Backslashes are escaped twice, once for C++ and once for
    // Lua, so four in the source are one in the key path.
    run({
        {"return getRegistryKey('HKEY_LOCAL_MACHINE', 'Software\\\\Kelvra', 'Version')", "2.5"},
        {"return getRegistryKey('HKEY_CURRENT_USER', 'Software\\\\Kelvra\\\\' .. 7, 'Level')", "3"},
        {"return getRegistryKey('hkey_local_machine', 'Software\\\\Kelvra', 'Version')", ""},
        {"return getRegistryKey('HKEY_LOCAL_MACHINE', 'Software\\\\Kelvra', 'Long')", ""},
        {"return getRegistryKey('HKEY_LOCAL_MACHINE', 'Software\\\\Kelvra', 'Missing')", ""},
        {"return getRegistryKey('HKEY_LOCAL_MACHINE', 'Software\\\\Kelvra')", failure("Invalid signature in getRegistryKey")},
        {"return getRegistryKey('HKEY_LOCAL_MACHINE', 'Software', 'Version', 1)",
         failure("Invalid signature in getRegistryKey")},
        {"return getRegistryKey('HKEY_LOCAL_MACHINE', {}, 'Version')", failure("Invalid parameter type in getRegistryKey")},
        {"return getRegistryKey('HKEY_LOCAL_MACHINE', 'Software', nil)", failure("Invalid parameter type in getRegistryKey")},
    });
}

namespace zp = ZE::zePlatform;

// Kept at file scope because a window procedure is a plain function with no place for a pointer to
// the test.
std::vector<std::pair<std::uintptr_t, std::intptr_t>> g_userMessages;
// The procedure that was installed before the recorder, needed both to pass messages on and to put
// it back.
zp::zeWindowProc g_previousProc = nullptr;

std::intptr_t recordUserMessages(zp::zeWindowHandle window, unsigned int message, std::uintptr_t wParam,
                                 std::intptr_t lParam) {
    // Only user messages are recorded, so paint, move and similar traffic cannot disturb the exact
    // comparison in the test.
    if (message == zp::ZE_WM_USER) g_userMessages.emplace_back(wParam, lParam);
    // Every message goes on to the earlier procedure, recorded or not, so the window keeps its
    // normal behaviour.
    return zp::callWindowProc(g_previousProc, window, message, wParam, lParam);
}

// A hosted player tells its window of every cursor change; a stand-alone one does not.
TEST(LuaGlobalsWindow, HostedCursorChangesAreToldToTheWindow) {
    KELVRA_SKIP_WITHOUT_DISPLAY();
    ZE::test::LogCapture log;
    test::WindowWorld world;
    ASSERT_TRUE(world.ok());
    // This test has no fixture, so it creates the Lua manager itself and releases it in the loop
    // at the end until no instance is left.
    ASSERT_EQ(0, moxcLuaManager::create());
    lua_State* L = moxcLuaManager::instance()->state();
    // File-scope state survives a repeated run of the test, so it is emptied before the recorder
    // is installed.
    g_userMessages.clear();
    g_previousProc = zp::setWindowProc(world.window(), &recordUserMessages);

    EXPECT_EQ("nil", ZE::test::runChunk(L, "showCursor(false)"));
    // Messages are pumped before the check; without this, an empty list could merely mean that
    // they were still queued.
    zp::pumpMessages();
    EXPECT_TRUE(g_userMessages.empty());

    world.context()->setHosted(true);
    EXPECT_EQ("nil", ZE::test::runChunk(L, "showCursor(false) showCursor(true, 'ignored')"));
    zp::pumpMessages();
    using Message = std::pair<std::uintptr_t, std::intptr_t>;
    // Hiding sends (200, 300) and showing sends (200, 350), in the order of the calls; comparing
    // whole lists also rules out extra messages. The outer parentheses keep the macro from
    // splitting its argument at the commas inside the braces.
    EXPECT_EQ((std::vector<Message>{{200, 300}, {200, 350}}), g_userMessages);
    // Over a window the splash shows (true), a second one is refused (false), and
    // hiding it succeeds (true).
    ZE::test::ScopedTempDir temp;
    ZE::test::writeWholeFile(temp.file("s.ssc"), "<splash><window width='40' height='30' show='true'/></splash>");
    // The configuration must be loaded before the chunk below, which shows the 40 by 30 splash it
    // describes.
    ASSERT_EQ(0, ZE::setSplashScreenConfig(temp.wfile("s.ssc"), nullptr));
    // Lua evaluates the calls from left to right, so the second show meets the splash of the
    // first, and the hide comes last.
    EXPECT_EQ("true false true",
              ZE::test::runChunk(L, "return tostring(showSplashScreen()) .. ' ' .. tostring(showSplashScreen()) .. ' ' "
                                    ".. tostring(hideSplashScreen())"));

    world.context()->setHosted(false);
    // The earlier procedure goes back while the window still exists, so messages sent during its
    // destruction no longer reach the recorder.
    zp::setWindowProc(world.window(), g_previousProc);
    while (moxcLuaManager::instance() != nullptr) moxcLuaManager::release();
}

}  // namespace
}  // namespace MOX
