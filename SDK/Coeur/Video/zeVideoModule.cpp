/*
 * Starts and stops the video layer for any number of users, with g_users deciding which calls do
 * the real work. The first start brings up the core layer, then the configuration binders, the
 * three sections, the standard sizes and the services; the last stop takes them down. The sections
 * need the binders, because the sender and display-mode constructors fetch theirs and apply
 * defaults from it.
 */
#include "Coeur/Video/zeVideoModule.h"

#include <memory>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Config/zeConfigManager.h"
#include "Coeur/Config/zeCoreStartup.h"
#include "Coeur/Video/zeDefaultVideoPicture.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "Coeur/Video/zeVideoCaptureDevice.h"
#include "Coeur/Video/zeVideoSenderConfig.h"

namespace ZE {

namespace {

int g_users = 0;
// The module's sections while they are registered with the configuration
// manager (which then owns them).
zecConfigSection* g_sections[3] = {};

// An earlier VIDEOMODE section makes way for the one added here. A section that the manager
// refuses stays with its unique_ptr, is destroyed on return and leaves its slot null.
void addSections() {
    zecConfigManager* manager = configManager();
    if (manager == nullptr) return;
    if (zecConfigSection* previousMode = manager->findSection("VIDEOMODE")) {
        manager->removeSection(previousMode);
        delete previousMode;
    }
    std::unique_ptr<zecConfigSection> made[3] = {std::make_unique<zecVideoCaptureConfig>(),
                                                 std::make_unique<zecVideoModeConfig>(),
                                                 std::make_unique<zecVideoSenderConfig>()};
    for (int i = 0; i < 3; ++i)
        if (manager->addSection(made[i].get())) g_sections[i] = made[i].release();
}

void removeSections() {
    zecConfigManager* manager = configManager();
    for (int i = 2; i >= 0; --i) {
        // Ownership comes back only when the manager confirms the removal, so only then is the
        // section deleted.
        if (g_sections[i] && manager && manager->removeSection(g_sections[i])) delete g_sections[i];
        g_sections[i] = nullptr;
    }
}

}  // namespace

int startVideoModule() {
    if (g_users > 0) {
        ++g_users;
        return ZE_OK;
    }
    const int core = initMainModule();
    if (core != ZE_OK) return core;
    // A failure here gives back the core start made just above and leaves g_users at 0, so a later
    // start begins afresh.
    if (startVideoConfigBinders() != ZE_OK) {
        shutdownMainModule();
        return ZE_ALLOC_FAILED;
    }
    g_users = 1;
    addSections();
    fillStandardVideoSizes();
    registerVideoServices();
    setUpVideoDevices();
    return ZE_OK;
}

int stopVideoModule() {
    // The test for 0 comes first, so a surplus stop cannot make the count negative. With two
    // users, the first stop lowers it to 1 and returns.
    if (g_users == 0 || --g_users > 0) return ZE_OK;
    clearStandardVideoSizes();
    removeSections();
    releaseAllVideoCaptures();
    releaseDefaultVideoFrame();
    releaseVideoServices();
    stopVideoConfigBinders();
    shutdownMainModule();
    return ZE_OK;
}

int getVideoModuleUsers() { return g_users; }

}  // namespace ZE
