// The bytes as the file of a scenario's Lua script: loaded by the "lua" file
// loader into a Lua script object of a fresh scene, then run for a few turns
// with a frame of the context between them. An input whose first byte is 0 is
// a call program instead (zeFuzzLuaCalls.h): the script run is the driver that
// calls the script plug-ins' classes as the rest of the bytes say; a first byte
// of 1 makes it a call program of the script module "Physics", one of 2 a
// program of object lifecycles, run after the loader loaded a scenario file of
// two scenes (objects of several classes, a scene file, a capture sound that
// fails) beside the script's own scene. Every input
// gets a Lua state of its own with the tracking, image and barcode plug-ins and
// physics started in it (closing the scenario releases them all). The scripts find a
// tiny tracker configuration and a looping file capture of a few small frames,
// made once at start, in the globals fuzzTrackerConfiguration and fuzzCapture,
// so that a tracking instance can really start. A script may loop for ever or grow
// without end, so this harness (and only it) bounds each input: a count hook
// raises once a budget of instructions is spent, and the state's allocator
// refuses to grow past a ceiling. The context renders: run under an X display.
#include <lua.hpp>

#include <cstdint>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "Coeur/Base/zeString.h"
#include "Coeur/Image/zeImage.h"
#include "Coeur/Platform/zePlatformWindow.h"
#include "Coeur/Video/zeVideoCapture.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "Coeur/Video/zeVideoManager.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "src/Lua/moxLuaManager.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Lua/moxLuaScript.h"
#include "src/Lua/zecLuaSceneWatch.h"
#include "src/ScriptPlugins/moxScriptPluginModules.h"
#include "src/moxContext.h"
#include "src/moxPhysicsModule.h"
#include "zeFuzzLuaCalls.h"
#include "zeFuzzPlayerWorld.h"
#include "zeFuzzSupport.h"

namespace {

const int kTurns = 4;
const int kHookInterval = 1000;          // instructions between two hook calls
const long kInstructionBudget = 2000;    // hook calls, so 2 million instructions per input
const long kMemoryCeiling = 64L << 20;   // bytes the state may grow by

// The bounds of the running input.
struct Bounds {
    long hookCalls = 0;
    long grown = 0;  // bytes allocated since the allocator was wrapped, less those freed
    lua_Alloc original = nullptr;
    void* originalData = nullptr;
};
Bounds g_bounds;

void budgetHook(lua_State* L, lua_Debug*) {
    if (--g_bounds.hookCalls > 0) return;
    // From now on every instruction of this coroutine raises, so a script that
    // catches the error with pcall cannot go on looping.
    lua_sethook(L, &budgetHook, LUA_MASKCOUNT, 1);
    luaL_error(L, "instruction budget spent");
}

void* boundedAlloc(void* data, void* block, size_t oldSize, size_t newSize) {
    auto* bounds = static_cast<Bounds*>(data);
    const long change = static_cast<long>(newSize) - static_cast<long>(block != nullptr ? oldSize : 0);
    // Lua 5.1 expects frees and shrinks to succeed.
    if (newSize > 0 && change > 0 && bounds->grown + change > kMemoryCeiling) return nullptr;
    void* result = bounds->original(bounds->originalData, block, oldSize, newSize);
    if (result != nullptr || newSize == 0) bounds->grown += change;
    return result;
}

using ZE::fuzz::zecPlayerWorld;

// What a tracking instance starts on: a tracker configuration with no target
// at 64 x 48, and a looping file capture of four frames of that size.
struct TrackingInputs {
    std::string configuration;
    int capture = -1;
};

TrackingInputs makeTrackingInputs(const zecPlayerWorld& world) {
    const int kWidth = 64, kHeight = 48, kFrames = 4;
    TrackingInputs inputs;
    ZE::zecTrackingContext::SetTrackerDataFolder(ZE::fuzz::tempPath(""));
    ZE::zecTrackingContext context;
    context.GetPreProcessingConfig()->ProcessingWidth = kWidth;
    context.GetPreProcessingConfig()->ProcessingHeight = kHeight;
    context.GetPreProcessingConfig()->VideoCapFile.clear();
    const std::wstring configuration = ZE::fuzz::tempPath("tracker.xml");
    if (!context.SaveConfigFile(configuration, true)) world.fail("the tracker configuration cannot be saved");
    inputs.configuration = ZE::wideToUtf8(configuration);

    for (int k = 0; k < kFrames; ++k) {
        cv::Mat frame(kHeight, kWidth, CV_8UC3);
        cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(256));
        const std::string name = "frame_000" + std::to_string(k) + ".png";
        if (!cv::imwrite(ZE::wideToUtf8(ZE::fuzz::tempPath(name)), frame)) world.fail("no capture frame");
    }
    ZE::zecVideoCaptureConfig capture;
    capture.file = ZE::fuzz::tempPath("frame_%04d.png");
    capture.deviceNumber = -1;
    capture.delay = 0;
    capture.frameBuffers = 4;
    capture.rate = 25.0f;
    capture.pixelFormat = ZE::pixelFormatFromName("BGR24");
    inputs.capture = ZE::openVideoCapture(&capture);
    if (inputs.capture < 0) world.fail("no file capture");
    ZE::getVideoCapture(inputs.capture)->rewindAtEnd();
    ZE::startVideoCapture(inputs.capture, 0);
    return inputs;
}

// What a lifecycle program starts from: a scenario of two scenes with objects
// of several classes, modules, a scene file with animated material bindings,
// and a capture sound the loader drops (there is no capture device); its path.
std::wstring makeLifecycleScenario() {
    const std::string set =
        "<scene version=\"0.2\"><materials><material name=\"skin\" template=\"BaseWhite\"/></materials>"
        "<nodes><node name=\"n\"><objects><light name=\"lamp\"/></objects></node></nodes>"
        "<tracks><track name=\"glow\"><key time=\"0\" value=\"1 1 0 1\"/><key time=\"1\" value=\"0 1 1 1\"/></track>"
        "<track name=\"shine\"><key time=\"0\" value=\"20\"/></track></tracks>"
        "<animations><animation name=\"spin\" loop=\"true\" length=\"1\">"
        "<bind target=\"skin\" attribute=\"emissive\" track=\"glow\"/>"
        "<bind target=\"skin\" attribute=\"shininess\" track=\"shine\"/>"
        "<bind target=\"lamp\" attribute=\"diffuse\" track=\"glow\"/></animation></animations></scene>";
    const std::string scenario =
        "<kelvra version=\"1\"><scene name=\"first\"><light name=\"sun\" type=\"directional\"/>"
        "<camera name=\"eye\"/><sound name=\"mic\" capture=\"true\"/><sound name=\"quiet\"/>"
        "<particles name=\"dust\"/><particlesfx name=\"smoke\"/><timer name=\"tick\"/>"
        "<module name=\"group\"><object3d name=\"mark\"/><light name=\"lamp\"/><sound name=\"inner\"/>"
        "<timeline name=\"line\"/></module><scenette name=\"set\" file=\"lifecycle_set.xml\"/></scene>"
        "<scene name=\"second\"><light name=\"sun\"/><sound name=\"mic\" capture=\"true\"/>"
        "<particles name=\"dust\"/><module name=\"group\"><text2d name=\"label\"/></module></scene></kelvra>";
    ZE::fuzz::writeInput("lifecycle_set.xml", reinterpret_cast<const uint8_t*>(set.data()), set.size());
    return ZE::fuzz::writeInput("lifecycle.dpd", reinterpret_cast<const uint8_t*>(scenario.data()), scenario.size());
}

// A scene and a Lua state with the bounds of a new input, the plug-ins and the
// tracking inputs' globals.
lua_State* startInput(const zecPlayerWorld& world, const TrackingInputs& tracking) {
    MOX::moxcContext* context = world.context();
    context->createScene();
    if (context->getCurrentScene() == nullptr) world.fail("no scene");
    if (MOX::moxcLuaManager::create() != 0) world.fail("no Lua manager");
    if (MOX::startTrackingModule() != 0 || MOX::startImageModule() != 0 || MOX::startBarcodeModule() != 0) {
        world.fail("the script plug-ins do not start");
    }
    if (MOX::startPhysicsModule() != 0) world.fail("physics does not start");
    lua_State* L = MOX::moxcLuaManager::instance()->state();
    lua_pushstring(L, tracking.configuration.c_str());
    lua_setglobal(L, "fuzzTrackerConfiguration");
    lua_pushnumber(L, tracking.capture);
    lua_setglobal(L, "fuzzCapture");
    g_bounds = Bounds();
    g_bounds.hookCalls = kInstructionBudget;
    g_bounds.original = lua_getallocf(L, &g_bounds.originalData);
    lua_setallocf(L, &boundedAlloc, &g_bounds);
    // Coroutines made from now on inherit the hook.
    lua_sethook(L, &budgetHook, LUA_MASKCOUNT, kHookInterval);
    return L;
}

// Closes the scenario, which releases the Lua manager, and its state with it,
// and stops the plug-ins and physics.
void endInput(const zecPlayerWorld& world) {
    world.context()->closeScenario();
    MOX::stopPhysicsModule();
    while (MOX::moxcLuaManager::instance() != nullptr) MOX::moxcLuaManager::release();
    if (MOX::trackingModuleUsers() != 0 || MOX::imageModuleUsers() != 0 || MOX::barcodeModuleUsers() != 0) {
        world.fail("closing the scenario leaves a script plug-in started");
    }
    ZE::zePlatform::pumpMessages();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zecPlayerWorld world("fuzz_lua_script", "Kelvra script fuzzing");
    static const TrackingInputs tracking = makeTrackingInputs(world);
    static const std::wstring lifecycleScenario = makeLifecycleScenario();
    std::wstring path;
    const bool lifecycle = size > 0 && data[0] == 2;
    if (size > 0 && data[0] <= 2) {
        const std::string script = data[0] == 0   ? ZE::fuzz::luaCallScript(data + 1, size - 1)
                                   : data[0] == 1 ? ZE::fuzz::luaPhysicsCallScript(data + 1, size - 1)
                                                  : ZE::fuzz::luaLifecycleScript(data + 1, size - 1);
        path = ZE::fuzz::writeInput("script.lua", reinterpret_cast<const uint8_t*>(script.data()), script.size());
    } else {
        path = ZE::fuzz::writeInput("script.lua", data, size);
    }
    startInput(world, tracking);
    // The scenario's scenes come after the script's, the last one current: the script runs in it.
    if (lifecycle) world.context()->getLoaderManager()->loadScenario(lifecycleScenario, nullptr);
    MOX::moxcObject* created = nullptr;
    if (MOX::loadLuaScriptFile(path, &created, nullptr) == 0) {
        // The script may delete itself through the scene: the watch then clears the pointer.
        auto* script = dynamic_cast<MOX::zecLuaScript*>(created);
        MOX::zecLuaSceneWatch<MOX::zecLuaScript>* watch = nullptr;
        MOX::zecLuaSceneWatch<MOX::zecLuaScript>::start(script, &script, &watch);
        // A turn that does not yield ends the run (the script finished or failed).
        for (int turn = 0; script != nullptr && turn < kTurns; ++turn) {
            if (script->runNow() != 1) break;
            world.context()->frame();
        }
        MOX::zecLuaSceneWatch<MOX::zecLuaScript>::stop(watch);
    }
    endInput(world);
    return 0;
}
