#pragma once
// The console report of a benchmark program that runs beside another library:
// it keeps the median of every benchmark and argument (its "median_us" counter
// when it has one, else the median CPU time of its repetitions), and prints the
// ratio of two benchmarks' medians; it keeps their counters too.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.run_name.function_name + "/" + run.run_name.args;
            // A benchmark that measures its own frames reports their median as "median_us".
            for (const auto& counter : run.counters) m_counters[name][counter.first] = counter.second.value;
            const auto own = run.counters.find("median_us");
            if (own != run.counters.end()) {
                m_medians[name] = own->second.value;
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                m_medians[name] = run.GetAdjustedCPUTime();
            }
        }
    }

    // One line "ours / theirs at LABEL ARG: RATIO" per argument both ran with.
    void printRatios(const std::string& ours, const std::string& theirs, const char* label,
                     std::initializer_list<const char*> args) const {
        for (const char* arg : args) {
            const auto a = m_medians.find(ours + "/" + arg), b = m_medians.find(theirs + "/" + arg);
            if (a != m_medians.end() && b != m_medians.end()) {
                std::printf("%s / %s at %s%s: %.2f\n", ours.c_str(), theirs.c_str(), label, arg,
                            a->second / b->second);
            }
        }
    }

    // "ours / theirs: RATIO" for two benchmarks that take no argument.
    void printRatio(const std::string& ours, const std::string& theirs) const {
        const auto a = m_medians.find(ours + "/"), b = m_medians.find(theirs + "/");
        if (a != m_medians.end() && b != m_medians.end()) {
            std::printf("%s / %s: %.2f\n", ours.c_str(), theirs.c_str(), a->second / b->second);
        }
    }

    // "name at LARGER / at SMALLER: RATIO": how one benchmark's median grows with its argument.
    void printGrowth(const std::string& name, const char* smaller, const char* larger) const {
        const auto a = m_medians.find(name + "/" + larger), b = m_medians.find(name + "/" + smaller);
        if (a != m_medians.end() && b != m_medians.end()) {
            std::printf("%s at %s / at %s: %.2f\n", name.c_str(), larger, smaller, a->second / b->second);
        }
    }

    // A counter of a benchmark that takes no argument, as its last run gave it; NaN when absent.
    double counter(const std::string& name, const std::string& counter) const {
        const auto run = m_counters.find(name + "/");
        if (run == m_counters.end()) return std::nan("");
        const auto found = run->second.find(counter);
        return found == run->second.end() ? std::nan("") : found->second;
    }

private:
    std::map<std::string, double> m_medians;
    std::map<std::string, std::map<std::string, double>> m_counters;
};

// Runs the benchmarks the command line selects into the reporter; false for an
// unknown argument.
inline bool runBenchmarks(int argc, char** argv, MedianReporter& reporter) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}
