#pragma once
// The detector of one planar target keyframe: it prepares the keyframe's
// model image, finds the model in a grey frame through a recogniser handle of
// the shared planar recogniser, and gives the pose in the target's metric
// frame (origin at the plane's centre, y up), checked against the record's
// orientation and projected-area limits.

#include <cstdint>
#include <memory>
#include <string>

#include "Tracker/DOZ/Config/zePlanarDetectorParams.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zeObjectDetector.h"

namespace ZE {

class zecPlanarTexturedRectangleManager;
class zecTargetConfig;

class zecPlanarTexturedRectangleDetector : public zecObjectDetector {
public:
    static constexpr const char* kKindTag = "[PLANE]";

    // The record of the target's object-th automatic-initialisation keyframe
    // with the named values applied and its model image prepared; null when
    // there is no such keyframe or its frontal view would have a zero side.
    static std::unique_ptr<zecDetecParams> CreateParameters(const zecTargetConfig& target, int32_t object,
                                                            const zeNamedDetecParams& named);
    // The model image "<folder>/<keyframe file name>_model.jpg".
    static std::wstring ModelPath(const std::wstring& folder, const std::wstring& keyframeFile);
    // Cells of the plane mesh along a side: the integer part of 0.4 x length in 2 ... 10.
    static uint32_t MeshCells(double length);

    zecPlanarTexturedRectangleDetector();
    ~zecPlanarTexturedRectangleDetector() override;

    bool Load(int32_t instanceId, zecDetecParams& params, const std::wstring& modelFolder,
              const zesScaledCameraParameters& camera) override;
    bool Detect(const cv::Mat& frame, int32_t imageId, const cv::Mat* mask) override;
    double GetDetectQuality() override;
    bool ComputePose(double R[9], double t[3]) override;
    std::unique_ptr<zecMesh3D> GenerateMesh() override;
    void SaveClassifier(const std::wstring& path, int32_t imageId, bool flag) override;
    bool LoadClassifier(const std::wstring& path) override;
    int32_t GetFeatures(std::vector<int32_t>& features) override;
    void SetCamera(const zesScaledCameraParameters& camera) override;

    int GetHandle() const { return m_handle; }

private:
    void configureHandle(const zecPlanarDetectorParams& params);
    bool loadModel(const zecPlanarDetectorParams& params, const std::wstring& path);
    // The plane corner (x, y, 0) placed by the pose and projected by the camera.
    cv::Point2d project(const double R[9], const double t[3], double x, double y) const;
    void saveDebugPose(const double R[9], const double t[3]) const;

    zesScaledCameraParameters m_camera;
    zecPlanarTexturedRectangleManager* m_recognizers;
    int m_handle = -1;
    double m_planeWidth = 0.0, m_planeHeight = 0.0;
    double m_orientationLimit = -1.0;
    double m_areaRatioLimit = -1.0;
    bool m_rectifyNormal = false;
    bool m_shared = false;
    int32_t m_debugFrameNumber = -1;
    // The frame and mask of the last detection (shared, not copied).
    cv::Mat m_lastFrame, m_lastMask;
    int32_t m_lastImageId = -1;
};

}  // namespace ZE
