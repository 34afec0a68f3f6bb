#pragma once
// A script of a scenario written in Lua, class "luascript": its file runs as a
// coroutine of the Lua manager's state, and every turn resumes it until it
// yields, ends or fails. A script that ends is loaded again, ready to start
// from its beginning at its next turn; one that fails is disabled.

#include <lua.hpp>

#include <string>

#include "src/Objects/moxScript.h"

namespace MOX {

class moxcModule;

class zecLuaScript : public moxcScript {
public:
    // The run-time class id of "luascript".
    static int classId();
    static const std::string& className();

    explicit zecLuaScript(moxcContext* context);
    ~zecLuaScript() override;

    const std::string& getClassName() const override;
    int getClassID() const override;
    void create() override;
    // Reads and compiles the file into a new coroutine: 0; a file that cannot
    // be read or does not compile is logged, flags the object as refused and
    // disables the script: -13 or -1 (-7 without the Lua manager).
    int setResource(const std::wstring& path) override;
    // -5 for the script whose turn is running; otherwise reloads, then the base's stop.
    int stop() override;
    // Drops the coroutine and loads the file again.
    int reload();
    // One turn: 1 after a yield (4 when the script finishes in break mode),
    // 0 when the chunk returned, -1 on a failure or without a coroutine.
    int run() override;

    bool holdsCoroutine() const { return m_coroutine != nullptr; }

private:
    // Forgets the coroutine; its reference is released now, or after the
    // running turn when it is the coroutine being resumed.
    void dropCoroutine();
    // Failed: flagged, disabled, no coroutine; -1 or the given code.
    int fail(int result);

    lua_State* m_coroutine = nullptr;
    int m_status = 1;
    int m_loadState = 0;
    int m_threadReference = LUA_NOREF;
    // The reference of a coroutine replaced during its own turn.
    int m_staleReference = LUA_NOREF;
    bool m_resuming = false;
};

// The class registry's creator: a new Lua script (serial number, default name, create).
moxcObject* createLuaScript(moxcContext* context);

// The "lua" file loader: a Lua script attached to the module (else the current
// scene) running the file. A file that cannot be loaded deletes the script
// again and hands out null.
int loadLuaScriptFile(const std::wstring& path, moxcObject** created, moxcModule* module);

}  // namespace MOX
