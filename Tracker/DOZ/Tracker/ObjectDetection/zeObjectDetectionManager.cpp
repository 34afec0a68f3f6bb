/*
 * Searches camera frames for a set of objects, sharing the work between the calling thread and
 * optional worker threads. Kinds are registered with their factories first; DefineObjects then
 * builds parameter records from a target, and Initialize turns each record into a loaded detector.
 * Detect fills a stack with object indexes, and all runners pop from it until it is empty or one
 * detection decides the pass. The results stay in the manager for the best-object and pose queries
 * until the next pass. An object's index is the same in the object, active and detected lists, so
 * these must keep equal lengths.
 */
#include "Tracker/DOZ/Tracker/ObjectDetection/zeObjectDetectionManager.h"

#include <algorithm>
#include <limits>
#include <sstream>
#include <thread>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/System/zeThread.h"
#include "Coeur/System/zeThreadEvent.h"
#include "Tracker/DOZ/Common/zeNoIndex.h"
#include "Tracker/DOZ/Config/zeTrackerMessages.h"
#include "Tracker/DOZ/Config/zeTrackerSections.h"

namespace ZE {
namespace {

// Gives each manager in the process its own number, which is passed to the detectors on loading
// and used for the statistics file name. It is atomic so that managers may be built on different
// threads.
std::atomic<int32_t> g_nextInstanceId{0};

// A target finds its kind through these tags, so RegisterObject must have been called with exactly
// the same text.
constexpr const char* kPlaneTag = "[PLANE]";
constexpr const char* kFaceTag = "[FACE]";
// Words longer than this are no tags.
constexpr size_t kMaxWord = 200;

}  // namespace

// The thread receives the address of its Worker, so the records are held by pointer and do not
// move when the vector grows.
struct zecObjectDetectionManager::Worker {
    zecThread thread;
    zecThreadEvent go;
    zecObjectDetectionManager* manager = nullptr;
    int32_t slot = 0;
};

// The requested number includes the calling thread. A request for 4 on 8 processors starts min(3,
// 7) = 3 threads, and on 2 processors it starts 1. With 1 or less, Detect does all the work on the
// calling thread.
zecObjectDetectionManager::zecObjectDetectionManager(int32_t requestedWorkers)
    : m_instanceId(g_nextInstanceId++) {
    if (requestedWorkers <= 1) return;
    // hardware_concurrency may return 0 when the number is unknown; it is then taken as 1 and no
    // worker starts.
    const int32_t processors = int32_t(std::max(1u, std::thread::hardware_concurrency()));
    const int32_t count = std::min(requestedWorkers - 1, processors - 1);
    for (int32_t slot = 0; slot < count; ++slot) {
        auto worker = std::make_unique<Worker>();
        worker->manager = this;
        worker->slot = slot;
        // The event must exist before the thread starts, because workerLoop waits on it at once.
        worker->go.create();
        const auto routine = [](void* data) {
            auto* w = static_cast<Worker*>(data);
            w->manager->workerLoop(*w);
            return 0;
        };
        if (worker->thread.start("ObjectDetection" + std::to_string(slot), routine, worker.get()) != 0) {
            ZE_LOG_ERROR("Object detection: worker %d cannot start", slot);
            // The workers already started are kept. The failed one is never added, so m_workers
            // holds running threads only, which Detect relies on when it counts helpers.
            break;
        }
        m_workers.push_back(std::move(worker));
    }
}

zecObjectDetectionManager::~zecObjectDetectionManager() {
    // The flag is set before the waits are aborted, so a worker that wakes leaves its loop.
    // Joining comes before clearing because the threads still use their Worker records, and the
    // statistics are saved once nobody can count any more.
    m_stop = true;
    for (auto& worker : m_workers) worker->go.abort();
    for (auto& worker : m_workers) worker->thread.join();
    m_workers.clear();
    if (m_statistics) m_statistics->Save();
}

// Runs one pass for each signal. The count drops under m_passLock, the lock Detect uses for its
// wait, so the final notification cannot be missed.
void zecObjectDetectionManager::workerLoop(Worker& worker) {
    while (worker.go.wait(ZE_INFINITE) == 0 && !m_stop) {
        runSteps();
        std::lock_guard<std::mutex> lock(m_passLock);
        --m_runningWorkers;
        m_passDone.notify_all();
    }
}

int32_t zecObjectDetectionManager::RegisterObject(const std::string& tag, ParameterFactory parameters,
                                                  DetectorFactory detectors) {
    const int32_t known = FindObjectKind(tag);
    if (known >= 0) {
        // A known tag gets new factories but keeps its index and its defaults, so objects that
        // refer to the kind stay valid.
        m_kinds[size_t(known)].parameters = std::move(parameters);
        m_kinds[size_t(known)].detectors = std::move(detectors);
        return known;
    }
    m_kinds.push_back({tag, std::move(parameters), std::move(detectors), {}});
    return int32_t(m_kinds.size()) - 1;
}

// Returns the position of the value among the kind's defaults; a repeated name overwrites the
// value in place. The defaults reach the parameter factory in DefineObjects, so later changes do
// not affect objects already defined.
int32_t zecObjectDetectionManager::registerDefault(int32_t kind, const std::string& name,
                                                   const zecDetecParamValue& value) {
    if (kind < 0 || kind >= int32_t(m_kinds.size())) return kNoIndex;
    zeNamedDetecParams& defaults = m_kinds[size_t(kind)].defaults;
    for (size_t i = 0; i < defaults.size(); ++i)
        if (defaults[i].name == name) {
            defaults[i].value = value;
            return int32_t(i);
        }
    defaults.push_back({name, value});
    return int32_t(defaults.size()) - 1;
}

int32_t zecObjectDetectionManager::FindObjectKind(const std::string& tag) const {
    for (size_t i = 0; i < m_kinds.size(); ++i)
        if (m_kinds[i].tag == tag) return int32_t(i);
    return kNoIndex;
}

void zecObjectDetectionManager::Configure(const zesAutoInitializationKeys& keys) {
    m_verbose = keys.VerboseComputation;
    SetSearchMode(keys.SearchMode);
    m_useCurrentFrame = keys.InitWithCurrentFrame;
    m_detectionsPerFrame = keys.NbrOfDetectionByFrame;
    m_croppedSubWindow = keys.UseCroppedSubWin;
    m_subWindowMargin = keys.CroppedSubWinSize;
}

void zecObjectDetectionManager::SetSearchMode(const std::string& text) {
    const int32_t mode = zeDetectionSearchModeOf(text);
    // The provider must be set before this mode is chosen, also when the mode comes through
    // Configure; otherwise the search falls back to declaration order.
    if (mode == ZE_SEARCH_PROVIDER && !m_orderProvider) {
        ZE_LOG_WARNING("Object detection: search mode %s needs an order provider; declaration order is used",
                       text.c_str());
        m_searchMode = ZE_SEARCH_DECLARATION_ORDER;
        return;
    }
    // Text that matches no mode gives a negative number and selects declaration order without a
    // warning.
    m_searchMode = mode < 0 ? ZE_SEARCH_DECLARATION_ORDER : mode;
}

void zecObjectDetectionManager::SetOrderProvider(zeDetectionOrderProvider provider) {
    m_orderProvider = std::move(provider);
    // Removing the provider also leaves the mode that needs it, so provider mode is never active
    // without one.
    if (!m_orderProvider && m_searchMode == ZE_SEARCH_PROVIDER) m_searchMode = ZE_SEARCH_DECLARATION_ORDER;
}

void zecObjectDetectionManager::DefineObjects(const zecTargetConfig& target) { createObjectParameters(target); }

void zecObjectDetectionManager::createObjectParameters(const zecTargetConfig& target) {
    // Other target types, or a tag with no registered kind, leave the list empty, and Initialize
    // and Detect then return at once.
    m_objects.clear();
    int32_t count = 0;
    const char* tag = nullptr;
    const int32_t type = target.GetTargetTrackingConfig()->TargetType;
    if (type == zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET) {
        tag = kPlaneTag;
        count = target.GetKeyframeManagerConfig()->GetAutoInitKeyframeCount();
    } else if (type == zesTargetTrackingKeys::FACE_AUTOINIT_TARGET) {
        tag = kFaceTag;
        count = 1;
    }
    // A negative limit means no limit. With 5 keyframes and a limit of 2, two objects are wanted.
    const int32_t wanted = m_maxObjects < 0 ? count : std::min(count, m_maxObjects);
    const int32_t kind = tag != nullptr ? FindObjectKind(tag) : -1;
    if (kind < 0 || !m_kinds[size_t(kind)].parameters) return;
    // The loop may pass over keyframes for which the factory gives no record. With a limit of 2
    // and no record for keyframe 0, the objects come from keyframes 1 and 2, so an object index is
    // not always a keyframe index.
    for (int32_t j = 0; j < count && int32_t(m_objects.size()) < wanted; ++j) {
        std::unique_ptr<zecDetecParams> record = m_kinds[size_t(kind)].parameters(target, j, m_kinds[size_t(kind)].defaults);
        if (!record) continue;
        record->kindIndex = kind;
        zesObject object;
        object.kind = kind;
        object.params = std::move(record);
        m_objects.push_back(std::move(object));
    }
    m_active.assign(m_objects.size(), 1);
    m_detected.assign(m_objects.size(), 0);
}

// Belongs between DefineObjects and Initialize: the stack is sized in Initialize, and Detect
// returns at once when its count differs from the number of objects.
void zecObjectDetectionManager::KeepFirstObjectDefinition() {
    if (m_objects.size() > 1) m_objects.resize(1);
    m_active.resize(m_objects.size());
    m_detected.resize(m_objects.size());
}

// Call it once after each DefineObjects, since createObjects uses up the parameter records. The
// camera is stored first because the detectors receive it while loading.
void zecObjectDetectionManager::Initialize(const zesScaledCameraParameters& camera, const std::wstring& modelFolder) {
    if (m_objects.empty()) return;
    m_modelFolder = modelFolder;
    updateCamera(camera);
    createObjects(modelFolder);
    const size_t n = m_objects.size();
    m_stack.Reset(int32_t(n));
    m_results.clear();
    m_results.reserve(n);
    m_detected.assign(n, 0);
}

void zecObjectDetectionManager::createObjects(const std::wstring& modelFolder) {
    for (size_t i = 0; i < m_objects.size(); ++i) {
        zesObject& object = m_objects[i];
        ZE_LOG_INFO(trackerText("INFO_AUTO_INIT_OBJECT"), int(i));
        const zesObjectKind& kind = m_kinds[size_t(object.kind)];
        if (object.params && kind.detectors) object.detector = kind.detectors();
        // An object that fails to load keeps its place, so the indexes of the others do not shift.
        // It is made inactive because detectStep uses the detector without a null test.
        if (!object.detector || !object.detector->Load(m_instanceId, *object.params, modelFolder, m_camera)) {
            object.detector.reset();
            m_active[i] = 0;
        }
        object.params.reset();
    }
}

void zecObjectDetectionManager::updateCamera(const zesScaledCameraParameters& camera) {
    m_camera = camera;
    const cv::Size size(camera.current.width, camera.current.height);
    // The image that GetObjectPoseAndRender draws into is dropped only when the size changes. A
    // camera with zero area leaves it empty.
    if (!m_workImage.empty() && m_workImage.size() != size) m_workImage.release();
    if (m_workImage.empty() && size.area() > 0) m_workImage.create(size, CV_8UC1);
}

void zecObjectDetectionManager::SetCamera(const zesScaledCameraParameters& camera) {
    updateCamera(camera);
    for (zesObject& object : m_objects)
        if (object.detector) object.detector->SetCamera(camera);
}

// The index must be within the object list, as it is not checked. An object without a detector is
// refused, which keeps active objects and loaded detectors in step.
int32_t zecObjectDetectionManager::ActivateObject(int32_t i) {
    if (!m_objects[size_t(i)].detector) return kNoIndex;
    m_active[size_t(i)] = 1;
    return i;
}

void zecObjectDetectionManager::ActivateAllDetectors() {
    for (size_t i = 0; i < m_objects.size(); ++i) m_active[i] = m_objects[i].detector ? 1 : 0;
}

void zecObjectDetectionManager::DeactivateAllDetectors() { std::fill(m_active.begin(), m_active.end(), 0); }

void zecObjectDetectionManager::fillStack() {
    // Created on first use, when the number of objects is known, and only for the mode that orders
    // by statistics.
    if (m_searchMode == ZE_SEARCH_STATISTICS && !m_statistics)
        m_statistics = std::make_unique<zecDetectionStatistics>(GetObjectCount(),
                                                                zecDetectionStatistics::FileNameFor(m_instanceId));
    zecDetectionSearchStack::zesInputs inputs;
    inputs.active = &m_active;
    // Detect clears these flags and the results only after this call, so the order can still
    // depend on what the last frame found.
    inputs.previousDetected = &m_detected;
    inputs.statistics = m_statistics.get();
    inputs.provider = &m_orderProvider;
    m_stack.Fill(m_searchMode, inputs, m_results, &zesDetectionResult::object, m_detectionsPerFrame);
}

// Sets the window for this frame and returns the mask the detectors get. Without cropping that is
// the caller's own mask, which may be null.
const cv::Mat* zecObjectDetectionManager::windowMask(const cv::Mat& frame, const cv::Mat* mask) {
    m_searchWindow = cv::Rect(0, 0, frame.cols, frame.rows);
    if (!m_croppedSubWindow) return mask;
    m_subWindowMargin = zecCroppedSubWindows::ClampMargin(m_subWindowMargin, frame.size());
    // The intersection keeps the window inside the frame, as the sub-matrices below require.
    m_searchWindow = m_subWindows.Next(frame.size(), m_subWindowMargin) & m_searchWindow;
    // The detectors keep frame coordinates: the window is searched through the mask.
    m_windowMask.create(frame.size(), CV_8UC1);
    // The buffer is reused between frames of equal size, so the previous window has to be erased
    // first.
    m_windowMask.setTo(0);
    // A mask of another size is ignored, and the whole window is then searched.
    if (mask != nullptr && mask->size() == frame.size())
        (*mask)(m_searchWindow).copyTo(m_windowMask(m_searchWindow));
    else
        m_windowMask(m_searchWindow).setTo(255);
    return &m_windowMask;
}

void zecObjectDetectionManager::Detect(const cv::Mat& frame, bool stopAtFirst, bool qualityAnalysis,
                                       const cv::Mat* mask) {
    if (m_objects.empty() || m_stack.GetObjectCount() != GetObjectCount()) return;
    // This has to come before the two clearing steps, because it reads the results of the previous
    // pass.
    fillStack();
    m_results.clear();
    std::fill(m_detected.begin(), m_detected.end(), 0);
    // A search over all objects cannot end early, whatever the caller asked for.
    m_stopAtFirst = m_searchMode == ZE_SEARCH_ALL ? false : stopAtFirst;
    m_qualityAnalysis = qualityAnalysis;
    m_goodDetectionFound = false;
    m_decided = false;
    // The frame and the mask are borrowed for this pass. Runners read both without a lock, so they
    // are set before any worker is signalled and reset only after all have finished.
    m_frame = &frame;
    m_mask = windowMask(frame, mask);
    m_imageId = m_imageId < 0 ? 0 : m_imageId + 1;
    if (m_verbose) ZE_LOG_INFO("ImageGUID (%d): Recognizer[", m_imageId);

    // The calling thread takes one object itself, hence the minus one. A height of 5 with 3
    // workers uses 3 helpers; a height of 1 or 0 uses none.
    const int32_t helpers = std::min(std::max(m_stack.Height() - 1, 0), GetWorkerCount());
    {
        std::lock_guard<std::mutex> lock(m_passLock);
        // Set before the signals, since a quick worker could otherwise lower the count before it
        // has its starting value.
        m_runningWorkers = helpers;
    }
    for (int32_t w = 0; w < helpers; ++w) m_workers[size_t(w)]->go.signal();
    runSteps();
    {
        std::unique_lock<std::mutex> lock(m_passLock);
        // Needed even after a decision, because a worker may still be inside a detector that reads
        // the frame.
        m_passDone.wait(lock, [this] { return m_runningWorkers == 0; });
    }

    if (m_verbose) {
        if (m_results.size() == 1)
            ZE_LOG_INFO("] has been detected  ");
        else if (m_results.size() > 1)
            ZE_LOG_INFO("] have been detected  ");
        else
            ZE_LOG_INFO("\r%81s\r", "");
    }
    // The sort puts the best quality first and keeps equal ones in the order recorded, for example
    // those of detectors that measure no quality.
    if (!m_stopAtFirst && m_qualityAnalysis)
        std::stable_sort(m_results.begin(), m_results.end(),
                         [](const zesDetectionResult& a, const zesDetectionResult& b) { return a.quality > b.quality; });
    m_frame = nullptr;
    m_mask = nullptr;
}

void zecObjectDetectionManager::runSteps() {
    while (detectStep() == Step::Continue) {
    }
}

// Takes one object from the stack and tries it. The stack and the results have separate locks, and
// the detector runs under neither, so several objects can be searched at once. The first look at
// m_decided merely saves work; the one under m_resultLock settles it.
zecObjectDetectionManager::Step zecObjectDetectionManager::detectStep() {
    if (m_decided) return Step::Decided;
    int32_t object = -1;
    {
        std::lock_guard<std::mutex> lock(m_stackLock);
        if (!m_stack.Pop(object)) return Step::StackEmpty;
    }
    zecObjectDetector& detector = *m_objects[size_t(object)].detector;
    const bool found = detector.Detect(*m_frame, m_imageId, m_mask);

    std::lock_guard<std::mutex> lock(m_resultLock);
    if (m_decided) return Step::Decided;  // a detection of another runner ended the pass
    if (!found) return Step::Continue;
    // A detector without a measure gets the largest finite value, so its find ranks at the top.
    const double quality = detector.MeasuresQuality() ? detector.GetDetectQuality() : std::numeric_limits<double>::max();
    if (m_verbose) {
        if (m_results.empty())
            ZE_LOG_INFO("%d (quality=%e)", object, quality);
        else
            ZE_LOG_INFO(", %d (support=%e)", object, quality);
    }
    // When stopping early with quality analysis, weaker finds are collected while the search goes
    // on. The first good one replaces them all: after two weak finds and a good one, a single
    // result is left.
    if (m_stopAtFirst && m_qualityAnalysis && quality > kGoodQuality) {
        m_results.assign(1, {object, quality});
        m_goodDetectionFound = true;
    } else {
        m_results.push_back({object, quality});
    }
    m_detected[size_t(object)] = 1;
    if (m_stopAtFirst && (!m_qualityAnalysis || m_goodDetectionFound)) {
        // Only a find that ends the pass is counted, so passes over all objects leave the
        // statistics unchanged. The call is made under m_resultLock.
        if (m_statistics) m_statistics->Count(object);
        m_decided = true;
        return Step::Decided;
    }
    return Step::Continue;
}

int32_t zecObjectDetectionManager::GetDetectedObject(int32_t k) const {
    return k >= 0 && k < GetResultCount() ? m_results[size_t(k)].object : -1;
}

int32_t zecObjectDetectionManager::GetBestObject() const {
    if (m_results.empty()) return kNoIndex;
    // A pass that may stop early gives its first recorded find, whatever the quality. Otherwise
    // the maximum is searched, because the results are sorted only when quality analysis is on.
    if (m_stopAtFirst || m_results.size() == 1) return m_results.front().object;
    const auto best = std::max_element(m_results.begin(), m_results.end(),
                                       [](const zesDetectionResult& a, const zesDetectionResult& b) {
                                           return a.quality < b.quality;
                                       });
    return best->object;
}

bool zecObjectDetectionManager::GetObjectPose(int32_t k, bool centre) {
    const int32_t object = GetDetectedObject(k);
    if (object < 0) return false;
    // Local arrays keep the last good pose intact when ComputePose fails.
    double R[9], t[3];
    if (!m_objects[size_t(object)].detector->ComputePose(R, t)) return false;
    std::copy(R, R + 9, m_rotation);
    std::copy(t, t + 3, m_translation);
    // Centring clears the first two components of the translation and keeps the third.
    if (centre) m_translation[0] = m_translation[1] = 0.0;
    return true;
}

bool zecObjectDetectionManager::GetObjectPoseAndRender(int32_t k, bool centre) {
    const bool posed = GetObjectPose(k, centre);
    // The index k needs no new check here, since GetObjectPose succeeds only for a k that names a
    // result.
    if (posed) m_objects[size_t(GetDetectedObject(k))].detector->RenderKeyframe(m_rotation, m_translation, m_workImage);
    if (m_verbose) ZE_LOG_INFO(posed ? "   -> Detected\n" : "   -> NOT Detected\n");
    return posed;
}

int32_t zecObjectDetectionManager::FindObjectByName(const std::wstring& name) const {
    for (size_t i = 0; i < m_objects.size(); ++i)
        if (m_objects[i].detector && m_objects[i].detector->GetName() == name) return int32_t(i);
    return kNoIndex;
}

// Counts words separated by white space, repeats included: with both tags registered, "[PLANE]
// [FACE] [PLANE]" gives 3. A file that cannot be read gives 0.
int32_t zecObjectDetectionManager::CountKnownObjectNames(const std::wstring& file) const {
    std::string text;
    if (readFileToString(file, text, false) != 0) return 0;
    std::istringstream words(text);
    std::string word;
    int32_t count = 0;
    while (words >> word)
        if (word.size() <= kMaxWord && FindObjectKind(word) >= 0) ++count;
    return count;
}

// When the first object has no detector, the result is 0 and the caller's vector is left as it
// was.
int32_t zecObjectDetectionManager::GetFirstObjectFeatures(std::vector<int32_t>& features) const {
    if (m_objects.empty() || !m_objects.front().detector) return 0;
    return m_objects.front().detector->GetFeatures(features);
}

void zecObjectDetectionManager::SaveClassifiers(const std::wstring& folder, bool flag) {
    // Nothing is saved when the folder is recognised as an archive path.
    if (splitArchivePath(folder, nullptr, nullptr, nullptr)) return;
    std::wstring base = folder;
    if (!base.empty() && base.back() != L'/') base += L'/';
    // Folder "models" and detector name "box" give "models/box_model.jpg.classifier". LoadModels
    // passes the same path without the last ending.
    for (zesObject& object : m_objects)
        if (object.detector)
            object.detector->SaveClassifier(base + object.detector->GetName() + L"_model.jpg.classifier", m_imageId, flag);
}

int32_t zecObjectDetectionManager::LoadModels(const std::wstring& folder) {
    if (!isDirectory(folder)) return 0;
    std::wstring base = folder;
    if (base.back() != L'/') base += L'/';
    int32_t loaded = 0;
    // The result counts successful loads only; a failure does not stop the loop, and that detector
    // stays in the list.
    for (zesObject& object : m_objects)
        if (object.detector && object.detector->LoadClassifier(base + object.detector->GetName() + L"_model.jpg"))
            ++loaded;
    return loaded;
}

}  // namespace ZE
