// The bytes as command texts, one per line (any byte but the newline, zeros
// too), as the UDP receiver and scripts hand them over: each is split, executed
// and queried on an application with a few commands, one registered twice and
// one that runs its argument text as a nested command. Texts of the keyframe,
// pointing-zone, detection, face, feature and move-detector commands also run
// on a real tracker (one planar target with one keyframe, 64 x 48 frames), a
// frame step after each: none may fail the tracker or break its lists.
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Coeur/Base/zeString.h"
#include "Coeur/Config/zeCameraBaseConfig.h"
#include "Coeur/Config/zeConfigManager.h"
#include "Coeur/System/zeTimeBase.h"
#include "Tracker/App/TrackingApp.h"
#include "Tracker/DOZ/Common/zeDOZApplication.h"
#include "zeFuzzSupport.h"

namespace {

constexpr int kMaxNesting = 8;

class CommandApplication : public ZE::zecDOZApplication {
public:
    CommandApplication() { RegisterCommands(); }
    void RegisterCommands() override {
        RegisterCommand(&record<0>, "setPose");
        RegisterCommand(&record<1>, "PauseTracking");
        RegisterCommand(&record<2>, "setPose");  // never answers: the first one does
        RegisterCommand(&nested, "run");
        RegisterCommand(&record<3>, "");
        RegisterQuery(&echo, "Version");
    }

    struct Call {
        int handler;
        std::string arguments;
    };
    std::vector<Call> calls;
    int depth = 0;

private:
    template <int Handler>
    static void record(std::string arguments, ZE::zecDOZApplication* application) {
        static_cast<CommandApplication*>(application)->calls.push_back({Handler, std::move(arguments)});
    }
    static void nested(std::string arguments, ZE::zecDOZApplication* application) {
        auto* self = static_cast<CommandApplication*>(application);
        self->calls.push_back({4, arguments});
        if (self->depth >= kMaxNesting) return;
        ++self->depth;
        self->ExecuteCommand(arguments);
        --self->depth;
    }
    static void echo(std::string arguments, std::string* result, ZE::zecDOZApplication*) {
        *result = "[" + arguments + "]";
    }
};

// The handler that answers a name, -1 for none.
int handlerOf(const std::string& name) {
    if (name == "setPose") return 0;
    if (name == "PauseTracking") return 1;
    if (name == "run") return 4;
    if (name.empty()) return 3;
    return -1;
}

// The split of the text: the name up to the first ';' after the leading ones,
// the arguments after it without their leading ';'.
void checkSplit(const std::string& text, const std::string& name, const std::string& arguments) {
    const size_t start = text.find_first_not_of(';');
    if (start == std::string::npos) {
        if (!name.empty() || !arguments.empty()) std::abort();
        return;
    }
    const size_t end = text.find(';', start);
    if (name != text.substr(start, end == std::string::npos ? std::string::npos : end - start)) std::abort();
    if (end == std::string::npos) {
        if (!arguments.empty()) std::abort();
        return;
    }
    const size_t rest = text.find_first_not_of(';', end);
    if (arguments != (rest == std::string::npos ? std::string() : text.substr(rest))) std::abort();
}

void runText(CommandApplication& application, const std::string& text) {
    std::string name = "stale name";
    std::string arguments = "stale;arguments";
    ZE::zecDOZApplication::SplitCommand(text, name, arguments);
    checkSplit(text, name, arguments);

    application.calls.clear();
    application.ExecuteCommand(text);
    const int handler = handlerOf(name);
    if (handler < 0) {
        if (!application.calls.empty()) std::abort();
    } else {
        if (application.calls.empty()) std::abort();
        if (application.calls[0].handler != handler || application.calls[0].arguments != arguments) std::abort();
        if (handler != 4 && application.calls.size() != 1) std::abort();
        if (application.calls.size() > kMaxNesting + 1u) std::abort();
    }

    std::string result = "stale result";
    application.ExecuteQuery(text, &result);
    if (result != (name == "Version" ? "[" + arguments + "]" : std::string())) std::abort();
}

// ---- The editing commands on a real tracker ----

constexpr int kWidth = 64, kHeight = 48;

const std::set<std::string> kEditingCommands = {
    "AddKeyframe", "RemoveKeyframe", "SetKeyframeActivate", "SetAutoInitKeyframe", "KeyframeFlip",
    "SetPointingDetectionKeyframe", "DeleteZonePointing", "MoveZonePointing", "AddZonePointingDetection",
    "setInterestPointsMaxNumber", "SetScaleFactorFaceAutoInit", "SetFaceImageRotate", "SetFaceClassifierName",
    "SetInterestPointsQuality", "SetInterestPointsAlpha", "SetInterestPointsWindowSize",
    "SetInterestPointsDerivSize", "SetInterestPointsInitMaxNumber", "SetInterestPointsNbOfRegion",
    "SetCorrelationMaxDisparityU", "SetCorrelationMaxDisparityV", "SetCorrelationWindowSize",
    "SetCorrelationThreshold", "SetUseMoveDetector", "SetMoveDetectorNbframeInit",
    "SetMoveDetectorAreaPercentRequired", "SetMoveDetectorFixedPointRadius", "SetMoveDetectorMinNbFixedPoint",
    "SetMoveDetectorMaxFeatures", "saveConfig"};

// The tracker's configuration, saved once: one planar target (no automatic
// initialisation, so no training) with a random keyframe seen from the front.
const std::wstring& trackerConfiguration() {
    static const std::wstring path = [] {
        ZE::fuzz::startCoreConfiguration();
        // Frames come from the harness, not a capture: the clock is set here.
        ZE::initTimeBase(0.001, 0.04);
        ZE::zecTrackingContext::SetTrackerDataFolder(ZE::fuzz::tempPath(""));
        auto* camera = static_cast<ZE::zecCameraBaseConfig*>(ZE::configManager()->findSection("CAMERABASE"));
        ZE::zesCameraBaseParameters& model = camera->parameters();
        model.width = kWidth;
        model.height = kHeight;
        model.fx = model.fy = 80.0;
        model.px = kWidth / 2.0;
        model.py = kHeight / 2.0;
        ZE::zecTrackingContext context;
        context.GetPreProcessingConfig()->ProcessingWidth = kWidth;
        context.GetPreProcessingConfig()->ProcessingHeight = kHeight;
        context.GetPreProcessingConfig()->VideoCapFile.clear();
        auto* target = new ZE::zecTargetConfig();
        target->TargetName = "plane";
        target->GetTargetTrackingConfig()->TargetType = ZE::zesTargetTrackingKeys::PLANAR_TARGET;
        target->GetTargetTrackingConfig()->PlaneWidth = 8.0;
        target->GetTargetTrackingConfig()->PlaneHeight = 6.0;
        if (context.AddTarget(target) < 0 || !context.LoadTargetModel(0)) std::abort();
        ZE::zecKeyframeManagerConfig& keyframes = *target->GetKeyframeManagerConfig();
        ZE::zecKeyframeDefinition keyframe;
        keyframe.Name = L"front";
        keyframe.model = keyframes.GetModel();
        cv::Mat picture(kHeight, kWidth, CV_8UC1);
        cv::RNG(7).fill(picture, cv::RNG::UNIFORM, 0, 256);
        keyframe.SetImage(picture);
        keyframe.camera = keyframes.GetCamera().current;
        const double R[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1}, t[3] = {0, 0, 10};
        keyframe.SetRotation(R);
        keyframe.SetTranslation(t);
        if (keyframes.AddKeyframe(keyframe) < 0) std::abort();
        const std::wstring saved = ZE::fuzz::tempPath("tracker.xml");
        if (!context.SaveConfigFile(saved, true)) std::abort();
        return saved;
    }();
    return path;
}

void runOnTracker(const std::vector<std::string>& texts) {
    std::vector<std::string> editing;
    for (const std::string& text : texts) {
        std::string name, arguments;
        ZE::zecDOZApplication::SplitCommand(text, name, arguments);
        if (kEditingCommands.count(name) != 0) editing.push_back(text);
    }
    if (editing.empty()) return;
    const std::wstring& configuration = trackerConfiguration();
    ZE::TrackingApp app;
    if (!app.Initialize(configuration, 0, false, kWidth, kHeight)) std::abort();
    // The same frame for every input: a run depends on the input alone.
    cv::Mat frame(kHeight, kWidth, CV_8UC1);
    cv::RNG(11).fill(frame, cv::RNG::UNIFORM, 0, 256);
    app.SetZoneRectangle(true, 0.2, 0.2);
    app.SetZoneRectangleCorner(0.6, 0.5);
    for (const std::string& text : editing) {
        app.ExecuteCommand(text);
        if (app.IsFailed() || app.ProcessFrame(frame.data, nullptr) != 0) std::abort();
        const int32_t keyframes = app.GetKeyframeCount(0);
        if (keyframes < 0 || app.GetZoneCount(0, 0) < 0 || app.GetPointingKeyframeCount(0) > keyframes) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    CommandApplication application;
    std::vector<std::string> texts;
    for (size_t start = 0; start <= input.size();) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        texts.push_back(input.substr(start, end - start));
        runText(application, texts.back());
        start = end + 1;
    }
    runOnTracker(texts);
    // The queue gives the texts back in order, and nothing after them.
    for (const std::string& text : texts) application.PostCommand(text);
    std::string popped;
    for (const std::string& text : texts)
        if (!application.PopCommand(&popped) || popped != text) std::abort();
    popped = "kept";
    if (application.PopCommand(&popped) || popped != "kept") std::abort();
    return 0;
}
