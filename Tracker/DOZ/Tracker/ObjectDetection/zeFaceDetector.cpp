/*
 * Finds a face and its head pose through an engine in the shared face manager, named by m_handle.
 * Load builds the mesh renderer, then creates and sets up the engine. Detect searches the frame
 * and goes on to ComputeFacePose, which works on the renderer's camera and stores the pose both in
 * the renderer and in m_R and m_t; ComputePose later hands out that copy.
 */
#include "Tracker/DOZ/Tracker/ObjectDetection/zeFaceDetector.h"

#include <algorithm>

#include "Coeur/Geometry/zeMesh3D.h"
#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeKfRenderContext.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeKfRenderMesh3D.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zeFaceManager.h"

namespace ZE {

zecFaceDetector::zecFaceDetector() : m_manager(zecFaceManager::Acquire()) { m_capabilities = kFaceCapabilities; }

zecFaceDetector::~zecFaceDetector() {
    // The engine is destroyed through m_manager, so this comes before the detector gives up its
    // hold on the manager.
    releaseHandle();
    zecFaceManager::Release();
}

// The flag, not the handle's value, tells whether an engine is held: m_handle starts at 0 and
// keeps its old value after a release. A second call does nothing.
void zecFaceDetector::releaseHandle() {
    if (m_hasHandle) m_manager->DestroyFaceRecognizer(m_handle);
    m_hasHandle = false;
}

bool zecFaceDetector::Load(int32_t instanceId, zecDetecParams& params, const std::wstring& /*modelFolder*/,
                           const zesScaledCameraParameters& camera) {
    auto* face = dynamic_cast<zecDetecParamFace*>(&params);
    // A record of another kind is refused before anything changes, so an earlier Load stays in
    // force.
    if (face == nullptr) return false;
    // Stays false until the last step, so a refused engine type leaves the detector not loaded,
    // although its renderer and handle are already in place.
    m_loaded = false;
    m_name = face->detectorName;
    zecKfRenderContext::ForThisThread().Acquire();  // without one the log says so and nothing is drawn
    auto renderer = std::make_unique<zecKfRenderMesh3D>();
    if (!face->modelFile.empty()) {
        // A model that gives no mesh does not fail Load; the renderer is set up without one.
        if (const std::unique_ptr<zecMesh3D> mesh = loadModelMesh(face->modelFile)) renderer->SetMesh(*mesh);
    }
    renderer->SetIntrinsicsScaled(camera);
    renderer->SetOutputSize(camera.current.width, camera.current.height);
    // The plain pointer is taken before the move empties `renderer`. m_renderer owns the object,
    // so m_meshRenderer is valid as long as that one is kept.
    m_meshRenderer = renderer.get();
    m_renderer = std::move(renderer);

    // On a repeated Load the old engine must go first, as its handle is overwritten on the next
    // line and could no longer be destroyed.
    releaseHandle();
    m_handle = m_manager->CreateFaceRecognizer(instanceId, true);
    m_hasHandle = true;
    const uint32_t h = m_handle;
    zecFaceManager& faces = *m_manager;
    // The type goes in ahead of the other settings, since a refusal ends Load here; the switch
    // below then passes on what that type uses.
    if (!faces.SetTypeFaceEngine(h, face->typeAutoInit)) return false;
    faces.SetFaceScaleFactor(h, face->faceScaleFactor);
    faces.SetFaceZAdjust(h, face->faceZAdjust);
    faces.SetFaceRotate(h, int32_t(face->faceImageRotate));
    faces.SetMinFaceSize(h, int32_t(face->MinFaceSize));
    faces.SetStepBtwLevels(h, face->StepBtwLevels);
    faces.SetMaxFaceSize(h, int32_t(face->MaxFaceSize));
    faces.SetHeadPosXMin(h, face->faceHeadPosXMin);
    faces.SetHeadPosXMax(h, face->faceHeadPosXMax);
    faces.SetHeadPosYMin(h, face->faceHeadPosYMin);
    faces.SetHeadPosYMax(h, face->faceHeadPosYMax);
    faces.SetFaceOrientationMode(h, face->faceOrientationMode);
    faces.SetFaceFixedPitch(h, face->faceFixedPitch);
    faces.SetFaceNewInitDelay(h, face->newInitDelay);
    const bool namesHead = !face->headCascadeClassifier.empty();
    switch (face->typeAutoInit) {
        case 0:
            // Every engine searches with the head classifier: without it none is ever ready.
            if (namesHead) faces.SetFaceClassifierName(h, face->headCascadeClassifier);
            if (!face->indicePointFeature.empty()) faces.SetIndicePointsFeatures(h, face->indicePointFeature);
            break;
        case 1:
            if (namesHead) faces.SetFaceClassifierName(h, face->headCascadeClassifier);
            faces.SetAcceptedPointsThreshold(h, face->AcceptedPointsThreshold);
            faces.SetCorrelationThreshold(h, face->CorrelationThreshold);
            faces.SetIpQuality(h, face->IpQuality);
            break;
        case 2:
            if (namesHead) faces.SetFaceClassifierName(h, face->headCascadeClassifier);
            break;
        // Unlike the cases above, all the names and the feature indices are passed on even when
        // they are empty.
        default:
            faces.SetFaceClassifierName(h, face->headCascadeClassifier);
            faces.SetREyeClassifierName(h, face->eyeRCascadeClassifier);
            faces.SetLEyeClassifierName(h, face->eyeLCascadeClassifier);
            faces.SetMouthClassifierName(h, face->mouthCascadeClassifier);
            faces.SetNoseClassifierName(h, face->noseCascadeClassifier);
            faces.SetIndicePointsFeatures(h, face->indicePointFeature);
            break;
    }
    m_loaded = true;
    return true;
}

bool zecFaceDetector::Detect(const cv::Mat& frame, int32_t /*imageId*/, const cv::Mat* /*mask*/) {
    // The order matters: no handle, no question to the manager; engine not ready, no search. A
    // face that is found but yields no pose still counts as a failed detection.
    if (!m_hasHandle || !m_manager->IsDetectorReady(m_handle) || !m_manager->Detect(m_handle, frame)) return false;
    return ComputeFacePose();
}

bool zecFaceDetector::ComputeFacePose() {
    if (!m_hasHandle || m_meshRenderer == nullptr) return false;
    // Starts from the renderer's present pose, which brings its camera along. The result is
    // written back after success alone, so a failure leaves the renderer, m_R and m_t at the last
    // good pose.
    pymProjectivePose pose(m_meshRenderer->GetProjectivePose());
    if (!m_manager->ComputePose(m_handle, pose, m_meshRenderer->GetMesh())) return false;
    m_meshRenderer->SetCameraAndPose(pose);
    pose.GetRotationTranslation(m_R, m_t);
    return true;
}

double zecFaceDetector::GetDetectQuality() { return m_manager->GetDetectQuality(m_handle); }

// Computes nothing: it copies the pose of the last successful ComputeFacePose and returns true in
// any case. Before the first success that is the identity rotation and a zero translation.
bool zecFaceDetector::ComputePose(double R[9], double t[3]) {
    std::copy(m_R, m_R + 9, R);
    std::copy(m_t, m_t + 3, t);
    return true;
}

std::unique_ptr<zecMesh3D> zecFaceDetector::GenerateMesh() {
    const zecMesh3D* mesh = m_meshRenderer != nullptr ? m_meshRenderer->GetMesh() : nullptr;
    // The caller owns the copy, so it can outlive the renderer or a later Load.
    return mesh != nullptr ? std::make_unique<zecMesh3D>(*mesh) : nullptr;
}

// No handle goes along: the area is given to the shared manager, not to this detector's engine.
// Clearing works the same way.
void zecFaceDetector::AddExclusionArea(const cv::Rect& area, int32_t frameWidth, int32_t frameHeight) {
    m_manager->AddExclusionArea(area, frameWidth, frameHeight);
}

void zecFaceDetector::ClearExclusionAreas() { m_manager->ClearExclusionAreas(); }

int32_t zecFaceDetector::GetFeatures(std::vector<int32_t>& features) {
    if (!m_hasHandle) {
        // Emptied so that the caller does not take features of an earlier call for new ones.
        features.clear();
        return 0;
    }
    return m_manager->GetFeatures(m_handle, features);
}

bool zecFaceDetector::GetFaceRectangle(cv::Rect& region, int32_t frameWidth, int32_t frameHeight) const {
    // Without a handle the region is left untouched, so the result must be checked before it is
    // used.
    return m_hasHandle && m_manager->GetFaceRectangle(region, m_handle, frameWidth, frameHeight);
}

// Without an engine the scale is 1.0, which leaves a model's size unchanged when multiplied in.
double zecFaceDetector::GetModelScaleX() const { return m_hasHandle ? m_manager->GetModelScaleX(m_handle) : 1.0; }
double zecFaceDetector::GetModelScaleY() const { return m_hasHandle ? m_manager->GetModelScaleY(m_handle) : 1.0; }
double zecFaceDetector::GetModelScaleZ() const { return m_hasHandle ? m_manager->GetModelScaleZ(m_handle) : 1.0; }

}  // namespace ZE
