#pragma once
// How often each object of a detection manager ended a detection pass. The
// counters accumulate over runs: they are read from a text file when the
// record is made and written back by Save, one decimal counter per line in
// object order.

#include <cstdint>
#include <string>
#include <vector>

namespace ZE {

class zecDetectionStatistics {
public:
    // A file larger than this is no statistics file.
    static constexpr uint64_t kMaxFileSize = 1u << 20;

    // The file name a detection manager of that instance id keeps its counters
    // in, in the current folder.
    static std::wstring FileNameFor(int32_t instanceId);

    // Every counter 0, no file.
    explicit zecDetectionStatistics(int32_t objectCount);
    // The counters from the file when it holds white-space separated decimal
    // counters: the first object-count of them, missing ones 0. A missing file
    // leaves every counter 0; a file holding anything else (a word, a negative
    // or too large number, or more than kMaxFileSize bytes) is logged and
    // leaves every counter 0 too.
    zecDetectionStatistics(int32_t objectCount, const std::wstring& fileName);

    // One more pass ended by that object; an index outside the objects does nothing.
    void Count(int32_t object);
    // Writes every counter, "%d\n" each, to the file; false (logged) when it
    // cannot be written. A record without a file writes nothing (true).
    bool Save() const;

    int32_t GetObjectCount() const { return int32_t(m_counters.size()); }
    int64_t GetTotal() const { return m_total; }
    int32_t GetCounter(int32_t object) const { return m_counters[size_t(object)]; }
    const std::vector<int32_t>& GetCounters() const { return m_counters; }
    const std::wstring& GetFileName() const { return m_fileName; }

private:
    void read();
    // False when the text holds anything but counters.
    bool parse(const std::string& text);

    std::vector<int32_t> m_counters;
    int64_t m_total = 0;
    std::wstring m_fileName;
};

}  // namespace ZE
