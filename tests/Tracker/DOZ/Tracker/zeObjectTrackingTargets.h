#pragma once
// Targets of the full tracker's tests: a planar target of 0.32 x 0.24 m whose
// automatic-initialisation keyframe is its picture seen fronto-parallel at
// 0.4 m by the 640 x 480 test camera, and the target's place in a context.

#include <string>

#include <opencv2/core.hpp>

#include "Coeur/Base/zeString.h"
#include "Tracker/DOZ/Config/zePlanarDetectorParams.h"
#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/planarTargetFrames.h"

namespace ZE {
namespace test {

constexpr double kTrackedPlaneWidth = 0.32, kTrackedPlaneHeight = 0.24;

// A new target of the type with the plane's size and model; with a picture,
// the picture becomes its automatic-initialisation keyframe, its detector
// trained with the settings.
inline zecTargetConfig* trackedPlaneTarget(int32_t type, const std::string& name, const cv::Mat& picture,
                                           const zecPlanarDetectorParams& settings) {
    auto* target = new zecTargetConfig();
    target->TargetName = name;
    zecTargetTrackingConfig& tracking = *target->GetTargetTrackingConfig();
    tracking.TargetType = type;
    tracking.PlaneWidth = kTrackedPlaneWidth;
    tracking.PlaneHeight = kTrackedPlaneHeight;
    zecKeyframeManagerConfig& keyframes = *target->GetKeyframeManagerConfig();
    keyframes.SetModel(*createPlaneMesh(kTrackedPlaneWidth, kTrackedPlaneHeight, 2, 2));
    if (picture.empty()) return target;
    zecKeyframeDefinition keyframe;
    keyframe.Name = utf8ToWide(name);
    keyframe.model = keyframes.GetModel();
    keyframe.SetImage(picture);
    keyframe.camera = targetFrameCamera().current;
    const double R[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1}, t[3] = {0, 0, 0.4};
    keyframe.SetRotation(R);
    keyframe.SetTranslation(t);
    keyframe.SetDetectorParams(settings);
    keyframe.detectorParams.IsAutoInitKeyframe = true;
    keyframes.AddKeyframe(keyframe);
    return target;
}

// Takes the target over; its keyframes keep the test camera (the context
// rescales the process-wide one, which these tests do not set). Its index.
inline int32_t addTrackedTarget(zecTrackingContext& context, zecTargetConfig* target) {
    const int32_t index = context.AddTarget(target);
    if (index >= 0) target->GetKeyframeManagerConfig()->SetCamera(targetFrameCamera());
    return index;
}

}  // namespace test
}  // namespace ZE
