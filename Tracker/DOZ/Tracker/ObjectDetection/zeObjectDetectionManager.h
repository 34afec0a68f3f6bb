#pragma once
// The automatic initialisation of one tracked object of the full tracker: a
// registry of object kinds (a tag such as "[PLANE]" with a parameter factory
// and a detector factory), one detector per object of the target, and
// detection passes over camera frames. A pass tries the objects that its
// search mode chooses, keeps the detections with their qualities, and the best
// object's pose and keyframe rendering are then handed out.
//
// Threads: the manager belongs to the calling (tracker) thread. Asked for
// workers, it runs a pass's detectors on them too; each worker knows its slot
// from its start, waits for a pass on its own event, and is stopped and joined
// by the destructor. During a pass the trial stack and the results each have
// their lock, never held across a detector call nor together.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/Config/zeCameraParameters.h"
#include "Tracker/DOZ/Config/zeDetecParams.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zeDetectionSearchStack.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zeDetectionStatistics.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zeObjectDetector.h"

namespace ZE {

class zecTargetConfig;
struct zesAutoInitializationKeys;

struct zesDetectionResult {
    int32_t object;
    double quality;
};

class zecObjectDetectionManager {
public:
    // The record of object `object` of the target with the kind's named values; null for none.
    using ParameterFactory =
        std::function<std::unique_ptr<zecDetecParams>(const zecTargetConfig& target, int32_t object,
                                                      const zeNamedDetecParams& named)>;
    using DetectorFactory = std::function<std::unique_ptr<zecObjectDetector>()>;

    // A detection of at most this quality does not end a pass that analyses qualities.
    static constexpr double kGoodQuality = 20.0;
    static constexpr int32_t kDefaultSearchMode = ZE_SEARCH_ONE_BY_FRAME;

    // requestedWorkers above 1 asks for that many runners of a pass, the calling
    // thread included, at most one per processor.
    explicit zecObjectDetectionManager(int32_t requestedWorkers = 0);
    // Stops and joins the workers, writes the statistics.
    ~zecObjectDetectionManager();
    zecObjectDetectionManager(const zecObjectDetectionManager&) = delete;
    zecObjectDetectionManager& operator=(const zecObjectDetectionManager&) = delete;

    // The kind index; a known tag keeps its index and takes the new factories.
    int32_t RegisterObject(const std::string& tag, ParameterFactory parameters, DetectorFactory detectors);
    // A named value of the kind, overwritten in place when known; its position.
    template <typename T>
    int32_t RegisterObjectDefaultParameters(int32_t kind, const std::string& name, T value) {
        return registerDefault(kind, name, zecDetecParamValue(value));
    }
    // -1 when no kind has the tag.
    int32_t FindObjectKind(const std::string& tag) const;

    // The search settings of the target's "AUTO_INITIALIZATION" section.
    void Configure(const zesAutoInitializationKeys& keys);
    // "DECLAR_ORDER" 0, "PREVIOUS_THEN_DECLAR_ORDER" 1, "ONE_DETECTION_BY_TRAME" 2,
    // "N_DETECTIONS_BY_TRAME" 3, "DETECT_ALL" 4, "STATISTICS_BASED" 5 and
    // "CALLBACK_BASED" 6 when an order provider is installed; every other text 0.
    void SetSearchMode(const std::string& text);
    int32_t GetSearchMode() const { return m_searchMode; }
    // Without a provider a manager in mode 6 goes back to mode 0.
    void SetOrderProvider(zeDetectionOrderProvider provider);
    void SetVerbose(bool on) { m_verbose = on; }
    void SetUseCurrentFrame(bool on) { m_useCurrentFrame = on; }
    bool UseCurrentFrame() const { return m_useCurrentFrame; }
    void SetDetectionsPerFrame(int32_t count) { m_detectionsPerFrame = count; }
    int32_t GetDetectionsPerFrame() const { return m_detectionsPerFrame; }
    void SetCroppedSubWindow(bool on) { m_croppedSubWindow = on; }
    void SetSubWindowMargin(int32_t margin) { m_subWindowMargin = margin; }
    int32_t GetSubWindowMargin() const { return m_subWindowMargin; }
    // Negative: every object.
    void SetMaxObjects(int32_t count) { m_maxObjects = count; }
    void setInstanceId(int32_t id) { m_instanceId = id; }
    int32_t GetInstanceId() const { return m_instanceId; }
    int32_t GetWorkerCount() const { return int32_t(m_workers.size()); }

    // The parameter records of the target's objects: planar targets one per
    // automatic-initialisation keyframe ("[PLANE]"), face targets one ("[FACE]").
    void DefineObjects(const zecTargetConfig& target);
    // Keeps the first record only.
    void KeepFirstObjectDefinition();
    // Creates and loads the detectors; an object whose detector fails stays inactive.
    void Initialize(const zesScaledCameraParameters& camera, const std::wstring& modelFolder);
    // The folder the detectors were loaded from.
    const std::wstring& GetModelFolder() const { return m_modelFolder; }

    int32_t GetObjectCount() const { return int32_t(m_objects.size()); }
    // i when the object has a detector (then active), else -1.
    int32_t ActivateObject(int32_t i);
    void DesactivateObject(int32_t i) { m_active[size_t(i)] = 0; }
    void ActivateAllDetectors();
    void DeactivateAllDetectors();
    bool IsObjectActive(int32_t i) const { return m_active[size_t(i)] != 0; }

    // One pass over the grey frame; the mask (255 searched) may be null.
    // Nothing happens before Initialize.
    void Detect(const cv::Mat& frame, bool stopAtFirst, bool qualityAnalysis, const cv::Mat* mask);
    int32_t GetResultCount() const { return int32_t(m_results.size()); }
    const zesDetectionResult& GetResult(int32_t k) const { return m_results[size_t(k)]; }
    // The object of the k-th detection, -1 past the end.
    int32_t GetDetectedObject(int32_t k) const;
    // The best detection's object (the first one unless the pass tried every
    // candidate), -1 when nothing was found.
    int32_t GetBestObject() const;
    bool isObjectDetected(int32_t i) const { return m_detected[size_t(i)] != 0; }
    int32_t GetImageId() const { return m_imageId; }
    // The frame area the last pass searched.
    const cv::Rect& GetSearchWindow() const { return m_searchWindow; }

    // The pose of the k-th detection into the manager's rotation and
    // translation; centred, the translation's x and y become 0.
    bool GetObjectPose(int32_t k, bool centre);
    // As GetObjectPose, then the keyframe drawn at the pose into the work image.
    bool GetObjectPoseAndRender(int32_t k, bool centre);
    const double* GetRotation() const { return m_rotation; }
    const double* GetTranslation() const { return m_translation; }
    const cv::Mat& GetWorkImage() const { return m_workImage; }

    zecObjectDetector* getObject(int32_t i) const { return m_objects[size_t(i)].detector.get(); }
    int32_t getObjectKind(int32_t i) const { return m_objects[size_t(i)].kind; }
    // -1 when no detector has that name.
    int32_t FindObjectByName(const std::wstring& name) const;
    // The words of the file that are registered tags; 0 when it cannot be read.
    int32_t CountKnownObjectNames(const std::wstring& file) const;
    int32_t GetFirstObjectFeatures(std::vector<int32_t>& features) const;
    const zecDetectionStatistics* GetStatistics() const { return m_statistics.get(); }

    // The camera of the manager and of every detector.
    void SetCamera(const zesScaledCameraParameters& camera);
    // Each detector's model as "<folder>/<name>_model.jpg.classifier"; nothing in an archive.
    void SaveClassifiers(const std::wstring& folder, bool flag);
    // Each detector's model from "<folder>/<name>_model.jpg.classifier" when the
    // folder exists; the number of detectors that took one.
    int32_t LoadModels(const std::wstring& folder);

private:
    struct zesObjectKind {
        std::string tag;
        ParameterFactory parameters;
        DetectorFactory detectors;
        zeNamedDetecParams defaults;
    };
    struct zesObject {
        int32_t kind = -1;
        std::unique_ptr<zecDetecParams> params;
        std::unique_ptr<zecObjectDetector> detector;
    };
    enum class Step { StackEmpty, Decided, Continue };
    struct Worker;

    int32_t registerDefault(int32_t kind, const std::string& name, const zecDetecParamValue& value);
    void createObjectParameters(const zecTargetConfig& target);
    void createObjects(const std::wstring& modelFolder);
    void updateCamera(const zesScaledCameraParameters& camera);
    void fillStack();
    // The mask of this pass: the caller's within the sub-window, 0 outside.
    const cv::Mat* windowMask(const cv::Mat& frame, const cv::Mat* mask);
    Step detectStep();
    void runSteps();
    void workerLoop(Worker& worker);

    std::vector<zesObjectKind> m_kinds;
    std::vector<zesObject> m_objects;
    std::vector<uint8_t> m_active;
    std::vector<uint8_t> m_detected;
    std::vector<zesDetectionResult> m_results;

    zecDetectionSearchStack m_stack;
    zecCroppedSubWindows m_subWindows;
    zeDetectionOrderProvider m_orderProvider;
    std::mutex m_stackLock;
    std::mutex m_resultLock;

    // The pass in progress.
    const cv::Mat* m_frame = nullptr;
    const cv::Mat* m_mask = nullptr;
    bool m_stopAtFirst = false;
    bool m_qualityAnalysis = false;
    bool m_goodDetectionFound = false;
    std::atomic<bool> m_decided{false};
    cv::Rect m_searchWindow;
    cv::Mat m_windowMask;

    int32_t m_searchMode = kDefaultSearchMode;
    int32_t m_detectionsPerFrame = 5;
    bool m_useCurrentFrame = false;
    bool m_croppedSubWindow = false;
    int32_t m_subWindowMargin = 30;
    int32_t m_maxObjects = -1;
    bool m_verbose = false;

    double m_rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double m_translation[3] = {0, 0, 0};
    cv::Mat m_workImage;
    zesScaledCameraParameters m_camera;
    std::unique_ptr<zecDetectionStatistics> m_statistics;
    int32_t m_instanceId;
    std::wstring m_modelFolder;
    int32_t m_imageId = -1;

    // Workers: each waits on its event for a pass; the pass waits until none runs.
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::mutex m_passLock;
    std::condition_variable m_passDone;
    int32_t m_runningWorkers = 0;
    std::atomic<bool> m_stop{false};
};

}  // namespace ZE
