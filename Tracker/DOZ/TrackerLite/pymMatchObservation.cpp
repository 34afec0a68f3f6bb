#include "Tracker/DOZ/TrackerLite/pymMatchObservation.h"

#include <algorithm>

namespace ZE {

pymMatchObservationSet::pymMatchObservationSet(int32_t capacity) : m_records(size_t(std::max(capacity, 1))) {}

void pymMatchObservationSet::Clear() {
    m_count = 0;
    secondCount = 0;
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
    std::rotate(m_records.begin() + index, m_records.begin() + index + 1, m_records.begin() + m_count);
    --m_count;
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
    while (n >= Capacity()) {
        m_records.resize(m_records.size() * 2);
    }
    m_count = std::max(n, 0);
}

}  // namespace ZE
