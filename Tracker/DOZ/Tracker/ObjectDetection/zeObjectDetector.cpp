/*
 * Supplies what the detectors have in common: drawing a found object's keyframe into a caller's
 * picture, passing a new camera to the renderer, and filling a face detector's settings from its
 * target. RenderKeyframe sets the pose first and then draws, either straight into the output or
 * through CopyRendering, which adapts the channel count. Without a renderer, drawing and camera
 * changes do nothing.
 */
#include "Tracker/DOZ/Tracker/ObjectDetection/zeObjectDetector.h"

#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Geometry/zeMesh3D.h"
#include "Tracker/DOZ/Config/zeTrackerSections.h"
#include "Tracker/DOZ/TrackerLite/zeKfRenderPlane.h"

namespace ZE {

// The cast to the key base copies the face keys alone. Both configurations are dereferenced
// unchecked, so the target must have them.
std::unique_ptr<zecDetecParamFace> zecDetecParamFace::FromTarget(const zecTargetConfig& target) {
    auto record = std::make_unique<zecDetecParamFace>();
    static_cast<zesFaceTrackingKeys&>(*record) = *target.GetFaceTrackingConfig();
    record->modelFile = target.GetTargetTrackingConfig()->Model;
    record->detectorName = utf8ToWide(target.TargetName);
    return record;
}

void zecObjectDetector::RenderKeyframe(const double R[9], const double t[3], cv::Mat& output) {
    if (!m_renderer) return;
    m_renderer->SetPose(R, t);
    if (!m_gpuRenderer) {
        // The CPU renderer draws a plane's keyframe, straight into an output of its channel count.
        const auto* plane = dynamic_cast<const zecKfRenderPlane*>(m_renderer.get());
        if (plane != nullptr && !output.empty() && output.channels() == plane->GetKeyframeImage().channels()) {
            m_renderer->Render(true, &output);
            return;
        }
    }
    if (m_renderer->Render(true) && !CopyRendering(m_renderer->GetRenderImage(), output))
        ZE_LOG_ERROR("Keyframe rendering: a picture of %d channels cannot go into one of %d",
                     m_renderer->GetRenderImage().channels(), output.channels());
}

std::unique_ptr<zecMesh3D> zecObjectDetector::GenerateMesh() { return nullptr; }

void zecObjectDetector::SetCamera(const zesScaledCameraParameters& camera) {
    if (m_renderer) m_renderer->SetIntrinsicsScaled(camera);
}

bool zecObjectDetector::CopyRendering(const cv::Mat& rendered, cv::Mat& output) {
    const int from = rendered.channels();
    const int to = output.empty() ? from : output.channels();
    if (from == to) {
        rendered.copyTo(output);
        return true;
    }
    // The counts differ here: 3 to 1 gives RGB2GRAY and 1 to 4 gives GRAY2RGBA, while 3 to 4 stays
    // -1 and fails with the output untouched.
    int code = -1;
    if (to == 1) code = from == 3 ? cv::COLOR_RGB2GRAY : from == 4 ? cv::COLOR_RGBA2GRAY : -1;
    if (from == 1) code = to == 3 ? cv::COLOR_GRAY2RGB : to == 4 ? cv::COLOR_GRAY2RGBA : -1;
    if (code < 0) return false;
    cv::cvtColor(rendered, output, code);
    return true;
}

}  // namespace ZE
