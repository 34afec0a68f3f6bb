#pragma once
// The player's one Lua state: a singleton counted by its users, released when
// the context fires CLOSED. It opens the libraries scripts may use, publishes
// the bound classes, resumes script coroutines and logs their errors, and runs
// a full collection on every 61st POSTPROCESS of the context.

#include <lua.hpp>

#include <memory>

#include "src/Lua/zecLuaLogManager.h"

namespace MOX {

class moxcContext;

// Start-up and stop hooks of the script runtime; both answer 0.
int startLuaModule(moxcContext* context);
int stopLuaModule();

class moxcLuaManager {
public:
    // 0, -6 when the manager or its state cannot be made, or initialize's failure.
    static int create();
    // 0 without a manager; the last release shuts down and closes the state.
    static int release();
    // The manager, or null.
    static moxcLuaManager* instance() { return s_instance; }
    // The context's POSTPROCESS hook: a full collection on every 61st call.
    static int collectLuaGarbage();

    moxcLuaManager(const moxcLuaManager&) = delete;
    moxcLuaManager& operator=(const moxcLuaManager&) = delete;

    lua_State* state() const { return m_state; }
    moxcContext* context() const { return m_context; }

    // A new coroutine anchored in the registry; its reference.
    int newThread(lua_State** coroutine);
    void releaseThread(int reference);
    // One turn of the coroutine; errors are logged, the script output drained
    // when something was written.
    int resume(lua_State* coroutine);
    // Scripts' print says that it writes to the standard output.
    void noteOutput() { m_output->noteWritten(); }
    // Logs the error value on the coroutine's top (status other than 0) and pops it.
    void reportError(lua_State* coroutine, int status);

    void registerLuaGlobalFunction(lua_CFunction function, const char* name);
    void setLuaGlobalNumber(const char* name, int value);
    void setLuaGlobalString(const char* value, const char* name);
    // The bound classes of the player.
    void registerLuaClasses();

private:
    moxcLuaManager(lua_State* state);
    ~moxcLuaManager();
    int initialize();
    int shutdown();
    static int releaseOnClose();
    // A full collection; an error raised by a finalizer is logged.
    void collectGarbage();

    moxcContext* m_context = nullptr;
    lua_State* m_state;
    std::unique_ptr<ZE::zecLuaLogManager> m_output;

    static moxcLuaManager* s_instance;
    static int s_count;
    static int s_collections;
};

}  // namespace MOX
