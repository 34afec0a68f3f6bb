#pragma once
// The automatic initialisation of one planar target of the light tracker: the
// target's automatic-initialisation keyframes split into groups, one group
// recogniser each, and recognition passes over camera frames that try the
// groups a search mode chooses and keep the groups found with their model
// and scores. Everything runs on the calling (tracker) thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/Config/zeCameraParameters.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zeDetectionSearchStack.h"
#include "Tracker/DOZ/TrackerLite/Recognition/pymGroupRecognizer.h"

namespace ZE {

class zecMesh3D;
class zecTargetConfig;
class zecVoxelOBBTreeMesh;
struct zecPyramidLevels;
class pymMatchObservationSet;
class zeDOZ_Keyframe;

struct pymGroupDetection {
    int32_t group = -1;
    int32_t model = -1;
    int32_t votes = 0;
    int32_t inliers = 0;
};

class pymObjectDetectionManagerLite {
public:
    using RecognizerFactory = std::function<std::unique_ptr<pymGroupRecognizer>()>;

    static constexpr int32_t kDefaultSearchMode = ZE_SEARCH_ONE_BY_FRAME;

    // Groups are recognised by ferns group recognisers unless another factory is given.
    explicit pymObjectDetectionManagerLite(RecognizerFactory factory = {});
    pymObjectDetectionManagerLite(const pymObjectDetectionManagerLite&) = delete;
    pymObjectDetectionManagerLite& operator=(const pymObjectDetectionManagerLite&) = delete;
    ~pymObjectDetectionManagerLite();

    // "DECLAR_ORDER" 0, "PREVIOUS_THEN_DECLAR_ORDER" 1, "ONE_DETECTION_BY_TRAME" 2,
    // "N_DETECTIONS_BY_TRAME" 3, "DETECT_ALL" 4; every other text 0.
    void SetSearchMode(const std::string& text);
    int32_t GetSearchMode() const { return m_searchMode; }

    // Splits the target's automatic-initialisation keyframes into groups of
    // "NbMaxModelPerGroup" and builds (loads or trains) each group's
    // recogniser; a group that fails to build stays inactive without one.
    void Initialize(const zecTargetConfig& target, zecMesh3D* mesh, zecVoxelOBBTreeMesh* tree,
                    const std::wstring* prefix, const std::wstring* dataFolder,
                    const zesScaledCameraParameters& camera);

    // A group for the target's next automatic-initialisation keyframes (group
    // number = the group count), built with no model files: active when it
    // builds, otherwise kept inactive without a recogniser so that the groups
    // stay in step with the keyframes. The last results are dropped.
    void AddGroup(const zecTargetConfig& target, zecMesh3D* mesh, zecVoxelOBBTreeMesh* tree,
                  const zesScaledCameraParameters& camera);
    // The group goes and the later ones move down one place, with their flags;
    // nothing happens for a bad index. The last results are dropped.
    void RemoveGroup(int32_t group);
    // The camera for every group's recogniser.
    void SetCamera(const zesScaledCameraParameters& camera);

    // One recognition pass over the frame's points.
    void Detect(const cv::Mat& frame, const zecPyramidLevels* pyramid, pymMatchObservationSet* observations,
                bool stopAtFirst, bool show);

    int32_t GetGroupCount() const { return int32_t(m_groups.size()); }
    int32_t GetModelsPerGroup() const { return m_modelsPerGroup; }
    bool UseCurrentFrame() const { return m_useCurrentFrame; }
    int32_t GetDetectionsPerFrame() const { return m_detectionsPerFrame; }
    void SetDetectionsPerFrame(int32_t count) { m_detectionsPerFrame = count; }
    // The frame area the last pass searched.
    const cv::Rect& GetSearchWindow() const { return m_searchWindow; }

    int32_t GetResultCount() const { return int32_t(m_results.size()); }
    // The group (or model) of the k-th result, -1 past the end.
    int32_t GetResultGroup(int32_t k) const;
    int32_t GetResultModel(int32_t k) const;
    // The group with the most inliers (then the most votes) when the pass tried
    // every group, else the first result's; -1 without results.
    int32_t GetBestGroup() const;
    bool IsGroupDetected(int32_t group) const;

    // A group's recogniser, null for a bad index or a group that failed to build.
    pymGroupRecognizer* GetRecognizer(int32_t group) const;
    int32_t GetRecognizedModel(int32_t group) const;
    bool GetPose(int32_t group, double R[9], double t[3]) const;
    zeDOZ_Keyframe* GetModelKeyframe(int32_t group, int32_t model) const;
    // The model of global index group x models per group + model; null out of range.
    zeDOZ_Keyframe* GetModel(int32_t index) const;
    // The group's inlier marks (and only its own) written into the frame's points of the last pass.
    void ApplyInliers(int32_t group);

    // On only for a group with a recogniser; false otherwise.
    bool ActivateGroup(int32_t group);
    void DeactivateGroup(int32_t group);
    bool IsGroupActive(int32_t group) const;
    void ActivateObjectInGroup(int32_t group, int32_t model);
    void DeactivateObjectInGroup(int32_t group, int32_t model);
    // Every group with a recogniser on, with all its models.
    void ActivateAll();
    void DeactivateAll();

    // Writes each group's ferns as prefix + "." + g + ".bin". A group whose
    // prefix + "fernsgroup" + g + "_ferns.bin" exists is skipped unless forced;
    // a group trained at start forces itself and every later group. Nothing
    // is written into an archive.
    void SaveFernsGroups(const std::wstring& prefix, bool force);
    // Each group's ferns from the files SaveFernsGroups writes for the prefix;
    // the number of groups that took theirs.
    int32_t LoadFernsGroups(const std::wstring& prefix);

    // Deletes the recognisers and empties the manager.
    void Release();

private:
    enum class Step { StackEmpty, Decided, Continue };

    pymMatchObservationSet* windowObservations(const cv::Mat& frame, pymMatchObservationSet* observations);
    Step detectStep();
    // The search stack and the results after the group list changed.
    void groupsChanged();
    bool validGroup(int32_t group, const char* operation) const;

    RecognizerFactory m_factory;
    std::vector<std::unique_ptr<pymGroupRecognizer>> m_groups;
    std::vector<uint8_t> m_active;
    std::vector<uint8_t> m_detected;
    std::vector<pymGroupDetection> m_results;
    zecDetectionSearchStack m_stack;
    zecCroppedSubWindows m_subWindows;

    int32_t m_searchMode = kDefaultSearchMode;
    int32_t m_detectionsPerFrame = 5;
    int32_t m_modelsPerGroup = 1;
    int32_t m_subWindowMargin = 30;
    bool m_useCurrentFrame = false;
    bool m_croppedSubWindow = false;
    bool m_verbose = false;

    // The pass in progress.
    bool m_stopAtFirst = false;
    const cv::Mat* m_frame = nullptr;
    const zecPyramidLevels* m_pyramid = nullptr;
    pymMatchObservationSet* m_observations = nullptr;
    bool m_show = false;
    cv::Rect m_searchWindow;
    // The frame's points inside the sub-window, each linked to its frame point.
    std::unique_ptr<pymMatchObservationSet> m_windowObservations;
};

}  // namespace ZE
