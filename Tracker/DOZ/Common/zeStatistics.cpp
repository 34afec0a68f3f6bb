/*
 * Keeps two process-wide recorders for the tracker, one for step timings and one for measured
 * records, and opens the text files they write to. The timing side is reference counted and
 * guarded by locks: callers go through free functions that look up the current instance, then a
 * timer by number, and get a no-op or -1.0 when either is absent. The measurement side is created
 * and destroyed explicitly, takes no lock, and holds one buffer per kind, advanced together once
 * per frame. In both, a single shared stream may serve all the writers, which hold it as a raw
 * pointer, so they must be destroyed before the stream.
 */
#include "Tracker/DOZ/Common/zeStatistics.h"

#include <cstdio>
#include <type_traits>

#include "Coeur/Base/zeString.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/System/zeProfiler.h"
#include "Coeur/System/zeThread.h"
#include "Tracker/DOZ/Common/zeCaptureCycleMeter.h"
#include "Tracker/DOZ/Common/zeTrackerDataFolder.h"

namespace ZE {

namespace {

std::mutex g_chronoLock;  // the references, taken by each instance's tracking thread
int g_chronoReferences = 0;
std::unique_ptr<zecChronoStatistics> g_chronos;
// Unlike the timers, this has no reference count and no lock; setUpMeasurementStatistics creates
// it and destroyMeasurementStatistics ends it for all users at once.
std::unique_ptr<zecMeasurementStatistics> g_measurements;

// Indexed by chrono number, so the order must match the ZE_CHRONO enum. A missing entry would
// still compile but leave a null pointer, which SetUp would then turn into a std::wstring, and
// that is undefined.
const wchar_t* const kChronoNames[ZE_CHRONO_COUNT] = {
    L"T_GlobalIdle",
    L"T_KeyFrameSelection",
    L"T_InterestPoints",
    L"T_CorrelationsWithKF",
    L"T_CorrelationsWithPF",
    L"T_MinimizationStep1",
    L"T_MinimizationStep2",
    L"T_KeyFrameReprojection",
    L"T_RecopyPreviousFrame",
    L"T_PrepareCapturedFrame",
    L"T_CaptureFrame",
    L"T_PointingDetection",
    L"T_PlanarObjectDetection",
    L"T_OutlierDetectionKF",
    L"T_OutlierDetectionPF",
    L"T_RecopyPreviousObject",
    L"T_InitPoseEstimation",
    L"T_BackProjection",
    L"T_RansacFirstPoseEst",
    L"T_RansacSecndPoseEst",
    L"T_KLTFeatureTracking",
    L"T_FacetAreaComputing",
};

// A file of the tracker's data folder, opened for writing; null when it cannot be.
std::unique_ptr<std::ofstream> openStatisticsFile(const std::wstring& path) {
    if (path.empty()) return nullptr;
    // Truncation means that opening a name again discards what the file held before.
    auto file = std::make_unique<std::ofstream>(wideToUtf8(path), std::ios::out | std::ios::trunc);
    if (!*file) return nullptr;
    return file;
}

// Shared files land directly in the data folder, own files in its Statistics subfolder. The name
// is appended without a separator, so the folder must already end with one.
std::unique_ptr<std::ofstream> openSharedFile(const wchar_t* name) {
    const std::wstring folder = trackerDataFolder();
    return folder.empty() ? nullptr : openStatisticsFile(folder + name);
}

std::unique_ptr<std::ofstream> openOwnFile(const std::wstring& name) {
    const std::wstring folder = statisticsFolder();
    return folder.empty() ? nullptr : openStatisticsFile(folder + name + L".stats");
}


}  // namespace

std::wstring statisticsFolder() {
    const std::wstring data = trackerDataFolder();
    if (data.empty()) return std::wstring();
    const std::wstring folder = data + L"Statistics/";
    // createFolderTree reports success as 0; any other result becomes the empty string, which
    // callers take as "no file".
    return createFolderTree(folder) == 0 ? folder : std::wstring();
}

// ---- chrono statistics ----

zecChronoStatistics::~zecChronoStatistics() {
    // The timers go first because they were given a raw pointer to the shared stream. Members are
    // destroyed in reverse order of declaration, so without this line the stream would go before
    // them.
    m_chronos.clear();
    CloseSharedFile();
}

void zecChronoStatistics::CloseSharedFile() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_sharedFile) return;
    m_sharedFile->flush();
    m_sharedFile.reset();
}

void zecChronoStatistics::SetUp(bool enabled, bool openShared) {
    // The lock has to be recursive: CloseSharedFile and AddChrono take it again while it is held
    // here.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (openShared) {
        CloseSharedFile();
        // Opened before the timers are added, since AddChrono hands each one the stream as it is
        // at that moment.
        m_sharedFile = openSharedFile(L"S_T_AllChronos.stats");
    }
    m_enabled = enabled;
    if (!enabled) return;
    for (int32_t number = 0; number < ZE_CHRONO_COUNT; ++number) AddChrono(kChronoNames[number], number);
}

CChrono* zecChronoStatistics::AddChrono(const std::wstring& name, int32_t number) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_enabled) return nullptr;
    // With 22 timers present, -1 becomes 22 and the list grows to 23. An explicit 30 would grow it
    // to 31 and leave null slots between, which is why lookups and NextFrame must accept null.
    if (number < 0) number = GetCount();
    if (number >= GetCount()) m_chronos.resize(static_cast<size_t>(number) + 1);
    auto& slot = m_chronos[static_cast<size_t>(number)];
    // A timer already at this number is deleted here, so pointers returned for it earlier become
    // invalid.
    slot = std::make_unique<CChrono>();
    slot->Setup(number, name, m_sharedFile.get(), statisticsFolder());
    return slot.get();
}

CChrono* zecChronoStatistics::GetChrono(int32_t number) const {
    return number >= 0 && number < GetCount() ? m_chronos[static_cast<size_t>(number)].get() : nullptr;
}

// Takes no lock itself; the public methods that call it hold m_lock for both the lookup and the
// use of the timer.
CChrono* zecChronoStatistics::chrono(int32_t number) const { return m_enabled ? GetChrono(number) : nullptr; }

void zecChronoStatistics::Start(int32_t number) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (CChrono* timer = chrono(number)) timer->Start();
}

void zecChronoStatistics::Stop(int32_t number) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (CChrono* timer = chrono(number)) timer->Stop();
}

void zecChronoStatistics::Print(int32_t number) const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (const CChrono* timer = chrono(number)) timer->Print();
}

double zecChronoStatistics::GetValue(int32_t number) const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const CChrono* timer = chrono(number);
    // An unknown number or an empty slot gives -1.0 too, not just the disabled state.
    return timer != nullptr ? timer->GetSample() : -1.0;
}

void zecChronoStatistics::NextFrame() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (auto& timer : m_chronos)
        if (timer) timer->NextSample();
    // Starts at -1, so the first call makes it 0.
    ++m_frameIndex;
}

void startChrono(int32_t number) {
    if (zecChronoStatistics* chronos = getChronoStatistics()) chronos->Start(number);
}

void stopChrono(int32_t number) {
    if (zecChronoStatistics* chronos = getChronoStatistics()) chronos->Stop(number);
}

double chronoMilliseconds(int32_t number) {
    const zecChronoStatistics* chronos = getChronoStatistics();
    return chronos != nullptr ? chronos->GetValue(number) : -1.0;
}

void acquireChronoStatistics() {
    std::lock_guard<std::mutex> lock(g_chronoLock);
    if (g_chronoReferences++ == 0) g_chronos = std::make_unique<zecChronoStatistics>();
}

void releaseChronoStatistics() {
    std::lock_guard<std::mutex> lock(g_chronoLock);
    // The zero test comes first so that a surplus release cannot drive the count negative. With
    // two references, the first release leaves 1 and returns; the second reaches 0 and deletes.
    if (g_chronoReferences == 0 || --g_chronoReferences > 0) return;
    g_chronos.reset();
}

zecChronoStatistics* getChronoStatistics() {
    // The lock covers only the reading of the pointer. A caller must hold a reference for as long
    // as it uses the result.
    std::lock_guard<std::mutex> lock(g_chronoLock);
    return g_chronos.get();
}

// ---- measurement buffers ----

void zecMeasurementBuffer::open(const std::wstring& name, int32_t number, std::ostream* shared) {
    m_name = name;
    m_number = number;
    m_shared = shared != nullptr;
    if (m_shared) {
        // Not owned: the shared stream must outlive this buffer. In the other branch the stream is
        // null when the file cannot be opened, and the buffer then cycles without writing.
        m_stream = shared;
    } else {
        m_ownFile = openOwnFile(name);
        m_stream = m_ownFile.get();
    }
}

void zecMeasurementBuffer::beginBlock() {
    // Only a shared file needs the marker lines, to tell the blocks of different buffers apart.
    if (m_shared) writeStatisticsBlockLine(*m_stream, m_name, "beg");
}

void zecMeasurementBuffer::endBlock() {
    if (m_shared) writeStatisticsBlockLine(*m_stream, m_name, "end");
    // Dereferenced without a test, so a caller must first check that there is a stream, as Flush
    // does.
    m_stream->flush();
}

// ---- measurement statistics ----

zecMeasurementStatistics::zecMeasurementStatistics(bool openShared) {
    if (openShared) m_sharedFile = openSharedFile(L"S_M_AllMeasurements.stats");
}

zecMeasurementStatistics::~zecMeasurementStatistics() {
    // Whatever is still being written lands before the buffers go.
    sleepMilliseconds(1);
    // Each buffer's destructor flushes its remaining records, possibly into the shared file.
    // Resetting them here is required because m_sharedFile is declared after m_buffers and would
    // otherwise be destroyed first.
    for (int32_t kind = ZE_MEASURE_KIND_COUNT - 1; kind >= 0; --kind) m_buffers[kind].reset();
    if (m_sharedFile) m_sharedFile->flush();
}

namespace {

// Every instantiation has the same signature, so a table of function pointers can choose the
// record type from the kind at run time. The table's order must match zeMeasurementKind.
template <class Record>
std::unique_ptr<zecMeasurementBuffer> makeBuffer(const std::wstring& name, int32_t number, std::ostream* shared,
                                                 int32_t kind) {
    // The point list keeps its last list from frame to frame.
    const bool resetEachFrame = !std::is_same_v<Record, zesInterestPointsListMeasure>;
    return std::make_unique<zecMeasurementBufferOf<Record>>(name, number, shared, resetEachFrame, kind);
}

using zeBufferMaker = std::unique_ptr<zecMeasurementBuffer> (*)(const std::wstring&, int32_t, std::ostream*, int32_t);

// By measurement kind.
const zeBufferMaker kBufferMakers[ZE_MEASURE_KIND_COUNT] = {
    makeBuffer<zesTrackerInfoMeasure>,
    makeBuffer<zesInterestPointsMeasure>,
    makeBuffer<zesKeyFrameMeasure>,
    makeBuffer<zesCorrelationMeasure>,
    makeBuffer<zesROIMeasure>,
    makeBuffer<zesMinimizationMeasure>,
    makeBuffer<zesInterestPointsListMeasure>,
};

}  // namespace

void zecMeasurementStatistics::SetUpBuffer(const std::wstring& name, int32_t number, int32_t kind) {
    if (kind < 0 || kind >= ZE_MEASURE_KIND_COUNT) return;
    // The new buffer starts at index -1 and ignores values until the first NextFrame.
    m_buffers[kind] = kBufferMakers[kind](name, number, m_sharedFile.get(), kind);
}

zecMeasurementBuffer* zecMeasurementStatistics::bufferOfNumber(int32_t number) const {
    // When two buffers share a number, the lowest kind wins. Record then casts the result to its
    // own record type, so a value of another type is dropped.
    for (const auto& buffer : m_buffers)
        if (buffer && buffer->Number() == number) return buffer.get();
    return nullptr;
}

const zecMeasurementBuffer* zecMeasurementStatistics::GetBuffer(int32_t kind) const {
    return kind >= 0 && kind < ZE_MEASURE_KIND_COUNT ? m_buffers[kind].get() : nullptr;
}

void zecMeasurementStatistics::NextFrame() {
    // Buffers wrap after 400 frames: call 400 moves to index 399, and call 401 writes out the full
    // block and returns to index 0. Slots never set up are null.
    for (auto& buffer : m_buffers)
        if (buffer) buffer->NextFrame();
    ++m_frameCount;
}

void zecMeasurementStatistics::FlushAll() {
    // The current record is left out, as it may still be filled during this frame.
    for (auto& buffer : m_buffers)
        if (buffer) buffer->Flush();
}

zecMeasurementStatistics* getMeasurementStatistics() { return g_measurements.get(); }

zecMeasurementStatistics* recordingMeasurementStatistics() {
    return g_measurements && g_measurements->IsEnabled() ? g_measurements.get() : nullptr;
}

void setUpMeasurementStatistics(bool& created, bool enabled, bool withPointList, bool openShared,
                                const std::wstring& prefix) {
    created = !g_measurements;
    // openShared matters only on creation; a later call keeps the file choice made first.
    if (created) g_measurements = std::make_unique<zecMeasurementStatistics>(openShared);
    g_measurements->SetEnabled(enabled);
    // Disabling leaves existing buffers and their records in place.
    if (!enabled) return;
    const wchar_t* const names[] = {L"_M_TrackerInfo", L"_M_InterestPoints", L"_M_KeyFrame", L"_M_Correlation",
                                    L"_M_ROI",         L"_M_Minimization"};
    for (int32_t kind = 0; kind < ZE_MEASURE_INTEREST_POINTS_LIST; ++kind)
        g_measurements->SetUpBuffer(prefix + names[kind], kind, kind);
    if (withPointList)
        g_measurements->SetUpBuffer(L"M_InterestPointsList", ZE_MEASURE_INTEREST_POINTS_LIST,
                                    ZE_MEASURE_INTEREST_POINTS_LIST);
}

// Pointers obtained from the two getters are invalid after this.
void destroyMeasurementStatistics() { g_measurements.reset(); }

double getTrackingRate() { return GetCaptureRate(); }

}  // namespace ZE
