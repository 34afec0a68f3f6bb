/*
 * Gives scripts two services through one object. The first group of functions talks to the hosting
 * page through the held web interface: it takes commands, sends calls and reports a status. The
 * second group ignores the held object and works on the current context's download manager, where
 * a script starts a request, polls whether it is finished, reads its status and finally takes the
 * response, which releases the request. Arguments are checked before anything is started, and a
 * missing download manager gives an error code, false or an empty text instead of a script error.
 */
#include "src/Lua/zecLuaBindingWebInterface.h"

#include <map>
#include <string>
#include <vector>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaScriptPath.h"
#include "src/Managers/moxDownloadManager.h"
#include "src/moxContext.h"
#include "src/moxWebInterface.h"

namespace MOX {

namespace {

const char kClass[] = "WebInterface";
// Indexed by argument number minus one. Six words are enough because the longest list given to
// expect has six kinds; a longer one needs more words here.
const char* const kOrdinals[] = {"First", "Second", "Third", "Fourth", "Fifth", "Sixth"};

// NUMBER and INTEGER accept the same values and differ only in the wording of the error.
enum class Kind { STRING, NUMBER, INTEGER, BOOLEAN };

// Raises "Invalid parameter type in WebInterface:method. Nth parameter must be ..." unless the argument fits.
void check(const ZE::zecLuaArguments& args, int index, Kind kind) {
    lua_State* L = args.state();
    bool fits = false;
    const char* what = "a string";
    switch (kind) {
    // lua_isstring also accepts numbers and lua_isnumber also accepts numeric strings, so 12
    // passes as a string and "12" as a number. Only the boolean test is strict.
    case Kind::STRING: fits = lua_isstring(L, index) != 0; break;
    case Kind::NUMBER: fits = lua_isnumber(L, index) != 0; what = "a number"; break;
    case Kind::INTEGER: fits = lua_isnumber(L, index) != 0; what = "an integer"; break;
    case Kind::BOOLEAN: fits = lua_isboolean(L, index); what = "a boolean"; break;
    }
    // luaL_error does not return, so code after a check can read the argument without testing it
    // again.
    if (!fits) {
        luaL_error(L, "Invalid parameter type in %s:%s. %s parameter must be %s", args.className(), args.method(),
                   kOrdinals[index - 1], what);
    }
}

// The exact count, then each argument's kind in order.
void expect(const ZE::zecLuaArguments& args, std::initializer_list<Kind> kinds) {
    // The count comes first, so each check below looks at an argument that is present.
    args.expectCount(static_cast<int>(kinds.size()));
    int index = 1;
    for (Kind kind : kinds) check(args, index++, kind);
}

// Text up to its first zero byte.
std::string text(lua_State* L, int index) { return lua_tostring(L, index); }
// Reads 0 from something that is not a number, which is why the callers check the argument first.
int id(lua_State* L, int index) { return static_cast<int>(lua_tointeger(L, index)); }

// Looked up anew on each call, since the manager belongs to whatever context is current. The
// callers handle the null answer.
moxcDownloadManager* downloads() {
    moxcContext* context = getContext();
    return context != nullptr ? context->getDownloadManager() : nullptr;
}

int pullWebCommand(zecLuaBindingWebInterface& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcWebInterface* web = args.caller(binding.web(), 0);
    HostCommand command;
    // A command without a name is answered like an empty queue, with a single false.
    if (!web->pullWebCommand(command) || command.name.empty()) return ZE::luaAnswer(L, false);
    lua_pushboolean(L, 1);
    // Room for the name and all parameters: a command with two parameters gets a table sized for
    // three fields.
    lua_createtable(L, 0, static_cast<int>(command.parameters.size()) + 1);
    lua_pushstring(L, command.name.c_str());
    lua_setfield(L, -2, "CommandName");
    for (size_t i = 0; i < command.parameters.size(); ++i) {
        // Pushed with its length, so a parameter keeps any zero bytes, while the name above ends
        // at its first one.
        lua_pushlstring(L, command.parameters[i].data(), command.parameters[i].size());
        // The keys count from 0: parameters "a" and "b" become arg0 = "a" and arg1 = "b".
        // lua_setfield pops the value, so the table is on top again for the next round.
        lua_setfield(L, -2, ("arg" + std::to_string(i)).c_str());
    }
    // Two results, true and then the table.
    return 2;
}

int execJScript(zecLuaBindingWebInterface& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcWebInterface* web = args.caller(binding.web());
    const int count = args.count();
    if (count < 1) args.raiseCount();
    // All arguments are tested before the first is used, so a bad one near the end sends nothing
    // to the page.
    for (int index = 1; index <= count; ++index) {
        if (!lua_isstring(L, index)) args.raiseType();
    }
    std::vector<std::string> parameters;
    // The first argument is passed separately, so the list starts at the second: execJScript("f",
    // 1, "x") sends "f" with the parameters "1" and "x".
    for (int index = 2; index <= count; ++index) parameters.push_back(text(L, index));
    return ZE::luaAnswer(L, web->sendToPage(text(L, 1), parameters));
}

int sendErrorStatus(zecLuaBindingWebInterface& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcWebInterface* web = args.caller(binding.web());
    // Only the first argument is used; further ones are accepted and ignored.
    if (args.count() < 1) args.raiseCount();
    if (!lua_isnumber(L, 1)) args.raiseType();
    return ZE::luaAnswer(L, web->notifyHost(id(L, 1)));
}

int startPostData(zecLuaBindingWebInterface&, lua_State* L, const ZE::zecLuaArguments& args) {
    expect(args, {Kind::STRING, Kind::STRING});
    moxcDownloadManager* manager = downloads();
    if (manager == nullptr) return ZE::luaAnswer(L, ZE::ZE_NOT_INITIALIZED);
    // The copy keeps pointer and size valid during the call. text() stops at the first zero byte,
    // so the size counts only what comes before it: "ab", a zero byte and "c" give a size of 2.
    const std::string body = text(L, 2);
    return ZE::luaAnswer(L, manager->startPostData(text(L, 1), body.data(), static_cast<uint32_t>(body.size())));
}

int startUploadFileAsMultipartFormData(zecLuaBindingWebInterface&, lua_State* L, const ZE::zecLuaArguments& args) {
    expect(args, {Kind::STRING, Kind::STRING, Kind::STRING, Kind::STRING});
    moxcDownloadManager* manager = downloads();
    if (manager == nullptr) return ZE::luaAnswer(L, ZE::ZE_NOT_INITIALIZED);
    // The script's path is turned into the wide path that the lambda receives, and the upload is
    // started inside it. The answer is what useScriptReadPath returns. The script's order is kept,
    // with an empty value put in after the path.
    return ZE::luaAnswer(L, useScriptReadPath(lua_tostring(L, 2), [&](const std::wstring& path) {
                             return manager->startUploadFileAsMultipartFormData(text(L, 1), path, {}, text(L, 3),
                                                                                text(L, 4));
                         }));
}

// id: whether that request is finished; false without a download manager.
template <bool (moxcDownloadManager::*Finished)(int) const, Kind IdKind>
int requestFinished(zecLuaBindingWebInterface&, lua_State* L, const ZE::zecLuaArguments& args) {
    // IdKind changes only the error wording: "an integer" for the post data, "a number" for the
    // generic requests.
    expect(args, {IdKind});
    moxcDownloadManager* manager = downloads();
    // Without a manager the answer stays false, so a script that waits in a loop for true needs
    // its own way out.
    return ZE::luaAnswer(L, manager != nullptr && (manager->*Finished)(id(L, 1)));
}

// id: the request's response, which it releases; empty without a download manager.
template <int (moxcDownloadManager::*Release)(int, std::string&)>
int releaseRequest(zecLuaBindingWebInterface&, lua_State* L, const ZE::zecLuaArguments& args) {
    expect(args, {Kind::NUMBER});
    moxcDownloadManager* manager = downloads();
    std::string response;
    // The code of the release is dropped, so the script sees only the text. A script that wants
    // the status should ask for it before this call, while the request still exists.
    if (manager != nullptr) (manager->*Release)(id(L, 1), response);
    return ZE::luaAnswer(L, response);
}

// id: the request's status; ZE_FAILED without a download manager.
template <int (moxcDownloadManager::*Status)(int) const>
int requestStatus(zecLuaBindingWebInterface&, lua_State* L, const ZE::zecLuaArguments& args) {
    expect(args, {Kind::NUMBER});
    moxcDownloadManager* manager = downloads();
    // ZE_FAILED here, whereas the functions that start a request answer ZE_NOT_INITIALIZED in the
    // same situation.
    return ZE::luaAnswer(L, manager != nullptr ? (manager->*Status)(id(L, 1)) : ZE::ZE_FAILED);
}

int startGenericHTTPRequest(zecLuaBindingWebInterface&, lua_State* L, const ZE::zecLuaArguments& args) {
    expect(args, {Kind::BOOLEAN, Kind::STRING, Kind::STRING, Kind::STRING});
    moxcDownloadManager* manager = downloads();
    if (manager == nullptr) return ZE::luaAnswer(L, ZE::ZE_NOT_INITIALIZED);
    // Named copies keep the pointers and sizes taken from them valid until the manager's call
    // returns.
    const std::string headers = text(L, 3), body = text(L, 4);
    return ZE::luaAnswer(L, manager->startGenericHTTPRequest(lua_toboolean(L, 1) != 0, text(L, 2), headers.data(),
                                                             headers.size(), body.data(),
                                                             static_cast<uint32_t>(body.size())));
}

int startGenericHTTPRequestWithBinaryFileDump(zecLuaBindingWebInterface&, lua_State* L,
                                              const ZE::zecLuaArguments& args) {
    expect(args, {Kind::BOOLEAN, Kind::STRING, Kind::STRING, Kind::STRING, Kind::STRING, Kind::STRING});
    moxcDownloadManager* manager = downloads();
    if (manager == nullptr) return ZE::luaAnswer(L, ZE::ZE_NOT_INITIALIZED);
    return ZE::luaAnswer(L, useScriptReadPath(lua_tostring(L, 5), [&](const std::wstring& path) {
                             // The fifth argument is the file, so the text before it is the fourth
                             // and the text after it the sixth. They are handed over in that
                             // order: head, path, tail.
                             const std::string headers = text(L, 3), head = text(L, 4), tail = text(L, 6);
                             return manager->startGenericHTTPRequestWithBinaryFileDump(
                                 lua_toboolean(L, 1) != 0, text(L, 2), headers.data(), headers.size(), head.data(),
                                 static_cast<uint32_t>(head.size()), path, tail.data(),
                                 static_cast<uint32_t>(tail.size()));
                         }));
}

// The two "finished" rows are written out because their template takes an argument kind besides
// the manager's method. The pair of nulls ends the table.
const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_METHODS(pullWebCommand, execJScript, sendErrorStatus, startPostData, startUploadFileAsMultipartFormData),
    {"isPostDataFinished", ZE::luaMethod<requestFinished<&moxcDownloadManager::isPostDataFinished, Kind::INTEGER>>},
    ZE_LUA_METHODS_OF(releaseRequest, moxcDownloadManager, releasePostData),
    ZE_LUA_METHODS_OF(requestStatus, moxcDownloadManager, getPostDataStatus),
    ZE_LUA_METHODS(startGenericHTTPRequest, startGenericHTTPRequestWithBinaryFileDump),
    ZE_LUA_METHODS_OF(releaseRequest, moxcDownloadManager, releaseGenericHTTPRequest),
    {"isGenericHTTPRequestFinished",
     ZE::luaMethod<requestFinished<&moxcDownloadManager::isGenericHTTPRequestFinished, Kind::NUMBER>>},
    ZE_LUA_METHODS_OF(requestStatus, moxcDownloadManager, getGenericHTTPRequestStatus),
    {nullptr, nullptr},
};

}  // namespace

// The text is the name of the global function that gives scripts this object.
MOX_LUA_GLOBAL_OBJECT_BINDING_DEFINITION(zecLuaBindingWebInterface, "getWebInterface", kMethods);

}  // namespace MOX
