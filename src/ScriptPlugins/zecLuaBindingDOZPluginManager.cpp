/*
 * Lets Lua scripts start, steer and read the tracking instances of the DOZ plug-in. Scripts name
 * an instance by the number startTracking gave them and a target by a second number; each call
 * looks both up again, so no pointer to an instance stays in the script. A method pushes a result
 * code first, with kBad for a number that names nothing, and then its values, whose count does not
 * depend on the code. Target results pass through sceneResult, which turns them into the scene's
 * axes. Small templates produce the functions that differ only in the member they call.
 */
#include "src/ScriptPlugins/zecLuaBindingDOZPluginManager.h"

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaBindingCamera.h"
#include "src/Lua/zecLuaBindingQuaternion.h"
#include "src/Lua/zecLuaBindingVector3.h"
#include "src/Lua/zecLuaScriptPath.h"
#include "src/ScriptPlugins/moxDOZPluginManager.h"
#include "src/ScriptPlugins/zecLuaBindingImage.h"

namespace MOX {

namespace {

const char kClass[] = "DOZPluginManager";
constexpr int kBad = moxcDOZTracking::kBadNumber;

using Self = zecLuaBindingDOZPluginManager;
using Args = ZE::zecLuaArguments;

// The plug-in after the caller and count checks, and the instance named by
// the first argument (null when it names none).
moxcDOZTracking* instanceArgument(Self& self, const Args& args, int count) {
    moxcDOZPluginManager* plugin = args.caller(self.plugin(), count);
    return plugin->instance(args.nearestInteger(1));
}

// A target's result in the scene's axes: 0, or -8 (and the initial result)
// for an instance or target that names nothing.
int sceneResult(const moxcDOZTracking* tracking, int target, zesDOZResult& out) {
    // On failure out is not written, so callers pass a freshly made zesDOZResult and can rely on
    // its initial values. The null test comes first, which lets callers hand over the instance
    // lookup unchecked.
    if (tracking == nullptr || !tracking->validTarget(target)) return kBad;
    toSceneAxes(tracking->result(target), out);
    return 0;
}

// Returns the number of pushed values, so that a method can end with a single return of this call.
int pushCode(lua_State* L, int code) {
    lua_pushnumber(L, code);
    return 1;
}

int pushCodeAndValue(lua_State* L, int code, double value) {
    lua_pushnumber(L, code);
    lua_pushnumber(L, value);
    return 2;
}

int startTracking(Self& self, lua_State* L, const Args& args) {
    moxcDOZPluginManager* plugin = args.caller(self.plugin(), 2, 3);
    const char* path = args.string(1);
    const int captureIndex = args.nearestInteger(2);
    // The camera is optional: with two arguments the instance is created with a null camera.
    moxcCamera* camera = args.has(3) ? args.binding<zecLuaBindingCamera>(3)->camera() : nullptr;
    std::wstring resolved;
    resolveScriptRelativePath(resolved, ZE::utf8ToWide(path));
    // Stays -1 for the script unless createInstance writes a number; the code tells whether the
    // start worked.
    int number = -1;
    const int code = plugin->createInstance(camera, resolved, captureIndex, number);
    return pushCodeAndValue(L, code, number);
}

int stopTracking(Self& self, lua_State* L, const Args& args) {
    moxcDOZPluginManager* plugin = args.caller(self.plugin(), 1);
    return pushCode(L, plugin->removeInstance(args.nearestInteger(1)));
}

// The methods that queue a command on an instance: 0, or -8.
template <void (moxcDOZTracking::*Queue)()>
int queueing(Self& self, lua_State* L, const Args& args) {
    // The member is a template argument, so every command becomes a plain function of its own that
    // fits the method table. The 0 means that the instance was found and the command queued, not
    // that it has been carried out.
    moxcDOZTracking* tracking = instanceArgument(self, args, 1);
    if (tracking == nullptr) return pushCode(L, kBad);
    (tracking->*Queue)();
    return pushCode(L, 0);
}

// These two fix the flag of activateAllTargets, since queueingAll passes its function nothing but
// the instance.
void pauseAll(moxcDOZTracking& tracking) { tracking.activateAllTargets(false); }
void runAll(moxcDOZTracking& tracking) { tracking.activateAllTargets(true); }

// The counterpart of queueing for free functions, used where the member needs an argument.
template <void (*Queue)(moxcDOZTracking&)>
int queueingAll(Self& self, lua_State* L, const Args& args) {
    moxcDOZTracking* tracking = instanceArgument(self, args, 1);
    if (tracking == nullptr) return pushCode(L, kBad);
    Queue(*tracking);
    return pushCode(L, 0);
}

template <bool On>
int activateTarget(Self& self, lua_State* L, const Args& args) {
    moxcDOZTracking* tracking = instanceArgument(self, args, 2);
    // Read before the instance is tested, so the argument's own check takes place even when the
    // first number names nothing.
    const int target = args.nearestInteger(2);
    // The target number is judged by the instance, whose code goes to the script unchanged.
    return pushCode(L, tracking != nullptr ? tracking->activateTarget(target, On) : kBad);
}

// Instance readers: -8 and the failure value for a number that names nothing.
template <class Read>
int instanceReader(Self& self, lua_State* L, const Args& args, double failure, Read read) {
    moxcDOZTracking* tracking = instanceArgument(self, args, 1);
    // The reader is not called without an instance, and the script still gets two values. For an
    // unknown instance getTrackingStatus answers -8 and -1, while getDeltaTime answers -8 and 0.
    if (tracking == nullptr) return pushCodeAndValue(L, kBad, failure);
    return pushCodeAndValue(L, 0, read(*tracking));
}

int getTrackingStatus(Self& self, lua_State* L, const Args& args) {
    return instanceReader(self, L, args, -1, [](const moxcDOZTracking& t) { return double(t.publishedStatus()); });
}

int getTrackingRate(Self& self, lua_State* L, const Args& args) {
    return instanceReader(self, L, args, -1, [](const moxcDOZTracking& t) { return t.publishedRate(); });
}

// The failure value -1 differs from the 0 of an instance that has no targets.
int getTargetCount(Self& self, lua_State* L, const Args& args) {
    return instanceReader(self, L, args, -1, [](const moxcDOZTracking& t) { return double(t.targetCount()); });
}

// Readers of target 0's history times (0 before the first step).
template <double (moxcDOZTargetHistory::*Time)()>
int historyTime(Self& self, lua_State* L, const Args& args) {
    return instanceReader(self, L, args, 0, [](const moxcDOZTracking& t) {
        moxcDOZTargetHistory* history = t.firstHistory();
        // A missing history still gives code 0, so a time of 0 with code 0 means no data yet or a
        // real 0, and a time of 0 with -8 means no such instance.
        return history != nullptr ? (history->*Time)() : 0.0;
    });
}

// Target readers: the code, then the value of the scene-axes result.
template <class Read>
int targetReader(Self& self, lua_State* L, const Args& args, double failure, Read read) {
    moxcDOZTracking* tracking = instanceArgument(self, args, 2);
    const int target = args.nearestInteger(2);
    zesDOZResult result;
    const int code = sceneResult(tracking, target, result);
    // The failure value is passed in by each reader instead of being taken from the untouched
    // result: for a bad target getTargetStatus answers -8 and -1, getPointedAreaIndex -8 and 0.
    return pushCodeAndValue(L, code, code == 0 ? read(result) : failure);
}

int getTargetStatus(Self& self, lua_State* L, const Args& args) {
    return targetReader(self, L, args, -1, [](const zesDOZResult& r) { return double(r.status); });
}

int getRecognizedKeyFrameIndex(Self& self, lua_State* L, const Args& args) {
    return targetReader(self, L, args, 0, [](const zesDOZResult& r) { return double(r.keyframeIndex); });
}

int getPointedAreaIndex(Self& self, lua_State* L, const Args& args) {
    return targetReader(self, L, args, 0, [](const zesDOZResult& r) { return double(r.pointedAreaIndex); });
}

void setField(lua_State* L, const char* name, double value) {
    lua_pushnumber(L, value);
    // Takes the value off the stack and leaves the table on top, so calls can follow one another.
    // It expects the table to be on top when it is called.
    lua_setfield(L, -2, name);
}

int getTargetData(Self& self, lua_State* L, const Args& args) {
    moxcDOZTracking* tracking = instanceArgument(self, args, 2);
    const int target = args.nearestInteger(2);
    zesDOZResult result;
    const int code = sceneResult(tracking, target, result);
    // A failed read still delivers the table with all five fields. The first orientation number
    // and both indices are set to 0 here, and the rest keep the initial values of zesDOZResult.
    if (code != 0) {
        result = zesDOZResult();
        result.orientation[0] = 0.0;
        result.keyframeIndex = 0;
        result.pointedAreaIndex = 0;
    }
    lua_pushnumber(L, code);
    lua_newtable(L);
    ZE::zecLuaBinder<zecLuaBindingVector3>::pushValue(
        L, std::array<double, 3>{result.position[0], result.position[1], result.position[2]});
    lua_setfield(L, -2, "Position");
    // The four numbers are in the order w, x, y, z, as getTargetPos assigns them; a change of
    // order has to be made in both places.
    ZE::zecLuaBinder<zecLuaBindingQuaternion>::pushValue(
        L, std::array<double, 4>{result.orientation[0], result.orientation[1], result.orientation[2],
                                 result.orientation[3]});
    lua_setfield(L, -2, "Orientation");
    setField(L, "TrackingStatus", result.status);
    setField(L, "RecognizedObject", result.keyframeIndex);
    setField(L, "PointedAreaIndex", result.pointedAreaIndex);
    return 2;
}

// Writes the pose into the vector and quaternion objects the script passes as arguments 3 and 4,
// so a script can reuse them from call to call. On failure both keep their old values, and only
// the code tells that they are stale.
int getTargetPos(Self& self, lua_State* L, const Args& args) {
    moxcDOZTracking* tracking = instanceArgument(self, args, 4);
    const int target = args.nearestInteger(2);
    zecLuaBindingVector3* position = args.binding<zecLuaBindingVector3>(3);
    zecLuaBindingQuaternion* orientation = args.binding<zecLuaBindingQuaternion>(4);
    zesDOZResult result;
    const int code = sceneResult(tracking, target, result);
    if (code == 0) {
        position->x = result.position[0];
        position->y = result.position[1];
        position->z = result.position[2];
        orientation->w = result.orientation[0];
        orientation->x = result.orientation[1];
        orientation->y = result.orientation[2];
        orientation->z = result.orientation[3];
    }
    return pushCode(L, code);
}

int getOccludedAreas(Self& self, lua_State* L, const Args& args) {
    moxcDOZTracking* tracking = instanceArgument(self, args, 2);
    const int target = args.nearestInteger(2);
    zesDOZResult result;
    const int code = sceneResult(tracking, target, result);
    // Keeps the count and the table in step on failure: the script gets -8, 0 and an empty table.
    // With the areas 4 and 7 it gets 0, 2 and {4, 7}.
    if (code != 0) result.occludedAreas.clear();
    lua_pushnumber(L, code);
    lua_pushnumber(L, double(result.occludedAreas.size()));
    lua_createtable(L, int(result.occludedAreas.size()), 0);
    for (size_t i = 0; i < result.occludedAreas.size(); ++i) {
        lua_pushnumber(L, result.occludedAreas[i]);
        // Lua lists start at 1, so the C++ index is shifted by one and ipairs reaches every area.
        lua_rawseti(L, -2, int(i) + 1);
    }
    return 3;
}

// The pose setters and online-target methods read their numbers without a type test.
int untestedInteger(lua_State* L, int index) { return ZE::nearestLuaInteger(lua_tonumber(L, index)); }

int setTargetPosition(Self& self, lua_State* L, const Args& args) {
    moxcDOZPluginManager* plugin = args.caller(self.plugin(), 3);
    // The vector is fetched before the instance is looked up, so its check does not depend on the
    // instance number.
    const zecLuaBindingVector3* position = args.binding<zecLuaBindingVector3>(3);
    moxcDOZTracking* tracking = plugin->instance(untestedInteger(L, 1));
    if (tracking == nullptr) return pushCode(L, kBad);
    // The coordinates are passed on as the script gave them; unlike in the readers, no change of
    // axes happens in this function.
    const double p[3] = {position->x, position->y, position->z};
    return pushCode(L, tracking->setTargetPosition(untestedInteger(L, 2), p));
}

int setTargetPose(Self& self, lua_State* L, const Args& args) {
    moxcDOZPluginManager* plugin = args.caller(self.plugin(), 4);
    const zecLuaBindingVector3* position = args.binding<zecLuaBindingVector3>(3);
    // The rotation is a vector of three angles, not the quaternion that getTargetPos fills in, so
    // a pose read there cannot be passed back without converting it.
    const zecLuaBindingVector3* angles = args.binding<zecLuaBindingVector3>(4);
    moxcDOZTracking* tracking = plugin->instance(untestedInteger(L, 1));
    if (tracking == nullptr) return pushCode(L, kBad);
    const double p[3] = {position->x, position->y, position->z};
    const double a[3] = {angles->x, angles->y, angles->z};
    return pushCode(L, tracking->setTargetPose(untestedInteger(L, 2), p, a));
}

// Unlike the queueing methods, these members answer with a code of their own, which the script
// receives as it is.
template <int (moxcDOZTracking::*Change)(int)>
int onlineTarget(Self& self, lua_State* L, const Args& args) {
    moxcDOZPluginManager* plugin = args.caller(self.plugin(), 2);
    moxcDOZTracking* tracking = plugin->instance(untestedInteger(L, 1));
    return pushCode(L, tracking != nullptr ? (tracking->*Change)(untestedInteger(L, 2)) : kBad);
}

int executeCommand(Self& self, lua_State* L, const Args& args) {
    moxcDOZTracking* tracking = instanceArgument(self, args, 2);
    // Fetched before the instance test, so the check of the text applies for unknown instances
    // too.
    const char* command = args.string(2);
    if (tracking == nullptr) return pushCode(L, kBad);
    tracking->postCommand(command);
    // Tells only that the command was posted to an existing instance; its outcome is not reported
    // here.
    return pushCode(L, 0);
}

int setTimeOffset(Self& self, lua_State* L, const Args& args) {
    moxcDOZTracking* tracking = instanceArgument(self, args, 2);
    // Taken as a fraction, without the rounding used for instance and target numbers, so 0.25
    // stays 0.25.
    const double seconds = args.number(2);
    if (tracking == nullptr) return pushCode(L, kBad);
    tracking->setTimeOffset(seconds);
    return pushCode(L, 0);
}

int processTrackingOnGivenImage(Self& self, lua_State* L, const Args& args) {
    moxcDOZTracking* tracking = instanceArgument(self, args, 2);
    const zecLuaBindingImage* image = imageObjectArgument(L, 2);
    // An argument that is no image raises an error, and this comes before the instance test; an
    // unknown instance with a proper image answers -8.
    if (image == nullptr) args.raiseType();
    if (tracking == nullptr) return pushCode(L, kBad);
    return pushCode(L, tracking->processGivenImage(image->image()->view()));
}

// The strings are the script interface, and the order has no bearing on the functions. Several
// names share one template: pauseTarget and runTarget differ only in the flag. A new entry must
// stand before the null pair that ends the list.
const ZE::zecLuaMethod kMethods[] = {
    {"startTracking", ZE::luaMethod<startTracking>},
    {"stopTracking", ZE::luaMethod<stopTracking>},
    {"pauseTracking", ZE::luaMethod<queueing<&moxcDOZTracking::pauseTracking>>},
    {"runTracking", ZE::luaMethod<queueing<&moxcDOZTracking::runTracking>>},
    {"getTrackingStatus", ZE::luaMethod<getTrackingStatus>},
    {"getTrackingRate", ZE::luaMethod<getTrackingRate>},
    {"getTargetCount", ZE::luaMethod<getTargetCount>},
    {"pauseAllTargets", ZE::luaMethod<queueingAll<&pauseAll>>},
    {"runAllTargets", ZE::luaMethod<queueingAll<&runAll>>},
    {"pauseTarget", ZE::luaMethod<activateTarget<false>>},
    {"runTarget", ZE::luaMethod<activateTarget<true>>},
    {"getTargetStatus", ZE::luaMethod<getTargetStatus>},
    {"getTargetData", ZE::luaMethod<getTargetData>},
    {"getTargetPos", ZE::luaMethod<getTargetPos>},
    {"setTargetPosition", ZE::luaMethod<setTargetPosition>},
    {"setTargetPose", ZE::luaMethod<setTargetPose>},
    {"registerOnlineTarget", ZE::luaMethod<onlineTarget<&moxcDOZTracking::registerOnlineTarget>>},
    {"unregisterOnlineTarget", ZE::luaMethod<onlineTarget<&moxcDOZTracking::unregisterOnlineTarget>>},
    {"getRecognizedKeyFrameIndex", ZE::luaMethod<getRecognizedKeyFrameIndex>},
    {"getPointedAreaIndex", ZE::luaMethod<getPointedAreaIndex>},
    {"getOccludedAreas", ZE::luaMethod<getOccludedAreas>},
    {"executeCommand", ZE::luaMethod<executeCommand>},
    {"getOldestDataTime", ZE::luaMethod<historyTime<&moxcDOZTargetHistory::oldestTime>>},
    {"getNewestDataTime", ZE::luaMethod<historyTime<&moxcDOZTargetHistory::newestTime>>},
    {"getDeltaTime", ZE::luaMethod<historyTime<&moxcDOZTargetHistory::lastDelta>>},
    {"getTimeRange", ZE::luaMethod<historyTime<&moxcDOZTargetHistory::lastSpan>>},
    {"setTimeOffset", ZE::luaMethod<setTimeOffset>},
    {"processTrackingOnGivenImage", ZE::luaMethod<processTrackingOnGivenImage>},
    {nullptr, nullptr},
};

}  // namespace

const ZE::zecLuaClass zecLuaBindingDOZPluginManager::luaClass = {kClass, &ZE::zecLuaBindingNull::luaClass, kMethods};

// Stores a link made from the module and not the plug-in itself; the methods ask plugin() anew on
// each call, so a manager held by a script may outlive the plug-in.
zecLuaBindingDOZPluginManager::zecLuaBindingDOZPluginManager(
    const moxcScriptPluginModule<moxcDOZPluginManager>& module)
    : m_link(module) {}

// Raises a Lua error that names the function to use instead; luaL_error does not come back, so the
// return is never reached.
zecLuaBindingDOZPluginManager* zecLuaBindingDOZPluginManager::luaConstruct(lua_State* L) {
    luaL_error(L, "Call to DOZPluginManager:DOZPluginManager (constructor), use getDOZPluginManager instead");
    return nullptr;
}

// Adds just the class heading, and adds nothing when the plug-in is gone.
int zecLuaBindingDOZPluginManager::dumpProperties(std::vector<std::string>& properties) {
    if (plugin() == nullptr) return ZE::ZE_FAILED;
    properties.emplace_back("[DOZPluginManager]");
    return 0;
}

// The only argument count accepted is 0. Each call makes a new manager, but instance numbers
// belong to the plug-in, so a number obtained through one manager works through another linked to
// the same plug-in.
int getDOZPluginManager(lua_State* L) {
    if (lua_gettop(L) != 0) return ZE::raiseLuaError(L, ZE::kLuaInvalidNumber, kClass, "getDOZPluginManager");
    ZE::zecLuaBinder<zecLuaBindingDOZPluginManager>::push(L, new zecLuaBindingDOZPluginManager(dozPluginModule()),
                                                          true);
    return 1;
}

}  // namespace MOX
