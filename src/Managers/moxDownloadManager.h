#pragma once

// The context's download manager. Downloads have no back-end yet: the manager
// exists with its name and does nothing else.

#include "src/Managers/moxBaseManager.h"

namespace MOX {

class moxcDownloadManager : public moxcBaseManager {
public:
    explicit moxcDownloadManager(moxcContext* context) : moxcBaseManager(context) {}
    const std::string& getClassName() const override;  // "DOWNLOAD MANAGER"
};

}  // namespace MOX
