/*
 * Holds the keyframes of a tracker configuration as a tree of sections: a manager owns keyframe
 * sections, and each of these has child sections for its camera, its planar detector and its
 * pointing detection, built on parts of one keyframe definition. The manager also owns the mesh,
 * to which the keyframes hold bare pointers, so it must outlive their use. SetModel has to come
 * before AddKeyframe, which accepts only keyframes of an equal mesh. Images are loaded and saved
 * apart from the sections, by file name relative to a folder and only after the file guard has
 * agreed.
 */
#include "Tracker/DOZ/Config/zeKeyframeConfig.h"

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Image/zeImageManager.h"
#include "Coeur/System/zeFile.h"
#include "Tracker/DOZ/Common/zeNoIndex.h"
#include "Tracker/DOZ/Config/zeTrackerFileGuard.h"
#include "Tracker/DOZ/Config/zeTrackerMessages.h"

namespace ZE {

namespace {

// The model of a camera bound to a keyframe's camera section.
constexpr int32_t kKeyframeCameraModel = 8;

// folder + N without its extension + ".exi." + extension; empty without an extension.
std::wstring exclusionImagePath(const std::wstring& folder, const std::wstring& name) {
    // Splits at the last dot, so folder "data/" and name "front.a.jpg" give
    // "data/front.a.exi.jpg". The folder is put in front as it is and needs its trailing
    // separator.
    const size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos) return std::wstring();
    return folder + name.substr(0, dot) + L".exi." + name.substr(dot + 1);
}

}  // namespace

// ---- CAMERAMLT

zecCameraDOZConfig::zecCameraDOZConfig(zesCameraBaseParameters& camera)
    : zecTrackerSection("CAMERAMLT", nullptr, ZE_BINDER_CAMERA_DOZ), m_camera(camera) {
    m_camera.model = kKeyframeCameraModel;
}

// The cast is unchecked: other must be a section of this same type, as in the other IsEqual and
// Assign methods here.
bool zecCameraDOZConfig::IsEqual(const zecTrackerSection& other) const {
    return !m_camera.differs(static_cast<const zecCameraDOZConfig&>(other).m_camera);
}

void zecCameraDOZConfig::Assign(const zecTrackerSection& other) {
    if (this != &other) m_camera = static_cast<const zecCameraDOZConfig&>(other).m_camera;
}

// ---- KF_POINTING_DETECTION

zecKfPointingDetectionConfig::zecKfPointingDetectionConfig(zesKfPointingDetectionParameters& params)
    : zecTrackerSection("KF_POINTING_DETECTION", nullptr, ZE_BINDER_KF_POINTING_DETECTION), m_params(params) {
    m_children.emplace_back(new zecPointingDetectionAreaListConfig(params.areas));
    m_children.emplace_back(new zecPointingDetectionGroupListConfig(params.groups));
}

// Has to run after the areas and groups of the record have been replaced from outside the two
// lists, as zecKeyframeConfig::Assign does.
void zecKfPointingDetectionConfig::AttachToRecords() {
    GetAreaList()->AttachToRecords();
    GetGroupList()->AttachToRecords();
}

// ---- KEYFRAME

zecKeyframeConfig::zecKeyframeConfig() : zecTrackerSection("KEYFRAME", nullptr, ZE_BINDER_KEYFRAME) { addChildren(); }

zecKeyframeConfig::zecKeyframeConfig(const zecKeyframeDefinition& definition)
    : zecTrackerSection("KEYFRAME", nullptr, ZE_BINDER_KEYFRAME) {
    // Copied before the child sections are built, so that these start from the copied areas,
    // groups and detector values.
    m_record.definition.Assign(definition);
    addChildren();
}

void zecKeyframeConfig::addChildren() {
    zecKeyframeDefinition& d = m_record.definition;
    m_children.emplace_back(new zecCameraDOZConfig(d.camera));
    m_children.emplace_back(new zecPlanarDetectorConfig(d.detectorParams));
    m_children.emplace_back(new zecKfPointingDetectionConfig(d.pointingDetection));
}

// Compares the image's file name in addition to the definition and the child sections.
bool zecKeyframeConfig::IsEqual(const zecTrackerSection& other) const {
    const zecKeyframeConfig& o = static_cast<const zecKeyframeConfig&>(other);
    return !m_record.definition.Differs(o.m_record.definition) && m_record.Image == o.m_record.Image &&
           childrenEqual(other);
}

// The child sections are not assigned one by one: they are built on parts of the definition, which
// is replaced here as a whole. The area and group lists must then be attached to the new records,
// so that call has to stay last.
void zecKeyframeConfig::Assign(const zecTrackerSection& other) {
    if (this == &other) return;
    const zecKeyframeConfig& o = static_cast<const zecKeyframeConfig&>(other);
    m_loaded = o.m_loaded;
    m_record.definition.Assign(o.m_record.definition);
    m_record.Image = o.m_record.Image;
    GetKfPointingDetectionConfig()->AttachToRecords();
}

bool zecKeyframeConfig::LoadImage(const std::wstring& folder, bool colour, const zecTrackerFileGuard& guard) {
    const std::wstring path = folder + m_record.Image;
    if (!guard.Allows(path, "keyframe image")) return false;
    // A path into an archive is not a file of its own, so it is accepted if it can be split into
    // its archive parts.
    if (!isFile(path) && !splitArchivePath(path, nullptr, nullptr, nullptr)) {
        ZE_LOG_WARNING(trackerText("ERR_IMAGE_NOT_LOADED"), wideToUtf8(m_record.Image).c_str());
        return false;
    }
    cv::Mat loaded;
    // Returns before the definition is touched, so a failed load leaves the earlier image in
    // place.
    if (!loadImage(path, loaded, colour ? 1 : 0)) return false;
    zecKeyframeDefinition& d = m_record.definition;
    d.SetImage(loaded);
    // The exclusion image is optional: if it is refused, missing, unreadable or of another size,
    // the keyframe still loads without it. The size test needs the keyframe image, which is why
    // SetImage comes first.
    const std::wstring maskPath = exclusionImagePath(folder, m_record.Image);
    cv::Mat mask;
    if (!maskPath.empty() && guard.Allows(maskPath, "exclusion image") && isFile(maskPath) &&
        loadImage(maskPath, mask, 0) && mask.size() == d.GetImage().size())
        d.SetSecondImage(mask);
    return true;
}

// Writes the keyframe image alone, not the exclusion image.
bool zecKeyframeConfig::SaveImage(const std::wstring& folder, const zecTrackerFileGuard& guard) const {
    const std::wstring path = folder + m_record.Image;
    if (!guard.Allows(path, "keyframe image")) return false;
    return saveImage(m_record.definition.GetImage(), path, -1);
}

// ---- KEYFRAMEMANAGER

zecKeyframeManagerConfig::zecKeyframeManagerConfig()
    : zecTrackerSection("KEYFRAMEMANAGER", "KEYFRAME", ZE_BINDER_KEYFRAME_MANAGER) {}

bool zecKeyframeManagerConfig::IsEqual(const zecTrackerSection& other) const {
    const zecKeyframeManagerConfig& o = static_cast<const zecKeyframeManagerConfig&>(other);
    if (m_camera.DiffersFrom(o.m_camera)) return false;
    // The first test settles the case where just one side has a mesh, so the second dereferences
    // only when both have one. Meshes are compared by content, and two missing ones count as
    // equal.
    if ((m_model == nullptr) != (o.m_model == nullptr) || (m_model && *m_model != *o.m_model)) return false;
    return childrenEqual(other) && UseColorImages == o.UseColorImages;
}

void zecKeyframeManagerConfig::Assign(const zecTrackerSection& other) {
    if (this == &other) return;
    const zecKeyframeManagerConfig& o = static_cast<const zecKeyframeManagerConfig&>(other);
    zecTrackerSection::Assign(other);
    m_camera = o.m_camera;
    // The mesh is copied, not shared, so either manager can replace or drop its own.
    m_model = o.m_model ? std::make_unique<zecMesh3D>(*o.m_model) : nullptr;
}

bool zecKeyframeManagerConfig::SwapKeyframes(int32_t i, int32_t j) {
    if (i < 0 || j < 0 || i >= childCount() || j >= childCount()) return false;
    swapChildren(i, j);
    return true;
}

// Removing a keyframe changes the positions of those behind it, so indices obtained earlier must
// be looked up again.
bool zecKeyframeManagerConfig::RemoveKeyframe(int32_t index) {
    if (index < 0 || index >= childCount()) return false;
    removeChild(index);
    return true;
}

void zecKeyframeManagerConfig::SetCamera(const zesScaledCameraParameters& camera) {
    m_camera = camera;
    for (int32_t i = 0; i < childCount(); ++i) {
        zecCameraDOZConfig* section = GetKeyframeConfig(i)->GetCameraConfig();
        // A keyframe that has its own camera keeps it. The others take the camera at its current,
        // rescaled size and are marked loaded, so a second call with a different camera leaves
        // them with the first one.
        if (section->isLoaded()) continue;
        section->record() = camera.current;
        section->SetLoaded(true);
    }
}

void zecKeyframeManagerConfig::SetModel(const zecMesh3D& mesh) {
    // The copy is made before the old mesh is released, so the manager's own mesh may be passed
    // in. The old one is then gone, and every keyframe has to be pointed at the new one straight
    // away.
    m_model = std::make_unique<zecMesh3D>(mesh);
    for (int32_t i = 0; i < childCount(); ++i) GetKeyframe(i)->model = m_model.get();
}

// Returns the new keyframe's index, or one of the kKeyframe codes naming the reason for refusal.
// The checks run before anything is created, so a keyframe refused by them leaves the manager
// unchanged.
int32_t zecKeyframeManagerConfig::AddKeyframe(const zecKeyframeDefinition& definition) {
    const std::string name = wideToUtf8(definition.Name);
    if (!definition.HasImage()) {
        ZE_LOG_WARNING(trackerText("ERR_IMAGE_NOT_LOADED"), name.c_str());
        return kKeyframeWithoutImage;
    }
    if (definition.model == nullptr) {
        ZE_LOG_WARNING("%s", trackerText("WARN_NO_GEOMETRY"));
        return kKeyframeWithoutModel;
    }
    // Compared by content, so the caller may hold its own copy of the mesh. Without a mesh in the
    // manager, each keyframe is refused here.
    if (m_model == nullptr || *definition.model != *m_model) {
        ZE_LOG_WARNING("%s", trackerText("WARN_DIFF_GEOMETRY"));
        return kKeyframeOfAnotherModel;
    }
    zecKeyframeConfig* keyframe = new zecKeyframeConfig(definition);
    // Points at the manager's mesh instead of the caller's, whose lifetime is not known here.
    keyframe->GetDefinition().model = m_model.get();
    if (!adoptChild(keyframe)) return kKeyframeRefused;
    // Building the camera section set the camera's model to kKeyframeCameraModel; this puts the
    // definition's own camera back. Marking it loaded keeps SetCamera from replacing it.
    keyframe->GetCameraConfig()->record() = definition.camera;
    keyframe->GetCameraConfig()->SetLoaded(true);
    // A keyframe named "front" is saved as "front.jpg", and its exclusion image is looked for as
    // "front.exi.jpg".
    keyframe->SetImageName(definition.Name + L".jpg");
    return childCount() - 1;
}

// Stops at the first keyframe that fails; those before it keep the images they have loaded.
bool zecKeyframeManagerConfig::LoadKeyframeImages(const std::wstring& folder, const zecTrackerFileGuard& guard) {
    for (int32_t i = 0; i < childCount(); ++i) {
        zecKeyframeConfig& keyframe = *GetKeyframeConfig(i);
        // Checked here because an empty name would leave just the folder as the path, and the
        // message can say which keyframe is meant.
        if (keyframe.GetImageName().empty()) {
            ZE_LOG_ERROR(
                "Tracker configuration: the keyframe %d \"%s\" names no image (its IMAGE key is missing or "
                "empty)",
                i, wideToUtf8(keyframe.GetDefinition().Name).c_str());
            return false;
        }
        if (!keyframe.LoadImage(folder, UseColorImages, guard)) return false;
    }
    return true;
}

bool zecKeyframeManagerConfig::SaveKeyframeImages(const std::wstring& folder, const zecTrackerFileGuard& guard) const {
    // Files written before a failure stay on disk.
    for (int32_t i = 0; i < childCount(); ++i)
        if (!GetKeyframeConfig(i)->SaveImage(folder, guard)) return false;
    return true;
}

template <typename Test>
int32_t zecKeyframeManagerConfig::nthKeyframe(int32_t n, Test test) const {
    if (n < 0) return kNoIndex;
    // n is lowered only when a keyframe passes the test, as && skips the right side otherwise.
    // With keyframes 1 and 3 passing and n = 1, keyframe 1 lowers n to 0 and the result is 3.
    for (int32_t i = 0; i < childCount(); ++i)
        if (test(*GetKeyframe(i)) && n-- == 0) return i;
    return kNoIndex;
}

// Its result bounds nthKeyframe for the same test: n from 0 to the count less one finds a
// keyframe.
template <typename Test>
int32_t zecKeyframeManagerConfig::countKeyframes(Test test) const {
    int32_t count = 0;
    for (int32_t i = 0; i < childCount(); ++i) count += test(*GetKeyframe(i)) ? 1 : 0;
    return count;
}

namespace {

// Shared by the count and the lookup, so that the two cannot disagree about which keyframes
// belong.
bool isAutoInit(const zecKeyframeDefinition& d) { return d.IsAutoInitKeyframe(); }
bool isPointing(const zecKeyframeDefinition& d) { return d.IsPointingDetectionEnabled(); }

}  // namespace

int32_t zecKeyframeManagerConfig::GetAutoInitKeyframeCount() const { return countKeyframes(isAutoInit); }

int32_t zecKeyframeManagerConfig::GetAutoInitKeyframeIndex(int32_t n) const { return nthKeyframe(n, isAutoInit); }

// n counts only the auto-init keyframes and is not a child index; null when there is no such
// keyframe. The pointing detection getters below work in the same way with their own test.
zecKeyframeDefinition* zecKeyframeManagerConfig::GetAutoInitKeyframe(int32_t n) const {
    const int32_t index = GetAutoInitKeyframeIndex(n);
    return index < 0 ? nullptr : GetKeyframe(index);
}

zecPlanarDetectorConfig* zecKeyframeManagerConfig::GetAutoInitDetectorConfig(int32_t n) const {
    const int32_t index = GetAutoInitKeyframeIndex(n);
    return index < 0 ? nullptr : GetKeyframeConfig(index)->GetPlanarDetectorConfig();
}

int32_t zecKeyframeManagerConfig::GetPointingDetectionKeyframeCount() const { return countKeyframes(isPointing); }

int32_t zecKeyframeManagerConfig::GetPointingDetectionKeyframeIndex(int32_t n) const {
    return nthKeyframe(n, isPointing);
}

zecKeyframeDefinition* zecKeyframeManagerConfig::GetPointingDetectionKeyframe(int32_t n) const {
    const int32_t index = GetPointingDetectionKeyframeIndex(n);
    return index < 0 ? nullptr : GetKeyframe(index);
}

zecKfPointingDetectionConfig* zecKeyframeManagerConfig::GetPointingDetectionConfig(int32_t n) const {
    const int32_t index = GetPointingDetectionKeyframeIndex(n);
    return index < 0 ? nullptr : GetKeyframeConfig(index)->GetKfPointingDetectionConfig();
}

// n is the rank among the keyframes with pointing detection enabled, so switching it on or off for
// one keyframe shifts the ranks of those after it. Gives -1 when no keyframe has that rank.
int32_t zecKeyframeManagerConfig::AddPointingArea(int32_t n, const zecPointingDetectionArea& area) {
    zecKfPointingDetectionConfig* section = GetPointingDetectionConfig(n);
    return section ? section->GetAreaList()->AddArea(area) : -1;
}

// Does nothing when no keyframe has rank n; index is the area's place in that keyframe's own list.
void zecKeyframeManagerConfig::RemovePointingArea(int32_t n, int32_t index) {
    if (zecKfPointingDetectionConfig* section = GetPointingDetectionConfig(n))
        section->GetAreaList()->RemoveArea(index);
}

// Follows the same rank and -1 rules as AddPointingArea, but on the list of groups.
int32_t zecKeyframeManagerConfig::AddPointingGroup(int32_t n, const zesPointingDetectionGroup& group) {
    zecKfPointingDetectionConfig* section = GetPointingDetectionConfig(n);
    return section ? section->GetGroupList()->AddGroup(group) : -1;
}

void zecKeyframeManagerConfig::RemovePointingGroup(int32_t n, int32_t index) {
    if (zecKfPointingDetectionConfig* section = GetPointingDetectionConfig(n))
        section->GetGroupList()->RemoveGroup(index);
}

}  // namespace ZE
