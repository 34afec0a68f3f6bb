/*
 * Keeps the folder in one plain global and works out the default at each request, so setting an
 * empty folder later restores the program's folder.
 */
#include "Tracker/DOZ/Common/zeTrackerDataFolder.h"

#include "Coeur/System/zeFolders.h"

namespace ZE {

namespace {
std::wstring g_dataFolder;
}

void setTrackerDataFolder(const std::wstring& folder) {
    g_dataFolder = folder;
    if (!g_dataFolder.empty()) ensureTrailingSeparator(g_dataFolder);
}

std::wstring trackerDataFolder() {
    if (!g_dataFolder.empty()) return g_dataFolder;
    std::wstring folder;
    return getProgramFolder(folder) == 0 ? folder : std::wstring();
}

}  // namespace ZE
