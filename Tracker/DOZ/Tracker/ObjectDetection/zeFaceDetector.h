#pragma once
// The detector of the face objects: the face search and the head pose are
// those of the detector's engine in the shared face manager; the face model
// is drawn by a mesh keyframe renderer, on whose camera the pose is reported.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Tracker/DOZ/Tracker/ObjectDetection/zeObjectDetector.h"

namespace ZE {

class zecFaceManager;
class zecKfRenderMesh3D;

class zecFaceDetector : public zecObjectDetector {
public:
    // Capabilities: the face detector does not measure its detections.
    static constexpr int32_t kFaceCapabilities = 14;
    // The tag of the face objects in a detection manager.
    static constexpr const char* kKindTag = "[FACE]";

    zecFaceDetector();  // acquires the shared face manager
    ~zecFaceDetector() override;

    // Needs a zecDetecParamFace; fails for any other record or an engine type
    // outside 0 to 3. The calling thread's OpenGL context is made current for
    // the face mesh's drawing.
    bool Load(int32_t instanceId, zecDetecParams& params, const std::wstring& modelFolder,
              const zesScaledCameraParameters& camera) override;
    // A face found and its pose computed; the image identifier and the mask play no part.
    bool Detect(const cv::Mat& frame, int32_t imageId, const cv::Mat* mask) override;
    double GetDetectQuality() override;
    bool ComputePose(double R[9], double t[3]) override;
    // The face detector's keyframe is the frame itself: nothing is drawn.
    void RenderKeyframe(const double /*R*/[9], const double /*t*/[3], cv::Mat& /*output*/) override {}
    // A copy of the face model mesh; null without one.
    std::unique_ptr<zecMesh3D> GenerateMesh() override;
    void AddExclusionArea(const cv::Rect& area, int32_t frameWidth, int32_t frameHeight) override;
    void ClearExclusionAreas() override;
    int32_t GetFeatures(std::vector<int32_t>& features) override;

    // The head pose of the face the engine holds, on the renderer's camera; on
    // success it becomes the last pose.
    bool ComputeFacePose();
    // The face found, in frame coordinates.
    bool GetFaceRectangle(cv::Rect& region, int32_t frameWidth, int32_t frameHeight) const;
    double GetModelScaleX() const;
    double GetModelScaleY() const;
    double GetModelScaleZ() const;

    bool HasHandle() const { return m_hasHandle; }
    uint32_t GetHandle() const { return m_handle; }

private:
    void releaseHandle();

    zecFaceManager* m_manager;
    uint32_t m_handle = 0;
    bool m_hasHandle = false;
    zecKfRenderMesh3D* m_meshRenderer = nullptr;  // the base's renderer
    double m_R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double m_t[3] = {0, 0, 0};
};

}  // namespace ZE
