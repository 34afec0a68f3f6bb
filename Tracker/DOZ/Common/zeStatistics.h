#pragma once
// What the tracker records frame by frame: how long its steps take (the chrono
// statistics, one named timer per step) and what it measured (the measurement
// statistics, one buffer of 400 records per kind of measurement), written as
// text files in the folder "Statistics" of the tracker's data folder. Both are
// process-wide and used by number from the tracking thread without a lock; while
// disabled every call costs one flag test.

#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Tracker/DOZ/Common/zeChrono.h"
#include "Tracker/DOZ/Common/zeTrackerMeasures.h"

namespace ZE {

// The folder of the statistics files ("Statistics/" in the tracker's data
// folder), made when missing; empty when it cannot be.
std::wstring statisticsFolder();

// Chrono numbers of the tracker's steps.
enum : int32_t {
    ZE_CHRONO_GLOBAL_IDLE = 0,
    ZE_CHRONO_KEYFRAME_SELECTION = 1,
    ZE_CHRONO_INTEREST_POINTS = 2,
    ZE_CHRONO_CORRELATIONS_WITH_KF = 3,
    ZE_CHRONO_CORRELATIONS_WITH_PF = 4,
    ZE_CHRONO_MINIMIZATION_STEP1 = 5,
    ZE_CHRONO_MINIMIZATION_STEP2 = 6,
    ZE_CHRONO_KEYFRAME_REPROJECTION = 7,
    ZE_CHRONO_RECOPY_PREVIOUS_FRAME = 8,
    ZE_CHRONO_PREPARE_CAPTURED_FRAME = 9,
    ZE_CHRONO_CAPTURE_FRAME = 10,
    ZE_CHRONO_POINTING_DETECTION = 11,
    ZE_CHRONO_PLANAR_OBJECT_DETECTION = 12,
    ZE_CHRONO_OUTLIER_DETECTION_KF = 13,
    ZE_CHRONO_OUTLIER_DETECTION_PF = 14,
    ZE_CHRONO_RECOPY_PREVIOUS_OBJECT = 15,
    ZE_CHRONO_INIT_POSE_ESTIMATION = 16,
    ZE_CHRONO_BACK_PROJECTION = 17,
    ZE_CHRONO_RANSAC_FIRST_POSE_EST = 18,
    ZE_CHRONO_RANSAC_SECOND_POSE_EST = 19,
    ZE_CHRONO_KLT_FEATURE_TRACKING = 20,
    ZE_CHRONO_FACET_AREA_COMPUTING = 21,
    ZE_CHRONO_COUNT = 22,
};

class zecChronoStatistics {
public:
    zecChronoStatistics() = default;
    ~zecChronoStatistics();
    zecChronoStatistics(const zecChronoStatistics&) = delete;
    zecChronoStatistics& operator=(const zecChronoStatistics&) = delete;

    // With openSharedFile all timers write to "S_T_AllChronos.stats"; enabled
    // adds the 22 timers of the tracker's steps.
    void SetUp(bool enabled, bool openSharedFile);
    // A new timer (number -1: the next free one), or null while disabled.
    CChrono* AddChrono(const std::wstring& name, int32_t number);
    void Start(int32_t number);
    void Stop(int32_t number);
    void Print(int32_t number) const;
    // The current sample in milliseconds, -1.0 while disabled.
    double GetValue(int32_t number) const;
    // Every timer closes its sample; also runs while disabled.
    void NextFrame();

    void CloseSharedFile();
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }
    int32_t GetCount() const { return static_cast<int32_t>(m_chronos.size()); }
    // Null beyond the count.
    CChrono* GetChrono(int32_t number) const;
    int32_t GetFrameIndex() const { return m_frameIndex; }

private:
    CChrono* chrono(int32_t number) const;

    // The process-wide timers are shared by the tracking threads of all instances.
    mutable std::recursive_mutex m_lock;
    bool m_enabled = false;
    std::vector<std::unique_ptr<CChrono>> m_chronos;  // by number
    int32_t m_frameIndex = -1;
    std::unique_ptr<std::ofstream> m_sharedFile;
};

// The process-wide chrono statistics, counted: the first reference creates them
// (disabled, no timers), the last one deletes them.
void acquireChronoStatistics();
void releaseChronoStatistics();
zecChronoStatistics* getChronoStatistics();
// Timer `number` of the process-wide statistics started, stopped, or its
// current sample in milliseconds (-1.0 without statistics or while disabled).
void startChrono(int32_t number);
void stopChrono(int32_t number);
double chronoMilliseconds(int32_t number);

// Timer `number` of the process-wide statistics runs while the scope lives.
class zecChronoScope {
public:
    explicit zecChronoScope(int32_t number) : m_number(number) { startChrono(number); }
    ~zecChronoScope() { stopChrono(m_number); }
    zecChronoScope(const zecChronoScope&) = delete;
    zecChronoScope& operator=(const zecChronoScope&) = delete;

private:
    int32_t m_number;
};

// ---- Measurements ----

enum zeMeasurementKind : int32_t {
    ZE_MEASURE_TRACKER_INFO = 0,
    ZE_MEASURE_INTEREST_POINTS = 1,
    ZE_MEASURE_KEYFRAME = 2,
    ZE_MEASURE_CORRELATION = 3,
    ZE_MEASURE_ROI = 4,
    ZE_MEASURE_MINIMIZATION = 5,
    ZE_MEASURE_INTEREST_POINTS_LIST = 6,
    ZE_MEASURE_KIND_COUNT = 7,
};

// 400 records of one kind, cycled frame by frame.
class zecMeasurementBuffer {
public:
    static constexpr int32_t kCapacity = 400;

    virtual ~zecMeasurementBuffer() = default;
    // Writes the records up to the current one, not included, that are not
    // written yet, and flushes the stream.
    virtual void Flush() = 0;
    virtual void NextFrame() = 0;
    virtual int32_t Kind() const = 0;

    const std::wstring& Name() const { return m_name; }
    int32_t Number() const { return m_number; }
    int32_t CurrentIndex() const { return m_current; }

protected:
    // The shared stream, or a file of its own in the statistics folder.
    void open(const std::wstring& name, int32_t number, std::ostream* shared);
    std::ostream* stream() const { return m_stream; }
    void beginBlock();
    void endBlock();

    std::wstring m_name;
    int32_t m_number = -1;
    int32_t m_current = -1;

private:
    std::ostream* m_stream = nullptr;
    std::unique_ptr<std::ofstream> m_ownFile;
    bool m_shared = false;
};

class zecMeasurementStatistics {
public:
    explicit zecMeasurementStatistics(bool openSharedFile);
    // Flushes the buffers, from kind 6 down to 0.
    ~zecMeasurementStatistics();
    zecMeasurementStatistics(const zecMeasurementStatistics&) = delete;
    zecMeasurementStatistics& operator=(const zecMeasurementStatistics&) = delete;

    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }
    // The buffer of that kind answers to the measurement number from now on.
    void SetUpBuffer(const std::wstring& name, int32_t number, int32_t kind);
    // Copies the value into the current record of the buffer with that number;
    // nothing while disabled, for an unknown number or a record of another kind.
    template <class R>
    void Record(int32_t number, const R& value);
    void NextFrame();
    void FlushAll();

    int32_t GetFrameCount() const { return m_frameCount; }
    const zecMeasurementBuffer* GetBuffer(int32_t kind) const;

private:
    zecMeasurementBuffer* bufferOfNumber(int32_t number) const;

    bool m_enabled = false;
    std::unique_ptr<zecMeasurementBuffer> m_buffers[ZE_MEASURE_KIND_COUNT];
    int32_t m_frameCount = -1;
    std::unique_ptr<std::ofstream> m_sharedFile;
};

// The buffer of one record type.
template <class Record>
class zecMeasurementBufferOf : public zecMeasurementBuffer {
public:
    zecMeasurementBufferOf(const std::wstring& name, int32_t number, std::ostream* shared, bool resetEachFrame,
                           int32_t kind)
        : m_records(kCapacity), m_resetEachFrame(resetEachFrame), m_kind(kind) {
        open(name, number, shared);
    }
    ~zecMeasurementBufferOf() override { Flush(); }

    void Set(const Record& value) {
        if (m_current >= 0) m_records[m_current] = value;
    }
    const Record& At(int32_t index) const { return m_records[index]; }

    void Flush() override;
    void NextFrame() override;
    int32_t Kind() const override { return m_kind; }

private:
    // The records not written yet up to end, not included.
    void write(int32_t end);

    std::vector<Record> m_records;
    int32_t m_written = 0;  // records of the current block already written
    bool m_resetEachFrame;
    int32_t m_kind;
};

template <class Record>
void zecMeasurementBufferOf<Record>::write(int32_t end) {
    std::ostream* out = stream();
    if (out != nullptr)
        for (int32_t i = m_written; i < end; ++i) m_records[i].Print(*out);
    m_written = end;
}

template <class Record>
void zecMeasurementBufferOf<Record>::NextFrame() {
    if (++m_current == kCapacity) {
        write(kCapacity);
        if (stream() != nullptr) stream()->flush();
        m_current = 0;
        m_written = 0;
    }
    if (m_resetEachFrame) m_records[m_current] = Record();
}

template <class Record>
void zecMeasurementBufferOf<Record>::Flush() {
    if (stream() == nullptr) return;
    beginBlock();
    write(m_current);
    endBlock();
}

template <class R>
void zecMeasurementStatistics::Record(int32_t number, const R& value) {
    if (!m_enabled) return;
    auto* buffer = dynamic_cast<zecMeasurementBufferOf<R>*>(bufferOfNumber(number));
    if (buffer != nullptr) buffer->Set(value);
}

// The process-wide measurement statistics, or null.
zecMeasurementStatistics* getMeasurementStatistics();
// The same while they take records, else null: the trackers' one test before
// they gather what they record.
zecMeasurementStatistics* recordingMeasurementStatistics();
// Creates them when there are none (created tells), with the shared file
// "S_M_AllMeasurements.stats" when asked; enabled sets up the buffers 0 to 5
// named prefix + "_M_TrackerInfo" and so on, the point list buffer
// "M_InterestPointsList" with withPointList.
void setUpMeasurementStatistics(bool& created, bool enabled, bool withPointList, bool openSharedFile,
                                const std::wstring& prefix);
// Flushes and deletes them.
void destroyMeasurementStatistics();

// Frames per second of the capture loop.
double getTrackingRate();

}  // namespace ZE
