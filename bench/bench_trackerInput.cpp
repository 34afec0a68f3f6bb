// The tracker's input side per frame: the video input module reading a 640 x 480
// file capture (a PNG sequence held in memory, stepped frame by frame by the
// tracker) and the input graph down to the 320 x 240 frame to process (grey,
// rescale, flip, undistortion). Reports the median of its repetitions and the
// allocations per frame once running (operator new counted).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <opencv2/core.hpp>

#include "Coeur/Base/zeString.h"
#include "Coeur/Config/zeCameraBaseConfig.h"
#include "Coeur/Config/zeConfigManager.h"
#include "Coeur/Image/zeImageManager.h"
#include "Coeur/System/zePerformanceCounter.h"
#include "Coeur/System/zeTimeBase.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "Coeur/Video/zeVideoDeviceService.h"
#include "Coeur/Video/zeVideoManager.h"
#include "Tracker/DOZ/Common/zeCaptureCycleMeter.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/Input/VideoProcessing/zeDOZ_GraphInputManager.h"
#include "benchAllocationCounter.h"

namespace {

using namespace ZE;

constexpr int kFrames = 8;

// The sequence in a folder of its own; empty when it cannot be written.
std::string writeSequence() {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kelvra_bench_trackerInput";
    std::filesystem::create_directories(folder);
    for (int i = 0; i < kFrames; ++i) {
        cv::Mat frame(480, 640, CV_8UC3);
        cv::RNG(11 + i).fill(frame, cv::RNG::UNIFORM, 0, 256);
        char name[32];
        std::snprintf(name, sizeof name, "seq_%04d.png", i);
        if (!saveImage(frame, utf8ToWide((folder / name).string()), -1)) return std::string();
    }
    return (folder / "seq_%04d.png").string();
}

void setCamera() {
    startCameraBaseBinder();
    createConfigManager();
    createCameraBaseConfig();
    zesCameraBaseParameters& camera =
        dynamic_cast<zecCameraBaseConfig*>(configManager()->findSection("CAMERABASE"))->parameters();
    camera.width = 640;
    camera.height = 480;
    camera.px = 320.0;
    camera.py = 240.0;
    camera.fx = camera.fy = 560.0;
    camera.a1 = -0.2;
}

void BM_InputManagerFrame(benchmark::State& state) {
    const std::string sequence = writeSequence();
    if (sequence.empty()) {
        state.SkipWithError("cannot write the PNG sequence");
        return;
    }
    initTimeBase(0.001, 0.02);
    initPerformanceFrequency();
    setCamera();
    zecVideoDeviceService service("/nonexistent");
    registerVideoService(&service);
    setTrackerHostMode(1);
    AddCaptureCycleMeterReference();
    {
        zecVideoCaptureConfig capture;
        capture.file = utf8ToWide(sequence);
        capture.deviceNumber = -1;
        capture.delay = 0;
        capture.frameBuffers = kFrames;
        capture.pixelFormat = pixelFormatFromName("BGR24");
        capture.inverted = 1;
        zecTrackingContext context;
        context.captureIndex = openVideoCapture(&capture);
        if (context.captureIndex < 0) {
            state.SkipWithError("cannot open the PNG sequence");
        } else {
            context.GetPreProcessingConfig()->Undistort = true;
            context.GetPreProcessingConfig()->VideoLoop = true;
            zecDOZ_GraphInputManager manager;
            manager.Init(context);
            manager.Run(nullptr);  // the first frame makes the holders
            const bench::AllocationCount allocations(bench::Threads::Every);
            for (auto _ : state) {
                manager.Run(nullptr);
                benchmark::DoNotOptimize(manager.GetFrameToProcess());
            }
            const double frames = static_cast<double>(state.iterations());
            state.counters["allocations_per_frame"] =
                frames > 0 ? allocations.news() / frames : 0.0;
            state.SetItemsProcessed(state.iterations());
        }
    }
    releaseAllVideoCaptures();
    ReleaseCaptureCycleMeterReference();
    unregisterVideoService(&service);
    destroyConfigManager();
    stopCameraBaseBinder();
    resetTimeBase();
}

BENCHMARK(BM_InputManagerFrame)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
