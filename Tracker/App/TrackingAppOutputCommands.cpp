// The output and network commands: output format and matrices, period and
// phase of the timed output, the host slots, with the operations behind them;
// the readers of the output pose.

#include <algorithm>
#include <cmath>

#include "Coeur/Base/zeLogSink.h"
#include "Tracker/App/TrackingApp.h"
#include "Tracker/App/TrackingAppCommandFields.h"
#include "Tracker/App/TrackingAppCommandHandlers.h"
#include "Tracker/DOZ/Common/zeNoIndex.h"
#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"

namespace ZE {

namespace {

// Turns text commands into changes of the network settings and the running output, and offers
// readers for the resulting pose. A handler in trackerCommands parses its fields and calls a
// TrackingApp operation only if the required numbers could be read. The operation checks slot,
// element or period and writes the settings. Format and host changes then create the output again,
// while period, phase and matrices go straight to an existing output manager. The pose readers use
// the matrices from the same settings, unless inverse or raw output is on.
constexpr int32_t kMatrixElements = 16;
// The longest output period, in milliseconds (excluded).
constexpr double kMaxOutputPeriod = 1000.0;
constexpr double kPi = 3.141592653589793;

// The first twelve elements of both matrices that formats 1 and 3 set.
struct zesFormatMatrices {
    // Compared with the requested format in SetNetworkOutputFormat.
    int32_t format;
    double translation[12];
    double rotation[12];
};

// The rows are those that transformPoint uses. For translations, format 1 maps (x, y, z) to (-y,
// x, z) and format 3 to (-y, z, -x): (1, 2, 3) becomes (-2, 1, 3) or (-2, 3, -1). For the three
// angles, format 1 gives (a1 + pi, -a2, -a3) and format 3 gives (a1 + pi, -a2, a3).
constexpr zesFormatMatrices kFormatMatrices[] = {
    {1, {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}, {1, 0, 0, kPi, 0, -1, 0, 0, 0, 0, -1, 0}},
    {3, {0, -1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 0}, {1, 0, 0, kPi, 0, -1, 0, 0, 0, 0, 1, 0}},
};

}  // namespace

zecDOZ_NetworkSettings& TrackingApp::NetworkSettings() { return m_trackingContext.GetNetworkConfig()->settings; }

const zecDOZ_NetworkSettings& TrackingApp::NetworkSettings() const {
    return m_trackingContext.GetNetworkConfig()->settings;
}

// Slots are counted from 0, so kHostCount itself is already refused.
bool TrackingApp::CheckHostSlot(int32_t slot, const char* command) const {
    if (slot >= 0 && slot < zecDOZ_NetworkSettings::kHostCount) return true;
    ZE_LOG_ERROR("Tracker command %s: there is no host slot %d (slots 0 to %d); the command is ignored", command, slot,
                 zecDOZ_NetworkSettings::kHostCount - 1);
    return false;
}

// Elements are numbered 0 to 15 row by row: element 7 is the last one of the second row.
bool TrackingApp::CheckMatrixElement(int32_t element, const char* command) const {
    if (element >= 0 && element < kMatrixElements) return true;
    ZE_LOG_ERROR("Tracker command %s: there is no matrix element %d (elements 0 to %d); the command is ignored",
                 command, element, kMatrixElements - 1);
    return false;
}

// Formats without a table entry are stored too, but leave the matrices as they are, so values from
// an earlier format or command stay in force. With an entry, twelve elements are replaced and the
// fourth row is kept.
void TrackingApp::SetNetworkOutputFormat(int32_t format) {
    zecDOZ_NetworkSettings& network = NetworkSettings();
    network.NetworkOutputFormat = format;
    for (const zesFormatMatrices& matrices : kFormatMatrices) {
        if (matrices.format != format) continue;
        std::copy(std::begin(matrices.translation), std::end(matrices.translation), network.MatOutputTrans);
        std::copy(std::begin(matrices.rotation), std::end(matrices.rotation), network.MatOutputRot);
    }
    CreateOutput();
}

// Reaches only the running output manager. Nothing is written to the settings, and without a
// manager the call has no effect.
void TrackingApp::SetRunningOutputReference(int32_t mode) {
    if (m_outputManager) m_outputManager->SetMode(mode);
}

void TrackingApp::SetOutputPeriod(double milliseconds) {
    // The condition is a negated range so that NaN is refused as well, since each comparison with
    // NaN is false. Both ends are excluded: 0 and 1000 are refused, 999.5 is accepted.
    if (!(milliseconds > 0.0 && milliseconds < kMaxOutputPeriod)) {
        ZE_LOG_ERROR("Tracker command SetOutputFrequencyRate: %g ms lies outside 0 to %g ms; the command is ignored",
                     milliseconds, kMaxOutputPeriod);
        return;
    }
    NetworkSettings().MS = milliseconds;
    if (m_outputManager) m_outputManager->SetOutputPeriod(milliseconds);
}

double TrackingApp::GetOutputPeriod() const { return NetworkSettings().MS; }

void TrackingApp::SetOutputPhase(double milliseconds) {
    // The settings hold whole milliseconds and the cast drops the fraction: 2.7 is kept as 2,
    // which GetOutputPhase then returns, while the running manager is given 2.7.
    NetworkSettings().PhaseMS = static_cast<int32_t>(milliseconds);
    if (m_outputManager) m_outputManager->SetOutputPhase(milliseconds);
}

double TrackingApp::GetOutputPhase() const { return NetworkSettings().PhaseMS; }

// An empty host makes the slot free again for AddHost.
void TrackingApp::SetHost(int32_t slot, const std::string& host) {
    if (!CheckHostSlot(slot, "setIPAddress")) return;
    NetworkSettings().Host[slot] = host;
    CreateOutput();
}

void TrackingApp::SetHostPort(int32_t slot, int32_t port) {
    if (!CheckHostSlot(slot, "setHostPort")) return;
    NetworkSettings().Port[slot] = port;
    CreateOutput();
}

// Changes both values before the output is created, so it is created once and never with the new
// host and the old port.
void TrackingApp::SetHostAndPort(int32_t slot, const std::string& host, int32_t port) {
    if (!CheckHostSlot(slot, "SetIPAddressAndPort")) return;
    NetworkSettings().Host[slot] = host;
    NetworkSettings().Port[slot] = port;
    CreateOutput();
}

// Takes the first slot with an empty host. If slots 0 and 2 are in use, the new host goes to slot
// 1. Duplicates are not looked for, and when all slots are taken the call returns without a
// change.
void TrackingApp::AddHost(const std::string& host, int32_t port) {
    zecDOZ_NetworkSettings& network = NetworkSettings();
    for (int32_t slot = 0; slot < zecDOZ_NetworkSettings::kHostCount; ++slot) {
        if (!network.Host[slot].empty()) continue;
        network.Host[slot] = host;
        network.Port[slot] = port;
        CreateOutput();
        return;
    }
}

// Clearing the host is what frees the slot. The port number stays behind until it is overwritten.
void TrackingApp::RemoveHost(int32_t slot) {
    if (!CheckHostSlot(slot, "RemoveIPAddress")) return;
    NetworkSettings().Host[slot].clear();
    CreateOutput();
}

// Out-of-range slots give an empty string, which is also the answer for a free slot, and nothing
// is logged.
std::string TrackingApp::GetHost(int32_t slot) const {
    return slot >= 0 && slot < zecDOZ_NetworkSettings::kHostCount ? NetworkSettings().Host[slot] : std::string();
}

int32_t TrackingApp::GetHostPort(int32_t slot) const {
    return slot >= 0 && slot < zecDOZ_NetworkSettings::kHostCount ? NetworkSettings().Port[slot] : -1;
}

// The caller must supply 16 values. They are stored first and the manager is then given the stored
// matrix, so an output created later starts from the same values.
void TrackingApp::SetOutputTransMatrix(const double* matrix4x4) {
    std::copy(matrix4x4, matrix4x4 + kMatrixElements, NetworkSettings().MatOutputTrans);
    if (m_outputManager) m_outputManager->SetOutputTransMatrix(NetworkSettings().MatOutputTrans);
}

void TrackingApp::SetOutputRotMatrix(const double* matrix4x4) {
    std::copy(matrix4x4, matrix4x4 + kMatrixElements, NetworkSettings().MatOutputRot);
    if (m_outputManager) m_outputManager->SetOutputRotMatrix(NetworkSettings().MatOutputRot);
}

// The whole matrix is passed on after a change of one element, so setting several elements one by
// one lets the output run with partly changed matrices in between.
void TrackingApp::SetOutputTransMatrixElement(int32_t element, double value) {
    if (!CheckMatrixElement(element, "setOutputTransMatrixElement")) return;
    NetworkSettings().MatOutputTrans[element] = value;
    if (m_outputManager) m_outputManager->SetOutputTransMatrix(NetworkSettings().MatOutputTrans);
}

void TrackingApp::SetOutputRotMatrixElement(int32_t element, double value) {
    if (!CheckMatrixElement(element, "setOutputRotMatrixElement")) return;
    NetworkSettings().MatOutputRot[element] = value;
    if (m_outputManager) m_outputManager->SetOutputRotMatrix(NetworkSettings().MatOutputRot);
}

// Reads quietly: an element outside 0 to 15 gives 0.0, which can also be a real matrix value.
double TrackingApp::GetOutputTransMatrixElement(int32_t element) const {
    return element >= 0 && element < kMatrixElements ? NetworkSettings().MatOutputTrans[element] : 0.0;
}

double TrackingApp::GetOutputRotMatrixElement(int32_t element) const {
    return element >= 0 && element < kMatrixElements ? NetworkSettings().MatOutputRot[element] : 0.0;
}

// ---- Output pose readers ----

namespace {

// The first three rows of a row-major 4 x 4 matrix applied to (v, 1).
void transformPoint(const double* matrix, double v[3]) {
    // A separate result is needed because each row reads all three inputs; writing into v directly
    // would feed new values into the next row.
    double out[3];
    for (int row = 0; row < 3; ++row)
        out[row] = matrix[4 * row] * v[0] + matrix[4 * row + 1] * v[1] + matrix[4 * row + 2] * v[2] + matrix[4 * row + 3];
    std::copy(out, out + 3, v);
}

// The position of a six-value pose name, -1 for another name.
int32_t poseAxis(const std::string& axis, const char* const (&names)[6]) {
    // Names must match exactly, including case. The index found is also the index into the pose
    // array.
    for (int32_t i = 0; i < 6; ++i)
        if (axis == names[i]) return i;
    return kNoIndex;
}

// The order must follow the layout of the pose array: translation in 0 to 2, angles in 3 to 5.
constexpr const char* kObjectAxes[6] = {"X", "Y", "Z", "Rx", "Ry", "Rz"};
constexpr const char* kTargetAxes[6] = {"X", "Y", "Z", "YAW", "PITCH", "ROLL"};

}  // namespace

// Fills pose with the translation and then the angles. Inverse output takes precedence and returns
// before the matrices, as raw output does. Otherwise one matrix is applied to the translation and
// the other to the three angles, treated as a vector, so its fourth column adds fixed offsets to
// them.
void TrackingApp::OutputPose(const zeDOZ_ObjectTracking& object, double pose[6]) const {
    const pymProjectivePose& current = object.GetPose();
    if (IsInverseOutput()) {
        zesPoseAngles inverse;
        current.GetInversePose(inverse);
        const double values[6] = {inverse.x, inverse.y, inverse.z, inverse.a1, inverse.a2, inverse.a3};
        std::copy(values, values + 6, pose);
        return;
    }
    current.GetPoseAsAngles(pose, pose + 3);
    if (m_rawPoseOutput) return;
    transformPoint(NetworkSettings().MatOutputTrans, pose);
    transformPoint(NetworkSettings().MatOutputRot, pose + 3);
}

bool TrackingApp::GetObjectPose(double pose[6]) const {
    // Zeros are written first, so a caller that ignores the return value still reads defined
    // numbers. The pose is that of object 0 in the full tracker.
    std::fill(pose, pose + 6, 0.0);
    const zeDOZ_ObjectTracking* object = m_fullTracker ? m_fullTracker->GetObject(0) : nullptr;
    if (object == nullptr) return false;
    OutputPose(*object, pose);
    return true;
}

double TrackingApp::GetObjectPoseValue(const std::string& axis) const {
    const int32_t i = poseAxis(axis, kObjectAxes);
    double pose[6];
    // The tests run from left to right: an unknown axis reads no pose, and pose[i] is reached only
    // after GetObjectPose has filled the array.
    return i >= 0 && GetObjectPose(pose) ? pose[i] : 0.0;
}

double TrackingApp::GetTargetPoseValue(int32_t target, const std::string& axis) const {
    const int32_t i = poseAxis(axis, kTargetAxes);
    const zeDOZ_ObjectTracking* object = FirstObjectOf(target);
    // Both cases must end here, since the index would lie before the array and the object is
    // dereferenced below.
    if (i < 0 || object == nullptr) return 0.0;
    double pose[6];
    OutputPose(*object, pose);
    return pose[i];
}

// ---- Handlers ----

namespace {

// Reads 16 numbers in row order and stops at the first that fails. The array may then be partly
// filled, so callers must drop it, which keeps an incomplete command from changing the output.
bool readMatrix(zecCommandFields& fields, double (&matrix)[kMatrixElements]) {
    for (double& value : matrix)
        if (!fields.Real(value)) return false;
    return true;
}

}  // namespace

namespace trackerCommands {

void setNetworkProtocol(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("setNetworkProtocol", std::move(arguments));
    int32_t format;
    // The variable has no value until Int succeeds, so the call has to stay behind the test; the
    // other handlers follow the same pattern.
    if (fields.Int(format)) commandApp(application).SetNetworkOutputFormat(format);
}

void setMode(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("setMode", std::move(arguments));
    int32_t mode;
    if (fields.Int(mode)) commandApp(application).SetRunningOutputReference(mode);
}

void setOutputFrequencyRate(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("SetOutputFrequencyRate", std::move(arguments));
    double milliseconds;
    if (fields.Real(milliseconds)) commandApp(application).SetOutputPeriod(milliseconds);
}

void setOutputPhase(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("SetOutputPhase", std::move(arguments));
    double milliseconds;
    if (fields.Real(milliseconds)) commandApp(application).SetOutputPhase(milliseconds);
}

void setIPAddress(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("setIPAddress", std::move(arguments));
    int32_t slot;
    // The slot is read in the condition and the text afterwards, which matches the order of the
    // fields in the command.
    if (fields.Int(slot)) commandApp(application).SetHost(slot, fields.Text());
}

void setHostPort(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("setHostPort", std::move(arguments));
    int32_t slot, port;
    // The && fixes the reading order, slot before port, and a missing port leaves the host slot
    // unchanged.
    if (fields.Int(slot) && fields.Int(port)) commandApp(application).SetHostPort(slot, port);
}

void setIPAddressAndPort(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("SetIPAddressAndPort", std::move(arguments));
    int32_t slot, port;
    if (!fields.Int(slot)) return;
    // The host is read into a variable because it stands between slot and port. Reading it within
    // the call below would come after the port and take the wrong field.
    const std::string host = fields.Text();
    if (fields.Int(port)) commandApp(application).SetHostAndPort(slot, host, port);
}

void removeIPAddress(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("RemoveIPAddress", std::move(arguments));
    int32_t slot;
    if (fields.Int(slot)) commandApp(application).RemoveHost(slot);
}

void setOutputTransMatrix(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("setOutputTransMatrix", std::move(arguments));
    double matrix[kMatrixElements];
    // The operation receives the matrix only when all 16 values were read.
    if (readMatrix(fields, matrix)) commandApp(application).SetOutputTransMatrix(matrix);
}

void setOutputTransMatrixElement(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("setOutputTransMatrixElement", std::move(arguments));
    int32_t element;
    double value;
    // The element index comes first, then the value. Its range is checked later, in
    // SetOutputTransMatrixElement.
    if (fields.Int(element) && fields.Real(value)) commandApp(application).SetOutputTransMatrixElement(element, value);
}

void setOutputRotMatrix(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("setOutputRotMatrix", std::move(arguments));
    double matrix[kMatrixElements];
    if (readMatrix(fields, matrix)) commandApp(application).SetOutputRotMatrix(matrix);
}

void setOutputRotMatrixElement(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("setOutputRotMatrixElement", std::move(arguments));
    int32_t element;
    double value;
    if (fields.Int(element) && fields.Real(value)) commandApp(application).SetOutputRotMatrixElement(element, value);
}

}  // namespace trackerCommands

}  // namespace ZE
