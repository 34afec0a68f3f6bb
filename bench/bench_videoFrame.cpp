// The main thread's work for one new video frame: the video manager picks the
// frame for the scene time, the capture object takes it and the video texture
// uploads it into its engine texture (GL render system; run it under a display,
// for instance xvfb-run). The source is a capture whose 640 x 480 frames the
// benchmark pushes outside the timed part, as a capture thread would.
// Reported per frame: the median and the 90th percentile of the time, and the
// allocations of the main thread in steady state: operator new, which must be
// 0, and the C allocator (malloc and its kin), which also counts the GL driver's own (Mesa's
// software rasteriser callocs one small block in each texture upload).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Coeur/Base/zeString.h"
#include "Coeur/Video/zeVideoManager.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxVideoCapture.h"
#include "src/Objects/moxVideoTexture.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "support/zeTestSupport.h"
#include "tests/src/Objects/moxTestVideo.h"
#include "benchAllocationCounter.h"

namespace {

using namespace MOX;

test::WindowWorld* g_world = nullptr;

void BM_PickAndUploadFrame(benchmark::State& state, const std::string& pixelFormat) {
    ZE::test::ScopedTempDir folder;
    test::PushedCaptureService service;
    test::writeCaptureConfig(folder.file("capture.xml"), {{"TYPE", std::to_string(test::kPushedCaptureType)},
                                                          {"WIDTH", "640"},
                                                          {"HEIGHT", "480"},
                                                          {"PIXEL_FORMAT", pixelFormat},
                                                          {"RATE", "25"},
                                                          {"DELAY", "2"}});
    moxcScene* scene = g_world->scene();
    auto* capture = dynamic_cast<moxcVideoCapture*>(scene->createObject(MOX_CLASS_VIDEOCAPTURE));
    capture->setResource(folder.wfile("capture.xml"));
    auto* texture = dynamic_cast<moxcVideoTexture*>(scene->createObject(MOX_CLASS_VIDEOTEXTURE));
    if (capture->open() != 0 || capture->getCaptureId() < 0 || texture->setVideoCapture(capture) != 0) {
        state.SkipWithError("the capture or its texture could not be made");
        return;
    }
    test::PushedCapture* source = test::pushedCapture(capture->getCaptureId());

    // Every call is one new frame: the source delivers one period, then the
    // scene frame that shows it (two frames of delay).
    const int64_t period = 40;
    int64_t tick = 0;
    auto frame = [&] {
        tick += period;
        source->pushAt(tick, static_cast<uint8_t>(tick / period));
    };
    auto pickAndUpload = [&] {
        ZE::updateVideoCaptures(tick);
        capture->onScenePreRender();
    };
    for (int warm = 0; warm < 20; ++warm) {
        frame();
        pickAndUpload();
    }
    std::vector<double> seconds;
    seconds.reserve(1 << 20);
    long news = 0;
    long mallocs = 0;
    long frames = 0;
    for (auto _ : state) {
        frame();
        const auto start = std::chrono::steady_clock::now();
        {
            const bench::AllocationCount allocations;
            pickAndUpload();
            news += allocations.news();
            mallocs += allocations.mallocs();
        }
        const auto end = std::chrono::steady_clock::now();
        ++frames;
        const double elapsed = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(elapsed);
        if (seconds.size() < seconds.capacity()) seconds.push_back(elapsed);
    }
    std::sort(seconds.begin(), seconds.end());
    if (!seconds.empty()) {
        state.counters["median_us"] = seconds[seconds.size() / 2] * 1e6;
        state.counters["p90_us"] = seconds[seconds.size() * 9 / 10] * 1e6;
    }
    state.counters["news_per_frame"] = frames > 0 ? static_cast<double>(news) / frames : 0.0;
    state.counters["mallocs_per_frame"] = frames > 0 ? static_cast<double>(mallocs) / frames : 0.0;
    scene->deleteObject(texture, true);
    scene->deleteObject(capture, true);
}
BENCHMARK_CAPTURE(BM_PickAndUploadFrame, RGB24, std::string("RGB24"))->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PickAndUploadFrame, RGB32, std::string("RGB32"))->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PickAndUploadFrame, YUY2, std::string("YUY2"))->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    test::WindowWorld world;
    if (!world.ok()) {
        std::fprintf(stderr, "bench_videoFrame needs a display (run it under xvfb-run)\n");
        return 1;
    }
    g_world = &world;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_world = nullptr;
    return 0;
}
