/*
 * Accumulates timed intervals into samples and puts them out as text when the history is full, on
 * Write or at destruction. Setup picks the stream, and NextSample has to run once before any
 * duration counts; after that Stop and Add fill the open sample. Closing a sample feeds running
 * totals that are not reset between blocks, so the written average also covers blocks already put
 * out.
 */
#include "Tracker/DOZ/Common/zeChrono.h"

#include <cstdio>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/System/zeProfiler.h"

namespace ZE {

void writeStatisticsBlockLine(std::ostream& out, const std::wstring& name, const char* edge) {
    out << "========== " << wideToUtf8(name) << " : " << edge << " ==========\n";
}

CChrono::CChrono() : m_samples(kCapacity, 0.0f) {}

CChrono::~CChrono() {
    // The open sample is closed before the writing so that the average beside the lines includes
    // it; index m_current makes m_current + 1 samples. A shared stream has to outlive the chrono
    // for this.
    if (m_current >= 0) {
        closeSample();
        writeSamples(m_current + 1);
    }
    Close();
}

void CChrono::Setup(int id, const std::wstring& name, std::ostream* stream, const std::wstring& folder) {
    m_id = id;
    m_name = name;
    if (stream != nullptr && !name.empty()) {
        m_stream = stream;
        m_sharedStream = true;
    }
    openFile(folder);
}

void CChrono::openFile(const std::wstring& folder) {
    if (m_sharedStream || m_name.empty()) return;
    const std::wstring path = folder + m_name + L".stats";
    if (!folder.empty()) createFolderTree(folder);
    m_ownFile = std::make_unique<std::ofstream>(wideToUtf8(path), std::ios::out | std::ios::trunc);
    if (!*m_ownFile) {
        ZE_LOG_ERROR("Cannot open the statistics file %s", wideToUtf8(path).c_str());
        m_ownFile.reset();
    }
    // Null after a failed open, which makes writeSamples return at once from then on.
    m_stream = m_ownFile.get();
}

void CChrono::Start() {
    m_running = true;
    startStopwatch(m_startCounter);
}

void CChrono::Stop() {
    if (!m_running) return;
    Add(static_cast<float>(elapsedMilliseconds(m_startCounter)));
    m_running = false;
}

void CChrono::Add(float milliseconds) {
    if (m_current >= 0) m_samples[static_cast<size_t>(m_current)] += milliseconds;
}

void CChrono::closeSample() {
    const float sample = m_samples[static_cast<size_t>(m_current)];
    if (sample > 0.0f) {
        ++m_positiveCount;
        m_sum += sample;
    }
    if (sample > m_maximum) m_maximum = sample;
    // A sample of 0 lowers the minimum but stays out of the average: 0, 4 and 8 give minimum 0 and
    // average 6.
    if (sample < m_minimum) m_minimum = sample;
}

void CChrono::NextSample() {
    if (m_current >= 0) closeSample();
    if (++m_current == kCapacity) {
        // m_current is 4000 here, so the whole history goes out before slot 0 is used again.
        Write();
        m_current = 0;
    }
    m_samples[static_cast<size_t>(m_current)] = 0.0f;
}

void CChrono::Print() const { std::printf("ms : %f\n", static_cast<double>(GetSample())); }

void CChrono::Write() { writeSamples(m_current); }

void CChrono::writeSamples(int count) {
    if (m_stream == nullptr) return;
    if (m_sharedStream) writeStatisticsBlockLine(*m_stream, m_name, "beg");
    const double average = GetAverage();
    for (int i = 0; i < count; ++i) *m_stream << m_samples[static_cast<size_t>(i)] << ' ' << average << '\n';
    if (m_sharedStream) writeStatisticsBlockLine(*m_stream, m_name, "end");
    m_stream->flush();
}

void CChrono::Close() {
    if (!m_ownFile) return;
    m_ownFile->flush();
    m_ownFile.reset();
    m_stream = nullptr;
}

}  // namespace ZE
