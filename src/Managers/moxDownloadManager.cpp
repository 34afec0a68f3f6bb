#include "src/Managers/moxDownloadManager.h"

namespace MOX {

const std::string& moxcDownloadManager::getClassName() const {
    static const std::string name = "DOWNLOAD MANAGER";
    return name;
}

}  // namespace MOX
