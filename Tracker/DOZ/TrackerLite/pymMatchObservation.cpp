/*
 * Copies point records and manages the growable set of them. Slots past the count stay
 * constructed, so one taken again still holds its former values and patch buffers. Records refer
 * to each other by plain pointers, so a call that grows, shifts or sorts a set can leave pointers
 * into it dangling or aimed at another record.
 */
#include "Tracker/DOZ/TrackerLite/pymMatchObservation.h"

#include <algorithm>
#include <utility>

namespace ZE {

pymMatchObservation& pymMatchObservation::operator=(const pymMatchObservation& other) {
    if (this == &other) return *this;
    const double keptScore = bestScore, keptMatchedU = matchedU, keptMatchedV = matchedV;
    const uint8_t keptMarker = marker;
    // The patch buffers are set aside because the full copy that follows shares the source's
    // patches; the loop below then copies the pixels into the old buffers.
    std::array<cv::Mat, 5> keptPatches = std::move(patches);
    *this = pymMatchObservation(other);
    bestScore = keptScore, marker = keptMarker, matchedU = keptMatchedU, matchedV = keptMatchedV;
    for (size_t level = 0; level < patches.size(); ++level) {
        cv::Mat& mine = keptPatches[level];
        if (!other.patches[level].empty()) {
            // A patch shared with a linked copy is never written through.
            if (mine.u != nullptr && mine.u->refcount > 1) mine.release();
            other.patches[level].copyTo(mine);
        }
        patches[level] = std::move(mine);
    }
    return *this;
}

// At least one slot is needed, as growth doubles the size and doubling 0 would stay at 0.
pymMatchObservationSet::pymMatchObservationSet(int32_t capacity) : m_records(size_t(std::max(capacity, 1))) {}

void pymMatchObservationSet::Clear() {
    m_count = 0;
    statisticsComputed = false;
}

void pymMatchObservationSet::Reserve(int32_t count) {
    if (count > Capacity()) {
        m_records.resize(size_t(count));
    }
}

pymMatchObservation& pymMatchObservationSet::next() {
    if (m_count == Capacity()) {
        m_records.resize(m_records.size() * 2);
    }
    return m_records[size_t(m_count++)];
}

pymMatchObservation& pymMatchObservationSet::Add(const pymMatchObservation& observation) {
    pymMatchObservation& record = next();
    record = observation;
    return record;
}

pymMatchObservation& pymMatchObservationSet::AddPoint(double u, double v) {
    pymMatchObservation& record = next();
    record.u = u;
    record.v = v;
    return record;
}

pymMatchObservation& pymMatchObservationSet::AddPoint3D(double u, double v, double X, double Y, double Z) {
    pymMatchObservation& record = AddPoint(u, v);
    record.X = X;
    record.Y = Y;
    record.Z = Z;
    return record;
}

void pymMatchObservationSet::RemoveAt(int32_t index) {
    if (index < 0 || index >= m_count) {
        return;
    }
    // The removed record ends up just past the new end: taking B from A B C D gives A C D B with a
    // count of 3, and C and D have their index lowered.
    std::rotate(m_records.begin() + index, m_records.begin() + index + 1, m_records.begin() + m_count);
    --m_count;
    for (int32_t i = index; i < m_count; ++i) --m_records[size_t(i)].index;
}

void pymMatchObservationSet::RemoveUnselected() {
    // Walking backwards keeps the indices still to be visited unaffected by a removal.
    for (int32_t i = m_count - 1; i >= 0; --i) {
        if (!m_records[size_t(i)].used) RemoveAt(i);
    }
}

void pymMatchObservationSet::growFor(int32_t n) {
    while (n >= Capacity()) m_records.resize(m_records.size() * 2);
}

pymMatchObservation& pymMatchObservationSet::SetPointAt(int32_t n, double u, double v, double X, double Y, double Z) {
    growFor(n);
    pymMatchObservation& record = m_records[size_t(n)];
    record.u = u, record.v = v, record.X = X, record.Y = Y, record.Z = Z;
    // Writing past the end also counts the slots in between, with their old values: at count 3, n
    // = 6 gives count 7.
    m_count = std::max(m_count, n + 1);
    return record;
}

pymMatchObservation& pymMatchObservationSet::SetAt(int32_t n, const pymMatchObservation& observation) {
    growFor(n);
    pymMatchObservation& record = m_records[size_t(n)];
    record = observation;
    m_count = std::max(m_count, n + 1);
    return record;
}

void pymMatchObservationSet::ResetMatches() {
    for (int32_t i = 0; i < m_count; ++i) {
        pymMatchObservation& r = m_records[size_t(i)];
        r.bestScore = -2.0;
        r.model = nullptr;
        r.used = false;
    }
}

void pymMatchObservationSet::ResetAll() {
    ResetMatches();
    for (int32_t i = 0; i < m_count; ++i) {
        pymMatchObservation& r = m_records[size_t(i)];
        r.source = nullptr;
        r.weight = 1.0;
        r.marker = 0;
        r.state = -1;
    }
}

void pymMatchObservationSet::CopyFlagged(const pymMatchObservationSet& src) {
    if (this == &src) return;
    growFor(src.Count() - 1);
    m_count = 0;
    for (int32_t i = 0; i < src.Count(); ++i) {
        // Add uses the copy assignment, so the patches are copied and the slot keeps its own match
        // results, such as bestScore.
        if (src[i].used) Add(src[i]);
    }
    statisticsComputed = src.statisticsComputed;
}

void pymMatchObservationSet::CopyLinked(pymMatchObservationSet& src) {
    if (this == &src) return;
    growFor(src.Count() - 1);
    for (int32_t i = 0; i < src.Count(); ++i) {
        // The temporary makes this a move assignment, which takes over the match results and
        // shares the patches; assigning src[i] directly would keep the slot's results and copy the
        // patches.
        m_records[size_t(i)] = pymMatchObservation(src[i]);
        m_records[size_t(i)].source = &src[i];
    }
    m_count = src.Count();
    statisticsComputed = src.statisticsComputed;
}

void pymMatchObservationSet::RemoveLast() {
    if (m_count > 0) {
        --m_count;
    }
}

void pymMatchObservationSet::SortByResponse() {
    std::sort(m_records.begin(), m_records.begin() + m_count,
              [](const pymMatchObservation& a, const pymMatchObservation& b) { return a.response > b.response; });
}

void pymMatchObservationSet::SetCount(int32_t n) {
    // growFor makes room for index n, so a count equal to the capacity already doubles it: 16
    // gives 32.
    growFor(n);
    m_count = std::max(n, 0);
}

}  // namespace ZE
