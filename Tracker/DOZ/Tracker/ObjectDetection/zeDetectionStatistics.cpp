/*
 * Counts detections per object and carries the counts from run to run in a text file. The
 * constructor with a file name sizes the counters before read and parse fill them; Count raises
 * them, and Save writes them in a form that parse accepts. m_total is kept equal to the sum of the
 * counters.
 */
#include "Tracker/DOZ/Tracker/ObjectDetection/zeDetectionStatistics.h"

#include <cctype>
#include <cstdio>
#include <limits>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/System/zeFile.h"

namespace ZE {

std::wstring zecDetectionStatistics::FileNameFor(int32_t instanceId) {
    return L"DetectionStatisitcs" + std::to_wstring(instanceId);
}

zecDetectionStatistics::zecDetectionStatistics(int32_t objectCount)
    : m_counters(size_t(objectCount > 0 ? objectCount : 0), 0) {}

zecDetectionStatistics::zecDetectionStatistics(int32_t objectCount, const std::wstring& fileName)
    : zecDetectionStatistics(objectCount) {
    m_fileName = fileName;
    read();
}

void zecDetectionStatistics::Count(int32_t object) {
    if (object < 0 || object >= GetObjectCount()) return;
    int32_t& counter = m_counters[size_t(object)];
    // A full counter stays where it is and leaves the total alone too, so the sum still holds.
    if (counter == std::numeric_limits<int32_t>::max()) return;
    ++counter;
    ++m_total;
}

bool zecDetectionStatistics::Save() const {
    if (m_fileName.empty()) return true;
    std::string text;
    for (int32_t counter : m_counters) text += std::to_string(counter) + "\n";
    if (writeStringToFile(m_fileName, text, false) != 0) {
        ZE_LOG_ERROR("Detection statistics: cannot write %s", wideToUtf8(m_fileName).c_str());
        return false;
    }
    return true;
}

void zecDetectionStatistics::read() {
    // No file is the normal first run, so nothing is logged.
    if (!isFile(m_fileName)) return;
    uint64_t size = 0;
    std::string text;
    const bool readable =
        getFileSize(m_fileName, &size) == 0 && size <= kMaxFileSize && readFileToString(m_fileName, text, false) == 0;
    if (readable && parse(text)) return;
    // parse may have stored some counters before it failed: "12 x" sets the first to 12. Both
    // counters and total go back to 0.
    m_counters.assign(m_counters.size(), 0);
    m_total = 0;
    ZE_LOG_ERROR("Detection statistics: %s holds no counters; every counter starts at 0",
                 wideToUtf8(m_fileName).c_str());
}

bool zecDetectionStatistics::parse(const std::string& text) {
    size_t at = 0;
    // Reading ends with the last counter, so later text is not looked at: with two objects, "7 8
    // x" is accepted.
    for (int32_t& counter : m_counters) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        if (at == text.size()) return true;
        int64_t value = 0;
        const size_t start = at;
        for (; at < text.size() && !std::isspace(static_cast<unsigned char>(text[at])); ++at) {
            if (!std::isdigit(static_cast<unsigned char>(text[at]))) return false;
            value = value * 10 + (text[at] - '0');
            // Tested after each digit, so the 64-bit value cannot overflow however long the number
            // is.
            if (value > std::numeric_limits<int32_t>::max()) return false;
        }
        if (at == start) return false;
        counter = int32_t(value);
        m_total += value;
    }
    return true;
}

}  // namespace ZE
