// The files a keyframes manager reads when it builds its offline keyframes: the
// bytes before the first NUL as a file holding a KEYFRAME element, the bytes
// after it as the picture that element names (a plain file name; any other
// name is replaced). The keyframe joins a planar target as a tracking (not
// auto-init) keyframe, and a keyframes
// manager configured from that target loads it (features and model points),
// chooses it, recovers from it and views it with the target's camera.
#include <cstring>
#include <memory>
#include <string>

#include "Coeur/Base/zeString.h"
#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "Tracker/DOZ/Config/zeTrackerBinders.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePointDetectors.h"
#include "Tracker/DOZ/Tracker/zeDOZ_KeyframesManager.h"
#include "zeFuzzSupport.h"

namespace {

struct Configuration {
    Configuration() {
        ZE::fuzz::startCoreConfiguration();
        ZE::acquireTrackerBinders();
    }
};

bool plainName(const std::wstring& name) {
    return !name.empty() && name.size() < 64 && name[0] != L'.' && name.find_first_of(L"/\\:") == std::wstring::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Configuration configuration;
    const auto* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    if (split == nullptr) return 0;
    const size_t textSize = size_t(split - data);
    ZE::zecKeyframeConfig keyframe;
    if (!keyframe.loadFromFile(ZE::fuzz::writeInput("keyframe.xml", data, textSize))) return 0;
    if (!plainName(keyframe.GetImageName())) keyframe.SetImageName(L"picture.bmp");
    const std::wstring picturePath =
        ZE::fuzz::writeInput(ZE::wideToUtf8(keyframe.GetImageName()), split + 1, size - textSize - 1);
    const std::wstring folder = picturePath.substr(0, picturePath.size() - keyframe.GetImageName().size());
    ZE::zecTrackerFileGuard guard;
    guard.SetFolders({folder});
    if (!keyframe.LoadImage(folder, false, guard)) return 0;

    ZE::zecTrackingContext context;
    auto* target = new ZE::zecTargetConfig();
    const int32_t index = context.GetMultiTargetConfig()->AddTarget(target);
    if (index < 0) {
        delete target;
        return 0;
    }
    const std::unique_ptr<ZE::zecMesh3D> plane = ZE::createPlaneMesh(10.0, 10.0, 1, 1);
    ZE::zecKeyframeManagerConfig& keyframes = *target->GetKeyframeManagerConfig();
    keyframes.SetModel(*plane);
    ZE::zecKeyframeDefinition definition = keyframe.GetDefinition();
    definition.model = keyframes.GetModel();
    definition.detectorParams.IsAutoInitKeyframe = false;
    if (keyframes.AddKeyframe(definition) < 0) return 0;

    ZE::zeDOZ_KeyframesManager manager;
    if (!manager.Configure(context, index)) __builtin_trap();
    manager.SetPlanar(true);
    ZE::zecDOZ_HarrisDetector detector;
    detector.Configure(context, index);
    manager.LoadKeyframes(detector, *plane, nullptr, 10.0, 10.0, cv::Mat());
    if (manager.GetKeyframeCount() > 1) __builtin_trap();
    if (ZE::zeDOZ_TrackingView* loaded = manager.GetKeyframe(0)) {
        manager.ChooseKeyframeByPose(loaded->Pose());
        if (manager.GetCurrentKeyframe() != loaded) __builtin_trap();
        ZE::zeDOZ_Correlation correlation;
        correlation.Configure(context, index);
        ZE::zeDOZ_TrackingView frame(loaded->Picture());
        frame.SetPose(loaded->Pose());
        frame.DetectFeatures(detector, *plane, nullptr, cv::Mat(), false, false);
        manager.FindRecoveryKeyframe(correlation, frame);
    }
    ZE::zeDOZ_KeyframesManager::GenerateKeyframeView(*target, definition);
    return 0;
}
