/*
 * The trackers' common steps are here: RectanglePose takes distance from the face width,
 * FrontalSearch cuts out the inner face and has it scored, and UndoMeshScale and ScaleMesh work as
 * a pair around a pose, so that scales do not pile up from call to call.
 */
#include "Tracker/Input/FaceTracking/zeFaceTrackingEngine.h"

#include "Coeur/Geometry/zeMesh3D.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/Input/FaceTracking/zeFaceOpenCVLearningFront.h"

namespace ZE {

void zecFaceTrackingEngine::UndoMeshScale(zecMesh3D* mesh) {
    if (mesh != nullptr) mesh->scaleVertices(1.0 / m_meshScale[0], 1.0 / m_meshScale[1], 1.0 / m_meshScale[2]);
    // The record is reset even without a mesh.
    m_meshScale = {1.0, 1.0, 1.0};
}

void zecFaceTrackingEngine::ScaleMesh(zecMesh3D* mesh, double sx, double sy, double sz) {
    if (mesh == nullptr) return;
    mesh->scaleVertices(sx, sy, sz);
    // Replaces the record instead of multiplying it, so undo first: 0.9 applied twice would leave
    // 0.81 on the mesh with 0.9 recorded.
    m_meshScale = {sx, sy, sz};
}

bool zecFaceTrackingEngine::RectanglePose(pymProjectivePose& pose, bool exchangeQuarterAngles) {
    state = STATE_FOUND;
    zesFaceView view = TurnedCamera(pose);
    Locate(view, view.fy * faceSize / face.width);
    SetTurnedPose(pose, view, view.X, view.Y - verticalAdjust, view.Z, exchangeQuarterAngles, 0.0);
    return Stable();
}

double zecFaceTrackingEngine::FrontalSearch(const cv::Mat& frame, pymFaceExclusionList& exclusions,
                                            int32_t widthLimit, zecFrontalScore& scoring) {
    m_frontalScore = kNotScored;
    if (!TurnFrame(frame) ||
        !SearchFaces(kFixedStep, kMinNeighbours, cv::CASCADE_DO_CANNY_PRUNING, cv::Size(kSmallestWindow, kSmallestWindow)) ||
        !SelectFace(m_faces, exclusions, widthLimit)) {
        return kNotScored;
    }
    // The inner face, cut from the searched picture in which the face was found.
    const int32_t dw = int32_t(0.2 * face.width), dh = int32_t(0.2 * face.height);
    // A fifth is cut from the left, right and top, but the bottom edge stays: a 200 x 200 face at
    // (0, 0) gives (40, 40, 120, 160).
    const cv::Rect inner = cv::Rect(face.x + dw, face.y + dh, face.width - 2 * dw, face.height - dh) &
                           cv::Rect(0, 0, TurnedFrame().cols, TurnedFrame().rows);
    TurnedFrame()(inner).copyTo(m_innerFace);
    m_frontalScore = scoring.Score(m_innerFace, *this);
    return m_frontalScore;
}

bool zecFaceTrackingEngine::FrontalPose(pymProjectivePose& pose, zecMesh3D* mesh) {
    UndoMeshScale(mesh);
    const bool delivered = RectanglePose(pose, true);
    // Applied whether or not a pose was delivered.
    ScaleMesh(mesh, 0.9, 1.1, 1.0);
    return delivered;
}

bool zecFaceOpenCV::Detect(const cv::Mat& frame, pymFaceExclusionList& exclusions) {
    // Multiplying first keeps the precision: 100 gives 200 / 3 = 66.
    const int32_t smallest = 2 * minFaceWidth / 3;
    return TurnFrame(frame) &&
           SearchFaces(stepBetweenLevels, kMinNeighbours, cv::CASCADE_DO_CANNY_PRUNING, cv::Size(smallest, smallest)) &&
           SelectFace(m_faces, exclusions, maxFaceWidth);
}

bool zecFaceOpenCV::ComputePose(pymProjectivePose& pose, zecMesh3D*) { return RectanglePose(pose, false); }

}  // namespace ZE
