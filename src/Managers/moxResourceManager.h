#pragma once

// Where Ogre finds files: the program's own resources in the group "ZE/SYSTEM"
// (a "FileSystemW" folder beside the executable) and every file of the
// scenario in "ZE/EKELVRA" (one "Kelvra ORV Files" location per folder, so
// folders inside zip archives and packed files read like plain folders).
// The resource operations are class-wide and work on Ogre's
// ResourceGroupManager; main thread only.

#include <set>
#include <string>

#include "src/Managers/moxBaseManager.h"

namespace MOX {

class moxcResourceManager : public moxcBaseManager {
public:
    explicit moxcResourceManager(moxcContext* context);
    ~moxcResourceManager() override;

    const std::string& getClassName() const override;  // "RESOURCE MANAGER"
    int getClassID() const override { return s_classId; }

    // Creates both groups, adds programFolder + "/resources/" to "ZE/SYSTEM"
    // and registers the package archive factory with Ogre (once per process).
    static void initialize(const std::wstring& programFolder);

    // Makes the file reachable through "ZE/EKELVRA": 0 when it is (or nothing
    // was to be done), ZE_FAILED when the file cannot be read or the group fails to
    // initialise again.
    static int addScenarioLocation(const std::wstring& path);

    // Adds the folder and each of its sub-folders (on disk or inside a zip
    // archive) as locations of the group, and records the folders.
    static void addLocationTree(const std::wstring& folder, const std::string& group);

    // Empties the scenario group and the folder registries; always 0.
    static int resetScenarioGroup();

    static void unloadUnreferencedResources();

    // The folders recorded by addLocationTree, exactly as given.
    static const std::set<std::wstring>& getRegisteredFolders();

    static const char* const SYSTEM_GROUP;    // "ZE/SYSTEM"
    static const char* const SCENARIO_GROUP;  // "ZE/EKELVRA"

private:
    static int s_classId;
};

}  // namespace MOX
