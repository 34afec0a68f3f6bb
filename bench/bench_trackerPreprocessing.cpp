// The tracker's pre-processing chain on 640 x 480 colour frames down to 320 x 240
// (grey, rescale, flip, undistortion through the module graph), beside the same
// OpenCV calls made directly on buffers made beforehand. Each reports the median
// of its repetitions and the allocations made per frame once running (operator
// new, plus a count of output images that changed their pixels).

#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Common/zeModule.h"
#include "Tracker/Input/SubImage/zeDOZ_SubImage.h"
#include "Tracker/Input/VideoProcessing/zeDOZ_FrameModules.h"
#include "benchAllocationCounter.h"

namespace {

using namespace ZE;

// Two benchmarks time comparable image work, once as modules linked in a graph and once as plain
// OpenCV calls, and pass their counts to one shared report function. In the graph version a source
// module puts a pointer to one frame on its output, then the graph is triggered at that source and
// run. Both finish their set-up and note the address of the output pixels before counting starts,
// so set-up allocations stay out of the figures.
class FrameSource : public zecModule {
public:
    FrameSource() { AllocateOutputs(1); }
    void Show(zesImage* frame) { SetOutputValue(0, static_cast<void*>(frame)); }
};

zesCameraBaseParameters camera() {
    zesCameraBaseParameters base;
    base.width = 640;
    base.height = 480;
    base.px = 320.0;
    base.py = 240.0;
    base.fx = base.fy = 560.0;
    base.a1 = -0.25;
    base.a2 = 0.08;
    return base;
}

// The fixed seed gives identical noise on each call, so both benchmarks convert the same pixels.
cv::Mat colourFrame() {
    cv::Mat frame(480, 640, CV_8UC3);
    cv::RNG(3).fill(frame, cv::RNG::UNIFORM, 0, 256);
    return frame;
}

void reportAllocations(benchmark::State& state, long allocations, long reallocations) {
    const double frames = static_cast<double>(state.iterations());
    // The count covers the whole loop, so it is divided by the passes: 50 allocations in 100
    // passes give 0.5. With no passes the result is 0 instead of a division by zero.
    state.counters["allocations_per_frame"] = frames > 0 ? allocations / frames : 0.0;
    state.counters["image_reallocations"] = static_cast<double>(reallocations);
    state.SetItemsProcessed(state.iterations());
}

void BM_ModuleChain(benchmark::State& state) {
    zecModuleGraph graph;
    auto* source = new FrameSource;
    auto* grey = new zecDOZ_FrameGrayConversion;
    auto* rescale = new zecDOZ_FrameRescale;
    auto* flip = new zecDOZ_FrameFlip(zecDOZ_FrameFlip::Unflipped::PassOn);
    auto* distortion = new zecDOZ_FrameDistortion;
    zecModule* chain[] = {source, grey, rescale, flip, distortion};
    for (zecModule* module : chain) graph.AddModule(module);
    // Five modules make four links, so the order of the array is the order of processing.
    for (int i = 0; i + 1 < 5; ++i) {
        graph.Connect(chain[i], 0, chain[i + 1], 0);
        graph.ConnectAll(chain[i], chain[i + 1]);
    }
    zeDOZ_SubImage subImage;
    bool repeat = false;
    grey->SetInputValue(1, &subImage);
    grey->SetInputValue(2, &repeat);
    grey->Init(320, 240);
    rescale->Init(320, 240);
    flip->Init(1);
    zesUndistortionSetup setup;
    setup.camera = camera();
    setup.captureWidth = 640;
    setup.captureHeight = 480;
    setup.undistort = true;
    distortion->Init(setup);

    zesImage frame;
    frame.initEmpty();
    frame.image = colourFrame();
    frame.format = pixelFormatFromName("BGR24");
    frame.fieldKind = 3;
    auto runOnce = [&] {
        source->Show(&frame);
        graph.Trigger(source);
        graph.Run();
    };
    runOnce();  // the first frame makes the holders
    const uint8_t* pixels = distortion->OutputFrame()->image.data;
    const bench::AllocationCount allocations(bench::Threads::Every);
    long reallocations = 0;
    for (auto _ : state) {
        // The time goes up on each pass, so no two passes in a row show the same frame time,
        // though the pixels stay the same.
        ++frame.time;
        runOnce();
        // The reference address is not updated, so a buffer that moves once and stays there counts
        // again on each later pass.
        if (distortion->OutputFrame()->image.data != pixels) ++reallocations;
        benchmark::DoNotOptimize(distortion->OutputFrame());
    }
    reportAllocations(state, allocations.news(), reallocations);
}

void BM_DirectOpenCV(benchmark::State& state) {
    const cv::Mat frame = colourFrame();
    // The image buffers already have the size and type each call writes, so OpenCV reuses them and
    // allocates no new output.
    cv::Mat grey(480, 640, CV_8UC1), small(240, 320, CV_8UC1), flipped(240, 320, CV_8UC1),
        undistorted(240, 320, CV_8UC1), mapX, mapY;
    // The camera is halved with the picture: 560 becomes 280, 320 becomes 160 and 240 becomes 120.
    // The distortion factors apply to normalised coordinates and keep their values.
    const cv::Matx33f K(280.0f, 0.0f, 160.0f, 0.0f, 280.0f, 120.0f, 0.0f, 0.0f, 1.0f);
    const cv::Vec4f distortion{-0.25f, 0.08f, 0.0f, 0.0f};
    cv::initUndistortRectifyMap(K, distortion, cv::noArray(), K, cv::Size(320, 240), CV_32FC1, mapX, mapY);
    const uint8_t* pixels = undistorted.data;
    const bench::AllocationCount allocations(bench::Threads::Every);
    long reallocations = 0;
    for (auto _ : state) {
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
        cv::resize(grey, small, small.size(), 0.0, 0.0, cv::INTER_LINEAR);
        cv::flip(small, flipped, 0);
        cv::remap(flipped, undistorted, mapX, mapY, cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar());
        if (undistorted.data != pixels) ++reallocations;
        benchmark::DoNotOptimize(undistorted.data);
    }
    reportAllocations(state, allocations.news(), reallocations);
}

BENCHMARK(BM_ModuleChain)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_DirectOpenCV)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
