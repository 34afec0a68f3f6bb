#include "src/Managers/moxDownloadManager.h"

#include "src/moxKeywords.h"

namespace MOX {

const std::string& moxcDownloadManager::getClassName() const {
    return KW_DOWNLOAD_MANAGER;
}

}  // namespace MOX
