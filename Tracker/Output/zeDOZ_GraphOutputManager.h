#pragma once
// Turns the full tracker's per-target results into filtered poses and sends them
// to other programs: one chain of modules per target in one output graph (target
// data, axis map, sub-image correction, jitter and shake filters, the output
// matrices, pose inversion, time interpolation, one sender per host, the plug-in
// record). The graph runs at each push, or on the timed output thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Tracker/DOZ/Common/zeModule.h"
#include "Tracker/DOZ/Config/zeNetworkSettings.h"
#include "Tracker/Output/SendUDP/zeThreadMilliseconds.h"

namespace ZE {

class zecTrackingContext;
class zeDOZ_SubImage;
class zecModGetTrackerData;
class zecModPosTransform;
class zecModOrientTransform;
class zecModInterpolation;

// One target's result of a frame, as the application takes it from the tracker.
struct zesTargetOutputResult {
    int32_t targetIndex = 0;
    bool tracked = false;
    // The output pose: camera coordinates = rotation · target coordinates + translation.
    double rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // row by row
    double translation[3] = {0, 0, 0};
    double principalPoint[2] = {0, 0};  // cx, cy of the pose's camera, pixels
    int32_t keyframe = -1;  // the current keyframe
    int32_t managerKeyframe = -1;  // the keyframes manager's current keyframe
    bool pointingDetection = false;  // without it the pointed area is 0 and the areas keep their last value
    int32_t pointedArea = 0;
    std::vector<int32_t> activeAreas;  // of the current keyframe
    double modelScaleX = 1.0, modelScaleY = 1.0;
};

class zecDOZ_GraphOutputManager {
public:
    // Position sent for a target that is not tracked, on every axis.
    static constexpr float kUntrackedPosition = 1000000.0f;

    zecDOZ_GraphOutputManager();
    // Stops the timed thread, then deletes the graph with its modules.
    ~zecDOZ_GraphOutputManager();
    zecDOZ_GraphOutputManager(const zecDOZ_GraphOutputManager&) = delete;
    zecDOZ_GraphOutputManager& operator=(const zecDOZ_GraphOutputManager&) = delete;

    // Replaces graph, modules and timed thread with one chain per target of the
    // context's MULTI_TARGET section. pluginRecords[i] is target i's output record
    // of the tracking instance (26 doubles, it outlives the manager) or null; a
    // shorter list leaves the other targets without one.
    void Build(zecTrackingContext& context, const std::vector<double*>& pluginRecords, const zeDOZ_SubImage& subImage);
    // Hands one frame's results to the chains of their targets; a result whose
    // target index is not one of the built targets is logged and skipped. Without
    // the timed thread the chains of the targets given run at once.
    void PushResults(const zesTargetOutputResult* results, int count, const zeDOZ_SubImage& subImage, int64_t timeStamp,
                     float trackingRate);
    // The process-wide UDP socket on LocalPort (logged either way).
    bool OpenOutputSocket();
    // A copy of a plug-in record of this graph, taken under the timed thread's
    // lock when that thread writes it.
    void ReadRecord(const double* record, double* copy) const;

    // The first three rows of a row-major 4 by 4 matrix into every target's
    // output position (or orientation) transform.
    void SetOutputTransMatrix(const double* matrix4x4);
    void SetOutputRotMatrix(const double* matrix4x4);
    // PhaseMS := the milliseconds truncated, here and in the timed thread; with
    // the timed thread also every target's interpolation delay.
    void SetOutputPhase(double milliseconds);
    // The timed thread's period, from its next period on.
    void SetOutputPeriod(double milliseconds);
    // Output mode of the datagrams until the next build: 1 the camera seen from
    // the target ('A'), 4 the target seen from the camera ('C'); other modes
    // change nothing.
    void SetMode(int mode);

    const zecDOZ_NetworkSettings& GetNetworkSettings() const { return m_settings; }
    int GetTargetCount() const { return static_cast<int>(m_chains.size()); }
    // The timed thread (it exists once built, also when it does not run).
    const zecThreadMilliseconds* GetTimedThread() const { return m_thread.get(); }

private:
    // The modules of one target that the setters reach.
    struct zesTargetChain {
        zecModGetTrackerData* data = nullptr;
        zecModPosTransform* outputPosition = nullptr;
        zecModOrientTransform* outputOrientation = nullptr;
        zecModInterpolation* interpolation = nullptr;  // with the timed thread only
    };
    class zecChainBuilder;

    void release();
    // One sender per configured host of each kind the settings ask for.
    void addSenders(zecChainBuilder& builder, const zesTargetChain& chain, int target, const std::string& channel);
    void addPlugin(zecChainBuilder& builder, const zesTargetChain& chain, double* record, int target);
    // Applies the change to every target's chain, under the timed thread's lock.
    template <class Change>
    void changeChains(Change change);
    bool timed() const { return m_settings.UseThreadMilliseconds; }
    void fillAll(const zesTargetOutputResult* results, int count, const zeDOZ_SubImage& subImage, int64_t timeStamp,
                 float trackingRate);
    void fill(zecModGetTrackerData& data, const zesTargetOutputResult& result, float fovHorizontal, float fovVertical,
              const zeDOZ_SubImage& subImage, int64_t timeStamp, float trackingRate) const;

    std::unique_ptr<zecModuleGraph> m_graph;
    std::vector<zesTargetChain> m_chains;
    std::unique_ptr<zecThreadMilliseconds> m_thread;
    zecDOZ_NetworkSettings m_settings;
    std::vector<char> m_pushed;  // per target: a result came with this push
};

}  // namespace ZE
