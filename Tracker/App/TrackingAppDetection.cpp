// The face, interest-point, correlation and move-detector commands with the
// operations behind them, and the automatic-initialisation settings. Each new
// value goes into the running configuration and into the target's live objects.

#include <algorithm>
#include <iterator>
#include <type_traits>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeString.h"
#include "Tracker/App/TrackingApp.h"
#include "Tracker/App/TrackingAppCommandFields.h"
#include "Tracker/App/TrackingAppCommandHandlers.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zeObjectDetectionManager.h"
#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"
#include "Tracker/DOZ/TrackerLite/Interface/TrackerLiteManager.h"
#include "Tracker/DOZ/TrackerLite/Interface/pymObjectTrackingLite.h"
#include "Tracker/DOZ/TrackerLite/Recognition/pymObjectDetectionManagerLite.h"

namespace ZE {

namespace {

// Reads and changes one target's detection settings, from the text of a command down to the
// objects that are tracking. A handler at the end of the code parses a target index and a value,
// then calls a setter of the application. The setter asks EditedTarget for the writable section,
// stops when it gets null, checks the value where a range is tested, and writes the key before
// telling the live objects, either through ApplyTargetChange or by direct calls on them. Getters
// read the same section through TargetSection and fall back to a zero, false or empty value for a
// bad target. Full and light trackers share the section, so several methods choose the key or the
// objects by tracker kind.
constexpr const char* kSearchModes[] = {"DECLAR_ORDER",  "PREVIOUS_THEN_DECLAR_ORDER", "ONE_DETECTION_BY_TRAME",
                                        "N_DETECTIONS_BY_TRAME", "DETECT_ALL", "CALLBACK_BASED"};

// The value of a field of the target's section, or the type's zero for a bad index.
template <class Field>
auto fieldOf(const zecTargetConfig* section, Field field) -> std::decay_t<decltype(field(*section))> {
    // The field reader runs only on a non-null section, so the lambdas passed in may dereference
    // freely. The decayed return type makes the result a copy: a text field comes back as its own
    // string, and the fallback is 0, false or an empty string according to the field's type.
    return section ? field(*section) : std::decay_t<decltype(field(*section))>();
}

}  // namespace

// Getter and setter of one key; the setter writes it and tells the live
// objects. Full tracker only: nothing is written without the full tracker;
// ZeroWithout: the getter answers 0 without it.
#define KELVRA_DETECTION_KEY(Type, Name, Field, FullOnly, ZeroWithout, Change)                             \
    Type TrackingApp::Get##Name(int32_t target) const {                                                    \
        if (ZeroWithout && !m_fullTracker) return Type();                                                  \
        return fieldOf(TargetSection(target), [](const zecTargetConfig& s) { return Type(s.Field); });     \
    }                                                                                                      \
    void TrackingApp::Set##Name(int32_t target, Type value) {                                              \
        zecTargetConfig* section = EditedTarget(target, FullOnly, "Set" #Name);                            \
        if (section == nullptr) return;                                                                    \
        section->Field = static_cast<std::decay_t<decltype(section->Field)>>(value);                       \
        ApplyTargetChange(target, TargetChange::Change);                                                   \
    }
// A row reads as type, name, field, then the two flags, then the kind of change. This first row
// makes GetInterestPointsQuality and SetInterestPointsQuality: true means writing needs the full
// tracker, false means the getter still reports the stored value without it, and Features is what
// ApplyTargetChange receives. Swapping the flags compiles silently, because both are plain
// booleans. The face and GPU rows have both flags false, so they can be written under either
// tracker, and they ask for a reinitialisation.
KELVRA_DETECTION_KEY(double, InterestPointsQuality, GetInterestPointsConfig()->InterestPointsQuality,
                     true, false, Features)
KELVRA_DETECTION_KEY(double, InterestPointsAlpha, GetInterestPointsConfig()->InterestPointsAlpha, true, false, Features)
KELVRA_DETECTION_KEY(int32_t, CorrelationMaxDisparityU, GetCorrelationConfig()->MaxDisparityU, true, false, Settings)
KELVRA_DETECTION_KEY(int32_t, CorrelationMaxDisparityV, GetCorrelationConfig()->MaxDisparityV, true, false, Settings)
KELVRA_DETECTION_KEY(bool, UseMoveDetector, GetMoveDetectorConfig()->UseMovementDetector, true, false, MoveDetectorUse)
KELVRA_DETECTION_KEY(int32_t, MoveDetectorNbFrameInit, GetMoveDetectorConfig()->NbFrameToUseForInitMoveDetection,
                     true, false, MoveDetector)
KELVRA_DETECTION_KEY(int32_t, MoveDetectorAreaPercentRequired, GetMoveDetectorConfig()->AreaPercentRequired,
                     true, true, MoveDetector)
KELVRA_DETECTION_KEY(int32_t, MoveDetectorFixedPointRadius, GetMoveDetectorConfig()->FixedPointRadius,
                     true, true, MoveDetector)
KELVRA_DETECTION_KEY(int32_t, MoveDetectorMinNbFixedPoint, GetMoveDetectorConfig()->MinNbFixedPoint,
                     true, true, MoveDetector)
KELVRA_DETECTION_KEY(int32_t, MoveDetectorMaxFeatures, GetMoveDetectorConfig()->MaxFeatures, true, true, MoveDetector)
KELVRA_DETECTION_KEY(int32_t, FaceScaleFactor, GetFaceTrackingConfig()->faceScaleFactor, false, false, Reinitialize)
KELVRA_DETECTION_KEY(int32_t, FaceImageRotate, GetFaceTrackingConfig()->faceImageRotate, false, false, Reinitialize)
KELVRA_DETECTION_KEY(int32_t, FaceAutoInitType, GetFaceTrackingConfig()->typeAutoInit, false, false, Reinitialize)
KELVRA_DETECTION_KEY(int32_t, FaceNewInitDelay, GetFaceTrackingConfig()->newInitDelay, false, false, Reinitialize)
KELVRA_DETECTION_KEY(bool, AutoInitUseGpu, GetAutoInitializationConfig()->UseGpu, false, false, Reinitialize)
#undef KELVRA_DETECTION_KEY

int32_t TrackingApp::GetInterestPointsWindowSize(int32_t target) const {
    // There is no test of the tracker kind here, so the configured size can be read under the
    // light tracker even though the setter below needs the full one.
    return fieldOf(TargetSection(target), [](const zecTargetConfig& s) { return s.GetInterestPointsConfig()->WindowSize; });
}

void TrackingApp::SetInterestPointsWindowSize(int32_t target, int32_t size) {
    zecTargetConfig* section = EditedTarget(target, true, "SetInterestPointsWindowSize");
    if (section == nullptr) return;
    // The window must fit the shorter side of the processing frame. At 640 x 480 a size of 480
    // passes and 481 is refused. While the frame size is still 0 x 0 the limit is 0, so no size
    // passes and the command has no effect.
    if (size < 1 || size > std::min(m_processingWidth, m_processingHeight)) {
        ZE_LOG_ERROR("Tracker command SetInterestPointsWindowSize: a window of %d pixels does not fit the %d x %d "
                     "frame; the command is ignored",
                     size, m_processingWidth, m_processingHeight);
        return;
    }
    // The key is written before the change is announced, and only after the range test, so a
    // refused size leaves both the configuration and the live objects as they were.
    section->GetInterestPointsConfig()->WindowSize = size;
    ApplyTargetChange(target, TargetChange::Features);
}

int32_t TrackingApp::GetInterestPointsDerivSize(int32_t target) const {
    return fieldOf(TargetSection(target), [](const zecTargetConfig& s) { return s.GetInterestPointsConfig()->DerivSize; });
}

void TrackingApp::SetInterestPointsDerivSize(int32_t target, int32_t size) {
    zecTargetConfig* section = EditedTarget(target, true, "SetInterestPointsDerivSize");
    if (section == nullptr) return;
    // The corner measure's derivative filters have these sizes only.
    if (size != 1 && size != 3 && size != 5 && size != 7) {
        ZE_LOG_ERROR("Tracker command SetInterestPointsDerivSize: %d is no derivative size (1, 3, 5 or 7); the "
                     "command is ignored",
                     size);
        return;
    }
    section->GetInterestPointsConfig()->DerivSize = size;
    ApplyTargetChange(target, TargetChange::Features);
}

int32_t TrackingApp::GetFaceZAdjust(int32_t target) const {
    return fieldOf(TargetSection(target), [](const zecTargetConfig& s) { return s.GetFaceTrackingConfig()->faceZAdjust; });
}

void TrackingApp::SetFaceZAdjust(int32_t target, int32_t value) {
    zecTargetConfig* section = EditedTarget(target, false, "SetFaceZAdjust");
    // An unchanged value ends here, which spares the target a reinitialisation when the same
    // command is repeated. The null test has to come first, since the second half reads through
    // the section.
    if (section == nullptr || section->GetFaceTrackingConfig()->faceZAdjust == value) return;
    section->GetFaceTrackingConfig()->faceZAdjust = value;
    ApplyTargetChange(target, TargetChange::Reinitialize);
}

// ---- Face files ----

bool TrackingApp::FaceClassifiersSet(int32_t target) const {
    // Tells the face file setters whether the configuration is complete enough to restart the face
    // tracking with. It tests only that names are present; it does not open the files.
    const zecTargetConfig* section = TargetSection(target);
    if (section == nullptr) return false;
    const zesFaceTrackingKeys& face = *section->GetFaceTrackingConfig();
    // Types 0, 1 and 2 need the head cascade alone. Another type, such as 3 or -1, needs all six
    // files: head, feature indices, both eyes, mouth and nose.
    if (face.typeAutoInit >= 0 && face.typeAutoInit <= 2) return !face.headCascadeClassifier.empty();
    return !face.headCascadeClassifier.empty() && !face.indicePointFeature.empty() &&
           !face.eyeRCascadeClassifier.empty() && !face.eyeLCascadeClassifier.empty() &&
           !face.mouthCascadeClassifier.empty() && !face.noseCascadeClassifier.empty();
}

// Getter and setter of one face file name. The setter stores the name at once but asks for a
// reinitialisation only when FaceClassifiersSet finds the set complete. With typeAutoInit 3 and
// six files sent one after another into an empty configuration, the first five are just stored and
// the sixth triggers the restart. Storing an empty head name triggers none, since both cases of
// that test need the head cascade.
#define KELVRA_FACE_FILE(Name, Field)                                                                            \
    std::wstring TrackingApp::Get##Name(int32_t target) const {                                                  \
        return fieldOf(TargetSection(target), [](const zecTargetConfig& s) { return s.GetFaceTrackingConfig()->Field; }); \
    }                                                                                                            \
    void TrackingApp::Set##Name(int32_t target, const std::wstring& file) {                                      \
        zecTargetConfig* section = EditedTarget(target, false, "Set" #Name);                                     \
        if (section == nullptr) return;                                                                          \
        section->GetFaceTrackingConfig()->Field = file;                                                          \
        if (FaceClassifiersSet(target)) ApplyTargetChange(target, TargetChange::Reinitialize);                   \
    }
// The order of these rows does not bind the order of the commands: whichever name completes the
// set is the one that restarts the target. Once the set is complete, each further non-empty name
// restarts it again.
KELVRA_FACE_FILE(HeadCascadeClassifier, headCascadeClassifier)
KELVRA_FACE_FILE(IndicePointFeature, indicePointFeature)
KELVRA_FACE_FILE(EyeRCascadeClassifier, eyeRCascadeClassifier)
KELVRA_FACE_FILE(EyeLCascadeClassifier, eyeLCascadeClassifier)
KELVRA_FACE_FILE(MouthCascadeClassifier, mouthCascadeClassifier)
KELVRA_FACE_FILE(NoseCascadeClassifier, noseCascadeClassifier)
#undef KELVRA_FACE_FILE

// ---- Interest points ----

int32_t TrackingApp::GetInterestPointsMaxNumber(int32_t target) const {
    const zecTargetConfig* section = TargetSection(target);
    if (section == nullptr) return 0;
    // Two configuration blocks hold a maximum. The interest-point block counts for the full
    // tracker, and for the light tracker when its detector type is 2; with another type the light
    // tracker uses the fast-feature block. SetInterestPointsMaxNumber must make the same choice,
    // or a value just set would not be read back.
    if (m_fullTracker || section->GetTargetTrackingConfig()->FeatureDetectorType == 2)
        return section->GetInterestPointsConfig()->InterestPointsMaxNumber;
    return section->GetFastFeaturePointConfig()->InterestPointsMaxNumber;
}

int32_t TrackingApp::GetInterestPointsInitMaxNumber(int32_t target) const {
    const zecTargetConfig* section = TargetSection(target);
    if (section == nullptr) return 0;
    // The initial number is not stored; it is the maximum times a multiplier, with the fraction
    // cut off. A maximum of 200 and a multiplier of 1.5 give 300, while 3 and 0.5 give 1. Changing
    // the maximum alone therefore shifts this number too.
    return int32_t(GetInterestPointsMaxNumber(target) * section->GetInterestPointsConfig()->InterestPointsInitMultiplier);
}

void TrackingApp::SetInterestPointsMaxNumber(int32_t target, int32_t number) {
    zecTargetConfig* section = EditedTarget(target, false, "setInterestPointsMaxNumber");
    if (section == nullptr) return;
    // Zero is refused along with negative numbers, because the maximum later serves as the divisor
    // when the multiplier is computed.
    if (number <= 0) {
        ZE_LOG_ERROR("Tracker command setInterestPointsMaxNumber: %d points is no maximum; the command is ignored",
                     number);
        return;
    }
    if (m_fullTracker) {
        // The initial number must be read before the maximum is overwritten, since it is derived
        // from it. With maximum 200 and multiplier 1.5 it is 300; after the maximum becomes 400
        // the old multiplier would give 600, so the call below resets it to 0.75 and the initial
        // number stays 300. That call also announces the Features change, which is why there is no
        // ApplyTargetChange here.
        const int32_t initial = GetInterestPointsInitMaxNumber(target);
        section->GetInterestPointsConfig()->InterestPointsMaxNumber = number;
        SetInterestPointsInitMaxNumber(target, initial);
        return;
    }
    // From here on only the light tracker is concerned. The multiplier is left alone, so under
    // this tracker the derived initial number moves with the maximum.
    if (section->GetTargetTrackingConfig()->FeatureDetectorType == 2)
        section->GetInterestPointsConfig()->InterestPointsMaxNumber = number;
    else
        section->GetFastFeaturePointConfig()->InterestPointsMaxNumber = number;
    // The light objects are configured directly, with the context and the target index rather than
    // the number. The key has to be written before this loop.
    for (pymObjectTrackingLite* object : LightObjectsOf(target)) object->ConfigureFeatureDetector(m_trackingContext, target);
}

void TrackingApp::SetInterestPointsInitMaxNumber(int32_t target, int32_t number) {
    zecTargetConfig* section = EditedTarget(target, true, "SetInterestPointsInitMaxNumber");
    if (section == nullptr) return;
    // Taken through the getter so that the division below uses the same maximum as
    // GetInterestPointsInitMaxNumber; a maximum of zero or less is refused before it can become
    // the divisor.
    const int32_t maximum = GetInterestPointsMaxNumber(target);
    if (maximum <= 0 || number <= 0) {
        ZE_LOG_ERROR("Tracker command SetInterestPointsInitMaxNumber: %d initial points for at most %d; the command "
                     "is ignored",
                     number, maximum);
        return;
    }
    // This is a reference into the section, so assigning to it changes the configuration itself; a
    // plain double would lose the new value.
    double& multiplier = section->GetInterestPointsConfig()->InterestPointsInitMultiplier;
    // The multiplier is kept when it already yields the wanted number. With maximum 3 and
    // multiplier 0.5 the number is 1, so a request for 1 leaves 0.5 in place instead of turning it
    // into a third. A number above the maximum is allowed and simply gives a multiplier above 1.
    if (number != GetInterestPointsInitMaxNumber(target)) multiplier = double(number) / maximum;
    // The change is announced even if the multiplier stayed the same, because
    // SetInterestPointsMaxNumber relies on this call after it has written a new maximum.
    ApplyTargetChange(target, TargetChange::Features);
}

int32_t TrackingApp::GetInterestPointsNbOfRegion(int32_t target) const {
    const zecTargetConfig* section = TargetSection(target);
    return section ? section->GetInterestPointsConfig()->Steps - 1 : 0;
}

void TrackingApp::SetInterestPointsNbOfRegion(int32_t target, int32_t number) {
    zecTargetConfig* section = EditedTarget(target, true, "SetInterestPointsNbOfRegion");
    if (section == nullptr) return;
    if (number < 1 || number > std::min(m_processingWidth, m_processingHeight)) {
        ZE_LOG_ERROR("Tracker command SetInterestPointsNbOfRegion: %d regions a side do not fit the %d x %d frame; "
                     "the command is ignored",
                     number, m_processingWidth, m_processingHeight);
        return;
    }
    section->GetInterestPointsConfig()->Steps = number;
    ApplyTargetChange(target, TargetChange::Features);
}

// ---- Correlation (both trackers) ----

int32_t TrackingApp::GetCorrelationWindowSize(int32_t target) const {
    return fieldOf(TargetSection(target),
                   [](const zecTargetConfig& s) { return s.GetCorrelationConfig()->CorrelationWindowSize; });
}

void TrackingApp::SetCorrelationWindowSize(int32_t target, int32_t size) {
    zecTargetConfig* section = EditedTarget(target, false, "SetCorrelationWindowSize");
    if (section == nullptr) return;
    // This is the same frame limit as for the interest-point window, but the command is open to
    // both trackers, so the processing size must be known under either one before a window can be
    // accepted.
    if (size < 1 || size > std::min(m_processingWidth, m_processingHeight)) {
        ZE_LOG_ERROR("Tracker command SetCorrelationWindowSize: a window of %d pixels does not fit the %d x %d frame; "
                     "the command is ignored",
                     size, m_processingWidth, m_processingHeight);
        return;
    }
    section->GetCorrelationConfig()->CorrelationWindowSize = size;
    ApplyTargetChange(target, TargetChange::Settings);
    // The light objects get their own call on top of the Settings change. It passes no size, only
    // the context and the target, so it belongs after the write.
    for (pymObjectTrackingLite* object : LightObjectsOf(target)) object->ConfigureCorrelation(m_trackingContext, target);
}

double TrackingApp::GetCorrelationThreshold(int32_t target) const {
    return fieldOf(TargetSection(target),
                   [](const zecTargetConfig& s) { return s.GetCorrelationConfig()->CorrelationThreshold; });
}

void TrackingApp::SetCorrelationThreshold(int32_t target, double threshold) {
    zecTargetConfig* section = EditedTarget(target, false, "SetCorrelationThreshold");
    if (section == nullptr) return;
    // The threshold is stored as given, with no range test, and then follows the same two steps as
    // the window size: the Settings change first, the light objects after it.
    section->GetCorrelationConfig()->CorrelationThreshold = threshold;
    ApplyTargetChange(target, TargetChange::Settings);
    for (pymObjectTrackingLite* object : LightObjectsOf(target)) object->ConfigureCorrelation(m_trackingContext, target);
}

// ---- Automatic initialisation ----

int32_t TrackingApp::GetAutoInitSearchMode(int32_t target) const {
    const zecTargetConfig* section = TargetSection(target);
    if (section == nullptr) return 0;
    const std::string& mode = section->GetAutoInitializationConfig()->SearchMode;
    // The configuration holds the mode as text, while the command speaks in numbers; the number is
    // the position in kSearchModes. CALLBACK_BASED, for example, reads as 5. Reordering or
    // inserting entries in that table would change the meaning of numbers already in use, so a new
    // mode belongs at the end.
    for (int32_t i = 0; i < int32_t(std::size(kSearchModes)); ++i)
        if (mode == kSearchModes[i]) return i;
    // A text that matches no entry, including one in different letter case, reads as 0. That is
    // the same answer as for DECLAR_ORDER and for a bad target, so 0 alone does not prove which
    // mode is configured.
    return 0;
}

void TrackingApp::SetAutoInitSearchMode(int32_t target, int32_t mode) {
    zecTargetConfig* section = EditedTarget(target, false, "SetAutoInitSearchMode");
    if (section == nullptr) return;
    // A number outside the table selects the first mode instead of being refused: 3 gives
    // N_DETECTIONS_BY_TRAME, while -1 and 6 both give DECLAR_ORDER. The lower bound is tested
    // first, so a negative number never indexes the table.
    const std::string text = mode >= 0 && mode < int32_t(std::size(kSearchModes)) ? kSearchModes[mode] : kSearchModes[0];
    section->GetAutoInitializationConfig()->SearchMode = text;
    // The mode is handed straight to the managers, with no ApplyTargetChange and so no
    // reinitialisation requested here. An object may have no detection or recognition manager,
    // hence the test before each call; such an object is skipped and the configuration still keeps
    // the mode.
    for (zeDOZ_ObjectTracking* object : FullObjectsOf(target))
        if (object->GetDetectionManager()) object->GetDetectionManager()->SetSearchMode(text);
    for (pymObjectTrackingLite* object : LightObjectsOf(target))
        if (object->GetRecognitionManager()) object->GetRecognitionManager()->SetSearchMode(text);
}

int32_t TrackingApp::GetNbrOfDetectionByFrame(int32_t target) const {
    return fieldOf(TargetSection(target),
                   [](const zecTargetConfig& s) { return s.GetAutoInitializationConfig()->NbrOfDetectionByFrame; });
}

void TrackingApp::SetNbrOfDetectionByFrame(int32_t target, int32_t count) {
    zecTargetConfig* section = EditedTarget(target, false, "SetNbrOfDetectionByFrame");
    if (section == nullptr) return;
    section->GetAutoInitializationConfig()->NbrOfDetectionByFrame = count;
    // Unlike the search mode, a new count asks for a reinitialisation. The count is handed to the
    // light recognition manager after that request.
    ApplyTargetChange(target, TargetChange::Reinitialize);
    // Both pointers are tested, since a target may have no light object and a light object may
    // have no recognition manager. In either case the count still stands in the configuration.
    pymObjectTrackingLite* first = FirstLightObjectOf(target);
    if (first != nullptr && first->GetRecognitionManager() != nullptr)
        first->GetRecognitionManager()->SetDetectionsPerFrame(count);
}

// A key of AUTO_INITIALIZATION copied into the detection managers of the target's full-tracker objects.
#define KELVRA_AUTOINIT_KEY(Type, Name, Field, ManagerSetter)                                                     \
    Type TrackingApp::Get##Name(int32_t target) const {                                                           \
        return fieldOf(TargetSection(target),                                                                     \
                       [](const zecTargetConfig& s) { return Type(s.GetAutoInitializationConfig()->Field); });    \
    }                                                                                                             \
    void TrackingApp::Set##Name(int32_t target, Type value) {                                                     \
        zecTargetConfig* section = EditedTarget(target, false, "Set" #Name);                                      \
        if (section == nullptr) return;                                                                           \
        section->GetAutoInitializationConfig()->Field = value;                                                    \
        for (zeDOZ_ObjectTracking* object : FullObjectsOf(target))                                                \
            if (object->GetDetectionManager()) object->GetDetectionManager()->ManagerSetter(value);               \
    }
// In these rows the name after the type forms the method names, the next one is the configuration
// key, and the last is the manager's setter, which may be worded differently: CroppedSubWinSize is
// passed on as SetSubWindowMargin. The setters work without the full tracker too; then the value
// is written and there may simply be no full object to tell.
KELVRA_AUTOINIT_KEY(bool, InitWithCurrentFrame, InitWithCurrentFrame, SetUseCurrentFrame)
KELVRA_AUTOINIT_KEY(bool, UseCroppedSubWin, UseCroppedSubWin, SetCroppedSubWindow)
KELVRA_AUTOINIT_KEY(int32_t, CroppedSubWinSize, CroppedSubWinSize, SetSubWindowMargin)
#undef KELVRA_AUTOINIT_KEY

// ---- Handlers ----

namespace trackerCommands {

namespace {

// A command of a target index and one value read by the field reader, handed to the setter.
template <class Value, class Read, class Set>
void targetValueCommand(const char* name, std::string arguments, zecDOZApplication* application, Read read, Set set) {
    // The argument text is moved into the field reader, so the handler must not use it afterwards.
    zecCommandFields fields(name, std::move(arguments));
    int32_t target = 0;
    Value value{};
    // The target has to be read before the value, because the fields are taken in the order of the
    // text, and && keeps that order. If either read fails, the setter is not called and nothing
    // changes. The reader is a member function pointer, so its parameter type has to match Value:
    // Int with int32_t, Real with double, Bool with bool.
    if (fields.Int(target) && (fields.*read)(value)) set(commandApp(application), target, value);
}

}  // namespace

void setInterestPointsMaxNumber(std::string arguments, zecDOZApplication* application) {
    // The lambda captures nothing and receives the application as an argument. Range tests are
    // left to the setter, so a direct call of SetInterestPointsMaxNumber is checked in the same
    // way as a command.
    targetValueCommand<int32_t>("setInterestPointsMaxNumber", std::move(arguments), application, &zecCommandFields::Int,
                                [](TrackingApp& app, int32_t t, int32_t v) { app.SetInterestPointsMaxNumber(t, v); });
}

void setScaleFactorFaceAutoInit(std::string arguments, zecDOZApplication* application) {
    // The command accepts a real number, but the face key's setter takes a whole one, so the cast
    // drops the fraction: 2.7 arrives as 2.
    targetValueCommand<double>("SetScaleFactorFaceAutoInit", std::move(arguments), application, &zecCommandFields::Real,
                               [](TrackingApp& app, int32_t t, double v) { app.SetFaceScaleFactor(t, int32_t(v)); });
}

void setFaceImageRotate(std::string arguments, zecDOZApplication* application) {
    targetValueCommand<int32_t>("SetFaceImageRotate", std::move(arguments), application, &zecCommandFields::Int,
                                [](TrackingApp& app, int32_t t, int32_t v) { app.SetFaceImageRotate(t, v); });
}

void setFaceClassifierName(std::string arguments, zecDOZApplication* application) {
    // This handler does its own parsing, because its second field is a text that may need a path
    // lookup before it reaches the setter, which targetValueCommand has no step for.
    zecCommandFields fields("SetFaceClassifierName", std::move(arguments));
    TrackingApp& app = commandApp(application);
    int32_t target = 0;
    if (!fields.Int(target)) return;
    // A plain name is looked up where the cascades are; one with folders must lie in the tracker's data folders.
    const std::string name = fields.Text();
    // The conversion covers the plain case: a name such as head.xml is passed on as it is. A name
    // holding a slash or a backslash, such as faces/head.xml, must also get through
    // ResolveDataPath; if that returns false the command ends here and the previous classifier
    // stays configured.
    std::wstring file = utf8ToWide(name);
    if (name.find_first_of("/\\") != std::string::npos && !app.ResolveDataPath(name, file, fields.Command())) return;
    // Only the head cascade can be set by this handler. With typeAutoInit from 0 to 2 a non-empty
    // name is enough to restart the target; with another type the restart waits until the other
    // five files are set.
    app.SetHeadCascadeClassifier(target, file);
}

void setInterestPointsQuality(std::string arguments, zecDOZApplication* application) {
    targetValueCommand<double>("SetInterestPointsQuality", std::move(arguments), application, &zecCommandFields::Real,
                               [](TrackingApp& app, int32_t t, double v) { app.SetInterestPointsQuality(t, v); });
}

void setInterestPointsAlpha(std::string arguments, zecDOZApplication* application) {
    targetValueCommand<double>("SetInterestPointsAlpha", std::move(arguments), application, &zecCommandFields::Real,
                               [](TrackingApp& app, int32_t t, double v) { app.SetInterestPointsAlpha(t, v); });
}

void setInterestPointsWindowSize(std::string arguments, zecDOZApplication* application) {
    targetValueCommand<int32_t>("SetInterestPointsWindowSize", std::move(arguments), application,
                                &zecCommandFields::Int,
                                [](TrackingApp& app, int32_t t, int32_t v) { app.SetInterestPointsWindowSize(t, v); });
}

void setInterestPointsDerivSize(std::string arguments, zecDOZApplication* application) {
    targetValueCommand<int32_t>("SetInterestPointsDerivSize", std::move(arguments), application, &zecCommandFields::Int,
                                [](TrackingApp& app, int32_t t, int32_t v) { app.SetInterestPointsDerivSize(t, v); });
}

void setInterestPointsInitMaxNumber(std::string arguments, zecDOZApplication* application) {
    // The result depends on the maximum in force at this moment, since the number is stored as a
    // ratio to it. A later setInterestPointsMaxNumber keeps the initial number under the full
    // tracker.
    targetValueCommand<int32_t>(
        "SetInterestPointsInitMaxNumber", std::move(arguments), application, &zecCommandFields::Int,
        [](TrackingApp& app, int32_t t, int32_t v) { app.SetInterestPointsInitMaxNumber(t, v); });
}

void setInterestPointsNbOfRegion(std::string arguments, zecDOZApplication* application) {
    targetValueCommand<int32_t>("SetInterestPointsNbOfRegion", std::move(arguments), application,
                                &zecCommandFields::Int,
                                [](TrackingApp& app, int32_t t, int32_t v) { app.SetInterestPointsNbOfRegion(t, v); });
}

void setCorrelationMaxDisparityU(std::string arguments, zecDOZApplication* application) {
    targetValueCommand<int32_t>("SetCorrelationMaxDisparityU", std::move(arguments), application,
                                &zecCommandFields::Int,
                                [](TrackingApp& app, int32_t t, int32_t v) { app.SetCorrelationMaxDisparityU(t, v); });
}

void setCorrelationMaxDisparityV(std::string arguments, zecDOZApplication* application) {
    targetValueCommand<int32_t>("SetCorrelationMaxDisparityV", std::move(arguments), application,
                                &zecCommandFields::Int,
                                [](TrackingApp& app, int32_t t, int32_t v) { app.SetCorrelationMaxDisparityV(t, v); });
}

void setCorrelationWindowSize(std::string arguments, zecDOZApplication* application) {
    targetValueCommand<int32_t>("SetCorrelationWindowSize", std::move(arguments), application, &zecCommandFields::Int,
                                [](TrackingApp& app, int32_t t, int32_t v) { app.SetCorrelationWindowSize(t, v); });
}

void setCorrelationThreshold(std::string arguments, zecDOZApplication* application) {
    targetValueCommand<double>("SetCorrelationThreshold", std::move(arguments), application, &zecCommandFields::Real,
                               [](TrackingApp& app, int32_t t, double v) { app.SetCorrelationThreshold(t, v); });
}

void setUseMoveDetector(std::string arguments, zecDOZApplication* application) {
    // Switching the detector on or off has its own kind of change, MoveDetectorUse, whereas the
    // handlers that follow adjust its parameters and announce MoveDetector.
    targetValueCommand<bool>("SetUseMoveDetector", std::move(arguments), application, &zecCommandFields::Bool,
                             [](TrackingApp& app, int32_t t, bool v) { app.SetUseMoveDetector(t, v); });
}

void setMoveDetectorNbframeInit(std::string arguments, zecDOZApplication* application) {
    targetValueCommand<int32_t>("SetMoveDetectorNbframeInit", std::move(arguments), application, &zecCommandFields::Int,
                                [](TrackingApp& app, int32_t t, int32_t v) { app.SetMoveDetectorNbFrameInit(t, v); });
}

void setMoveDetectorAreaPercentRequired(std::string arguments, zecDOZApplication* application) {
    // For this key and the three after it, a value sent without the full tracker is not written,
    // and the matching getter then answers 0 whatever the configuration holds. The frame count
    // above differs: its getter reports the configured value under either tracker.
    targetValueCommand<int32_t>(
        "SetMoveDetectorAreaPercentRequired", std::move(arguments), application, &zecCommandFields::Int,
        [](TrackingApp& app, int32_t t, int32_t v) { app.SetMoveDetectorAreaPercentRequired(t, v); });
}

void setMoveDetectorFixedPointRadius(std::string arguments, zecDOZApplication* application) {
    targetValueCommand<int32_t>(
        "SetMoveDetectorFixedPointRadius", std::move(arguments), application, &zecCommandFields::Int,
        [](TrackingApp& app, int32_t t, int32_t v) { app.SetMoveDetectorFixedPointRadius(t, v); });
}

void setMoveDetectorMinNbFixedPoint(std::string arguments, zecDOZApplication* application) {
    targetValueCommand<int32_t>(
        "SetMoveDetectorMinNbFixedPoint", std::move(arguments), application, &zecCommandFields::Int,
        [](TrackingApp& app, int32_t t, int32_t v) { app.SetMoveDetectorMinNbFixedPoint(t, v); });
}

void setMoveDetectorMaxFeatures(std::string arguments, zecDOZApplication* application) {
    targetValueCommand<int32_t>("SetMoveDetectorMaxFeatures", std::move(arguments), application, &zecCommandFields::Int,
                                [](TrackingApp& app, int32_t t, int32_t v) { app.SetMoveDetectorMaxFeatures(t, v); });
}

}  // namespace trackerCommands

}  // namespace ZE
