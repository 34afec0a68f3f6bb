/*
 * Turns a search mode into a stack of object indices: m_entries holds them and m_height counts the
 * slots in use. Reset sizes the stack and comes first; Fill copies the last results and picks one
 * filler by mode, and Pop then takes entries from the top. Each filler places an object at most
 * once, which is why m_count slots are enough. The sub-windows at the end share nothing with the
 * stack and keep just a counter of their own.
 */
#include "Tracker/DOZ/Tracker/ObjectDetection/zeDetectionSearchStack.h"

#include <algorithm>

#include "Tracker/DOZ/Common/zeNoIndex.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zeDetectionStatistics.h"

namespace ZE {

int32_t zeDetectionSearchModeOf(const std::string& text) {
    // The position in this table is the mode, so the order must match zeDetectionSearchMode:
    // "DETECT_ALL" stands at 4, which is ZE_SEARCH_ALL.
    static const char* const kTexts[] = {"DECLAR_ORDER",       "PREVIOUS_THEN_DECLAR_ORDER", "ONE_DETECTION_BY_TRAME",
                                         "N_DETECTIONS_BY_TRAME", "DETECT_ALL",             "STATISTICS_BASED",
                                         "CALLBACK_BASED"};
    for (int32_t mode = 0; mode < int32_t(std::size(kTexts)); ++mode)
        if (text == kTexts[mode]) return mode;
    return kNoIndex;
}

void zecDetectionSearchStack::Reset(int32_t objectCount) {
    m_count = std::max(objectCount, 0);
    m_entries.assign(size_t(m_count), -1);
    m_previousResults.clear();
    m_previousResults.reserve(size_t(m_count));
    m_height = 0;
    m_cursor = -1;
}

bool zecDetectionSearchStack::Pop(int32_t& object) {
    if (m_height == 0) return false;
    object = m_entries[size_t(--m_height)];
    return true;
}

bool zecDetectionSearchStack::placed(int32_t object) const {
    // Looks below m_height alone, because the slots above still hold entries of earlier fills.
    return std::find(m_entries.begin(), m_entries.begin() + m_height, object) != m_entries.begin() + m_height;
}

void zecDetectionSearchStack::fill(int32_t mode, const zesInputs& inputs, int32_t& perFrame) {
    m_height = 0;
    const std::vector<uint8_t>& active = *inputs.active;
    switch (mode) {
    case ZE_SEARCH_PREVIOUS_THEN_DECLARATION:
        fillPrevious(inputs);
        break;
    case ZE_SEARCH_ONE_BY_FRAME:
        fillRotating(active, 1);
        break;
    case ZE_SEARCH_N_BY_FRAME:
        // Besides telling the caller, the cap keeps the cursor in range: cursor + count is then at
        // most 2 * m_count - 1, and the single subtraction in fillRotating brings it back.
        perFrame = std::min(perFrame, m_count);
        fillRotating(active, perFrame);
        break;
    case ZE_SEARCH_STATISTICS:
        if (inputs.statistics != nullptr) {
            fillStatistics(active, *inputs.statistics);
            break;
        }
        fillDeclaration(active);
        break;
    case ZE_SEARCH_PROVIDER:
        if (inputs.provider != nullptr && *inputs.provider) {
            fillProvider(active, *inputs.provider);
            break;
        }
        fillDeclaration(active);
        break;
    default:  // declaration order, all objects, unknown modes
        fillDeclaration(active);
        break;
    }
}

// Pushes from the last object down, so that object 0 ends on top: three active objects go in as 2,
// 1, 0 and come off as 0, 1, 2. The flags are read unchecked and must cover m_count objects.
void zecDetectionSearchStack::fillDeclaration(const std::vector<uint8_t>& active) {
    for (int32_t i = m_count - 1; i >= 0; --i)
        if (active[size_t(i)]) push(i);
}

// Objects not found last time go to the bottom, the found ones above them in the order of their
// results. With four active objects and results 2, 0, the pushes are 3, 1, 0, 2, and Pop gives 2,
// 0, 1, 3.
void zecDetectionSearchStack::fillPrevious(const zesInputs& inputs) {
    const std::vector<uint8_t>& active = *inputs.active;
    for (int32_t i = m_count - 1; i >= 0; --i)
        if (active[size_t(i)] && !(*inputs.previousDetected)[size_t(i)]) push(i);
    // The indices come from the caller's results, hence the range check. An object named twice
    // keeps the place of its last result, which this reverse walk meets first.
    for (auto it = m_previousResults.rbegin(); it != m_previousResults.rend(); ++it)
        if (*it >= 0 && *it < m_count && active[size_t(*it)] && !placed(*it)) push(*it);
}

int32_t zecDetectionSearchStack::nextActive(const std::vector<uint8_t>& active, int32_t from, int32_t steps,
                                            int32_t& taken) const {
    int32_t object = from;
    // Tests `from` itself and then up to `steps` more objects; `taken` tells how many steps the
    // found one lies on.
    for (taken = 0; taken <= steps; ++taken, object = (object + 1) % m_count)
        if (active[size_t(object)]) return object;
    return kNoIndex;
}

// The cursor moves on by `count`; the entries follow it one by one past
// inactive objects, and never come round to the first entry again.
void zecDetectionSearchStack::fillRotating(const std::vector<uint8_t>& active, int32_t count) {
    // Example: 5 objects, 1 inactive, cursor -1, count 2. The start is 1, the first active object
    // from there is 2, and 3 follows; the cursor stays at 2. The next fill starts at 4 and places
    // 4 and 0.
    if (m_count == 0 || count <= 0) return;
    int32_t start = m_cursor + count;
    if (start >= m_count) start -= m_count;
    int32_t taken = 0;
    const int32_t first = nextActive(active, start, m_count - 1, taken);
    if (first < 0) return;
    m_cursor = first;
    push(first);
    // `distance`: how far the last entry lies after the first one.
    int32_t object = first, distance = 0;
    while (m_height < count) {
        // Objects of the ring not yet looked at. With 4 objects, first 2 and last entry 0, the
        // distance is 2 and one object is left, so the search tests object 1 and stops short of 2.
        const int32_t remaining = m_count - 1 - distance;
        if (remaining <= 0) break;
        const int32_t next = nextActive(active, (object + 1) % m_count, remaining - 1, taken);
        if (next < 0) break;
        distance += taken + 1;
        object = next;
        push(object);
    }
}

void zecDetectionSearchStack::fillStatistics(const std::vector<uint8_t>& active,
                                             const zecDetectionStatistics& statistics) {
    // The record may cover fewer objects than the stack; those beyond it count as 0.
    const auto counter = [&](int32_t object) {
        return object < statistics.GetObjectCount() ? statistics.GetCounter(object) : 0;
    };
    // Descending counters; a new entry goes behind those with an equal or larger one.
    for (int32_t i = 0; i < m_count; ++i) {
        if (!active[size_t(i)]) continue;
        int32_t at = m_height;
        // Insertion sort in place. Counters 5, 9, 5 give the slots 1, 0, 2: object 1 moves below
        // 0, and 2 stays behind its equal. Pop starts at the other end, with object 2.
        while (at > 0 && counter(m_entries[size_t(at - 1)]) < counter(i)) {
            m_entries[size_t(at)] = m_entries[size_t(at - 1)];
            --at;
        }
        m_entries[size_t(at)] = i;
        ++m_height;
    }
}

void zecDetectionSearchStack::fillProvider(const std::vector<uint8_t>& active,
                                           const zeDetectionOrderProvider& provider) {
    // A provider repeating itself is cut short: every object can be named a few times at most.
    const int32_t maxCalls = 4 * m_count + 1;
    int32_t provided = 0;
    for (int32_t call = 0; call < maxCalls && provided < m_count; ++call) {
        const int32_t object = provider(call == 0);
        if (object < 0 || object >= m_count) break;
        if (!active[size_t(object)]) continue;
        if (std::find(m_entries.end() - provided, m_entries.end(), object) != m_entries.end()) continue;
        // Filled from the last slot down, which reverses the order without knowing its length.
        // With 4 objects and the answers 2, 0, -1, slots 3 and 2 get 2 and 0; after the copy
        // below, Pop gives 2, then 0.
        m_entries[size_t(m_count - 1 - provided)] = object;
        ++provided;
    }
    // Moved to the bottom: the first provided ends on top.
    std::copy(m_entries.end() - provided, m_entries.end(), m_entries.begin());
    m_height = provided;
}

// The height test sees the margin already lowered by the width. In a 640 x 480 frame, 400 becomes
// 300 and then 220. In a tiny frame, half less 20 is negative, and the last line makes it 0.
int32_t zecCroppedSubWindows::ClampMargin(int32_t margin, cv::Size frame) {
    margin = std::max(margin, 0);
    if (margin > frame.width / 2 - 1) margin = frame.width / 2 - 20;
    if (margin > frame.height / 2 - 1) margin = frame.height / 2 - 20;
    return std::max(margin, 0);
}

// Takes the margin as it is; Next clamps it first. For 640 x 480 and margin 20, window 4 starts at
// (300, 220) and ends 20 pixels from the right and bottom edges. Any index outside 1 to 4 gives
// the centred window.
cv::Rect zecCroppedSubWindows::Window(int32_t index, cv::Size frame, int32_t margin) {
    const int32_t w = frame.width / 2, h = frame.height / 2;
    switch (index) {
    case 1:
        return cv::Rect(margin, margin, w, h);
    case 2:
        return cv::Rect(w - margin, margin, w, h);
    case 3:
        return cv::Rect(margin, h - margin, w, h);
    case 4:
        return cv::Rect(w - margin, h - margin, w, h);
    default:
        return cv::Rect(w - w / 2, h - h / 2, w, h);
    }
}

cv::Rect zecCroppedSubWindows::Next(cv::Size frame, int32_t margin) {
    const cv::Rect window = Window(m_counter, frame, ClampMargin(margin, frame));
    m_counter = (m_counter + 1) % kWindows;
    return window;
}

}  // namespace ZE
