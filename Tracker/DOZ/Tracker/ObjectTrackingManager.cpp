/*
 * Runs the per-frame tracking of a list of objects, one entry per instance of each target, on a
 * pair of gray frames that the manager owns and the objects point to. Initialize builds the
 * entries from the context, lets some of them share detection managers, and creates the frames,
 * the mask and the calibration. Each Update then follows the objects already tracked, searches for
 * the others up to the allowed number, and feeds the calibration. SwapFrames exchanges the two
 * frames. The methods that add, remove or reorder targets keep target numbers, borrowed managers
 * and per-entry arrays consistent with the list.
 */
#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"

#include <algorithm>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Config/zeCameraBaseConfig.h"
#include "Coeur/Config/zeConfigManager.h"
#include "Tracker/DOZ/Common/zeNoIndex.h"
#include "Tracker/DOZ/Common/zeStatistics.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zeObjectDetectionManager.h"
#include "Tracker/DOZ/Tracker/zeAutoCalibEngine.h"
#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePointDetectors.h"
#include "Tracker/DOZ/Tracker/zeDOZ_TrackingMeasures.h"
#include "Tracker/Input/SubImage/zeDOZ_SubImage.h"

namespace ZE {

namespace {

// Combines two sections: the processing size comes from the pre-processing keys, the rest from the
// sub-image keys. Both section pointers are dereferenced untested, so the context must have them.
zesSubImageSettings subImageSettings(const zecTrackingContext& context) {
    const zesSubImageKeys& keys = *context.GetSubImageConfig();
    const zesPreProcessingKeys& pre = *context.GetPreProcessingConfig();
    zesSubImageSettings settings;
    settings.useSubImageMode = keys.UseSubImageMode;
    settings.scanningMode = keys.SubImageScanningMode;
    settings.processingWidth = pre.ProcessingWidth;
    settings.processingHeight = pre.ProcessingHeight;
    settings.maxConvergenceIter = keys.MaxConvergenceIter;
    settings.upperLeftCornerU = keys.UpperLeftCornerU;
    settings.upperLeftCornerV = keys.UpperLeftCornerV;
    settings.scanCenter = keys.ScanCenter;
    for (int k = 0; k < 2; ++k) {
        // The conversion to int drops any fraction instead of rounding.
        settings.scanColumnRange[k] = int(keys.ScanColumnRange[k]);
        settings.scanLineRange[k] = int(keys.ScanLineRange[k]);
    }
    settings.subCellScanAvailable = keys.SubCellScanAvailable;
    return settings;
}

// Writes the camera back as the process-wide CAMERABASE parameters.
void storeCameraBase(const zesCameraBaseParameters& camera) {
    // Does nothing, without a message, when there is no configuration manager or when the section
    // is absent or of another class; the dynamic_cast gives null for both of the latter.
    zecConfigManager* manager = configManager();
    auto* section = manager ? dynamic_cast<zecCameraBaseConfig*>(manager->findSection("CAMERABASE")) : nullptr;
    if (section != nullptr) section->assignCameraModel(camera);
}

// Covers both planar types, for pose refinement and calibration. Sharing in Initialize is narrower
// and tests for the auto-initialised type alone.
bool isPlanarType(int32_t type) {
    return type == zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET || type == zesTargetTrackingKeys::PLANAR_TARGET;
}

}  // namespace

// The sub-image and the shared keypoint list are made here and kept by Clear, so UpdateSubImage
// and the recovery search can dereference them without a test.
ObjectTrackingManager::ObjectTrackingManager()
    : m_subImage(std::make_unique<zeDOZ_SubImage>()), m_sharedFeatures(std::make_unique<zecDOZ_FeaturePointList>()) {}

ObjectTrackingManager::~ObjectTrackingManager() = default;

// Entries are popped from the back because vector::clear promises no order of destruction. The
// frames are released after the objects, which hold plain pointers to them.
void ObjectTrackingManager::Clear() {
    // Objects sharing a detection manager go before the object that owns it.
    while (!m_entries.empty()) m_entries.pop_back();
    m_trackedIndices.clear();
    m_trackedAtStart.clear();
    m_currentFrame.reset();
    m_previousFrame.reset();
    m_mask.reset();
    m_autoCalibration.reset();
    m_targetCount = 0;
}

void ObjectTrackingManager::UpdateSubImage(const zecTrackingContext& context) {
    m_subImage->Update(subImageSettings(context));
}

// Old entries are dropped from the back, as in Clear. The new ones must all exist before
// CreateFrames, which hands the frame pointers to the entries it finds, and before the index
// arrays are sized from the list.
void ObjectTrackingManager::Initialize(const zecTrackingContext& context) {
    while (!m_entries.empty()) m_entries.pop_back();
    const zecMultiTargetConfig& targets = *context.GetMultiTargetConfig();
    m_targetCount = targets.GetTargetCount();
    m_maxTracked = targets.nbMaxTargetToTrack;

    // Two levels of sharing: 'first' is borrowed by the later instances of one target, 'shared' is
    // offered to later targets. With a face target, a planar auto-init target of two instances and
    // another of one, the entries have targets 0, 1, 1, 2. Entry 1 supplies the manager, entry 2
    // gets it as 'first', and entry 3 gets it as 'shared' if ShareAutoInitKeyframes is on.
    zecObjectDetectionManager* shared = nullptr;
    for (int32_t i = 0; i < m_targetCount; ++i) {
        const int32_t instances = targets.GetTarget(i)->NbrOfInstances;
        zecObjectDetectionManager* first = nullptr;
        for (int32_t k = 0; k < instances; ++k) {
            auto object = std::make_unique<zeDOZ_ObjectTracking>();
            if (k == 0) {
                // 'shared' is recorded below whether or not the option is on; the option decides
                // here whether it is passed.
                object->Initialize(context, i, targets.ShareAutoInitKeyframes ? shared : nullptr);
                first = object->GetDetectionManager();
                // Only planar targets share; a face target's manager holds its face detector.
                if (shared == nullptr && object->GetTargetType() == zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET) {
                    shared = first;
                }
            } else {
                object->Initialize(context, i, first);
            }
            // Pushing target by target leaves the list sorted by target number, with the first
            // instance of each target ahead of its others.
            m_entries.push_back({i, std::move(object)});
        }
    }

    const zesPreProcessingKeys& pre = *context.GetPreProcessingConfig();
    CreateFrames(pre.ProcessingWidth, pre.ProcessingHeight);
    UpdateSubImage(context);

    m_mask.reset();
    // The mask is made when the configuration asks for it, or when a target with at least one
    // instance has a reprojection mode above 0 other than 3. So modes 1 and 2 need it, while 0 and
    // 3 do not. Without it m_mask stays null, and the passes hand that null on to the objects.
    bool maskNeeded = targets.UseExclusionImage;
    for (int32_t i = 0; i < m_targetCount && !maskNeeded; ++i) {
        const int32_t mode = targets.GetTarget(i)->GetTargetTrackingConfig()->IntegralPlanarReprojection;
        maskNeeded = CountInstances(i) > 0 && mode > 0 && mode != 3;
    }
    if (maskNeeded) CreateExclusionMask(pre.ProcessingWidth, pre.ProcessingHeight);

    const zecAutoCalibrationConfig& calibration = *context.GetAutoCalibrationConfig();
    if (calibration.UseAutoCalibration && !m_entries.empty()) SetAutoCalibration(calibration, true);
    resizeIndexArrays();
}

// Must follow every change in the number of entries: both arrays are indexed or filled by entry
// without a range check. Earlier contents are discarded, which is harmless between frames because
// trackPass and GetTrackedObjectIndices write them anew.
void ObjectTrackingManager::resizeIndexArrays() {
    m_trackedIndices.assign(m_entries.size(), -1);
    m_trackedAtStart.assign(m_entries.size(), 0);
}

// Replaces the image objects themselves, so pointers held by the entries would dangle if the loop
// did not set them again. Both frames start at zero.
void ObjectTrackingManager::CreateFrames(int32_t width, int32_t height) {
    m_currentFrame = std::make_unique<zesImage>();
    m_previousFrame = std::make_unique<zesImage>();
    m_currentFrame->createGray(width, height);
    m_previousFrame->createGray(width, height);
    m_currentFrame->image.setTo(0);
    m_previousFrame->image.setTo(0);
    for (Entry& e : m_entries) {
        e.object->SetCurrentFrame(m_currentFrame.get());
        e.object->SetPreviousFrame(m_previousFrame.get());
    }
}

// Keeps the image objects and changes their contents, so the pointers held by the entries stay
// valid and need no update, unlike in CreateFrames. Frames or a mask not yet made are skipped.
void ObjectTrackingManager::ResizeFrames(int32_t width, int32_t height) {
    if (m_currentFrame) m_currentFrame->createGray(width, height);
    if (m_previousFrame) m_previousFrame->createGray(width, height);
    if (m_mask) m_mask->Resize(width, height);
}

void ObjectTrackingManager::CreateExclusionMask(int32_t width, int32_t height) {
    m_mask = std::make_unique<zeDOZ_ExclusionMask>();
    m_mask->Create(width, height, 0, true);
}

// Drops a calibration in progress first, so switching on again starts from the beginning. An
// engine that fails to start is discarded, and a null m_autoCalibration then means that no
// calibration runs.
void ObjectTrackingManager::SetAutoCalibration(const zecAutoCalibrationConfig& section, bool on) {
    m_autoCalibration.reset();
    if (!on) return;
    m_autoCalibration = std::make_unique<zecAutoCalibEngine>();
    if (!m_autoCalibration->Start(section, cameraBaseParameters())) m_autoCalibration.reset();
}

void ObjectTrackingManager::SwapFrames() {
    const zecChronoScope chrono(ZE_CHRONO_RECOPY_PREVIOUS_FRAME);
    // Exchanges the owning pointers without copying pixels. The entries hold the raw addresses,
    // whose roles are now reversed, so each must be given both again.
    std::swap(m_currentFrame, m_previousFrame);
    for (Entry& e : m_entries) {
        e.object->SetCurrentFrame(m_currentFrame.get());
        e.object->SetPreviousFrame(m_previousFrame.get());
    }
}

// An index out of range, negative ones included, gives null; the other accessors by index rely on
// this for their own checks.
zeDOZ_ObjectTracking* ObjectTrackingManager::GetObject(int32_t n) const {
    return n >= 0 && n < GetObjectCount() ? m_entries[size_t(n)].object.get() : nullptr;
}

int32_t ObjectTrackingManager::GetObjectTarget(int32_t n) const {
    return n >= 0 && n < GetObjectCount() ? m_entries[size_t(n)].target : -1;
}

zeDOZ_ObjectTracking* ObjectTrackingManager::FindObject(int32_t target) const {
    return GetObject(GetObjectPosition(target));
}

// Gives the first entry of the target, so FindObject reaches its first instance;
// GetObjectsOfTarget collects them all.
int32_t ObjectTrackingManager::GetObjectPosition(int32_t target) const {
    for (size_t n = 0; n < m_entries.size(); ++n) {
        if (m_entries[n].target == target) return int32_t(n);
    }
    return kNoIndex;
}

// The caller's array needs CountInstances(target) + 1 places, the last for the closing null. A
// target without entries gives just that null.
void ObjectTrackingManager::GetObjectsOfTarget(int32_t target, zeDOZ_ObjectTracking** out) const {
    for (const Entry& e : m_entries) {
        if (e.target == target) *out++ = e.object.get();
    }
    *out = nullptr;
}

// Counts the entries present, not the NbrOfInstances of the configuration.
int32_t ObjectTrackingManager::CountInstances(int32_t target) const {
    return int32_t(
        std::count_if(m_entries.begin(), m_entries.end(), [target](const Entry& e) { return e.target == target; }));
}

zecObjectDetectionManager* ObjectTrackingManager::GetDetectionManager(int32_t n) const {
    const zeDOZ_ObjectTracking* object = GetObject(n);
    return object ? object->GetDetectionManager() : nullptr;
}

bool ObjectTrackingManager::IsObjectTracked(int32_t n) const {
    const zeDOZ_ObjectTracking* object = GetObject(n);
    return object && object->GetState() == zeDOZ_ObjectTracking::STATE_TRACKED;
}

int32_t ObjectTrackingManager::GetTrackedObjectCount() const {
    return int32_t(std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& e) {
        return e.object->GetState() == zeDOZ_ObjectTracking::STATE_TRACKED;
    }));
}

// Packs the positions of the tracked objects at the front and leaves -1 behind them: with objects
// 0 and 2 of three tracked, the array is 0, 2, -1. When all are tracked no -1 follows, so a reader
// must stop at the object count. The array belongs to the manager and is overwritten by the next
// call.
const int32_t* ObjectTrackingManager::GetTrackedObjectIndices() {
    std::fill(m_trackedIndices.begin(), m_trackedIndices.end(), -1);
    size_t slot = 0;
    for (int32_t n = 0; n < GetObjectCount(); ++n) {
        if (IsObjectTracked(n)) m_trackedIndices[slot++] = n;
    }
    return m_trackedIndices.data();
}

// Points at the object's own pose rather than a copy, so the pointer must not be kept once the
// entry is removed.
const pymProjectivePose* ObjectTrackingManager::GetObjectPose(int32_t n) const {
    const zeDOZ_ObjectTracking* object = GetObject(n);
    return object ? &object->GetPose() : nullptr;
}

void ObjectTrackingManager::SetObjectDetectionEnabled(int32_t n, bool on) {
    if (zeDOZ_ObjectTracking* object = GetObject(n)) object->SetObjectDetectionEnabled(on);
}

// Runs the detector of object n on the current frame and puts the keypoints in the list shared by
// all objects, replacing what searchPass may hand out. An empty own mask is passed as null. Gives
// 0 when the object or the frame does not exist.
int32_t ObjectTrackingManager::DetectFrameFeatures(int32_t n) {
    zeDOZ_ObjectTracking* object = GetObject(n);
    if (object == nullptr || !m_currentFrame) return 0;
    const zeDOZ_ExclusionMask& own = object->GetOwnMask();
    return object->GetDetector()->Detect(m_currentFrame->image, own.GetMask().empty() ? nullptr : &own,
                                         *m_sharedFeatures, false);
}

// The count is a parameter because callers differ: adding and reinitialising check against the
// configuration, removal against the manager's own number of targets.
bool ObjectTrackingManager::knownTarget(int32_t target, int32_t count) const {
    if (target >= 0 && target < count) return true;
    ZE_LOG_ERROR("Target %d does not exist (%d targets)", target, count);
    return false;
}

// Must be called before the target's objects are reinitialised or deleted, while ownership can
// still be read. Borrowed managers are left out, since they outlive this target's objects.
std::vector<const zecObjectDetectionManager*> ObjectTrackingManager::ownedManagers(int32_t target) const {
    std::vector<const zecObjectDetectionManager*> owned;
    for (const Entry& e : m_entries) {
        if (e.target == target && e.object->OwnsDetectionManager()) owned.push_back(e.object->GetDetectionManager());
    }
    return owned;
}

// Gives a fresh start to every object that still points to a manager in 'gone'. Those managers may
// already be deleted, so their addresses are compared and never dereferenced.
void ObjectTrackingManager::detachBorrowers(const zecTrackingContext& context,
                                            const std::vector<const zecObjectDetectionManager*>& gone) {
    if (gone.empty()) return;
    for (Entry& e : m_entries) {
        zeDOZ_ObjectTracking& object = *e.object;
        // Owners are passed over before the address is compared: a newly made manager could have
        // been given the address of a deleted one and would otherwise match.
        if (object.OwnsDetectionManager() ||
            std::find(gone.begin(), gone.end(), object.GetDetectionManager()) == gone.end()) {
            continue;
        }
        object.Initialize(context, e.target, nullptr);
        object.SetCurrentFrame(m_currentFrame.get());
        object.SetPreviousFrame(m_previousFrame.get());
    }
}

// Every instance is initialised with no manager to borrow, so the sharing set up by Initialize is
// not restored for this target. Objects of other targets that borrowed from it are detached
// afterwards. An unknown target changes nothing.
bool ObjectTrackingManager::ReinitializeObjects(const zecTrackingContext& context, int32_t target) {
    if (!knownTarget(target, context.GetMultiTargetConfig()->GetTargetCount())) return false;
    const std::vector<const zecObjectDetectionManager*> replaced = ownedManagers(target);
    for (Entry& e : m_entries) {
        if (e.target != target) continue;
        e.object->Initialize(context, target, nullptr);
        e.object->SetCurrentFrame(m_currentFrame.get());
        e.object->SetPreviousFrame(m_previousFrame.get());
    }
    detachBorrowers(context, replaced);
    return true;
}

// The target must already be in the configuration, which supplies its instance count. The new
// objects receive the frames but no Initialize call; ReinitializeObjects makes that call for the
// entries of a target.
bool ObjectTrackingManager::AddTarget(const zecTrackingContext& context, int32_t target) {
    const zecMultiTargetConfig& targets = *context.GetMultiTargetConfig();
    if (!knownTarget(target, targets.GetTargetCount())) return false;
    for (int32_t k = 0; k < targets.GetTarget(target)->NbrOfInstances; ++k) {
        m_entries.push_back({target, std::make_unique<zeDOZ_ObjectTracking>()});
        m_entries.back().object->SetCurrentFrame(m_currentFrame.get());
        m_entries.back().object->SetPreviousFrame(m_previousFrame.get());
    }
    ++m_targetCount;
    m_maxTracked = targets.nbMaxTargetToTrack;
    resizeIndexArrays();
    return true;
}

// The number is checked against m_targetCount, the manager's own count, which still includes the
// target being removed.
bool ObjectTrackingManager::RemoveTarget(const zecTrackingContext& context, int32_t target) {
    if (!knownTarget(target, m_targetCount)) return false;
    const std::vector<const zecObjectDetectionManager*> removed = ownedManagers(target);
    // Later instances borrow the first one's detection manager: delete them first.
    for (size_t n = m_entries.size(); n-- > 0;) {
        if (m_entries[n].target == target) m_entries.erase(m_entries.begin() + std::ptrdiff_t(n));
    }
    // Closes the gap in the numbering: entries with targets 0, 1, 1, 2 become 0, 1 after target 1
    // is removed. This comes before detachBorrowers, which passes e.target to Initialize and so
    // needs the new number.
    for (Entry& e : m_entries) {
        if (e.target > target) --e.target;
    }
    --m_targetCount;
    m_maxTracked = context.GetMultiTargetConfig()->nbMaxTargetToTrack;
    detachBorrowers(context, removed);
    resizeIndexArrays();
    return true;
}

// The else matters: with two separate tests an entry changed from a to b would be changed straight
// back. The stable sort then restores the order by target and keeps the instances of each target
// in their previous order.
void ObjectTrackingManager::swapTargets(int32_t a, int32_t b) {
    for (Entry& e : m_entries) {
        if (e.target == a) {
            e.target = b;
        } else if (e.target == b) {
            e.target = a;
        }
    }
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry& x, const Entry& y) { return x.target < y.target; });
}

// The last target and numbers out of range are ignored, as are target 0 and numbers out of range
// in MoveTargetUp.
void ObjectTrackingManager::MoveTargetDown(int32_t target) {
    if (target >= 0 && target < m_targetCount - 1) swapTargets(target, target + 1);
}

void ObjectTrackingManager::MoveTargetUp(int32_t target) {
    if (target > 0 && target < m_targetCount) swapTargets(target - 1, target);
}

// The order counts: face areas are taken before tracking moves the points, the mask is cleared
// before objects add themselves to it, and tracking comes before the search so that the search
// knows how many places are left. The frames must exist. The first parameter is not used.
void ObjectTrackingManager::Update(int32_t, int32_t forcedDetector) {
    excludeTrackedFaces();
    if (m_mask) m_mask->Reset(255);
    trackPass();
    searchPass(forcedDetector);
    stepAutoCalibration();
    if (!m_entries.empty()) recordFirstObjectMeasures(*m_entries.front().object, m_pointsMeasure);
}

// Tells each face detector where faces are already followed, including the searcher's own face if
// it is tracked.
void ObjectTrackingManager::excludeTrackedFaces() {
    const auto isFace = [](const zeDOZ_ObjectTracking& object) {
        return object.GetTargetType() == zesTargetTrackingKeys::FACE_AUTOINIT_TARGET;
    };
    for (const Entry& e : m_entries) {
        const zeDOZ_ObjectTracking& searcher = *e.object;
        zecObjectDetectionManager* manager = searcher.GetDetectionManager();
        if (!isFace(searcher) || manager == nullptr || manager->GetObjectCount() == 0) continue;
        zecObjectDetector& detector = *manager->getObject(0);
        // Instances of one target can share a manager, so this detector may be visited several
        // times in a frame. Clearing first makes each visit rebuild the same list instead of
        // lengthening it.
        detector.ClearExclusionAreas();
        const cv::Size frame = m_currentFrame->image.size();
        for (const Entry& t : m_entries) {
            const zeDOZ_ObjectTracking& tracked = *t.object;
            if (!isFace(tracked) || tracked.GetState() != zeDOZ_ObjectTracking::STATE_TRACKED) continue;
            // The points the face was last followed at: the current ones until
            // this frame's tracking pass starts.
            int32_t r[4];
            tracked.GetCurrentPoints().GetBoundingRect(r);
            detector.AddExclusionArea(cv::Rect(r[0], r[1], r[2], r[3]), frame.width, frame.height);
        }
    }
}

// Follows the objects that were tracked when the frame began; the others, unless off, just have
// their previous state recorded and their frame ended.
void ObjectTrackingManager::trackPass() {
    for (size_t n = 0; n < m_entries.size(); ++n) {
        zeDOZ_ObjectTracking& object = *m_entries[n].object;
        if (object.GetState() == zeDOZ_ObjectTracking::STATE_OFF) continue;
        object.SetPreviousState();
        const bool tracked = object.GetState() == zeDOZ_ObjectTracking::STATE_TRACKED;
        // Kept for searchPass, because the state may change below: an object lost in this pass is
        // not searched for until the next frame. The flag of an object that is off is not
        // refreshed, but searchPass tests for off first.
        m_trackedAtStart[n] = tracked;
        if (tracked) {
            {
                const zecChronoScope chrono(ZE_CHRONO_RECOPY_PREVIOUS_OBJECT);
                object.RecopyPreviousObject();
            }
            // Keypoints are detected only when the blurred frame alignment reports false.
            if (!object.AlignBlurredFrame()) {
                const zecChronoScope chrono(ZE_CHRONO_INTEREST_POINTS);
                object.DetectFeatures(*m_currentFrame);
            }
            // With the movement detector in use, a still object skips pose estimation altogether.
            // The detector is updated only after an estimate that succeeded.
            if (!(object.UsesMovementDetector() && object.IsStill())) {
                if (object.EstimatePose() && object.UsesMovementDetector()) object.UpdateMoveDetector();
            }
        }
        object.EndFrame(m_mask.get());
    }
}

// Handles the objects that were not tracked at the start of the frame, in list order, so earlier
// entries get the free places first.
void ObjectTrackingManager::searchPass(int32_t forcedDetector) {
    bool faceDetectionDone = false, sharedFeaturesDone = false;
    for (size_t n = 0; n < m_entries.size(); ++n) {
        zeDOZ_ObjectTracking& object = *m_entries[n].object;
        if (object.GetState() == zeDOZ_ObjectTracking::STATE_OFF || m_trackedAtStart[n]) continue;
        // The tracked count is taken again for each object because earlier finds in this loop
        // raise it. With m_maxTracked 2, one object tracked and two in detection, finding the
        // first brings the count to 2 and the second is not searched.
        const bool searched =
            object.GetState() == zeDOZ_ObjectTracking::STATE_DETECTION && GetTrackedObjectCount() < m_maxTracked;
        // The cheaper route along the motion is tried when no detector is forced (-1); any other
        // value goes straight to TryDetection.
        if (searched && forcedDetector == -1 && object.ReacquireAlongMotion()) {
            object.AddToExclusionMask(m_mask.get());
            object.EndFrame(m_mask.get());
            continue;
        }
        if (searched && object.TryDetection(faceDetectionDone, m_subImage.get(), forcedDetector, m_mask.get())) {
            if (isPlanarType(object.GetTargetType())) object.RefineDetectedPose(*m_currentFrame);
            // A successful detection need not leave the object tracked, so the state is tested
            // before its area goes into the mask for the objects after it.
            if (object.GetState() == zeDOZ_ObjectTracking::STATE_TRACKED) object.AddToExclusionMask(m_mask.get());
            if (!object.ProceedsRecognitionOnly()) object.EndFrame(m_mask.get());
            continue;
        }
        // The state is read again here, so a change made by the failed detection above counts.
        // When no place is free, an object in recovery keeps that state and is not reset.
        if (object.GetState() == zeDOZ_ObjectTracking::STATE_RECOVERY && GetTrackedObjectCount() < m_maxTracked) {
            // Keypoints are computed once per frame, with the detector and own mask of the first
            // object in recovery; later ones reuse that list.
            if (!sharedFeaturesDone) {
                const zecChronoScope chrono(ZE_CHRONO_INTEREST_POINTS);
                DetectFrameFeatures(int32_t(n));
                sharedFeaturesDone = true;
            }
            object.SetCurrentPoints(*m_sharedFeatures);
            if (object.RecoverFromKeyframes()) {
                object.AcceptRecovery();
                // The recovered pose belongs to the current frame, so that frame becomes the
                // object's previous one. SwapFrames later sets the pointers for all objects again.
                object.SetPreviousFrame(m_currentFrame.get());
                continue;
            }
            object.Reset();
        }
        if (!object.ProceedsRecognitionOnly()) object.EndFrame(m_mask.get());
    }
}

// Each tracked planar object may contribute a data set in a frame, if the engine accepts its pose.
// Without a planar object the engine does not advance.
void ObjectTrackingManager::stepAutoCalibration() {
    if (!m_autoCalibration) return;
    zecAutoCalibEngine& engine = *m_autoCalibration;
    for (Entry& e : m_entries) {
        zeDOZ_ObjectTracking& object = *e.object;
        if (!isPlanarType(object.GetTargetType())) continue;
        // Read for every object, since the data set added by the one before may have changed it.
        const zecAutoCalibEngine::EngineState state = engine.GetEngineState();
        if (state == zecAutoCalibEngine::COLLECTING) {
            const cv::Size size = m_currentFrame->image.size();
            if (object.GetState() == zeDOZ_ObjectTracking::STATE_TRACKED &&
                engine.IsReadyForDataSet(object.GetPose(), size.width, size.height)) {
                engine.AddDataSet(object.GetCurrentPoints());
            }
        } else if (state == zecAutoCalibEngine::RESULT_READY) {
            // The result goes into the process-wide camera first; the focal lengths are then
            // scaled to the processing frame and given to all objects, not just the planar ones.
            zesCameraBaseParameters camera = cameraBaseParameters();
            engine.ApplyToCamera(camera);
            storeCameraBase(camera);
            zesScaledCameraParameters scaled(camera);
            scaled.ScaleToSize(m_currentFrame->image.cols, m_currentFrame->image.rows);
            for (Entry& other : m_entries) other.object->SetFocal(scaled.current.fx, scaled.current.fy);
        }
    }
    // Released after the loop, because 'engine' refers to the object that m_autoCalibration owns.
    if (engine.GetEngineState() == zecAutoCalibEngine::FINISHED) m_autoCalibration.reset();
}

}  // namespace ZE
