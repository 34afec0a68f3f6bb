#include "src/Lua/zecLuaScriptPath.h"

#include <vector>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Package/zePackage.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/System/zeFolders.h"
#include "src/Objects/moxScene.h"
#include "src/moxCurrentScript.h"

namespace MOX {

namespace {

// The folder of the scene's scenario when it is a folder on disk holding a
// plain scenario file; empty for a scenario inside an archive or packed.
std::wstring scenarioFolderOnDisk(const moxcScene* scene) {
    if (scene == nullptr) return std::wstring();
    const std::wstring& folder = scene->getScenarioPath();
    if (folder.empty() || !ZE::isDirectory(folder) || ZE::isPackedFile(scene->getResource())) return std::wstring();
    return folder;
}

// The folders a script of the scene may write into.
std::vector<std::wstring> scriptWriteFolders(const moxcScene* scene) {
    std::vector<std::wstring> folders;
    const std::wstring scenario = scenarioFolderOnDisk(scene);
    if (!scenario.empty()) folders.push_back(scenario);
    for (int (*get)(std::wstring&) : {&ZE::getTempFolder, &ZE::getUserDocumentsFolder, &ZE::getUserVideoFolder,
                                      &ZE::getUserMusicFolder, &ZE::getUserPicturesFolder}) {
        std::wstring folder;
        if (get(folder) == ZE::ZE_OK) folders.push_back(folder);
    }
    // Of the user's settings folder only the player's own part: the rest holds
    // what the desktop and the shells run at start-up.
    std::wstring settings;
    if (ZE::getUserAppDataFolder(settings) == ZE::ZE_OK) folders.push_back(settings + L"Kelvra/");
    return folders;
}

// The scene of the script whose turn is running; null outside a turn.
const moxcScene* runningScene() {
    const moxsCurrentScript* running = getCurrentScriptRecord();
    return running != nullptr && running->script != nullptr ? dynamic_cast<const moxcScene*>(running->script->getScene())
                                                            : nullptr;
}

// The path resolved as resolveScriptRelativePath does, when it lies inside the
// folders; otherwise the refusal (a format of the path) is logged.
int resolveInside(std::wstring& out, const std::wstring& path, const std::vector<std::wstring>& folders,
                  const wchar_t* refusal) {
    std::wstring full;
    if (resolveScriptRelativePath(full, path) != 0 || !ZE::isPathInsideFolders(full, folders)) {
        out.clear();
        ZE_LOG_WIDE(ZE::ZE_LOG_ERROR, refusal, (full.empty() ? path : full).c_str());
        return ZE::ZE_IO_ERROR;
    }
    out = full;
    return 0;
}

}  // namespace

int resolveScriptRelativePath(std::wstring& out, const std::wstring& path) {
    out.clear();
    if (ZE::isAbsolutePath(path)) {
        out = path;
        ZE::getFullPath(out);
        return 0;
    }
    const moxsCurrentScript* running = getCurrentScriptRecord();
    if (running == nullptr || running->script == nullptr) return ZE::ZE_FAILED;
    std::wstring folder;
    if (!ZE::getFolderFromPath(running->script->getResource(), folder) || folder.empty()) return ZE::ZE_FAILED;
    out = folder;
    ZE::appendPath(out, path);
    ZE::getFullPath(out);
    return 0;
}

int resolveScriptWritePath(std::wstring& out, const std::wstring& path) {
    return resolveInside(out, path, scriptWriteFolders(runningScene()),
                         L"Cannot write %ls: the path lies outside the folders a scenario may write");
}

int resolveScriptReadPath(std::wstring& out, const std::wstring& path) {
    const moxcScene* scene = runningScene();
    std::vector<std::wstring> folders = scriptWriteFolders(scene);
    if (scene != nullptr && !scene->getScenarioPath().empty()) folders.push_back(scene->getScenarioPath());
    return resolveInside(out, path, folders, L"Cannot read %ls: the path lies outside the folders a scenario may read");
}

}  // namespace MOX
