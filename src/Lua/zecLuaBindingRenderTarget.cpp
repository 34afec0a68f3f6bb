/*
 * Lets scripts drive a render target. A handler gets the engine target from the binding through
 * args.caller, reads its arguments, calls the engine and returns how many results it pushed. The
 * method table mixes these handlers with direct bindings of engine methods. The three recording
 * setups differ only in how they read their arguments: each fills a RecordConfig, whose apply then
 * resolves the paths and picks the engine call.
 */
#include "src/Lua/zecLuaBindingRenderTarget.h"

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaBindingCamera.h"
#include "src/Lua/zecLuaBindingViewport.h"
#include "src/Lua/zecLuaScriptPath.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxRenderTarget.h"
#include "src/Objects/moxViewport.h"

namespace MOX {

namespace {

const char kClass[] = "RenderTarget";

// The full path of a file named by a script: relative to the running script's
// folder; outside a script turn the name goes to the engine as it is.
std::wstring scriptFilePath(const char* name) {
    const std::wstring given = ZE::utf8ToWide(name);
    std::wstring full;
    // A failed resolution is not reported: the name goes on unchanged. Files that a script writes
    // take resolveScriptWritePath or useScriptWritePath instead, where a refusal can reach the
    // script.
    if (resolveScriptRelativePath(full, given) != 0) return given;
    return full;
}

// The recorder settings of one configuration call, taken from the arguments
// before any engine call (a refused argument raises past nothing to release).
struct RecordConfig {
    // Must be set before apply, which reads its first character without a null check.
    const char* file = nullptr;
    const char* profile = nullptr;  // set for the profile forms
    const char* codec = nullptr;
    int width = 0;
    int height = 0;
    float rate = 0.0f;
    int cpu = 0;
    int bitRate = 0;
    bool recordAudio = false;

    // Returns the write path's refusal code, in which case the engine is not called, or else the
    // engine's own code; the callers push it to the script. A set profile decides the form, and
    // codec, width, height, rate and bitRate are then ignored.
    int apply(moxcRenderTarget* target) const {
        // The recording is a file the script writes; an empty name records to no file.
        std::wstring path;
        if (*file != '\0') {
            if (int refused = resolveScriptWritePath(path, ZE::utf8ToWide(file))) return refused;
        }
        if (profile != nullptr) return target->setVideoRecordConfigWMV(scriptFilePath(profile), path, cpu, recordAudio);
        return target->setVideoRecordConfig(path, codec, width, height, rate, cpu, bitRate, recordAudio);
    }
};

// file, profile, cpu [, recordAudio] from index 1.
RecordConfig profileConfig(const ZE::zecLuaArguments& args) {
    RecordConfig config;
    config.file = args.string(1);
    config.profile = args.string(2);
    config.cpu = args.nearestInteger(3);
    config.recordAudio = args.optionalBoolean(4, false);
    return config;
}

// width, height, rate, cpu, bitRate [, recordAudio] from index `first`.
void readCodecValues(const ZE::zecLuaArguments& args, int first, RecordConfig& config) {
    // With first = 3 the bit rate is argument 7 and recordAudio argument 8; with first = 2 they
    // are 6 and 7. The argument counts the callers accept depend on this layout.
    config.width = args.nearestInteger(first);
    config.height = args.nearestInteger(first + 1);
    config.rate = static_cast<float>(args.number(first + 2));
    config.cpu = args.nearestInteger(first + 3);
    config.bitRate = args.nearestInteger(first + 4);
    config.recordAudio = args.optionalBoolean(first + 5, false);
}

int addViewport(zecLuaBindingRenderTarget& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcRenderTarget* const target = args.caller(self.renderTarget(), 1);
    moxcCamera* camera = args.binding<zecLuaBindingCamera>(1)->camera();
    // The camera is dereferenced next, so a binding that holds none has to raise here.
    if (camera == nullptr) args.raiseBinder();
    moxcViewport* viewport = camera->createViewport(target, true);
    ZE::zecLuaBinder<zecLuaBindingViewport>::push(L, new zecLuaBindingViewport(viewport), true);
    return 1;
}

// update, getSwapBuffers and swapBuffers take any arguments.
int update(zecLuaBindingRenderTarget& self, lua_State*, const ZE::zecLuaArguments& args) {
    args.caller(self.renderTarget())->update();
    return 0;
}

int getSwapBuffers(zecLuaBindingRenderTarget& self, lua_State* L, const ZE::zecLuaArguments& args) {
    lua_pushboolean(L, args.caller(self.renderTarget())->getSwapBuffers());
    return 1;
}

int swapBuffers(zecLuaBindingRenderTarget& self, lua_State*, const ZE::zecLuaArguments& args) {
    args.caller(self.renderTarget())->swapBuffers();
    return 0;
}

int getMetrics(zecLuaBindingRenderTarget& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcRenderTarget* const target = args.caller(self.renderTarget(), 0);
    unsigned int width = 0, height = 0, depth = 0;
    target->getMetrics(width, height, depth);
    lua_pushnumber(L, width);
    lua_pushnumber(L, height);
    lua_pushnumber(L, depth);
    return 3;
}

int dump(zecLuaBindingRenderTarget& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcRenderTarget* const target = args.caller(self.renderTarget(), 1, 2);
    const char* file = args.string(1);
    // Checked before the path is resolved, so a wrong flag leaves no file behind. Only a real
    // boolean passes: the number 1 raises, and a missing flag means false.
    if (args.has(2) && !lua_isboolean(L, 2)) {
        luaL_error(L, "Invalid parameter in RenderTarget:dump, second parameter must be boolean");
    }
    const bool front = args.has(2) && lua_toboolean(L, 2) != 0;
    // The engine's code: a failed dump is not reported as written.
    lua_pushnumber(L, useScriptWritePath(file, [&](const std::wstring& path) { return target->dump(path, front); }));
    return 1;
}

int setBufferCount(zecLuaBindingRenderTarget& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcRenderTarget* const target = args.caller(self.renderTarget(), 1);
    const int count = args.nearestInteger(1);
    // A negative count means no bound, not four billion queries.
    target->setBufferCount(count > 0 ? static_cast<unsigned int>(count) : 0u);
    return 0;
}

int getStatistics(zecLuaBindingRenderTarget& self, lua_State* L, const ZE::zecLuaArguments& args) {
    float fps = 0.0f;
    unsigned int batches = 0, triangles = 0;
    args.caller(self.renderTarget())->getStatistics(fps, batches, triangles);
    lua_pushnumber(L, fps);
    lua_pushnumber(L, batches);
    lua_pushnumber(L, triangles);
    return 3;
}

int setVideoRecordConfig(zecLuaBindingRenderTarget& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcRenderTarget* const target = args.caller(self.renderTarget());
    RecordConfig config;
    // The count alone tells the forms apart: 3 or 4 arguments name a profile, 7 or 8 a codec
    // followed by its values.
    switch (args.count()) {
        case 3:
        case 4:
            config = profileConfig(args);
            break;
        case 7:
        case 8:
            config.file = args.string(1);
            config.codec = args.string(2);
            readCodecValues(args, 3, config);
            break;
        default:
            // This must not return: config.file is still null here, and apply would read through
            // it.
            args.raiseCount();
    }
    lua_pushnumber(L, config.apply(target));
    return 1;
}

int setVideoRecordConfigWMV(zecLuaBindingRenderTarget& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcRenderTarget* const target = args.caller(self.renderTarget(), 2, 3);
    RecordConfig config;
    // With three arguments the second one decides between (file, profile, cpu) and (file, cpu,
    // recordAudio). lua_isnumber also accepts numeric text, so ("a.wmv", "8", true) means cpu 8
    // with audio, not a profile named 8.
    if (args.count() == 3 && !lua_isnumber(L, 2)) {
        config = profileConfig(args);
    } else {
        config.file = args.string(1);
        config.cpu = args.nearestInteger(2);
        // Any number turns audio on, 0 included; other values are read as a boolean. With two
        // arguments audio stays off.
        if (args.count() == 3) config.recordAudio = lua_isnumber(L, 3) != 0 || args.boolean(3);
        // The profile stays null in this form, so apply takes the codec route with these fixed
        // values and not the engine's WMV call.
        config.codec = "wmv";
        config.width = 320;
        config.height = 240;
        config.rate = 30.0f;
        config.bitRate = 300000;
    }
    lua_pushnumber(L, config.apply(target));
    return 1;
}

int setVideoRecordConfigMOV(zecLuaBindingRenderTarget& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcRenderTarget* const target = args.caller(self.renderTarget(), 6, 7);
    RecordConfig config;
    config.file = args.string(1);
    config.codec = "qtime";
    // The codec is fixed, so its values start right after the file: width is argument 2, the bit
    // rate 6 and the optional audio flag 7, hence the six or seven arguments.
    readCodecValues(args, 2, config);
    lua_pushnumber(L, config.apply(target));
    return 1;
}

// The own part of the property listing; its count of pairs.
int dumpOwnProperties(moxcRenderTarget* target, std::vector<std::string>& properties) {
    // A pair is two strings, name then value: six entries go in and 3 comes back. A property added
    // here must also raise the returned count.
    unsigned int width = 0, height = 0, depth = 0;
    target->getMetrics(width, height, depth);
    properties.emplace_back("width");
    properties.push_back(std::to_string(width));
    properties.emplace_back("height");
    properties.push_back(std::to_string(height));
    properties.emplace_back("colour depth");
    properties.push_back(std::to_string(depth));
    return 3;
}

constexpr auto kHeld = &zecLuaBindingRenderTarget::renderTarget;

// Render textures and windows hide the buffer count and recording methods by name, so renaming one
// here means changing MOX_LUA_RENDER_TARGET_RECORDING_METHODS as well.
const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_METHODS(addViewport),
    {"getViewport", ZE::luaCall<kHeld, &moxcRenderTarget::getViewport, zecLuaBindingViewport>},
    ZE_LUA_GETTERS(kHeld, moxcRenderTarget, getViewportCount),
    {"pickViewport", ZE::luaCall<kHeld, &moxcRenderTarget::pickViewport, zecLuaBindingViewport>},
    ZE_LUA_METHODS(getMetrics, dump),
    ZE_LUA_SETTERS(kHeld, moxcRenderTarget, setAutoUpdate),
    ZE_LUA_METHODS(update),
    ZE_LUA_SETTERS(kHeld, moxcRenderTarget, setSwapBuffers),
    ZE_LUA_METHODS(getSwapBuffers, swapBuffers, setBufferCount, getStatistics),
    ZE_LUA_GETTERS(kHeld, moxcRenderTarget, startVideoRecord),
    ZE_LUA_ACTIONS(kHeld, moxcRenderTarget, pauseVideoRecord, resumeVideoRecord, stopVideoRecord),
    ZE_LUA_METHODS(setVideoRecordConfig, setVideoRecordConfigWMV, setVideoRecordConfigMOV),
    ZE_LUA_GETTERS(kHeld, moxcRenderTarget, getVideoRecordStatus),
    {nullptr, nullptr},
};

}  // namespace

MOX_LUA_OBJECT_BINDING_DEFINITION(zecLuaBindingRenderTarget, moxcRenderTarget, renderTarget, zecLuaBindingObject,
                                  kMethods);

}  // namespace MOX
