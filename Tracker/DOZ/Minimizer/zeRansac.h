#pragma once
// The generic random-sample-consensus engine: it owns the index lists and runs the
// hypothesise-and-verify loop, adapting the iteration count to the best inlier ratio
// (99 % confidence, four-sample bound) up to a fixed limit; a subclass supplies the
// data, the model fit and the scoring. Draws come from the process-wide 15-bit
// generator (zeRandom15.h), each taken modulo the data count.

#include <cstdint>
#include <vector>

namespace ZE {

class zecRansac {
public:
    zecRansac();
    virtual ~zecRansac() = default;

    // Whether the current sample is degenerate (the loops do not ask).
    virtual bool IsDegenerateSample() = 0;
    // A hypothesis from the observations named by the sample.
    virtual void FitModel() = 0;
    // Scores the hypothesis over all observations: the inlier indices into the current
    // inliers, the others into the current outliers and their count; returns the
    // inlier count.
    virtual int32_t CountInliers() = 0;
    // The same over the observations whose inlier mark is set.
    virtual int32_t CountInliersAmongMarked() = 0;
    virtual void SaveBestModel() = 0;
    virtual void ClearInlierMarks() = 0;
    // Marks every observation listed in the best inliers.
    virtual void MarkInliers() = 0;
    virtual bool IsInlier(int32_t index) = 0;

    // The loop over all observations; returns the best inlier count.
    int32_t Run();
    // The loop over marked observations (usable count -1: all), keeping the best
    // outliers too; returns the best inlier count, 0 when a sample cannot be drawn.
    int32_t RunWithInliers(int32_t usableCount);
    // A sample of distinct indices; false after 100 draws that repeat one.
    bool DrawSample();
    // A sample of distinct marked indices.
    bool DrawMarkedSample();

    void SetDataCount(int32_t count) { m_dataCount = count; }
    int32_t DataCount() const { return m_dataCount; }
    void SetIterationLimit(int32_t limit) { m_iterationLimit = limit; }
    int32_t IterationLimit() const { return m_iterationLimit; }
    void SetSamplingAttemptsLimit(int32_t limit) { m_samplingAttemptsLimit = limit; }
    void SetInlierThreshold(double threshold) { m_inlierThreshold = threshold; }
    double InlierThreshold() const { return m_inlierThreshold; }
    int32_t SampleSize() const { return m_sampleSize; }

    const int32_t* BestInliers() const { return m_bestInliers.data(); }
    int32_t BestInlierCount() const { return m_bestInlierCount; }
    const int32_t* BestOutliers() const { return m_bestOutliers.data(); }
    int32_t BestOutlierCount() const { return m_bestOutlierCount; }
    int32_t BestInliersCapacity() const { return static_cast<int32_t>(m_bestInliers.size()); }

protected:
    void SetSampleSize(int32_t size) { m_sampleSize = size; }
    const int32_t* Sample() const { return m_sample.data(); }
    // The subclasses grow the current lists to the data count before they fill them.
    void GrowCurrentLists();
    int32_t* CurrentInliers() { return m_currentInliers.data(); }
    int32_t* CurrentOutliers() { return m_currentOutliers.data(); }
    void SetCurrentOutlierCount(int32_t count) { m_currentOutlierCount = count; }

private:
    bool prepareSample();
    // Keeps a better hypothesis and returns the new required iteration count.
    double keepBest(int32_t count, int32_t usable, bool withOutliers);

    int32_t m_dataCount = 0;
    std::vector<int32_t> m_bestInliers;
    std::vector<int32_t> m_currentInliers;
    std::vector<int32_t> m_bestOutliers;
    std::vector<int32_t> m_currentOutliers;
    int32_t m_currentOutlierCount = 0;
    int32_t m_bestOutlierCount = 0;
    int32_t m_iterationLimit = 200;
    int32_t m_samplingAttemptsLimit = 5;
    double m_inlierThreshold = 0.0;
    int32_t m_bestInlierCount = 0;
    int32_t m_sampleSize = 0;
    std::vector<int32_t> m_sample;
};

}  // namespace ZE
