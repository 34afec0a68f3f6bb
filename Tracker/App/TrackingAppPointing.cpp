// The pointing-detection commands and the zone operations: keyframes marked for
// pointing detection, zones made from the rectangle drawn in the display and
// deleted, the zones' and the target's pointing settings read and changed.
// Pointing keyframes are addressed by their rank among the target's keyframes
// with pointing detection enabled.

#include "Coeur/Base/zeLogSink.h"
#include "Tracker/App/TrackingApp.h"
#include "Tracker/App/TrackingAppCommandFields.h"
#include "Tracker/App/TrackingAppCommandHandlers.h"
#include "Tracker/DOZ/Common/zeNoIndex.h"
#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"
#include "Tracker/DOZ/Tracker/zeDOZ_PointingDetection.h"
#include "Tracker/DOZ/Tracker/zeDOZ_PointingDetectionManager.h"

namespace ZE {

namespace {

// The narrowest zone, relative to the image.
constexpr double kMinZoneSide = 0.008;

}  // namespace

// ---- The pending rectangle and the zone point ----

void TrackingApp::SetZoneRectangle(bool set, double u, double v) {
    // Starts a rectangle at its first corner. Width and height go back to zero, so a rectangle
    // whose second corner never arrives is refused by AddZone as too small.
    m_zoneRectangleSet = set;
    m_zoneRectangle[0] = u;
    m_zoneRectangle[1] = v;
    m_zoneRectangle[2] = m_zoneRectangle[3] = 0.0;
}

void TrackingApp::SetZoneRectangleCorner(double u, double v) {
    // Stores the second corner as an offset from the first, so it may be negative. From 0.5, 0.5
    // to 0.3, 0.6 the size becomes -0.2 by 0.1; AddZone turns it round. SetZoneRectangle must have
    // been called before.
    m_zoneRectangle[2] = u - m_zoneRectangle[0];
    m_zoneRectangle[3] = v - m_zoneRectangle[1];
}

void TrackingApp::SetZonePoint(bool set, double u, double v) {
    // The reference point that DragKeyframeTranslation measures from; while the flag is false,
    // dragging does nothing.
    m_zonePointSet = set;
    m_zonePointU = u;
    m_zonePointV = v;
}

// ---- Sections and live managers ----

zecKfPointingDetectionConfig* TrackingApp::PointingSection(int32_t target, int32_t pointingKeyframe) const {
    // The second index is the rank among the pointing keyframes, not the keyframe's index. If the
    // keyframes 2 and 5 are marked, rank 1 is keyframe 5.
    const zecTargetConfig* section = TargetSection(target);
    return section ? section->GetKeyframeManagerConfig()->GetPointingDetectionConfig(pointingKeyframe) : nullptr;
}

// Finds a zone's record, or null if the target, the pointing keyframe or the zone does not exist.
// The getters below rely on this and do no range tests. The pointer leads into the configuration,
// so it must not be kept across adding or deleting zones.
zecPointingDetectionArea* TrackingApp::Zone(int32_t target, int32_t pointingKeyframe, int32_t zone) const {
    zecKfPointingDetectionConfig* section = PointingSection(target, pointingKeyframe);
    if (section == nullptr) return nullptr;
    auto& areas = section->record().areas;
    return zone >= 0 && zone < int32_t(areas.size()) ? areas[size_t(zone)].get() : nullptr;
}

// Rebuilds the detection of the target's live objects from the configuration. Needed after a
// change in the number of zones or pointing keyframes; changes of single values use the cheaper
// ways below.
void TrackingApp::RefreshPointingDetection(int32_t target) {
    for (zeDOZ_ObjectTracking* object : FullObjectsOf(target)) object->CreatePointingDetection(m_trackingContext, target);
}

// Changes one value in two places: record writes it to the configuration, live hands it to each
// object's manager. Both are needed, since the managers are not rebuilt here and would otherwise
// keep the old value.
template <class Record, class Live>
void TrackingApp::ChangeZone(int32_t target, int32_t pointingKeyframe, int32_t zone, const char* operation,
                             Record record, Live live) {
    // Looked up before anything is changed, so a wrong index leaves the record and the live
    // managers alike.
    zecPointingDetectionArea* area = Zone(target, pointingKeyframe, zone);
    if (area == nullptr) {
        ZE_LOG_ERROR("Tracker: %s: target %d has no zone %d on its pointing keyframe %d; nothing changed", operation,
                     target, zone, pointingKeyframe);
        return;
    }
    record(*area);
    for (zeDOZ_ObjectTracking* object : FullObjectsOf(target)) {
        zeDOZ_PointingDetectionManager* manager = object->GetPointingDetection();
        if (manager == nullptr) continue;
        live(*manager);
        // Comes after the setter, so that the area is prepared again with the new value, and with
        // the camera of this object's present pose.
        manager->RefreshArea(pointingKeyframe, object->GetPose().GetCurrentCameraParameters());
    }
}

// For the settings that hold for all the target's zones. The key is changed first, because
// Configure reads it from the context. Objects without pointing detection are skipped, and only
// the configuration then holds the value.
template <class Change>
void TrackingApp::ChangePointing(int32_t target, const char* operation, Change change) {
    zecTargetConfig* section = EditedTarget(target, false, operation);
    if (section == nullptr) return;
    change(*section->GetPointingDetectionConfig());
    for (zeDOZ_ObjectTracking* object : FullObjectsOf(target))
        if (zeDOZ_PointingDetectionManager* manager = object->GetPointingDetection())
            manager->Configure(m_trackingContext, target, object->GetPose().GetCurrentCameraParameters());
}

// ---- Keyframes and zones ----

void TrackingApp::SetPointingDetectionKeyframe(bool on, int32_t target, int32_t keyframe) {
    if (!m_fullTracker || !CheckKeyframe(target, keyframe, "SetPointingDetectionKeyframe")) return;
    zecTargetConfig& section = *TargetSection(target);
    zecKeyframeManagerConfig& keyframes = *section.GetKeyframeManagerConfig();
    zecKeyframeDefinition& definition = *keyframes.GetKeyframe(keyframe);
    zesPointingDetectionKeys& pointing = *section.GetPointingDetectionConfig();
    if (definition.IsPointingDetectionEnabled()) {
        // The count is taken before the mark changes. If this is the only marked keyframe, the
        // target's detection follows it; with two marked, clearing one leaves the detection on for
        // the other.
        if (keyframes.GetPointingDetectionKeyframeCount() == 1) {
            pointing.UsePointingDetection = on;
            pointing.PtDetDebugMode = on;
        }
        definition.pointingDetection.IsPointingDetectionKeyframe = on;
    } else {
        definition.pointingDetection.IsPointingDetectionKeyframe = on;
        // The section stores the keyframe's name, which GetPointingKeyframeName later returns.
        definition.pointingDetection.Keyframe = definition.Name;
        pointing.UsePointingDetection = on;
    }
    // Marking changes which keyframes have a rank, so the live detection is built anew.
    RefreshPointingDetection(target);
}

// Makes a zone from the pending rectangle, whose values are fractions of the image. The result is
// -1, with an error logged, when the pointing keyframe or the full tracker is missing or the
// rectangle is too small.
int32_t TrackingApp::AddZone(int32_t target, int32_t pointingKeyframe) {
    if (!CheckTarget(target, "AddZonePointingDetection")) return 1;
    if (!m_fullTracker || PointingSection(target, pointingKeyframe) == nullptr) {
        ZE_LOG_ERROR("Tracker command AddZonePointingDetection: target %d has no pointing keyframe %d in the full "
                     "tracker; the command is ignored",
                     target, pointingKeyframe);
        return -1;
    }
    double u = m_zoneRectangle[0], v = m_zoneRectangle[1], width = m_zoneRectangle[2], height = m_zoneRectangle[3];
    // A rectangle drawn from right to left has a negative width. With u = 0.5 and width = -0.2 it
    // becomes u = 0.3 and width = 0.2, the same area with its origin at the lower coordinate.
    if (width < 0) {
        u += width;
        width = -width;
    }
    if (height < 0) {
        v += height;
        height = -height;
    }
    // Tested after the signs are turned, as a negative size would always fail. A side of exactly
    // 0.008 is refused too; on an image 640 wide that is about 5 pixels.
    if (width <= kMinZoneSide || height <= kMinZoneSide) {
        ZE_LOG_ERROR("Tracker: a zone of %g x %g of the image is too small (more than %g each); no zone added", width,
                     height, kMinZoneSide);
        return -1;
    }
    // Cuts off what lies before the image's edge while keeping the opposite edge in place: v =
    // -0.1 with height 0.3 becomes v = 0 with height 0.2.
    if (v < 0) {
        height += v;
        v = 0;
    }
    if (u < 0) {
        width += u;
        u = 0;
    }
    zecPointingDetectionArea zone;
    zone.locU = float(u);
    zone.locV = float(v);
    zone.width = float(width);
    zone.height = float(height);
    // Cuts at the far edge: locV = 0.8 with height 0.3 gets height 0.2. This works on the stored
    // floats, so the test sees the values that are really kept.
    if (zone.locV + zone.height > 1.0f) zone.height = 1.0f - zone.locV;
    if (zone.locU + zone.width > 1.0f) zone.width = 1.0f - zone.locU;
    TargetSection(target)->GetKeyframeManagerConfig()->AddPointingArea(pointingKeyframe, zone);
    RefreshPointingDetection(target);
    return 1;
}

// Needs the full tracker, like AddZone. The zone is looked up first, so RemovePointingArea is
// called only with indices that exist.
void TrackingApp::DeleteZone(int32_t target, int32_t pointingKeyframe, int32_t zone) {
    if (!m_fullTracker || !CheckTarget(target, "DeleteZonePointing")) return;
    if (Zone(target, pointingKeyframe, zone) == nullptr) {
        ZE_LOG_ERROR("Tracker command DeleteZonePointing: target %d has no zone %d on its pointing keyframe %d; the "
                     "command is ignored",
                     target, zone, pointingKeyframe);
        return;
    }
    TargetSection(target)->GetKeyframeManagerConfig()->RemovePointingArea(pointingKeyframe, zone);
    RefreshPointingDetection(target);
}

// Asks the first object of the target only. A missing object, manager or detector gives kNoIndex.
int32_t TrackingApp::GetPointingDetectorState(int32_t target, int32_t index) const {
    const zeDOZ_ObjectTracking* object = FirstObjectOf(target);
    const zeDOZ_PointingDetectionManager* manager = object ? object->GetPointingDetection() : nullptr;
    const zecDOZ_PointingDetection* detector = manager ? manager->GetDetector(index) : nullptr;
    return detector ? detector->GetSelectedArea() : kNoIndex;
}

int32_t TrackingApp::GetPointingKeyframeCount(int32_t target) const {
    const zecTargetConfig* section = TargetSection(target);
    return section ? section->GetKeyframeManagerConfig()->GetPointingDetectionKeyframeCount() : 0;
}

int32_t TrackingApp::GetZoneCount(int32_t target, int32_t pointingKeyframe) const {
    const zecKfPointingDetectionConfig* section = PointingSection(target, pointingKeyframe);
    // record() is called on a non-const section, so the const is taken off again; nothing is
    // written.
    return section ? int32_t(const_cast<zecKfPointingDetectionConfig*>(section)->record().areas.size()) : 0;
}

std::wstring TrackingApp::GetPointingKeyframeName(int32_t target, int32_t pointingKeyframe) const {
    zecKfPointingDetectionConfig* section = PointingSection(target, pointingKeyframe);
    // A missing keyframe gives a single space, not an empty string, so a test with empty() does
    // not detect it.
    return section ? section->record().Keyframe : L" ";
}

// The four position and size getters return fractions of the image, as AddZone stored them. A
// missing zone gives 0.0, which is also a valid position, so GetZoneCount is the way to find out
// whether a zone exists.
double TrackingApp::GetZoneU(int32_t target, int32_t pointingKeyframe, int32_t zone) const {
    const zecPointingDetectionArea* area = Zone(target, pointingKeyframe, zone);
    return area ? area->locU : 0.0;
}

double TrackingApp::GetZoneV(int32_t target, int32_t pointingKeyframe, int32_t zone) const {
    const zecPointingDetectionArea* area = Zone(target, pointingKeyframe, zone);
    return area ? area->locV : 0.0;
}

double TrackingApp::GetZoneWidth(int32_t target, int32_t pointingKeyframe, int32_t zone) const {
    const zecPointingDetectionArea* area = Zone(target, pointingKeyframe, zone);
    return area ? area->width : 0.0;
}

double TrackingApp::GetZoneHeight(int32_t target, int32_t pointingKeyframe, int32_t zone) const {
    const zecPointingDetectionArea* area = Zone(target, pointingKeyframe, zone);
    return area ? area->height : 0.0;
}

// A zone parameter: the record's field and the manager's setter of the same value.
#define KELVRA_ZONE_PARAMETER(Type, Name, Field, ManagerSetter)                                                   \
    Type TrackingApp::GetZone##Name(int32_t target, int32_t pointingKeyframe, int32_t zone) const {               \
        const zecPointingDetectionArea* area = Zone(target, pointingKeyframe, zone);                              \
        return area ? static_cast<Type>(area->Field) : Type();                                                    \
    }                                                                                                             \
    void TrackingApp::SetZone##Name(int32_t target, int32_t pointingKeyframe, int32_t zone, Type value) {         \
        ChangeZone(                                                                                               \
            target, pointingKeyframe, zone, "SetZone" #Name,                                                      \
            [&](zecPointingDetectionArea& area) { area.Field = static_cast<decltype(area.Field)>(value); },       \
            [&](zeDOZ_PointingDetectionManager& manager) { manager.ManagerSetter(pointingKeyframe, zone, value); }); \
    }
// Each row gives a getter and a setter. The setter runs ChangeZone with two small functions: one
// casts the value to the type of the record's field, the other passes it to the manager as it
// came. The field and the manager's setter in a row must mean the same parameter, or configuration
// and live detection would drift apart.
KELVRA_ZONE_PARAMETER(int32_t, CorrWinSizeLoc, corrWinSizeLoc, SetAreaSearchWindow)
KELVRA_ZONE_PARAMETER(int32_t, CorrWinSizeDec, corrWinSizeDec, SetAreaDecisionWindow)
KELVRA_ZONE_PARAMETER(double, CorrThreshLoc, corrThreshLoc, SetAreaSearchThreshold)
KELVRA_ZONE_PARAMETER(double, CorrThreshDec, corrThreshDec, SetAreaDecisionThreshold)
KELVRA_ZONE_PARAMETER(int32_t, SearchAreaSize, searchAreaSize, SetAreaSearchRange)
KELVRA_ZONE_PARAMETER(int32_t, IpDist, ipdist, SetAreaMinDistance)
KELVRA_ZONE_PARAMETER(double, IpQuality, ipQuality, SetAreaQualityLevel)
KELVRA_ZONE_PARAMETER(double, DetectionThreshold, detectionThreshold, SetAreaDetectionThreshold)
#undef KELVRA_ZONE_PARAMETER

// ---- The target's pointing settings ----

#define KELVRA_POINTING_KEY(Name, Field)                                                                         \
    int32_t TrackingApp::Get##Name(int32_t target) const {                                                       \
        const zecTargetConfig* section = TargetSection(target);                                                  \
        return section ? section->GetPointingDetectionConfig()->Field : 0;                                       \
    }                                                                                                            \
    void TrackingApp::Set##Name(int32_t target, int32_t value) {                                                 \
        ChangePointing(target, "Set" #Name, [&](zesPointingDetectionKeys& keys) { keys.Field = value; });        \
    }
KELVRA_POINTING_KEY(PtDetFilterBufferSize, PtDetFilterBufferSize)
KELVRA_POINTING_KEY(PtDetFilterNbOfSameIdxMin, PtDetFilterNbOfSameIdxMin)
KELVRA_POINTING_KEY(PtDetFilterNbOfSameIdxConsecutive, PtDetFilterNbOfSameIdxConsecutive)
KELVRA_POINTING_KEY(PtDetFilterNbOfNegative, PtDetfilterNbOfNegative)
KELVRA_POINTING_KEY(AreaSearchMode, AreaSearchMode)
#undef KELVRA_POINTING_KEY

bool TrackingApp::GetUseOptimizedCPU(int32_t target) const {
    const zecTargetConfig* section = TargetSection(target);
    return section && section->GetPointingDetectionConfig()->UseOptimizedCPU;
}

void TrackingApp::SetUseOptimizedCPU(bool value, int32_t target) {
    const zeDOZ_ObjectTracking* object = FirstObjectOf(target);
    const zecTargetConfig* section = TargetSection(target);
    // The section is read only after the object is known to exist, so the order of these tests
    // matters. The switch is ignored while the target uses the GPU.
    if (object == nullptr || object->GetPointingDetection() == nullptr || section->GetPointingDetectionConfig()->UseGpu)
        return;
    ChangePointing(target, "SetUseOptimizedCPU", [&](zesPointingDetectionKeys& keys) { keys.UseOptimizedCPU = value; });
}

bool TrackingApp::GetPtDetDebugMode(int32_t target) const {
    const zecTargetConfig* section = TargetSection(target);
    return section && section->GetPointingDetectionConfig()->PtDetDebugMode;
}

// Does nothing without a live pointing detection, so unlike the filter keys above it cannot be
// stored ahead of time.
void TrackingApp::SetPtDetDebugMode(int32_t target, bool on) {
    const zeDOZ_ObjectTracking* object = FirstObjectOf(target);
    if (object == nullptr || object->GetPointingDetection() == nullptr) return;
    ChangePointing(target, "SetPtDetDebugMode", [&](zesPointingDetectionKeys& keys) { keys.PtDetDebugMode = on; });
}

int32_t TrackingApp::GetMaxMoveThreshold(int32_t target, int32_t pointingKeyframe) const {
    zecKfPointingDetectionConfig* section = PointingSection(target, pointingKeyframe);
    return section ? section->record().MaxMoveThreshold : 0;
}

void TrackingApp::SetMaxMoveThreshold(int32_t target, int32_t pointingKeyframe, int32_t value) {
    zecKfPointingDetectionConfig* section = PointingSection(target, pointingKeyframe);
    if (section == nullptr) {
        ZE_LOG_ERROR("Tracker: SetMaxMoveThreshold: target %d has no pointing keyframe %d; nothing changed", target,
                     pointingKeyframe);
        return;
    }
    // The record is changed first, then each live manager gets the same value through
    // SetHistoryValue, so no rebuild is needed.
    section->record().MaxMoveThreshold = value;
    for (zeDOZ_ObjectTracking* object : FullObjectsOf(target))
        if (zeDOZ_PointingDetectionManager* manager = object->GetPointingDetection())
            manager->SetHistoryValue(pointingKeyframe, value);
}

// Takes u and v as fractions of the keyframe's image and scales them to its pixels: u = 0.5 on an
// image 640 wide asks for x = 320.
int32_t TrackingApp::FindZoneAt(double u, double v, int32_t target, int32_t pointingKeyframe) const {
    const zeDOZ_ObjectTracking* object = FirstObjectOf(target);
    const zecTargetConfig* section = TargetSection(target);
    if (object == nullptr || object->GetPointingDetection() == nullptr) return 0;
    const zecKeyframeDefinition* keyframe =
        section->GetKeyframeManagerConfig()->GetPointingDetectionKeyframe(pointingKeyframe);
    if (keyframe == nullptr) return 0;
    const cv::Mat& image = keyframe->GetImage();
    return object->GetPointingDetection()->FindAreaAt(u * image.cols, v * image.rows, pointingKeyframe);
}

// Copies the present pose of the target's first object into the keyframe's definition. Only the
// configuration changes; unlike DragKeyframeTranslation it does not reinitialize the objects.
void TrackingApp::SetKeyframePoseFromObject(int32_t target, int32_t keyframe) {
    if (!m_fullTracker || !CheckKeyframe(target, keyframe, "SetKeyframePoseFromObject")) return;
    const zeDOZ_ObjectTracking* object = FirstObjectOf(target);
    if (object == nullptr) return;
    double R[9], t[3];
    object->GetPose().GetRotationTranslation(R, t);
    zecKeyframeDefinition& definition = *TargetSection(target)->GetKeyframeManagerConfig()->GetKeyframe(keyframe);
    definition.SetRotation(R);
    definition.SetTranslation(t);
}

void TrackingApp::DragKeyframeTranslation(double u, double v, int32_t target, int32_t keyframe) {
    // Needs a reference point from SetZonePoint, the full tracker and an existing keyframe;
    // otherwise the pose stays as it is.
    if (!m_zonePointSet || !m_fullTracker || !CheckKeyframe(target, keyframe, "DragKeyframeTranslation")) return;
    m_zonePointU = u - m_zonePointU;
    m_zonePointV = v - m_zonePointV;
    zecKeyframeDefinition& definition = *TargetSection(target)->GetKeyframeManagerConfig()->GetKeyframe(keyframe);
    // The offset goes straight into the first two components of the translation, and the third is
    // kept. With the reference point at u = 0.40, a drag to 0.45 adds 0.05 to the first.
    definition.PoseTrans[0] += m_zonePointU;
    definition.PoseTrans[1] += m_zonePointV;
    // The definition alone does not reach the live objects, so they are reinitialized for this
    // target.
    m_fullTracker->ReinitializeObjects(m_trackingContext, target);
}

// ---- Handlers ----

namespace trackerCommands {

void setPointingDetectionKeyframe(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("SetPointingDetectionKeyframe", std::move(arguments));
    bool on = false;
    int32_t target = 0, keyframe = 0;
    // The fields are taken from the text in this order, and && stops at the first one that cannot
    // be read, so the command runs only with all three.
    if (fields.Bool(on) && fields.Int(target) && fields.Int(keyframe))
        commandApp(application).SetPointingDetectionKeyframe(on, target, keyframe);
}

// The second field is the pointing rank that DeleteZone expects, not a plain keyframe index.
void deleteZonePointing(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("DeleteZonePointing", std::move(arguments));
    int32_t target = 0, keyframe = 0, zone = 0;
    if (fields.Int(target) && fields.Int(keyframe) && fields.Int(zone))
        commandApp(application).DeleteZone(target, keyframe, zone);
}

void moveZonePointing(std::string arguments, zecDOZApplication*) {
    // Its fields are read and nothing else happens.
    zecCommandFields fields("MoveZonePointing", std::move(arguments));
    double u = 0, v = 0;
    int32_t a = 0, b = 0, c = 0;
    (void)(fields.Real(u) && fields.Real(v) && fields.Int(a) && fields.Int(b) && fields.Int(c));
}

// The text carries no coordinates: the rectangle must have been set through SetZoneRectangle and
// SetZoneRectangleCorner before. The result of AddZone is not passed on, so a refusal shows only
// in the log.
void addZonePointingDetection(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("AddZonePointingDetection", std::move(arguments));
    int32_t target = 0, keyframe = 0;
    if (fields.Int(target) && fields.Int(keyframe)) commandApp(application).AddZone(target, keyframe);
}

}  // namespace trackerCommands

}  // namespace ZE
