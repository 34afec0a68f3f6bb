/*
 * Ties each element name to its keys, its binder and its children at compile time. Most classes
 * are only a name and a record joined by zecKeyedSection; loading, comparing and copying come from
 * the section base. Those with children come in two kinds: lists, which make a child through
 * createChild for each element, and fixed parents, whose constructor makes the children that
 * getters then fetch by position. The casts in those getters are unchecked and rely on that
 * position or on the list's single child type.
 */
#pragma once
// The sections of a tracker configuration file, one class per element, each
// holding the keys of its record (zeTrackerSectionKeys.h) and its children.
// The keyframe sections are in zeKeyframeConfig.h.

#include <string>

#include "Tracker/DOZ/Config/zeKeyframeConfig.h"
#include "Tracker/DOZ/Config/zeNetworkSettings.h"
#include "Tracker/DOZ/Config/zeTrackerBinders.h"
#include "Tracker/DOZ/Config/zeTrackerSection.h"
#include "Tracker/DOZ/Config/zeTrackerSectionKeys.h"

namespace ZE {

// A section whose keys are the fields of the record it derives from.
template <typename Keys, int32_t BinderIndex>
class zecKeyedSection : public zecTrackerSection, public Keys {
public:
    // The bases are built in the order they are listed, so the zecTrackerSection constructor runs
    // before the record exists and cannot set its fields. The record's own initialisers supply the
    // defaults afterwards.
    explicit zecKeyedSection(const char* name, const char* childKind = nullptr)
        : zecTrackerSection(name, childKind, BinderIndex) {}
    // A reference to the record part of this object, not a copy, so writes through it change the
    // section. The network section offers the same call for its member record.
    Keys& record() { return *this; }
};

class zecFileInfoConfig : public zecKeyedSection<zesFileInfoKeys, ZE_BINDER_FILE_INFO> {
public:
    zecFileInfoConfig() : zecKeyedSection("FILE_INFO") {}
    // A file without FILE_INFO reads as type "UNKNOWN", version "Unknown".
    void clearLoadedState() override;
    // Every saved file carries the type and version of the running system.
    void onBeforeSave() override;
};

struct zecDOZ_ProcessConfig : zecKeyedSection<zesProcessKeys, ZE_BINDER_PROCESS> {
    zecDOZ_ProcessConfig() : zecKeyedSection("PROCESS") {}
};
struct zecSubImageConfig : zecKeyedSection<zesSubImageKeys, ZE_BINDER_SUBIMAGE> {
    zecSubImageConfig() : zecKeyedSection("SUBIMAGE") {}
};
struct zecPreProcessingConfig : zecKeyedSection<zesPreProcessingKeys, ZE_BINDER_PREPROCESSING> {
    zecPreProcessingConfig() : zecKeyedSection("PREPROCESSING") {}
};
struct zecRenderingConfig : zecKeyedSection<zesRenderingKeys, ZE_BINDER_RENDERING> {
    zecRenderingConfig() : zecKeyedSection("RENDERING") {}
};
struct zecGlobalConfig : zecKeyedSection<zesGlobalKeys, ZE_BINDER_GLOBAL> {
    zecGlobalConfig() : zecKeyedSection("GLOBAL") {}
};
struct zecAutoCalibrationConfig : zecKeyedSection<zesAutoCalibrationKeys, ZE_BINDER_AUTO_CALIBRATION> {
    zecAutoCalibrationConfig() : zecKeyedSection("AUTO_CALIBRATION") {}
};
struct zecFilteringConfig : zecKeyedSection<zesFilteringKeys, ZE_BINDER_FILTERING> {
    zecFilteringConfig() : zecKeyedSection("FILTERING") {}
};
// A camera described by the camera binder; no element of a tracker
// configuration file holds one.
struct zecCameraConfig : zecKeyedSection<zesCameraKeys, ZE_BINDER_CAMERA> {
    zecCameraConfig() : zecKeyedSection("CAMERA") {}
};

// Holds its settings as a member instead of deriving from them, so callers write settings.x or use
// record(). IsEqual is replaced because the settings bring their own comparison; Assign stays that
// of the base.
class zecDOZ_NetworkConfig : public zecTrackerSection {
public:
    zecDOZ_NetworkConfig() : zecTrackerSection("NETWORK", nullptr, ZE_BINDER_NETWORK) {}
    // The settings compared field by field, "MS" within 1e-8.
    bool IsEqual(const zecTrackerSection& other) const override;
    zecDOZ_NetworkSettings& record() { return settings; }

    // Public and not guarded: a change takes effect for the next comparison or copy at once.
    zecDOZ_NetworkSettings settings;
};

struct zecTargetTrackingConfig : zecKeyedSection<zesTargetTrackingKeys, ZE_BINDER_TARGET_TRACKING> {
    zecTargetTrackingConfig() : zecKeyedSection("TARGET_TRACKING") {}
};
struct zecFaceTrackingConfig : zecKeyedSection<zesFaceTrackingKeys, ZE_BINDER_FACE_TRACKING> {
    // The section also answers to FACE_TRACKING, the name under which ResolveFilePaths reports its
    // bad paths.
    zecFaceTrackingConfig() : zecKeyedSection("FACE_DETECTOR") { addAlias("FACE_TRACKING"); }
};
struct zecInitializationConfig : zecKeyedSection<zesInitializationKeys, ZE_BINDER_INITIALIZATION> {
    zecInitializationConfig() : zecKeyedSection("INITIALIZATION") {}
};
struct zecInterestPointsConfig : zecKeyedSection<zesInterestPointsKeys, ZE_BINDER_INTEREST_POINTS> {
    zecInterestPointsConfig() : zecKeyedSection("INTEREST_POINTS") {}
};
struct zecYapeFeaturePointConfig : zecKeyedSection<zesYapeFeaturePointKeys, ZE_BINDER_YAPE_FEATURE_POINTS> {
    zecYapeFeaturePointConfig() : zecKeyedSection("YAPE_FEATURE_POINTS") {}
};
struct pymFastFeaturePointConfig : zecKeyedSection<zesFastFeaturePointKeys, ZE_BINDER_FAST_FEATURE_POINTS> {
    pymFastFeaturePointConfig() : zecKeyedSection("FAST_FEATURE_POINTS") {}
};
struct zecCorrelationConfig : zecKeyedSection<zesCorrelationKeys, ZE_BINDER_CORRELATION> {
    zecCorrelationConfig() : zecKeyedSection("CORRELATION") {}
};
struct zecMinimizationConfig : zecKeyedSection<zesMinimizationKeys, ZE_BINDER_MINIMIZATION> {
    zecMinimizationConfig() : zecKeyedSection("MINIMIZATION") {}
};
struct zecMoveDetectorConfig : zecKeyedSection<zesMoveDetectorKeys, ZE_BINDER_MOVE_DETECTOR> {
    zecMoveDetectorConfig() : zecKeyedSection("MOVE_DETECTOR") {}
};
struct zecPointingDetectionConfig : zecKeyedSection<zesPointingDetectionKeys, ZE_BINDER_POINTING_DETECTION> {
    zecPointingDetectionConfig() : zecKeyedSection("POINTING_DETECTION") {}
};
struct zecKLTEngineConfig : zecKeyedSection<zesKLTEngineKeys, ZE_BINDER_KLT_ENGINE> {
    zecKLTEngineConfig() : zecKeyedSection("KLTENGINE") {}
};
struct zecPanoramaTrackingConfig : zecKeyedSection<zesPanoramaTrackingKeys, ZE_BINDER_PANORAMA_TRACKING> {
    zecPanoramaTrackingConfig() : zecKeyedSection("PANORAMA_TRACKING") {}
};

// One image of automatic initialisation.
struct zecImageConfig : zecKeyedSection<zesImageKeys, ZE_BINDER_IMAGE> {
    // The default argument lets createChild make an empty image whose name is read later. FILENAME
    // belongs to a base class, so it cannot stand in the initialiser list and is set in the body.
    explicit zecImageConfig(const std::wstring& fileName = std::wstring()) : zecKeyedSection("IMAGE") {
        FILENAME = fileName;
    }
};

// Has no keys, hence binder index -1: its whole content is its IMAGE children.
class zecImageListConfig : public zecTrackerSection {
public:
    zecImageListConfig() : zecTrackerSection("IMAGE_LIST", "IMAGE", -1) {}
    // Hands a new object to the caller, which must adopt or delete it.
    zecConfigSection* createChild() override { return new zecImageConfig(); }
    // The index of the new image, -1 when refused.
    int32_t AddImage(const std::wstring& fileName);
    // An index out of range is ignored. Images after the removed one move down by one.
    void RemoveImage(int32_t index);
    // The cast holds because createChild and AddImage both make zecImageConfig objects and nothing
    // else.
    zecImageConfig* GetImage(int32_t index) const { return static_cast<zecImageConfig*>(childAt(index)); }
};

class zecAutoInitializationConfig : public zecKeyedSection<zesAutoInitializationKeys, ZE_BINDER_AUTO_INITIALIZATION> {
public:
    zecAutoInitializationConfig();
    // Child 0 is the image list, made by the constructor.
    zecImageListConfig* GetImageList() const { return static_cast<zecImageListConfig*>(childAt(0)); }

protected:
    // "NbMaxModelPerGroup" is the target's own: never compared nor copied.
    std::vector<std::string> keysLeftOut() const override { return {"NBMAXMODELPERGROUP"}; }
};

// A fixed parent: 14 children stand in positions 0 to 13 from construction on. Each getter's
// number must match the order of the constructor; zecKLTEngineConfig, for instance, is added
// thirteenth and fetched as 12. A mismatch compiles and then treats one section as another.
class zecTargetConfig : public zecKeyedSection<zesTargetKeys, ZE_BINDER_TARGET> {
public:
    zecTargetConfig();

    zecTargetTrackingConfig* GetTargetTrackingConfig() const { return child<zecTargetTrackingConfig>(0); }
    zecAutoInitializationConfig* GetAutoInitializationConfig() const { return child<zecAutoInitializationConfig>(1); }
    zecFaceTrackingConfig* GetFaceTrackingConfig() const { return child<zecFaceTrackingConfig>(2); }
    zecKeyframeManagerConfig* GetKeyframeManagerConfig() const { return child<zecKeyframeManagerConfig>(3); }
    zecInitializationConfig* GetInitializationConfig() const { return child<zecInitializationConfig>(4); }
    zecInterestPointsConfig* GetInterestPointsConfig() const { return child<zecInterestPointsConfig>(5); }
    zecYapeFeaturePointConfig* GetYapeFeaturePointConfig() const { return child<zecYapeFeaturePointConfig>(6); }
    pymFastFeaturePointConfig* GetFastFeaturePointConfig() const { return child<pymFastFeaturePointConfig>(7); }
    zecCorrelationConfig* GetCorrelationConfig() const { return child<zecCorrelationConfig>(8); }
    zecMinimizationConfig* GetMinimizationConfig() const { return child<zecMinimizationConfig>(9); }
    zecMoveDetectorConfig* GetMoveDetectorConfig() const { return child<zecMoveDetectorConfig>(10); }
    zecPointingDetectionConfig* GetPointingDetectionConfig() const { return child<zecPointingDetectionConfig>(11); }
    zecKLTEngineConfig* GetKLTEngineConfig() const { return child<zecKLTEngineConfig>(12); }
    zecPanoramaTrackingConfig* GetPanoramaTrackingConfig() const { return child<zecPanoramaTrackingConfig>(13); }

private:
    // A static_cast tests nothing at run time, so the type named by the getter must be the one
    // really stored at that index.
    template <typename Section>
    Section* child(int32_t index) const {
        return static_cast<Section*>(childAt(index));
    }
};

// A list of targets that also maintains nbMaxTargetToTrack. Changes made through its methods shift
// that key by the change in instances; changes made directly on a target do not.
class zecMultiTargetConfig : public zecKeyedSection<zesMultiTargetKeys, ZE_BINDER_MULTI_TARGET> {
public:
    // A file may hold at most this many instances of one target.
    static constexpr int32_t kMaxInstances = 19;

    zecMultiTargetConfig() : zecKeyedSection("MULTI_TARGET", "TARGET") {}
    // Makes a complete target with its 14 children, so an element missing from a file still has
    // its section with defaults.
    zecConfigSection* createChild() override { return new zecTargetConfig(); }

    int32_t GetTargetCount() const { return childCount(); }
    // No range test: callers pass a valid index.
    zecTargetConfig* GetTarget(int32_t index) const { return static_cast<zecTargetConfig*>(childAt(index)); }
    // Takes the target over when accepted: its index, else -1 (the caller keeps it).
    int32_t AddTarget(zecTargetConfig* target);
    // Lowers nbMaxTargetToTrack by the target's instances. Pointers to the target must not be used
    // afterwards, and later indexes drop by one.
    void RemoveTarget(int32_t index);
    // Summed afresh from the targets, so it can differ from nbMaxTargetToTrack, which a file sets
    // on its own.
    int32_t GetTotalInstances() const;
    // Gives 0 for an index out of range, unlike GetTarget, which needs a valid one.
    int32_t GetTargetInstances(int32_t index) const;
    // Ignored unless 0 < count < 20 and the index is in range.
    void SetTargetInstances(int32_t index, int32_t count);
    // Exchanges positions only, so the maximum is unchanged, but an index kept elsewhere now names
    // the other target. False means an index was out of range and nothing moved.
    bool SwapTargets(int32_t i, int32_t j);
};

}  // namespace ZE
