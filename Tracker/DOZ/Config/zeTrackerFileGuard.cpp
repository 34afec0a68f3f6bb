/*
 * Decides whether a path lies inside one of the folders given to SetFolders, and logs an error
 * naming it in UTF-8 when it does not.
 */
#include "Tracker/DOZ/Config/zeTrackerFileGuard.h"

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/System/zeFolders.h"

namespace ZE {

bool zecTrackerFileGuard::Allows(const std::wstring& path, const char* what) const {
    if (isPathInsideFolders(path, m_folders)) return true;
    ZE_LOG_ERROR(
        "Tracker configuration: the %s %s lies outside the configuration's folder and the tracker's data folder", what,
        wideToUtf8(path).c_str());
    return false;
}

}  // namespace ZE
