/*
 * Runs a set of group recognisers over a frame and keeps what they recognised. Initialize or
 * AddGroup builds the recognisers; Detect then fills a search stack with group indices and lets
 * detectStep try them one after another, collecting results. The getters read those results or ask
 * the recogniser itself, and ApplyInliers afterwards writes one group's matches back to the
 * frame's points. m_groups, m_active and m_detected run in parallel, indexed by group, so they
 * must grow and shrink together. The observations given to Detect must stay alive until
 * ApplyInliers is done, since pointers to them are kept.
 */
#include "Tracker/DOZ/TrackerLite/Recognition/pymObjectDetectionManagerLite.h"

#include <algorithm>
#include <cmath>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/System/zeFile.h"
#include "Tracker/DOZ/Common/zeNoIndex.h"
#include "Tracker/DOZ/Config/zeTrackerMessages.h"
#include "Tracker/DOZ/Config/zeTrackerSections.h"
#include "Tracker/DOZ/TrackerLite/Recognition/pymGroupFernsRecognizer.h"
#include "Tracker/DOZ/TrackerLite/pymMatchObservation.h"

namespace ZE {

// An empty factory is replaced by one that makes ferns recognisers, so m_factory can be called
// without a test.
pymObjectDetectionManagerLite::pymObjectDetectionManagerLite(RecognizerFactory factory)
    : m_factory(factory ? std::move(factory) : [] { return std::unique_ptr<pymGroupRecognizer>(new pymGroupFernsRecognizer()); }) {}

pymObjectDetectionManagerLite::~pymObjectDetectionManagerLite() = default;

void pymObjectDetectionManagerLite::SetSearchMode(const std::string& text) {
    const int32_t mode = zeDetectionSearchModeOf(text);
    // A mode outside the known range falls back to declaration order, so the rest of the class
    // sees only valid modes.
    m_searchMode = mode >= ZE_SEARCH_DECLARATION_ORDER && mode <= ZE_SEARCH_ALL ? mode : ZE_SEARCH_DECLARATION_ORDER;
}

// Splits the target's keyframes into groups and builds one recogniser for each. It can be called
// again: everything from an earlier call is dropped first.
void pymObjectDetectionManagerLite::Initialize(const zecTargetConfig& target, zecMesh3D* mesh,
                                               zecVoxelOBBTreeMesh* tree, const std::wstring* prefix,
                                               const std::wstring* dataFolder,
                                               const zesScaledCameraParameters& camera) {
    Release();
    const zesAutoInitializationKeys& keys = *target.GetAutoInitializationConfig();
    const int32_t keyframes = target.GetKeyframeManagerConfig()->GetAutoInitKeyframeCount();
    // At least one model per group, as the count is a divisor below.
    const int32_t perGroup = std::max(1, keys.NbMaxModelPerGroup);
    // The division rounds up so that a last, partly filled group is counted: 7 keyframes at 3 per
    // group give 2 + 1 = 3 groups.
    const int32_t groups = keyframes / perGroup + (keyframes % perGroup != 0 ? 1 : 0);

    m_verbose = keys.VerboseComputation;
    SetSearchMode(keys.SearchMode);
    m_useCurrentFrame = keys.InitWithCurrentFrame;
    m_detectionsPerFrame = keys.NbrOfDetectionByFrame;
    m_croppedSubWindow = keys.UseCroppedSubWin;
    m_subWindowMargin = keys.CroppedSubWinSize;
    m_modelsPerGroup = keys.NbMaxModelPerGroup;
    // The settings above are already taken over at this point, so groups added later with AddGroup
    // use them.
    if (groups <= 0) return;

    m_groups.resize(size_t(groups));
    m_active.assign(size_t(groups), 1);
    for (int32_t g = 0; g < groups; ++g) {
        ZE_LOG_INFO(trackerText("INFO_AUTO_INIT_OBJECT"), int(g));
        std::unique_ptr<pymGroupRecognizer> recognizer = m_factory();
        if (recognizer && recognizer->BuildGroup(target, mesh, tree, g, prefix, dataFolder, camera.current)) {
            m_groups[size_t(g)] = std::move(recognizer);
        } else {
            // A group that fails to build keeps its slot, with a null recogniser and switched off.
            // Dropping the slot would shift later groups and break the mapping from keyframe index
            // to group in GetModel.
            m_active[size_t(g)] = 0;
        }
    }
    m_stack.Reset(groups);
    m_results.reserve(size_t(groups));
    m_detected.assign(size_t(groups), 0);
}

// The new group takes the next free index. It gets neither a prefix nor a data folder, unlike the
// groups built by Initialize.
void pymObjectDetectionManagerLite::AddGroup(const zecTargetConfig& target, zecMesh3D* mesh, zecVoxelOBBTreeMesh* tree,
                                             const zesScaledCameraParameters& camera) {
    const int32_t group = GetGroupCount();
    std::unique_ptr<pymGroupRecognizer> recognizer = m_factory();
    const bool built =
        recognizer && recognizer->BuildGroup(target, mesh, tree, group, nullptr, nullptr, camera.current);
    // A failed build still adds a null slot, so the group count grows by one in either case.
    m_groups.push_back(built ? std::move(recognizer) : nullptr);
    m_active.push_back(built ? 1 : 0);
    m_detected.push_back(0);
    groupsChanged();
}

// Groups behind the removed one move down by one: after removing group 1, the former group 2
// answers to index 1. Indices held by callers have to be adjusted.
void pymObjectDetectionManagerLite::RemoveGroup(int32_t group) {
    if (group < 0 || group >= GetGroupCount()) return;
    m_groups.erase(m_groups.begin() + group);
    m_active.erase(m_active.begin() + group);
    m_detected.erase(m_detected.begin() + group);
    groupsChanged();
}

void pymObjectDetectionManagerLite::groupsChanged() {
    // Results name groups by index: after a change they would name others.
    m_results.clear();
    m_results.reserve(m_groups.size());
    m_stack.Reset(GetGroupCount());
}

void pymObjectDetectionManagerLite::SetCamera(const zesScaledCameraParameters& camera) {
    for (const std::unique_ptr<pymGroupRecognizer>& recognizer : m_groups)
        if (recognizer) recognizer->SetCameraParameters(camera);
}

// Chooses the set of observations the recognisers will see: the caller's own set, or a reduced
// copy holding just the points inside the current search window.
pymMatchObservationSet* pymObjectDetectionManagerLite::windowObservations(const cv::Mat& frame,
                                                                          pymMatchObservationSet* observations) {
    m_searchWindow = cv::Rect(0, 0, frame.cols, frame.rows);
    // Without cropping, or without observations to filter, the window remains the full frame set
    // above.
    if (!m_croppedSubWindow || observations == nullptr) return observations;
    // The clamped margin is written back to the member, so a margin cut down for a small frame
    // stays cut down for the following ones.
    m_subWindowMargin = zecCroppedSubWindows::ClampMargin(m_subWindowMargin, frame.size());
    // The intersection keeps the window inside the frame.
    m_searchWindow = m_subWindows.Next(frame.size(), m_subWindowMargin) & m_searchWindow;
    // The recognisers keep frame coordinates: the window limits which of the
    // frame's points they see, each copy linked to its frame point.
    if (!m_windowObservations) m_windowObservations = std::make_unique<pymMatchObservationSet>(observations->Count());
    // The set is created once and then reused, so it must be emptied for each frame.
    pymMatchObservationSet& inside = *m_windowObservations;
    inside.Clear();
    for (int32_t i = 0; i < observations->Count(); ++i) {
        pymMatchObservation& point = (*observations)[i];
        // Positions are at the point's level; level 1 is the full frame.
        const double scale = std::ldexp(1.0, std::max(int32_t(point.level), 1) - 1);
        // A point at (50, 20) on level 3 has scale 4 and is tested as (200, 80). Level 0 is
        // treated like level 1. The right and bottom edges of the window do not belong to it.
        if (!m_searchWindow.contains(cv::Point2d(point.u * scale, point.v * scale))) continue;
        pymMatchObservation& copy = inside.Add(point);
        // The link points into the caller's set, and ApplyInliers writes through it later.
        copy.source = &point;
    }
    return &inside;
}

// Makes one detection pass over the groups. The frame and the pyramid are needed only during the
// call, whereas the observations are remembered for ApplyInliers.
void pymObjectDetectionManagerLite::Detect(const cv::Mat& frame, const zecPyramidLevels* pyramid,
                                           pymMatchObservationSet* observations, bool stopAtFirst, bool show) {
    if (m_groups.empty()) return;
    zecDetectionSearchStack::zesInputs inputs;
    inputs.active = &m_active;
    inputs.previousDetected = &m_detected;
    // Fill receives the results and flags of the previous pass, so it has to run before the next
    // two lines reset them.
    m_stack.Fill(m_searchMode, inputs, m_results, &pymGroupDetection::group, m_detectionsPerFrame);
    m_results.clear();
    std::fill(m_detected.begin(), m_detected.end(), 0);
    // Searching all groups overrides the caller's wish to stop at the first recognition.
    m_stopAtFirst = m_searchMode == ZE_SEARCH_ALL ? false : stopAtFirst;
    m_frame = &frame;
    m_pyramid = pyramid;
    m_observations = windowObservations(frame, observations);
    m_show = show;

    // Each step takes one group off the stack, so the loop ends at the latest when the stack is
    // empty.
    while (detectStep() == Step::Continue) {
    }

    // With nothing detected, the text is a carriage return, 81 blanks and another return, which
    // wipes a console line instead of adding one.
    if (m_verbose) {
        if (m_results.size() == 1)
            ZE_LOG_INFO("] has been detected  ");
        else if (m_results.size() > 1)
            ZE_LOG_INFO("] have been detected  ");
        else
            ZE_LOG_INFO("\r%81s\r", "");
    }
    // Both belong to the caller and may be gone after this call. m_observations is deliberately
    // left set.
    m_frame = nullptr;
    m_pyramid = nullptr;
}

// A group whose models are all switched off is not tried (a group of one
// model would otherwise still recognise it).
static bool hasEnabledModel(const pymGroupRecognizer& recognizer) {
    for (int32_t m = 0; m < recognizer.GetModelCount(); ++m)
        if (recognizer.IsModelEnabled(m)) return true;
    // A recogniser without models ends here too and is not tried.
    return false;
}

pymObjectDetectionManagerLite::Step pymObjectDetectionManagerLite::detectStep() {
    // With stop-at-first the first recognition decides the pass.
    if (m_stopAtFirst && !m_results.empty()) return Step::Decided;
    int32_t group = -1;
    // Active flags are not tested here; they went into Fill when the stack was filled.
    if (!m_stack.Pop(group)) return Step::StackEmpty;
    pymGroupRecognizer* recognizer = m_groups[size_t(group)].get();
    // The tests run from cheap to costly, and the null test must come first because the others use
    // the recogniser. Any failure just moves on to the next group.
    if (recognizer == nullptr || !hasEnabledModel(*recognizer) || !recognizer->Detect(*m_frame, m_pyramid, m_observations, m_show, group))
        return Step::Continue;
    // The values are copied now, so later comparisons in GetBestGroup do not depend on the
    // recogniser's state.
    const pymGroupDetection result{group, recognizer->GetRecognizedModel(), recognizer->GetBestVoteCount(),
                                   recognizer->GetBestInlierCount()};
    m_results.push_back(result);
    m_detected[size_t(group)] = 1;
    return Step::Continue;
}

// k counts recognitions in the order they were made in the last pass; it is not a group index.
int32_t pymObjectDetectionManagerLite::GetResultGroup(int32_t k) const {
    return k >= 0 && k < GetResultCount() ? m_results[size_t(k)].group : -1;
}

int32_t pymObjectDetectionManagerLite::GetResultModel(int32_t k) const {
    return k >= 0 && k < GetResultCount() ? m_results[size_t(k)].model : -1;
}

int32_t pymObjectDetectionManagerLite::GetBestGroup() const {
    if (m_results.empty()) return kNoIndex;
    // A pass that stops at the first recognition holds one result, so there is nothing to compare.
    if (m_stopAtFirst || m_results.size() == 1) return m_results.front().group;
    const pymGroupDetection* best = &m_results.front();
    // More inliers win, and votes decide only between equal inliers. Of (20 inliers, 50 votes),
    // (25, 10) and (25, 30) the third is chosen; on a full tie the earlier result stays.
    for (const pymGroupDetection& result : m_results)
        if (result.inliers > best->inliers || (result.inliers == best->inliers && result.votes > best->votes))
            best = &result;
    return best->group;
}

// Used by the calls that switch groups and models, where a bad index is logged. The getters test
// the range themselves and stay silent.
bool pymObjectDetectionManagerLite::validGroup(int32_t group, const char* operation) const {
    if (group >= 0 && group < GetGroupCount()) return true;
    ZE_LOG_ERROR("Light detection manager: %s: group %d out of 0..%d", operation, int(group), int(GetGroupCount() - 1));
    return false;
}

bool pymObjectDetectionManagerLite::IsGroupDetected(int32_t group) const {
    return group >= 0 && group < GetGroupCount() && m_detected[size_t(group)] != 0;
}

// Null stands for both a bad index and a group that failed to build, so callers need a single
// test. The manager keeps ownership: the pointer ends with the group's removal or with Release.
pymGroupRecognizer* pymObjectDetectionManagerLite::GetRecognizer(int32_t group) const {
    return group >= 0 && group < GetGroupCount() ? m_groups[size_t(group)].get() : nullptr;
}

int32_t pymObjectDetectionManagerLite::GetRecognizedModel(int32_t group) const {
    const pymGroupRecognizer* recognizer = GetRecognizer(group);
    return recognizer ? recognizer->GetRecognizedModel() : -1;
}

bool pymObjectDetectionManagerLite::GetPose(int32_t group, double R[9], double t[3]) const {
    const pymGroupRecognizer* recognizer = GetRecognizer(group);
    return recognizer != nullptr && recognizer->GetPose(R, t);
}

zeDOZ_Keyframe* pymObjectDetectionManagerLite::GetModelKeyframe(int32_t group, int32_t model) const {
    const pymGroupRecognizer* recognizer = GetRecognizer(group);
    return recognizer ? recognizer->GetModelKeyframe(model) : nullptr;
}

// Turns a running model index into group and position: with 3 models per group, index 7 is model 1
// of group 2. The divisor gets the same minimum of 1 as in Initialize, otherwise the two would
// disagree.
zeDOZ_Keyframe* pymObjectDetectionManagerLite::GetModel(int32_t index) const {
    if (index < 0) return nullptr;
    const int32_t perGroup = std::max(1, m_modelsPerGroup);
    return GetModelKeyframe(index / perGroup, index % perGroup);
}

// Marks the observations that support one group's recognition. It works on the set used by the
// last Detect, so it belongs after that call and before the next.
void pymObjectDetectionManagerLite::ApplyInliers(int32_t group) {
    pymGroupRecognizer* recognizer = GetRecognizer(group);
    if (recognizer == nullptr) return;
    // Marks that another group of the pass left go first: only this group's stay.
    if (m_observations != nullptr) {
        for (int32_t i = 0; i < m_observations->Count(); ++i) {
            pymMatchObservation& point = (*m_observations)[i];
            point.inlier = 0;
            // When the set is the window's copy, the frame points behind it are cleared as well,
            // since marks from an earlier call were carried over to them.
            if (m_observations == m_windowObservations.get() && point.source != nullptr) point.source->inlier = 0;
        }
    }
    recognizer->ApplyInliers();
    // If the recognisers worked on the caller's set, the marks are already in place and nothing
    // has to be carried over.
    if (!m_croppedSubWindow || !m_windowObservations || m_observations != m_windowObservations.get()) return;
    // Marks made on the window's copies go to their frame points.
    for (int32_t i = 0; i < m_windowObservations->Count(); ++i) {
        const pymMatchObservation& copy = (*m_windowObservations)[i];
        // Unmarked copies are passed over, so their frame points keep the model, coordinates and
        // state they had.
        if (copy.source == nullptr || !copy.inlier) continue;
        pymMatchObservation& point = *copy.source;
        point.inlier = copy.inlier;
        point.model = copy.model;
        point.X = copy.X;
        point.Y = copy.Y;
        point.Z = copy.Z;
        point.state = copy.state;
    }
}

bool pymObjectDetectionManagerLite::ActivateGroup(int32_t group) {
    // A group without a recogniser cannot be switched on, which keeps null slots inactive.
    if (!validGroup(group, "ActivateGroup") || !m_groups[size_t(group)]) return false;
    m_active[size_t(group)] = 1;
    return true;
}

void pymObjectDetectionManagerLite::DeactivateGroup(int32_t group) {
    // Takes effect with the next Detect, when the flags are handed to the search stack.
    if (validGroup(group, "DeactivateGroup")) m_active[size_t(group)] = 0;
}

bool pymObjectDetectionManagerLite::IsGroupActive(int32_t group) const {
    return group >= 0 && group < GetGroupCount() && m_active[size_t(group)] != 0;
}

void pymObjectDetectionManagerLite::ActivateObjectInGroup(int32_t group, int32_t model) {
    pymGroupRecognizer* recognizer = validGroup(group, "ActivateObjectInGroup") ? GetRecognizer(group) : nullptr;
    // A bad model index is ignored without a message, whereas a bad group index has been logged by
    // validGroup.
    if (recognizer && model >= 0 && model < recognizer->GetModelCount()) recognizer->SetModelEnabled(model, true);
}

void pymObjectDetectionManagerLite::DeactivateObjectInGroup(int32_t group, int32_t model) {
    pymGroupRecognizer* recognizer = validGroup(group, "DeactivateObjectInGroup") ? GetRecognizer(group) : nullptr;
    if (recognizer && model >= 0 && model < recognizer->GetModelCount()) recognizer->SetModelEnabled(model, false);
}

// Also switches on each single model, undoing earlier calls of DeactivateObjectInGroup. Groups
// that failed to build stay off.
void pymObjectDetectionManagerLite::ActivateAll() {
    for (int32_t g = 0; g < GetGroupCount(); ++g) {
        pymGroupRecognizer* recognizer = m_groups[size_t(g)].get();
        if (recognizer == nullptr) continue;
        m_active[size_t(g)] = 1;
        for (int32_t m = 0; m < recognizer->GetModelCount(); ++m) recognizer->SetModelEnabled(m, true);
    }
}

// Clears only the group flags. Models keep their own switches, so ActivateGroup brings a group
// back with the same models enabled as before.
void pymObjectDetectionManagerLite::DeactivateAll() { std::fill(m_active.begin(), m_active.end(), 0); }

void pymObjectDetectionManagerLite::SaveFernsGroups(const std::wstring& prefix, bool force) {
    // A prefix that splits as an archive path is not written to, so the call ends without saving.
    if (splitArchivePath(prefix, nullptr, nullptr, nullptr)) return;
    std::wstring name;
    for (int32_t g = 0; g < GetGroupCount(); ++g) {
        pymGroupRecognizer* recognizer = m_groups[size_t(g)].get();
        if (recognizer == nullptr) continue;
        if (recognizer->IsTrained()) force = true;
        formatStringWide(name, L"%ls%ls%d%ls", prefix.c_str(), L"fernsgroup", int(g), L"_ferns.bin");
        // Without force, a group whose ferns file exists is skipped. With prefix abc and group 2
        // the file tested is abcfernsgroup2_ferns.bin, while the one written is abc.2.bin.
        if (!force && isFile(name)) continue;
        formatStringWide(name, L"%ls.%d.bin", prefix.c_str(), int(g));
        recognizer->SaveFerns(name, force);
    }
}

// Returns how many groups were loaded. A group without a usable file is left as it was and does
// not stop the others.
int32_t pymObjectDetectionManagerLite::LoadFernsGroups(const std::wstring& prefix) {
    int32_t loaded = 0;
    std::wstring ferns, group;
    for (int32_t g = 0; g < GetGroupCount(); ++g) {
        pymGroupRecognizer* recognizer = m_groups[size_t(g)].get();
        if (recognizer == nullptr) continue;
        formatStringWide(ferns, L"%ls%ls%d%ls", prefix.c_str(), L"fernsgroup", int(g), L"_ferns.bin");
        formatStringWide(group, L"%ls.%d.bin", prefix.c_str(), int(g));
        // The ferns file has priority. The second name is tried when the first is absent and also
        // when it exists but fails to load.
        if ((isFile(ferns) && recognizer->LoadFernsFile(ferns)) || (isFile(group) && recognizer->LoadFernsFile(group)))
            ++loaded;
    }
    return loaded;
}

void pymObjectDetectionManagerLite::Release() {
    m_groups.clear();
    m_active.clear();
    m_detected.clear();
    m_results.clear();
    m_stack.Reset(0);
    m_windowObservations.reset();
    // This may point at the window set destroyed one line earlier, so the two have to be reset
    // together.
    m_observations = nullptr;
}

}  // namespace ZE
