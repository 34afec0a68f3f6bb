/*
 * Runs the draw, fit, score and keep cycle and shortens it as better hypotheses appear. Each
 * scoring refills the current lists through the subclass; a strictly higher inlier count copies
 * them to the best lists and yields a new iteration target. Run rewrites the inlier marks, while
 * RunWithInliers only reads them, so marks must be in place before the latter is called.
 */
#include "Tracker/DOZ/Minimizer/zeRansac.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Coeur/Base/zeRandom15.h"

namespace ZE {

namespace {

constexpr int32_t DRAWS_PER_POSITION = 100;

// Iterations that find an all-inlier four-sample with 99 % confidence at ratio w.
double requiredIterations(double w) {
    // w^4 is the chance that all four draws are inliers, so p is the chance that a sample fails.
    // At w = 0.5, p is 0.9375 and the result about 71.4, hence 72 iterations. The clamp keeps w =
    // 1 away from log(0) and w = 0 away from a division by log(1) = 0.
    double p = 1.0 - w * w * w * w;
    p = std::min(std::max(p, 1e-10), 0.9999999999);
    return std::log(1.0 - 0.99) / std::log(p);
}

}  // namespace

zecRansac::zecRansac()
    : m_bestInliers(1000), m_currentInliers(1000), m_bestOutliers(10), m_currentOutliers(10), m_sample(10) {}

void zecRansac::GrowCurrentLists() {
    // Either list may have to hold every index. Resizing can move the storage, so pointers to the
    // current lists must be taken after this call.
    const size_t count = static_cast<size_t>(std::max(m_dataCount, 0));
    if (m_currentInliers.size() < count) m_currentInliers.resize(count);
    if (m_currentOutliers.size() < count) m_currentOutliers.resize(count);
}

bool zecRansac::prepareSample() {
    // Also protects the modulo by m_dataCount in both draw functions.
    if (m_dataCount <= 0) return false;
    if (static_cast<size_t>(m_sampleSize) > m_sample.size()) m_sample.resize(m_sampleSize);
    return true;
}

bool zecRansac::DrawSample() {
    if (!prepareSample()) return false;
    m_sample[0] = zeRand15() % m_dataCount;
    for (int32_t position = 1; position < m_sampleSize; ++position) {
        bool distinct = false;
        for (int32_t draw = 0; draw < DRAWS_PER_POSITION && !distinct; ++draw) {
            m_sample[position] = zeRand15() % m_dataCount;
            // Searches only the positions already filled; later entries still hold older samples.
            distinct = std::find(m_sample.begin(), m_sample.begin() + position, m_sample[position]) ==
                       m_sample.begin() + position;
        }
        if (!distinct) return false;
    }
    return true;
}

bool zecRansac::DrawMarkedSample() {
    if (!prepareSample()) return false;
    int32_t index = zeRand15() % m_dataCount;
    // Walks forward from a random index, wrapping at the end, until a mark is met; gives up after
    // 100 steps.
    for (int32_t steps = 0; !IsInlier(index); ++steps) {
        if (steps == DRAWS_PER_POSITION) return false;
        index = (index + 1) % m_dataCount;
    }
    m_sample[0] = index;
    for (int32_t position = 1; position < m_sampleSize; ++position) {
        // Draws and steps share one budget per position, which ends the search when too few marks
        // exist: with three marked indices and a sample of four, the last position can only
        // repeat.
        int32_t counter = 0;
        for (;;) {
            index = zeRand15() % m_dataCount;
            if (++counter >= DRAWS_PER_POSITION) return false;
            while (!IsInlier(index)) {
                index = (index + 1) % m_dataCount;
                if (++counter >= DRAWS_PER_POSITION) return false;
            }
            if (std::find(m_sample.begin(), m_sample.begin() + position, index) == m_sample.begin() + position) break;
        }
        m_sample[position] = index;
    }
    return true;
}

double zecRansac::keepBest(int32_t count, int32_t usable, bool withOutliers) {
    m_bestInlierCount = count;
    if (static_cast<size_t>(count) > m_bestInliers.size()) m_bestInliers.resize(count);
    // Copied because the next scoring overwrites the current list.
    std::copy(m_currentInliers.begin(), m_currentInliers.begin() + count, m_bestInliers.begin());
    if (withOutliers) {
        m_bestOutlierCount = m_currentOutlierCount;
        if (static_cast<size_t>(m_bestOutlierCount) > m_bestOutliers.size()) m_bestOutliers.resize(m_bestOutlierCount);
        std::copy(m_currentOutliers.begin(), m_currentOutliers.begin() + m_bestOutlierCount, m_bestOutliers.begin());
    }
    SaveBestModel();
    return requiredIterations(static_cast<double>(count) / usable);
}

int32_t zecRansac::Run() {
    if (m_dataCount < m_sampleSize) return 0;
    ClearInlierMarks();
    m_bestInlierCount = 0;
    double required = 1.0;
    // Continues past the target while no hypothesis has an inlier; the iteration limit then ends
    // it.
    for (int32_t i = 0; i < required || m_bestInlierCount == 0;) {
        bool drawn = false;
        // The first try is not counted as a retry, so a limit of 5 allows six draws.
        for (int32_t attempt = 0; attempt <= m_samplingAttemptsLimit && !drawn; ++attempt) drawn = DrawSample();
        if (!drawn) std::fputs("Unable to select a nondegenerate data set\n", stdout);
        FitModel();
        const int32_t count = CountInliers();
        if (count > m_bestInlierCount) required = keepBest(count, m_dataCount, false);
        if (++i > m_iterationLimit) break;
    }
    MarkInliers();
    return m_bestInlierCount;
}

int32_t zecRansac::RunWithInliers(int32_t usableCount) {
    if (usableCount == -1) usableCount = m_dataCount;
    if (usableCount < m_sampleSize) return 0;
    m_bestInlierCount = 0;
    m_bestOutlierCount = 0;
    double required = 1.0;
    for (int32_t i = 0; i < required || m_bestInlierCount == 0;) {
        bool drawn = false;
        for (int32_t attempt = 0; attempt <= m_samplingAttemptsLimit && !drawn; ++attempt) drawn = DrawSample();
        if (!drawn) return 0;
        FitModel();
        const int32_t count = CountInliersAmongMarked();
        // The ratio is taken over the usable count: 40 inliers of 50 usable give 0.8 and about 8.7
        // iterations, however many observations there are in total.
        if (count > m_bestInlierCount) required = keepBest(count, usableCount, true);
        if (++i > m_iterationLimit) break;
    }
    return m_bestInlierCount;
}

}  // namespace ZE
