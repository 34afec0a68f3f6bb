/*
 * Ties Lua scripts to a context through a serializer, which answers with the script class's own
 * name and id, and a file loader keyed "lua".
 */
#include "src/Lua/zecLuaScriptSerializer.h"

#include "src/Lua/moxLuaScript.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/moxContext.h"

namespace MOX {

zecLuaScriptSerializer::~zecLuaScriptSerializer() = default;

std::string zecLuaScriptSerializer::getTypeName() const { return zecLuaScript::className(); }

int zecLuaScriptSerializer::getType() const { return zecLuaScript::classId(); }

void registerLuaScriptSerializer(moxcContext* context) {
    installSerializer<zecLuaScriptSerializer>(context);
    // A null context, or one without a loader manager, skips only the file loader; the serializer
    // call above has already run.
    moxcLoaderManager* loader = context != nullptr ? context->getLoaderManager() : nullptr;
    if (loader != nullptr) loader->registerFileLoader(L"lua", &loadLuaScriptFile);
}

void releaseLuaScriptSerializer(moxcContext* context) {
    removeSerializer<zecLuaScriptSerializer>(context);
    moxcLoaderManager* loader = context != nullptr ? context->getLoaderManager() : nullptr;
    // Uses the same key as the registration, so the null lands on the entry that held
    // loadLuaScriptFile.
    if (loader != nullptr) loader->registerFileLoader(L"lua", nullptr);
}

}  // namespace MOX
