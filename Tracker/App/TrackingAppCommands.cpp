// The tracker's command table, the readers of command fields, and the
// tracking-control and target commands with the operations behind them.

#include <algorithm>
#include <cctype>
#include <sstream>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Error/zeFatalError.h"
#include "Coeur/System/zeThread.h"
#include "Tracker/App/TrackingApp.h"
#include "Tracker/App/TrackingAppCommandFields.h"
#include "Tracker/App/TrackingAppCommandHandlers.h"
#include "Tracker/DOZ/Common/zeNoIndex.h"
#include "Tracker/DOZ/Config/zeTrackerMessages.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zeObjectDetectionManager.h"
#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"
#include "Tracker/DOZ/TrackerLite/Interface/TrackerLiteManager.h"
#include "Tracker/DOZ/TrackerLite/Interface/pymObjectTrackingLite.h"
#include "Tracker/DOZ/TrackerLite/Recognition/pymObjectDetectionManagerLite.h"

namespace ZE {

// ---- Field readers ----

bool parseCommandBool(const std::string& text, bool& out, bool strict) {
    // The search works on a lower-cased copy, because toLowerCase changes its argument in place
    // and the text belongs to the caller.
    std::string lower = text;
    toLowerCase(lower);
    // "true" is looked for first, so a text holding both words reads as true: "false or true"
    // gives true.
    if (lower.find("true") != std::string::npos) {
        out = true;
        // A text that contains "true" and has four characters can only be the word itself, so the
        // length check replaces a second comparison. " true" has five characters and fails when
        // strict.
        return !strict || lower.size() == 4;
    }
    if (lower.find("false") != std::string::npos) {
        out = false;
        // The same length check for the five letters of "false".
        return !strict || lower.size() == 5;
    }
    return false;
}

namespace {

// Reads a number with stream extraction, which skips leading blanks, takes a sign and stops at the
// first character that cannot belong to the number. For an integer, "  -12abc" gives -12 and
// leaves "abc" unread. A text without a number, or a number too large for T, makes the extraction
// fail.
template <class T>
bool parseNumber(const std::string& text, T& out, bool strict) {
    std::istringstream stream(text);
    T value{};
    // The extraction goes into a local value because a failed one may still store 0 or a limit of
    // the type; out must not receive that.
    if (!(stream >> value)) return false;
    out = value;
    // In strict mode the next character must be the end of the text. "12" passes, while "12abc"
    // and even "12 " with its trailing blank do not.
    return !strict || stream.peek() == std::char_traits<char>::eof();
}

}  // namespace

// Extraction into an integer stops at a decimal point: "3.7" reads 3, and is refused when strict
// because ".7" is left over.
bool parseCommandInt(const std::string& text, int32_t& out, bool strict) { return parseNumber(text, out, strict); }

// Whole numbers and exponents are accepted as well: "5" reads 5.0 and "1e3" reads 1000.0.
bool parseCommandReal(const std::string& text, double& out, bool strict) { return parseNumber(text, out, strict); }

// Cuts one field off the front of m_rest, so each call moves the reader on for good. The order in
// which a handler calls the readers is therefore the order of the fields in the command, and a
// field cannot be read twice.
std::string zecCommandFields::next() {
    std::string field, rest;
    // The remainder goes to a separate string first, so the split does not write into the text it
    // is still reading.
    splitFirstToken(m_rest, field, &rest, ';', false);
    m_rest = rest;
    // Counted after the cut, so that refuse names the first field as 1. In "5;abc" read as two
    // integers, the message speaks of field 2.
    ++m_index;
    return field;
}

// Its result is constantly false, which lets a reader log the error and answer its caller in one
// return statement.
bool zecCommandFields::refuse(const std::string& field, const char* kind) {
    ZE_LOG_ERROR("Tracker command %s: field %d \"%s\" is no %s; the command is ignored", m_command, m_index,
                 field.c_str(), kind);
    return false;
}

// Shared path of the Int, Real and Bool readers: take the next field, parse it leniently (strict
// is false), then either refuse it or store it. The field is used up even when it is refused. The
// template body is in this source file, so its instantiations have to be made here too.
template <class T, class Parse>
bool zecCommandFields::read(T& out, Parse parse, const char* kind) {
    const std::string field = next();
    T value{};
    if (!parse(field, value, false)) return refuse(field, kind);
    // Written only after a successful parse, so a refused field leaves the caller's variable as it
    // was.
    out = value;
    return true;
}

// For the arguments "7;2.5;true", calls to Int, Real and Bool in that order give 7, 2.5 and true.
bool zecCommandFields::Int(int32_t& out) { return read(out, parseCommandInt, "integer"); }

// An integer field is also a valid number here, so a command may give "2" where 2.0 is meant.
bool zecCommandFields::Real(double& out) { return read(out, parseCommandReal, "number"); }

// Only the words count: "1" and "0" hold neither of them and are refused.
bool zecCommandFields::Bool(bool& out) { return read(out, parseCommandBool, "truth value"); }

// Does not go through read, because parseBool reports success as 0 instead of true; the comparison
// turns that into the readers' convention. A field such as "not true", which Bool accepts, is
// refused here.
bool zecCommandFields::StrictBool(bool& out) {
    const std::string field = next();
    return parseBool(field, out) == 0 ? true : refuse(field, "truth value");
}

// Takes whatever the field holds and logs nothing, so a handler that needs a non-empty text has to
// test for it or pass it to a function that does.
std::string zecCommandFields::Text() { return next(); }

// The cast is not checked at run time: the handlers may only be registered with and run by an
// application that is a TrackingApp.
TrackingApp& commandApp(zecDOZApplication* application) { return *static_cast<TrackingApp*>(application); }

// ---- Tracking control and target operations ----

namespace {

// The light tracker's preset level of a target that is created or retyped.
constexpr int32_t kCreatedTargetPresetLevel = 3;

}  // namespace

// Switches tracking of one target on or off in whichever trackers exist; the light and the full
// tracker are served independently, each behind its own target check. The name given to
// CheckTarget stays "ActivateObjectTracking" even when the call comes from ActivateAllTargets.
void TrackingApp::ActivateTargetTracking(bool on, int32_t target) {
    if (m_liteTracker && CheckTarget(target, "ActivateObjectTracking")) {
        // A target can have several objects, so the state is set on the whole list.
        for (pymObjectTrackingLite* object : LightObjectsOf(target)) {
            if (on)
                object->Reset(false);
            else
                object->SetState(pymObjectTrackingLite::STATE_OFF);
        }
    }
    if (!m_fullTracker || !CheckTarget(target, "ActivateObjectTracking")) return;
    // Back to searching; switched off, the objects stay in state 0 (skipped by
    // every pass) until switched on again.
    for (int32_t n = 0; n < m_fullTracker->GetObjectCount(); ++n) {
        // Object positions are not target indexes here: each object is asked for its target, and
        // the loop runs to the end because further objects may follow the same one.
        if (m_fullTracker->GetObjectTarget(n) != target) continue;
        zeDOZ_ObjectTracking& object = *m_fullTracker->GetObject(n);
        // Reset runs in both cases and SwitchOff follows it, so the off state is what remains. In
        // the reverse order the reset would set the object searching again.
        object.Reset();
        if (!on) object.SwitchOff();
    }
}

// Applies one switch to tracking and detection together: for each position it calls
// ActivateTargetTracking and then turns the detectors on or off. That call serves both trackers
// itself, so with both present a target is visited by the light loop and again by the full one.
void TrackingApp::ActivateAllTargets(bool on) {
    m_allTargetsActive = on;
    if (m_liteTracker) {
        // The index i serves both as an object position and as a target index, so it must stay
        // below both counts. With 5 objects and 3 targets the loop visits 0, 1 and 2.
        const int32_t positions = std::min(m_liteTracker->GetObjectCount(), GetMultiTargetCount());
        for (int32_t i = 0; i < positions; ++i) {
            ActivateTargetTracking(on, i);
            pymObjectDetectionManagerLite* manager = m_liteTracker->GetObjectResult(i)->GetRecognitionManager();
            // An object without a recognition manager has no detectors to switch; its tracking has
            // already been set by the call above.
            if (manager == nullptr) continue;
            if (on)
                manager->ActivateAll();
            else
                manager->DeactivateAll();
        }
    }
    if (!m_fullTracker) return;
    // Positions taken as target indexes: those beyond the targets are skipped.
    const int32_t positions = std::min(m_fullTracker->GetObjectCount(), GetMultiTargetCount());
    for (int32_t i = 0; i < positions; ++i) {
        ActivateTargetTracking(on, i);
        // The null test is part of the condition: a position without a detection manager keeps the
        // tracking change and skips the detector step.
        if (zecObjectDetectionManager* manager = m_fullTracker->GetDetectionManager(i)) {
            if (on)
                manager->ActivateAllDetectors();
            else
                manager->DeactivateAllDetectors();
        }
    }
}

// Adds a new target to the configuration first, then to the trackers that exist, and builds the
// output again at the end. Returns the index of the new target, or kNoIndex when the configuration
// does not take it.
int32_t TrackingApp::CreateTarget(const std::string& name) {
    auto* target = new zecTargetConfig();
    // The reset comes before the name is stored, so it cannot clear the name.
    target->reset();
    target->TargetName = name;
    const int32_t index = m_trackingContext.AddTarget(target);
    // A negative index means the context did not take the target, so it is still owned here and
    // must be deleted. With an index of 0 or more it belongs to the context and must not be
    // deleted here. This return comes before the output is dropped, so a failed command leaves
    // trackers and output as they were.
    if (index < 0) {
        delete target;
        ZE_LOG_ERROR("Tracker command CreateObject: the target \"%s\" cannot be added", name.c_str());
        return kNoIndex;
    }
    // The output is released before the trackers change and created again only after both know the
    // new target, so it does not work on a target list in transition.
    m_outputManager.reset();
    // The objects are set up again only when the full tracker exists and has accepted the target;
    // the && keeps that order.
    if (m_fullTracker && m_fullTracker->AddTarget(m_trackingContext, index))
        m_fullTracker->ReinitializeObjects(m_trackingContext, index);
    if (m_liteTracker) {
        // The preset is applied before the light tracker is given the context, so that it starts
        // the target with the preset already in place.
        ApplyLightTrackerPreset(index, kCreatedTargetPresetLevel);
        // Index 0 means this is the first target. The light tracker is then initialized as a whole
        // from the context; for later indexes it is only extended by the one target.
        if (index != 0) {
            m_liteTracker->AddTarget(m_trackingContext, index);
            m_liteTracker->ReinitializeObjects(m_trackingContext, index);
        } else {
            m_liteTracker->Initialize(m_trackingContext);
        }
    }
    CreateOutput();
    return index;
}

// Answers UNDEFINED_TARGET for an index outside 0 to count - 1, without going through CheckTarget,
// so it can be used as a plain query. With 2 targets, indexes 0 and 1 are looked up and 2 is
// undefined.
int32_t TrackingApp::GetTargetType(int32_t target) const {
    if (target < 0 || target >= GetMultiTargetCount()) return zesTargetTrackingKeys::UNDEFINED_TARGET;
    return m_trackingContext.GetMultiTargetConfig()->GetTarget(target)->GetTargetTrackingConfig()->TargetType;
}

// Changes the configuration of an existing target and, with a light tracker, applies the same
// preset level that CreateTarget uses.
void TrackingApp::SetTargetType(int32_t target, int32_t type) {
    if (!CheckTarget(target, "SetObjectType")) return;
    zecTargetConfig& section = *m_trackingContext.GetMultiTargetConfig()->GetTarget(target);
    section.GetTargetTrackingConfig()->TargetType = type;
    // Detection for automatic initialization follows from the type and overwrites an earlier
    // setting: types 0 and 1 switch it on, any other type, such as 2, switches it off.
    section.GetAutoInitializationConfig()->UseObjectDetectionForAutoInit = type == 0 || type == 1;
    if (m_liteTracker) ApplyLightTrackerPreset(target, kCreatedTargetPresetLevel);
}

// Stores a new plane size and reinitializes the target, but only when something changed, because
// repeating the same command would otherwise restart the target for nothing.
void TrackingApp::SetPlaneSize(int32_t target, double width, double height) {
    if (!CheckTarget(target, "SetPlaneSize")) return;
    zesTargetTrackingKeys& tracking = *m_trackingContext.GetMultiTargetConfig()->GetTarget(target)->GetTargetTrackingConfig();
    // Both values must match for the early return. After 200 by 100, the same size again does
    // nothing, while 200 by 150 goes on to the reinitialization.
    if (tracking.PlaneWidth == width && tracking.PlaneHeight == height) return;
    tracking.PlaneWidth = width;
    tracking.PlaneHeight = height;
    // Comes after both values are stored, so the reinitialization sees the complete new size and
    // not a mix of old and new.
    ReinitializeWithoutBasePath(target);
}

namespace {

// Common body of the three scale setters. It writes the scale to the configuration and also hands
// it to the existing objects of both trackers, so the change reaches running objects without a
// reinitialization here. The full tracker is passed as a pointer that may be null, since this is
// not a member and cannot reach m_fullTracker.
void setModelScale(TrackingApp& app, ObjectTrackingManager* tracker, int32_t target, int axis, double scale,
                   const char* command) {
    // Has to come first: the index is used straight afterwards to fetch the target's
    // configuration.
    if (!app.CheckTarget(target, command)) return;
    zesTargetTrackingKeys& tracking =
        *app.GetTrackingContext().GetMultiTargetConfig()->GetTarget(target)->GetTargetTrackingConfig();
    // The axis picks the key by position: 0 is X, 1 is Y, 2 is Z. It is used as an array index
    // without a check, so callers must pass one of these three values.
    double* keys[] = {&tracking.ModelScaleX, &tracking.ModelScaleY, &tracking.ModelScaleZ};
    *keys[axis] = scale;
    for (pymObjectTrackingLite* object : app.LightObjectsOf(target)) {
        if (axis == 0) object->SetModelScaleX(scale);
        if (axis == 1) object->SetModelScaleY(scale);
        if (axis == 2) object->SetModelScaleZ(scale);
    }
    // The configuration and the light objects are already updated at this point, so a tracker
    // without the full part still gets the new scale.
    if (tracker == nullptr) return;
    for (int32_t n = 0; n < tracker->GetObjectCount(); ++n) {
        // Matches by target and does not stop at the first hit, so several instances of a target
        // keep the same scale.
        if (tracker->GetObjectTarget(n) != target) continue;
        zeDOZ_ObjectTracking& object = *tracker->GetObject(n);
        if (axis == 0) object.SetModelScaleX(scale);
        if (axis == 1) object.SetModelScaleY(scale);
        if (axis == 2) object.SetModelScaleZ(scale);
    }
}

}  // namespace

// Passes the full tracker as a plain pointer without giving up ownership; it is null when there is
// none, which the shared function accepts.
void TrackingApp::SetModelScaleX(int32_t target, double scale) {
    setModelScale(*this, m_fullTracker.get(), target, 0, scale, "setModelScaleX");
}

void TrackingApp::SetModelScaleY(int32_t target, double scale) {
    setModelScale(*this, m_fullTracker.get(), target, 1, scale, "setModelScaleY");
}

void TrackingApp::SetModelScaleZ(int32_t target, double scale) {
    setModelScale(*this, m_fullTracker.get(), target, 2, scale, "setModelScaleZ");
}

// An empty path counts as a failed save and is not tried at all. Both failures end in the same
// warning and the result false.
bool TrackingApp::SaveConfiguration(const std::wstring& path, bool keyframeImages) {
    if (!path.empty() && m_trackingContext.SaveConfigFile(path, keyframeImages)) return true;
    // The message text serves as the format string, so the WARN_SAVE_CONF entry has to hold
    // exactly one placeholder for a narrow string.
    ZE_LOG_WARNING(trackerText("WARN_SAVE_CONF"), wideToUtf8(path).c_str());
    return false;
}

// Runs Initialize again on the current configuration file. The capture index, capture flag and
// size come from the stored initial arguments, so these four are the ones from the start.
bool TrackingApp::ReloadConfiguration() {
    // A copy of the path is kept, so that it stays valid while Initialize rebuilds the state and
    // can still be named in the error message.
    const std::wstring path = m_trackingContext.GetFilePath();
    if (Initialize(path, m_initialArguments.captureIndex, m_initialArguments.useCapture, m_initialArguments.width,
                   m_initialArguments.height))
        return true;
    ZE_LOG_ERROR("Tracker: the configuration %s cannot be loaded again; the tracker stops",
                 wideToUtf8(path).c_str());
    return false;
}

// ---- Handlers ----

namespace {

// Half a turn in radians, rounded to four decimals, so a pose set by command differs from an exact
// half turn by about 0.000007.
constexpr double kSetPoseHalfTurn = 3.1416;
// The longest pause a command may ask for.
constexpr int32_t kMaxPauseMilliseconds = 5000;

// Needs seven fields: the target, three coordinates and three angles. The signs of y and z are
// turned and half a turn is added to the first angle; the other values pass unchanged.
// "0;1;2;3;0;0;0" becomes target 0 at (1, -2, -3) with the angles 3.1416, 0 and 0.
void setPose(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("setPose", std::move(arguments));
    int32_t target = 0;
    double v[6]{};
    if (!fields.Int(target)) return;
    // The first refused field ends the handler, so a pose is set completely or not at all.
    for (double& value : v)
        if (!fields.Real(value)) return;
    commandApp(application).SetTargetPose(target, v[0], -v[1], -v[2], v[3] + kSetPoseHalfTurn, v[4], v[5]);
}

// Uses the same sign change of y and z as setPose: "0;1;2;3;true" sets object 0 to (1, -2, -3)
// with turn on.
void setPosition(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("setPosition", std::move(arguments));
    int32_t object = 0;
    double x = 0, y = 0, z = 0;
    bool turn = false;
    // The && chain reads the fields from left to right and stops at the first refusal. Reordering
    // the calls would change the command's format.
    if (fields.Int(object) && fields.Real(x) && fields.Real(y) && fields.Real(z) && fields.StrictBool(turn))
        commandApp(application).SetObjectPosition(object, x, -y, -z, turn);
}

// The path is resolved first and nothing is saved when that fails. Keyframe images are always
// included here, and a failed save is reported by SaveConfiguration, so its result is not needed.
void saveConfig(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("saveConfig", std::move(arguments));
    TrackingApp& app = commandApp(application);
    std::wstring path;
    if (app.ResolveDataPath(fields.Text(), path, fields.Command())) app.SaveConfiguration(path, true);
}

// Takes no fields, so any argument text is ignored; a failure is logged inside
// ReloadConfiguration.
void reloadScenario(std::string, zecDOZApplication* application) { commandApp(application).ReloadConfiguration(); }

// "1;2.5" sets the X scale of target 1 to 2.5. The target check happens later, in the shared
// setModelScale.
void setModelScaleX(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("setModelScaleX", std::move(arguments));
    int32_t target = 0;
    double scale = 0;
    if (fields.Int(target) && fields.Real(scale)) commandApp(application).SetModelScaleX(target, scale);
}

// Has the same fields as setModelScaleX, applied to the Y axis.
void setModelScaleY(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("setModelScaleY", std::move(arguments));
    int32_t target = 0;
    double scale = 0;
    if (fields.Int(target) && fields.Real(scale)) commandApp(application).SetModelScaleY(target, scale);
}

// Works without the application: it only holds up the thread that runs the command, which is why
// the length is bounded.
void pausePlugin(std::string arguments, zecDOZApplication*) {
    zecCommandFields fields("pausePlugin", std::move(arguments));
    int32_t milliseconds = 0;
    if (!fields.Int(milliseconds)) return;
    // Both limits are allowed, so 0 and 5000 pass and 5001 is refused. The test for negative
    // values must stay ahead of the cast below, where -1 would turn into a pause of 4294967295 ms.
    if (milliseconds < 0 || milliseconds > kMaxPauseMilliseconds) {
        ZE_LOG_ERROR("Tracker command pausePlugin: %d ms lies outside 0 to %d ms; the command is ignored",
                     milliseconds, kMaxPauseMilliseconds);
        return;
    }
    sleepMilliseconds(static_cast<uint32_t>(milliseconds));
}

// The switch comes first, then the target, then the detector: "true;0;2" turns on detector 2 of
// target 0.
void activateAutoInitObjects(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("ActivateAutoInitObjects", std::move(arguments));
    bool on = false;
    int32_t target = 0, detector = 0;
    if (fields.Bool(on) && fields.Int(target) && fields.Int(detector))
        commandApp(application).SetDetectorActive(on, target, detector);
}

// Differs from the command above by one letter but has no detector field: it switches all
// detectors of the target.
void activateAutoInitObject(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("ActivateAutoInitObject", std::move(arguments));
    bool on = false;
    int32_t target = 0;
    if (fields.Bool(on) && fields.Int(target)) commandApp(application).SetAllDetectorsActive(on, target);
}

// The truth value comes before the target, unlike in the commands that set a property, where the
// target is first.
void activateObjectTracking(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("ActivateObjectTracking", std::move(arguments));
    bool on = false;
    int32_t target = 0;
    if (fields.Bool(on) && fields.Int(target)) commandApp(application).ActivateTargetTracking(on, target);
}

void activateAllTracking(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("ActivateAllTracking", std::move(arguments));
    bool on = false;
    if (fields.Bool(on)) commandApp(application).ActivateAllTargets(on);
}

// The sense is the reverse of the Activate commands: "true" stops the work and "false" lets it go
// on.
void pauseTracking(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("PauseTracking", std::move(arguments));
    bool paused = false;
    if (fields.Bool(paused)) commandApp(application).SetPaused(paused);
}

// The name ends at the first semicolon, so it cannot contain one. The index of the new target is
// not passed back to the sender of the command.
void createObject(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("CreateObject", std::move(arguments));
    commandApp(application).CreateTarget(fields.Text());
}

// The name is the first field and must be read before the target, even though the target is
// checked first: the reader cannot go back. The path is resolved only once the target field has
// been read.
void loadObject(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("LoadObject", std::move(arguments));
    TrackingApp& app = commandApp(application);
    const std::string name = fields.Text();
    int32_t target = 0;
    std::wstring path;
    if (fields.Int(target) && app.ResolveDataPath(name, path, fields.Command())) app.LoadTarget(path, target);
}

void removeObject(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("RemoveObject", std::move(arguments));
    int32_t target = 0;
    if (fields.Int(target)) commandApp(application).RemoveTarget(target);
}

// The target comes first, then the type; "0;1" gives target 0 type 1, which also switches on its
// detection for automatic initialization.
void setObjectType(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("SetObjectType", std::move(arguments));
    int32_t target = 0, type = 0;
    if (fields.Int(target) && fields.Int(type)) commandApp(application).SetTargetType(target, type);
}

// Width and height are read as integers although the setter takes doubles, so "0;200.5;100" sets a
// width of 200.
void setPlaneSize(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("SetPlaneSize", std::move(arguments));
    int32_t target = 0, width = 0, height = 0;
    if (fields.Int(target) && fields.Int(width) && fields.Int(height))
        commandApp(application).SetPlaneSize(target, width, height);
}

// Only checks that both fields are numbers; the values go to SetTargetInstances as they were read.
void setNbInstances(std::string arguments, zecDOZApplication* application) {
    zecCommandFields fields("SetNbInstances", std::move(arguments));
    int32_t target = 0, instances = 0;
    if (fields.Int(target) && fields.Int(instances)) commandApp(application).SetTargetInstances(target, instances);
}

}  // namespace

// Wraps the dispatch of the base class so that an exception from a handler ends here, as a log
// entry and the m_failed flag, and does not reach the caller. A refused field is no exception: it
// is only logged and leaves the flag alone.
void TrackingApp::ExecuteCommand(const std::string& command) {
    try {
        // The call names the base class explicitly; without that the function would call itself.
        zecDOZApplication::ExecuteCommand(command);
    } catch (const zesFatalErrorRaised& error) {
        ZE_LOG_ERROR("Tracker command \"%s\" failed: %s; the tracker stops", command.c_str(), error.message.c_str());
        m_failed = true;
    } catch (const std::exception& error) {
        ZE_LOG_ERROR("Tracker command \"%s\" failed: %s; the tracker stops", command.c_str(), error.what());
        m_failed = true;
    }
}

// Hands each table entry to RegisterCommand. The names are what a command has to spell, and their
// case does not follow one rule: "setPose" stands beside "SetPlaneSize", so copy them from here
// and not from the handler names.
void TrackingApp::RegisterCommands() {
    // The 71 commands in the order of the command set.
    static const struct {
        // Points to a string literal, so it stays valid for the whole run.
        const char* name;
        // Handlers local to this source file and those in trackerCommands fit the same type, so a
        // handler can move between the two with only its entry changed.
        CommandHandler handler;
    } kCommands[] = {
        {"setPose", setPose},
        {"setPosition", setPosition},
        {"setInterestPointsMaxNumber", trackerCommands::setInterestPointsMaxNumber},
        {"setFxFy", trackerCommands::setFxFy},
        {"setFrameRoi", trackerCommands::setFrameRoi},
        {"AddKeyframe", trackerCommands::addKeyframe},
        {"RemoveKeyframe", trackerCommands::removeKeyframe},
        {"saveConfig", saveConfig},
        {"reloadScenario", reloadScenario},
        {"activateSubImage", trackerCommands::activateSubImage},
        {"absorbDelay", trackerCommands::absorbDelay},
        {"setModelScaleX", setModelScaleX},
        {"setModelScaleY", setModelScaleY},
        {"pausePlugin", pausePlugin},
        {"pauseCapture", trackerCommands::pauseCapture},
        {"startCapture", trackerCommands::startCapture},
        {"setSubImageStatic", trackerCommands::setSubImageStatic},
        {"ActivateAutoInitObjects", activateAutoInitObjects},
        {"ActivateAutoInitObject", activateAutoInitObject},
        {"ActivateObjectTracking", activateObjectTracking},
        {"ActivateAllTracking", activateAllTracking},
        {"PauseTracking", pauseTracking},
        {"CreateObject", createObject},
        {"LoadObject", loadObject},
        {"RemoveObject", removeObject},
        {"SetObjectType", setObjectType},
        {"SetPlaneSize", setPlaneSize},
        {"SetKeyframeActivate", trackerCommands::setKeyframeActivate},
        {"SetAutoInitKeyframe", trackerCommands::setAutoInitKeyframe},
        {"SetPointingDetectionKeyframe", trackerCommands::setPointingDetectionKeyframe},
        {"DeleteZonePointing", trackerCommands::deleteZonePointing},
        {"MoveZonePointing", trackerCommands::moveZonePointing},
        {"AddZonePointingDetection", trackerCommands::addZonePointingDetection},
        {"SetScaleFactorFaceAutoInit", trackerCommands::setScaleFactorFaceAutoInit},
        {"SetFaceImageRotate", trackerCommands::setFaceImageRotate},
        {"SetFaceClassifierName", trackerCommands::setFaceClassifierName},
        {"KeyframeFlip", trackerCommands::keyframeFlip},
        {"SetDistoParam", trackerCommands::setDistoParam},
        {"SetPreprocessingSize", trackerCommands::setPreprocessingSize},
        {"SetFrameFlip", trackerCommands::setFrameFlip},
        {"SetVideoLoop", trackerCommands::setVideoLoop},
        {"SetInterestPointsQuality", trackerCommands::setInterestPointsQuality},
        {"SetInterestPointsAlpha", trackerCommands::setInterestPointsAlpha},
        {"SetInterestPointsWindowSize", trackerCommands::setInterestPointsWindowSize},
        {"SetInterestPointsDerivSize", trackerCommands::setInterestPointsDerivSize},
        {"SetInterestPointsInitMaxNumber", trackerCommands::setInterestPointsInitMaxNumber},
        {"SetInterestPointsNbOfRegion", trackerCommands::setInterestPointsNbOfRegion},
        {"SetCorrelationMaxDisparityU", trackerCommands::setCorrelationMaxDisparityU},
        {"SetCorrelationMaxDisparityV", trackerCommands::setCorrelationMaxDisparityV},
        {"SetCorrelationWindowSize", trackerCommands::setCorrelationWindowSize},
        {"SetCorrelationThreshold", trackerCommands::setCorrelationThreshold},
        {"SetUseMoveDetector", trackerCommands::setUseMoveDetector},
        {"SetMoveDetectorNbframeInit", trackerCommands::setMoveDetectorNbframeInit},
        {"SetMoveDetectorAreaPercentRequired", trackerCommands::setMoveDetectorAreaPercentRequired},
        {"SetMoveDetectorFixedPointRadius", trackerCommands::setMoveDetectorFixedPointRadius},
        {"SetMoveDetectorMinNbFixedPoint", trackerCommands::setMoveDetectorMinNbFixedPoint},
        {"SetMoveDetectorMaxFeatures", trackerCommands::setMoveDetectorMaxFeatures},
        {"SetNbInstances", setNbInstances},
        {"SetFrameSkip", trackerCommands::setFrameSkip},
        {"setNetworkProtocol", trackerCommands::setNetworkProtocol},
        {"setMode", trackerCommands::setMode},
        {"SetOutputFrequencyRate", trackerCommands::setOutputFrequencyRate},
        {"SetOutputPhase", trackerCommands::setOutputPhase},
        {"setIPAddress", trackerCommands::setIPAddress},
        {"setHostPort", trackerCommands::setHostPort},
        {"SetIPAddressAndPort", trackerCommands::setIPAddressAndPort},
        {"RemoveIPAddress", trackerCommands::removeIPAddress},
        {"setOutputTransMatrix", trackerCommands::setOutputTransMatrix},
        {"setOutputTransMatrixElement", trackerCommands::setOutputTransMatrixElement},
        {"setOutputRotMatrix", trackerCommands::setOutputRotMatrix},
        {"setOutputRotMatrixElement", trackerCommands::setOutputRotMatrixElement},
    };
    // RegisterCommand takes the handler first and the name second, the reverse of the order in the
    // table.
    for (const auto& command : kCommands) RegisterCommand(command.handler, command.name);
}

}  // namespace ZE
