/*
 * Runs pointing detection for one target and turns the per-frame answers into a steadier area
 * index. Configure builds a detector and a pose gate for each pointing keyframe that has an image,
 * in two lists that share positions. For each frame, Update finds the detector of the tracked
 * keyframe, Detect evaluates it if AcceptPose lets the pose through, and FilterAnswer votes over
 * the recent answers. The remaining methods inspect or edit detectors and their areas; their n is
 * a position in the detector list, not a keyframe index.
 */
#include "Tracker/DOZ/Tracker/zeDOZ_PointingDetectionManager.h"

#include <algorithm>
#include <cmath>

#include "Coeur/Base/zeLogSink.h"
#include "Tracker/DOZ/Common/zeNoIndex.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/ImageProcessing/zeDebugWindow.h"

namespace ZE {

// FilterAnswer drops the oldest entry and reads the newest, so the history must have entries
// before the first answer arrives.
zeDOZ_PointingDetectionManager::zeDOZ_PointingDetectionManager() { resetHistory(m_bufferSize); }

zeDOZ_PointingDetectionManager::~zeDOZ_PointingDetectionManager() = default;

// Returns false, with the previous settings untouched, only for a target out of range. A keyframe
// without an image is logged and skipped, and the call still succeeds.
bool zeDOZ_PointingDetectionManager::Configure(const zecTrackingContext& context, int32_t target,
                                               const zesCameraBaseParameters& camera) {
    const zecMultiTargetConfig* targets = context.GetMultiTargetConfig();
    if (target < 0 || target >= targets->GetTargetCount()) {
        ZE_LOG_ERROR("Pointing detection: no target %d\n", target);
        return false;
    }
    const zecTargetConfig* section = targets->GetTarget(target);
    const zecPointingDetectionConfig& keys = *section->GetPointingDetectionConfig();
    m_pointedArea = -1;
    m_inUse = -1;
    // Without a previous origin the first pose of the new target counts as no movement, instead of
    // being compared with the old target's last position.
    m_hasPreviousOrigin = false;
    m_enabled = keys.UsePointingDetection;
    m_parameterFile = keys.FilePointingDetectionParam;
    m_debug = keys.PtDetDebugMode;
    m_useGpu = keys.UseGpu;
    m_searchMode = keys.AreaSearchMode;
    m_planeWidth = section->GetTargetTrackingConfig()->PlaneWidth;
    m_planeHeight = section->GetTargetTrackingConfig()->PlaneHeight;
    if (m_enabled) {
        if (m_debug) ZE_LOG_INFO("ptDet debug mode enabled\n");
        m_detectors.clear();
        m_gates.clear();
        const zecKeyframeManagerConfig& keyframes = *section->GetKeyframeManagerConfig();
        const int32_t count = keyframes.GetPointingDetectionKeyframeCount();
        for (int32_t n = 0; n < count; ++n) {
            const zecKeyframeDefinition& definition = *keyframes.GetPointingDetectionKeyframe(n);
            if (!definition.HasImage()) {
                ZE_LOG_ERROR("Pointing detection: keyframe %d has no image\n", keyframes.GetPointingDetectionKeyframeIndex(n));
                continue;
            }
            std::unique_ptr<zecDOZ_PointingDetection> detector;
            if (m_useGpu) {
                // The default argument takes the context of the thread that runs this call, so the
                // detector is tied to the thread that configures it.
                detector = std::make_unique<zecDOZ_PointingDetectionGPU>();
            } else {
                detector = std::make_unique<zecDOZ_PointingDetectionCPU>();
            }
            // Skipped keyframes shift the list positions: if the first of three has no image, the
            // second one lands at position 0. The detector therefore carries its configured index,
            // which Update searches for.
            detector->SetKeyframeIndex(keyframes.GetPointingDetectionKeyframeIndex(n));
            // Has to come before the view size is read and before AddArea, which builds its points
            // on the keyframe view rendered here.
            detector->SetKeyframeAndCamera(definition, m_planeWidth, m_planeHeight, camera);
            double width = 0.0, height = 0.0;
            detector->GetKeyframeViewSize(width, height);
            const zesKfPointingDetectionParameters& set = definition.pointingDetection;
            for (const auto& a : set.areas) {
                zesDOZ_AreaRectangle rectangle;
                // The configured rectangles are fractions of the keyframe view, so they do not
                // depend on the camera resolution. In a view 640 pixels wide, locU 0.25 gives x =
                // 160 and a width of 0.1 gives 64.
                rectangle.x = int32_t(std::lround(a->locU * width));
                rectangle.y = int32_t(std::lround(a->locV * height));
                rectangle.width = int32_t(std::lround(a->width * width));
                rectangle.height = int32_t(std::lround(a->height * height));
                rectangle.name = a->objectString;
                zesDOZ_AreaTuning tuning;
                tuning.searchWindow = a->corrWinSizeLoc;
                tuning.decisionWindow = a->corrWinSizeDec;
                tuning.searchThreshold = a->corrThreshLoc;
                tuning.decisionThreshold = a->corrThreshDec;
                tuning.searchRange = a->searchAreaSize;
                tuning.qualityLevel = a->ipQuality;
                tuning.minDistance = a->ipdist;
                tuning.detectionThreshold = a->detectionThreshold;
                detector->AddArea(rectangle, tuning);
            }
            detector->SetName(definition.Name);
            m_detectors.push_back(std::move(detector));
            // Pushed together with the detector, because AcceptPose reads both lists at the same
            // position. The values are positional and must follow the order Gate expects.
            m_gates.push_back({set.MaxMoveThreshold, set.MaxZThreshold, set.YawThreshold, set.PitchThreshold});
        }
    }
    // Done even when detection is disabled. It also empties the history, so answers gathered
    // before this call have no vote afterwards.
    SetFilter(keys.PtDetFilterBufferSize, keys.PtDetFilterNbOfSameIdxMin, keys.PtDetFilterNbOfSameIdxConsecutive,
              keys.PtDetfilterNbOfNegative);
    return true;
}

void zeDOZ_PointingDetectionManager::SetFilter(int32_t bufferSize, int32_t sameMin, int32_t sameConsecutive,
                                               int32_t negative) {
    // At least one entry, since FilterAnswer reads back the newest one.
    m_bufferSize = std::max(bufferSize, 1);
    m_sameMin = sameMin;
    m_sameConsecutive = sameConsecutive;
    m_negative = negative;
    resetHistory(m_bufferSize);
}

void zeDOZ_PointingDetectionManager::resetHistory(int32_t size) {
    m_history.assign(size_t(size), -1);
    m_histogram.assign(kHistogramSize, 0);
}

// The frame step. When disabled or given an empty frame it leaves the last answer and the history
// as they are; otherwise it feeds the filter exactly one answer, so the filter lengths count
// processed frames. A lost target or a keyframe without a detector counts as an answer of no area,
// which lets an old answer fade out through the filter rather than vanish at once.
void zeDOZ_PointingDetectionManager::Update(int32_t keyframeIndex, bool tracked, const pymProjectivePose& pose,
                                            const cv::Mat& frame) {
    if (!m_enabled || frame.empty()) return;
    int32_t position = -1;
    for (size_t n = 0; n < m_detectors.size(); ++n) {
        if (m_detectors[n]->GetKeyframeIndex() == keyframeIndex) {
            position = int32_t(n);
            break;
        }
    }
    if (tracked && position >= 0) {
        const int32_t area = Detect(position, frame, pose, m_searchMode);
        // Set even if the gate refused the pose: it tells which detector belongs to the tracked
        // keyframe, not that an area was found.
        m_inUse = position;
        m_pointedArea = FilterAnswer(area);
    } else {
        // Movement across frames without a pose means nothing.
        m_hasPreviousOrigin = false;
        m_inUse = -1;
        m_pointedArea = FilterAnswer(-1);
    }
    if (m_debug) ZE_LOG_INFO("bazAR Page   id : %d, PtDet Object id : %d\n", m_inUse, m_pointedArea);
}

// The raw answer of one detector for this frame, before any filtering. A pose refused by the gate
// gives no area without rendering the live view. The range test comes first, so a bad n returns
// quietly and does not disturb the movement state kept by AcceptPose.
int32_t zeDOZ_PointingDetectionManager::Detect(int32_t n, const cv::Mat& frame, const pymProjectivePose& pose,
                                               int32_t mode) {
    if (n < 0 || n >= GetAreaCount() || !AcceptPose(pose, n)) return kNoIndex;
    zecDOZ_PointingDetection& detector = *m_detectors[size_t(n)];
    const int32_t area = detector.Detect(frame, pose, mode);
    if (m_debug) {
        detector.DrawDebugImage();
        if (!detector.GetDebugImage().empty()) showDebugWindow(kDebugWindow, detector.GetDebugImage());
    }
    return area;
}

// Decides whether the pose is steady and well enough placed for a search. It has a side effect:
// each call with a valid n replaces the remembered origin, so a second call with the same pose
// measures no movement. The origin is shared by all the detectors.
bool zeDOZ_PointingDetectionManager::AcceptPose(const pymProjectivePose& pose, int32_t n) {
    if (!validDetector(n, "AcceptPose")) return false;
    double u = 0.0, v = 0.0;
    pose.Project(u, v, 0.0, 0.0, 0.0);
    // Distance in the picture covered by the projected plane origin since the last call: from
    // (100, 100) to (103, 104) it is 5, accepted with a maxMove of 5 and refused with 4.
    const double movement = m_hasPreviousOrigin ? std::hypot(u - m_previousOrigin[0], v - m_previousOrigin[1]) : 0.0;
    // Stored before the tests, so a refused pose still becomes the next reference. After one jump,
    // a target that then stays still passes the movement test on the following frame.
    m_previousOrigin[0] = u;
    m_previousOrigin[1] = v;
    m_hasPreviousOrigin = true;
    double t[3], a[3];
    pose.GetPoseAsAngles(t, a);
    const double toDegrees = 180.0 / 3.14159265358979323846;
    const Gate& gate = m_gates[size_t(n)];
    if (gate.maxZ < t[2]) return false;
    // The two angle tests run in opposite directions: a[0] must reach the yaw limit in magnitude,
    // while a[1] must not exceed the pitch limit. With a yaw limit of 150 degrees, 3.0 radians
    // (about 172 degrees) passes and 2.0 (about 115) is refused.
    if (std::fabs(a[0] * toDegrees) < gate.yaw) return false;
    if (std::fabs(a[1] * toDegrees) > gate.pitch) return false;
    return movement <= gate.maxMove;
}

// Adds the raw answer to a sliding window of fixed length and returns the smoothed one. Runs are
// tried first; the histogram decides only when no run in the window is long enough. Every call
// shifts the window, so it must be called once per frame.
int32_t zeDOZ_PointingDetectionManager::FilterAnswer(int32_t area) {
    m_history.erase(m_history.begin());
    m_history.push_back(area);
    // Recounted from the whole window each time, so values changed through SetHistoryValue are
    // taken into account. Answers of no area are not counted, nor are indices beyond the
    // histogram, which can win only through a run.
    std::fill(m_histogram.begin(), m_histogram.end(), 0);
    for (int32_t value : m_history) {
        if (value >= 0 && value < kHistogramSize) ++m_histogram[size_t(value)];
    }
    // Runs of equal answers from the newest entry back: the first long enough
    // one decides (a run counts its entries, so N frames of an answer make one of N).
    int32_t reference = m_history.back();
    int32_t run = 0;
    // With m_sameConsecutive = 3 and m_negative = 4, the history 2 2 2 5 2 (newest last) gives
    // runs of one 2, one 5, then three 2s, so the answer is 2 despite the stray 5.
    for (auto k = m_history.rbegin(); k != m_history.rend(); ++k) {
        if (*k != reference) {
            reference = *k;
            run = 0;
        }
        ++run;
        if (reference == kNoIndex && run >= m_negative) return kNoIndex;
        if (reference != kNoIndex && run >= m_sameConsecutive) return reference;
    }
    // On equal counts max_element keeps the first, so the lowest area index wins. The history 1 2
    // 1 2 1 with m_sameMin = 3 gives area 1, counted three times. When nothing was counted the
    // maximum is 0 at index 0, and a minimum of at least 1 turns that into no area.
    const auto best = std::max_element(m_histogram.begin(), m_histogram.end());
    if (*best < m_sameMin) return kNoIndex;
    return int32_t(best - m_histogram.begin());
}

// Reports the areas flagged as pointed in the detector in use, without the selection rule or the
// filter: there may be several, and they may differ from the filtered answer.
void zeDOZ_PointingDetectionManager::GetActiveAreas(
    const std::function<void(int32_t area, const std::string& name)>& collector) const {
    if (m_inUse < 0 || m_inUse >= GetAreaCount()) return;
    zecDOZ_PointingDetection& detector = *m_detectors[size_t(m_inUse)];
    for (int32_t i = 0; i < detector.GetAreaCount(); ++i) {
        if (detector.IsPointed(i)) collector(i, detector.GetArea(i).GetRectangle().name);
    }
}

// Gives new intrinsics to one whole detector; the others keep theirs, so a camera change needs a
// call for each.
bool zeDOZ_PointingDetectionManager::RefreshArea(int32_t n, const zesCameraBaseParameters& camera) {
    if (!validDetector(n, "RefreshArea")) return false;
    m_detectors[size_t(n)]->SetCameraIntrinsics(camera);
    return true;
}

// The point is in keyframe view pixels. The borders are excluded: an area with x = 160 and width
// 64 takes u strictly between 160 and 224. Where areas overlap, the lowest index wins.
int32_t zeDOZ_PointingDetectionManager::FindAreaAt(double u, double v, int32_t n) const {
    if (!validDetector(n, "FindAreaAt")) return kNoIndex;
    zecDOZ_PointingDetection& detector = *m_detectors[size_t(n)];
    for (int32_t i = 0; i < detector.GetAreaCount(); ++i) {
        const zesDOZ_AreaRectangle& r = detector.GetArea(i).GetRectangle();
        if (u > r.x && u < r.x + r.width && v > r.y && v < r.y + r.height) return i;
    }
    return kNoIndex;
}

// Empties both lists together to keep their positions matched, and resets m_inUse, which would
// otherwise point into the emptied list. Does nothing while detection is disabled.
void zeDOZ_PointingDetectionManager::ClearDetectors() {
    if (!m_enabled) return;
    m_detectors.clear();
    m_gates.clear();
    m_inUse = -1;
}

// The pointer refers to an element of the list, so it must not be kept across ClearDetectors or a
// Configure that rebuilds the detectors.
const zeDOZ_PointingDetectionManager::Gate* zeDOZ_PointingDetectionManager::GetGate(int32_t n) const {
    return validDetector(n, "GetGate") ? &m_gates[size_t(n)] : nullptr;
}

// The manager keeps ownership; the pointer ends with the detector, at ClearDetectors or a
// rebuilding Configure.
zecDOZ_PointingDetection* zeDOZ_PointingDetectionManager::GetDetector(int32_t n) const {
    return validDetector(n, "GetDetector") ? m_detectors[size_t(n)].get() : nullptr;
}

bool zeDOZ_PointingDetectionManager::validDetector(int32_t n, const char* operation) const {
    if (n >= 0 && n < GetAreaCount()) return true;
    ZE_LOG_ERROR("Pointing detection %s: no detector %d (%d detectors)\n", operation, n, GetAreaCount());
    return false;
}

// Common lookup of the per-area methods: checks the detector, then the area, and logs the failure
// under the caller's name. The descriptor belongs to its detector, so the pointer must not be held
// across RemoveArea.
zecDOZ_AreaDescriptor* zeDOZ_PointingDetectionManager::area(int32_t n, int32_t i, const char* operation) const {
    if (!validDetector(n, operation)) return nullptr;
    zecDOZ_PointingDetection& detector = *m_detectors[size_t(n)];
    if (i >= 0 && i < detector.GetAreaCount()) return &detector.GetArea(i);
    ZE_LOG_ERROR("Pointing detection %s: no area %d on detector %d (%d areas)\n", operation, i, n,
                 detector.GetAreaCount());
    return nullptr;
}

int32_t zeDOZ_PointingDetectionManager::GetDetectorAreaCount(int32_t n) const {
    return validDetector(n, "GetDetectorAreaCount") ? m_detectors[size_t(n)]->GetAreaCount() : 0;
}

// In keyframe view pixels, like the three getters below. The 0 returned for a bad index is also a
// valid coordinate, so only the log tells them apart.
int32_t zeDOZ_PointingDetectionManager::GetAreaLeft(int32_t n, int32_t i) const {
    const zecDOZ_AreaDescriptor* a = area(n, i, "GetAreaLeft");
    return a ? a->GetRectangle().x : 0;
}

int32_t zeDOZ_PointingDetectionManager::GetAreaTop(int32_t n, int32_t i) const {
    const zecDOZ_AreaDescriptor* a = area(n, i, "GetAreaTop");
    return a ? a->GetRectangle().y : 0;
}

int32_t zeDOZ_PointingDetectionManager::GetAreaWidth(int32_t n, int32_t i) const {
    const zecDOZ_AreaDescriptor* a = area(n, i, "GetAreaWidth");
    return a ? a->GetRectangle().width : 0;
}

int32_t zeDOZ_PointingDetectionManager::GetAreaHeight(int32_t n, int32_t i) const {
    const zecDOZ_AreaDescriptor* a = area(n, i, "GetAreaHeight");
    return a ? a->GetRectangle().height : 0;
}

std::string zeDOZ_PointingDetectionManager::GetAreaName(int32_t n, int32_t i) const {
    const zecDOZ_AreaDescriptor* a = area(n, i, "GetAreaName");
    return a ? a->GetRectangle().name : std::string();
}

std::wstring zeDOZ_PointingDetectionManager::GetKeyframeName(int32_t n) const {
    return validDetector(n, "GetKeyframeName") ? m_detectors[size_t(n)]->GetName() : std::wstring();
}

int32_t zeDOZ_PointingDetectionManager::GetKeyframeIndex(int32_t n) const {
    return validDetector(n, "GetKeyframeIndex") ? m_detectors[size_t(n)]->GetKeyframeIndex() : -1;
}

// The areas after i move down by one: removing area 1 of four turns 2 into 1 and 3 into 2. The
// areas put back start unpointed until the next detection.
bool zeDOZ_PointingDetectionManager::RemoveArea(int32_t n, int32_t i) {
    if (area(n, i, "RemoveArea") == nullptr) return false;
    // The detector keeps its areas in one list with their pointed flags: build it again without area i.
    zecDOZ_PointingDetection& detector = *m_detectors[size_t(n)];
    // Holds copies, because the rectangles and tunings live in the descriptors that RemoveAllAreas
    // drops.
    std::vector<std::pair<zesDOZ_AreaRectangle, zesDOZ_AreaTuning>> kept;
    for (int32_t k = 0; k < detector.GetAreaCount(); ++k) {
        if (k != i) kept.emplace_back(detector.GetArea(k).GetRectangle(), detector.GetArea(k).GetTuning());
    }
    detector.RemoveAllAreas();
    for (const auto& [rectangle, tuning] : kept) detector.AddArea(rectangle, tuning);
    return true;
}

// Shared body of the setters below: edits a copy of the tuning through the given change, stores it
// and rebuilds the area. SetTuning alone would leave the points built with the old values. Each
// setter call therefore costs one rebuild, even for a threshold.
template <typename Change>
bool zeDOZ_PointingDetectionManager::retune(int32_t n, int32_t i, const char* operation, Change change) {
    zecDOZ_AreaDescriptor* a = area(n, i, operation);
    if (a == nullptr) return false;
    zesDOZ_AreaTuning tuning = a->GetTuning();
    change(tuning);
    a->SetTuning(tuning);
    m_detectors[size_t(n)]->RebuildArea(i);
    return true;
}

// The window size also sets how far points must stay from the view's borders, so the rebuilt area
// may hold a different number of points.
bool zeDOZ_PointingDetectionManager::SetAreaSearchWindow(int32_t n, int32_t i, int32_t value) {
    return retune(n, i, "SetAreaSearchWindow", [value](zesDOZ_AreaTuning& t) { t.searchWindow = value; });
}

bool zeDOZ_PointingDetectionManager::SetAreaDecisionWindow(int32_t n, int32_t i, int32_t value) {
    return retune(n, i, "SetAreaDecisionWindow", [value](zesDOZ_AreaTuning& t) { t.decisionWindow = value; });
}

// The value is the side of the searched square, not a radius: 13 covers 6 pixels on either side of
// the centre.
bool zeDOZ_PointingDetectionManager::SetAreaSearchRange(int32_t n, int32_t i, int32_t value) {
    return retune(n, i, "SetAreaSearchRange", [value](zesDOZ_AreaTuning& t) { t.searchRange = value; });
}

bool zeDOZ_PointingDetectionManager::SetAreaSearchThreshold(int32_t n, int32_t i, double value) {
    return retune(n, i, "SetAreaSearchThreshold", [value](zesDOZ_AreaTuning& t) { t.searchThreshold = value; });
}

bool zeDOZ_PointingDetectionManager::SetAreaDecisionThreshold(int32_t n, int32_t i, double value) {
    return retune(n, i, "SetAreaDecisionThreshold", [value](zesDOZ_AreaTuning& t) { t.decisionThreshold = value; });
}

bool zeDOZ_PointingDetectionManager::SetAreaQualityLevel(int32_t n, int32_t i, double value) {
    return retune(n, i, "SetAreaQualityLevel", [value](zesDOZ_AreaTuning& t) { t.qualityLevel = value; });
}

bool zeDOZ_PointingDetectionManager::SetAreaMinDistance(int32_t n, int32_t i, double value) {
    return retune(n, i, "SetAreaMinDistance", [value](zesDOZ_AreaTuning& t) { t.minDistance = value; });
}

// The fraction of decided points below which the area is pointed. With 0.6 and 20 points, 11
// decided (0.55) means pointed and 13 (0.65) does not.
bool zeDOZ_PointingDetectionManager::SetAreaDetectionThreshold(int32_t n, int32_t i, double value) {
    return retune(n, i, "SetAreaDetectionThreshold",
                  [value](zesDOZ_AreaTuning& t) { t.detectionThreshold = value; });
}

// Entry 0 is the oldest answer and the last entry the newest.
int32_t zeDOZ_PointingDetectionManager::GetHistoryValue(int32_t k) const {
    if (k >= 0 && k < GetHistorySize()) return m_history[size_t(k)];
    ZE_LOG_ERROR("Pointing detection: no history entry %d (%d entries)\n", k, GetHistorySize());
    return kNoIndex;
}

// The current answer does not change; the value counts from the next FilterAnswer. That call drops
// entry 0 before counting, so a value written there has no effect on the result.
bool zeDOZ_PointingDetectionManager::SetHistoryValue(int32_t k, int32_t value) {
    if (k < 0 || k >= GetHistorySize()) {
        ZE_LOG_ERROR("Pointing detection: no history entry %d (%d entries)\n", k, GetHistorySize());
        return false;
    }
    m_history[size_t(k)] = value;
    return true;
}

}  // namespace ZE
