// Reading scene files: the whole reader on generated scenes of 10,000 and
// 40,000 nodes, beside TinyXML's own parse of the same file. The program prints
// the ratios of the pairs.

#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "Coeur/Package/zePackage.h"
#include "Coeur/System/zeFile.h"
#include "Scenette/zeScenetteFile.h"

namespace {

using namespace ZE;

// Groups of a node and nine children, every node with a pose and an entity, and a
// track keyed at every node.
const std::wstring& sceneFileOf(int nodes) {
    static std::map<int, std::wstring> files;
    std::wstring& path = files[nodes];
    if (!path.empty()) return path;
    std::string text = "<scene version=\"0.2\">\n<tracks><track name=\"t\">\n";
    for (int i = 0; i < nodes; ++i) text += "<k t=\"" + std::to_string(i) + "\" v=\"0 0 " + std::to_string(i) + "\"/>\n";
    text += "</track></tracks>\n<nodes>\n";
    for (int i = 0; i < nodes; ++i) {
        const std::string n = std::to_string(i);
        text += "<node name=\"n" + n + "\" position=\"" + n + " 1.5 -2\" orientation=\"0 0 0.707107 0.707107\">";
        text += "<entity name=\"e" + n + "\" mesh=\"crate.mesh\" shadow=\"true true\"/>";
        if (i % 10 == 0) continue;  // the parent of the next nine
        text += "</node>\n";
        if (i % 10 == 9) text += "</node>\n";
    }
    if (nodes % 10) text += "</node>\n";
    text += "</nodes>\n</scene>\n";
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("bench_sceneFile_" + std::to_string(nodes) + ".xml")).string();
    path = std::wstring(file.begin(), file.end());
    writeTextFile(text, path);
    return path;
}

void readOnce(const std::wstring& path) {
    zecScenette scene;
    readScene(path, scene, true, "", zecScenette::Pose());
    benchmark::DoNotOptimize(scene.root.children().size());
}

void parseOnce(const std::wstring& path) {
    std::string bytes;
    readPackagedFile(path, bytes, ZE_PKG_FILE_DAT);
    TiXmlDocument document;
    document.Parse(bytes.c_str());
    benchmark::DoNotOptimize(document.RootElement());
}

// Each measure starts after one read that is not timed: the first read of a
// size also pays for growing the heap, which the later ones reuse.
void ReadScene(benchmark::State& state) {
    const std::wstring& path = sceneFileOf(static_cast<int>(state.range(0)));
    readOnce(path);
    for (auto _ : state) readOnce(path);
}

// The same file read and parsed by TinyXML alone.
void TinyXmlParse(benchmark::State& state) {
    const std::wstring& path = sceneFileOf(static_cast<int>(state.range(0)));
    parseOnce(path);
    for (auto _ : state) parseOnce(path);
}

BENCHMARK(ReadScene)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(TinyXmlParse)->Arg(10000)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The console report, keeping the fastest CPU time of each benchmark.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const std::string name = run.benchmark_name();
            const double time = run.GetAdjustedCPUTime();
            const auto found = m_fastest.find(name);
            m_fastest[name] = found == m_fastest.end() ? time : std::min(found->second, time);
        }
    }

    void printRatio(const char* name, const char* base, const char* goal) const {
        const auto top = m_fastest.find(name);
        const auto bottom = m_fastest.find(base);
        if (top == m_fastest.end() || bottom == m_fastest.end()) return;
        std::printf("%s / %s: %.2fx (%s)\n", name, base, top->second / bottom->second, goal);
    }

private:
    std::map<std::string, double> m_fastest;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.printRatio("ReadScene/10000/repeats:3", "TinyXmlParse/10000/repeats:3", "goal <= 3x");
    reporter.printRatio("ReadScene/40000/repeats:3", "ReadScene/10000/repeats:3", "goal <= 4.4x");
    for (int nodes : {10000, 40000}) {
        const std::wstring& path = sceneFileOf(nodes);
        std::filesystem::remove(std::string(path.begin(), path.end()));
    }
    return 0;
}
