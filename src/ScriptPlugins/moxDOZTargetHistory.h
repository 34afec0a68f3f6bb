#pragma once
// One target's pose history: the tracking thread records each tracker step's
// result, the main thread asks for the target's state at any time. Position and
// orientation are interpolated over time; status, keyframe, pointed area and
// occluded areas come from the recorded frame nearest in time. One lock keeps
// the recording and the reading apart.

#include <cstdint>
#include <limits>
#include <vector>

#include "Coeur/Geometry/zeQuaternion.h"
#include "Coeur/Geometry/zeVector.h"
#include "Coeur/Sampling/zeDataFlow.h"
#include "Coeur/Sampling/zeOperationSet.h"
#include "Coeur/System/zeMutex.h"
#include "src/ScriptPlugins/moxDOZResult.h"

namespace ZE {
class pymProjectivePose;
class zeDOZ_SubImage;
}  // namespace ZE

namespace MOX {

// One recorded frame; an empty entry has the time kEmptyTime.
struct zesDOZStatusEntry {
    static constexpr int64_t kEmptyTime = std::numeric_limits<int64_t>::max();

    int64_t time = kEmptyTime;
    int32_t status = 0;
    int32_t keyframeIndex = -1;
    int32_t pointedAreaIndex = -1;
    std::vector<int32_t> occludedAreas;
};

// What the history takes from a full-tracker object after a step.
struct zesDOZFullTrackerRecord {
    double time = 0.0;  // the result record's time, seconds
    double status = 0.0;  // exactly 1.0 when tracked
    double keyframeIndex = -1.0;
    double pointedAreaIndex = -1.0;
    const ZE::pymProjectivePose* pose = nullptr;  // read when tracked
    const std::vector<int32_t>* activeAreas = nullptr;  // null without pointing detection
};

// What the history takes from a light-tracker object after a step.
struct zesDOZLightTrackerRecord {
    static constexpr int kTracked = 3;

    int state = 0;
    int modelIndex = -1;
    const ZE::pymProjectivePose* pose = nullptr;  // read when tracked
};

class moxcDOZTargetHistory {
public:
    static constexpr int kDefaultCapacity = 20;

    // A capacity below 2 becomes kDefaultCapacity.
    explicit moxcDOZTargetHistory(int capacity);
    moxcDOZTargetHistory(const moxcDOZTargetHistory&) = delete;
    moxcDOZTargetHistory& operator=(const moxcDOZTargetHistory&) = delete;

    // Records one full-tracker result at the current time of the time base
    // (atCurrentTime, a caller's image) or at the record's own time. The
    // position is moved for the sub-window when subImage is given. A time
    // recorded before is ignored.
    void recordFullTrackerResult(const ZE::zeDOZ_SubImage* subImage, const zesDOZFullTrackerRecord& record,
                                 bool atCurrentTime);
    // Records one light-tracker result at time (ticks). A time recorded before is ignored.
    void recordLightTrackerResult(const zesDOZLightTrackerRecord& record, int64_t time);

    // The target's state at time (ticks). At time 0 only the discrete values are
    // reset; position and orientation keep what result held.
    void resultAt(int64_t time, zesDOZResult& result);

    // Empties every recorded frame; the interpolated samples stay.
    void resetRing();

    // Seconds: oldest and newest sample time of the positions; newest sample time
    // less the last requested time; newest less oldest at the last request.
    double oldestTime();
    double newestTime();
    double lastDelta();
    double lastSpan();

    int capacity() const { return m_capacity; }
    int writeIndex();

private:
    bool holdsTime(int64_t time) const;
    void addPose(int64_t time, const ZE::pymProjectivePose& pose, const ZE::zeDOZ_SubImage* subImage);
    zesDOZStatusEntry& nextEntry(int64_t time);
    const zesDOZStatusEntry* nearestEntry(int64_t time) const;

    using PositionFlow = ZE::zecDataFlowInterp<const ZE::zeVec3d, ZE::zecOperationVec3d>;
    using OrientationFlow = ZE::zecDataFlowInterp<const ZE::zeQuatd*, ZE::zecOperationQuatd>;

    int m_capacity;
    int m_writeIndex = 0;
    PositionFlow m_positions;
    OrientationFlow m_orientations;
    std::vector<zesDOZStatusEntry> m_ring;
    int64_t m_lastDelta = 0;
    int64_t m_lastSpan = 0;
    ZE::zecMutex m_lock;
};

}  // namespace MOX
