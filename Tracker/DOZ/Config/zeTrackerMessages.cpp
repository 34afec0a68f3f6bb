/*
 * Shares one message pool among its users by counting them: the first acquisition creates and
 * loads it, the last release deletes it.
 */
#include "Tracker/DOZ/Config/zeTrackerMessages.h"

#include <memory>

#include "Coeur/System/zeFolders.h"

namespace ZE {

namespace {

std::unique_ptr<zecStringPool> g_pool;
int g_poolUsers = 0;

}  // namespace

void acquireTrackerMessagePool() {
    if (g_poolUsers++ > 0) return;
    g_pool = std::make_unique<zecStringPool>();
    std::wstring folder;
    // Without a program folder the pool still exists, only with nothing loaded from the file.
    if (getProgramFolder(folder) == 0) g_pool->load(folder + L"resources/msgPoolDOZ.xml", false);
}

void releaseTrackerMessagePool() {
    if (g_poolUsers > 0 && --g_poolUsers == 0) g_pool.reset();
}

zecStringPool* trackerMessagePool() { return g_pool.get(); }

const char* trackerText(const char* identifier) { return g_pool ? g_pool->getText(identifier) : identifier; }

}  // namespace ZE
