// The bytes as a tracker configuration file opened by a tracking context with
// its targets (models and keyframe images beside it are whatever the run left);
// what opens is copied, compared and saved again.
#include <string>

#include "Tracker/DOZ/Config/zeTrackerBinders.h"
#include "Tracker/DOZ/Config/zeTrackerMessages.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "zeFuzzSupport.h"

namespace {

// The core configuration, and the binder table and message pool held as a
// running tracker holds them.
struct Configuration {
    Configuration() {
        ZE::fuzz::startCoreConfiguration();
        ZE::acquireTrackerBinders();
        ZE::acquireTrackerMessagePool();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Configuration configuration;
    const std::wstring path = ZE::fuzz::writeInput("tracker.xml", data, size);
    ZE::zecTrackingContext context;
    if (!context.OpenConfigFile(path, true)) return 0;
    ZE::zecTrackingContext copy;
    copy.Assign(context);
    if (!copy.IsEqual(context)) __builtin_trap();
    context.SaveConfigFile(ZE::fuzz::tempPath("saved.xml"), false);
    return 0;
}
