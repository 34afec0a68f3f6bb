// Runs the tracker application on a video or an image sequence, frame by frame,
// as a host that owns its capture, and writes its pose per frame as CSV; beside
// it, on the same frames, the stock OpenCV planar tracker, and with a truth file
// the error figures of both. With --lite the target is followed by the light
// tracker instead of the full one. A configuration's mesh target is reported in
// its model's own axes; the baseline then follows the --target picture for its
// times alone.
//
//   bench_tracker (--config tracker.xml [--target PICTURE --target-width W]
//                  | --target PICTURE --target-width W [--classifier DIR])
//                 --camera fx,fy,cx,cy[,k1,k2,p1,p2] | FILE  --input VIDEO|PATTERN
//                 [--csv FILE] [--baseline] [--lite] [--gpu-back-projection] [--statistics] [--truth truth.csv]
//                 [--seed N]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeString.h"
#include "Coeur/Config/zeCameraBaseConfig.h"
#include "Coeur/Config/zeConfigManager.h"
#include "Coeur/Config/zePathManager.h"
#include "Coeur/Config/zeXMLParser.h"
#include "Coeur/Geometry/zeMesh3D.h"
#include "Coeur/Image/zeImage.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/System/zeTimeBase.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "Coeur/Video/zeVideoDeviceService.h"
#include "Coeur/Video/zeVideoManager.h"
#include "Tracker/App/TrackingApp.h"
#include "Tracker/DOZ/Config/zeCameraParameters.h"
#include "Tracker/DOZ/Config/zePlanarDetectorParams.h"
#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/Tracker/zeDOZ_ObjectTracking.h"
#include "Tracker/DOZ/TrackerLite/Interface/TrackerLiteManager.h"
#include "Tracker/Input/VideoProcessing/zeDOZ_GraphInputManager.h"
#include "Tracker/Input/VideoProcessing/zeDOZ_VideoCapture.h"
#include "bench/planarBaseline.h"
#include "bench/trackingErrors.h"
#include "benchAllocationCounter.h"

namespace ZE {
namespace bench {
namespace {

namespace fs = std::filesystem;

const char* const kUsage =
    "usage: bench_tracker (--config tracker.xml [--target PICTURE --target-width W]\n"
    "                      | --target PICTURE --target-width W [--classifier DIR])\n"
    "                     --camera fx,fy,cx,cy[,k1,k2,p1,p2]|FILE --input VIDEO|PATTERN\n"
    "                     [--csv FILE] [--baseline] [--lite] [--gpu-back-projection] [--statistics] [--truth truth.csv]\n"
    "                     [--seed N]\n"
    "--lite (with --target) follows the target with the light tracker.\n"
    "--gpu-back-projection (with --target) sets TARGET_TRACKING UseGPUforBackProjection.\n"
    "--statistics (with --target) keeps the tracker's timers and measurements, point list included.\n"
    "--target with --config gives the baseline its picture.\n"
    "--seed N (with --target) starts the tracker's random draws from N (default 1), so that runs repeat.\n";

struct Options {
    std::string config;
    std::string target;
    double targetWidth = 0.0;
    std::string classifier;
    PinholeCamera camera;
    std::string input;
    std::string csv;
    bool baseline = false;
    bool lite = false;
    bool gpuBackProjection = false;
    bool statistics = false;
    std::string truth;
    uint32_t seed = 1;
};

bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
    bool cameraGiven = false, seedGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--baseline") {
            options.baseline = true;
            continue;
        }
        if (name == "--lite") {
            options.lite = true;
            continue;
        }
        if (name == "--gpu-back-projection") {
            options.gpuBackProjection = true;
            continue;
        }
        if (name == "--statistics") {
            options.statistics = true;
            continue;
        }
        if (i + 1 >= argc) {
            error = name + " needs a value";
            return false;
        }
        const std::string value = argv[++i];
        if (name == "--config") {
            options.config = value;
        } else if (name == "--target") {
            options.target = value;
        } else if (name == "--target-width") {
            char* end = nullptr;
            options.targetWidth = std::strtod(value.c_str(), &end);
            if (end == value.c_str() || *end != '\0' || !(options.targetWidth > 0.0) ||
                !std::isfinite(options.targetWidth)) {
                error = "--target-width takes a positive number";
                return false;
            }
        } else if (name == "--classifier") {
            options.classifier = value;
        } else if (name == "--camera") {
            if (!parseCameraArgument(value, options.camera, error)) {
                error = "--camera: " + error;
                return false;
            }
            cameraGiven = true;
        } else if (name == "--input") {
            options.input = value;
        } else if (name == "--csv") {
            options.csv = value;
        } else if (name == "--truth") {
            options.truth = value;
        } else if (name == "--seed") {
            char* end = nullptr;
            const unsigned long seed = std::strtoul(value.c_str(), &end, 10);
            if (end == value.c_str() || *end != '\0' || seed == 0 || seed > UINT32_MAX) {
                error = "--seed takes a positive whole number";
                return false;
            }
            options.seed = uint32_t(seed);
            seedGiven = true;
        } else {
            error = "unknown option " + name;
            return false;
        }
    }
    if (options.config.empty() && options.target.empty()) {
        error = "give either --config or --target";
        return false;
    }
    if (!options.target.empty() && options.targetWidth <= 0.0) {
        error = "--target needs --target-width";
        return false;
    }
    // With --config the target picture is the baseline's alone.
    const bool built = options.config.empty();
    if (!options.classifier.empty() && !built) {
        error = "--classifier goes with --target alone";
        return false;
    }
    if (options.lite && !built) {
        error = "--lite goes with --target alone";
        return false;
    }
    if (options.gpuBackProjection && (!built || options.lite)) {
        error = "--gpu-back-projection goes with --target and the full tracker";
        return false;
    }
    if (options.statistics && !built) {
        error = "--statistics goes with --target";
        return false;
    }
    if (seedGiven && !built) {
        error = "--seed goes with --target alone";
        return false;
    }
    if (!cameraGiven || options.input.empty()) {
        error = "--camera and --input are needed";
        return false;
    }
    return true;
}

// A folder of its own under the system's temporary folder, removed with it.
class ScratchFolder {
public:
    ScratchFolder() {
        std::random_device random;
        do {
            m_path = fs::temp_directory_path() / ("kelvra-bench-tracker-" + std::to_string(random()));
        } while (!fs::create_directory(m_path));
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// The log's records on the standard error, away from a CSV on the standard output.
class StderrLogListener : public zecLogListener {
public:
    void logRecord(const zesLogRecord& record) override {
        std::fprintf(stderr, "%s: %s\n", logLevelName(record.level), record.message.c_str());
    }
    void logRecordWide(const zesLogRecordWide& record) override {
        std::fprintf(stderr, "%s: %s\n", logLevelName(record.level), wideToUtf8(record.message).c_str());
    }
    void logText(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    void logTextWide(const std::wstring& text) override { std::fprintf(stderr, "%s\n", wideToUtf8(text).c_str()); }
};

// What the tracker needs of the core in this process: the configuration
// objects, the time base and the video service, with the tracker owning its
// capture. Taken down in the reverse order.
class CoreRuntime {
public:
    CoreRuntime() {
        g_logListenerMask = 0;
        startLogManager();
        logManager()->addListener(&m_log, 0);
        startCameraBaseBinder();
        createConfigManager();
        createPathManager();
        createCameraBaseConfig();
        createXMLParser();
        initTimeBase(0.001, 0.04);
        registerVideoService(&m_service);
        setTrackerHostMode(1);
    }
    ~CoreRuntime() {
        releaseAllVideoCaptures();
        unregisterVideoService(&m_service);
        setTrackerHostMode(0);
        resetTimeBase();
        destroyXMLParser();
        destroyPathRegistry();
        destroyConfigManager();
        stopCameraBaseBinder();
        logManager()->removeListener(&m_log);
        stopLogManager();
    }
    CoreRuntime(const CoreRuntime&) = delete;
    CoreRuntime& operator=(const CoreRuntime&) = delete;

private:
    StderrLogListener m_log;
    // Only file captures here: no device folder is searched.
    zecVideoDeviceService m_service{"/nonexistent"};
};

zesScaledCameraParameters trackerCamera(const PinholeCamera& camera, cv::Size frameSize) {
    zesCameraBaseParameters c;
    c.width = frameSize.width;
    c.height = frameSize.height;
    c.px = camera.cx;
    c.py = camera.cy;
    c.fx = camera.fx;
    c.fy = camera.fy;
    c.a1 = camera.distortion[0];
    c.a2 = camera.distortion[1];
    c.p1 = camera.distortion[2];
    c.p2 = camera.distortion[3];
    return zesScaledCameraParameters(c);
}

// The tracker's model axes have y up the picture and z towards the viewer:
// target-to-camera rotations differ from ours by this turn about x.
const cv::Matx33d kModelToTarget(1, 0, 0, 0, -1, 0, 0, 0, -1);

// The picture seen frontally by the camera from (0, 0, distance), spanning at
// most `fill` of the frame's width or height: the keyframe image and its distance.
cv::Mat frontalView(const cv::Mat& picture, const PlanarTarget& target, const PinholeCamera& camera,
                    cv::Size frameSize, double fill, double& distance) {
    distance = std::max(camera.fx * target.width() / (fill * frameSize.width),
                        camera.fy * target.height() / (fill * frameSize.height));
    PinholeCamera ideal = camera;
    ideal.distortion = cv::Vec4d();
    const std::array<cv::Point2d, 4> seen = target.project(cv::Matx33d::eye(), {0.0, 0.0, distance}, ideal);
    const float w = float(picture.cols) - 0.5f, h = float(picture.rows) - 0.5f;
    const cv::Point2f from[4] = {{-0.5f, -0.5f}, {w, -0.5f}, {w, h}, {-0.5f, h}};
    cv::Point2f to[4];
    for (int c = 0; c < 4; ++c) to[c] = cv::Point2f(seen[size_t(c)]);
    cv::Mat view;
    cv::warpPerspective(picture, view, cv::getPerspectiveTransform(from, to), frameSize, cv::INTER_AREA);
    return view;
}

const char* const kTargetName = "target";

// The light tracker: its guided KLT on pyramids at half the frame's size (from
// level 1 of the frame), points within 1.5 pixels, the keyframe's points of 60 cells, and
// while it searches 600 FAST corners of the frame on three levels.
void setLightTracking(zecMultiTargetConfig& targets, zecTargetConfig& target, cv::Size frameSize) {
    targets.UseTrackingLite = true;
    zecKLTEngineConfig& klt = *target.GetKLTEngineConfig();
    klt.ProcessingImageWidth = frameSize.width / 2;
    klt.ProcessingImageHeight = frameSize.height / 2;
    // The guided form: the plane's centre and quadrant points lead every point
    // down the levels (the own form cost 0.79 ms a frame on the runner's
    // sequence, this one 0.51 ms, with the same poses).
    klt.UseOptimizedKLT = 2;
    // A point is kept within 1.5 pixels of its reprojection (1 by default).
    target.GetMinimizationConfig()->MinThresholdStep2 = 1.5;
    // The few patches searched in a frame cost less than the frame's integral images.
    target.GetCorrelationConfig()->UseIntegralImage = false;
    // The default 150 corners of the full frame alone left a target seen at half
    // its keyframe's size, or among other things, with too few to be recognised.
    target.GetFastFeaturePointConfig()->InterestPointsMaxNumber = 600;
    target.GetFastFeaturePointConfig()->PyramidLevelNumber = 3;
    // A target followed on fewer than 12 points is lost (6 by default): occluded
    // targets drifted tens of pixels on the last few.
    target.GetTargetTrackingConfig()->FailureThresholdP = 12;
}

// The light recogniser's ferns: 300 FAST corners of any orientation, views
// scaled 0.3 to 1.5 along each axis; 2,000 RANSAC draws, a pose on 16 inliers
// within 3 pixels.
void setLightRecogniser(zecPlanarDetectorParams& detector) {
    detector.Features = zecPlanarDetectorParams::USE_FAST_FEATURES;
    detector.use_bins_when_creating_model = true;
    detector.max_keypoint_number = 300;
    detector.views_number = 100;
    detector.sample_number_for_refining = 1000;
    detector.tree_number = 16;
    detector.test_per_tree = 10;
    detector.use_orientation_correction = true;
    detector.min_theta = 0.0f;
    detector.max_theta = float(2.0 * CV_PI);
    detector.min_phi = 0.0f;
    detector.max_phi = float(CV_PI);
    // Views down to 0.6 missed the pictures seen at 0.3 to 0.6 of their keyframe's
    // size (a made sequence spans 0.29 to 0.57 of the frame, the keyframe 0.8).
    detector.min_scale1 = detector.min_scale2 = 0.3f;
    detector.max_scale1 = detector.max_scale2 = 1.5f;
    detector.noise_level = 10;
    detector.PercentToKeepGoodModelPoint = 0.85f;
    // Frames blurred by the target's fast return leave about one match in eight
    // right: 800 draws of four rarely hit four of them (a lock 7 frames after the
    // return), 2,000 mostly do (3 frames); only frames searched in vain cost more.
    detector.max_ransac_iterations = 2000;
    // With 600 corners a frame, 11 inliers (the default's least) gave wrong poses;
    // inliers within 3 pixels (5 by default): a lock on the visible corner of a
    // half-covered picture came 60 pixels off in scale, and the box photograph's
    // corners came 4.3 pixels off where now 3.
    detector.min_support_affine = 15;
    detector.ransac_dist_threshold = 3.0f;
}

// The recogniser trained from the keyframe image saved in the folder is kept
// beside it, in the folder IMAGE_model.jpg.classifier.
fs::path modelFolderOfKeyframe(const fs::path& folder) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() != ".xml")
            return entry.path().string() + "_model.jpg.classifier";
    return {};
}

// A configuration of one planar target found by automatic initialisation, its
// keyframe the picture seen frontally, saved with its keyframe image; its random
// draws start from the seed. With `lite` the light tracker follows it; with
// `gpuBackProjection` it back-projects through the triangle-identifier picture; with `statistics` it keeps its
// timers and measurements.
bool writeTargetConfiguration(const cv::Mat& picture, const PlanarTarget& target, const PinholeCamera& camera,
                              cv::Size frameSize, uint32_t seed, bool lite, bool gpuBackProjection, bool statistics,
                              const std::wstring& path) {
    const zesScaledCameraParameters scaled = trackerCamera(camera, frameSize);
    zecTrackingContext context;
    zesGlobalKeys& global = *context.GetGlobalConfig();
    global.UseFollowingRandomSeed = seed;
    global.GlobalPerformances = global.GlobalStatistics = global.AdvancedStatistics = statistics;
    global.CalibrationFile.clear();  // run() sets the camera section itself
    context.GetPreProcessingConfig()->ProcessingWidth = frameSize.width;
    context.GetPreProcessingConfig()->ProcessingHeight = frameSize.height;
    context.GetPreProcessingConfig()->VideoCapFile.clear();
    context.GetPreProcessingConfig()->VideoLoop = false;
    context.GetMultiTargetConfig()->nbMaxTargetToTrack = 1;

    auto* config = new zecTargetConfig();
    config->TargetName = kTargetName;
    zecTargetTrackingConfig& tracking = *config->GetTargetTrackingConfig();
    tracking.TargetType = zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET;
    tracking.PlaneWidth = target.width();
    tracking.PlaneHeight = target.height();
    tracking.AutoInitUseQualityAnalysis = true;
    tracking.PredictionMode = 1;
    tracking.UseGPUforBackProjection = gpuBackProjection;
    // The default method: keyframes, then the previous frame, with no joint
    // step (which cost 0.15-0.2 ms a frame and gained nothing here). The
    // frame-to-frame step cuts residuals at this many pixels:
    // at the default 5 mismatched corners still pull the pose.
    config->GetMinimizationConfig()->ErrorTolPF = 1.5;
    config->GetAutoInitializationConfig()->UseObjectDetectionForAutoInit = true;
    config->GetInterestPointsConfig()->InterestPointsMaxNumber = 400;
    config->GetInterestPointsConfig()->Steps = 4;

    zecKeyframeManagerConfig& keyframes = *config->GetKeyframeManagerConfig();
    keyframes.SetModel(*createPlaneMesh(target.width(), target.height(), 2, 2));
    double distance = 0.0;
    zecKeyframeDefinition keyframe;
    keyframe.Name = utf8ToWide(kTargetName);
    keyframe.model = keyframes.GetModel();
    // The full tracker's keyframe spans 0.8 of the frame; the light tracker's is
    // never enlarged: its recogniser learns the corners the picture really has
    // (a 324 x 223 picture enlarged to 0.8 of a 512 x 384 frame was never found).
    constexpr double kFill = 0.8;
    const double fill = lite ? std::min({kFill, double(picture.cols) / frameSize.width,
                                         double(picture.rows) / frameSize.height})
                             : kFill;
    keyframe.SetImage(frontalView(picture, target, camera, frameSize, fill, distance));
    keyframe.camera = scaled.current;
    const double R[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1}, t[3] = {0, 0, distance};
    keyframe.SetRotation(R);
    keyframe.SetTranslation(t);
    zecPlanarDetectorParams detector;
    detector.views_number = 400;
    detector.min_view_rate = 0.2;
    detector.sample_number_for_refining = 300;
    detector.max_keypoint_number = 300;
    detector.level_number_gausspyr = 3;
    // Views scaled down to 0.4 along each axis: pictures seen at tilts up to about 75
    // degrees, and smaller ones, are found too.
    detector.min_scale1 = detector.min_scale2 = 0.4f;
    if (lite) {
        setLightTracking(*context.GetMultiTargetConfig(), *config, frameSize);
        setLightRecogniser(detector);
    }
    // The light tracker follows the keyframe points of 60 grid cells.
    if (lite) keyframe.TrackedPointNumber = 60;
    keyframe.SetDetectorParams(detector);
    keyframe.detectorParams.IsAutoInitKeyframe = true;
    keyframes.AddKeyframe(keyframe);
    if (context.AddTarget(config) < 0) return false;
    keyframes.SetCamera(scaled);
    return context.SaveConfigFile(path, true);
}

int32_t openFileCapture(const std::string& input) {
    zecVideoCaptureConfig config;
    config.file = utf8ToWide(input);
    config.deviceNumber = -1;
    config.delay = 0;
    config.frameBuffers = 4;
    config.rate = 25.0f;
    config.pixelFormat = pixelFormatFromName("BGR24");
    config.inverted = 1;
    return openVideoCapture(&config);
}

// What the runner reports of the tracked target: a plane in the picture's axes
// with its outer corners, or a mesh in its model's own axes with the rectangle
// around its projected vertices.
class TrackedShape {
public:
    explicit TrackedShape(const PlanarTarget& plane) : m_plane(plane) {}
    // A mesh of at least one vertex.
    explicit TrackedShape(const zecMesh3D& mesh) {
        for (uint32_t k = 0; k < mesh.getVertexCount(); ++k) {
            const zeVec3d& v = mesh.getVertices()[k];
            m_vertices.emplace_back(v[0], v[1], v[2]);
        }
    }

    // The pose the tracker gives (model to camera) in our axes, with its corners.
    TargetPose pose(const double R[9], const double t[3], const PinholeCamera& camera) const {
        TargetPose result;
        result.translation = cv::Vec3d(t);
        if (m_plane) {
            result.rotation = cv::Matx33d(R) * kModelToTarget;
            result.corners = m_plane->project(result.rotation, result.translation, camera);
            return result;
        }
        result.rotation = cv::Matx33d(R);
        cv::Vec3d rotationVector;
        cv::Rodrigues(result.rotation, rotationVector);
        cv::projectPoints(m_vertices, rotationVector, result.translation, camera.matrix(), camera.distortion,
                          m_projected);
        cv::Point2d low(m_projected.front()), high(low);
        for (const cv::Point2d& p : m_projected) {
            low = {std::min(low.x, p.x), std::min(low.y, p.y)};
            high = {std::max(high.x, p.x), std::max(high.y, p.y)};
        }
        result.corners = {low, cv::Point2d(high.x, low.y), high, cv::Point2d(low.x, high.y)};
        return result;
    }

    bool isMesh() const { return !m_plane; }

private:
    std::optional<PlanarTarget> m_plane;
    std::vector<cv::Point3d> m_vertices;
    mutable std::vector<cv::Point2d> m_projected;
};

// The shape of the configuration's first target: its plane, or the model the
// tracker follows (scaled as configured). False for a mesh target without a model.
bool configuredShape(const TrackingApp& app, std::optional<TrackedShape>& shape) {
    const zecTargetConfig& target = *app.GetTrackingContext().GetMultiTargetConfig()->GetTarget(0);
    const zecTargetTrackingConfig& tracking = *target.GetTargetTrackingConfig();
    if (tracking.TargetType == zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET ||
        tracking.TargetType == zesTargetTrackingKeys::PLANAR_TARGET) {
        const int rows = int(std::lround(10000.0 * tracking.PlaneHeight / tracking.PlaneWidth));
        shape.emplace(PlanarTarget(tracking.PlaneWidth, cv::Size(10000, rows)));
        return true;
    }
    const zecMesh3D* model = app.GetFullTracker() ? app.GetFullTracker()->GetObject(0)->GetModel()
                                                  : target.GetKeyframeManagerConfig()->GetModel();
    if (model == nullptr || model->getVertexCount() == 0) return false;
    shape.emplace(*model);
    return true;
}

// The tracked object's pose in our axes, with its corners in the frame; none
// unless the tracker follows it.
std::optional<TargetPose> trackedPose(const TrackingApp& app, const TrackedShape& shape,
                                      const PinholeCamera& camera) {
    if (app.GetObjectState(0) != zeDOZ_ObjectTracking::STATE_TRACKED) return std::nullopt;
    const pymProjectivePose* pose =
        app.GetLightTracker() ? app.GetLightTracker()->GetObjectPose(0) : app.GetFullTracker()->GetObjectPose(0);
    if (pose == nullptr) return std::nullopt;
    double R[9], t[3];
    pose->GetRotationTranslation(R, t);
    return shape.pose(R, t, camera);
}

void printEvaluation(const char* name, const TrackingEvaluation& e) {
    std::printf("# %s errors: %d of %d in-view frames with a pose, %d within tolerance; translation median %.3f %% "
                "worst %.3f %%; rotation median %.3f deg worst %.3f deg; %d of %d out-of-view frames with a pose",
                name, e.inViewWithPose, e.framesInView, e.inViewWithinTolerance, e.translationPercent.median,
                e.translationPercent.worst, e.rotationDegrees.median, e.rotationDegrees.worst, e.outOfViewWithPose,
                e.framesOutOfView);
    std::printf("; re-lock frames:");
    if (e.relocks.empty()) std::printf(" none");
    for (const Relock& relock : e.relocks) std::printf(" %d@%d", relock.frames, relock.returnFrame);
    std::printf("; %zu wrong poses (beyond 10 %% or 10 deg, at least half in view)", e.wrongFrames.size());
    for (size_t i = 0; i < e.wrongFrames.size() && i < 12; ++i) std::printf("%s%d", i ? " " : ": ", e.wrongFrames[i]);
    if (e.wrongFrames.size() > 12) std::printf(" ...");
    if (e.framesCovered > 0) std::printf("; %d of %d partly covered frames with a pose", e.coveredWithPose, e.framesCovered);
    std::printf("; corners over %d frames: median %.2f px worst %.2f px, jitter %.3f px", e.cornerFrames,
                e.cornerPixels.median, e.cornerPixels.worst, e.cornerJitter);
    std::printf("\n");
}

// Blocks the capture allocates reading each frame of the input, read again
// alone, as the tracker's input reads them (one position after the other).
std::vector<long> captureReadBlocks(const std::string& input, size_t frames) {
    std::vector<long> blocks;
    const int32_t capture = openFileCapture(input);
    if (capture < 0) return blocks;
    for (size_t position = 0; position < frames; ++position) {
        const ::bench::AllocationCount allocations(::bench::Threads::Every);
        updateVideoCaptures(currentTick());
        if (getVideoCaptureFrame(capture, int64_t(position)) == nullptr) break;
        blocks.push_back(allocations.news() + allocations.mallocs());
    }
    releaseVideoCapture(capture);
    return blocks;
}

std::string medianAndMax(std::vector<long> values) {
    if (values.empty()) return "none";
    std::sort(values.begin(), values.end());
    return "median " + std::to_string(values[values.size() / 2]) + ", max " + std::to_string(values.back());
}

// Blocks allocated by the frames that follow a tracked frame and stay tracked,
// and the same frames less what the capture's reading of each allocates alone.
void printSteadyAllocations(const std::vector<long>& frameBlocks, const std::vector<bool>& steady,
                            const std::vector<long>& captureBlocks) {
    if (!::bench::kCountsAllocations) {
        std::printf("# tracker allocations while tracking: not counted in a sanitizer build\n");
        return;
    }
    std::vector<long> total, own;
    for (size_t i = 0; i < frameBlocks.size(); ++i) {
        if (!steady[i]) continue;
        total.push_back(frameBlocks[i]);
        if (i < captureBlocks.size()) own.push_back(frameBlocks[i] - captureBlocks[i]);
    }
    std::printf("# tracker allocations while tracking: %zu frames, %s blocks per frame; less the capture's reading "
                "of the same frames: %s\n",
                total.size(), medianAndMax(total).c_str(), medianAndMax(own).c_str());
}

int run(const Options& options) {
    cv::Mat picture;
    if (!options.target.empty()) {
        picture = cv::imread(options.target, cv::IMREAD_GRAYSCALE);
        if (picture.empty()) {
            std::fprintf(stderr, "bench_tracker: cannot read the picture %s\n", options.target.c_str());
            return 1;
        }
    }
    if (options.baseline && picture.empty()) {
        std::fprintf(stderr, "bench_tracker: --baseline needs --target PICTURE --target-width W\n");
        return 1;
    }
    std::vector<TrackerCsvLine> truth;
    std::string error;
    if (!options.truth.empty() && !readTrackerCsv(options.truth, truth, error)) {
        std::fprintf(stderr, "bench_tracker: %s\n", error.c_str());
        return 1;
    }

    CoreRuntime runtime;
    const int32_t capture = openFileCapture(options.input);
    const zecVideoCaptureConfig* opened = capture < 0 ? nullptr : getVideoCaptureConfig(capture);
    if (opened == nullptr || opened->getWidth() <= 0 || opened->getHeight() <= 0) {
        std::fprintf(stderr, "bench_tracker: cannot open %s\n", options.input.c_str());
        return 1;
    }
    const cv::Size frameSize(opened->getWidth(), opened->getHeight());
    zecCameraBaseConfig* cameraSection = static_cast<zecCameraBaseConfig*>(configManager()->findSection("CAMERABASE"));
    cameraSection->parameters() = trackerCamera(options.camera, frameSize).current;

    ScratchFolder scratch;
    std::wstring configPath = utf8ToWide(options.config);
    fs::path model;
    std::optional<PlanarTarget> target;
    if (!picture.empty()) target.emplace(options.targetWidth, picture.size());
    if (options.config.empty()) {
        configPath = utf8ToWide((scratch.path() / "tracker.xml").string());
        if (!writeTargetConfiguration(picture, *target, options.camera, frameSize, options.seed, options.lite,
                                      options.gpuBackProjection, options.statistics, configPath)) {
            std::fprintf(stderr, "bench_tracker: cannot write the tracker configuration\n");
            return 1;
        }
        model = modelFolderOfKeyframe(scratch.path());
        if (!options.classifier.empty() && fs::exists(options.classifier)) {
            std::error_code failed;
            fs::copy(options.classifier, model, fs::copy_options::recursive, failed);
            if (failed) {
                std::fprintf(stderr, "bench_tracker: cannot read the recogniser %s: %s\n",
                             options.classifier.c_str(), failed.message().c_str());
                return 1;
            }
        }
    }

    // The statistics files go to the scratch folder.
    if (options.statistics) zecTrackingContext::SetTrackerDataFolder(utf8ToWide(scratch.path().string()));
    TrackingApp app;
    if (!app.Initialize(configPath, capture, true, 0, 0) || app.GetObjectCount() < 1) {
        std::fprintf(stderr, "bench_tracker: the tracker does not start with %s\n", wideToUtf8(configPath).c_str());
        return 1;
    }
    if (!options.classifier.empty() && !fs::exists(options.classifier) && !model.empty() && fs::exists(model)) {
        std::error_code failed;
        fs::copy(model, options.classifier, fs::copy_options::recursive, failed);
        if (failed)
            std::fprintf(stderr, "bench_tracker: cannot save the recogniser in %s: %s\n", options.classifier.c_str(),
                         failed.message().c_str());
    }
    if (options.gpuBackProjection) std::printf("# GPU used: %s\n", app.IsGpuUsed() ? "yes" : "no");
    std::optional<TrackedShape> shape;
    if (options.config.empty()) {
        shape.emplace(*target);
    } else if (!configuredShape(app, shape)) {
        std::fprintf(stderr, "bench_tracker: the configuration's first target has no model\n");
        return 1;
    }
    const bool meshTarget = shape->isMesh();

    std::unique_ptr<PlanarBaselineTracker> baseline;
    if (options.baseline) baseline = std::make_unique<PlanarBaselineTracker>(picture, *target, options.camera);

    std::FILE* out = stdout;
    if (!options.csv.empty() && (out = std::fopen(options.csv.c_str(), "w")) == nullptr) {
        std::fprintf(stderr, "bench_tracker: cannot write %s\n", options.csv.c_str());
        return 1;
    }
    std::fprintf(out, "%s\n", kTrackerCsvHeader);

    const zecDOZ_VideoCapture& module = *app.GetInputManager()->GetCaptureModule();
    FrameTimeSummary trackerTimes(truth.size()), baselineTimes(truth.size());
    std::vector<TrackerCsvLine> trackerLines, baselineLines;
    // Blocks allocated per frame; steady: the frame follows a tracked frame and stays tracked.
    std::vector<long> frameBlocks;
    std::vector<bool> steady;
    using Clock = std::chrono::steady_clock;
    for (int index = 0;; ++index) {
        const int64_t previous = module.GetLastFrameNumber();
        long blocks = 0;
        const Clock::time_point start = Clock::now();
        int result;
        {
            const ::bench::AllocationCount allocations(::bench::Threads::Every);
            result = app.ProcessFrame(nullptr, nullptr);
            blocks = allocations.news() + allocations.mallocs();
        }
        // The capture's own decoding of the file is not the tracker's work (the baseline gets decoded frames too).
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() -
                          module.GetLastReadMilliseconds();
        // The capture ends without a new frame at the input's end (or where a looping file starts again).
        if (module.GetFrame() == nullptr || module.GetLastFrameNumber() <= previous) break;
        if (result != 0 || app.IsFailed()) {
            std::fprintf(stderr, "bench_tracker: the tracker failed on frame %d\n", index);
            if (out != stdout) std::fclose(out);
            return 1;
        }

        TrackerCsvLine line;
        line.frame = index;
        line.state = app.GetObjectState(0);
        line.milliseconds = ms;
        line.pose = trackedPose(app, *shape, options.camera);
        writeTrackerCsvLine(out, line);
        frameBlocks.push_back(blocks);
        steady.push_back(line.pose && !trackerLines.empty() && trackerLines.back().pose);
        trackerTimes.add(ms, line.pose.has_value());
        trackerLines.push_back(line);

        if (baseline) {
            TrackerCsvLine other;
            other.frame = index;
            TargetPose pose;
            const Clock::time_point begin = Clock::now();
            const bool found = baseline->track(module.GetFrame()->image, pose);
            other.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
            if (found) other.pose = pose;
            other.state = found ? 1 : 0;
            baselineTimes.add(*other.milliseconds, found);
            baselineLines.push_back(other);
        }
    }
    std::fprintf(out, "%s\n", trackerTimes.line("tracker").c_str());
    if (baseline) std::fprintf(out, "%s\n", baselineTimes.line("baseline").c_str());
    if (out != stdout) {
        std::fclose(out);
        std::printf("%s\n", trackerTimes.line("tracker").c_str());
        if (baseline) std::printf("%s\n", baselineTimes.line("baseline").c_str());
    }
    printSteadyAllocations(frameBlocks, steady,
                           ::bench::kCountsAllocations ? captureReadBlocks(options.input, frameBlocks.size())
                                                       : std::vector<long>());
    if (!truth.empty()) {
        printEvaluation("tracker", evaluateTracking(truth, trackerLines, frameSize));
        // The baseline follows a picture, not the mesh: its poses are not the truth's.
        if (baseline && !meshTarget) printEvaluation("baseline", evaluateTracking(truth, baselineLines, frameSize));
    }
    return 0;
}

}  // namespace
}  // namespace bench
}  // namespace ZE

int main(int argc, char** argv) {
    ZE::bench::Options options;
    std::string error;
    if (!ZE::bench::parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "bench_tracker: %s\n%s", error.c_str(), ZE::bench::kUsage);
        return 2;
    }
    return ZE::bench::run(options);
}
