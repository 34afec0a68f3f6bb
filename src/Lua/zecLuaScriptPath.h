#pragma once
// How methods turn a path given by a script into a file path: an absolute path
// is taken as it is, a relative one from the folder of the file of the script
// whose turn is running (never from the process's current folder). A file a
// script writes must also lie inside the folders a scenario may write: its
// scenario's folder tree when the scenario is a folder on disk (not a zip
// archive or a packed file), the temporary folder and the user's folders.

#include <lua.hpp>

#include <string>
#include <type_traits>

#include "Coeur/Base/zeString.h"
#include "src/Lua/zecLuaArguments.h"

namespace MOX {

// 0 with the full path in out; -1 with out empty for a relative path outside a
// script turn or when the running script's file has no folder.
int resolveScriptRelativePath(std::wstring& out, const std::wstring& path);

// The same for a file the running script writes: 0 with the full path in out
// when it lies inside the folders a scenario may write; otherwise an error is
// logged and the result is ZE_IO_ERROR with out empty.
int resolveScriptWritePath(std::wstring& out, const std::wstring& path);

// The same for a file the running script reads to send it: inside the folders
// a scenario may read, or ZE_IO_ERROR after logging an error.
int resolveScriptReadPath(std::wstring& out, const std::wstring& path);

// use(full path) for a script's UTF-8 path resolved as resolveScriptRelativePath
// does: use's result, or the resolution's failure without the call. The path
// is gone once it returns, before the caller answers the script.
template <class Use>
int useScriptPath(const char* path, Use use) {
    std::wstring full;
    const int refused = resolveScriptRelativePath(full, ZE::utf8ToWide(path));
    return refused != 0 ? refused : use(full);
}
// The same for a file the running script sends (resolveScriptReadPath).
template <class Use>
int useScriptReadPath(const char* path, Use use) {
    std::wstring full;
    const int refused = resolveScriptReadPath(full, ZE::utf8ToWide(path));
    return refused != 0 ? refused : use(full);
}
// The same for a file the running script writes (resolveScriptWritePath).
template <class Use>
int useScriptWritePath(const char* path, Use use) {
    std::wstring full;
    const int refused = resolveScriptWritePath(full, ZE::utf8ToWide(path));
    return refused != 0 ? refused : use(full);
}

// The body of a method handing its one argument, a path resolved by Resolve,
// to F of what the receiver wraps (the accessor Held gives it): the checks of
// ZE::luaCall, then F's result, or for a path that cannot be resolved the
// failure (false for an F answering a boolean) without the call.
//   {"setResource", luaPathCall<&zecLuaBindingObject::object, &moxcObject::setResource>},
template <auto Held, auto F, int (*Resolve)(std::wstring&, const std::wstring&) = resolveScriptRelativePath>
int luaPathCall(ZE::zecLuaBindingNull& self, lua_State* L, const ZE::zecLuaArguments& args) {
    using T = typename ZE::luaBinderDetail::MemberClass<decltype(Held)>::type;
    using Result = typename ZE::luaBinderDetail::Member<decltype(F)>::Result;
    auto* const held = args.caller((static_cast<T&>(self).*Held)(), 1);
    const char* path = args.string(1);
    Result result;
    {
        std::wstring full;
        const int refused = Resolve(full, ZE::utf8ToWide(path));
        if constexpr (std::is_same_v<Result, bool>) {
            result = refused == 0 && (held->*F)(full);
        } else {
            result = refused != 0 ? refused : (held->*F)(full);
        }
    }
    ZE::luaBinderDetail::pushValue(L, result);
    return 1;
}

}  // namespace MOX
