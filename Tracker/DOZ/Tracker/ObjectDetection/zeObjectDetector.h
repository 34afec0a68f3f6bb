#pragma once
// The interface of the detectors of the full tracker's automatic
// initialisation: each finds one object in a grey frame without a prior pose,
// gives the pose it found and draws the object's keyframe at a pose. Each is
// configured by a parameter record derived from zecDetecParams: the planar
// detector by zecPlanarDetectorParams, the face detector by zecDetecParamFace.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/Config/zeCameraParameters.h"
#include "Tracker/DOZ/Config/zeDetecParams.h"
#include "Tracker/DOZ/Config/zeTrackerSectionKeys.h"
#include "Tracker/DOZ/TrackerLite/zeKfRender.h"

namespace ZE {

class zecMesh3D;
class zecTargetConfig;

// The settings of a face detector: the face keys of its target ("FACE_TRACKING")
// with the target's model and name.
struct zecDetecParamFace : zecDetecParams, zesFaceTrackingKeys {
    static std::unique_ptr<zecDetecParamFace> FromTarget(const zecTargetConfig& target);

    std::wstring modelFile;
    std::wstring detectorName;
};

class zecObjectDetector {
public:
    // Capability bits.
    enum : int32_t {
        kMeasuresQuality = 0x1,  // GetDetectQuality measures the detection
    };

    zecObjectDetector() = default;
    zecObjectDetector(const zecObjectDetector&) = delete;
    zecObjectDetector& operator=(const zecObjectDetector&) = delete;
    virtual ~zecObjectDetector() = default;

    // Sets the loaded flag on success. The record is the detector's kind's own;
    // the detector may complete it (names) and release its images.
    virtual bool Load(int32_t instanceId, zecDetecParams& params, const std::wstring& modelFolder,
                      const zesScaledCameraParameters& camera) = 0;
    // Whether the object is in the grey frame; the mask (255 searched) may be null.
    virtual bool Detect(const cv::Mat& frame, int32_t imageId, const cv::Mat* mask) = 0;
    virtual double GetDetectQuality() { return 0.0; }
    // The pose of the last detection: rotation row-major, translation.
    virtual bool ComputePose(double /*R*/[9], double /*t*/[3]) { return false; }
    // The keyframe drawn by the renderer at that pose into the output, in the
    // output's channel count; nothing without a renderer.
    virtual void RenderKeyframe(const double R[9], const double t[3], cv::Mat& output);
    // A mesh of the detected object, owned by the caller; null when there is none.
    virtual std::unique_ptr<zecMesh3D> GenerateMesh();
    // An area of the frame to skip in later searches.
    virtual void AddExclusionArea(const cv::Rect& /*area*/, int32_t /*frameWidth*/, int32_t /*frameHeight*/) {}
    virtual void ClearExclusionAreas() {}
    virtual void SaveClassifier(const std::wstring& /*path*/, int32_t /*imageId*/, bool /*flag*/) {}
    // The model of "<path>.classifier" in place of the detector's; false, the
    // detector unchanged, when there is none or the detector keeps no model.
    virtual bool LoadClassifier(const std::wstring& /*path*/) { return false; }
    // The features of the last detection replace the array's content; their count.
    virtual int32_t GetFeatures(std::vector<int32_t>& /*features*/) { return 0; }
    // The renderer's intrinsics from the frame-scaled camera.
    virtual void SetCamera(const zesScaledCameraParameters& camera);

    bool IsLoaded() const { return m_loaded; }
    const std::wstring& GetName() const { return m_name; }
    void SetName(const std::wstring& name) { m_name = name; }
    int32_t GetCapabilities() const { return m_capabilities; }
    bool MeasuresQuality() const { return (m_capabilities & kMeasuresQuality) != 0; }
    zecKfRender* GetRenderer() const { return m_renderer.get(); }
    bool HasGpuRenderer() const { return m_gpuRenderer; }

protected:
    // The renderer's picture into the output: copied when the channel counts
    // match, else converted (colour to grey, grey to colour); false when no
    // conversion exists.
    static bool CopyRendering(const cv::Mat& rendered, cv::Mat& output);

    bool m_loaded = false;
    std::wstring m_name;
    int32_t m_capabilities = 0;
    std::unique_ptr<zecKfRender> m_renderer;
    bool m_gpuRenderer = false;
};

}  // namespace ZE
