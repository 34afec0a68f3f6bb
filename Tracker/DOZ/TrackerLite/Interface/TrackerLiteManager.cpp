/*
 * Keeps a flat list of tracked objects, one entry per target instance, and takes them through each
 * frame. Initialize fills the list target by target; SwapFrames or SetExternalFrame then turns the
 * current frame into the previous one between two calls of Update. Update first follows the
 * objects already tracked, from the previous pyramid to the current one, then tries the others in
 * list order until one is found. Pyramid, features and smoothed picture are made at most once a
 * step, guarded by flags that Update clears.
 */
#include "Tracker/DOZ/TrackerLite/Interface/TrackerLiteManager.h"

#include <algorithm>

#include "Tracker/DOZ/Common/zeNoIndex.h"
#include "Tracker/DOZ/Common/zeStatistics.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/TrackerLite/Interface/pymObjectTrackingLite.h"
#include "Tracker/DOZ/TrackerLite/Recognition/pymObjectDetectionManagerLite.h"
#include "Tracker/DOZ/TrackerLite/pymItfFeatureDetector.h"
#include "Tracker/ImageProcessing/zeImageFilters.h"

namespace ZE {

namespace {

// The timers of the frame step's shared work.
constexpr int32_t kFeaturesChrono = 2, kPyramidChrono = 9;

}  // namespace

TrackerLiteManager::TrackerLiteManager() = default;

// Goes through Clear because the order in which a vector destroys its elements is not fixed, while
// borrowers of a recognition manager must go before its owner.
TrackerLiteManager::~TrackerLiteManager() { Clear(); }

void TrackerLiteManager::Clear() {
    // Later instances borrow the first one's recognition manager: they go first.
    while (!m_entries.empty()) m_entries.pop_back();
    // Releasing own frames also gives up the ownership, after which SetExternalFrame takes effect
    // again and SwapFrames does nothing.
    if (m_ownsFrames) {
        m_frames[0].release();
        m_frames[1].release();
        m_ownsFrames = false;
    }
    m_mask.reset();
    m_pyramids[0].Release();
    m_pyramids[1].Release();
    m_smoothed.release();
    m_smoothingWork.release();
}

// Runs again after a target is added or removed or its instance count changes, so the configured
// value then replaces one given to SetMaxTrackedObjects.
void TrackerLiteManager::readMaximum(const zecTrackingContext& context) {
    m_maxTracked = context.GetMultiTargetConfig()->nbMaxTargetToTrack;
}

// Rebuilds all objects from the configuration. It creates no frames, only hands out the present
// ones; CreateFrames hands them out again, so it may be called later.
void TrackerLiteManager::Initialize(const zecTrackingContext& context) {
    while (!m_entries.empty()) m_entries.pop_back();
    const zecMultiTargetConfig& targets = *context.GetMultiTargetConfig();
    m_targetCount = targets.GetTargetCount();
    readMaximum(context);
    for (int32_t i = 0; i < m_targetCount; ++i) {
        // Null for instance 0; its manager is then passed to the rest. With three instances,
        // objects 1 and 2 both receive the manager of object 0.
        pymObjectDetectionManagerLite* first = nullptr;
        for (int32_t k = 0; k < targets.GetTarget(i)->NbrOfInstances; ++k) {
            auto object = std::make_unique<pymObjectTrackingLite>();
            object->Initialize(context, i, first);
            if (k == 0) first = object->GetRecognitionManager();
            m_entries.push_back({i, std::move(object)});
        }
    }
    const zesPreProcessingKeys& pre = *context.GetPreProcessingConfig();
    CreateExclusionMask(targets.UseExclusionImage, pre.ProcessingWidth, pre.ProcessingHeight);
    // One pair of pyramids serves all targets, so its size and level number come from target 0;
    // without targets there are no settings to read.
    if (m_targetCount > 0) {
        const zesKLTEngineKeys& klt = *targets.GetTarget(0)->GetKLTEngineConfig();
        for (zecPyramidLevels& pyramid : m_pyramids)
            pyramid.Allocate(klt.ProcessingImageWidth, klt.ProcessingImageHeight, klt.KLTPyrLevelNumber);
    }
    m_smoothed.create(pre.ProcessingHeight, pre.ProcessingWidth, CV_8UC1);
    m_smoothingWork.create(pre.ProcessingHeight, pre.ProcessingWidth, CV_32SC1);
    giveFrames();
}

// The old mask goes first, so a call with enabled false leaves none, and the frame step then works
// with a null mask.
void TrackerLiteManager::CreateExclusionMask(bool enabled, int32_t width, int32_t height) {
    m_mask.reset();
    if (!enabled) return;
    m_mask = std::make_unique<zeDOZ_ExclusionMask>();
    m_mask->Create(width, height, kMaskShift, false);
}

// Both frames start black, so there is a previous picture of the right size before the first swap.
void TrackerLiteManager::CreateFrames(int32_t width, int32_t height) {
    for (cv::Mat& frame : m_frames) frame = cv::Mat::zeros(height, width, CV_8UC1);
    m_ownsFrames = true;
    giveFrames();
}

// Renews the mask only if there was one. It ends in CreateFrames, so the manager owns its frames
// afterwards even if it used the caller's before.
void TrackerLiteManager::ResizeFrames(int32_t width, int32_t height) {
    if (m_mask) CreateExclusionMask(true, width, height);
    m_smoothed.create(height, width, CV_8UC1);
    m_smoothingWork.create(height, width, CV_32SC1);
    CreateFrames(width, height);
}

// Has to follow each exchange of the frame pointers and each addition of objects, or objects would
// go on with the wrong pictures.
void TrackerLiteManager::giveFrames() {
    for (Entry& e : m_entries) {
        e.object->SetCurrentImage(m_current);
        e.object->SetPreviousImage(m_previous);
    }
}

// Exchanges pointers, not pixels. The current frame then holds the older picture, so the caller
// swaps first and writes the new picture afterwards.
void TrackerLiteManager::SwapFrames() {
    if (!m_ownsFrames) return;
    std::swap(m_current, m_previous);
    giveFrames();
}

void TrackerLiteManager::SetExternalFrame(const cv::Mat& image) {
    if (m_ownsFrames) return;
    // The swap comes first so that the assignment replaces the older picture. With A current and B
    // previous, handing over C leaves C current and A previous.
    std::swap(m_current, m_previous);
    *m_current = image;
    giveFrames();
}

void TrackerLiteManager::SmoothFrame(const zeDOZ_ExclusionMask* mask) {
    if (mask != nullptr)
        smoothMasked3x3(*m_current, m_smoothed, m_smoothingWork, *mask);
    else
        binomial3x3U8(*m_current, m_smoothed, m_smoothingWork);
}

// An index outside the list gives null instead of failing; FindObject, IsObjectTracked and
// GetObjectPose rest on this.
pymObjectTrackingLite* TrackerLiteManager::GetObjectResult(int32_t n) const {
    return n >= 0 && n < GetObjectCount() ? m_entries[size_t(n)].object.get() : nullptr;
}

int32_t TrackerLiteManager::GetObjectTarget(int32_t n) const {
    return n >= 0 && n < GetObjectCount() ? m_entries[size_t(n)].target : kNoIndex;
}

pymObjectTrackingLite* TrackerLiteManager::FindObject(int32_t target) const {
    return GetObjectResult(GetObjectPosition(target));
}

// With several instances this is the position of the first in list order, the one SetInstanceCount
// takes the lent manager from.
int32_t TrackerLiteManager::GetObjectPosition(int32_t target) const {
    for (size_t n = 0; n < m_entries.size(); ++n)
        if (m_entries[n].target == target) return int32_t(n);
    return kNoIndex;
}

void TrackerLiteManager::GetObjectsOfTarget(int32_t target, std::vector<pymObjectTrackingLite*>& out) const {
    out.clear();
    for (const Entry& e : m_entries)
        if (e.target == target) out.push_back(e.object.get());
    // The closing null means the array is not empty even for an unknown target; the number of
    // objects is its size less one.
    out.push_back(nullptr);
}

int32_t TrackerLiteManager::CountInstances(int32_t target) const {
    return int32_t(std::count_if(m_entries.begin(), m_entries.end(),
                                 [target](const Entry& e) { return e.target == target; }));
}

int32_t TrackerLiteManager::GetTrackedObjectCount() const {
    return int32_t(std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& e) {
        return e.object->GetState() == pymObjectTrackingLite::STATE_TRACKED;
    }));
}

bool TrackerLiteManager::IsObjectTracked(int32_t n) const {
    const pymObjectTrackingLite* object = GetObjectResult(n);
    return object != nullptr && object->GetState() == pymObjectTrackingLite::STATE_TRACKED;
}

const pymProjectivePose* TrackerLiteManager::GetObjectPose(int32_t n) const {
    const pymObjectTrackingLite* object = GetObjectResult(n);
    return object ? &object->GetPose() : nullptr;
}

// ---- Targets ----

void TrackerLiteManager::ReinitializeObjects(const zecTrackingContext& context, int32_t target) {
    for (Entry& e : m_entries)
        if (e.target == target) e.object->Initialize(context, target, nullptr);
    giveFrames();
}

// Only creates the objects; their settings come with Initialize, which ReinitializeObjects calls.
// Entries go to the end and no other is renumbered, so the list stays in target order only if the
// new target has the highest number.
void TrackerLiteManager::AddTarget(const zecTrackingContext& context, int32_t target) {
    const int32_t instances = context.GetMultiTargetConfig()->GetTarget(target)->NbrOfInstances;
    for (int32_t k = 0; k < instances; ++k) m_entries.push_back({target, std::make_unique<pymObjectTrackingLite>()});
    ++m_targetCount;
    readMaximum(context);
    giveFrames();
}

void TrackerLiteManager::RemoveTarget(const zecTrackingContext& context, int32_t target) {
    // Borrowers after the owner: the list is walked backwards.
    for (size_t n = m_entries.size(); n-- > 0;)
        if (m_entries[n].target == target) m_entries.erase(m_entries.begin() + std::ptrdiff_t(n));
    // Closes the gap in the numbering: after removing target 1 of 0, 1 and 2, target 2 becomes 1.
    // Done before the erasing, it would give the next target the number being erased.
    for (Entry& e : m_entries)
        if (e.target > target) --e.target;
    --m_targetCount;
    readMaximum(context);
}

void TrackerLiteManager::SetInstanceCount(const zecTrackingContext& context, int32_t target, int32_t count) {
    // A count of 0 is refused, so the first instance, whose manager the others may borrow, stays.
    if (count <= 0 || target < 0 || target >= m_targetCount) return;
    const int32_t current = CountInstances(target);
    const int32_t first = GetObjectPosition(target);
    if (current == count || first < 0) return;
    if (current < count) {
        pymObjectDetectionManagerLite* lent = m_entries[size_t(first)].object->GetRecognitionManager();
        const auto after = m_entries.begin() + first + current;
        std::vector<Entry> added;
        // New objects gather in a separate list, which keeps the insertion point valid until the
        // single insert. With the first instance at position 2, one present and three wanted, the
        // new ones land at 3 and 4.
        for (int32_t k = current; k < count; ++k) {
            auto object = std::make_unique<pymObjectTrackingLite>();
            object->Initialize(context, target, lent);
            added.push_back({target, std::move(object)});
        }
        m_entries.insert(after, std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    } else {
        // Cuts from the end of the target's run, which must be contiguous. With the first at 2,
        // four present and one wanted, positions 3 to 5 go.
        m_entries.erase(m_entries.begin() + first + count, m_entries.begin() + first + current);
    }
    readMaximum(context);
    giveFrames();
}

void TrackerLiteManager::exchangeTargets(int32_t a, int32_t b) {
    for (Entry& e : m_entries) {
        if (e.target == a)
            e.target = b;
        else if (e.target == b)
            e.target = a;
    }
    // The sort must be stable: instances keep their order within a target, so the lender of a
    // manager stays ahead of its borrowers. Exchanging 0 and 1 in 0, 0, 1 gives 1, 1, 0 and,
    // sorted, 0, 1, 1.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry& x, const Entry& y) { return x.target < y.target; });
}

void TrackerLiteManager::MoveTargetDown(int32_t target) {
    if (target < m_targetCount - 1) exchangeTargets(target, target + 1);
}

void TrackerLiteManager::MoveTargetUp(int32_t target) {
    if (target > 0) exchangeTargets(target - 1, target);
}

// ---- Frame step ----

void TrackerLiteManager::buildPyramid() {
    // Several steps ask for the pyramid in one frame; only the first request builds it.
    if (m_pyramidBuilt) return;
    m_currentPyramid->Build(*m_current);
    m_pyramidBuilt = true;
}

zeDOZ_ExclusionMask* TrackerLiteManager::searchMask() const {
    return m_trackedThisFrame > 0 ? m_mask.get() : nullptr;
}

// The buffer is filled anew by each call, so the points handed out hold only until the next one.
void TrackerLiteManager::GetDebugPoints(const zesDebugPoint*& points, int32_t& count) {
    if (m_debugPoints.empty()) m_debugPoints.resize(kDebugPointCapacity);
    points = m_debugPoints.data();
    count = 0;
    if (m_entries.empty()) return;
    const pymObjectTrackingLite& object = *m_entries.front().object;
    const auto add = [&](const pymMatchObservation& p, bool predicted) {
        if (count == kDebugPointCapacity) return;
        zesDebugPoint& point = m_debugPoints[size_t(count++)];
        point.x = float(p.u);
        point.y = float(p.v);
        // Followed by KLT (also from a match) 1, matched 2, any other 3: no kind is left unwritten.
        if (predicted)
            point.kind = 0;
        else if (p.state == 1 || p.state == 3)
            point.kind = 1;
        else
            point.kind = p.state == 2 ? 2 : 3;
    };
    // Predicted points go first, so a full buffer cuts the current ones: 600 predicted and 700
    // used leave room for 400 of the latter.
    const pymMatchObservationSet& predicted = object.GetPredictedSet();
    for (int32_t i = 0; i < predicted.Count(); ++i) add(predicted[i], true);
    const pymMatchObservationSet& current = object.GetCurrentSet();
    for (int32_t i = 0; i < current.Count(); ++i)
        if (current[i].used) add(current[i], false);
}

// The array needs room for three integers per point of capacity. Coordinates lose their fraction,
// 12.9 becoming 12, and a negative capacity counts as 0.
int32_t TrackerLiteManager::GetDebugPoints(int32_t* out, int32_t capacity) {
    const zesDebugPoint* points = nullptr;
    int32_t count = 0;
    GetDebugPoints(points, count);
    count = std::min(count, std::max(capacity, 0));
    for (int32_t i = 0; i < count; ++i) {
        out[3 * i] = int32_t(points[i].x);
        out[3 * i + 1] = int32_t(points[i].y);
        out[3 * i + 2] = points[i].kind;
    }
    return count;
}

void TrackerLiteManager::Update() {
    if (m_entries.empty()) return;
    // A flag marks an object followed in this step. One that gets lost keeps its flag, so its
    // search waits for the next frame.
    m_trackedFlags.assign(m_entries.size(), 0);
    if (m_mask) m_mask->Reset(255);
    m_trackedThisFrame = 0;
    m_pyramidBuilt = false;

    for (size_t n = 0; n < m_entries.size(); ++n) {
        pymObjectTrackingLite& object = *m_entries[n].object;
        if (object.GetState() != pymObjectTrackingLite::STATE_TRACKED) continue;
        if (object.IsRecognitionOnly()) {
            // Reset without a flag, so the second loop can look for it again in this same frame.
            object.Reset(false);
            continue;
        }
        if (!m_pyramidBuilt) {
            startChrono(kPyramidChrono);
            buildPyramid();
            stopChrono(kPyramidChrono);
            object.PrintStepTime("(time) - Pyramidal images for Tracking ", kPyramidChrono);
        }
        m_trackedFlags[n] = 1;
        ++m_trackedThisFrame;
        if (!object.Track(*m_previousPyramid, *m_currentPyramid)) object.Reset(false);
        // Runs after a failed Track too, once the object has been reset.
        object.UpdateExclusion(m_mask.get());
    }

    m_featuresDone = m_smoothedDone = false;
    m_featureOwner = 0;
    for (size_t n = 0; n < m_entries.size(); ++n) {
        pymObjectTrackingLite& object = *m_entries[n].object;
        if (object.GetState() == pymObjectTrackingLite::STATE_OFF || m_trackedFlags[n]) continue;
        if (!findObject(n)) continue;
        object.SetState(pymObjectTrackingLite::STATE_TRACKED);
        // The next step follows the new object from this picture, so its pyramid must exist before
        // the swap below, even if the search did without one.
        if (!object.IsRecognitionOnly()) buildPyramid();
        object.UpdateExclusion(m_mask.get());
        break;
    }
    // Without a build the swapped pyramid is out of date, but then no object that needs it has
    // left this step as tracked.
    std::swap(m_currentPyramid, m_previousPyramid);
}

// Tries the ways of finding an object from recognition to recovery from its own keyframe, and
// leaves setting the tracked state to Update.
bool TrackerLiteManager::findObject(size_t n) {
    pymObjectTrackingLite& object = *m_entries[n].object;
    // Objects followed earlier in this step count too: with a maximum of 2 and two still tracked,
    // nothing is searched.
    const bool room = GetTrackedObjectCount() < m_maxTracked;
    // A face target has no recognition manager: its face detector finds it.
    if (object.GetTargetType() == zesTargetTrackingKeys::FACE_AUTOINIT_TARGET)
        return room && object.InitializeByFaceDetection();
    if (object.HasRecognizer() && room) {
        // A detector with one level does not ask for a pyramid, but gets it if tracking has built
        // it already.
        if (!m_pyramidBuilt && object.GetFeatureDetector()->GetLevelCount() > 1) buildPyramid();
        zeDOZ_ExclusionMask* mask = searchMask();
        startChrono(kFeaturesChrono);
        // The first object to search detects for all. If entry 1 detects, entry 3 reads the
        // features from entry 1's current set.
        if (!m_featuresDone) {
            m_featureOwner = n;
            object.DetectFeatures(mask, *m_current, m_pyramidBuilt ? m_currentPyramid : nullptr);
            m_featuresDone = true;
        }
        // Has its own flag because the recovery below can detect features without smoothing the
        // frame.
        if (!m_smoothedDone) {
            SmoothFrame(mask);
            m_smoothedDone = true;
        }
        stopChrono(kFeaturesChrono);
        object.PrintStepTime("(time) - Smoothing image for AutoInit", kFeaturesChrono);
        pymMatchObservationSet& features = m_entries[m_featureOwner].object->GetCurrentSet();
        if (object.InitializeByRecognition(features, m_smoothed, m_pyramidBuilt ? m_currentPyramid : nullptr))
            return true;
    }
    // A panoramic target's keyframe is its map: it is matched, not recovered.
    if (object.GetTargetType() == zesTargetTrackingKeys::PANORAMIC_TARGET)
        return room && object.GetState() == pymObjectTrackingLite::STATE_MATCHING && object.InitializeByMatching();
    if (object.HasOwnKeyframe() && object.GetState() != pymObjectTrackingLite::STATE_TRACKED && room) {
        if (!m_featuresDone) {
            startChrono(kFeaturesChrono);
            m_featureOwner = n;
            object.DetectFeaturesSingleLevel(searchMask(), nullptr);
            m_featuresDone = true;
            stopChrono(kFeaturesChrono);
        }
        // Recovery works on the object's own current set, so another object's features are copied
        // in first; the owner has them already.
        if (m_featureOwner != n) object.GetCurrentSet().CopyLinked(m_entries[m_featureOwner].object->GetCurrentSet());
        if (object.Recover()) return true;
    }
    return false;
}

}  // namespace ZE
