#pragma once
// Which objects a detection pass tries, and in what order: the trial stack a
// pass pops from its top (the entry pushed last is tried first), filled by a
// search mode from the active flags, the previous pass and the detection
// statistics. The rotating modes keep a cursor from pass to pass, so a search
// spread over several frames continues where the last frame stopped. Also the
// rotation of cropped sub-windows, which spreads a search of the whole frame
// over five frames.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace ZE {

class zecDetectionStatistics;

enum zeDetectionSearchMode : int32_t {
    ZE_SEARCH_DECLARATION_ORDER = 0,
    ZE_SEARCH_PREVIOUS_THEN_DECLARATION = 1,
    ZE_SEARCH_ONE_BY_FRAME = 2,
    ZE_SEARCH_N_BY_FRAME = 3,
    ZE_SEARCH_ALL = 4,
    ZE_SEARCH_STATISTICS = 5,
    ZE_SEARCH_PROVIDER = 6,
};

// The object indices in the order to try, first call with true, then false;
// an index outside the objects ends the order.
using zeDetectionOrderProvider = std::function<int32_t(bool first)>;

// The mode of a configuration text: "DECLAR_ORDER", "PREVIOUS_THEN_DECLAR_ORDER",
// "ONE_DETECTION_BY_TRAME", "N_DETECTIONS_BY_TRAME", "DETECT_ALL",
// "STATISTICS_BASED", "CALLBACK_BASED" (exact); -1 for any other text.
int32_t zeDetectionSearchModeOf(const std::string& text);

class zecDetectionSearchStack {
public:
    // Room for that many objects; the cursor starts before the first.
    void Reset(int32_t objectCount);
    int32_t GetObjectCount() const { return m_count; }

    // What a fill reads of the objects and of the pass that ends.
    struct zesInputs {
        const std::vector<uint8_t>* active = nullptr;
        const std::vector<uint8_t>* previousDetected = nullptr;  // the found flags
        const zecDetectionStatistics* statistics = nullptr;      // mode 5
        const zeDetectionOrderProvider* provider = nullptr;      // mode 6
    };
    // Refills the stack by the mode for the next pass; only active objects are
    // placed. `previousResults` are the results of the pass that ends, in
    // their order, each naming the object it found in its member `object`.
    // Mode 3 lowers perFrame to the object count when larger. A mode 6
    // without a provider and an unknown mode fill as mode 0.
    template <class Result>
    void Fill(int32_t mode, const zesInputs& inputs, const std::vector<Result>& previousResults,
              int32_t Result::*object, int32_t& perFrame) {
        m_previousResults.clear();
        for (const Result& result : previousResults) m_previousResults.push_back(result.*object);
        fill(mode, inputs, perFrame);
    }

    // The top entry, taken off; false when the stack is empty.
    bool Pop(int32_t& object);
    int32_t Height() const { return m_height; }

private:
    void fill(int32_t mode, const zesInputs& inputs, int32_t& perFrame);
    void push(int32_t object) { m_entries[size_t(m_height++)] = object; }
    bool placed(int32_t object) const;
    void fillDeclaration(const std::vector<uint8_t>& active);
    void fillPrevious(const zesInputs& inputs);
    // The first active object at most `steps` steps on from `from` (wrapping), or -1.
    int32_t nextActive(const std::vector<uint8_t>& active, int32_t from, int32_t steps, int32_t& taken) const;
    void fillRotating(const std::vector<uint8_t>& active, int32_t count);
    void fillStatistics(const std::vector<uint8_t>& active, const zecDetectionStatistics& statistics);
    void fillProvider(const std::vector<uint8_t>& active, const zeDetectionOrderProvider& provider);

    std::vector<int32_t> m_entries;
    std::vector<int32_t> m_previousResults;  // the objects found by the pass that ends
    int32_t m_height = 0;
    int32_t m_count = 0;
    int32_t m_cursor = -1;
};

// Half-size windows of the frame, one per pass in turn: the centred one, then
// the four at the margin from each corner.
class zecCroppedSubWindows {
public:
    static constexpr int32_t kWindows = 5;

    // The margin kept inside the frame: not below 0; above half the width (or
    // height) less one it becomes that half less 20, and never below 0.
    static int32_t ClampMargin(int32_t margin, cv::Size frame);
    // Window `index` (0 ... 4) of a frame with that margin.
    static cv::Rect Window(int32_t index, cv::Size frame, int32_t margin);

    // The window of the next pass; the counter moves on (4 wraps to 0).
    cv::Rect Next(cv::Size frame, int32_t margin);

private:
    int32_t m_counter = 0;
};

}  // namespace ZE
