/*
 * Records one target's tracking results by time and answers what the result was at a requested
 * time. Both record methods drop a time already in the ring, add a pose sample only for a tracked
 * frame, then overwrite the next ring entry. resultAt joins two sources: discrete values come from
 * the nearest ring entry, position and orientation from the sample buffers. The record methods,
 * resultAt and resetRing hold m_lock, and the private helpers they call expect it to be held
 * already.
 */
#include "src/ScriptPlugins/moxDOZTargetHistory.h"

#include "Coeur/System/zeTimeBase.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/Input/SubImage/zeDOZ_SubImage.h"

namespace MOX {

namespace {

constexpr int kLinearInterpolation = 1;

// |a - b| without overflow for any two times.
uint64_t timeDistance(int64_t a, int64_t b) {
    // Unsigned subtraction wraps to the right distance even across zero: for 5 and -3 it gives 8.
    return a > b ? static_cast<uint64_t>(a) - static_cast<uint64_t>(b)
                 : static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
}

// a - b, held at the 64-bit limits.
int64_t saturatedDifference(int64_t a, int64_t b) {
    int64_t difference;
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    // Overflow with a negative b means the true difference is too large, otherwise too small. The
    // largest time minus -1 is held at the maximum.
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// The pose's translation moved by the sub-window's offset from the frame centre,
// scaled to the depth.
void correctForSubWindow(ZE::zeVec3d t, const ZE::pymProjectivePose& pose, const ZE::zeDOZ_SubImage& subImage) {
    // Offset in pixels between the window's centre and the image's. A window starting at 100, 200
    // wide, in a 640 wide image gives 100 + 100 - 320 = -120. At depth 2 with fx 600 that shifts x
    // by -0.4.
    const int h = subImage.m_iAbsoluteMinU + subImage.m_windowWidth / 2 - subImage.m_imageWidth / 2;
    const int v = subImage.m_iAbsoluteMinV + subImage.m_windowHeight / 2 - subImage.m_imageHeight / 2;
    const ZE::zesCameraBaseParameters& camera = pose.GetCurrentCameraParameters();
    const double dx = h * t[2] / camera.fx;
    const double dy = v * t[2] / camera.fy;
    t[0] += subImage.m_invertH ? -dx : dx;
    t[1] += subImage.m_invertV ? -dy : dy;
}

}  // namespace

// A capacity below 2 falls back to the default. The ring is sized from m_capacity, so that member
// must be declared before m_ring.
moxcDOZTargetHistory::moxcDOZTargetHistory(int capacity)
    : m_capacity(capacity < 2 ? kDefaultCapacity : capacity), m_ring(static_cast<size_t>(m_capacity)) {
    m_positions.init(m_capacity, kLinearInterpolation);
    m_orientations.init(m_capacity, kLinearInterpolation);
}

bool moxcDOZTargetHistory::holdsTime(int64_t time) const {
    for (const zesDOZStatusEntry& entry : m_ring) {
        if (entry.time == time) return true;
    }
    return false;
}

void moxcDOZTargetHistory::addPose(int64_t time, const ZE::pymProjectivePose& pose,
                                   const ZE::zeDOZ_SubImage* subImage) {
    double rotation[9];
    ZE::zeVec3d translation;
    pose.GetRotationTranslation(rotation, translation);
    if (subImage != nullptr) correctForSubWindow(translation, pose, *subImage);
    ZE::zeQuatd orientation;
    ZE::matrix3dToQuatd(orientation, rotation);
    m_positions.addSample(time, translation);
    m_orientations.addSample(time, &orientation);
}

// Reuses the entry at the write index, wrapping at the end: with capacity 4, index 3 is followed
// by 0. The entry still holds its old values, so the caller must set each remaining field.
zesDOZStatusEntry& moxcDOZTargetHistory::nextEntry(int64_t time) {
    zesDOZStatusEntry& entry = m_ring[static_cast<size_t>(m_writeIndex)];
    m_writeIndex = (m_writeIndex + 1) % m_capacity;
    entry.time = time;
    return entry;
}

void moxcDOZTargetHistory::recordFullTrackerResult(const ZE::zeDOZ_SubImage* subImage,
                                                   const zesDOZFullTrackerRecord& record, bool atCurrentTime) {
    const int64_t time = ZE::secondsToTicks(atCurrentTime ? ZE::secondsSinceStart() : record.time);
    ZE::zecMutexLock lock(m_lock);
    if (holdsTime(time)) return;
    // An untracked frame gets a ring entry but no pose sample, so the ring and the sample buffers
    // can cover different times.
    if (record.status == 1.0 && record.pose != nullptr) addPose(time, *record.pose, subImage);
    zesDOZStatusEntry& entry = nextEntry(time);
    entry.status = static_cast<int32_t>(record.status);
    entry.keyframeIndex = static_cast<int32_t>(record.keyframeIndex);
    entry.pointedAreaIndex = static_cast<int32_t>(record.pointedAreaIndex);
    if (record.activeAreas != nullptr) {
        entry.occludedAreas = *record.activeAreas;
    } else {
        // Without this the areas of the overwritten entry would show up in the new one.
        entry.occludedAreas.clear();
    }
}

void moxcDOZTargetHistory::recordLightTrackerResult(const zesDOZLightTrackerRecord& record, int64_t time) {
    ZE::zecMutexLock lock(m_lock);
    if (holdsTime(time)) return;
    const bool tracked = record.state == zesDOZLightTrackerRecord::kTracked;
    // Null because no sub-window correction applies on this path.
    if (tracked && record.pose != nullptr) addPose(time, *record.pose, nullptr);
    zesDOZStatusEntry& entry = nextEntry(time);
    entry.status = tracked ? 1 : 0;
    entry.keyframeIndex = record.modelIndex;
    entry.pointedAreaIndex = -1;
    entry.occludedAreas.clear();
}

// Scans the whole ring, since entries need not be in time order. On a tie the entry at the lower
// index wins: for time 15, entries at 10 and 20 are both 5 away. Null when the ring is empty.
const zesDOZStatusEntry* moxcDOZTargetHistory::nearestEntry(int64_t time) const {
    const zesDOZStatusEntry* nearest = nullptr;
    uint64_t nearestDistance = 0;
    for (const zesDOZStatusEntry& entry : m_ring) {
        if (entry.time == zesDOZStatusEntry::kEmptyTime) continue;
        const uint64_t distance = timeDistance(entry.time, time);
        if (nearest == nullptr || distance < nearestDistance) {
            nearest = &entry;
            nearestDistance = distance;
        }
    }
    return nearest;
}

void moxcDOZTargetHistory::resultAt(int64_t time, zesDOZResult& result) {
    ZE::zecMutexLock lock(m_lock);
    // Time 0 means there is no frame to look up: the discrete values get their defaults, and
    // position and orientation keep what the caller passed in.
    const zesDOZStatusEntry* nearest = time == 0 ? nullptr : nearestEntry(time);
    if (nearest != nullptr) {
        result.status = nearest->status;
        result.keyframeIndex = nearest->keyframeIndex;
        result.pointedAreaIndex = nearest->pointedAreaIndex;
        result.occludedAreas = nearest->occludedAreas;
    } else {
        result.status = 0;
        result.keyframeIndex = -1;
        result.pointedAreaIndex = -1;
        result.occludedAreas.clear();
    }
    if (time == 0) return;

    const int64_t newest = m_positions.newestTime();
    // Positive when the newest sample is later than the request: newest 100 and request 90 give
    // 10. The difference saturates because the requested time can be any 64-bit value.
    m_lastDelta = saturatedDifference(newest, time);
    m_lastSpan = newest - m_positions.oldestTime();

    // Times of the time base are never negative: an earlier request is one
    // before every sample.
    const int64_t sampleTime = time < 0 ? 0 : time;
    ZE::zeVec3d position = {0.0, 0.0, 0.0};
    m_positions.getValueAt(sampleTime, position);
    ZE::zeQuatd orientation = {0.0, 0.0, 0.0, 1.0};
    m_orientations.getValueAt(sampleTime, &orientation);
    for (int i = 0; i < 3; ++i) result.position[i] = position[i];
    // The buffer stores the quaternion as x, y, z, w, while the result wants w first.
    result.orientation[0] = orientation[3];
    result.orientation[1] = orientation[0];
    result.orientation[2] = orientation[1];
    result.orientation[3] = orientation[2];
}

// Empties the status entries only; pose samples stay. The write index can stay too, because with
// all entries empty any starting point serves.
void moxcDOZTargetHistory::resetRing() {
    ZE::zecMutexLock lock(m_lock);
    for (zesDOZStatusEntry& entry : m_ring) {
        entry.time = zesDOZStatusEntry::kEmptyTime;
        entry.status = 0;
        entry.keyframeIndex = -1;
        entry.pointedAreaIndex = -1;
        entry.occludedAreas.clear();
    }
}

double moxcDOZTargetHistory::oldestTime() { return ZE::ticksToSeconds(m_positions.oldestTime()); }

double moxcDOZTargetHistory::newestTime() { return ZE::ticksToSeconds(m_positions.newestTime()); }

double moxcDOZTargetHistory::lastDelta() {
    ZE::zecMutexLock lock(m_lock);
    return ZE::ticksToSeconds(m_lastDelta);
}

double moxcDOZTargetHistory::lastSpan() {
    ZE::zecMutexLock lock(m_lock);
    return ZE::ticksToSeconds(m_lastSpan);
}

int moxcDOZTargetHistory::writeIndex() {
    ZE::zecMutexLock lock(m_lock);
    return m_writeIndex;
}

}  // namespace MOX
