#pragma once
// A console reporter that keeps the median of each benchmark (its per-frame
// "median_us" counter when it has one, else the median CPU time of its
// repetitions) and prints the ratios of pairs of them.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

class MedianRatios : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto median = run.counters.find("median_us");
            if (median != run.counters.end())
                m_medians[run.run_name.function_name] = median->second.value;
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_medians[run.run_name.function_name] = run.GetAdjustedCPUTime();
        }
    }
    // "ours / theirs: ratio" for each pair whose two benchmarks ran.
    void PrintRatios(const std::vector<std::pair<std::string, std::string>>& pairs) const {
        for (const auto& [ours, theirs] : pairs) {
            const auto a = m_medians.find(ours), b = m_medians.find(theirs);
            if (a != m_medians.end() && b != m_medians.end())
                std::printf("%s / %s: %.2f\n", ours.c_str(), theirs.c_str(), a->second / b->second);
        }
    }

private:
    std::map<std::string, double> m_medians;
};

}  // namespace bench
