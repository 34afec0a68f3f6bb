#pragma once
// Decides, for one tracked object of the full tracker, which declared area of
// the keyframe in use the user points at. It holds one pointing detector per
// keyframe that carries areas, gates every frame by the pose (depth, facing
// angles, movement of the projected origin), runs the detector of the
// keyframe in use and filters its answers over a history of frames.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/Tracker/zeDOZ_PointingDetection.h"

namespace ZE {

class pymProjectivePose;
class zecTrackingContext;

class zeDOZ_PointingDetectionManager {
public:
    // Area indexes the histogram counts (0 to 29).
    static constexpr int32_t kHistogramSize = 30;
    static constexpr const char* kDebugWindow = "Current Rendered Image";

    // The pose gates of one detector.
    struct Gate {
        int32_t maxMove = 10;      // pixels of the projected origin between two frames
        double maxZ = 10000.0;     // translation z
        double yaw = 125.0;        // degrees: the first angle's magnitude must reach it
        double pitch = 55.0;       // degrees: the second angle's magnitude must not pass it
    };

    zeDOZ_PointingDetectionManager();
    ~zeDOZ_PointingDetectionManager();
    zeDOZ_PointingDetectionManager(const zeDOZ_PointingDetectionManager&) = delete;
    zeDOZ_PointingDetectionManager& operator=(const zeDOZ_PointingDetectionManager&) = delete;

    // The target's POINTING_DETECTION keys and plane size; when enabled one
    // detector per pointing keyframe, for frames of that camera. False, with
    // an error in the log, for a target index outside the list.
    bool Configure(const zecTrackingContext& context, int32_t target, const zesCameraBaseParameters& camera);
    // One frame: the detector of that keyframe (KEYFRAMEMANAGER index) runs when
    // tracked, and its answer (or -1) goes through the time filter.
    void Update(int32_t keyframeIndex, bool tracked, const pymProjectivePose& pose, const cv::Mat& frame);

    // The detector's answer for the frame when the pose passes its gates, else -1.
    int32_t Detect(int32_t n, const cv::Mat& frame, const pymProjectivePose& pose, int32_t mode);
    // Whether the pose passes detector n's gates; the projected origin and
    // translation are kept for the next frame's movement.
    bool AcceptPose(const pymProjectivePose& pose, int32_t n);
    // The answer appended to the history, then the filtered area or -1.
    int32_t FilterAnswer(int32_t area);

    bool IsEnabled() const { return m_enabled; }
    int32_t GetPointedArea() const { return m_pointedArea; }
    // The detector position in use, -1 when none.
    int32_t GetDetectorInUse() const { return m_inUse; }
    // Every pointed area of the detector in use.
    void GetActiveAreas(const std::function<void(int32_t area, const std::string& name)>& collector) const;

    // Detectors.
    int32_t GetAreaCount() const { return int32_t(m_detectors.size()); }
    // Detector n for a new camera; false (logged) for a bad n.
    bool RefreshArea(int32_t n, const zesCameraBaseParameters& camera);
    // The first area of detector n whose rectangle strictly holds the point, else -1.
    int32_t FindAreaAt(double u, double v, int32_t n) const;
    void ClearDetectors();
    const Gate* GetGate(int32_t n) const;
    zecDOZ_PointingDetection* GetDetector(int32_t n) const;

    // Areas of detector n. Bad indexes are logged errors: getters give 0, -1 or
    // an empty text, setters and the removal do nothing and give false.
    int32_t GetDetectorAreaCount(int32_t n) const;
    int32_t GetAreaLeft(int32_t n, int32_t i) const;
    int32_t GetAreaTop(int32_t n, int32_t i) const;
    int32_t GetAreaWidth(int32_t n, int32_t i) const;
    int32_t GetAreaHeight(int32_t n, int32_t i) const;
    std::string GetAreaName(int32_t n, int32_t i) const;
    std::wstring GetKeyframeName(int32_t n) const;
    int32_t GetKeyframeIndex(int32_t n) const;
    bool RemoveArea(int32_t n, int32_t i);
    bool SetAreaSearchWindow(int32_t n, int32_t i, int32_t value);
    bool SetAreaDecisionWindow(int32_t n, int32_t i, int32_t value);
    bool SetAreaSearchRange(int32_t n, int32_t i, int32_t value);
    bool SetAreaSearchThreshold(int32_t n, int32_t i, double value);
    bool SetAreaDecisionThreshold(int32_t n, int32_t i, double value);
    bool SetAreaQualityLevel(int32_t n, int32_t i, double value);
    bool SetAreaMinDistance(int32_t n, int32_t i, double value);
    bool SetAreaDetectionThreshold(int32_t n, int32_t i, double value);

    // History of answers, newest last; bad k: logged error, -1 or false.
    int32_t GetHistorySize() const { return int32_t(m_history.size()); }
    int32_t GetHistoryValue(int32_t k) const;
    bool SetHistoryValue(int32_t k, int32_t value);
    const std::vector<int32_t>& GetHistogram() const { return m_histogram; }

    // Filter settings (the POINTING_DETECTION keys); the history restarts at
    // that size (at least 1), all -1.
    void SetFilter(int32_t bufferSize, int32_t sameMin, int32_t sameConsecutive, int32_t negative);

private:
    bool validDetector(int32_t n, const char* operation) const;
    zecDOZ_AreaDescriptor* area(int32_t n, int32_t i, const char* operation) const;
    // Changes the tuning of area i of detector n and rebuilds its points.
    template <typename Change>
    bool retune(int32_t n, int32_t i, const char* operation, Change change);
    void resetHistory(int32_t size);

    bool m_enabled = false;
    std::wstring m_parameterFile = L"Default.od";
    bool m_debug = false;
    int32_t m_bufferSize = 30;
    int32_t m_sameMin = 22;
    int32_t m_sameConsecutive = 8;
    int32_t m_negative = 1;
    bool m_useGpu = false;
    int32_t m_searchMode = 0;
    std::vector<std::unique_ptr<zecDOZ_PointingDetection>> m_detectors;
    int32_t m_pointedArea = -1;
    int32_t m_inUse = -1;
    double m_planeWidth = 10.0, m_planeHeight = 10.0;
    std::vector<int32_t> m_history;
    std::vector<int32_t> m_histogram;
    double m_previousOrigin[2] = {0.0, 0.0};
    bool m_hasPreviousOrigin = false;  // no movement is measured on the first gated frame
    std::vector<Gate> m_gates;
};

}  // namespace ZE
