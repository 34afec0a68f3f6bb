/*
 * Runs scenario scripts on one shared Lua state: it opens a trimmed set of standard libraries,
 * registers constants, functions and bound classes, resumes coroutines and collects garbage at a
 * steady pace. The first successful create makes the manager, and initialize ties it to the
 * context's events; later create and release calls move a count until the last release shuts it
 * down. The free functions are stack helpers and Lua C functions, which openSafeLibraries and
 * initialize install in place of load, loadstring, print and the file searcher of require.
 * Coroutines from newThread share the state's globals, so scripts see each other's global
 * variables.
 */
#include "src/Lua/moxLuaManager.h"

#include <cstring>
#include <new>
#include <string>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/System/zeProfiler.h"
#include "src/Lua/moxLuaConstants.h"
#include "src/Lua/moxLuaScript.h"
#include "src/Lua/zecLuaBindingAnimation.h"
#include "src/Lua/zecLuaBindingCamera.h"
#include "src/Lua/zecLuaBindingComponentInterface.h"
#include "src/Lua/zecLuaBindingEntity.h"
#include "src/Lua/zecLuaBindingInputManager.h"
#include "src/Lua/zecLuaBindingInputDevice.h"
#include "src/Lua/zecLuaBindingInputControl.h"
#include "src/Lua/zecLuaBindingKeyboard.h"
#include "src/Lua/zecLuaBindingMouse.h"
#include "src/Lua/zecLuaBindingJoystick.h"
#include "src/Lua/zecLuaBindingTouchScreen.h"
#include "src/Lua/zecLuaBindingAccel.h"
#include "src/Lua/zecLuaBindingCompass.h"
#include "src/Lua/zecLuaBindingGps.h"
#include "src/Lua/zecLuaBindingLight.h"
#include "src/Lua/zecLuaBindingMaterial.h"
#include "src/Lua/zecLuaBindingEventManager.h"
#include "src/Lua/zecLuaBindingModule.h"
#include "src/Lua/zecLuaBindingObject.h"
#include "src/Lua/zecLuaBindingObject3D.h"
#include "src/Lua/zecLuaBindingOverlay.h"
#include "src/Lua/zecLuaBindingParticles.h"
#include "src/Lua/zecLuaBindingParticlesFX.h"
#include "src/Lua/zecLuaBindingQuaternion.h"
#include "src/Lua/zecLuaBindingRenderTarget.h"
#include "src/Lua/zecLuaBindingRenderTexture.h"
#include "src/Lua/zecLuaBindingRenderWindow.h"
#include "src/Lua/zecLuaBindingScene.h"
#include "src/Lua/zecLuaBindingScenette.h"
#include "src/Lua/zecLuaBindingScript.h"
#include "src/Lua/zecLuaBindingSound.h"
#include "src/Lua/zecLuaBindingText2D.h"
#include "src/Lua/zecLuaBindingTexture.h"
#include "src/Lua/zecLuaBindingTimeManager.h"
#include "src/Lua/zecLuaBindingTimeline.h"
#include "src/Lua/zecLuaBindingTimer.h"
#include "src/Lua/zecLuaBindingVector3.h"
#include "src/Lua/zecLuaBindingVideoCapture.h"
#include "src/Lua/zecLuaBindingVideoCaptureConfig.h"
#include "src/Lua/zecLuaBindingVideoTexture.h"
#include "src/Lua/zecLuaBindingViewport.h"
#include "src/Lua/zecLuaBindingWebInterface.h"
#include "src/Lua/zecLuaGlobalFunctions.h"
#include "src/Lua/zecLuaScriptSerializer.h"
#include "src/Managers/moxEventManager.h"
#include "src/Physics/moxPhysicsScript.h"
#include "src/Plugins/moxPluginManager.h"
#include "src/moxContext.h"

namespace MOX {

namespace {

const char* const kLuaErrorId = "ERR_LUAERROR %s";

// Clears every field of the global table name but the kept ones.
void keepOnly(lua_State* L, const char* name, const char* const* kept) {
    lua_getglobal(L, name);
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        lua_pop(L, 1);
        bool keep = false;
        // The type is tested first because lua_tostring would turn a number key into a string in
        // place, and lua_next would then lose its position. Keys that are not strings match no
        // kept name and are cleared.
        if (lua_type(L, -1) == LUA_TSTRING) {
            const char* key = lua_tostring(L, -1);
            for (const char* const* k = kept; *k != nullptr && !keep; ++k) keep = std::strcmp(*k, key) == 0;
        }
        if (!keep) {
            // lua_rawset uses up a key and a value, while the original key must stay on top for
            // the next lua_next, so a copy is pushed. With table, key, copy and nil on the stack,
            // the table stands at -4.
            lua_pushvalue(L, -1);
            lua_pushnil(L);
            lua_rawset(L, -4);  // clearing a field during the walk is allowed
        }
    }
    lua_pop(L, 1);
}

// Compiles the text at index 1 (chunk name at 2, default given); precompiled
// chunks are refused, the loader does not check their code.
int loadText(lua_State* L, const char* defaultName) {
    size_t size = 0;
    const char* text = luaL_checklstring(L, 1, &size);
    const char* name = luaL_optstring(L, 2, defaultName != nullptr ? defaultName : text);
    // Lua recognises precompiled code by the first byte of LUA_SIGNATURE, so that byte is enough
    // to decide. An empty text skips the test and compiles to a function that does nothing.
    if (size > 0 && text[0] == LUA_SIGNATURE[0]) {
        lua_pushnil(L);
        lua_pushliteral(L, "precompiled chunks are not accepted");
        return 2;
    }
    // Success leaves the compiled function as the single result. Failure leaves the message, and
    // the nil is slipped beneath it so that the script receives nil, message.
    if (luaL_loadbuffer(L, text, size, name) == 0) return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

int safeLoadstring(lua_State* L) { return loadText(L, nullptr); }

// Has the form of a Lua C function so that collectGarbage can run it through lua_cpcall.
int fullCollection(lua_State* L) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

// load(reader [, name]): the pieces are gathered into one text first, in a
// buffer (joining each piece to the text so far would take quadratic time).
int safeLoad(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    // Fixes the stack at two slots, a missing name becoming nil, so that loadText finds the name
    // at 2 and the buffer's own pieces start at 3.
    lua_settop(L, 2);
    luaL_Buffer text;
    luaL_buffinit(L, &text);
    for (;;) {
        // The buffer may keep a varying number of pieces on the stack, so the reader is fetched by
        // its absolute index. Its result must be gone before the next turn: it is either popped
        // here or taken by luaL_addvalue.
        lua_pushvalue(L, 1);
        lua_call(L, 0, 1);
        // Nil, no result or an empty string ends the text. Numbers pass lua_isstring and are
        // joined as their text.
        if (lua_isnil(L, -1) || (lua_isstring(L, -1) && lua_objlen(L, -1) == 0)) {
            lua_pop(L, 1);
            break;
        }
        if (!lua_isstring(L, -1)) return luaL_error(L, "reader function must return a string");
        luaL_addvalue(&text);
    }
    luaL_pushresult(&text);
    // Puts the joined text in the reader's place, the index loadText compiles from.
    lua_replace(L, 1);
    return loadText(L, "=(load)");
}

// Pushes the bytes of the file and answers true, or pushes nothing. Nothing
// with a destructor stays alive on return, so the caller may raise.
bool pushFileText(lua_State* L, const char* path) {
    std::string text;
    // Any read failure counts as no file, so the searcher goes on to its next template.
    if (ZE::readFileToString(ZE::utf8ToWide(path), text) != 0) return false;
    lua_pushlstring(L, text.data(), text.size());
    return true;
}

// The searcher of require for Lua files: the templates of package.path with
// '?' replaced by the module name (dots as folder separators); the first file
// that exists is compiled as source text, precompiled chunks refused.
int searchSourceFile(lua_State* L) {
    const char* module = luaL_checkstring(L, 1);
    lua_getglobal(L, LUA_LOADLIBNAME);
    lua_getfield(L, -1, "path");
    const char* templates = lua_tostring(L, -1);
    if (templates == nullptr) return luaL_error(L, LUA_QL("package.path") " must be a string");
    // Where LUA_DIRSEP is "/", module "a.b" becomes "a/b", and the template "lib/?.lua" then gives
    // "lib/a/b.lua".
    luaL_gsub(L, module, ".", LUA_DIRSEP);
    const char* name = lua_tostring(L, -1);
    lua_pushliteral(L, "");  // the files tried, for require's message
    // An absolute index, because the stack grows and shrinks in the loop. The strings behind
    // templates and name stay on the stack below it, which keeps their pointers valid.
    const int tried = lua_gettop(L);
    for (const char* next = templates; *next != '\0';) {
        const char* end = std::strchr(next, ';');
        if (end == nullptr) end = next + std::strlen(next);
        lua_pushlstring(L, next, static_cast<size_t>(end - next));
        const char* path = luaL_gsub(L, lua_tostring(L, -1), "?", name);
        // An empty template, as between the semicolons of "a;;b", is not opened but still adds its
        // line to the list. The first file that can be read decides the search: if it does not
        // compile, an error is raised and later templates are not tried.
        if (end != next && pushFileText(L, path)) {
            size_t size = 0;
            const char* text = lua_tolstring(L, -1, &size);
            if (size > 0 && text[0] == LUA_SIGNATURE[0]) {
                return luaL_error(L, "error loading module " LUA_QS " from file " LUA_QS ":\n\t%s", module, path,
                                  "precompiled chunks are not accepted");
            }
            // The leading "@" tells Lua that the chunk name is a file name, which its messages
            // then show as such.
            lua_pushfstring(L, "@%s", path);
            if (luaL_loadbuffer(L, text, size, lua_tostring(L, -1)) != 0) {
                return luaL_error(L, "error loading module " LUA_QS " from file " LUA_QS ":\n\t%s", module, path,
                                  lua_tostring(L, -1));
            }
            // require calls a returned function as the module's loader; a string, returned after
            // the loop, is added to its error message instead.
            return 1;
        }
        lua_pushfstring(L, "%s\n\tno file " LUA_QS, lua_tostring(L, tried), path);
        lua_replace(L, tried);
        // Drops the template and the path made from it, so that each turn starts at the same stack
        // height.
        lua_pop(L, 2);
        // Steps past the semicolon, or stops on the closing zero, which ends the loop.
        next = *end == ';' ? end + 1 : end;
    }
    return 1;
}

// Scenario scripts come from zips, packed files and remote folders: they get
// the pure libraries, no process, file or native-code access.
void openSafeLibraries(lua_State* L) {
    const luaL_Reg libraries[] = {{"", luaopen_base},          {LUA_TABLIBNAME, luaopen_table},
                                  {LUA_STRLIBNAME, luaopen_string}, {LUA_MATHLIBNAME, luaopen_math},
                                  {LUA_OSLIBNAME, luaopen_os},      {LUA_LOADLIBNAME, luaopen_package},
                                  {LUA_DBLIBNAME, luaopen_debug}};
    // The openers are Lua C functions that expect their library name as argument, so they go
    // through lua_call. The base library has to be open before the replacements below, because it
    // defines the functions they overwrite.
    for (const luaL_Reg& library : libraries) {
        lua_pushcfunction(L, library.func);
        lua_pushstring(L, library.name);
        lua_call(L, 1, 0);
    }
    const char* const osKept[] = {"clock", "date", "difftime", "time", "getenv", nullptr};
    // The fields are cleared in the table itself because package.loaded holds the same table:
    // require("os") therefore gives the trimmed one too.
    keepOnly(L, LUA_OSLIBNAME, osKept);
    const char* const debugKept[] = {"traceback", nullptr};
    keepOnly(L, LUA_DBLIBNAME, debugKept);

    lua_pushnil(L);
    lua_setglobal(L, "dofile");
    lua_pushnil(L);
    lua_setglobal(L, "loadfile");
    lua_pushcfunction(L, &safeLoadstring);
    lua_setglobal(L, "loadstring");
    lua_pushcfunction(L, &safeLoad);
    lua_setglobal(L, "load");

    // require keeps the preloaded searcher and a Lua-file searcher that
    // accepts source text only.
    lua_getglobal(L, LUA_LOADLIBNAME);
    lua_pushnil(L);
    lua_setfield(L, -2, "loadlib");
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "cpath");
    lua_getfield(L, -1, "loaders");
    // Slot 1 holds the preload searcher; everything above it goes, the searchers for C libraries
    // included. The new searcher then takes slot 2, leaving no gap, since require walks the slots
    // from 1 and stops at the first nil.
    for (int i = static_cast<int>(lua_objlen(L, -1)); i > 1; --i) {
        lua_pushnil(L);
        lua_rawseti(L, -2, i);
    }
    lua_pushcfunction(L, &searchSourceFile);
    lua_rawseti(L, -2, 2);
    lua_pop(L, 2);
}

// Lua's print, an upvalue, after telling the manager's output that something is written.
int printNotingOutput(lua_State* L) {
    if (moxcLuaManager* manager = moxcLuaManager::instance()) manager->noteOutput();
    lua_pushvalue(L, lua_upvalueindex(1));
    // For print(a, b) the stack becomes print, a, b: lua_gettop gives 3, so 2 arguments are
    // passed.
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 0);
    return 0;
}

// The text of a value as lua_tostring gives it; empty for other values.
const char* textOf(lua_State* L, int index) {
    // An error value may be a table or nil, for which lua_tostring gives null; the empty text
    // keeps null away from the %s of the log format.
    const char* text = lua_tostring(L, index);
    return text != nullptr ? text : "";
}

}  // namespace

moxcLuaManager* moxcLuaManager::s_instance = nullptr;
// Successful create calls not yet matched by a release.
int moxcLuaManager::s_count = 0;
// POSTPROCESS calls since the last full collection, not the number of collections.
int moxcLuaManager::s_collections = 0;

int startLuaModule(moxcContext* context) {
    if (context != nullptr && context->getPluginManager() != nullptr) {
        context->getPluginManager()->registerScriptPlugin();
    }
    moxcLuaManager::create();
    return 0;
}

int stopLuaModule() {
    moxcLuaManager::release();
    return 0;
}

moxcLuaManager::moxcLuaManager(lua_State* state) : m_state(state), m_output(new ZE::zecLuaLogManager) {}

moxcLuaManager::~moxcLuaManager() {
    m_output->drain();
    m_output.reset();
    lua_close(m_state);
}

int moxcLuaManager::create() {
    if (s_instance == nullptr) {
        lua_State* state = luaL_newstate();
        if (state == nullptr) return ZE::ZE_ALLOC_FAILED;
        moxcLuaManager* made = new (std::nothrow) moxcLuaManager(state);
        if (made == nullptr) {
            // No manager has taken over the state yet, so it must be closed here.
            lua_close(state);
            return ZE::ZE_ALLOC_FAILED;
        }
        // Set before initialize so that code it runs can reach the manager through instance().
        // initialize fails only before it has added a hook, so a failed manager is deleted without
        // shutdown, and s_count stays unchanged.
        s_instance = made;
        int result = made->initialize();
        if (result != 0) {
            s_instance = nullptr;
            delete made;
            return result;
        }
    }
    ++s_count;
    return 0;
}

int moxcLuaManager::release() {
    if (s_instance == nullptr) return 0;
    // Three create calls need three releases: the first two leave 2 and 1 and return here, the
    // third goes on to shut down.
    if (--s_count > 0) return 0;
    // s_instance is still set at this point, so finalizers started by shutdown's collection can
    // print through the manager.
    int result = s_instance->shutdown();
    delete s_instance;
    s_instance = nullptr;
    return result;
}

// Gives up one count like any other release. If the last release came before CLOSED, no manager is
// left and the answer is 0.
int moxcLuaManager::releaseOnClose() { return release(); }

int moxcLuaManager::initialize() {
    m_context = getContext();
    moxcEventManager* events = m_context != nullptr ? m_context->getEventManager() : nullptr;
    if (events == nullptr) return ZE::ZE_NOT_INITIALIZED;
    // Frames are counted from the manager's start.
    s_collections = 0;
    events->addFunction(MOX_CONTEXT_POSTPROCESS, &collectLuaGarbage, 0);
    events->addOnceFunction(MOX_CONTEXT_CLOSED, &releaseOnClose);
    openSafeLibraries(m_state);
    // Must follow openSafeLibraries, which defines print. Lua's own function becomes upvalue 1 of
    // the replacement, where printNotingOutput looks for it.
    lua_getglobal(m_state, "print");
    lua_pushcclosure(m_state, &printNotingOutput, 1);
    lua_setglobal(m_state, "print");
    m_context->registerObjectType(&createLuaScript, zecLuaScript::classId(), MOX_CLASS_SCRIPT, zecLuaScript::className(),
                                  &registerLuaScriptSerializer);
    registerLuaClasses();
    return 0;
}

int moxcLuaManager::shutdown() {
    m_context->unregisterObjectType(zecLuaScript::classId(), &releaseLuaScriptSerializer);
    if (m_context->getEventManager() != nullptr) {
        m_context->getEventManager()->removeFunction(MOX_CONTEXT_POSTPROCESS, &collectLuaGarbage);
    }
    collectGarbage();
    return 0;
}

int moxcLuaManager::collectLuaGarbage() {
    ZE::zecProfiler* profiler = ZE::zecProfiler::instance();
    if (profiler != nullptr) profiler->enter("Lua Garbage collect");
    // The counter is compared before it grows: calls 1 to 60 see 0 to 59, call 61 sees 60,
    // collects and starts again from 0.
    if (s_collections++ == 60) {
        if (s_instance != nullptr) s_instance->collectGarbage();
        s_collections = 0;
    }
    if (profiler != nullptr) profiler->leave();
    return 0;
}

int moxcLuaManager::newThread(lua_State** coroutine) {
    *coroutine = lua_newthread(m_state);
    // luaL_ref pops the thread and stores it in the registry. Without that anchor the collector
    // could free the coroutine while a script object still holds its pointer.
    return luaL_ref(m_state, LUA_REGISTRYINDEX);
}

void moxcLuaManager::collectGarbage() {
    // A script's finalizer may raise: outside a protected call Lua would end the process.
    reportError(m_state, lua_cpcall(m_state, &fullCollection, nullptr));
}

// The coroutine may be collected from here on, so the caller must give up its lua_State pointer.
// luaL_unref ignores negative references such as LUA_NOREF.
void moxcLuaManager::releaseThread(int reference) { luaL_unref(m_state, LUA_REGISTRYINDEX, reference); }

int moxcLuaManager::resume(lua_State* coroutine) {
    // No values are passed in: the first turn calls the function waiting on the coroutine's stack,
    // later turns go on after the last yield.
    int status = lua_resume(coroutine, 0);
    // 0 means finished and LUA_YIELD, which is 1, means paused; the error codes lie above it.
    if (status > LUA_YIELD) reportError(coroutine, status);
    m_output->drainWritten();
    return status;
}

void moxcLuaManager::reportError(lua_State* coroutine, int status) {
    if (status == 0) return;
    // Logged before the pop, because the text belongs to the Lua value and may be freed once that
    // is off the stack.
    ZE_LOG_ERROR(moxPoolFormat(kLuaErrorId, kLuaErrorId), textOf(coroutine, -1));
    lua_pop(coroutine, 1);
}

void moxcLuaManager::registerLuaGlobalFunction(lua_CFunction function, const char* name) {
    lua_pushcfunction(m_state, function);
    lua_setglobal(m_state, name);
}

void moxcLuaManager::setLuaGlobalNumber(const char* name, int value) {
    lua_pushnumber(m_state, value);
    lua_setglobal(m_state, name);
}

// Takes the value first and the name second, the reverse of setLuaGlobalNumber. Both are strings,
// so the compiler does not notice a swap.
void moxcLuaManager::setLuaGlobalString(const char* value, const char* name) {
    lua_pushstring(m_state, value);
    lua_setglobal(m_state, name);
}

// Each binding class needs its own line here to be registered; the physics module enters through
// its own function instead of the binder.
void moxcLuaManager::registerLuaClasses() {
    registerLuaConstants(*this);
    registerLuaGlobalFunctions(*this);
    ZE::zecLuaBinder<zecLuaBindingAnimation>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingCamera>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingEntity>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingEventManager>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingLight>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingMaterial>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingModule>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingObject>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingObject3D>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingOverlay>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingParticles>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingParticlesFX>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingQuaternion>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingRenderTarget>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingRenderTexture>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingRenderWindow>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingScene>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingScenette>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingScript>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingSound>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingText2D>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingTexture>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingTimeline>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingTimeManager>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingTimer>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingVector3>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingVideoCapture>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingVideoCaptureConfig>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingVideoTexture>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingViewport>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingComponentInterface>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingInputManager>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingInputDevice>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingInputControl>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingKeyboard>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingMouse>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingJoystick>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingTouchScreen>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingAccel>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingCompass>::registerClass(m_state);
    ZE::zecLuaBinder<zecLuaBindingGps>::registerClass(m_state);
    moxcPhysics::registerScriptModule(m_state);
    ZE::zecLuaBinder<zecLuaBindingWebInterface>::registerClass(m_state);
}

}  // namespace MOX
