/*
 * Hands out integer handles for planar recognition and lets handles with equal settings share the
 * costly parts. A handle leads to a slot, and the slot holds indexes into four pools: cameras,
 * recognisers, models and detections. Cameras and models are shared across owners, recognisers and
 * detections only within one owner. The usual path is to create a handle, apply settings, load or
 * learn a model, detect in a frame, then compute the pose from the matches the recogniser still
 * holds. One mutex guards the tables; detection and pose work under the locks of the entries they
 * use, taken in the order detection, recogniser, camera.
 */
#include "Tracker/DOZ/Tracker/ObjectDetection/zePlanarTexturedRectangleManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Image/zeImageManager.h"
#include "Coeur/Package/zePackage.h"
#include "Tracker/DOZ/Common/zeNoIndex.h"
#include "Tracker/DOZ/Minimizer/zePlanarPoseEstimator.h"

namespace ZE {

namespace files = planar_model_files;

namespace {

constexpr int kGreyMode = 0;
constexpr int kPoseIterations = 4;

// Guards the pointer and the use count together, so that a release of the last use and a new
// request cannot interleave.
std::mutex g_instanceLock;
zecPlanarTexturedRectangleManager* g_instance = nullptr;
// Calls of GetInstance not yet balanced by ReleaseInstance.
int g_instanceUses = 0;

// The image path that names a model loaded from "<path>.classifier".
std::wstring modelImagePath(const std::wstring& path) { return path + files::kSuffix + files::kImage; }

// The corners of a text file beside the model, when it is there and holds them.
void readCorners(const std::wstring& file, int32_t corners[8]) {
    // When the file cannot be read the corners keep what the caller put there, which in
    // loadFromCacheOrBuild is eight times -1.
    std::string text, ignored;
    if (readPackagedFile(file, text, ZE_PKG_FILE_XML)) files::parse_corners(text, corners, ignored);
}

// The eight settings of the recognition stages.
void copyRecognitionSettings(const planar_match_estimator& from, planar_match_estimator& to) {
    // Used to give the temporary recogniser that learns a model the same settings as the handle's
    // own one.
    to.min_match_score = from.min_match_score;
    to.ransac_iterations = from.ransac_iterations;
    to.ransac_threshold = from.ransac_threshold;
    to.ransac_stop_inliers = from.ransac_stop_inliers;
    to.min_inliers = from.min_inliers;
    to.min_refined_inliers = from.min_refined_inliers;
    to.refine_passes = from.refine_passes;
    to.refine_threshold = from.refine_threshold;
}

// The views done while a model is learned, to the log and to the caller.
thread_local classifier_progress t_callerProgress = nullptr;

// The learning code takes a plain function without a context argument, so the caller's callback
// travels in the thread-local pointer; a call from another thread would find null there and reach
// the log alone. Views are logged about ten times: with 1000 views the step is 100, and with 7
// views 7 / 10 gives 0, raised to 1 so that the remainder is defined and each view is logged.
void reportProgress(int stage, int index, int count) {
    if (stage == 0 && count > 0 && index % std::max(count / 10, 1) == 0)
        ZE_LOG_INFO("Planar model training: %d of %d views done", index, count);
    if (t_callerProgress != nullptr) t_callerProgress(stage, index, count);
}

}  // namespace

// The doubles are compared bit by bit: 0.0 and -0.0 count as different cameras, while a NaN equals
// the same NaN, so repeating such a record finds its entry again instead of adding one.
bool zesRecognizerCamera::operator==(const zesRecognizerCamera& other) const {
    return width == other.width && height == other.height && std::memcmp(&cx, &other.cx, sizeof(double)) == 0 &&
           std::memcmp(&cy, &other.cy, sizeof(double)) == 0 && std::memcmp(&fx, &other.fx, sizeof(double)) == 0 &&
           std::memcmp(&fy, &other.fy, sizeof(double)) == 0;
}

// ---------------------------------------------------------------------------
// Slots and pool entries

struct zecPlanarTexturedRectangleManager::slot {
    // The way back to the handle table, needed when DestroyBazarRecognizer moves this slot to
    // another index.
    int handle = -1;
    // Recogniser and detection entries are shared only between slots with the same value here.
    int owner = 0;
    int camera = -1, recognizer = -1, model = -1, detection = -1;  // entries, -1 when unbound
    // Set when Detect starts its work, whether or not the target is then found, and not cleared
    // afterwards.
    bool detected = false;                                          // a detection ran
};

// A camera with the pose estimator built for it. The estimator keeps the views of the running
// computation, so handles sharing the entry take turns under its lock.
struct zecPlanarTexturedRectangleManager::camera_entry {
    explicit camera_entry(const zesRecognizerCamera& camera) { take_identity(camera); }
    // The estimator's one camera: K of the record, axes turned to look down z with y up.
    void take_identity(const zesRecognizerCamera& camera) {
        identity = camera;
        planar_pose_estimator::camera c;
        c.width = camera.width;
        c.height = camera.height;
        // Row by row: focal lengths on the diagonal, principal point in the last column.
        const float K[9] = {float(camera.fx), 0.0f, float(camera.cx), 0.0f, float(camera.fy), float(camera.cy),
                            0.0f, 0.0f, 1.0f};
        // Sends (x, y, z) to (x, -y, -z). Turning two axes keeps the determinant at +1, so this is
        // a half turn about x and not a mirror image.
        const float axes[9] = {1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, -1.0f};
        std::copy(K, K + 9, c.K);
        std::copy(axes, axes + 9, c.R);
        // An entry can be given a new camera in place by bind; without the release the old camera
        // would stay at index 0, the index from which ComputePose reads the extrinsics.
        estimator.release_cameras();
        estimator.add_camera(c);
    }

    zesRecognizerCamera identity;
    planar_pose_estimator estimator;
    std::mutex lock;
};

// Recognisers of one owner are shared when both ask for it.
struct recogniser_identity {
    int owner = 0;
    bool shared = false;
    bool operator==(const recogniser_identity& other) const {
        // An identity that is not shared does not even equal itself, so bind finds no match for it
        // and the slot gets a recogniser of its own.
        return shared && other.shared && owner == other.owner;
    }
};

// A recogniser with its estimator settings, the model last attached to it and the matches of its
// last detection. Handles that share it may have different models; attachModel swaps them in as
// needed.
struct zecPlanarTexturedRectangleManager::recogniser_entry {
    explicit recogniser_entry(const recogniser_identity& id) { take_identity(id); }
    // Changes the sharing key alone; the recogniser's settings and model stay.
    void take_identity(const recogniser_identity& id) { identity = id; }

    recogniser_identity identity;
    planar_model_recognizer recognizer;
    // The slot and frame whose matches the recogniser holds (-1: none known).
    int matchedSlot = -1, matchedFrame = -1;
    // Guards the recogniser and the two matched fields, which must change together.
    std::mutex lock;
};

// Learning settings with the model learned for them. The entry may exist before its model does:
// setters create it untrained, and loading or learning fills it later.
struct zecPlanarTexturedRectangleManager::model_entry {
    explicit model_entry(const planar_model_params& params) { take_identity(params); }
    // The record with its model image held here; a model learned for other settings goes.
    void take_identity(const planar_model_params& params) {
        // Taken before anything is overwritten, because the incoming record may point at this
        // entry's own image, as it does when changeModel edits a copy of the identity. Copying a
        // cv::Mat shares the pixels and keeps them alive.
        const cv::Mat held = params.image != nullptr ? *params.image : cv::Mat();
        identity = params;
        image = held;
        // The record must point at the image held here. loadFromCacheOrBuild passes the address of
        // a local image, which is gone once that call returns.
        identity.image = image.empty() ? nullptr : &image;
        model = planar_model{};
    }
    bool trained() const { return model.learned(); }

    planar_model_params identity;
    cv::Mat image;
    planar_model model;
};

// Detection settings with the keypoints found under them for one numbered frame, so that several
// handles of an owner search a frame for keypoints once.
struct zecPlanarTexturedRectangleManager::detection_entry {
    explicit detection_entry(const planar_detection_params& params) { take_identity(params); }
    void take_identity(const planar_detection_params& params) {
        identity = params;
        // Keypoints found with the former settings are of no use for the new ones; frame -1 makes
        // the next numbered detection search again.
        frame = -1;
        cached.reset();
    }

    planar_detection_params identity;
    int frame = -1;  // of the cached keypoints
    std::shared_ptr<planar_detection_buffers> cached;
    std::mutex lock;
};

// ---------------------------------------------------------------------------
// The instance

zecPlanarTexturedRectangleManager* zecPlanarTexturedRectangleManager::GetInstance() {
    std::lock_guard<std::mutex> hold(g_instanceLock);
    // Created on first use. Each call counts as one use and needs its own ReleaseInstance.
    if (g_instance == nullptr) g_instance = new zecPlanarTexturedRectangleManager();
    ++g_instanceUses;
    return g_instance;
}

void zecPlanarTexturedRectangleManager::ReleaseInstance() {
    std::lock_guard<std::mutex> hold(g_instanceLock);
    // A release without a matching use is ignored, so the count cannot fall below zero.
    if (g_instanceUses == 0) return;
    if (--g_instanceUses == 0) {
        // The last release destroys the instance and with it the handles; a later GetInstance
        // starts with empty tables.
        delete g_instance;
        g_instance = nullptr;
    }
}

zecPlanarTexturedRectangleManager::zecPlanarTexturedRectangleManager() = default;

zecPlanarTexturedRectangleManager::~zecPlanarTexturedRectangleManager() { releaseAll(); }

// Takes no lock itself, since DestroyBazarRecognizer calls it with the mutex already held and
// std::mutex cannot be locked twice by one thread. Entries still in use by a running call live on
// through that call's shared pointer.
void zecPlanarTexturedRectangleManager::releaseAll() {
    m_handles.clear();
    m_slots.clear();
    m_cameras.clear();
    m_recognizers.clear();
    m_models.clear();
    m_detections.clear();
}

zecPlanarTexturedRectangleManager::entry_counts zecPlanarTexturedRectangleManager::counts() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return {int(m_slots.size()), int(m_cameras.size()), int(m_recognizers.size()), int(m_models.size()),
            int(m_detections.size())};
}

bool zecPlanarTexturedRectangleManager::isTrained(int handle) const {
    std::lock_guard<std::mutex> hold(m_lock);
    const int s = slotOf(handle, "isTrained");
    return s >= 0 && m_slots[size_t(s)].model >= 0 && m_models[size_t(m_slots[size_t(s)].model)]->trained();
}

// Turns a handle into its current slot index, or logs the operation's name and returns a value
// that callers test as negative. The caller must hold the table lock, and the result holds only as
// long as that lock does, because destroying a handle can move slots.
int zecPlanarTexturedRectangleManager::slotOf(int handle, const char* operation) const {
    if (handle >= 0 && size_t(handle) < m_handles.size() && m_handles[size_t(handle)] >= 0)
        return m_handles[size_t(handle)];
    ZE_LOG_ERROR("%s: invalid handle!", operation);
    return kNoIndex;
}

// ---------------------------------------------------------------------------
// Sharing

bool zecPlanarTexturedRectangleManager::boundElsewhere(int s, int slot::*index) const {
    // The pointer to member picks which of the four bindings is compared. Callers first make sure
    // that slot s is bound, since two unbound slots would compare equal at -1.
    const int entry = m_slots[size_t(s)].*index;
    for (size_t t = 0; t < m_slots.size(); ++t)
        if (int(t) != s && m_slots[t].*index == entry) return true;
    return false;
}

// Fills the gap with the last entry instead of shifting the rest, so only two index values need
// mending. Removing entry 1 of 4 moves entry 3 to place 1: slots bound to 1 become -1 and slots
// bound to 3 become 1.
template <class Entry>
void zecPlanarTexturedRectangleManager::removeEntry(pool<Entry>& entries, int slot::*index, int entry) {
    const int last = int(entries.size()) - 1;
    entries[size_t(entry)] = std::move(entries[size_t(last)]);
    entries.pop_back();
    for (slot& t : m_slots) {
        // This test has to come first. In the other order a slot of the moved entry would be set
        // to the freed index and then cleared to -1.
        if (t.*index == entry) t.*index = -1;
        if (t.*index == last) t.*index = entry;
    }
}

// Moves one slot to an entry with the wanted identity. An equal entry is joined; failing that, an
// entry used by this slot alone is changed in place, and an entry other slots use is left to them
// while a new one is added. No entry stays behind without a slot.
template <class Entry, class Identity>
void zecPlanarTexturedRectangleManager::bind(int s, pool<Entry>& entries, int slot::*index,
                                             const Identity& identity, bool sameOwner) {
    const int current = m_slots[size_t(s)].*index;
    int match = -1;
    if (sameOwner) {
        // Searching through the owner's slots, not the pool, keeps entries of other owners out of
        // reach.
        for (const slot& t : m_slots) {
            if (t.owner == m_slots[size_t(s)].owner && t.*index >= 0 && entries[size_t(t.*index)]->identity == identity) {
                match = t.*index;
                break;
            }
        }
    } else {
        for (size_t e = 0; e < entries.size() && match < 0; ++e)
            if (entries[e]->identity == identity) match = int(e);
    }
    // Already bound to an equal entry: returning here keeps its learned model or cached keypoints,
    // which take_identity would drop.
    if (current >= 0 && match == current) return;
    if (current >= 0 && !boundElsewhere(s, index)) {
        if (match < 0) {
            entries[size_t(current)]->take_identity(identity);
            return;
        }
        const int last = int(entries.size()) - 1;
        removeEntry(entries, index, current);
        // The removal moved the last entry into the freed place, so a match found there has to
        // follow it. With 4 entries, current 1 and match 3, the match is at index 1 afterwards.
        if (match == last) match = current;
    }
    if (match < 0) {
        // Reached when the slot was unbound or its old entry is used by others too, who keep it
        // unchanged.
        entries.push_back(std::make_shared<Entry>(identity));
        match = int(entries.size()) - 1;
    }
    m_slots[size_t(s)].*index = match;
}

// ---------------------------------------------------------------------------
// Handles

int zecPlanarTexturedRectangleManager::CreateBazarRecognizer(int owner, bool shared) {
    std::lock_guard<std::mutex> hold(m_lock);
    // The first freed handle number is used again before the table grows. With handles 0, 1 and 2
    // and handle 1 destroyed, the next one created is 1.
    auto freeHandle = std::find(m_handles.begin(), m_handles.end(), -1);
    const int handle = int(freeHandle - m_handles.begin());
    if (freeHandle == m_handles.end()) m_handles.push_back(-1);
    const int s = int(m_slots.size());
    m_handles[size_t(handle)] = s;
    slot created;
    created.handle = handle;
    created.owner = owner;
    m_slots.push_back(created);
    // Bound from the start and until the slot goes, which is why the other methods index the
    // recogniser pool without testing for -1, unlike the other three bindings.
    bind(s, m_recognizers, &slot::recognizer, recogniser_identity{owner, shared}, true);
    return handle;
}

bool zecPlanarTexturedRectangleManager::DestroyBazarRecognizer(int handle) {
    std::lock_guard<std::mutex> hold(m_lock);
    const int s = slotOf(handle, "DestroyBazarRecognizer");
    if (s < 0) return false;
    // With the last slot gone nothing can refer to the pools, so they are emptied together and
    // handle numbers start again from 0.
    if (m_slots.size() <= 1) {
        releaseAll();
        return true;
    }
    // Drops an entry only if this slot is its one user. The index is read afresh from the slot,
    // and removeEntry mends the remaining slots.
    const auto release = [&](auto& entries, int slot::*index) {
        if (m_slots[size_t(s)].*index >= 0 && !boundElsewhere(s, index))
            removeEntry(entries, index, m_slots[size_t(s)].*index);
    };
    release(m_cameras, &slot::camera);
    release(m_recognizers, &slot::recognizer);
    release(m_models, &slot::model);
    release(m_detections, &slot::detection);
    m_handles[size_t(handle)] = -1;
    // The last slot fills the gap, and the handle that led to it must be pointed at the new index.
    // With slots 0, 1 and 2, destroying slot 0 moves slot 2 to index 0; its owner's handle number
    // does not change.
    if (size_t(s) + 1 != m_slots.size()) {
        m_slots[size_t(s)] = m_slots.back();
        m_handles[size_t(m_slots[size_t(s)].handle)] = s;
    }
    m_slots.pop_back();
    return true;
}

bool zecPlanarTexturedRectangleManager::SetCamera(int handle, const zesScaledCameraParameters& camera) {
    std::lock_guard<std::mutex> hold(m_lock);
    const int s = slotOf(handle, "SetCamera");
    if (s < 0) return false;
    const zesCameraBaseParameters& c = camera.current;
    // Equal cameras are shared across owners, so many targets seen by one camera use a single
    // estimator.
    bind(s, m_cameras, &slot::camera, zesRecognizerCamera{c.width, c.height, c.px, c.py, c.fx, c.fy}, false);
    return true;
}

// ---------------------------------------------------------------------------
// Settings

template <class Change>
bool zecPlanarTexturedRectangleManager::changeRecognizer(int handle, const char* operation, Change change) {
    // The entry is fetched under the table lock and changed under its own, so waiting for a
    // running detection does not block the tables. The shared pointer keeps the entry alive if its
    // handle is destroyed meanwhile.
    std::shared_ptr<recogniser_entry> entry;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const int s = slotOf(handle, operation);
        if (s < 0) return false;
        entry = m_recognizers[size_t(m_slots[size_t(s)].recognizer)];
    }
    std::lock_guard<std::mutex> hold(entry->lock);
    // Unlike model and detection settings, this acts on the recogniser in place, so the handles
    // that share it see the change as well, and the learned model is kept.
    change(entry->recognizer);
    return true;
}

bool zecPlanarTexturedRectangleManager::SetMatchScoreThreshold(int handle, float value) {
    return changeRecognizer(handle, "SetMatchScoreThreshold",
                            [&](planar_model_recognizer& r) { r.estimator().min_match_score = value; });
}
bool zecPlanarTexturedRectangleManager::SetMaxRansacIterations(int handle, int value) {
    return changeRecognizer(handle, "SetMaxRansacIterations",
                            [&](planar_model_recognizer& r) { r.estimator().ransac_iterations = value; });
}
bool zecPlanarTexturedRectangleManager::SetRansacDistThreshold(int handle, float value) {
    return changeRecognizer(handle, "SetRansacDistThreshold",
                            [&](planar_model_recognizer& r) { r.estimator().ransac_threshold = value; });
}
bool zecPlanarTexturedRectangleManager::SetRansacStopSupport(int handle, int value) {
    return changeRecognizer(handle, "SetRansacStopSupport",
                            [&](planar_model_recognizer& r) { r.estimator().ransac_stop_inliers = value; });
}
bool zecPlanarTexturedRectangleManager::SetMinSupportAffine(int handle, int value) {
    return changeRecognizer(handle, "SetMinSupportAffine",
                            [&](planar_model_recognizer& r) { r.estimator().min_inliers = value; });
}
bool zecPlanarTexturedRectangleManager::SetMinSupportHomography(int handle, unsigned value) {
    return changeRecognizer(handle, "SetMinSupportHomography",
                            [&](planar_model_recognizer& r) { r.estimator().min_refined_inliers = int32_t(value); });
}
bool zecPlanarTexturedRectangleManager::SetNbIterEstimateHomography(int handle, unsigned value) {
    return changeRecognizer(handle, "SetNbIterEstimateHomography",
                            [&](planar_model_recognizer& r) { r.estimator().refine_passes = int32_t(value); });
}
bool zecPlanarTexturedRectangleManager::SetNonLinearRefineThreshold(int handle, float value) {
    return changeRecognizer(handle, "SetNonLinearRefineThreshold",
                            [&](planar_model_recognizer& r) { r.estimator().refine_threshold = value; });
}

template <class Change>
bool zecPlanarTexturedRectangleManager::changeModel(int handle, const char* operation, Change change) {
    std::lock_guard<std::mutex> hold(m_lock);
    const int s = slotOf(handle, operation);
    if (s < 0) return false;
    const int current = m_slots[size_t(s)].model;
    // Works on a copy, because the current entry may belong to other slots too; bind decides
    // whether it is changed in place or left to them.
    planar_model_params params = current >= 0 ? m_models[size_t(current)]->identity : planar_model_params{};
    change(params);
    // The name ties a model to the files it came from. With a setting changed that tie no longer
    // holds, and trainedModelNamed must not find this entry by path.
    params.name.clear();
    // If the changed settings match no existing entry, the slot ends up with an untrained one.
    // Model settings therefore belong before loading or learning.
    bind(s, m_models, &slot::model, params, false);
    return true;
}

template <class Change>
bool zecPlanarTexturedRectangleManager::changeDetection(int handle, const char* operation, Change change) {
    std::lock_guard<std::mutex> hold(m_lock);
    const int s = slotOf(handle, operation);
    if (s < 0) return false;
    const int current = m_slots[size_t(s)].detection;
    planar_detection_params params =
        current >= 0 ? m_detections[size_t(current)]->identity : planar_detection_params{};
    change(params);
    // Shared within the owner only: cached keypoints are looked up by frame number, and nothing
    // here relates the frame numbers of one owner to those of another.
    bind(s, m_detections, &slot::detection, params, true);
    return true;
}

// The model first, then the detection; the record of each takes the same value.
template <class Change>
bool zecPlanarTexturedRectangleManager::changeModelAndDetection(int handle, const char* operation, Change change) {
    // An invalid handle fails in the first call, and the second is then skipped. The change is a
    // generic lambda, as the two records are different types with fields of the same name.
    return changeModel(handle, operation, [&](planar_model_params& p) { change(p); }) &&
           changeDetection(handle, operation, [&](planar_detection_params& p) { change(p); });
}

bool zecPlanarTexturedRectangleManager::SetMaxPointNumberOnModel(int handle, int value) {
    return changeModel(handle, "SetMaxPointNumberOnModel", [&](planar_model_params& p) { p.max_model_points = value; });
}
bool zecPlanarTexturedRectangleManager::SetTreeNumber(int handle, int value) {
    return changeModel(handle, "SetTreeNumber", [&](planar_model_params& p) { p.tree_count = value; });
}
bool zecPlanarTexturedRectangleManager::SetViewsNumber(int handle, int value) {
    return changeModel(handle, "SetViewsNumber", [&](planar_model_params& p) { p.view_count = value; });
}
bool zecPlanarTexturedRectangleManager::SetMinViewRate(int handle, double value) {
    return changeModel(handle, "SetMinViewRate", [&](planar_model_params& p) { p.min_view_rate = value; });
}
bool zecPlanarTexturedRectangleManager::SetSampleNumberForRefining(int handle, int value) {
    return changeModel(handle, "SetSampleNumberForRefining", [&](planar_model_params& p) { p.refine_samples = value; });
}
bool zecPlanarTexturedRectangleManager::DontUseBinsWhenCreatingModelPoints(int handle) {
    return changeModel(handle, "DontUseBinsWhenCreatingModelPoints",
                       [](planar_model_params& p) { p.use_bins_for_model_points = false; });
}
bool zecPlanarTexturedRectangleManager::SetNoiseLevel(int handle, int value) {
    return changeModel(handle, "SetNoiseLevel", [&](planar_model_params& p) { p.noise_level = value; });
}
bool zecPlanarTexturedRectangleManager::SetUseRandomBackground(int handle, bool on) {
    return changeModel(handle, "SetUseRandomBackground", [&](planar_model_params& p) { p.random_background = on; });
}
bool zecPlanarTexturedRectangleManager::SetRangeVariationForTheta(int handle, float minimum, float maximum) {
    // Both ends go in with one change, so bind runs once and no entry is made for a half-set
    // range.
    return changeModel(handle, "SetRangeVariationForTheta", [&](planar_model_params& p) {
        p.theta_min = minimum;
        p.theta_max = maximum;
    });
}
bool zecPlanarTexturedRectangleManager::SetRangeVariationForPhi(int handle, float minimum, float maximum) {
    return changeModel(handle, "SetRangeVariationForPhi", [&](planar_model_params& p) {
        p.phi_min = minimum;
        p.phi_max = maximum;
    });
}
bool zecPlanarTexturedRectangleManager::IndependentScaling(int handle, float lambda1Min, float lambda1Max,
                                                           float lambda2Min, float lambda2Max) {
    return changeModel(handle, "IndependentScaling", [&](planar_model_params& p) {
        // The mode and both ranges are set in one change, so that a record with the new mode and
        // old ranges does not come into being.
        p.scale_mode = 0;
        p.lambda1_min = lambda1Min;
        p.lambda1_max = lambda1Max;
        p.lambda2_min = lambda2Min;
        p.lambda2_max = lambda2Max;
    });
}
bool zecPlanarTexturedRectangleManager::SetROI(int handle, const int32_t* corners) {
    return changeModel(handle, "SetROI", [&](planar_model_params& p) {
        // Null writes eight times -1, the same values loadFromCacheOrBuild starts from when it
        // knows no corners.
        for (int i = 0; i < 8; ++i) p.corners[i] = corners != nullptr ? corners[i] : -1;
    });
}
bool zecPlanarTexturedRectangleManager::SetPatchSize(int handle, int value) {
    return changeModelAndDetection(handle, "SetPatchSize", [&](auto& p) { p.patch_size = value; });
}
bool zecPlanarTexturedRectangleManager::SetYapeRadius(int handle, int value) {
    return changeModelAndDetection(handle, "SetYapeRadius", [&](auto& p) { p.yape_radius = value; });
}
bool zecPlanarTexturedRectangleManager::SetNbLevel(int handle, int value) {
    return changeModelAndDetection(handle, "SetNbLevel", [&](auto& p) { p.level_count = value; });
}
bool zecPlanarTexturedRectangleManager::DontUseOrientationCorrection(int handle) {
    return changeModelAndDetection(handle, "DontUseOrientationCorrection",
                                   [](auto& p) { p.orientation_correction = false; });
}
bool zecPlanarTexturedRectangleManager::DontUseBinsWhenDetectingInputImagePoints(int handle) {
    const char* operation = "DontUseBinsWhenDetectingInputImagePoints";
    // The choice is kept in two places: in the detection record, and as a flag of the recogniser,
    // from which loading and learning copy it to their temporary recognisers.
    return changeDetection(handle, operation, [](planar_detection_params& p) { p.use_bins = false; }) &&
           changeRecognizer(handle, operation,
                            [](planar_model_recognizer& r) { r.set_use_bins_for_image_points(false); });
}

// ---------------------------------------------------------------------------
// Models

bool zecPlanarTexturedRectangleManager::isCached(const std::wstring& path) {
    if (path.empty()) {
        ZE_LOG_ERROR("isCached: filename pointer shouldn't be NULL!");
        return false;
    }
    // Needs neither a handle nor the lock, as it looks at the path alone. Whether the model can be
    // read shows only on loading.
    return model_directory_exists(path);
}

const cv::Mat* zecPlanarTexturedRectangleManager::GetBazarImage(int handle) {
    std::lock_guard<std::mutex> hold(m_lock);
    const int s = slotOf(handle, "GetBazarImage");
    if (s < 0 || m_slots[size_t(s)].model < 0) return nullptr;
    const model_entry& entry = *m_models[size_t(m_slots[size_t(s)].model)];
    // Points into the model itself and is no copy: a later change of settings or the end of the
    // handle can free the image. Null until a model is loaded or learned.
    return entry.trained() ? &entry.model.generator->model_image() : nullptr;
}

int zecPlanarTexturedRectangleManager::trainedModelNamed(const std::wstring& imagePath) const {
    // Untrained entries are passed over, since one of those has nothing to give to a caller that
    // wants the model without loading it.
    for (size_t e = 0; e < m_models.size(); ++e)
        if (m_models[e]->trained() && m_models[e]->identity.name == imagePath) return int(e);
    return kNoIndex;
}

void zecPlanarTexturedRectangleManager::bindModel(int s, const planar_model_params& params,
                                                  const planar_model& model) {
    bind(s, m_models, &slot::model, params, false);
    model_entry& entry = *m_models[size_t(m_slots[size_t(s)].model)];
    // The entry found by bind may be new, or an equal one that was still untrained, and then takes
    // the model. One already trained keeps its own, which other slots may be using.
    if (!entry.trained()) entry.model = model;
}

bool zecPlanarTexturedRectangleManager::loadLocked(int s, const std::wstring& path) {
    // The caller holds the table lock. Models are looked for by this path first in the slot and
    // then in the pool, and only after that on disk, so files changed since the first load are not
    // read again while a trained entry has the name.
    const std::wstring imagePath = modelImagePath(path);
    const int current = m_slots[size_t(s)].model;
    if (current >= 0 && m_models[size_t(current)]->trained() && m_models[size_t(current)]->identity.name == imagePath)
        return true;
    const int found = trainedModelNamed(imagePath);
    if (found >= 0) {
        // The copied pointer keeps the source entry alive while bind moves entries about in the
        // pool, as the arguments below refer into it.
        const std::shared_ptr<model_entry> entry = m_models[size_t(found)];
        bindModel(s, entry->identity, entry->model);
        return true;
    }
    // Loading goes into a temporary recogniser, so a failed load leaves the slot's binding and the
    // recogniser in use as they were.
    planar_model_recognizer loader;
    {
        recogniser_entry& own = *m_recognizers[size_t(m_slots[size_t(s)].recognizer)];
        std::lock_guard<std::mutex> hold(own.lock);
        loader.set_use_bins_for_image_points(own.recognizer.use_bins_for_image_points());
    }
    if (!loader.load(path)) return false;
    // The settings that came with the loaded model replace those made earlier through the setters.
    bindModel(s, loader.params(), loader.model());
    return true;
}

bool zecPlanarTexturedRectangleManager::loadFromCache(int handle, const std::wstring& path) {
    std::lock_guard<std::mutex> hold(m_lock);
    const int s = slotOf(handle, "loadFromCache");
    if (s < 0) return false;
    if (path.empty()) {
        ZE_LOG_ERROR("loadFromCache: filename pointer shouldn't be NULL!");
        return false;
    }
    // The table lock stays held while files are read, so other handles wait for the load to end.
    return loadLocked(s, path);
}

// Tries the cheapest source first: the saved model, then a trained model the slot already has,
// then an equal trained model in the pool, and learning last. The table lock is held throughout,
// so other handles wait, and the progress callback must not call back into this manager: it would
// wait for a lock that is released only after learning.
bool zecPlanarTexturedRectangleManager::loadFromCacheOrBuild(int handle, bool skipLoading, bool keepPath,
                                                             const cv::Mat* image, const std::wstring& path,
                                                             const cv::Mat* fallback, int patchSize, int maxPoints,
                                                             int yapeRadius, int treeCount, int levelCount,
                                                             const int32_t* corners, classifier_progress progress) {
    std::lock_guard<std::mutex> hold(m_lock);
    const int s = slotOf(handle, "loadFromCacheOrBuild");
    if (s < 0) return false;
    const bool given = image != nullptr && !image->empty();
    // Past this test an empty path implies a given image, so the branches below that read files
    // always have a path to work with.
    if (path.empty() && !given) {
        ZE_LOG_ERROR("loadFromCacheOrBuild: no file to load, no image to build from!");
        return false;
    }
    bool loadFailed = false;
    if (!path.empty() && !skipLoading) {
        if (loadLocked(s, path)) return true;
        // Remembered because it changes the order of sources below: after a failed load the image
        // stored with the model, then the fallback, come before the caller's image.
        loadFailed = true;
    }
    const int current = m_slots[size_t(s)].model;
    // The slot keeps a model it already has, also when the path could not be loaded.
    if (current >= 0 && m_models[size_t(current)]->trained()) return true;

    // The learning image and its corners.
    const std::wstring directory = path + files::kSuffix;
    cv::Mat learned;
    int32_t region[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // The image saved beside the model is the one it was learned from, so its own corners file
    // goes with it; the fallback takes the corners beside the path instead. The caller's corners
    // are used only with the caller's image.
    if (loadFailed) {
        if (loadImage(directory + files::kImage, learned, kGreyMode)) {
            readCorners(directory + files::kCorners, region);
        } else if (fallback != nullptr && !fallback->empty()) {
            learned = *fallback;
            readCorners(path + L".roi", region);
        }
    }
    if (learned.empty() && given) {
        learned = *image;
        if (corners != nullptr) std::copy(corners, corners + 8, region);
    } else if (learned.empty()) {
        // After a failed load the stored image has already been tried above, and without a given
        // image nothing is left to learn from.
        if (loadFailed) return false;
        if (loadImage(directory + files::kImage, learned, kGreyMode)) {
            readCorners(directory + files::kCorners, region);
        } else if (loadImage(path, learned, kGreyMode)) {
            // Here the path itself names an image file, with its corners in a file of the same
            // name plus the ending.
            readCorners(path + L".roi", region);
        } else {
            return false;
        }
    }
    // The result has another type, so OpenCV allocates new pixels for it; the caller's image,
    // which shared them until now, is not altered.
    if (learned.channels() != 1) cv::cvtColor(learned, learned, cv::COLOR_BGR2GRAY);

    // Starts from the slot's record so that settings without an argument here, such as the view
    // count or the noise level, keep the values the setters gave them.
    planar_model_params params = current >= 0 ? m_models[size_t(current)]->identity : planar_model_params{};
    params.patch_size = patchSize;
    params.max_model_points = maxPoints;
    params.yape_radius = yapeRadius;
    params.tree_count = treeCount;
    params.level_count = levelCount;
    std::copy(region, region + 8, params.corners);
    params.image = &learned;
    // Without a name the model can still be shared through equal settings, but loadLocked will not
    // find it by path.
    params.name = keepPath && !path.empty() ? modelImagePath(path) : std::wstring();

    // Another handle may have learned the same model already; taking it over saves the whole
    // training.
    for (const std::shared_ptr<model_entry>& entry : m_models) {
        if (entry->trained() && entry->identity == params) {
            bindModel(s, entry->identity, entry->model);
            return true;
        }
    }
    // Learning happens in a temporary recogniser, so a failure leaves the slot as it was and the
    // recogniser in use keeps its model and matches.
    planar_model_recognizer builder;
    {
        recogniser_entry& own = *m_recognizers[size_t(m_slots[size_t(s)].recognizer)];
        std::lock_guard<std::mutex> holdOwn(own.lock);
        copyRecognitionSettings(own.recognizer.estimator(), builder.estimator());
        builder.set_use_bins_for_image_points(own.recognizer.use_bins_for_image_points());
    }
    // Has to come before learning, which receives only part of the settings as arguments; the rest
    // reach it through this record.
    builder.apply_model_params(params);
    t_callerProgress = progress;
    const bool built = builder.learn(true, !path.empty(), &learned, path, patchSize, maxPoints, yapeRadius, treeCount,
                                     levelCount, region, reportProgress);
    // Cleared at once, so that the pointer does not outlast the call it was given for.
    t_callerProgress = nullptr;
    if (!built) return false;
    ZE_LOG_INFO("Planar model trained: %d model points", int(builder.model_points().size()));
    bindModel(s, params, builder.model());
    return true;
}

// ---------------------------------------------------------------------------
// Detection and pose

void zecPlanarTexturedRectangleManager::attachModel(recogniser_entry& recogniser, const model_entry& model) {
    planar_model_recognizer& r = recogniser.recognizer;
    // The caller holds the recogniser's lock. The model is adopted only if it differs, because a
    // swap makes the matches worthless. Two handles sharing one recogniser with different models
    // swap on each change of turn.
    if (r.model().forest != model.model.forest || r.model().points != model.model.points) {
        r.adopt_model(model.identity, model.identity.name, model.model);
        recogniser.matchedSlot = recogniser.matchedFrame = -1;
    }
}

// Frame number -1 detects for this handle alone. Other numbers go through the owner's shared
// keypoints, so a second handle on the same frame only has to match. False can mean a bad handle,
// an unusable frame, no trained model or simply no target found.
bool zecPlanarTexturedRectangleManager::Detect(int handle, const cv::Mat& frame, int frameId, const cv::Mat* mask) {
    std::shared_ptr<recogniser_entry> recogniser;
    std::shared_ptr<model_entry> model;
    std::shared_ptr<detection_entry> group;
    int s = -1;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        s = slotOf(handle, "Detect");
        if (s < 0) return false;
        // Only non-empty 8-bit images pass; the depth test leaves the number of channels open.
        if (frame.empty() || frame.depth() != CV_8U) {
            ZE_LOG_ERROR("Detect: image pointer should not be NULL!");
            return false;
        }
        slot& own = m_slots[size_t(s)];
        if (own.model < 0 || !m_models[size_t(own.model)]->trained()) return false;
        own.detected = true;
        recogniser = m_recognizers[size_t(own.recognizer)];
        model = m_models[size_t(own.model)];
        if (frameId != -1) {
            // The group detects with the parameters the model was learned with.
            planar_detection_params params;
            {
                std::lock_guard<std::mutex> holdRecogniser(recogniser->lock);
                // The model must be attached before the parameters are read, as a shared
                // recogniser may still hold another handle's model and would report that one's
                // parameters.
                attachModel(*recogniser, *model);
                params = recogniser->recognizer.detection_params();
            }
            // Replaces what the detection setters chose. Handles of the owner whose models use
            // equal parameters meet in one entry here and so share its keypoints.
            bind(s, m_detections, &slot::detection, params, true);
            group = m_detections[size_t(own.detection)];
        }
    }
    if (!group) {
        std::lock_guard<std::mutex> hold(recogniser->lock);
        planar_model_recognizer& r = recogniser->recognizer;
        attachModel(*recogniser, *model);
        // Keypoints of this frame for this handle alone.
        if (r.detection_buffers().use_count() > 1) r.adopt_detection_buffers(nullptr);
        // These matches belong to no numbered frame, so a later numbered call must not take them
        // for its own.
        recogniser->matchedSlot = recogniser->matchedFrame = -1;
        return r.detect_match_and_estimate(frame, false, mask);
    }
    // Detection entry before recogniser, the same order as in Save; taking them the other way
    // round in one place could deadlock.
    std::lock_guard<std::mutex> holdGroup(group->lock);
    std::lock_guard<std::mutex> hold(recogniser->lock);
    planar_model_recognizer& r = recogniser->recognizer;
    // This handle's detection of this frame is still the recogniser's: kept, so
    // that the pose is computed from the matches that were judged.
    attachModel(*recogniser, *model);
    // With handles A and B on one recogniser, A then B detecting in frame 7 leaves B's matches
    // there. B asking again gets the stored answer, while A has to match again, though from the
    // cached keypoints.
    if (frameId == group->frame && recogniser->matchedSlot == s && recogniser->matchedFrame == frameId &&
        r.detection_buffers() == group->cached)
        return r.detected();
    // Brings in the shared keypoints, which another recogniser may have found, ready to be matched
    // or to be overwritten by those of a new frame.
    if (group->cached && r.detection_buffers() != group->cached) r.adopt_detection_buffers(group->cached);
    // For a frame number already cached, neither the pixels nor the mask are looked at: the
    // keypoints are those of the first call, found under that call's mask. A new image therefore
    // needs a new number.
    if (frameId != group->frame) {
        r.detect_points(frame, false, mask);
        group->cached = r.detection_buffers();
        group->frame = frameId;
    }
    recogniser->matchedSlot = s;
    recogniser->matchedFrame = frameId;
    return r.match_and_estimate();
}

// Works from the matches of the recogniser's last detection. Where handles share a recogniser, a
// handle's Detect must be directly followed by its ComputePose, before another handle detects. The
// four outputs are written only on success.
bool zecPlanarTexturedRectangleManager::ComputePose(int handle, double rotation[3][3], double translation[3],
                                                    double cameraRotation[3][3], double cameraTranslation[3]) {
    std::shared_ptr<recogniser_entry> recogniser;
    std::shared_ptr<camera_entry> camera;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const int s = slotOf(handle, "ComputePose");
        if (s < 0) return false;
        const slot& own = m_slots[size_t(s)];
        if (own.camera < 0) {
            ZE_LOG_ERROR("ComputePose: can't be called if no camera is defined!");
            return false;
        }
        if (own.model < 0 || !m_models[size_t(own.model)]->trained() || !own.detected) {
            ZE_LOG_ERROR("ComputePose: can't be called because not everything is initialized!");
            return false;
        }
        recogniser = m_recognizers[size_t(own.recognizer)];
        camera = m_cameras[size_t(own.camera)];
    }
    std::lock_guard<std::mutex> holdRecogniser(recogniser->lock);
    planar_model_recognizer& r = recogniser->recognizer;
    // Runs first, because the inlier marks and the homography read below are taken after it.
    if (!r.refine()) return false;

    planar_pose_estimator::view view;
    for (int32_t i = 0; i < r.match_count(); ++i) {
        const point_match& m = r.matches()[i];
        if (!m.inlier) continue;
        // Keypoints are stored in the coordinates of the pyramid level they were found on; both
        // ends of a match are brought to full size. No metric scale enters here, so plane points
        // go in as model-image pixels.
        const cv::Point2f seen = full_resolution(*m.image_point), onModel = full_resolution(*m.model);
        view.points.push_back({seen.x, seen.y, onModel.x, onModel.y});
    }
    view.plane_to_image = cv::Matx33f(r.plane_homography());

    std::lock_guard<std::mutex> holdCamera(camera->lock);
    planar_pose_estimator& estimator = camera->estimator;
    // The estimator may hold the view of an earlier frame or of another handle that uses the same
    // camera; left in, it would take part in this pose.
    estimator.release_views();
    estimator.add_view(view);
    if (!estimator.estimate_pose(kPoseIterations)) return false;
    cv::Mat pose, extrinsics;
    estimator.get_pose().convertTo(pose, CV_64F);
    estimator.get_camera_extrinsics(0).convertTo(extrinsics, CV_64F);
    // cv::Size takes columns first, so this asks for 3 rows by 4 columns, the shape the loop below
    // reads. checkRange turns away a pose with NaN or infinite values.
    if (pose.size() != cv::Size(4, 3) || extrinsics.size() != cv::Size(4, 3) || !cv::checkRange(pose)) return false;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // Columns 0 to 2 hold the rotation and column 3 the translation.
            rotation[row][column] = pose.at<double>(row, column);
            cameraRotation[row][column] = extrinsics.at<double>(row, column);
        }
        translation[row] = pose.at<double>(row, 3);
        cameraTranslation[row] = extrinsics.at<double>(row, 3);
    }
    return true;
}

// Gives three integers for each keypoint: scale factor, x and y at full size, and returns the
// number of keypoints, a third of the vector's length. They come from the last numbered detection
// of the shared entry; a detection with frame number -1 does not show up here.
int zecPlanarTexturedRectangleManager::GetFeatures(int handle, std::vector<int32_t>& triples) {
    triples.clear();
    std::shared_ptr<detection_entry> group;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const int s = slotOf(handle, "GetFeatures");
        if (s < 0 || m_slots[size_t(s)].detection < 0) return 0;
        group = m_detections[size_t(m_slots[size_t(s)].detection)];
    }
    std::lock_guard<std::mutex> hold(group->lock);
    if (!group->cached) return 0;
    const planar_detection_buffers& b = *group->cached;
    for (int32_t i = 0; i < b.point_count; ++i) {
        const keypoint& p = b.points[size_t(i)];
        // A level of 2 gives the factor 4. With u = 10.3 that makes 41.2, and adding 0.5 before
        // cutting off the fraction rounds it to 41.
        const int32_t scale = 1 << int32_t(p.scale);
        triples.push_back(scale);
        triples.push_back(int32_t(float(scale) * p.u + 0.5f));
        triples.push_back(int32_t(float(scale) * p.v + 0.5f));
    }
    return b.point_count;
}

int zecPlanarTexturedRectangleManager::GetDetectQuality(int handle) {
    std::shared_ptr<recogniser_entry> recogniser;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const int s = slotOf(handle, "GetDetectQuality");
        if (s < 0) return 0;
        if (!m_slots[size_t(s)].detected) {
            ZE_LOG_ERROR("GetDetectQuality: can't be called because detection hasn't been performed!");
            return 0;
        }
        recogniser = m_recognizers[size_t(m_slots[size_t(s)].recognizer)];
    }
    std::lock_guard<std::mutex> hold(recogniser->lock);
    // The inlier count of the recogniser's latest estimation. On a shared recogniser that is the
    // last handle to detect, so ask directly after this handle's Detect.
    return recogniser->recognizer.estimator().best_inlier_count();
}

bool zecPlanarTexturedRectangleManager::Save(int handle, const std::wstring& directory, int frameId, bool overwrite) {
    std::shared_ptr<recogniser_entry> recogniser;
    std::shared_ptr<model_entry> model;
    std::shared_ptr<detection_entry> group;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const int s = slotOf(handle, "Save");
        if (s < 0) return false;
        const slot& own = m_slots[size_t(s)];
        if (own.model < 0 || !m_models[size_t(own.model)]->trained()) return false;
        recogniser = m_recognizers[size_t(own.recognizer)];
        model = m_models[size_t(own.model)];
        // The entry is fetched for its lock alone: while it is held, no numbered detection of this
        // group can run and change the keypoints.
        if (frameId != -1 && own.detection >= 0) group = m_detections[size_t(own.detection)];
    }
    // Stays empty and locks nothing when there is no group. It is declared before the recogniser's
    // lock, which gives the same order as in Detect.
    std::unique_lock<std::mutex> holdGroup;
    if (group) holdGroup = std::unique_lock<std::mutex>(group->lock);
    std::lock_guard<std::mutex> hold(recogniser->lock);
    // A shared recogniser may hold another handle's model, which would otherwise be written to
    // this directory.
    attachModel(*recogniser, *model);
    recogniser->recognizer.save_model(directory, overwrite);
    // True says that the handle had a trained model to hand to save_model.
    return true;
}

}  // namespace ZE
