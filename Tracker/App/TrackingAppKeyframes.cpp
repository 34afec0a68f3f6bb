// The keyframe commands and operations: keyframes added from the current view,
// removed, activated, flipped, marked for automatic initialisation, renamed and
// moved, their readers and exclusion contours.

#include <algorithm>
#include <cstring>

#include <opencv2/core.hpp>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Image/zeImageManager.h"
#include "Tracker/App/TrackingApp.h"
#include "Tracker/App/TrackingAppCommandFields.h"
#include "Tracker/App/TrackingAppCommandHandlers.h"
#include "Tracker/DOZ/Common/zeNoIndex.h"
#include "Tracker/DOZ/Config/zeTrackerMessages.h"
#include "Tracker/DOZ/Minimizer/zeP3PSolver.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zeObjectDetectionManager.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zeObjectDetector.h"
#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/Tracker/zeDOZ_PointingDetectionManager.h"
#include "Tracker/DOZ/TrackerLite/Interface/TrackerLiteManager.h"
#include "Tracker/DOZ/TrackerLite/Interface/pymObjectTrackingLite.h"
#include "Tracker/DOZ/TrackerLite/Recognition/pymObjectDetectionManagerLite.h"

namespace ZE {

namespace {

// A keyframe name becomes its image's file name: a plain name only.
bool isPlainFileName(const std::string& name) {
    // Refuses the empty name, the two directory names and whatever holds a separator or a colon,
    // so "a/b", "C:x" and ".." all fail. The zero byte is searched for separately because
    // find_first_of takes its character list as a C string, which ends at the first zero.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// A missing section passes through as null, so readers need only one check.
const zecKeyframeManagerConfig* keyframesOf(const zecTargetConfig* section) {
    return section ? section->GetKeyframeManagerConfig() : nullptr;
}

// The keyframe's place among the keyframes of its kind (automatic initialisation or not).
int32_t rankOfKind(const zecKeyframeManagerConfig& keyframes, int32_t keyframe) {
    // Counts the earlier keyframes of the same kind, each comparison adding 0 or 1. For the kinds
    // auto, plain, auto, auto, keyframe 3 has rank 2 and keyframe 1 has rank 0. The index must be
    // valid, as it isn't checked here.
    const bool autoInit = keyframes.GetKeyframe(keyframe)->IsAutoInitKeyframe();
    int32_t rank = 0;
    for (int32_t k = 0; k < keyframe; ++k) rank += keyframes.GetKeyframe(k)->IsAutoInitKeyframe() == autoInit;
    return rank;
}

// A target whose type is undefined is treated as a model target too.
bool isModelTarget(const zecTargetConfig& section) {
    const int32_t type = section.GetTargetTrackingConfig()->TargetType;
    return type == zesTargetTrackingKeys::CLASSIC_3D_TARGET || type == zesTargetTrackingKeys::UNDEFINED_TARGET;
}

// PLANAR_DETECTOR values of the light tracker's learning, per level 0 to 4 (others: the last row).
struct zesLightPreset {
    // Copied into test_per_tree and tree_number of a keyframe's detector parameters.
    int32_t testsPerTree, trees;
};
// The level is the row index, so the order of the rows matters, and the last row must stay at
// index 5, where ApplyLightKeyframePreset looks for it.
constexpr zesLightPreset kLightPresets[] = {{6, 15}, {7, 15}, {8, 15}, {9, 15}, {10, 15}, {10, 30}};

}  // namespace

// ---- Adding, removing and changing keyframes ----

bool TrackingApp::CurrentViewDefinition(int32_t target, zecKeyframeDefinition& definition) {
    // Fills the definition from what the tracker sees now and returns false when there is no view
    // to take. The target must have been checked by the caller, because its section is used
    // without a test.
    const zecKeyframeManagerConfig& keyframes = *TargetSection(target)->GetKeyframeManagerConfig();
    if (m_fullTracker) {
        zeDOZ_ObjectTracking* object = FirstObjectOf(target);
        if (object == nullptr || object->GetKeyframesManager() == nullptr) return false;
        // The full tracker makes a real keyframe from freshly detected features. It is appended to
        // the object's list, so the last index finds it for copying and for removal.
        object->DetectFeaturesInImage(nullptr);
        if (!object->AddKeyframe()) return false;
        zeDOZ_KeyframesManager& views = *object->GetKeyframesManager();
        views.GetKeyframe(views.GetKeyframeCount() - 1)->StoreInDefinition(definition);
        // The view made here serves the configuration; the object takes its keyframes again afterwards.
        views.RemoveKeyframe(views.GetKeyframeCount() - 1);
        // Set after StoreInDefinition, so the camera of the target's configuration is the one that
        // stays in the definition.
        definition.SetCameraParameters(keyframes.GetCamera().current);
        return true;
    }
    pymObjectTrackingLite* object = FirstLightObjectOf(target);
    // The frame is looked at only when a light object was found, which is what makes the use of
    // m_liteTracker valid.
    if (object == nullptr || m_liteTracker->GetCurrentFrame().empty()) return false;
    // The light tracker needs no temporary keyframe: the object's pose, its camera and the current
    // frame together make the definition.
    const pymProjectivePose& pose = object->GetPose();
    double R[9], t[3];
    pose.GetRotationTranslation(R, t);
    definition.SetCameraParameters(pose.GetCurrentCameraParameters());
    definition.SetRotation(R);
    definition.SetTranslation(t);
    definition.SetImage(m_liteTracker->GetCurrentFrame());
    return true;
}

// Makes a keyframe of the current view, adds it to the configuration and hands it to the live
// objects. It returns the new index, kNoIndex when the request is refused, or the negative code of
// the configuration. The level matters only to the light tracker.
int32_t TrackingApp::AddKeyframe(int32_t target, const std::string& name, int32_t level) {
    if (!CheckTarget(target, "AddKeyframe")) return kNoIndex;
    if (!isPlainFileName(name)) {
        ZE_LOG_ERROR("Tracker command AddKeyframe: \"%s\" is no plain file name for the keyframe's image; the "
                     "command is ignored",
                     name.c_str());
        return kNoIndex;
    }
    if (!m_fullTracker && !m_liteTracker) return kNoIndex;
    // Loaded first, because the definition takes the model from the keyframe configuration further
    // down.
    m_trackingContext.LoadTargetModel(target);
    zecTargetConfig& section = *TargetSection(target);
    zecKeyframeManagerConfig& keyframes = *section.GetKeyframeManagerConfig();
    zecKeyframeDefinition definition;
    if (!CurrentViewDefinition(target, definition)) {
        ZE_LOG_ERROR("Tracker command AddKeyframe: target %d has no current view to make a keyframe of", target);
        return kNoIndex;
    }
    definition.Name = utf8ToWide(name);
    definition.model = keyframes.GetModel();
    const zesTargetTrackingKeys& tracking = *section.GetTargetTrackingConfig();
    // Only planar targets have their image masked to the model, scaled by the target's three
    // factors.
    if (tracking.TargetType == zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET ||
        tracking.TargetType == zesTargetTrackingKeys::PLANAR_TARGET)
        definition.MaskImageToModel(tracking.ModelScaleX, tracking.ModelScaleY, tracking.ModelScaleZ);
    const int32_t index = keyframes.AddKeyframe(definition);
    // A negative index is an error code. Returning here keeps the live objects from being updated
    // for a keyframe that wasn't added.
    if (index < 0) return index;
    if (m_fullTracker) {
        // The objects' keyframe managers read the changed configuration first, and only then do
        // the objects take their keyframes again.
        for (zeDOZ_ObjectTracking* object : FullObjectsOf(target)) {
            object->GetKeyframesManager()->Configure(m_trackingContext, target);
            object->ReloadKeyframes();
        }
    } else {
        // The preset is written into the configured keyframe before the light objects receive it,
        // so that they learn it with these parameters.
        ApplyLightKeyframePreset(target, index, level);
        for (pymObjectTrackingLite* object : LightObjectsOf(target)) object->AddKeyframe(*keyframes.GetKeyframe(index));
    }
    return index;
}

// Removes the keyframe from the configuration first, then brings the live objects of either
// tracker into line. Later keyframes move down by one index.
void TrackingApp::RemoveKeyframe(int32_t target, int32_t keyframe) {
    if (!CheckKeyframe(target, keyframe, "RemoveKeyframe")) return;
    zecKeyframeManagerConfig& keyframes = *TargetSection(target)->GetKeyframeManagerConfig();
    // Has to be read before the removal; afterwards the index belongs to the next keyframe or to
    // none.
    const bool autoInit = keyframes.GetKeyframe(keyframe)->IsAutoInitKeyframe();
    keyframes.RemoveKeyframe(keyframe);
    if (m_fullTracker) m_fullTracker->ReinitializeObjects(m_trackingContext, target);
    if (!m_liteTracker) return;
    pymObjectTrackingLite* first = FirstLightObjectOf(target);
    // An automatic-initialisation keyframe can be taken out of the recogniser by itself, which
    // spares the target a full rebuild. Without a recogniser, or for another kind of keyframe, the
    // light objects are built again.
    if (autoInit && first != nullptr && first->GetRecognitionManager() != nullptr)
        first->GetRecognitionManager()->RemoveGroup(keyframe);
    else
        m_liteTracker->ReinitializeObjects(m_trackingContext, target);
}

// Changes the flag in the configuration and in the running views, so no object has to be built
// again. It works with the full tracker only.
void TrackingApp::SetKeyframeActive(bool active, int32_t target, int32_t keyframe) {
    if (!m_fullTracker || !CheckKeyframe(target, keyframe, "SetKeyframeActivate")) return;
    TargetSection(target)->GetKeyframeManagerConfig()->GetKeyframe(keyframe)->Active = active;
    for (zeDOZ_ObjectTracking* object : FullObjectsOf(target)) {
        zeDOZ_KeyframesManager* views = object->GetKeyframesManager();
        // A live view's number may differ from the configuration's index, so it is searched for by
        // the definition it came from. Objects without a view of this keyframe are skipped.
        const int32_t n = views ? views->FindKeyframeOfDefinition(keyframe) : kNoIndex;
        if (n == kNoIndex) continue;
        views->GetKeyframe(n)->SetActive(active);
        views->SetKeyframeUsable(n, active);
    }
}

// Marks the keyframe in the configuration and then starts the target again, since the detectors
// are made from these parameters.
void TrackingApp::SetAutoInitKeyframe(bool on, int32_t target, int32_t keyframe) {
    if (!CheckKeyframe(target, keyframe, "SetAutoInitKeyframe")) return;
    zecTargetConfig& section = *TargetSection(target);
    zecKeyframeDefinition& definition = *section.GetKeyframeManagerConfig()->GetKeyframe(keyframe);
    definition.detectorParams.IsAutoInitKeyframe = on;
    // The detector is known by the keyframe's name, so both names are kept equal, as in
    // RenameKeyframe.
    definition.detectorParams.objectName = definition.Name;
    section.GetAutoInitializationConfig()->UseObjectDetectionForAutoInit = true;
    ReinitializeWithoutBasePath(target);
}

// Flips a keyframe in the running views and in its definition. Mode 2 does one flip, mode 1 the
// other, and mode 3 both.
void TrackingApp::FlipKeyframe(int32_t target, int32_t keyframe, int32_t mode) {
    if (!CheckKeyframe(target, keyframe, "KeyframeFlip") || !CheckFullTrackerObject(target, "KeyframeFlip")) return;
    zecKeyframeDefinition& definition = *TargetSection(target)->GetKeyframeManagerConfig()->GetKeyframe(keyframe);
    for (zeDOZ_ObjectTracking* object : FullObjectsOf(target)) {
        zeDOZ_KeyframesManager* views = object->GetKeyframesManager();
        const int32_t n = views ? views->FindKeyframeOfDefinition(keyframe) : kNoIndex;
        if (n != kNoIndex) {
            zeDOZ_TrackingView& view = *views->GetKeyframe(n);
            if (mode == 2 || mode == 3) view.Flip(false);
            if (mode == 1 || mode == 3) view.Flip(true);
        }
    }
    // The definition gets the same flips in the same order as the live views, so the stored
    // keyframe and the tracked one stay alike.
    if (mode == 2 || mode == 3) definition.Flip(0);
    if (mode == 1 || mode == 3) definition.Flip(1);
    definition.Name += L"_flip";
    for (zeDOZ_ObjectTracking* object : FullObjectsOf(target)) {
        // The pointing detectors are cleared and configured again from the context. This has to
        // follow the flip of the definition, or they would be set up from the old picture.
        if (zeDOZ_PointingDetectionManager* pointing = object->GetPointingDetection()) {
            pointing->ClearDetectors();
            pointing->Configure(m_trackingContext, target, object->GetPose().GetCurrentCameraParameters());
        }
    }
}

// Writes fixed learning parameters into a keyframe's detector settings; only the tests per tree
// and the number of trees depend on the level. A missing target or keyframe is passed over
// silently.
void TrackingApp::ApplyLightKeyframePreset(int32_t target, int32_t keyframe, int32_t level) {
    if (TargetSection(target) == nullptr || keyframe < 0 || keyframe >= GetKeyframeCount(target)) return;
    zecPlanarDetectorParams& p = TargetSection(target)->GetKeyframeManagerConfig()->GetKeyframe(keyframe)->detectorParams;
    p.PercentToKeepGoodModelPoint = 0.9;
    p.match_score_threshold = 0.001;
    p.max_ransac_iterations = 30;
    p.ransac_stop_support = 30;
    p.nb_iter_estimate_homography = 0;
    p.max_keypoint_number = 150;
    p.level_number_gausspyr = 2;
    p.sample_number_for_refining = 500;
    p.shareable = false;
    p.use_bins_when_creating_model = true;
    p.nb_bins_when_creating_model = 2;
    p.RemoveBadModelPoint = true;
    p.Features = 2;
    // Level 3 gives 9 tests and 15 trees. A level outside 0 to 4, such as -1 or 7, takes row 5
    // with 10 tests and 30 trees, so the index can't leave the table.
    const zesLightPreset& preset = kLightPresets[level >= 0 && level <= 4 ? level : 5];
    p.test_per_tree = preset.testsPerTree;
    p.tree_number = preset.trees;
}

// Renames the keyframe, the image file it is stored under and, for automatic initialisation, its
// detector. A refused name leaves everything as it was.
void TrackingApp::RenameKeyframe(int32_t target, int32_t keyframe, const std::wstring& name) {
    if (!CheckKeyframe(target, keyframe, "RenameKeyframe")) return;
    // The check works on UTF-8 text, where the refused characters are single bytes that can't
    // occur inside a longer sequence.
    if (!isPlainFileName(wideToUtf8(name))) {
        ZE_LOG_ERROR("Tracker: \"%s\" is no plain file name for a keyframe's image; the keyframe keeps its name",
                     wideToUtf8(name).c_str());
        return;
    }
    zecKeyframeManagerConfig& keyframes = *TargetSection(target)->GetKeyframeManagerConfig();
    zecKeyframeDefinition& definition = *keyframes.GetKeyframe(keyframe);
    definition.Name = name;
    // The image name follows the keyframe's name with a fixed ending: "front" is stored as
    // "front.jpg".
    keyframes.GetKeyframeConfig(keyframe)->SetImageName(name + L".jpg");
    // Other keyframes have no detector that would need the new name.
    if (!definition.IsAutoInitKeyframe()) return;
    definition.detectorParams.objectName = name;
    // The live detector of the keyframe saves and finds its model under the new name.
    const int32_t detector = rankOfKind(keyframes, keyframe);
    for (zeDOZ_ObjectTracking* object : FullObjectsOf(target)) {
        zecObjectDetectionManager* manager = object->GetDetectionManager();
        // An object may hold fewer detectors than the configuration has such keyframes, or an
        // empty place among them, so both the count and the pointer are checked.
        if (manager != nullptr && detector < manager->GetObjectCount() && manager->getObject(detector) != nullptr)
            manager->getObject(detector)->SetName(name);
    }
}

// EditedTarget gives null for a target that can't be edited, and the name is then dropped.
void TrackingApp::SetTargetName(int32_t target, const std::string& name) {
    if (zecTargetConfig* section = EditedTarget(target, false, "SetTargetName")) section->TargetName = name;
}

// "Up" means towards higher indices: keyframe 1 changes places with keyframe 2, and the last one
// stays where it is. The target is then initialised again, because live objects refer to keyframes
// by their order.
void TrackingApp::MoveKeyframeUp(int32_t target, int32_t keyframe) {
    if (!CheckKeyframe(target, keyframe, "MoveKeyframeUp") || keyframe + 1 >= GetKeyframeCount(target)) return;
    TargetSection(target)->GetKeyframeManagerConfig()->SwapKeyframes(keyframe, keyframe + 1);
    ReinitializeTarget(target);
}

// The mirror of MoveKeyframeUp: the keyframe moves towards index 0, and keyframe 0 stays.
void TrackingApp::MoveKeyframeDown(int32_t target, int32_t keyframe) {
    if (!CheckKeyframe(target, keyframe, "MoveKeyframeDown") || keyframe == 0) return;
    TargetSection(target)->GetKeyframeManagerConfig()->SwapKeyframes(keyframe, keyframe - 1);
    ReinitializeTarget(target);
}

// Touches only the views held by the full tracker's objects; the configured keyframes stay.
void TrackingApp::RemoveOnlineKeyframes(int32_t target) {
    for (zeDOZ_ObjectTracking* object : FullObjectsOf(target))
        if (object->GetKeyframesManager()) object->GetKeyframesManager()->RemoveOnlineKeyframes();
}

// Makes the full tracker's objects read the target's keyframes again, in the same two steps as
// AddKeyframe: the manager is configured, then the object reloads.
void TrackingApp::ReloadTargetKeyframes(int32_t target) {
    if (TargetSection(target) == nullptr) return;
    for (zeDOZ_ObjectTracking* object : FullObjectsOf(target)) {
        if (object->GetKeyframesManager()) object->GetKeyframesManager()->Configure(m_trackingContext, target);
        object->ReloadKeyframes();
    }
}

// ---- Keyframes from pictures and other configurations ----

namespace {

// Accepts both kinds of separator, so "a\b/c.jpg" gives "c.jpg". A path that ends in a separator
// gives an empty name.
std::wstring fileNameOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"/\\");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Cuts at the last dot only: "a.b.jpg" becomes "a.b", and a name without a dot is returned whole.
std::wstring stemOf(const std::wstring& name) {
    const size_t dot = name.find_last_of(L'.');
    return dot == std::wstring::npos ? name : name.substr(0, dot);
}

// A ".bmp" or ".jpg" file name, in any case.
bool isKeyframePicture(const std::wstring& path) {
    std::string name = wideToUtf8(fileNameOf(path));
    toLowerCase(name);
    // The size must be larger than the ending, not equal to it, so a file called just ".jpg" is
    // refused; its stem would be an empty keyframe name.
    const auto endsWith = [&name](const char* end) {
        const size_t n = std::strlen(end);
        return name.size() > n && name.compare(name.size() - n, n, end) == 0;
    };
    return endsWith(".bmp") || endsWith(".jpg");
}

}  // namespace

// Adds a keyframe for each picture in the list. It returns 1 when the list is done, and also when
// the target isn't of the planar automatic-initialisation type and nothing was added. The first
// picture that can't be loaded or added ends the call with a negative code or
// kKeyframeWithoutImage; the ones before it stay in the configuration.
int32_t TrackingApp::AddKeyframesFromFiles(int32_t target, const std::vector<std::wstring>& paths, int32_t level) {
    zecTargetConfig* section = TargetSection(target);
    if (section == nullptr || section->GetTargetTrackingConfig()->TargetType != zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET)
        return 1;
    zecKeyframeManagerConfig& keyframes = *section->GetKeyframeManagerConfig();
    const zeDOZ_ObjectTracking* object = FirstObjectOf(target);
    // Without an object of the full tracker the model counts as unscaled.
    const double scale = object ? object->GetModelScaleX() : 1.0;
    for (const std::wstring& path : paths) {
        // Other files in the list are passed over and are no error.
        if (!isKeyframePicture(path)) continue;
        cv::Mat picture;
        if (!loadImage(path, picture, 0)) {
            ZE_LOG_WARNING(trackerText("ERR_IMAGE_NOT_LOADED"), wideToUtf8(path).c_str());
            return zecKeyframeManagerConfig::kKeyframeWithoutImage;
        }
        zecKeyframeDefinition definition;
        definition.SetImage(picture);
        // The reduction comes before the size is read, because the camera below must describe the
        // picture that is really stored.
        if (m_liteTracker) definition.ReduceImage(250);
        const double W = definition.GetImage().cols, H = definition.GetImage().rows;
        definition.camera = keyframes.GetCamera().current;
        definition.camera.width = int32_t(W);
        definition.camera.height = int32_t(H);
        // A picture file brings no calibration, so the principal point is assumed to be in the
        // middle.
        definition.camera.px = W / 2;
        definition.camera.py = H / 2;
        // Both focal lengths come to W / scale, since the height cancels out in the second: a 400
        // x 200 picture with scale 1 gets fx = 400 and fy = 200 * 2 = 400, and with scale 2 both
        // are 200.
        definition.camera.fx = W / scale;
        definition.camera.fy = (H / scale) * (W / H);
        const std::wstring stem = stemOf(fileNameOf(path));
        // Only the full tracker gets these pictures as automatic-initialisation keyframes; under
        // the light tracker they are added as ordinary ones.
        definition.detectorParams.IsAutoInitKeyframe = m_fullTracker != nullptr;
        definition.detectorParams.Method = zecPlanarDetectorParams::USE_ONLY_IMAGE;
        definition.detectorParams.objectName = stem;
        definition.Name = stem;
        section->GetAutoInitializationConfig()->UseObjectDetectionForAutoInit = true;
        // The model has to be loaded before the definition takes it on the next line.
        m_trackingContext.LoadTargetModel(target);
        definition.model = keyframes.GetModel();
        const int32_t index = keyframes.AddKeyframe(definition);
        if (index < 0) return index;
        // The light objects receive each keyframe at once, after its preset. The full tracker is
        // started again only once, after the loop.
        if (m_liteTracker) {
            ApplyLightKeyframePreset(target, index, level);
            for (pymObjectTrackingLite* light : LightObjectsOf(target)) light->AddKeyframe(*keyframes.GetKeyframe(index));
        }
    }
    if (m_fullTracker) ReinitializeWithoutBasePath(target);
    return 1;
}

// Does the same for pictures already in memory, each with the name at its place in the list. It
// returns 1 at the end, or at once for a target of another type.
int32_t TrackingApp::AddKeyframesFromImages(int32_t target, const std::vector<std::wstring>& names,
                                            const std::vector<cv::Mat>& images, int32_t level) {
    zecTargetConfig* section = TargetSection(target);
    if (section == nullptr || section->GetTargetTrackingConfig()->TargetType != zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET)
        return 1;
    zecKeyframeManagerConfig& keyframes = *section->GetKeyframeManagerConfig();
    // The shorter list decides: five names with three images add three keyframes.
    const size_t count = std::min(names.size(), images.size());
    for (size_t i = 0; i < count; ++i) {
        // An empty image ends the call, and the keyframes added before it stay in the
        // configuration.
        if (images[i].empty()) return zecKeyframeManagerConfig::kKeyframeWithoutImage;
        zecKeyframeDefinition definition;
        definition.SetImage(images[i]);
        definition.camera = keyframes.GetCamera().current;
        // The keyframe keeps the ending of its file name while the detector's object goes without
        // it: "x/card.jpg" gives the name "card.jpg" and the object name "card".
        const std::wstring name = fileNameOf(names[i]);
        definition.detectorParams.IsAutoInitKeyframe = true;
        definition.detectorParams.objectName = stemOf(name);
        definition.Name = name;
        definition.model = keyframes.GetModel();
        const int32_t index = keyframes.AddKeyframe(definition);
        if (index < 0) return index;
        if (m_liteTracker) ApplyLightKeyframePreset(target, index, level);
    }
    // Detection is switched on before the target starts again, so the new objects are built with
    // it.
    section->GetAutoInitializationConfig()->UseObjectDetectionForAutoInit = true;
    ReinitializeWithoutBasePath(target);
    return 1;
}

// Adds one keyframe from a picture, or copies one out of another configuration file. It returns
// the new index, -2 when the source can't be used, -1 when no free name was found, or the negative
// code of the configuration. The source indices count only for a configuration file.
int32_t TrackingApp::ImportKeyframe(int32_t target, int32_t sourceTarget, int32_t sourceKeyframe,
                                    const std::wstring& path, int32_t level) {
    constexpr int32_t kUnreadable = -2, kNoFreeName = -1;
    zecTargetConfig* section = TargetSection(target);
    if (section == nullptr) return kUnreadable;
    zecKeyframeManagerConfig& keyframes = *section->GetKeyframeManagerConfig();
    const int32_t type = section->GetTargetTrackingConfig()->TargetType;
    // The target's type decides as well as the ending: for any other type even a ".jpg" path is
    // opened as a configuration file.
    const bool picture = type == zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET && isKeyframePicture(path);
    zecKeyframeDefinition definition;
    if (picture) {
        cv::Mat image;
        if (!loadImage(path, image, 0)) return kUnreadable;
        definition.SetImage(image);
        definition.camera = keyframes.GetCamera().current;
        definition.detectorParams.IsAutoInitKeyframe = true;
        definition.detectorParams.Method = zecPlanarDetectorParams::USE_ONLY_IMAGE;
        definition.Name = stemOf(fileNameOf(path));
        definition.detectorParams.objectName = definition.Name;
    } else {
        // The other configuration is loaded into a context of its own, so the running one isn't
        // touched. It ends with this block, so the definition has to be copied out of it.
        zecTrackingContext source;
        if (!source.OpenConfigFile(path, true)) return kUnreadable;
        const zecMultiTargetConfig& targets = *source.GetMultiTargetConfig();
        // Both source indices are checked against the loaded file before they are used.
        if (sourceTarget < 0 || sourceTarget >= targets.GetTargetCount()) return kUnreadable;
        const zecKeyframeManagerConfig& from = *targets.GetTarget(sourceTarget)->GetKeyframeManagerConfig();
        if (sourceKeyframe < 0 || sourceKeyframe >= from.GetKeyframeCount()) return kUnreadable;
        definition = *from.GetKeyframe(sourceKeyframe);
    }
    // Counters 0 to 9 appended: to the file's name for a picture, one after the other for a copy.
    const std::wstring base = definition.Name;
    // The -1 pair exempts no keyframe, so the name must be new among all targets. If "a" is taken,
    // a picture tries "a0", "a1" and so on up to "a9"; a copy grows from "a0" to "a01" and "a012".
    // The limit is met only after all ten suffixes have been tried.
    for (int32_t i = 0; KeyframeNameExists(-1, -1, definition.Name); ++i) {
        if (i == 10) return kNoFreeName;
        definition.Name = (picture ? base : definition.Name) + std::to_wstring(i);
    }
    // The pose of a copied keyframe holds only for the camera it was taken with, so a target that
    // isn't planar accepts it only when both cameras agree.
    if (!picture && type != zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET &&
        type != zesTargetTrackingKeys::PLANAR_TARGET && definition.camera.differs(keyframes.GetCamera().current))
        return kUnreadable;
    // The keyframe takes the model of the target it joins, not the one from its source.
    definition.model = keyframes.GetModel();
    const int32_t index = keyframes.AddKeyframe(definition);
    if (index < 0) return index;
    // A copy that brings pointing detection with it needs the target's own switch to be on as
    // well.
    if (!picture && definition.IsPointingDetectionEnabled())
        section->GetPointingDetectionConfig()->UsePointingDetection = true;
    if (m_fullTracker) {
        if (picture)
            m_fullTracker->ReinitializeObjects(m_trackingContext, target);
        else
            ReinitializeWithoutBasePath(target);
    } else if (m_liteTracker) {
        // The preset must be in the configuration before the objects are built again from it.
        if (picture) ApplyLightKeyframePreset(target, index, level);
        m_liteTracker->ReinitializeObjects(m_trackingContext, target);
    }
    return index;
}

// Adds a copy of a planar keyframe turned a quarter turn clockwise, with camera and pose
// recalculated to match. The original stays unchanged. It returns the new index,
// kKeyframeWithoutImage, kNoIndex, or the configuration's negative code.
int32_t TrackingApp::AddRotatedKeyframe(int32_t target, int32_t keyframe) {
    if (!m_fullTracker || !CheckKeyframe(target, keyframe, "AddRotatedKeyframe")) return kNoIndex;
    zecTargetConfig& section = *TargetSection(target);
    zecKeyframeManagerConfig& keyframes = *section.GetKeyframeManagerConfig();
    zecKeyframeDefinition definition = *keyframes.GetKeyframe(keyframe);
    if (!definition.HasImage()) return zecKeyframeManagerConfig::kKeyframeWithoutImage;
    pymProjectivePose pose;
    // The projection uses the keyframe's own camera and pose, so it gives the corners as they lie
    // in the stored picture, before the turn.
    pose.SetCameraParameters(definition.camera);
    pose.SetRotationTranslation(definition.PoseRot, definition.PoseTrans);

    // The plane's corners in the picture, turned a quarter turn clockwise: (u, v) -> (H - v, u).
    const double H = definition.GetImage().rows;
    const zesTargetTrackingKeys& tracking = *section.GetTargetTrackingConfig();
    // Half sizes, because the plane is centred on the origin and lies at z = 0.
    const double w = tracking.PlaneWidth / 2, h = tracking.PlaneHeight / 2;
    const double corners[4][2] = {{-w, -h}, {w, -h}, {w, h}, {-w, h}};
    zesImageModelPair pairs[4];
    for (int k = 0; k < 4; ++k) {
        double u = 0, v = 0;
        pose.Project(u, v, corners[k][0], corners[k][1], 0.0);
        // In a picture 480 high, a corner at (100, 50) moves to (480 - 50, 100) = (430, 100). The
        // model point stays the same, so the turn goes entirely into the pose.
        pairs[k] = {H - v, u, corners[k][0], corners[k][1], 0.0};
    }
    zesCameraBaseParameters& camera = definition.camera;
    // The camera has to be turned like the picture. Its axes trade places, and the principal point
    // follows the corners' rule: (320, 200) in a picture 480 high becomes (280, 320). The old px
    // is saved first because it is overwritten before it is needed.
    std::swap(camera.fx, camera.fy);
    std::swap(camera.width, camera.height);
    const double cx = camera.px;
    camera.px = H - camera.py;
    camera.py = cx;
    // Built from the camera after the turn, since the pairs are in turned coordinates.
    const zecP3PSolver solver(camera.fx, camera.fy, camera.px, camera.py);
    double R[9], t[3];
    // Three pairs can leave several poses possible; the fourth corner helps to tell them apart.
    // Without a solution nothing has been added yet, so returning is enough.
    if (!solver.Solve(R, t, pairs[0], pairs[1], pairs[2], pairs[3])) {
        ZE_LOG_ERROR("Tracker: no pose of the turned keyframe %d of target %d; nothing added", keyframe, target);
        return kNoIndex;
    }
    definition.SetRotation(R);
    definition.SetTranslation(t);
    cv::Mat turned;
    cv::rotate(definition.GetImage(), turned, cv::ROTATE_90_CLOCKWISE);
    definition.SetImage(turned);
    // The second picture is optional, but when it is there it must be turned along with the first.
    if (!definition.GetSecondImage().empty()) {
        cv::rotate(definition.GetSecondImage(), turned, cv::ROTATE_90_CLOCKWISE);
        definition.SetSecondImage(turned);
    }
    definition.Name += L"_r_PI_2";
    definition.model = keyframes.GetModel();
    const int32_t index = keyframes.AddKeyframe(definition);
    // The objects are built again only when the keyframe was really added; otherwise the code goes
    // back to the caller.
    if (index >= 0) m_fullTracker->ReinitializeObjects(m_trackingContext, target);
    return index;
}

// ---- Automatic-initialisation keyframe sets ----

void TrackingApp::SetAllKeyframesAutoInit(int32_t target) {
    // Null means that the target can't be edited, and nothing is changed.
    zecTargetConfig* section = EditedTarget(target, false, "SetAllKeyframesAutoInit");
    if (section == nullptr) return;
    zecKeyframeManagerConfig& keyframes = *section->GetKeyframeManagerConfig();
    // All the flags are set first, so that the target is initialised again once and not for each
    // keyframe.
    for (int32_t k = 0; k < keyframes.GetKeyframeCount(); ++k) keyframes.GetKeyframe(k)->detectorParams.IsAutoInitKeyframe = true;
    ReinitializeTarget(target);
}

// Starts the light tracker's objects again and then marks every keyframe for automatic
// initialisation. The check here covers the first step only; SetAllKeyframesAutoInit does its own.
void TrackingApp::RelearnAllKeyframes(int32_t target) {
    if (m_liteTracker && CheckTarget(target, "RelearnAllKeyframes")) m_liteTracker->ReinitializeObjects(m_trackingContext, target);
    SetAllKeyframesAutoInit(target);
}

// Works only for a light object with a recogniser. Without one it returns before touching the
// flags, so the configuration stays as it was.
void TrackingApp::ClearAutoInitKeyframes(int32_t target) {
    pymObjectTrackingLite* first = FirstLightObjectOf(target);
    if (first == nullptr || first->GetRecognitionManager() == nullptr) return;
    zecKeyframeManagerConfig& keyframes = *TargetSection(target)->GetKeyframeManagerConfig();
    for (int32_t k = 0; k < keyframes.GetKeyframeCount(); ++k) keyframes.GetKeyframe(k)->detectorParams.IsAutoInitKeyframe = false;
    // The live keyframes are dropped before the objects are built again, so none of the old kind
    // is left over.
    first->DropKeyframes();
    m_liteTracker->ReinitializeObjects(m_trackingContext, target);
}

void TrackingApp::RemovePlanarAutoInitKeyframes(int32_t target) {
    zecTargetConfig* section = EditedTarget(target, false, "RemovePlanarAutoInitKeyframes");
    if (section == nullptr) return;
    zecKeyframeManagerConfig& keyframes = *section->GetKeyframeManagerConfig();
    // Runs from the last keyframe to the first, because a removal moves the later ones down and a
    // forward loop would skip some. Keyframes that aren't removed lose the
    // automatic-initialisation mark. The reference isn't used after a removal, when it would no
    // longer be valid.
    for (int32_t k = keyframes.GetKeyframeCount() - 1; k >= 0; --k) {
        zecPlanarDetectorParams& params = keyframes.GetKeyframe(k)->detectorParams;
        if (params.IsAutoInitKeyframe && params.Method == zecPlanarDetectorParams::USE_ONLY_IMAGE)
            keyframes.RemoveKeyframe(k);
        else
            params.IsAutoInitKeyframe = false;
    }
    ReinitializeTarget(target);
}

// Empties the keyframe lists of the 3D model targets and of those with an undefined type; the
// other targets keep theirs.
void TrackingApp::RemoveKeyframesOfModelTargets() {
    for (int32_t t = 0; t < GetMultiTargetCount(); ++t) {
        if (!isModelTarget(*TargetSection(t))) continue;
        zecKeyframeManagerConfig& keyframes = *TargetSection(t)->GetKeyframeManagerConfig();
        // Going backwards keeps the remaining indices valid while keyframes are removed.
        for (int32_t k = keyframes.GetKeyframeCount() - 1; k >= 0; --k) keyframes.RemoveKeyframe(k);
        if (m_fullTracker) m_fullTracker->ReinitializeObjects(m_trackingContext, t);
    }
}

// Looks at the flags only when the light tracker is in use and otherwise answers true. A target
// without keyframes, or without a section, also counts as true.
bool TrackingApp::AllKeyframesAutoInit(int32_t target) const {
    if (!m_liteTracker) return true;
    const zecKeyframeManagerConfig* keyframes = keyframesOf(TargetSection(target));
    if (keyframes == nullptr) return true;
    for (int32_t k = 0; k < keyframes->GetKeyframeCount(); ++k)
        if (!keyframes->GetKeyframe(k)->IsAutoInitKeyframe()) return false;
    return true;
}

// Returns false as soon as one keyframe has both the mark and the image-only method, the same test
// that RemovePlanarAutoInitKeyframes removes by. An unknown target gives true.
bool TrackingApp::HasNoPlanarAutoInitKeyframe(int32_t target) const {
    const zecKeyframeManagerConfig* keyframes = keyframesOf(TargetSection(target));
    if (keyframes == nullptr) return true;
    for (int32_t k = 0; k < keyframes->GetKeyframeCount(); ++k) {
        const zecPlanarDetectorParams& params = keyframes->GetKeyframe(k)->detectorParams;
        if (params.IsAutoInitKeyframe && params.Method == zecPlanarDetectorParams::USE_ONLY_IMAGE) return false;
    }
    return true;
}

// ---- Readers ----

int32_t TrackingApp::GetKeyframeCount(int32_t target) const {
    // An unknown target has 0 keyframes, so callers can use the count as a loop limit without a
    // check of their own.
    const zecKeyframeManagerConfig* keyframes = keyframesOf(TargetSection(target));
    return keyframes ? keyframes->GetKeyframeCount() : 0;
}

int32_t TrackingApp::GetAutoInitKeyframeCount(int32_t target) const {
    const zecKeyframeManagerConfig* keyframes = keyframesOf(TargetSection(target));
    return keyframes ? keyframes->GetAutoInitKeyframeCount() : 0;
}

namespace {

// The readers below go through this lookup: a missing target or an index out of range gives null,
// which each turns into its own default, without a log message.
const zecKeyframeDefinition* keyframeOf(const zecTargetConfig* section, int32_t keyframe) {
    const zecKeyframeManagerConfig* keyframes = keyframesOf(section);
    if (keyframes == nullptr || keyframe < 0 || keyframe >= keyframes->GetKeyframeCount()) return nullptr;
    return keyframes->GetKeyframe(keyframe);
}

}  // namespace

// A missing keyframe gives the text "error" and not an empty name.
std::wstring TrackingApp::GetKeyframeName(int32_t target, int32_t keyframe) const {
    const zecKeyframeDefinition* definition = keyframeOf(TargetSection(target), keyframe);
    return definition ? definition->Name : L"error";
}

bool TrackingApp::GetKeyframeActive(int32_t target, int32_t keyframe) const {
    const zecKeyframeDefinition* definition = keyframeOf(TargetSection(target), keyframe);
    return definition && definition->Active;
}

bool TrackingApp::IsAutoInitKeyframe(int32_t target, int32_t keyframe) const {
    const zecKeyframeDefinition* definition = keyframeOf(TargetSection(target), keyframe);
    return definition && definition->IsAutoInitKeyframe();
}

bool TrackingApp::IsPointingKeyframe(int32_t target, int32_t keyframe) const {
    const zecKeyframeDefinition* definition = keyframeOf(TargetSection(target), keyframe);
    return definition && definition->IsPointingDetectionEnabled();
}

// The second lookup needs no check, since a definition was found only because the target's section
// exists.
bool TrackingApp::KeyframeCameraDiffers(int32_t target, int32_t keyframe) const {
    const zecKeyframeDefinition* definition = keyframeOf(TargetSection(target), keyframe);
    return definition && definition->camera.differs(TargetSection(target)->GetKeyframeManagerConfig()->GetCamera().current);
}

bool TrackingApp::IsPlanarAutoInitKeyframe(int32_t target, int32_t keyframe) const {
    const zecKeyframeDefinition* definition = keyframeOf(TargetSection(target), keyframe);
    return definition && definition->IsAutoInitKeyframe() && definition->detectorParams.Method == 2;
}

// Here n counts the automatic-initialisation keyframes alone, so it isn't the index the other
// readers take.
std::wstring TrackingApp::GetAutoInitKeyframeObjectName(int32_t target, int32_t n) const {
    const zecKeyframeManagerConfig* keyframes = keyframesOf(TargetSection(target));
    const zecKeyframeDefinition* definition = keyframes ? keyframes->GetAutoInitKeyframe(n) : nullptr;
    return definition ? definition->detectorParams.objectName : std::wstring();
}

int32_t TrackingApp::GetKeyframeTrackedPointNumber(int32_t target, int32_t keyframe) const {
    const zecKeyframeDefinition* definition = keyframeOf(TargetSection(target), keyframe);
    return definition ? definition->TrackedPointNumber : 0;
}

// Stores the number in the configuration and passes it on to the light tracker's live keyframes,
// so that it takes effect without learning them again.
void TrackingApp::SetKeyframeTrackedPointNumber(int32_t target, int32_t keyframe, int32_t number) {
    if (!CheckKeyframe(target, keyframe, "SetKeyframeTrackedPointNumber")) return;
    const zecKeyframeManagerConfig& keyframes = *TargetSection(target)->GetKeyframeManagerConfig();
    keyframes.GetKeyframe(keyframe)->TrackedPointNumber = number;
    std::vector<pymObjectTrackingLite*> objects = LightObjectsOf(target);
    if (objects.empty()) return;
    // Automatic-initialisation keyframes live in the recogniser as its models in
    // their order, the others in the object's own slots under their names. A
    // planar target found by detection keeps them in its first object only.
    const zecKeyframeDefinition& definition = *keyframes.GetKeyframe(keyframe);
    // The recogniser numbers its models among the automatic-initialisation keyframes only, so the
    // rank is needed and not the index: with the kinds plain, auto, auto, keyframe 2 is model 1.
    const int32_t model = rankOfKind(keyframes, keyframe);
    if (objects.front()->GetTargetType() == zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET) objects.resize(1);
    for (pymObjectTrackingLite* object : objects) {
        if (definition.IsAutoInitKeyframe()) {
            const pymObjectDetectionManagerLite* recogniser = object->GetRecognitionManager();
            // A missing recogniser and a missing model end the same way, with nothing set for this
            // object.
            if (zeDOZ_Keyframe* live = recogniser ? recogniser->GetModel(model) : nullptr) live->SetWantedCells(number);
            continue;
        }
        for (int32_t slot = 0; slot < pymObjectTrackingLite::kKeyframeSlots; ++slot) {
            zeDOZ_Keyframe* live = object->GetKeyframe(slot);
            // Empty slots are skipped, and borrowed ones too, as the object doesn't own their
            // keyframe. Slots carry no configuration index, so the name identifies the keyframe.
            if (live != nullptr && !object->IsKeyframeBorrowed(slot) && live->GetName() == definition.Name)
                live->SetWantedCells(number);
        }
    }
}

std::string TrackingApp::GetTargetName(int32_t target) const {
    const zecTargetConfig* section = TargetSection(target);
    return section ? section->TargetName : std::string();
}

std::wstring TrackingApp::GetTargetModel(int32_t target) const {
    const zecTargetConfig* section = TargetSection(target);
    return section ? section->GetTargetTrackingConfig()->Model : std::wstring();
}

// An unknown target gives 1.0, the factor that changes nothing; the other two axes do the same.
double TrackingApp::GetTargetModelScaleX(int32_t target) const {
    const zecTargetConfig* section = TargetSection(target);
    return section ? section->GetTargetTrackingConfig()->ModelScaleX : 1.0;
}

double TrackingApp::GetTargetModelScaleY(int32_t target) const {
    const zecTargetConfig* section = TargetSection(target);
    return section ? section->GetTargetTrackingConfig()->ModelScaleY : 1.0;
}

double TrackingApp::GetTargetModelScaleZ(int32_t target) const {
    const zecTargetConfig* section = TargetSection(target);
    return section ? section->GetTargetTrackingConfig()->ModelScaleZ : 1.0;
}

// The exempted target lets a caller check a new name without meeting the target's own. A value
// such as -1 exempts none.
bool TrackingApp::TargetNameExists(int32_t exceptTarget, const std::string& name) const {
    for (int32_t t = 0; t < GetMultiTargetCount(); ++t)
        if (t != exceptTarget && TargetSection(t)->TargetName == name) return true;
    return false;
}

// Searches the keyframes of all targets. A keyframe is left out only when both its target and its
// index match the exempted pair, so the keyframe with the same index in another target still
// counts.
bool TrackingApp::KeyframeNameExists(int32_t exceptTarget, int32_t exceptKeyframe, const std::wstring& name) const {
    for (int32_t t = 0; t < GetMultiTargetCount(); ++t) {
        const zecKeyframeManagerConfig& keyframes = *TargetSection(t)->GetKeyframeManagerConfig();
        for (int32_t k = 0; k < keyframes.GetKeyframeCount(); ++k)
            if ((t != exceptTarget || k != exceptKeyframe) && keyframes.GetKeyframe(k)->Name == name) return true;
    }
    return false;
}

bool TrackingApp::IsFaceTarget(int32_t target) const {
    const zecTargetConfig* section = TargetSection(target);
    return section && section->GetTargetTrackingConfig()->TargetType == zesTargetTrackingKeys::FACE_AUTOINIT_TARGET;
}

bool TrackingApp::HasModelTarget() const {
    for (int32_t t = 0; t < GetMultiTargetCount(); ++t)
        if (isModelTarget(*TargetSection(t))) return true;
    return false;
}

// One target has to meet both conditions; a model target without keyframes beside a planar one
// with some isn't enough.
bool TrackingApp::HasModelTargetWithKeyframes() const {
    for (int32_t t = 0; t < GetMultiTargetCount(); ++t)
        if (isModelTarget(*TargetSection(t)) && GetKeyframeCount(t) > 0) return true;
    return false;
}

bool TrackingApp::HasModelFromFile(int32_t target) const {
    const zeDOZ_ObjectTracking* object = FirstObjectOf(target);
    return object != nullptr && object->HasModelFromFile();
}

// Loads stored detection models into one object of the target; the index counts within that
// target's objects. It returns true only when at least one model was loaded.
bool TrackingApp::LoadDetectorModels(const std::wstring& folder, int32_t target, int32_t index) {
    const std::vector<zeDOZ_ObjectTracking*> full = FullObjectsOf(target);
    // (a negative target would stand for every light object)
    const std::vector<pymObjectTrackingLite*> light =
        target >= 0 ? LightObjectsOf(target) : std::vector<pymObjectTrackingLite*>();
    // The index is checked against the tracker in use, since only its list is read below.
    const int32_t count = static_cast<int32_t>(m_fullTracker ? full.size() : light.size());
    if (index < 0 || index >= count) {
        ZE_LOG_ERROR("Tracker: target %d has no object %d to load detection models into", target, index);
        return false;
    }
    if (m_fullTracker) {
        zecObjectDetectionManager* manager = full[size_t(index)]->GetDetectionManager();
        return manager != nullptr && manager->LoadModels(folder) > 0;
    }
    pymObjectDetectionManagerLite* recogniser = light[size_t(index)]->GetRecognitionManager();
    if (recogniser == nullptr) return false;
    // The light tracker's files start with the target's name: the folder "models" and the target
    // "box" give "models/box". A separator is added only when it is missing, and an empty folder
    // leaves just the name.
    std::wstring prefix = folder;
    if (!prefix.empty() && prefix.back() != L'/' && prefix.back() != L'\\') prefix += L'/';
    return recogniser->LoadFernsGroups(prefix + utf8ToWide(TargetSection(target)->TargetName)) > 0;
}

// The position is the place in the tracker's own list of objects, not a target index. The full
// tracker is asked first, and kNoIndex stands for no tracker or no object.
int32_t TrackingApp::GetCurrentKeyframeIndex(int32_t position) const {
    if (m_fullTracker) {
        const zeDOZ_ObjectTracking* object = m_fullTracker->GetObject(position);
        return object ? object->GetCurrentKeyframeIndex() : kNoIndex;
    }
    if (!m_liteTracker) return kNoIndex;
    const pymObjectTrackingLite* object = m_liteTracker->GetObjectResult(position);
    return object ? object->GetModelIndex() : kNoIndex;
}

// ---- Exclusion contours ----

bool TrackingApp::AddKeyframeExclusionContour(int32_t target, int32_t keyframe, const int32_t* points,
                                              int32_t count) {
    // Refuses a null pointer or an empty list before the definition sees the points.
    if (!CheckKeyframe(target, keyframe, "AddKeyframeExclusionContour") || points == nullptr || count <= 0)
        return false;
    return TargetSection(target)->GetKeyframeManagerConfig()->GetKeyframe(keyframe)->AddExclusionContour(points,
                                                                                                        count);
}

void TrackingApp::RemoveKeyframeExclusionContour(int32_t target, int32_t keyframe, int32_t index) {
    if (!CheckKeyframe(target, keyframe, "RemoveKeyframeExclusionContour")) return;
    // Callers count from 0, while the definition's own index is one higher: contour 0 here is
    // removed as number 1 there.
    TargetSection(target)->GetKeyframeManagerConfig()->GetKeyframe(keyframe)->RemoveExclusionContour(index + 1);
}

int32_t TrackingApp::GetKeyframeExclusionContourCount(int32_t target, int32_t keyframe) const {
    const zecKeyframeDefinition* definition = keyframeOf(TargetSection(target), keyframe);
    return definition ? definition->GetExclusionContourCount() : 0;
}

// Copies at most max points of a contour into two separate arrays and returns how many were
// written. Both arrays must have room for max values. A missing keyframe or array gives 0 and
// leaves the arrays untouched.
int32_t TrackingApp::GetKeyframeExclusionContour(int32_t target, int32_t keyframe, int32_t index, int32_t max,
                                                 int32_t* x, int32_t* y) const {
    const zecKeyframeDefinition* definition = keyframeOf(TargetSection(target), keyframe);
    if (definition == nullptr || max <= 0 || x == nullptr || y == nullptr) return 0;
    // The definition delivers x and y in turn, so two values are needed for each point: 10, 20,
    // 30, 40 become x = 10, 30 and y = 20, 40.
    std::vector<int32_t> values(size_t(max) * 2);
    int32_t count = 0;
    definition->GetExclusionContour(index, max * 2, values.data(), count);
    // Keeps the loop inside the buffer and the caller's arrays, even if the reported count is
    // larger than max.
    count = std::min(count, max);
    for (int32_t i = 0; i < count; ++i) {
        x[i] = values[size_t(2 * i)];
        y[i] = values[size_t(2 * i + 1)];
    }
    return count;
}

bool TrackingApp::AddKeyframeExclusionPoint(int32_t target, int32_t keyframe, double u, double v) {
    if (!CheckKeyframe(target, keyframe, "AddKeyframeExclusionPoint")) return false;
    zecKeyframeDefinition& definition = *TargetSection(target)->GetKeyframeManagerConfig()->GetKeyframe(keyframe);
    const cv::Mat& image = definition.GetImage();
    // The point comes as fractions of the picture's size and is cut to whole pixels: (0.5, 0.25)
    // in a 640 x 480 picture is the pixel (320, 120).
    return definition.AddExclusionPoint(int32_t(u * image.cols), int32_t(v * image.rows));
}

// A contour is closed by starting a new one in the definition.
void TrackingApp::CloseKeyframeExclusionContour(int32_t target, int32_t keyframe) {
    if (!CheckKeyframe(target, keyframe, "CloseKeyframeExclusionContour")) return;
    TargetSection(target)->GetKeyframeManagerConfig()->GetKeyframe(keyframe)->StartExclusionContour();
}

void TrackingApp::SetKeyframeUseExclusionAreas(int32_t target, int32_t keyframe, bool on) {
    if (!CheckKeyframe(target, keyframe, "SetKeyframeUseExclusionAreas")) return;
    TargetSection(target)->GetKeyframeManagerConfig()->GetKeyframe(keyframe)->UseExclusionAreasForTracking = on;
    // The full tracker's objects derive their rectangles from the context, so this has to follow
    // the change of the flag.
    for (zeDOZ_ObjectTracking* object : FullObjectsOf(target)) object->UpdateExclusionRectangles(m_trackingContext, target);
}

bool TrackingApp::GetKeyframeUseExclusionAreas(int32_t target, int32_t keyframe) const {
    const zecKeyframeDefinition* definition = keyframeOf(TargetSection(target), keyframe);
    return definition && definition->UseExclusionAreasForTracking;
}

// ---- Handlers ----

namespace trackerCommands {

// Reads the target and takes the name from the text field after it. The level is fixed at 3, which
// for the light tracker means 9 tests and 15 trees.
void addKeyframe(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("AddKeyframe", std::move(arguments));
    int32_t target = 0;
    if (fields.Int(target)) commandApp(application).AddKeyframe(target, fields.Text(), 3);
}

void removeKeyframe(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("RemoveKeyframe", std::move(arguments));
    int32_t target = 0, keyframe = 0;
    if (fields.Int(target) && fields.Int(keyframe)) commandApp(application).RemoveKeyframe(target, keyframe);
}

// The flag comes before the target and the keyframe, as it does in setAutoInitKeyframe, while the
// remove and flip commands begin with the target.
void setKeyframeActivate(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("SetKeyframeActivate", std::move(arguments));
    bool active = false;
    int32_t target = 0, keyframe = 0;
    if (fields.Bool(active) && fields.Int(target) && fields.Int(keyframe))
        commandApp(application).SetKeyframeActive(active, target, keyframe);
}

void setAutoInitKeyframe(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("SetAutoInitKeyframe", std::move(arguments));
    bool on = false;
    int32_t target = 0, keyframe = 0;
    if (fields.Bool(on) && fields.Int(target) && fields.Int(keyframe))
        commandApp(application).SetAutoInitKeyframe(on, target, keyframe);
}

// The mode is the last field and goes on unchecked; FlipKeyframe gives it its meaning.
void keyframeFlip(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("KeyframeFlip", std::move(arguments));
    int32_t target = 0, keyframe = 0, mode = 0;
    if (fields.Int(target) && fields.Int(keyframe) && fields.Int(mode))
        commandApp(application).FlipKeyframe(target, keyframe, mode);
}

}  // namespace trackerCommands

}  // namespace ZE
