/*
 * Loads, checks, saves and compares a whole tracker configuration. Opening a file runs in a fixed
 * order: set the base folder, renew the guard's folders, parse, test the counts, make the file
 * paths absolute, test those paths against the guard and, if asked, load models and then keyframe
 * images. Saving goes the other way, turning paths relative before it writes. Failures while
 * opening are recorded in m_errorFlags, and the camera comes from the process-wide CAMERABASE
 * section instead of this context. Two free functions at the end read a single key from a file
 * without building a context.
 */
#include "Tracker/DOZ/Config/zeTrackingContext.h"

#include <algorithm>
#include <tinyxml.h>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Config/zeCameraBaseConfig.h"
#include "Coeur/Config/zeXMLParser.h"
#include "Coeur/Error/zeFatalError.h"
#include "Coeur/Log/zeXmlText.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/System/zeFolders.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "Coeur/Video/zeVideoManager.h"
#include "Tracker/DOZ/Common/zeNoIndex.h"
#include "Tracker/DOZ/Common/zeTrackerDataFolder.h"
#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "Tracker/DOZ/Config/zeTrackerBinders.h"
#include "Tracker/DOZ/Config/zeTrackerMessages.h"

namespace ZE {

namespace {

// Null when there is no manager, no such section, or a section of another class, so callers must
// test the result.
zecCameraBaseConfig* cameraBase() {
    zecConfigManager* manager = configManager();
    return manager ? dynamic_cast<zecCameraBaseConfig*>(manager->findSection("CAMERABASE")) : nullptr;
}

void resetCameraBase() {
    if (zecCameraBaseConfig* section = cameraBase()) section->reset();
}

// Compares in upper case, so "tracker.Ini" counts as INI. hasExtension tells a path without an
// extension from one with a different extension.
bool isIniExtension(const std::wstring& path, bool& hasExtension) {
    std::wstring extension;
    hasExtension = getFileExtension(path, extension);
    toUpperCaseWide(extension);
    return extension == L"INI";
}

// The message text is itself the format string, so it must take two strings, the key first and
// then the section.
void warnParameter(const char* key, const char* section) {
    ZE_LOG_WARNING(trackerText("ERR_PARAM_CONFIG_FILE"), key, section);
}

// The types whose Model path is skipped when paths are resolved and checked.
bool isPlaneTarget(int32_t type) {
    return type == zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET || type == zesTargetTrackingKeys::PLANAR_TARGET;
}

// A bound that a count read from a file must respect before anything is made from it.
bool within(int32_t value, int32_t minimum, int32_t maximum, const char* key, const char* section) {
    // Both ends are allowed: with a maximum of 19, a value of 19 passes and 20 is logged and
    // refused.
    if (value >= minimum && value <= maximum) return true;
    ZE_LOG_ERROR("Tracker configuration: %s %d in [%s] lies outside %d to %d", key, value, section, minimum, maximum);
    return false;
}

// Largest frame or image side the tracker allocates from a configured size.
constexpr int32_t kMaxImageSide = 16384;

// Same order as the files in faceFile, since one index is used for both; an entry added to one
// must be added to the other, and the loops that run to 6 must grow too.
const char* const kFaceFileKeys[] = {"headCascadeClassifier",  "eyeRCascadeClassifier", "eyeLCascadeClassifier",
                                     "mouthCascadeClassifier", "noseCascadeClassifier", "indicePointFeature"};

// Returns a pointer into the section, which lets ResolveFilePaths rewrite the path in place. The
// index must be 0 to 5; nothing tests it.
std::wstring* faceFile(zecFaceTrackingConfig& face, int index) {
    std::wstring* files[] = {&face.headCascadeClassifier,  &face.eyeRCascadeClassifier, &face.eyeLCascadeClassifier,
                             &face.mouthCascadeClassifier, &face.noseCascadeClassifier, &face.indicePointFeature};
    return files[index];
}

}  // namespace

// Returns default parameters when there is no camera section, so callers need no test of their
// own.
zesCameraBaseParameters cameraBaseParameters() {
    const zecCameraBaseConfig* section = cameraBase();
    return section ? section->parameters() : zesCameraBaseParameters();
}

namespace {

// The tracker's path variables and their keys in the PATH section.
constexpr std::pair<const char*, const char*> kTrackerPathVariables[] = {
    {"ZEMLTPATH_ARCONF", "ARCONF_PATH"},
    {"ZEMLTPATH_VIDEO", "VIDEO_PATH"},
    {"ZEMLTPATH_CALIB", "CALIB_PATH"},
    {"ZEMLTPATH_MODEL", "MODEL_PATH"},
    {"ZEMLTPATH_KEYFRAME", "KEYFRAME_PATH"},
    {"ZEMLTPATH_AUTOINIT", "AUTOINIT_PATH"},
    {"ZEMLTPATH_POINTINGDETECTION", "POINTINGDETECTION_PATH"},
    {"ZEMLTPATH_MULTITARGET", "MULTITARGET_PATH"},
    {"ZEMLTPATH_FACETRACKING", "FACETRACKING_PATH"},
};

}  // namespace

// Registers one path for each row of the table, so a new variable needs only a new row;
// GetDataFolders walks the same table.
std::unique_ptr<zecPathManager> createTrackerPathManager() {
    auto paths = std::make_unique<zecPathManager>();
    for (const auto& [variable, key] : kTrackerPathVariables)
        paths->addPath(variable, key, L"./", "ZEPATH_BASEPATH", false);
    return paths;
}

// Lists the base folder first, then the folders of the path variables, then the tracker's data
// folder. If all nine variables lead to the base folder and no data folder is set, the result has
// one entry.
std::vector<std::wstring> zecTrackingContext::GetDataFolders() const {
    std::vector<std::wstring> folders;
    // Drops empty entries, the marker "***" and folders already listed, keeping the first
    // occurrence and so the order.
    const auto add = [&folders](const std::wstring& folder) {
        if (!folder.empty() && folder != L"***" &&
            std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    };
    add(m_paths->basePath());
    // Without a base folder the variables are passed over, and only the data folder can remain.
    if (!m_paths->basePath().empty()) {
        for (const auto& variable : kTrackerPathVariables) add(m_paths->getPath(variable.first));
    }
    add(GetTrackerDataFolder());
    return folders;
}

void zecTrackingContext::SetTrackerDataFolder(const std::wstring& folder) { setTrackerDataFolder(folder); }

std::wstring zecTrackingContext::GetTrackerDataFolder() { return trackerDataFolder(); }

// Returns the pointer with its own type, so the constructor can register a section and keep a
// typed member for it in one statement.
template <typename Section>
Section* zecTrackingContext::addTopSection(Section* section) {
    addSection(section);
    return section;
}

zecTrackingContext::zecTrackingContext() {
    // Must come before the sections, since each one looks up its binder in this table as it is
    // constructed.
    acquireTrackerBinders();
    m_fileInfo = addTopSection(new zecFileInfoConfig());
    m_process = addTopSection(new zecDOZ_ProcessConfig());
    // release() gives up the unique_ptr's ownership, so the path manager is not deleted at the end
    // of this statement.
    m_paths = addTopSection(createTrackerPathManager().release());
    m_subImage = addTopSection(new zecSubImageConfig());
    m_preProcessing = addTopSection(new zecPreProcessingConfig());
    m_rendering = addTopSection(new zecRenderingConfig());
    m_global = addTopSection(new zecGlobalConfig());
    m_autoCalibration = addTopSection(new zecAutoCalibrationConfig());
    m_multiTarget = addTopSection(new zecMultiTargetConfig());
    m_filtering = addTopSection(new zecFilteringConfig());
    m_network = addTopSection(new zecDOZ_NetworkConfig());
    acquireTrackerMessagePool();
}

// Gives back the pool and the binders in the reverse order of the constructor, one release for
// each acquire.
zecTrackingContext::~zecTrackingContext() {
    releaseTrackerMessagePool();
    releaseTrackerBinders();
}

// Clears this context only. OpenConfigFile uses it on failure because the process-wide camera must
// stay untouched there.
void zecTrackingContext::resetAll() {
    m_filePath.clear();
    zecConfigManager::resetSections();
}

// The full reset: unlike resetAll, it also puts back the camera that is shared by the whole
// process.
void zecTrackingContext::Reset() {
    resetAll();
    resetCameraBase();
}

// Allows the base folder and the tracker's data folder, leaving out whichever is empty. It has to
// run again whenever the base folder changes, as in OpenConfigFile, SaveConfigFile and Assign, or
// the guard would keep testing against the previous folders.
void zecTrackingContext::updateGuard() {
    std::vector<std::wstring> folders;
    if (!m_paths->basePath().empty()) folders.push_back(m_paths->basePath());
    const std::wstring data = GetTrackerDataFolder();
    if (!data.empty()) folders.push_back(data);
    m_guard.SetFolders(folders);
}

// Gets the text through the parser that suits the file, then parses it twice: once only to prove
// it well-formed, once to fill the sections. When false comes from the count test, the sections
// already hold the new values, so the caller has to reset them.
bool zecTrackingContext::readFile(const std::wstring& path) {
    zecParser* parser = getParserForFile(path);
    std::string text;
    if (parser == nullptr || !parser->loadFile(path, text, kRootPath)) return false;
    // A damaged file is refused whole: no part of it reaches the tracker.
    TiXmlDocument document;
    if (!parseXmlText(document, text)) {
        ZE_LOG_ERROR("Tracker configuration %s is not well-formed XML: %s [row:%d] [col:%d]", wideToUtf8(path).c_str(),
                     document.ErrorDesc(), document.ErrorRow(), document.ErrorCol());
        return false;
    }
    // The counts can be tested only after the sections are filled, and the && keeps that order.
    return parseConfigText(text, kRootPath) && countsValid();
}

// Each failure sets its own flag in m_errorFlags, which is cleared at the start, so the flags
// describe the latest call. A refused extension returns before any section is touched; a failed
// read or a failed target load resets them all.
bool zecTrackingContext::OpenConfigFile(const std::wstring& path, bool loadTargets) {
    m_errorFlags = 0;
    m_filePath = path;
    // A path inside an archive is no file of its own, so it is accepted if it splits as an archive
    // path. The null arguments show that only the yes or no is wanted here.
    if (!isFile(path) && !splitArchivePath(path, nullptr, nullptr, nullptr)) {
        // The process-wide camera belongs to the running tracker: a context that
        // fails to open a file leaves it as it is.
        m_errorFlags |= ERROR_NO_FILE;
        resetAll();
        return false;
    }
    bool hasExtension = false;
    // The || runs left to right, so isIniExtension has set hasExtension before it is read. INI
    // files and names without an extension are both refused.
    if (isIniExtension(path, hasExtension) || !hasExtension) {
        m_errorFlags |= ERROR_EXTENSION;
        return false;
    }
    if (!m_paths->setBasePath(path)) {
        m_errorFlags |= ERROR_PATH;
        resetAll();
        return false;
    }
    // The base folder has just changed, and both filePathsAllowed and the keyframe image loading
    // test against the guard.
    updateGuard();
    if (!readFile(path)) {
        m_errorFlags |= ERROR_READ;
        resetAll();
        return false;
    }
    m_filePath = path;
    // Resolving must come first: filePathsAllowed lets relative paths pass and asks the guard
    // about absolute ones only.
    if (!ResolveFilePaths(MakeAbsolute) || !filePathsAllowed()) {
        m_errorFlags |= ERROR_PATH;
        return false;
    }
    // No flag is set here because LoadTargetModel and LoadKeyframeImages have already set the one
    // that fits.
    if (loadTargets && !LoadTargets()) {
        resetAll();
        return false;
    }
    return true;
}

// The base folder moves to the new file's place first, so that the written paths are relative to
// where the file will lie. m_filePath changes only when every step has succeeded.
bool zecTrackingContext::SaveConfigFile(const std::wstring& path, bool keyframeImages) {
    if (!m_paths->setBasePath(path)) return false;
    // The path variables must follow the new base folder before any file path is made relative to
    // them.
    m_paths->resolvePaths();
    updateGuard();
    // Stops before anything is written if a model or face file path cannot be converted.
    if (!ResolveFilePaths(MakeRelative)) return false;
    if (!saveFile(path, kRootPath)) return false;
    // The images are written after the configuration file, so a failure here returns false with
    // that file already saved. Once they are written, the paths are turned back to absolute.
    if (keyframeImages &&
        (!SaveKeyframeImages(m_paths->getPath("ZEMLTPATH_KEYFRAME")) || !ResolveFilePaths(MakeAbsolute)))
        return false;
    m_filePath = path;
    return true;
}

// With MakeRelative, one of the two operations that ResolveFilePaths takes as its argument, so a
// single walk over the fields serves both loading and saving.
bool zecTrackingContext::MakeAbsolute(const zecPathManager& paths, std::wstring& path, const std::string& variable) {
    return paths.makeAbsolute(path, variable);
}

bool zecTrackingContext::MakeRelative(const zecPathManager& paths, std::wstring& path, const std::string& variable) {
    return paths.makeRelative(path, variable);
}

// Applies the operation to the file fields in place. A video or calibration path that fails only
// warns, while a model or face file that fails ends the walk with false. Fields handled before
// that point keep their new form, so a caller that gets false holds a mix of both.
bool zecTrackingContext::ResolveFilePaths(PathOperation operation) {
    std::wstring& videoCapFile = m_preProcessing->VideoCapFile;
    if (!videoCapFile.empty() && !operation(*m_paths, videoCapFile, "ZEMLTPATH_ARCONF"))
        warnParameter("VideoCapFile", "PREPROCESSING");
    std::wstring& calibrationFile = m_global->CalibrationFile;
    if (!calibrationFile.empty() && !operation(*m_paths, calibrationFile, "ZEMLTPATH_CALIB"))
        warnParameter("CalibrationFile", "GLOBAL");
    for (int32_t i = 0; i < m_multiTarget->GetTargetCount(); ++i) {
        zecTargetTrackingConfig* tracking = m_multiTarget->GetTarget(i)->GetTargetTrackingConfig();
        // Planar targets are built from a width and a height, so their Model may be empty or stale
        // without harm to the load.
        if (isPlaneTarget(tracking->TargetType)) continue;
        if (!operation(*m_paths, tracking->Model, "ZEMLTPATH_MODEL")) {
            warnParameter("Model", "TARGET_TRACKING");
            return false;
        }
    }
    for (int32_t i = 0; i < m_multiTarget->GetTargetCount(); ++i) {
        zecFaceTrackingConfig& face = *m_multiTarget->GetTarget(i)->GetFaceTrackingConfig();
        for (int k = 0; k < 6; ++k) {
            std::wstring& file = *faceFile(face, k);
            if (file.empty()) continue;
            // Kept to see whether a failed operation still altered the path: only an unaltered
            // head cascade (k = 0) is let through.
            const std::wstring before = file;
            // A head cascade that cannot be made relative simply stays as it is.
            if (!operation(*m_paths, file, "ZEMLTPATH_FACETRACKING") && (k != 0 || file != before)) {
                warnParameter(kFaceFileKeys[k], "FACE_TRACKING");
                return false;
            }
        }
    }
    return true;
}

// Tests the same fields as ResolveFilePaths and skips planar models in the same way. It stops at
// the first path that is refused.
bool zecTrackingContext::filePathsAllowed() const {
    const auto allowed = [this](const std::wstring& path, const char* what) {
        // The guard is asked only about a path that is neither empty nor relative.
        return path.empty() || !isAbsolutePath(path) || m_guard.Allows(path, what);
    };
    if (!allowed(m_preProcessing->VideoCapFile, "video capture file") ||
        !allowed(m_global->CalibrationFile, "calibration file"))
        return false;
    for (int32_t i = 0; i < m_multiTarget->GetTargetCount(); ++i) {
        zecTargetConfig* target = m_multiTarget->GetTarget(i);
        if (!isPlaneTarget(target->GetTargetTrackingConfig()->TargetType) &&
            !allowed(target->GetTargetTrackingConfig()->Model, "model"))
            return false;
        for (int k = 0; k < 6; ++k)
            if (!allowed(*faceFile(*target->GetFaceTrackingConfig(), k), "face tracking file")) return false;
    }
    return true;
}

// Stops at the first bad value, so one call logs at most one error. An instance count of 0 is
// accepted, but a side of 0 is not.
bool zecTrackingContext::countsValid() const {
    bool valid = within(m_preProcessing->ProcessingWidth, 1, kMaxImageSide, "ProcessingWidth", "PREPROCESSING") &&
                 within(m_preProcessing->ProcessingHeight, 1, kMaxImageSide, "ProcessingHeight", "PREPROCESSING");
    for (int32_t i = 0; valid && i < m_multiTarget->GetTargetCount(); ++i) {
        zecTargetConfig* target = m_multiTarget->GetTarget(i);
        const zecKLTEngineConfig* klt = target->GetKLTEngineConfig();
        valid = within(target->NbrOfInstances, 0, zecMultiTargetConfig::kMaxInstances, "NbrOfInstances", "TARGET") &&
                within(klt->ProcessingImageWidth, 1, kMaxImageSide, "ProcessingImageWidth", "KLTENGINE") &&
                within(klt->ProcessingImageHeight, 1, kMaxImageSide, "ProcessingImageHeight", "KLTENGINE");
        const zecKeyframeManagerConfig* keyframes = target->GetKeyframeManagerConfig();
        // The test of valid in the loop condition keeps an earlier failure: without it, a good
        // keyframe would overwrite the false from the KLT sizes.
        for (int32_t k = 0; valid && k < keyframes->GetKeyframeCount(); ++k) {
            const zesCameraBaseParameters& camera = keyframes->GetKeyframe(k)->camera;
            valid = within(camera.width, 1, kMaxImageSide, "MaxX", "CAMERAMLT") &&
                    within(camera.height, 1, kMaxImageSide, "MaxY", "CAMERAMLT");
        }
    }
    return valid;
}

// Models come first because LoadTargetModel gives each keyframe manager its camera and model
// before the images are loaded. The first failure ends the loading.
bool zecTrackingContext::LoadTargets() {
    for (int32_t i = 0; i < m_multiTarget->GetTargetCount(); ++i)
        if (!LoadTargetModel(i)) return false;
    return LoadKeyframeImages(m_paths->getPath("ZEMLTPATH_KEYFRAME"));
}

// Gives the target's keyframe manager its camera and then its geometry. The camera is the
// process-wide one scaled to the processing size. The index must be valid, since GetTarget does
// not test it.
bool zecTrackingContext::LoadTargetModel(int32_t index) {
    zecTargetConfig* target = m_multiTarget->GetTarget(index);
    zesScaledCameraParameters camera(cameraBaseParameters());
    camera.ScaleToSize(m_preProcessing->ProcessingWidth, m_preProcessing->ProcessingHeight);
    if (m_subImage->UseSubImageMode) {
        // The window is a crop of the frame of capture 0 at full resolution.
        if (const zecVideoCaptureConfig* capture = getVideoCaptureConfig(0)) {
            zesCameraBaseParameters cropped = camera.current;
            // The cast keeps the division exact: a capture 800 wide over a processing width of 320
            // gives 2.5, where integers would give 2. With 640 by 480 over 320 by 240 both focal
            // lengths double, while the other camera values stay at the processing size.
            cropped.fx *= static_cast<double>(capture->width) / m_preProcessing->ProcessingWidth;
            cropped.fy *= static_cast<double>(capture->height) / m_preProcessing->ProcessingHeight;
            camera.Set(cropped);
        } else {
            ZE_LOG_WARNING(
                "Tracker configuration: no capture 0 gives the sub-image mode its frame size; "
                "the focal lengths stay those of the processing size");
        }
    }
    zecKeyframeManagerConfig* keyframes = target->GetKeyframeManagerConfig();
    // Set before the geometry is tried, so the camera is in place even when the model then fails
    // to load.
    keyframes->SetCamera(camera);
    const zecTargetTrackingConfig* tracking = target->GetTargetTrackingConfig();
    switch (tracking->TargetType) {
        case zesTargetTrackingKeys::FACE_AUTOINIT_TARGET:
        case zesTargetTrackingKeys::CLASSIC_3D_TARGET:
        case zesTargetTrackingKeys::UNDEFINED_TARGET: {
            // These types need a mesh from a file; a null result is a failure with ERROR_MODEL,
            // and the manager's SetModel is not called.
            std::unique_ptr<zecMesh3D> mesh = loadModelMesh(tracking->Model);
            if (mesh) {
                keyframes->SetModel(*mesh);
                return true;
            }
            ZE_LOG_WARNING("%s", trackerText("WARN_NO_GEOMETRY"));
            m_errorFlags |= ERROR_MODEL;
            return false;
        }
        case zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET:
        case zesTargetTrackingKeys::PLANAR_TARGET:
        case zesTargetTrackingKeys::PANORAMIC_TARGET:
            // The plane mesh is a temporary that is destroyed at the end of this statement. This
            // case cannot fail with an error flag.
            keyframes->SetModel(*createPlaneMesh(tracking->PlaneWidth, tracking->PlaneHeight, 1, 1));
            return true;
        // Reached by THREE_D_AUTOINIT_TARGET and by numbers outside the enum.
        default:
            ZE_LOG_WARNING("%s", trackerText("ERR_OBJECT_TYPE_NOT_VALID"));
            m_errorFlags |= ERROR_TARGET_TYPE;
            return false;
    }
}

// Ends at the first target that fails and sets one flag for it, which does not tell which target
// it was.
bool zecTrackingContext::LoadKeyframeImages(const std::wstring& folder) {
    for (int32_t i = 0; i < m_multiTarget->GetTargetCount(); ++i) {
        if (!m_multiTarget->GetTarget(i)->GetKeyframeManagerConfig()->LoadKeyframeImages(folder, m_guard)) {
            m_errorFlags |= ERROR_KEYFRAME_IMAGE;
            return false;
        }
    }
    return true;
}

// Stops at the first failure and, unlike loading, sets no error flag, so the caller has only the
// return value.
bool zecTrackingContext::SaveKeyframeImages(const std::wstring& folder) {
    for (int32_t i = 0; i < m_multiTarget->GetTargetCount(); ++i)
        if (!m_multiTarget->GetTarget(i)->GetKeyframeManagerConfig()->SaveKeyframeImages(folder, m_guard)) return false;
    return true;
}

// Takes the target over only when the result is a valid index; after kNoIndex the caller still
// owns it. The target is used at once, so it must not be null.
int32_t zecTrackingContext::AddTarget(zecTargetConfig* target) {
    zecKeyframeManagerConfig* keyframes = target->GetKeyframeManagerConfig();
    zesScaledCameraParameters camera(cameraBaseParameters());
    // The current camera is brought to the size of the target's own camera before the comparison,
    // so a mere difference in resolution does not count.
    camera.ScaleToSize(keyframes->GetCamera().current.width, keyframes->GetCamera().current.height);
    // Existing keyframes are tied to the camera they carry, so such a target is refused when that
    // camera differs. One without keyframes has nothing to conflict and goes on.
    if (keyframes->GetKeyframeCount() > 0 && keyframes->GetCamera().DiffersFrom(camera)) return kNoIndex;
    const int32_t index = m_multiTarget->AddTarget(target);
    // The result is not used: a target whose model cannot be loaded stays in the list, and only an
    // error flag tells.
    if (index >= 0) LoadTargetModel(index);
    return index;
}

// Compares the eleven sections and stops at the first difference. The file path, the error flags
// and the guard play no part, so two contexts opened from different files can be equal.
bool zecTrackingContext::IsEqual(const zecTrackingContext& other) const {
    return m_fileInfo->IsEqual(*other.m_fileInfo) && m_process->IsEqual(*other.m_process) &&
           m_paths->isEqual(*other.m_paths) && m_subImage->IsEqual(*other.m_subImage) &&
           m_preProcessing->IsEqual(*other.m_preProcessing) && m_rendering->IsEqual(*other.m_rendering) &&
           m_global->IsEqual(*other.m_global) && m_autoCalibration->IsEqual(*other.m_autoCalibration) &&
           m_multiTarget->IsEqual(*other.m_multiTarget) && m_filtering->IsEqual(*other.m_filtering) &&
           m_network->IsEqual(*other.m_network);
}

void zecTrackingContext::Assign(const zecTrackingContext& other) {
    // Needed because a list rebuilds its children from the other's, which in a self-assignment
    // would be the very children it replaces.
    if (this == &other) return;
    m_fileInfo->Assign(*other.m_fileInfo);
    m_process->Assign(*other.m_process);
    m_paths->assign(*other.m_paths);
    m_subImage->Assign(*other.m_subImage);
    m_preProcessing->Assign(*other.m_preProcessing);
    m_rendering->Assign(*other.m_rendering);
    m_global->Assign(*other.m_global);
    m_autoCalibration->Assign(*other.m_autoCalibration);
    m_multiTarget->Assign(*other.m_multiTarget);
    m_filtering->Assign(*other.m_filtering);
    m_network->Assign(*other.m_network);
    // The copied path section may bring another base folder, and the guard has to follow it. The
    // file path and the error flags are not copied.
    updateGuard();
}

namespace {

// The key of one section read alone from a configuration file; false when the
// file cannot be read.
template <typename Section>
bool readSectionKey(const std::wstring& configPath, std::wstring Section::*key, std::wstring& value) {
    // No context needs to exist when this runs, so the binders are acquired here for as long as
    // the section lives.
    acquireTrackerBinders();
    bool read;
    {
        // The inner block makes the section die before the binders are released. Its value is
        // copied out first, even when the read failed, so callers must look at the result before
        // the value.
        Section section;
        read = section.loadFromFile(configPath);
        value = section.*key;
    }
    releaseTrackerBinders();
    return read;
}

// The value (the configuration file itself when empty) made absolute under the
// file's folder; false when it cannot be or lies where configuration files may not.
bool absoluteBesideConfig(const std::wstring& configPath, std::wstring value, std::wstring& out) {
    if (value.empty()) value = configPath;
    // A fresh manager without the tracker's own path variables: the value is resolved against the
    // folder of the configuration file, whatever the file's PATH section says.
    zecPathManager paths;
    if (!paths.setBasePath(configPath)) return false;
    paths.resolvePaths();
    if (!paths.makeAbsolute(value, "ZEPATH_BASEPATH")) return false;
    // Uses the same two folders as updateGuard, built separately because there is no context to
    // ask.
    zecTrackerFileGuard guard;
    std::vector<std::wstring> folders = {paths.basePath()};
    const std::wstring data = zecTrackingContext::GetTrackerDataFolder();
    if (!data.empty()) folders.push_back(data);
    guard.SetFolders(folders);
    if (!guard.Allows(value, "file")) return false;
    // Written only after every test has passed, so a failure leaves out as the caller cleared it.
    out = value;
    return true;
}

}  // namespace

// Gives the absolute path of the video capture file named in a configuration, or of the
// configuration itself if the name is empty. An unreadable file brings a warning and false, with
// out left empty.
bool GetConfigVideoFile(const std::wstring& configPath, std::wstring& out) {
    out.clear();
    std::wstring value;
    if (!readSectionKey<zecPreProcessingConfig>(configPath, &zecPreProcessingConfig::VideoCapFile, value)) {
        ZE_LOG_WARNING(trackerText("ERR_CONFIG_FILE"), wideToUtf8(configPath).c_str());
        return false;
    }
    return absoluteBesideConfig(configPath, value, out);
}

// Works like GetConfigVideoFile for the calibration file, but an unreadable configuration is
// reported as a fatal error instead of a warning.
bool GetConfigCalibrationFile(const std::wstring& configPath, std::wstring& out) {
    out.clear();
    std::wstring value;
    if (!readSectionKey<zecGlobalConfig>(configPath, &zecGlobalConfig::CalibrationFile, value)) {
        ZE_FATAL(true, "CRITICAL ERROR KELVRA", trackerText("ERR_CONFIG_FILE"), wideToUtf8(configPath).c_str());
        return false;
    }
    return absoluteBesideConfig(configPath, value, out);
}

}  // namespace ZE
