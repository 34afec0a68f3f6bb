#pragma once
// The keyframe sections of a target: KEYFRAMEMANAGER, the list of KEYFRAME
// sections with the target's current camera and model, and the children of a
// KEYFRAME, which are views on records of its keyframe definition (its camera,
// its planar detector settings, its pointing-detection areas and groups).

#include <memory>
#include <string>
#include <vector>

#include "Coeur/Geometry/zeMesh3D.h"
#include "Tracker/DOZ/Common/zeNoIndex.h"
#include "Tracker/DOZ/Config/zeCameraParameters.h"
#include "Tracker/DOZ/Config/zeKeyframeDefinition.h"
#include "Tracker/DOZ/Config/zeTrackerBinders.h"
#include "Tracker/DOZ/Config/zeTrackerSection.h"
#include "Tracker/DOZ/Config/zeTrackerSectionKeys.h"

namespace ZE {

class zecTrackerFileGuard;

// The camera of one keyframe.
class zecCameraDOZConfig : public zecTrackerSection {
public:
    // Sets the record's model to 8.
    explicit zecCameraDOZConfig(zesCameraBaseParameters& camera);
    // The camera records do not differ (zesCameraBaseParameters::differs).
    bool IsEqual(const zecTrackerSection& other) const override;
    // The camera record's values only.
    void Assign(const zecTrackerSection& other) override;
    void SetLoaded(bool loaded) { m_loaded = loaded; }
    zesCameraBaseParameters& record() { return m_camera; }

private:
    zesCameraBaseParameters& m_camera;
};

class zecPlanarDetectorConfig : public zecTrackerSection {
public:
    explicit zecPlanarDetectorConfig(zecPlanarDetectorParams& params)
        : zecTrackerSection("PLANAR_DETECTOR", nullptr, ZE_BINDER_PLANAR_DETECTOR), m_params(params) {}
    static void SetParams(zecPlanarDetectorConfig& section, const zecPlanarDetectorParams& params) {
        section.m_params.Assign(params);
    }
    zecPlanarDetectorParams& record() { return m_params; }

private:
    zecPlanarDetectorParams& m_params;
};

class zecPointingDetectionAreaConfig : public zecTrackerSection {
public:
    explicit zecPointingDetectionAreaConfig(zecPointingDetectionArea& area)
        : zecTrackerSection("POINTING_DETECTION_AREA", nullptr, ZE_BINDER_POINTING_DETECTION_AREA), m_area(area) {}
    zecPointingDetectionArea& record() { return m_area; }

private:
    zecPointingDetectionArea& m_area;
};

class zecPointingDetectionGroupConfig : public zecTrackerSection {
public:
    explicit zecPointingDetectionGroupConfig(zesPointingDetectionGroup& group)
        : zecTrackerSection("POINTING_DETECTION_GROUP", nullptr, ZE_BINDER_POINTING_DETECTION_GROUP), m_group(group) {}
    zesPointingDetectionGroup& record() { return m_group; }

private:
    zesPointingDetectionGroup& m_group;
};

// A list section that is a view on a list of records: one child per record, in
// order. Creating a child appends a record; dropping the children (reset,
// clearing the loaded state, copying) empties the records with them.
template <typename Record, typename ItemSection>
class zecRecordListConfig : public zecTrackerSection {
public:
    using Records = std::vector<std::unique_ptr<Record>>;

    zecRecordListConfig(const char* name, const char* childKind, Records& records)
        : zecTrackerSection(name, childKind, -1), m_records(records) {
        AttachToRecords();
    }
    zecConfigSection* createChild() override {
        m_records.push_back(std::make_unique<Record>());
        return new ItemSection(*m_records.back());
    }
    void reset() override {
        zecTrackerSection::reset();
        m_records.clear();
    }
    void clearLoadedState() override {
        zecTrackerSection::clearLoadedState();
        m_records.clear();
    }
    void Assign(const zecTrackerSection& other) override {
        m_records.clear();
        zecTrackerSection::Assign(other);
    }
    // Copies the record into a new one with its section: the index, or -1.
    int32_t Add(const Record& record) {
        m_records.push_back(std::make_unique<Record>(record));
        if (adoptChild(new ItemSection(*m_records.back()))) return childCount() - 1;
        m_records.pop_back();
        return kNoIndex;
    }
    void Remove(int32_t index) {
        if (index < 0 || index >= childCount()) return;
        removeChild(index);
        m_records.erase(m_records.begin() + index);
    }
    // One child per record, after the records were replaced.
    void AttachToRecords() {
        destroyChildren();
        for (const auto& record : m_records) m_children.emplace_back(new ItemSection(*record));
    }

private:
    Records& m_records;
};

class zecPointingDetectionAreaListConfig
    : public zecRecordListConfig<zecPointingDetectionArea, zecPointingDetectionAreaConfig> {
public:
    explicit zecPointingDetectionAreaListConfig(Records& areas)
        : zecRecordListConfig("POINTING_DETECTION_AREA_LIST", "POINTING_DETECTION_AREA", areas) {}
    int32_t AddArea(const zecPointingDetectionArea& area) { return Add(area); }
    void RemoveArea(int32_t index) { Remove(index); }
};

class zecPointingDetectionGroupListConfig
    : public zecRecordListConfig<zesPointingDetectionGroup, zecPointingDetectionGroupConfig> {
public:
    explicit zecPointingDetectionGroupListConfig(Records& groups)
        : zecRecordListConfig("POINTING_DETECTION_GROUP_LIST", "POINTING_DETECTION_GROUP", groups) {}
    int32_t AddGroup(const zesPointingDetectionGroup& group) { return Add(group); }
    void RemoveGroup(int32_t index) { Remove(index); }
};

class zecKfPointingDetectionConfig : public zecTrackerSection {
public:
    explicit zecKfPointingDetectionConfig(zesKfPointingDetectionParameters& params);
    zecPointingDetectionAreaListConfig* GetAreaList() const {
        return static_cast<zecPointingDetectionAreaListConfig*>(childAt(0));
    }
    zecPointingDetectionGroupListConfig* GetGroupList() const {
        return static_cast<zecPointingDetectionGroupListConfig*>(childAt(1));
    }
    // The area and group sections rebuilt over the record's current lists.
    void AttachToRecords();
    zesKfPointingDetectionParameters& record() { return m_params; }

private:
    zesKfPointingDetectionParameters& m_params;
};

// The keys of a KEYFRAME: those of its definition, and its image file.
struct zesKeyframeRecord {
    zecKeyframeDefinition definition;
    std::wstring Image;
};

class zecKeyframeConfig : public zecTrackerSection {
public:
    zecKeyframeConfig();
    // A keyframe holding a copy of the definition.
    explicit zecKeyframeConfig(const zecKeyframeDefinition& definition);

    // Definitions that do not differ, the same "Image", equal children.
    bool IsEqual(const zecTrackerSection& other) const override;
    void Assign(const zecTrackerSection& other) override;

    // The image "Image" in the folder (in colour or grey), handed to the
    // definition, with its exclusion mask when one of the same size is there.
    bool LoadImage(const std::wstring& folder, bool colour, const zecTrackerFileGuard& guard);
    // The definition's grey image written to the folder under "Image".
    bool SaveImage(const std::wstring& folder, const zecTrackerFileGuard& guard) const;

    zecKeyframeDefinition& GetDefinition() { return m_record.definition; }
    const zecKeyframeDefinition& GetDefinition() const { return m_record.definition; }
    const std::wstring& GetImageName() const { return m_record.Image; }
    void SetImageName(const std::wstring& name) { m_record.Image = name; }
    zecCameraDOZConfig* GetCameraConfig() const { return static_cast<zecCameraDOZConfig*>(childAt(0)); }
    zecPlanarDetectorConfig* GetPlanarDetectorConfig() const {
        return static_cast<zecPlanarDetectorConfig*>(childAt(1));
    }
    zecKfPointingDetectionConfig* GetKfPointingDetectionConfig() const {
        return static_cast<zecKfPointingDetectionConfig*>(childAt(2));
    }
    zesKeyframeRecord& record() { return m_record; }

private:
    void addChildren();

    zesKeyframeRecord m_record;
};

class zecKeyframeManagerConfig : public zecTrackerSection, public zesKeyframeManagerKeys {
public:
    zecKeyframeManagerConfig();
    zecConfigSection* createChild() override { return new zecKeyframeConfig(); }

    // Cameras, models, keyframes and "UseColorImages".
    bool IsEqual(const zecTrackerSection& other) const override;
    void Assign(const zecTrackerSection& other) override;

    int32_t GetKeyframeCount() const { return childCount(); }
    zecKeyframeConfig* GetKeyframeConfig(int32_t index) const {
        return static_cast<zecKeyframeConfig*>(childAt(index));
    }
    // No range test: callers pass a valid index.
    zecKeyframeDefinition* GetKeyframe(int32_t index) const { return &GetKeyframeConfig(index)->GetDefinition(); }
    bool SwapKeyframes(int32_t i, int32_t j);
    // False for an index outside the list.
    bool RemoveKeyframe(int32_t index);

    // The camera of the target; keyframes whose camera was neither read nor set take it.
    void SetCamera(const zesScaledCameraParameters& camera);
    const zesScaledCameraParameters& GetCamera() const { return m_camera; }
    // A copy becomes the target's model, which every keyframe then points at.
    void SetModel(const zecMesh3D& mesh);
    const zecMesh3D* GetModel() const { return m_model.get(); }
    // Why AddKeyframe adds no keyframe.
    enum AddKeyframeFailure : int32_t {
        kKeyframeWithoutImage = -1,
        kKeyframeWithoutModel = -3,
        kKeyframeOfAnotherModel = -4,  // another model than the target's
        kKeyframeRefused = -5,
    };
    // The index of the new keyframe, or an AddKeyframeFailure.
    int32_t AddKeyframe(const zecKeyframeDefinition& definition);
    bool LoadKeyframeImages(const std::wstring& folder, const zecTrackerFileGuard& guard);
    bool SaveKeyframeImages(const std::wstring& folder, const zecTrackerFileGuard& guard) const;

    int32_t GetAutoInitKeyframeCount() const;
    zecKeyframeDefinition* GetAutoInitKeyframe(int32_t n) const;
    int32_t GetAutoInitKeyframeIndex(int32_t n) const;
    zecPlanarDetectorConfig* GetAutoInitDetectorConfig(int32_t n) const;
    int32_t GetNonAutoInitKeyframeCount() const { return GetKeyframeCount() - GetAutoInitKeyframeCount(); }

    int32_t GetPointingDetectionKeyframeCount() const;
    zecKeyframeDefinition* GetPointingDetectionKeyframe(int32_t n) const;
    int32_t GetPointingDetectionKeyframeIndex(int32_t n) const;
    zecKfPointingDetectionConfig* GetPointingDetectionConfig(int32_t n) const;
    int32_t AddPointingArea(int32_t n, const zecPointingDetectionArea& area);
    void RemovePointingArea(int32_t n, int32_t index);
    int32_t AddPointingGroup(int32_t n, const zesPointingDetectionGroup& group);
    void RemovePointingGroup(int32_t n, int32_t index);

    zesKeyframeManagerKeys& record() { return *this; }

private:
    // The index of the n-th keyframe for which the test holds, -1 when none.
    template <typename Test>
    int32_t nthKeyframe(int32_t n, Test test) const;
    template <typename Test>
    int32_t countKeyframes(Test test) const;

    zesScaledCameraParameters m_camera;
    std::unique_ptr<zecMesh3D> m_model;
};

}  // namespace ZE
