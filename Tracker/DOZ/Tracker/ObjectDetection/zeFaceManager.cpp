/*
 * Keeps a table of face engines addressed by integer handles and one list of excluded image areas
 * for their searches. The usual path is Acquire, CreateFaceRecognizer, SetTypeFaceEngine, the
 * setters, then Detect, after which the pose, features and face rectangle can be read. Nearly
 * every call looks up the engine first and falls back to a neutral result when the handle has
 * none. Setters called before SetTypeFaceEngine therefore have no effect. Two locks are in play:
 * one for the life of the manager, one inside it for its tables.
 */
#include "Tracker/DOZ/Tracker/ObjectDetection/zeFaceManager.h"

#include <algorithm>

#include "Tracker/Input/FaceTracking/zeFaceOpenCVFeatures.h"
#include "Tracker/Input/FaceTracking/zeFaceOpenCVLearningFront.h"

namespace ZE {

namespace {

// This lock lives apart from the manager because it has to exist before the first Acquire and
// after the last Release. The local static is built on first use, which C++ makes thread safe.
std::mutex& sharingLock() {
    static std::mutex lock;
    return lock;
}
// Both variables change only under sharingLock; the pointer is set exactly while the count is
// above zero.
zecFaceManager* s_manager = nullptr;
int32_t s_users = 0;

}  // namespace

zecFaceManager* zecFaceManager::Acquire() {
    std::lock_guard<std::mutex> hold(sharingLock());
    if (s_manager == nullptr) s_manager = new zecFaceManager;
    ++s_users;
    return s_manager;
}

void zecFaceManager::Release() {
    std::lock_guard<std::mutex> hold(sharingLock());
    // A surplus Release is ignored, so the count cannot go below zero and spoil the next Acquire.
    if (s_users == 0) return;
    if (--s_users == 0) {
        delete s_manager;
        // The null makes the next Acquire build a new manager, with no handles and an empty
        // exclusion list.
        s_manager = nullptr;
    }
}

uint32_t zecFaceManager::CreateFaceRecognizer(int32_t /*owner*/, bool /*shared*/) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto free = std::find_if(m_slots.begin(), m_slots.end(), [](const Slot& slot) { return !slot.live; });
    if (free == m_slots.end()) {
        // The old size is kept because resize invalidates iterators, and it is also the index of
        // the first new slot. The table grows 1, 2, 4, 8: with four live handles it becomes eight
        // slots, handle 4 is returned and slots 5 to 7 stay free.
        const size_t used = m_slots.size();
        m_slots.resize(std::max<size_t>(1, 2 * used));
        free = m_slots.begin() + std::ptrdiff_t(used);
    }
    free->live = true;
    ++m_liveHandles;
    return uint32_t(free - m_slots.begin());
}

// Replaces any engine the handle already had, along with the values set on it, so choose the type
// before using the setters. Pointers obtained from Engine for this handle are no longer valid
// afterwards.
bool zecFaceManager::SetTypeFaceEngine(uint32_t handle, int32_t type) {
    std::lock_guard<std::mutex> hold(m_lock);
    // Bad types are refused before the old engine is touched, which also means the default branch
    // below can only stand for type 3.
    if (handle >= m_slots.size() || !m_slots[handle].live || type < 0 || type > 3) return false;
    std::unique_ptr<zecFaceTrackingEngine>& engine = m_slots[handle].engine;
    switch (type) {
        case 0: engine = std::make_unique<zecFaceOpenCVFront>(); break;
        case 1: engine = std::make_unique<zecFaceOpenCVLearningFront>(); break;
        case 2: engine = std::make_unique<zecFaceOpenCV>(); break;
        default: engine = std::make_unique<zecFaceOpenCVFeatures>(); break;
    }
    m_slots[handle].engine->engineType = type;
    return true;
}

void zecFaceManager::DestroyFaceRecognizer(uint32_t handle) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (handle >= m_slots.size() || !m_slots[handle].live) return;
    // Assigning an empty slot deletes the engine and clears the live mark but keeps the position,
    // so other handles stay valid. A second call for the same handle stops at the check above and
    // does not lower the count again.
    m_slots[handle] = Slot{};
    // With no handle left the numbering starts again at 0. The exclusion list is not changed.
    if (--m_liveHandles == 0) {
        m_slots.clear();
        m_slots.shrink_to_fit();
    }
}

int32_t zecFaceManager::LiveHandles() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_liveHandles;
}

// The caller must already hold m_lock. No live test is needed, since a free slot has a null
// engine.
zecFaceTrackingEngine* zecFaceManager::find(uint32_t handle) const {
    return handle < m_slots.size() ? m_slots[handle].engine.get() : nullptr;
}

// Takes m_lock, which is not recursive, so code that already holds it must use find instead. The
// table keeps ownership of the returned engine.
zecFaceTrackingEngine* zecFaceManager::Engine(uint32_t handle) const {
    std::lock_guard<std::mutex> hold(m_lock);
    return find(handle);
}

// Shared body of the plain field setters: the member pointer picks the field and the value is
// converted to that field's type. The lock covers the lookup only, not the write.
template <typename Field, typename Value>
void zecFaceManager::store(uint32_t handle, Field pymFaceTrackingEngine::*field, Value value) {
    if (zecFaceTrackingEngine* engine = Engine(handle)) engine->*field = Field(value);
}

void zecFaceManager::SetFaceScaleFactor(uint32_t handle, int32_t value) {
    store(handle, &pymFaceTrackingEngine::faceSize, value);
}
void zecFaceManager::SetFaceZAdjust(uint32_t handle, int32_t value) {
    store(handle, &pymFaceTrackingEngine::verticalAdjust, value);
}
// The rectangle conversions below know 1, 2 and 3; any other value, such as 4 or -1, counts as no
// turn and is not reduced modulo 4.
void zecFaceManager::SetFaceRotate(uint32_t handle, int32_t quarterTurns) {
    store(handle, &pymFaceTrackingEngine::imageRotation, quarterTurns);
}
void zecFaceManager::SetMinFaceSize(uint32_t handle, int32_t pixels) {
    store(handle, &pymFaceTrackingEngine::minFaceWidth, pixels);
}
void zecFaceManager::SetMaxFaceSize(uint32_t handle, int32_t pixels) {
    store(handle, &pymFaceTrackingEngine::maxFaceWidth, pixels);
}
void zecFaceManager::SetStepBtwLevels(uint32_t handle, double step) {
    store(handle, &pymFaceTrackingEngine::stepBetweenLevels, step);
}
void zecFaceManager::SetHeadPosXMin(uint32_t handle, uint32_t value) {
    store(handle, &pymFaceTrackingEngine::headXMin, value);
}
void zecFaceManager::SetHeadPosXMax(uint32_t handle, uint32_t value) {
    store(handle, &pymFaceTrackingEngine::headXMax, value);
}
void zecFaceManager::SetHeadPosYMin(uint32_t handle, uint32_t value) {
    store(handle, &pymFaceTrackingEngine::headYMin, value);
}
void zecFaceManager::SetHeadPosYMax(uint32_t handle, uint32_t value) {
    store(handle, &pymFaceTrackingEngine::headYMax, value);
}
void zecFaceManager::SetFaceOrientationMode(uint32_t handle, int32_t mode) {
    store(handle, &pymFaceTrackingEngine::orientationMode, mode);
}
void zecFaceManager::SetFaceFixedPitch(uint32_t handle, double degrees) {
    store(handle, &pymFaceTrackingEngine::fixedPitch, degrees);
}
void zecFaceManager::SetFaceNewInitDelay(uint32_t handle, int32_t frames) {
    store(handle, &pymFaceTrackingEngine::stabilityFrames, frames);
}
// Changes only the recorded number; the engine object stays the one SetTypeFaceEngine made.
void zecFaceManager::SetTypeAutoInit(uint32_t handle, int32_t type) {
    store(handle, &pymFaceTrackingEngine::engineType, type);
}

void zecFaceManager::SetFaceClassifierName(uint32_t handle, const std::wstring& fileName) {
    if (zecFaceTrackingEngine* engine = Engine(handle)) engine->LoadCascade(fileName);
}
void zecFaceManager::SetREyeClassifierName(uint32_t handle, const std::wstring& fileName) {
    if (zecFaceTrackingEngine* engine = Engine(handle)) engine->SetREyeClassifierName(fileName);
}
void zecFaceManager::SetLEyeClassifierName(uint32_t handle, const std::wstring& fileName) {
    if (zecFaceTrackingEngine* engine = Engine(handle)) engine->SetLEyeClassifierName(fileName);
}
void zecFaceManager::SetMouthClassifierName(uint32_t handle, const std::wstring& fileName) {
    if (zecFaceTrackingEngine* engine = Engine(handle)) engine->SetMouthClassifierName(fileName);
}
void zecFaceManager::SetNoseClassifierName(uint32_t handle, const std::wstring& fileName) {
    if (zecFaceTrackingEngine* engine = Engine(handle)) engine->SetNoseClassifierName(fileName);
}
// False means either that the handle has no engine or that the engine returned false.
bool zecFaceManager::SetIndicePointsFeatures(uint32_t handle, const std::wstring& fileName) {
    zecFaceTrackingEngine* engine = Engine(handle);
    return engine != nullptr && engine->SetIndicePointsFeatures(fileName);
}
void zecFaceManager::SetAcceptedPointsThreshold(uint32_t handle, int32_t threshold) {
    if (zecFaceTrackingEngine* engine = Engine(handle)) engine->SetAcceptedPointsThreshold(threshold);
}
void zecFaceManager::SetCorrelationThreshold(uint32_t handle, double threshold) {
    if (zecFaceTrackingEngine* engine = Engine(handle)) engine->SetCorrelationThreshold(threshold);
}
void zecFaceManager::SetIpQuality(uint32_t handle, double quality) {
    if (zecFaceTrackingEngine* engine = Engine(handle)) engine->SetIpQuality(quality);
}

bool zecFaceManager::IsDetectorReady(uint32_t handle) const {
    const zecFaceTrackingEngine* engine = Engine(handle);
    return engine != nullptr && engine->IsDetectorReady();
}

bool zecFaceManager::Detect(uint32_t handle, const cv::Mat& frame) {
    // The list is shared by every engine: the search holds the lock.
    std::lock_guard<std::mutex> hold(m_lock);
    // Calling Engine here would lock m_lock a second time. Because the lock lasts for the whole
    // search, searches of different handles run one after another.
    zecFaceTrackingEngine* engine = find(handle);
    return engine != nullptr && engine->Detect(frame, m_exclusions);
}

bool zecFaceManager::ComputePose(uint32_t handle, pymProjectivePose& pose, zecMesh3D* mesh) {
    zecFaceTrackingEngine* engine = Engine(handle);
    return engine != nullptr && engine->ComputePose(pose, mesh);
}

double zecFaceManager::GetModelScaleX(uint32_t handle) const {
    const zecFaceTrackingEngine* engine = Engine(handle);
    return engine != nullptr ? engine->GetModelScaleX() : 1.0;
}
double zecFaceManager::GetModelScaleY(uint32_t handle) const {
    const zecFaceTrackingEngine* engine = Engine(handle);
    return engine != nullptr ? engine->GetModelScaleY() : 1.0;
}
double zecFaceManager::GetModelScaleZ(uint32_t handle) const {
    const zecFaceTrackingEngine* engine = Engine(handle);
    return engine != nullptr ? engine->GetModelScaleZ() : 1.0;
}

int32_t zecFaceManager::GetFeatures(uint32_t handle, std::vector<int32_t>& features) {
    zecFaceTrackingEngine* engine = Engine(handle);
    if (engine == nullptr) {
        // Clearing keeps the caller from reading features left over from an earlier call.
        features.clear();
        return 0;
    }
    return engine->GetFeatures(features);
}

bool zecFaceManager::GetFaceRectangle(cv::Rect& region, uint32_t handle, int32_t W, int32_t H) const {
    const zecFaceTrackingEngine* engine = Engine(handle);
    if (engine == nullptr) return false;
    const cv::Rect& f = engine->face;
    switch (engine->imageRotation) {
        // Example for a 640 x 480 frame: the face (100, 200, 50 x 60) in the turned image becomes
        // (200, 330, 60 x 50), as 480 - 100 - 50 = 330. Width and height swap for the quarter
        // turns 1 and 3.
        case 1: region = cv::Rect(f.y, H - f.x - f.width, f.height, f.width); break;
        case 2: region = cv::Rect(W - f.x - f.width, H - f.y - f.height, f.width, f.height); break;
        case 3: region = cv::Rect(W - f.y - f.height, f.x, f.height, f.width); break;
        default: region = f; break;
    }
    // Only the origin moves, the size stays: x -20 with width 100 becomes x 0 with width 100. The
    // right and bottom edges are not limited to the frame.
    region.x = std::max(region.x, 0);
    region.y = std::max(region.y, 0);
    if (region.width <= 0) region.width = 10;
    if (region.height <= 0) region.height = 10;
    return true;
}

void zecFaceManager::AddExclusionArea(const cv::Rect& a, int32_t W, int32_t H) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (a.empty()) return;  // an empty rectangle marks a free slot
    cv::Rect turned = a;
    // Handle 0 sets the orientation for the whole list; without an engine there, the area is
    // stored unturned. Later rotation changes do not turn areas already stored.
    if (const zecFaceTrackingEngine* first = find(0)) {
        switch (first->imageRotation) {
            // These turns are the inverse of those in GetFaceRectangle: (200, 330, 60 x 50) in a
            // 640 x 480 frame goes back to (100, 200, 50 x 60).
            case 1: turned = cv::Rect(H - a.y - a.height, a.x, a.height, a.width); break;
            case 2: turned = cv::Rect(W - a.x - a.width, H - a.y - a.height, a.width, a.height); break;
            case 3: turned = cv::Rect(a.y, W - a.x - a.width, a.height, a.width); break;
            default: break;
        }
    }
    for (cv::Rect& slot : m_exclusions) {
        if (slot.empty()) {
            slot = turned;
            // Leaving here stores the area once; going on would fill every free slot with it.
            return;
        }
    }
}

void zecFaceManager::ClearExclusionAreas() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_exclusions.fill(cv::Rect());
}

pymFaceExclusionList zecFaceManager::ExclusionAreas() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_exclusions;
}

}  // namespace ZE
