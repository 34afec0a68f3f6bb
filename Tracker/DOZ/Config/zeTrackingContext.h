#pragma once
// The tracker's whole configuration in memory: a configuration manager owning
// the eleven top sections of a tracker configuration file (root "ZE/KelvraDOZ"),
// the tracker's own path variables, and the index of the video capture it reads.
// It opens a file, turns the file names in it into absolute paths, loads every
// target's model and keyframe images, saves, compares and copies configurations.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Coeur/Config/zeConfigManager.h"
#include "Coeur/Config/zePathManager.h"
#include "Tracker/DOZ/Config/zeTrackerFileGuard.h"
#include "Tracker/DOZ/Config/zeTrackerSections.h"

namespace ZE {

class zecTrackingContext : public zecConfigManager {
public:
    // Reasons of the last failed open, ORed (the values as they have always been written).
    enum : int32_t {
        ERROR_KEYFRAME_IMAGE = 1,
        ERROR_MODEL = 4,
        ERROR_EXTENSION = 8,
        ERROR_NO_FILE = 0x16,
        ERROR_PATH = 0x32,
        ERROR_READ = 0x64,
        ERROR_TARGET_TYPE = 0x128,
    };
    static constexpr const char* kRootPath = "ZE/KelvraDOZ";

    zecTrackingContext();
    ~zecTrackingContext() override;

    zecFileInfoConfig* GetFileInfoConfig() const { return m_fileInfo; }
    zecDOZ_ProcessConfig* GetProcessConfig() const { return m_process; }
    zecPathManager* GetPathManager() const { return m_paths; }
    zecSubImageConfig* GetSubImageConfig() const { return m_subImage; }
    zecPreProcessingConfig* GetPreProcessingConfig() const { return m_preProcessing; }
    zecRenderingConfig* GetRenderingConfig() const { return m_rendering; }
    zecGlobalConfig* GetGlobalConfig() const { return m_global; }
    zecAutoCalibrationConfig* GetAutoCalibrationConfig() const { return m_autoCalibration; }
    zecMultiTargetConfig* GetMultiTargetConfig() const { return m_multiTarget; }
    zecFilteringConfig* GetFilteringConfig() const { return m_filtering; }
    zecDOZ_NetworkConfig* GetNetworkConfig() const { return m_network; }

    // Reads the file into the sections, makes its file names absolute and, with
    // the flag set, loads the targets' models and keyframe images.
    bool OpenConfigFile(const std::wstring& path, bool loadTargets);
    // Writes the configuration with its file names relative and, with the flag
    // set, the keyframe images.
    bool SaveConfigFile(const std::wstring& path, bool keyframeImages);
    // Every section and the process-wide camera back to their defaults, no file.
    void Reset();
    bool IsEqual(const zecTrackingContext& other) const;
    // The sections copied; file path, flags and capture index stay.
    void Assign(const zecTrackingContext& other);

    // Takes the target over: its index, or -1 (the caller keeps it) when its
    // keyframes were taken with another camera or the list refuses it.
    int32_t AddTarget(zecTargetConfig* target);
    bool LoadTargetModel(int32_t index);
    bool LoadTargets();
    bool LoadKeyframeImages(const std::wstring& folder);
    bool SaveKeyframeImages(const std::wstring& folder);

    // Rewrites a file name under a path variable: make absolute or make relative.
    using PathOperation = bool (*)(const zecPathManager& paths, std::wstring& path, const std::string& variable);
    static bool MakeAbsolute(const zecPathManager& paths, std::wstring& path, const std::string& variable);
    static bool MakeRelative(const zecPathManager& paths, std::wstring& path, const std::string& variable);
    bool ResolveFilePaths(PathOperation operation);

    int32_t GetErrorFlags() const { return m_errorFlags; }
    const std::wstring& GetFilePath() const { return m_filePath; }
    // The folders files of the configuration may lie in: the configuration's
    // folder tree and the tracker's data folder.
    const zecTrackerFileGuard& GetFileGuard() const { return m_guard; }
    // The folders files named by commands may lie in: the configuration's
    // folder, the folders its path variables resolve to (once a file gave the
    // base folder), and the tracker's data folder of the process.
    std::vector<std::wstring> GetDataFolders() const;

    // The tracker's data folder of the process (the program's folder unless set).
    static void SetTrackerDataFolder(const std::wstring& folder);
    static std::wstring GetTrackerDataFolder();

    int32_t captureIndex = 0;

private:
    template <typename Section>
    Section* addTopSection(Section* section);
    // The sections and the file path, not the process-wide camera.
    void resetAll();
    void updateGuard();
    // Whether every file name made absolute lies where configuration files may.
    bool filePathsAllowed() const;
    // Counts and sizes that later steps allocate by, checked against their bounds.
    bool countsValid() const;
    bool readFile(const std::wstring& path);

    int32_t m_errorFlags = 0;
    std::wstring m_filePath;
    zecTrackerFileGuard m_guard;
    zecFileInfoConfig* m_fileInfo;
    zecDOZ_ProcessConfig* m_process;
    zecPathManager* m_paths;
    zecSubImageConfig* m_subImage;
    zecPreProcessingConfig* m_preProcessing;
    zecRenderingConfig* m_rendering;
    zecGlobalConfig* m_global;
    zecAutoCalibrationConfig* m_autoCalibration;
    zecMultiTargetConfig* m_multiTarget;
    zecFilteringConfig* m_filtering;
    zecDOZ_NetworkConfig* m_network;
};

// The parameters of the process-wide CAMERABASE section (defaults without one).
zesCameraBaseParameters cameraBaseParameters();
// The tracker's PATH section: "ZEPATH_BASEPATH" and its nine data folders.
std::unique_ptr<zecPathManager> createTrackerPathManager();
// "VideoCapFile" of a configuration file, absolute (the file itself when the key
// is empty); empty and false when the file cannot be read or the name is refused.
bool GetConfigVideoFile(const std::wstring& configPath, std::wstring& out);
// "CalibrationFile" the same way; a file that cannot be read is a fatal error.
bool GetConfigCalibrationFile(const std::wstring& configPath, std::wstring& out);

}  // namespace ZE
