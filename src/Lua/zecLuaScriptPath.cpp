#include "src/Lua/zecLuaScriptPath.h"

#include "Coeur/System/zeFile.h"
#include "Coeur/System/zeFolders.h"
#include "src/moxCurrentScript.h"

namespace MOX {

int resolveScriptRelativePath(std::wstring& out, const std::wstring& path) {
    out.clear();
    if (ZE::isAbsolutePath(path)) {
        out = path;
        ZE::getFullPath(out);
        return 0;
    }
    const moxsCurrentScript* running = getCurrentScriptRecord();
    if (running == nullptr || running->script == nullptr) return -1;
    std::wstring folder;
    if (!ZE::getFolderFromPath(running->script->getResource(), folder) || folder.empty()) return -1;
    out = folder;
    ZE::appendPath(out, path);
    ZE::getFullPath(out);
    return 0;
}

}  // namespace MOX
