#include "Coeur/SplashScreen/zeSplashScreen.h"

#include <mutex>

#include "Coeur/Base/zeResult.h"

namespace ZE {

namespace {

// What the next show is to use.
struct SplashConfig {
    std::mutex lock;
    std::wstring configurationFile;
    void* moduleHandle = nullptr;
};

SplashConfig& splashConfig() {
    static SplashConfig config;
    return config;
}

}  // namespace

// No splash window can be made on this system yet, so none is ever shown: the
// "one at a time" refusals (ZE_INVALID_STATE) cannot arise.

int setSplashConfig(const std::wstring& configurationFile, void* moduleHandle) {
    SplashConfig& config = splashConfig();
    std::lock_guard<std::mutex> guard(config.lock);
    config.configurationFile = configurationFile;
    config.moduleHandle = moduleHandle;
    return ZE_OK;
}

std::wstring getSplashConfig() {
    SplashConfig& config = splashConfig();
    std::lock_guard<std::mutex> guard(config.lock);
    return config.configurationFile;
}

int showSplashScreen(zePlatform::zeWindowHandle owner) {
    if (owner == 0) return ZE_BAD_INDEX;
    return ZE_SPLASH_NOT_SHOWN;
}

int hideSplashScreen() { return ZE_OK; }

void setSplashProgress(double /*step*/) {}

void setSplashProgressIncrement(double /*increment*/) {}

void advanceSplashProgress() {}

}  // namespace ZE
