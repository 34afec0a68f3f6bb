// The bytes as a file holding a KEYFRAME element, read alone into a keyframe
// section; its definition is then copied and compared, flipped, and its
// exclusion contours listed and removed one by one.
#include <string>

#include "Tracker/DOZ/Config/zeKeyframeConfig.h"
#include "Tracker/DOZ/Config/zeTrackerBinders.h"
#include "zeFuzzSupport.h"

namespace {

// The core configuration and the tracker's binders, once.
struct Configuration {
    Configuration() {
        ZE::fuzz::startCoreConfiguration();
        ZE::acquireTrackerBinders();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Configuration configuration;
    const std::wstring path = ZE::fuzz::writeInput("keyframe.xml", data, size);
    ZE::zecKeyframeConfig keyframe;
    if (!keyframe.loadFromFile(path)) return 0;
    ZE::zecKeyframeDefinition& definition = keyframe.GetDefinition();
    ZE::zecKeyframeConfig copy(definition);
    if (copy.GetDefinition().Differs(definition)) __builtin_trap();
    if (copy.GetKfPointingDetectionConfig()->GetAreaList()->childCount() !=
        static_cast<int32_t>(definition.pointingDetection.areas.size()))
        __builtin_trap();
    definition.Flip(1);
    int32_t values[ZE::zecKeyframeDefinition::kContourValues];
    for (int32_t n = definition.GetExclusionContourCount(); n > 0; --n) {
        int32_t count = 0;
        definition.GetExclusionContour(n - 1, ZE::zecKeyframeDefinition::kContourValues, values, count);
        definition.RemoveExclusionContour(n - 1);
        if (definition.GetExclusionContourCount() != n - 1) __builtin_trap();
    }
    definition.AddExclusionPoint(1, 2);
    return 0;
}
