#pragma once
// One named timer of the tracker: the milliseconds of all Start/Stop intervals
// between two NextSample calls make one sample. The samples of a 4000-sample
// history are written to a text stream in one block, one line a sample with the
// average of the positive samples so far; the destructor writes what is left,
// the current sample included. The stream is the owner's shared one (the lines
// then sit between "========== NAME : beg ==========" and "... : end ...") or a
// file of its own, NAME.stats in a folder the owner gives.

#include <cstdint>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace ZE {

// "========== NAME : EDGE ==========": the lines around one writer's block in a
// shared statistics file (edge "beg" or "end").
void writeStatisticsBlockLine(std::ostream& out, const std::wstring& name, const char* edge);

class CChrono {
public:
    static constexpr int kCapacity = 4000;

    CChrono();
    virtual ~CChrono();
    CChrono(const CChrono&) = delete;
    CChrono& operator=(const CChrono&) = delete;

    // With a stream and a name the chrono writes into that stream; otherwise,
    // with a name, into its own file in the folder (made when missing; an error
    // is logged when the file cannot be opened). No name: nothing is written.
    void Setup(int id, const std::wstring& name, std::ostream* stream, const std::wstring& folder);
    void Start();
    // Adds the time since Start to the current sample; nothing without a Start.
    void Stop();
    // Adds a duration measured elsewhere to the current sample.
    void Add(float milliseconds);
    // Closes the current sample into the sum, extremes and positive count and
    // starts the next one at 0; a full history is written and starts again.
    void NextSample();
    // The current sample in milliseconds; 0 before the first NextSample.
    float GetSample() const { return m_current >= 0 ? m_samples[static_cast<size_t>(m_current)] : 0.0f; }
    // "ms : %f\n" of the current sample on the standard output.
    void Print() const;
    // Writes the closed samples of the history and flushes.
    void Write();
    // Closes a file of its own.
    void Close();

    const std::wstring& GetName() const { return m_name; }
    int GetId() const { return m_id; }
    int GetCurrentIndex() const { return m_current; }
    // Over the closed samples: those above 0 count into the sum and the average.
    int GetPositiveCount() const { return m_positiveCount; }
    double GetSum() const { return m_sum; }
    // 0 while no sample was above 0.
    double GetAverage() const { return m_positiveCount > 0 ? m_sum / m_positiveCount : 0.0; }
    float GetMaximum() const { return m_maximum; }
    float GetMinimum() const { return m_minimum; }
    bool IsRunning() const { return m_running; }

private:
    void openFile(const std::wstring& folder);
    void closeSample();
    void writeSamples(int count);

    bool m_running = false;
    std::wstring m_name;
    int m_id = -1;
    int64_t m_startCounter = 0;
    std::vector<float> m_samples;
    int m_current = -1;
    int m_positiveCount = 0;
    float m_maximum = -1.0f;
    float m_minimum = 100000.0f;
    double m_sum = 0.0;
    std::ostream* m_stream = nullptr;
    std::unique_ptr<std::ofstream> m_ownFile;
    bool m_sharedStream = false;
};

}  // namespace ZE
