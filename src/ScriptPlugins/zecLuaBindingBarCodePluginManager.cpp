/*
 * Exposes the barcode plug-in to Lua scripts as a manager object. Each bound function checks its
 * arguments, asks the binding for the plug-in, calls it and pushes the result code first and any
 * values after it; when the plug-in is gone the code is ZE_FAILED and the values are zeros or an
 * empty table. The number a function returns tells Lua how many of the pushed values are results.
 * registerBarCodeScripting has to run on a Lua state before scripts there can call
 * getBarCodePluginManager, which makes the bindings.
 */
#include "src/ScriptPlugins/zecLuaBindingBarCodePluginManager.h"

#include "Coeur/Base/zeResult.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaBindingObject.h"
#include "src/Objects/moxVideoCapture.h"

namespace MOX {

namespace {

const char kClass[] = "BarCodePluginManager";

using Names = std::vector<std::string>;

// A table of the texts at the indices 0, 1, 2...
void pushTexts(lua_State* L, const Names& texts) {
    lua_createtable(L, static_cast<int>(texts.size()), 0);
    for (size_t i = 0; i < texts.size(); ++i) {
        lua_pushstring(L, texts[i].c_str());
        // Pops the text and leaves the table on top for the next round. Because the first index is
        // 0, a script that walks three texts with ipairs sees only those at 1 and 2.
        lua_rawseti(L, -2, static_cast<int>(i));
    }
}

// (capture) -> result code; the capture is a bound video capture.
int linkToVideoCapture(zecLuaBindingBarCodePluginManager& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(1);
    if (!lua_isuserdata(L, 1)) args.raiseType();
    moxcVideoCapture* capture = engineObjectArgument<moxcVideoCapture>(args, 1);
    zecBarCodePlugin* plugin = binding.plugin();
    lua_pushnumber(L, plugin != nullptr ? plugin->linkToVideoCapture(capture) : ZE::ZE_FAILED);
    return 1;
}

// () -> result code, width, height.
int getLinkedVideoCaptureDimensions(zecLuaBindingBarCodePluginManager& binding, lua_State* L,
                                    const ZE::zecLuaArguments& args) {
    args.expectCount(0);
    int width = 0;
    int height = 0;
    zecBarCodePlugin* plugin = binding.plugin();
    // This call fills width and height, so it must come before they are pushed; after a failure
    // the script gets 0 and 0.
    lua_pushnumber(L, plugin != nullptr ? plugin->getLinkedVideoCaptureDimensions(width, height) : ZE::ZE_FAILED);
    lua_pushnumber(L, width);
    lua_pushnumber(L, height);
    return 3;
}

// (x, y, width, height) -> result code.
int setRegionOfInterest(zecLuaBindingBarCodePluginManager& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(4);
    const int x = args.nearestInteger(1);
    const int y = args.nearestInteger(2);
    const int width = args.nearestInteger(3);
    const int height = args.nearestInteger(4);
    zecBarCodePlugin* plugin = binding.plugin();
    lua_pushnumber(L, plugin != nullptr ? plugin->setRegionOfInterest(x, y, width, height) : ZE::ZE_FAILED);
    return 1;
}

// () -> result code, {code names}.
int getSupportedCodes(zecLuaBindingBarCodePluginManager& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(0);
    Names names;
    zecBarCodePlugin* plugin = binding.plugin();
    lua_pushnumber(L, plugin != nullptr ? plugin->getSupportedCodes(names) : ZE::ZE_FAILED);
    pushTexts(L, names);
    return 2;
}

// ({code names}) -> result code. Every string value of the table is a name,
// every number is taken in its text form; other values are skipped.
int setRequestedCodes(zecLuaBindingBarCodePluginManager& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(1);
    if (!lua_istable(L, 1)) args.raiseType();
    Names names;
    // A nil key makes lua_next start at the first entry. The order of the entries is not defined,
    // which does no harm because the plug-in only marks codes as requested.
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        const int type = lua_type(L, -1);
        if (type == LUA_TSTRING || type == LUA_TNUMBER) {
            // A copy, so that the number's text form does not replace the value.
            lua_pushvalue(L, -1);
            // The name is copied into the vector before the pop, after which Lua may free its
            // string. A table {"EAN13", 7, true} gives the names EAN13 and 7.
            names.emplace_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        // Removes the value but leaves the key, from which lua_next finds the following entry.
        lua_pop(L, 1);
    }
    zecBarCodePlugin* plugin = binding.plugin();
    lua_pushnumber(L, plugin != nullptr ? plugin->setRequestedCodes(names) : ZE::ZE_FAILED);
    return 1;
}

// () -> result code, {"NAME;text"...}.
int detect(zecLuaBindingBarCodePluginManager& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(0);
    ZE::zenBarCode::zeBarCodeResults results;
    zecBarCodePlugin* plugin = binding.plugin();
    lua_pushnumber(L, plugin != nullptr ? plugin->detect(results) : ZE::ZE_FAILED);
    Names texts;
    texts.reserve(results.size());
    // A text may itself hold a semicolon: the text a;b arrives as NAME;a;b, so scripts should
    // split at the first one. The table can hold entries even when the code is -1.
    for (const auto& pair : results) texts.push_back(pair.first + ";" + pair.second);
    pushTexts(L, texts);
    return 2;
}

// The strings are the names scripts call, so changing one breaks scripts; the null pair marks the
// end.
const ZE::zecLuaMethod kMethods[] = {
    {"linkToVideoCapture", ZE::luaMethod<linkToVideoCapture>},
    {"getLinkedVideoCaptureDimensions", ZE::luaMethod<getLinkedVideoCaptureDimensions>},
    {"setRegionOfInterest", ZE::luaMethod<setRegionOfInterest>},
    {"getSupportedCodes", ZE::luaMethod<getSupportedCodes>},
    {"setRequestedCodes", ZE::luaMethod<setRequestedCodes>},
    {"detect", ZE::luaMethod<detect>},
    {nullptr, nullptr},
};

// () -> a new BarCodePluginManager of the barcode module.
int getBarCodePluginManager(lua_State* L) {
    if (lua_gettop(L) != 0) return ZE::raiseLuaError(L, ZE::kLuaInvalidNumber, kClass, "getBarCodePluginManager");
    // Each call makes a new binding, but bindings to the same plug-in object share its link,
    // region and requested codes.
    ZE::zecLuaBinder<zecLuaBindingBarCodePluginManager>::push(L, new zecLuaBindingBarCodePluginManager(barCodeModule()),
                                                              true);
    return 1;
}

}  // namespace

const ZE::zecLuaClass zecLuaBindingBarCodePluginManager::luaClass = {kClass, &ZE::zecLuaBindingNull::luaClass,
                                                                     kMethods};

// luaL_error does not return to its caller; the return statement only satisfies the signature.
zecLuaBindingBarCodePluginManager* zecLuaBindingBarCodePluginManager::luaConstruct(lua_State* L) {
    luaL_error(L,
               "Call to BarCodePluginManager:BarCodePluginManager (constructor), use getBarCodePluginManager instead");
    return nullptr;
}

// Leaves the list untouched when the plug-in is gone.
int zecLuaBindingBarCodePluginManager::dumpProperties(std::vector<std::string>& properties) {
    if (plugin() == nullptr) return ZE::ZE_FAILED;
    properties.emplace_back("[BarCodePluginManager]");
    return 0;
}

void registerBarCodeScripting(lua_State* L) {
    ZE::zecLuaBinder<zecLuaBindingBarCodePluginManager>::registerClass(L);
    lua_register(L, "getBarCodePluginManager", &getBarCodePluginManager);
}

}  // namespace MOX
