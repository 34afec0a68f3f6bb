// A 200 MB download from a loopback server through the download manager's HTTP
// back-end into a file, beside the curl program fetching the same file in the
// same run. Reported: both throughputs, their ratio (manager / curl), and the
// growth of the resident memory while the manager downloads (its peak, sampled).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "Coeur/Base/zeString.h"
#include "Coeur/Download/Win32/zeDownloadManagerWin32.h"
#include "support/zeHttpTestServer.h"
#include "support/zeTestSupport.h"

namespace {

// 200 * 2^20 = 209,715,200 bytes, a whole number of the 1 MiB blocks written below.
constexpr size_t kFileSize = 200u << 20;

// The resident memory in KiB (VmRSS of /proc/self/status).
long residentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // "VmRSS:" has six characters; stol skips the blanks after it and stops at the unit.
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    // Reached when the status file cannot be read or has no such line.
    return 0;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_LoopbackDownload(benchmark::State& state) {
    ZE::test::ScopedTempDir root;
    {
        std::ofstream file(root.file("big.bin"), std::ios::binary);
        std::string block(1 << 20, '\0');
        for (size_t i = 0; i < kFileSize / block.size(); ++i) {
            // Stamps one byte in every 4096 with the block's number, since j adds nothing to the
            // low byte; successive blocks therefore differ. The enclosing scope closes the file
            // before the server starts.
            for (size_t j = 0; j < block.size(); j += 4096) block[j] = static_cast<char>(i + j);
            file.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    ZE::test::HttpTestServer server(root.path());
    ZE::zecDownloadManagerWin32 manager;
    if (!server.started() || manager.openSession() != 0) {
        state.SkipWithError("no loopback server or no session");
        return;
    }
    const std::string url = server.url("/big.bin");
    double managerSeconds = 0, curlSeconds = 0;
    long growthKiB = 0;
    for (auto _ : state) {
        const long before = residentKiB();
        std::atomic<bool> running{true};
        // Starts at the level before the download, so the growth cannot come out negative.
        std::atomic<long> peak{before};
        std::thread sampler([&] {
            while (running) {
                peak = std::max(peak.load(), residentKiB());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const auto start = std::chrono::steady_clock::now();
        const int result = manager.downloadFileSynchronously(url, ZE::utf8ToWide(root.file("manager.bin")), nullptr,
                                                             false);
        // Taken before the sampler is stopped, so its sleep of up to 5 ms is not charged to the
        // manager.
        managerSeconds = seconds(start);
        running = false;
        // The join must precede the failure return below, because destroying a joinable thread
        // terminates the program. It also makes the peak final before it is read.
        sampler.join();
        growthKiB = peak - before;
        if (result != 0) {
            state.SkipWithError("the manager's download failed");
            return;
        }
        const auto curlStart = std::chrono::steady_clock::now();
        // The time measured for curl includes starting its process.
        const ZE::test::CommandResult curl =
            ZE::test::runCommand("curl -sS -o " + ZE::test::shellQuote(root.file("curl.bin")) + " " + url);
        curlSeconds = seconds(curlStart);
        if (curl.exitCode != 0) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    const double megabytes = static_cast<double>(kFileSize) / (1 << 20);
    state.counters["manager_MB_per_s"] = megabytes / managerSeconds;
    state.counters["curl_MB_per_s"] = megabytes / curlSeconds;
    // Both fetch the same size, so the throughput ratio reduces to inverted times: 0.1 s for the
    // manager against 0.2 s for curl gives 2.
    state.counters["ratio"] = curlSeconds / managerSeconds;
    state.counters["rss_growth_MB"] = static_cast<double>(growthKiB) / 1024.0;
}

// One iteration, as the counters keep only the last pass's times. Real time is used because CPU
// time of this thread would miss the waiting and the curl process.
BENCHMARK(BM_LoopbackDownload)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
