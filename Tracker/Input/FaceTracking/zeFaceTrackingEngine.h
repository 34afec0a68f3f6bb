#pragma once
// The full tracker's face trackers share this base: the head mesh scale they
// keep between calls, the pose of the face rectangle and the frontal search.
// zecFaceOpenCV is the plain tracker: the Haar search with the configured step
// and sizes, and the pose of the face rectangle.

#include <array>
#include <cstdint>

#include "Tracker/DOZ/TrackerLite/FaceTracking/pymFaceTrackingEngine.h"

namespace ZE {

class zecFrontalScore;

class zecFaceTrackingEngine : public pymFaceTrackingEngine {
public:
    // The scale applied to the head mesh now (x, y, z).
    const std::array<double, 3>& MeshScale() const { return m_meshScale; }
    // The frontal score when no face was chosen; a score above kFrontalScore is a frontal face.
    static constexpr double kNotScored = -2.0;
    static constexpr double kFrontalScore = 0.5;
    // The frontal score of the last frontal search.
    double LastFrontalScore() const { return m_frontalScore; }

protected:
    // Scales the mesh back by the recorded scale, which becomes (1, 1, 1).
    void UndoMeshScale(zecMesh3D* mesh);
    // Scales the mesh and records the scale.
    void ScaleMesh(zecMesh3D* mesh, double sx, double sy, double sz);
    // The pose of the face rectangle with Y less the face Z adjust, then the
    // stability of the face: true once a pose is delivered.
    bool RectanglePose(pymProjectivePose& pose, bool exchangeQuarterAngles);
    // Searches the turned frame with the fixed frontal settings, chooses the face
    // (narrower than widthLimit when above 0) and gives the frontal score of its
    // inner part; kNotScored when no face was chosen.
    double FrontalSearch(const cv::Mat& frame, pymFaceExclusionList& exclusions, int32_t widthLimit,
                         zecFrontalScore& scoring);
    // The inner part of the face last scored.
    const cv::Mat& InnerFace() const { return m_innerFace; }
    // Undoes the mesh scale, sets the rectangle pose and keeps the mesh at 0.9 x 1.1 while the tracker runs.
    bool FrontalPose(pymProjectivePose& pose, zecMesh3D* mesh);

private:
    std::array<double, 3> m_meshScale{1.0, 1.0, 1.0};
    double m_frontalScore = kNotScored;
    cv::Mat m_innerFace;
};

class zecFaceOpenCV : public zecFaceTrackingEngine {
public:
    // The configured step, a smallest window of two thirds of the min face size,
    // and the max face size applied to the choice.
    bool Detect(const cv::Mat& frame, pymFaceExclusionList& exclusions) override;
    // The rectangle pose with pitch first and yaw second for every rotation; the mesh stays as it is.
    bool ComputePose(pymProjectivePose& pose, zecMesh3D* mesh) override;
    bool IsDetectorReady() const override { return CascadeLoaded(); }
};

}  // namespace ZE
