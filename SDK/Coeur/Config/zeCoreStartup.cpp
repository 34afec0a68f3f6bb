/*
 * Starts the core's services in a fixed order and stops them again, guarded by one use count
 * shared by both entry points. Logging comes first so that later steps can report; missing dump or
 * symbol support only gives a warning, while a failing log, system information, profiler or camera
 * binder ends the start with its error code.
 */
#include "Coeur/Config/zeCoreStartup.h"

#include "Coeur/Config/zeCameraBaseConfig.h"
#include "Coeur/Config/zeConfigManager.h"
#include "Coeur/Config/zePathManager.h"
#include "Coeur/Error/zeExceptionManager.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Log/zeStringPool.h"
#include "Coeur/Platform/zePlatformSoundMessages.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/System/zeFolders.h"
#include "Coeur/System/zeProfiler.h"
#include "Coeur/System/zeSystemInfo.h"

namespace ZE {

namespace {

unsigned g_coreUsers = 0;

std::wstring corePoolPath() {
    std::wstring folder;
    if (getProgramFolder(folder) != 0) return std::wstring();
    // The resources folder wins over the program folder, and the second candidate is returned
    // without being checked.
    std::wstring inResources = folder + L"resources/msgPoolCoeur.xml";
    if (isFile(inResources)) return inResources;
    return folder + L"msgPoolCoeur.xml";
}

int startCore() {
    if (int result = startLogManager()) return result;
    zePlatform::routeSoundLibraryMessages();
    if (zecExceptionManager::start() != 0 && isLogEnabled(ZE_LOG_WARNING))
        logRecord(g_logManager, 0, ZE_LOG_WARNING, __LINE__, __FILE__, "%s",
                  "Failed to initialize zecExceptionManager (no mini dump available)");
    if (zecDebugHelpWin32::start() != 0 && isLogEnabled(ZE_LOG_WARNING))
        logRecord(g_logManager, 0, ZE_LOG_WARNING, __LINE__, __FILE__, "%s",
                  "Failed to initialize zecDebugHelpWin32 (no debug symbols available)");
    if (int result = zecSystemInfo::start()) return result;
    if (int result = zecProfiler::start()) return result;
    if (int result = startCameraBaseBinder()) return result;
    // The path manager registers itself as a section of the configuration manager, so that one
    // must exist first.
    createConfigManager();
    createPathManager();
    g_corePool = new zecStringPool();
    createCameraBaseConfig();
    createXMLParser();
    std::wstring poolPath = corePoolPath();
    // An unknown program folder gives an empty path and skips the load; the core then runs with an
    // empty pool.
    if (!poolPath.empty()) g_corePool->load(poolPath, false);
    return 0;
}

void stopCore() {
    delete g_corePool;
    g_corePool = nullptr;
    destroyXMLParser();
    destroyPathRegistry();
    destroyConfigManager();
    zecProfiler::stop();
    zecSystemInfo::stop();
    stopCameraBaseBinder();
    zecDebugHelpWin32::stop();
    zecExceptionManager::stop();
    // The log was started first and stops last, after the services above it.
    stopLogManager();
}

}  // namespace

int initMainModule() {
    if (g_coreUsers++ > 0) return 0;
    return startCore();
}

int shutdownMainModule() {
    if (g_coreUsers == 0) return 0;
    if (--g_coreUsers == 0) stopCore();
    return 0;
}

}  // namespace ZE
