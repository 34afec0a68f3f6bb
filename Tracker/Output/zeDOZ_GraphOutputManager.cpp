/*
 * Turns tracking results into network datagrams and plug-in records through a module graph with
 * one chain per target. Build lays out the chains from the settings and must run before results
 * are pushed; PushResults then writes the data module at the head of each chain. Without the timed
 * thread the push also triggers and runs the graph; with it, the thread does that on its own
 * clock. The thread's lock guards the data modules and chain settings shared between the two, and
 * the thread has to be gone before the graph is taken down.
 */
#include "Tracker/Output/zeDOZ_GraphOutputManager.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Communication/zeUDPSocket.h"
#include "Tracker/DOZ/Config/zeTrackerMessages.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/Input/SubImage/zeDOZ_SubImage.h"
#include "Tracker/Output/SendUDP/zeModSendUDP.h"
#include "Tracker/Output/zeModCompensation.h"
#include "Tracker/Output/zeModGetTrackerData.h"
#include "Tracker/Output/zeModInterpolation.h"
#include "Tracker/Output/zeModPlugin.h"
#include "Tracker/Output/zeModTransforms.h"

namespace ZE {

namespace {

constexpr double kPi = 3.14159265358979323846;
// (x, y, z) of the camera becomes (z, -x, -y): depth first.
const double kAxisMap[16] = {0, 0, 1, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 1};
constexpr int kLinearInterpolation = 1;
using Data = zecModGetTrackerData;

// The channel of a target without a name of its own.
std::string channelOf(const std::string& targetName) {
    // The literal "TargetName" counts as unnamed, just like an empty text.
    return targetName.empty() || targetName == "TargetName" ? "UDP_ACCESS_CH0" : targetName;
}

// Format 3 pairs hosts with targets by index: host 1 receives target 1 and no other. Format 2 is
// absent because addSenders gives it a different sender.
bool sendsPoseDatagram(int format, int host, int target) {
    return format == -1 || format == 0 || format == 1 || format == 4 || (format == 3 && host == target);
}

// Field of view in degrees of an image side seen with a focal length in pixels.
float fieldOfView(int pixels, double focal) {
    // A side of 1920 pixels with a focal length of 960 gives 2 * atan(1), that is 90 degrees. A
    // focal length of zero or less gives 0 instead of a division by zero.
    return focal > 0.0 ? static_cast<float>(2.0 * std::atan(pixels / (2.0 * focal)) * 180.0 / kPi) : 0.0f;
}

// The angle triple the receivers expect from the rotation, in (-pi, pi].
void outputAngles(const double* r, float* angles) {
    const double a1 = -std::asin(std::max(-1.0, std::min(1.0, r[5])));  // rounding may pass 1
    double a0, a2;
    // Near a cosine of zero the first and third angles turn about the same axis and cannot be told
    // apart, so the other branch puts the whole turn into a0 and fixes a2 at 0. The identity
    // rotation takes this branch and gives (0, 0, pi).
    if (std::fabs(std::cos(a1)) > 0.00001) {
        a0 = -std::atan2(r[2], r[8]);
        a2 = kPi - std::atan2(-r[3], r[4]);
    } else {
        a0 = kPi - std::atan2(r[1], r[0]);
        a2 = 0.0;
    }
    const double triple[3] = {a0, a1, a2};
    // pi minus an atan2 reaches up to 2 pi, so values above pi are brought back by a full turn:
    // 4.71 becomes about -1.57.
    for (int i = 0; i < 3; ++i) angles[i] = static_cast<float>(triple[i] > kPi ? triple[i] - 2.0 * kPi : triple[i]);
}

// The pose's own angle triple: the negated Euler angles of its rotation.
void poseAngles(const double* r, float* angles) {
    zeVec3d euler;
    rotationMatrixToEulerAngles(euler, r);
    for (int i = 0; i < 3; ++i) angles[i] = static_cast<float>(-euler[i]);
}

}  // namespace

// Appends one target's chain to the graph. The cursors: the module whose output 0
// holds the position, the module and slot holding the angle triple, and the
// module that activates the next one.
class zecDOZ_GraphOutputManager::zecChainBuilder {
public:
    // The cursors all start at the data module, so the first step added reads the target's raw
    // pose.
    zecChainBuilder(zecModuleGraph& graph, const zecDOZ_NetworkSettings& settings, zecModGetTrackerData* data)
        : m_graph(graph), m_settings(settings), m_data(data), m_position(data), m_angles(data), m_last(data) {
        graph.AddModule(data);
    }

    // A step of the chain, activated from the last one.
    template <class Module>
    Module* add(Module* module) {
        // m_last is left alone here. Senders and the plug-in module added one after another
        // therefore all hang off the same final step, side by side; a step that others must follow
        // moves m_last itself.
        m_graph.AddModule(module);
        m_graph.ConnectAll(m_last, module);
        return module;
    }
    // The link is made to the module the cursor names at this moment, so it has to be called
    // before the cursor moves on.
    void linkPosition(zecModule* module, int input) { m_graph.Connect(m_position, 0, module, input); }
    void linkAngles(zecModule* module, int input) { m_graph.Connect(m_angles, m_angleSlot, module, input); }
    void linkData(zecModule* module, int output, int input) { m_graph.Connect(m_data, output, module, input); }
    // Target data outputs to inputs, as (output, input) pairs.
    void linkData(zecModule* module, std::initializer_list<std::pair<int, int>> links) {
        for (const auto& link : links) linkData(module, link.first, link.second);
    }
    // The final pose to a sender or the plug-in module, at its first two inputs.
    template <class Module>
    Module* addPoseTaker(Module* module) {
        add(module);
        linkPosition(module, Module::POSITION);
        linkAngles(module, Module::ANGLES);
        return module;
    }
    // The fields of view: the interpolation's outputs when it exists.
    void linkFieldsOfView(zecModule* module, int horizontal, int vertical, zecModInterpolation* interpolation) {
        // With an interpolation in the chain the fields of view pass through it like the pose
        // does, so a receiver gets values treated alike.
        if (interpolation != nullptr) {
            m_graph.Connect(interpolation, zecModInterpolation::OUT_FLOAT_A, module, horizontal);
            m_graph.Connect(interpolation, zecModInterpolation::OUT_FLOAT_B, module, vertical);
        } else {
            linkData(module, zecModGetTrackerData::FOV_HORIZONTAL, horizontal);
            linkData(module, zecModGetTrackerData::FOV_VERTICAL, vertical);
        }
    }

    // A step that takes the position and gives the position.
    void positionStep(zecModule* module) {
        add(module);
        // Linked before m_position changes; the other way round the module would be connected to
        // itself.
        linkPosition(module, 0);
        m_position = module;
        m_last = module;
    }
    // A step that takes the angle triple and gives it at output 0.
    void angleStep(zecModule* module) {
        add(module);
        linkAngles(module, 0);
        m_angles = module;
        // The slot changes along with the module: the data module gives its angles at ANGLES, an
        // angle step at 0 and a pose step at 1. Moving one cursor without the other would read a
        // wrong output.
        m_angleSlot = 0;
        m_last = module;
    }
    // A step that takes and gives both (position 0, angles 1).
    void poseStep(zecModule* module) {
        add(module);
        linkPosition(module, 0);
        linkAngles(module, 1);
        m_position = module;
        m_angles = module;
        m_angleSlot = 1;
        m_last = module;
    }

    // m_last is not moved here, so outputOrientation has to follow at once with this module as its
    // argument; it activates from it and then moves m_last past both.
    zecModPosTransform* outputPosition() {
        auto* module = new zecModPosTransform(m_settings.MatOutputTrans);
        add(module);
        linkPosition(module, 0);
        m_position = module;  // the orientation transform follows it
        return module;
    }
    zecModOrientTransform* outputOrientation(zecModPosTransform* after) {
        auto* module = new zecModOrientTransform(m_settings.MatOutputRot);
        // Added by hand instead of through add, because the activation comes from the position
        // transform and not from m_last, which still names the step before it.
        m_graph.AddModule(module);
        m_graph.ConnectAll(after, module);
        linkAngles(module, 0);
        m_angles = module;
        m_angleSlot = 0;
        m_last = module;
        return module;
    }

private:
    zecModuleGraph& m_graph;
    const zecDOZ_NetworkSettings& m_settings;
    zecModGetTrackerData* m_data;
    zecModule* m_position;
    zecModule* m_angles;
    // Output slot of m_angles that holds the angle triple.
    int m_angleSlot = zecModGetTrackerData::ANGLES;
    zecModule* m_last;
};

zecDOZ_GraphOutputManager::zecDOZ_GraphOutputManager() = default;

zecDOZ_GraphOutputManager::~zecDOZ_GraphOutputManager() { release(); }

void zecDOZ_GraphOutputManager::release() {
    m_thread.reset();  // stopped and joined before the graph goes
    if (m_graph) m_graph->Clear();
    m_graph.reset();
    // The chains hold plain pointers to modules of the graph, so they are emptied together with
    // it.
    m_chains.clear();
}

void zecDOZ_GraphOutputManager::Build(zecTrackingContext& context, const std::vector<double*>& pluginRecords,
                                      const zeDOZ_SubImage& subImage) {
    // Copied before the thread's Init below, which may clear SendUDP in the context's record; this
    // copy keeps the value as it was configured.
    m_settings = context.GetNetworkConfig()->record();
    // A rebuild first joins the old thread and drops the old graph, so that nothing runs the
    // chains while they are replaced.
    release();
    m_thread = std::make_unique<zecThreadMilliseconds>();
    m_thread->Init(context);
    m_graph = std::make_unique<zecModuleGraph>();

    const zecMultiTargetConfig& targets = *context.GetMultiTargetConfig();
    const zecFilteringConfig& filtering = *context.GetFilteringConfig();
    const int count = targets.GetTargetCount();
    m_chains.resize(static_cast<size_t>(count));
    m_pushed.assign(static_cast<size_t>(count), 0);
    // The timed thread sends even when SendUDP is off, so either one calls for senders and a
    // socket.
    const bool sending = m_settings.SendUDP || timed();
    std::vector<zecModGetTrackerData*> dataModules;
    for (int i = 0; i < count; ++i) {
        zesTargetChain& chain = m_chains[static_cast<size_t>(i)];
        chain.data = new zecModGetTrackerData();
        dataModules.push_back(chain.data);
        // The order of the steps below is the order in which the pose is changed: axes, sub-image,
        // compensations, output matrices, inversion, interpolation. Senders and the plug-in come
        // last because they link to wherever the cursors then stand.
        zecChainBuilder builder(*m_graph, m_settings, chain.data);
        // Format 4 keeps the camera's axes; fill matches this by choosing poseAngles for it.
        if (m_settings.NetworkOutputFormat != 4) builder.positionStep(new zecModPosTransform(kAxisMap));
        if (subImage.m_active) {
            auto* correction =
                new zecModSubImageCorrection(subImage.m_imageWidth, subImage.m_imageHeight, subImage.m_windowWidth,
                                             subImage.m_windowHeight, subImage.m_invertV, subImage.m_invertH);
            builder.positionStep(correction);
            // The sizes and flips are fixed at build time, while the window's corner and the
            // fields of view are read from the data module, which fill updates with every result.
            builder.linkData(correction, {{Data::FOV_HORIZONTAL, zecModSubImageCorrection::FOV_HORIZONTAL},
                                          {Data::FOV_VERTICAL, zecModSubImageCorrection::FOV_VERTICAL},
                                          {Data::SUB_IMAGE_LEFT, zecModSubImageCorrection::LEFT},
                                          {Data::SUB_IMAGE_TOP, zecModSubImageCorrection::TOP}});
        }
        // A compensation of zero or less adds no module, so the cursors simply stay where they
        // are.
        if (filtering.JitterCompensation > 0)
            builder.angleStep(new zecModJitterCompensation(filtering.JitterCompensation));
        if (filtering.ShakeCompensation > 0)
            builder.positionStep(new zecModShakeCompensation(filtering.ShakeCompensation));
        // These two modules exist in every chain whatever the settings, which is why the matrix
        // setters use them without a null test.
        chain.outputPosition = builder.outputPosition();
        chain.outputOrientation = builder.outputOrientation(chain.outputPosition);
        if (m_settings.CamWrtObj) builder.poseStep(new zecModInvertProjectionMatrix());
        if (timed()) {
            // The delay is a number of output periods turned into milliseconds: 2 periods of 20 ms
            // give 40.
            chain.interpolation =
                new zecModInterpolation(kLinearInterpolation, m_settings.NetworkDelay * m_settings.MS);
            builder.poseStep(chain.interpolation);
            builder.linkData(chain.interpolation, {{Data::TIME_STAMP, zecModInterpolation::TIME_STAMP},
                                                   {Data::FOV_HORIZONTAL, zecModInterpolation::FLOAT_A},
                                                   {Data::FOV_VERTICAL, zecModInterpolation::FLOAT_B}});
        }
        if (sending) addSenders(builder, chain, i, channelOf(targets.GetTarget(i)->TargetName));
        // The list may be shorter than the targets or hold null entries; such a target gets no
        // plug-in module.
        double* record =
            static_cast<size_t>(i) < pluginRecords.size() ? pluginRecords[static_cast<size_t>(i)] : nullptr;
        if (record != nullptr) addPlugin(builder, chain, record, i);
    }
    // This marks the thread ready, so it has to wait until all chains are complete. Starting comes
    // last, after the socket has been asked for, so that the first timed run finds both in place.
    m_thread->SetGraph(m_graph.get(), dataModules);
    if (sending) OpenOutputSocket();
    if (timed()) m_thread->Start();
}

void zecDOZ_GraphOutputManager::addSenders(zecChainBuilder& builder, const zesTargetChain& chain, int target,
                                           const std::string& channel) {
    const int format = m_settings.NetworkOutputFormat;
    for (int k = 0; k < zecDOZ_NetworkSettings::kHostCount; ++k) {
        const std::string& host = m_settings.Host[k];
        // An empty host text marks an unused slot; its port is ignored.
        if (host.empty()) continue;
        const int port = m_settings.Port[k];
        if (sendsPoseDatagram(format, k, target)) {
            using Sender = zecModSendUDPKelvra;
            auto* sender = builder.addPoseTaker(new Sender(host, port, channel));
            builder.linkData(sender, {{Data::TIME_STAMP, Sender::TIME_STAMP},
                                      {Data::KEYFRAME, Sender::KEYFRAME},
                                      {Data::POINTED_AREA, Sender::POINTED_AREA},
                                      {Data::TRACKED, Sender::TRACKED}});
            builder.linkFieldsOfView(sender, Sender::FOV_HORIZONTAL, Sender::FOV_VERTICAL, chain.interpolation);
        } else if (format == 2) {
            using Sender = zecModSendUDPTarsen;
            auto* sender = builder.addPoseTaker(new Sender(host, port, m_settings.SceneID));
            // The manager's keyframe feeds both keyframe inputs. When it is not -1 the sender
            // treats it as a keyframe of its own; at -1 it reports the timed state instead.
            builder.linkData(sender, {{Data::MANAGER_KEYFRAME, Sender::MANAGER_KEYFRAME},
                                      {Data::MANAGER_KEYFRAME, Sender::KEYFRAME},
                                      {Data::TRACKING_RATE, Sender::TRACKING_RATE},
                                      {Data::PRINCIPAL_POINT, Sender::PRINCIPAL_POINT},
                                      {Data::MODE, Sender::MODE}});
            builder.linkFieldsOfView(sender, Sender::FOV_HORIZONTAL, Sender::FOV_VERTICAL, chain.interpolation);
            if (chain.interpolation != nullptr)
                m_graph->Connect(chain.interpolation, zecModInterpolation::OUT_FLOAT_A, sender, Sender::TIMED_OUTPUT);
        }
        // This stands outside the format tests, so the time goes to a host even when the format
        // sends it no pose.
        if (m_settings.SendTime) builder.add(new zecModSendTime(host, port));
    }
}

void zecDOZ_GraphOutputManager::addPlugin(zecChainBuilder& builder, const zesTargetChain& chain, double* record,
                                          int target) {
    // The module is given the caller's record itself and not a copy, so ReadRecord can fetch
    // results from the same memory.
    auto* plugin = builder.addPoseTaker(new zecModPlugin(record, target));
    builder.linkData(plugin, {{Data::TIME_STAMP, zecModPlugin::TIME_STAMP},
                              {Data::KEYFRAME, zecModPlugin::KEYFRAME},
                              {Data::POINTED_AREA, zecModPlugin::POINTED_AREA},
                              {Data::TRACKING_RATE, zecModPlugin::TRACKING_RATE},
                              {Data::TRACKED, zecModPlugin::TRACKED},
                              {Data::ACTIVE_AREAS, zecModPlugin::ACTIVE_AREAS},
                              {Data::MODEL_SCALE_X, zecModPlugin::MODEL_SCALE_X},
                              {Data::MODEL_SCALE_Y, zecModPlugin::MODEL_SCALE_Y}});
    builder.linkFieldsOfView(plugin, zecModPlugin::FOV_HORIZONTAL, zecModPlugin::FOV_VERTICAL, chain.interpolation);
}

void zecDOZ_GraphOutputManager::ReadRecord(const double* record, double* copy) const {
    const auto read = [record, copy] { std::copy(record, record + zecModPlugin::RECORD_SIZE, copy); };
    if (timed() && m_thread) {
        // In timed mode the thread may be running the plug-in module at this moment; the lock
        // keeps the copy from mixing two runs. Otherwise the graph runs inside PushResults and no
        // lock is taken.
        zecMutexLock lock(m_thread->Lock());
        read();
        return;
    }
    read();
}

void zecDOZ_GraphOutputManager::PushResults(const zesTargetOutputResult* results, int count,
                                            const zeDOZ_SubImage& subImage, int64_t timeStamp, float trackingRate) {
    // Before the first Build there is neither graph nor thread, and the results are dropped.
    if (!m_graph || !m_thread) return;
    // The stamp anchors the thread's tick grid. A push without results leaves the grid on the
    // previous frame.
    if (count > 0) m_thread->SetTimeStamp(timeStamp);
    if (timed()) {
        // The timed thread runs the chains; a run never sees half a push.
        zecMutexLock lock(m_thread->Lock());
        fillAll(results, count, subImage, timeStamp, trackingRate);
        return;
    }
    fillAll(results, count, subImage, timeStamp, trackingRate);
    // Each target given runs once, also when its result came twice.
    for (size_t target = 0; target < m_chains.size(); ++target) {
        if (!m_pushed[target]) continue;
        // Cleared as it is used, so a target missing from the next push is not triggered again.
        m_pushed[target] = 0;
        m_graph->Trigger(m_chains[target].data);
    }
    m_graph->Run();
}

void zecDOZ_GraphOutputManager::fillAll(const zesTargetOutputResult* results, int count, const zeDOZ_SubImage& subImage,
                                        int64_t timeStamp, float trackingRate) {
    const zesCameraBaseParameters camera = cameraBaseParameters();
    // The camera is the same for all results of a push, so its angles are worked out once, before
    // the loop.
    const float fovHorizontal = fieldOfView(camera.width, camera.fx);
    const float fovVertical = fieldOfView(camera.height, camera.fy);
    for (int i = 0; i < count; ++i) {
        const zesTargetOutputResult& result = results[i];
        // A bad index costs its own result alone; the others are still written.
        if (result.targetIndex < 0 || result.targetIndex >= GetTargetCount()) {
            ZE_LOG_ERROR("Output graph: no target %d among the %d built; its result is not sent", result.targetIndex,
                         GetTargetCount());
            continue;
        }
        const size_t target = static_cast<size_t>(result.targetIndex);
        fill(*m_chains[target].data, result, fovHorizontal, fovVertical, subImage, timeStamp, trackingRate);
        // In timed mode the thread triggers all the data modules itself, so no marks are left for
        // PushResults.
        if (!timed()) m_pushed[target] = 1;
    }
}

void zecDOZ_GraphOutputManager::fill(zecModGetTrackerData& data, const zesTargetOutputResult& result,
                                     float fovHorizontal, float fovVertical, const zeDOZ_SubImage& subImage,
                                     int64_t timeStamp, float trackingRate) const {
    using Slot = zecModGetTrackerData;
    // A lost target still gets a full set of outputs: a marker position and zero angles, with
    // TRACKED at 0 further down so that receivers can tell.
    if (result.tracked) {
        float angles[3];
        if (m_settings.NetworkOutputFormat == 4)
            poseAngles(result.rotation, angles);
        else
            outputAngles(result.rotation, angles);
        data.SetOutputVec3f(Slot::POSITION, static_cast<float>(result.translation[0]),
                            static_cast<float>(result.translation[1]), static_cast<float>(result.translation[2]));
        data.SetOutputVec3f(Slot::ANGLES, angles[0], angles[1], angles[2]);
    } else {
        data.SetOutputVec3f(Slot::POSITION, kUntrackedPosition, kUntrackedPosition, kUntrackedPosition);
        data.SetOutputVec3f(Slot::ANGLES, 0.0f, 0.0f, 0.0f);
    }
    data.SetOutputValue(Slot::KEYFRAME, result.keyframe);
    if (result.pointingDetection) {
        data.SetOutputValue(Slot::POINTED_AREA, result.pointedArea);
        data.SetOutputIntList(Slot::ACTIVE_AREAS, result.activeAreas);
    } else {
        data.SetOutputValue(Slot::POINTED_AREA, int32_t{0});
    }
    data.SetOutputDouble(Slot::MODEL_SCALE_X, result.modelScaleX);
    data.SetOutputDouble(Slot::MODEL_SCALE_Y, result.modelScaleY);
    data.SetOutputValue(Slot::FOV_HORIZONTAL, fovHorizontal);
    data.SetOutputValue(Slot::FOV_VERTICAL, fovVertical);
    // In timed mode the thread writes its own latest stamp here before each run.
    data.SetOutputInt64(Slot::TIME_STAMP, timeStamp);
    data.SetOutputValue(Slot::MANAGER_KEYFRAME, result.managerKeyframe);
    data.SetOutputValue(Slot::TRACKED, int32_t{result.tracked ? 1 : 0});
    // The letter selects the block of the Tarsen datagram: 'A' puts the pose at byte 16, 'C' at
    // byte 64.
    data.SetOutputChar(Slot::MODE, m_settings.CamWrtObj ? 'A' : 'C');
    data.SetOutputValue(Slot::TRACKING_RATE, trackingRate);
    // The slot is written as three floats; the third has no meaning for a point in the image and
    // is 0.
    data.SetOutputVec3f(Slot::PRINCIPAL_POINT, static_cast<float>(result.principalPoint[0]),
                        static_cast<float>(result.principalPoint[1]), 0.0f);
    data.SetOutputValue(Slot::SUB_IMAGE_LEFT, int32_t{subImage.m_iAbsoluteMinU});
    data.SetOutputValue(Slot::SUB_IMAGE_TOP, int32_t{subImage.m_iAbsoluteMinV});
}

bool zecDOZ_GraphOutputManager::OpenOutputSocket() {
    const int port = m_settings.LocalPort;
    // The range is tested before the cast, which would otherwise turn 65537 into port 1.
    if (port >= 0 && port <= 65535 && udpOpen(static_cast<uint16_t>(port))) {
        ZE_LOG_INFO(trackerText("INFO_UDP_LOCAL_PORT"), port);
        return true;
    }
    ZE_LOG_WARNING(trackerText("WARN_UDP_LOCAL_PORT"), port);
    return false;
}

template <class Change>
void zecDOZ_GraphOutputManager::changeChains(Change change) {
    // The thread object exists after Build in both modes, so the lock can be taken either way;
    // before Build there are no chains and the call does nothing.
    if (!m_thread) return;
    zecMutexLock lock(m_thread->Lock());  // the timed thread may be running them
    for (zesTargetChain& chain : m_chains) change(chain);
}

void zecDOZ_GraphOutputManager::SetOutputTransMatrix(const double* matrix4x4) {
    // This reaches the chains already built and leaves m_settings alone; another Build starts
    // again from the context's matrix.
    changeChains([matrix4x4](zesTargetChain& chain) { chain.outputPosition->SetMatrix(matrix4x4); });
}

void zecDOZ_GraphOutputManager::SetOutputRotMatrix(const double* matrix4x4) {
    changeChains([matrix4x4](zesTargetChain& chain) { chain.outputOrientation->SetMatrix(matrix4x4); });
}

void zecDOZ_GraphOutputManager::SetOutputPhase(double milliseconds) {
    // PhaseMS lies within +/- 10 s.
    const double phase = std::isnan(milliseconds) ? 0.0 : std::max(-10000.0, std::min(10000.0, milliseconds));
    // The cast drops the fraction: 8.7 is stored and passed to the thread as 8.
    m_settings.PhaseMS = static_cast<int32_t>(phase);
    if (!m_thread) return;
    m_thread->SetPhase(m_settings.PhaseMS);
    // Build creates the interpolation modules under the same timed() test, so the pointer is set
    // in every chain here.
    if (timed()) changeChains([phase](zesTargetChain& chain) { chain.interpolation->SetDelay(phase); });
}

void zecDOZ_GraphOutputManager::SetOutputPeriod(double milliseconds) {
    // Without a thread the value is dropped, and another Build takes the period from the context's
    // record again.
    if (m_thread) m_thread->SetPeriod(milliseconds);
}

void zecDOZ_GraphOutputManager::SetMode(int mode) {
    // Values other than 1 and 4 change nothing. Build reads the flag when it decides on the
    // inversion step, and fill reads it for the mode letter of each result.
    if (mode == 1) m_settings.CamWrtObj = true;
    if (mode == 4) m_settings.CamWrtObj = false;
}

}  // namespace ZE
