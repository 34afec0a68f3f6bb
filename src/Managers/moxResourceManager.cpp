#include "src/Managers/moxResourceManager.h"

#include <OgreArchiveManager.h>
#include <OgreMovableObject.h>
#include <OgreParticleSystemManager.h>
#include <OgreResourceGroupManager.h>

#include <exception>
#include <filesystem>
#include <system_error>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Package/zePackage.h"
#include "Coeur/System/zeFile.h"
#include "src/moxKeywords.h"
#include "src/moxOgreFileSystemW.h"
#include "src/moxPackageArchive.h"

namespace MOX {

const char* const moxcResourceManager::SYSTEM_GROUP = "ZE/SYSTEM";
const char* const moxcResourceManager::SCENARIO_GROUP = "ZE/EKELVRA";
int moxcResourceManager::s_classId = 0;

namespace {

// The folders of the scenario group, exactly as given: this file system tells
// letter case apart, and resolvePath already turned other-case spellings of a
// folder into the folder's own name.
std::set<std::wstring>& registeredFolders() {
    static std::set<std::wstring> folders;
    return folders;
}

// Handed to each Root's archive manager, never removed from it.
zecArchiveFactory& packageArchiveFactory() {
    static zecArchiveFactory factory;
    return factory;
}

// The folder as this machine knows it, links resolved; empty when it cannot be told.
std::string canonicalFolder(const std::wstring& folder) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::canonical(ZE::resolvePath(folder), error);
    return error ? std::string() : canonical.string();
}

// Whether a location of the group holds the file: Ogre's own lookup knows only
// the names it indexed, so an absolute name is put to each location's archive,
// which answers for files inside its folder.
bool isReachable(const std::string& group, const std::string& name) {
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    if (groups.resourceExists(group, name)) return true;
    for (const Ogre::ResourceGroupManager::ResourceLocation& location : groups.getResourceLocationList(group))
        if (location.archive->exists(name)) return true;
    return false;
}

// Adds one location per directory of the zip archive below the inner path,
// from its directory entries and from the folders of its file entries, each
// directory once.
void addZipSubFolders(const std::wstring& archive, const std::string& inner, const std::string& group) {
    std::vector<moxsZipEntry> entries;
    if (!readZipDirectory(archive, entries)) return;
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    const std::string prefix = ZE::wideToUtf8(archive) + '/';
    std::set<std::string> added = {inner};
    for (const moxsZipEntry& entry : entries) {
        const std::string& name = entry.name;
        if (name.size() <= inner.size() || name.compare(0, inner.size(), inner) != 0) continue;
        const size_t slash = name.rfind('/');
        if (slash == std::string::npos || slash == 0) continue;
        const std::string dir = name.substr(0, slash + 1);
        if (added.insert(dir).second) groups.addResourceLocation(prefix + dir, KW_ARCHIVE_TYPE, group, false);
    }
}

// The folder and its sub-folders on disk, depth first; a folder reached again
// through a link is not walked twice.
// A scenario's tree is small; a file named at the top of the disk must not make
// Ogre search (and parse the scripts of) the whole file system.
const size_t kMaxFoldersPerTree = 1000;

void addFolderTree(const std::wstring& folder, const std::string& group, std::set<std::string>& walked) {
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(ZE::wideToUtf8(folder), KW_ARCHIVE_TYPE, group,
                                                                   false);
    registeredFolders().insert(folder);

    std::wstring archive, inner;
    if (ZE::splitArchivePath(folder, nullptr, &archive, &inner)) {
        addZipSubFolders(archive, ZE::wideToUtf8(inner), group);
        return;
    }
    const std::string canonical = canonicalFolder(folder);
    if (!canonical.empty()) walked.insert(canonical);
    ZE::zecDirectoryParser parser;
    parser.open(&folder, "*");
    int kind = 0;
    std::wstring path;
    while (parser.next(&kind, path, true)) {
        if (kind != ZE::ZE_ENTRY_FOLDER) continue;
        const std::wstring sub = path + L'/';
        if (walked.size() >= kMaxFoldersPerTree) return;
        if (!walked.count(canonicalFolder(sub))) addFolderTree(sub, group, walked);
    }
}

}  // namespace

moxcResourceManager::moxcResourceManager(moxcContext* context) : moxcBaseManager(context) {}

moxcResourceManager::~moxcResourceManager() = default;

const std::string& moxcResourceManager::getClassName() const { return KW_RESOURCE_MANAGER; }

void moxcResourceManager::initialize(const std::wstring& programFolder) {
    std::wstring base = programFolder;
    while (!base.empty() && (base.back() == L'/' || base.back() == L'\\')) base.pop_back();
    base += L"/resources/";

    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    for (const char* group : {SYSTEM_GROUP, SCENARIO_GROUP})
        if (!groups.resourceGroupExists(group)) groups.createResourceGroup(group, true);
    groups.addResourceLocation(ZE::wideToUtf8(base), moxOgreFileSystemArchiveFactoryW::typeName(), SYSTEM_GROUP,
                               true);
    groups.initialiseResourceGroup(SYSTEM_GROUP);
    groups.initialiseResourceGroup(SCENARIO_GROUP);
    Ogre::ArchiveManager::getSingleton().addArchiveFactory(&packageArchiveFactory());
}

int moxcResourceManager::addScenarioLocation(const std::wstring& path) {
    std::wstring full = path;
    ZE::getFullPath(full);
    try {
        Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
        if (isReachable(SCENARIO_GROUP, ZE::wideToUtf8(full))) return 0;

        if ((ZE::isFile(full) || ZE::splitArchivePath(full, nullptr, nullptr, nullptr)) &&
            !ZE::canReadPackagedFile(full)) {
            ZE_LOG_TRACE("Resource not exploitable, could not be loaded : %s", ZE::wideToUtf8(full).c_str());
            return ZE::ZE_FAILED;
        }

        std::wstring folder = path;
        if (!ZE::getFullFolderPath(folder)) return 0;
        const bool reachable = ZE::isDirectory(folder) || ZE::splitArchivePath(folder, nullptr, nullptr, nullptr);
        if (!reachable) {
            ZE_LOG_TRACE("Resource path error : %s", ZE::wideToUtf8(folder).c_str());
            return 0;
        }
        if (registeredFolders().count(folder)) return 0;

        Ogre::ParticleSystemManager::getSingleton().removeAllTemplates(true);
        groups.clearResourceGroup(SCENARIO_GROUP);
        addLocationTree(folder, SCENARIO_GROUP);
        // Parses the scripts of every location of the group again.
        groups.initialiseResourceGroup(SCENARIO_GROUP);
    } catch (const std::exception&) {
        ZE_LOG_ERROR("Exception on resource group loading ! Consult Ogre information and fix it to solve this issue!");
        return ZE::ZE_FAILED;
    }
    return 0;
}

void moxcResourceManager::addLocationTree(const std::wstring& folder, const std::string& group) {
    std::set<std::string> walked;
    addFolderTree(folder, group, walked);
    if (walked.size() >= kMaxFoldersPerTree) {
        ZE_LOG_WARNING("Resource folder %s holds more than %d folders: the others are not searched",
                       ZE::wideToUtf8(folder).c_str(), static_cast<int>(kMaxFoldersPerTree));
    }
}

int moxcResourceManager::resetScenarioGroup() {
    if (Ogre::ResourceGroupManager* groups = Ogre::ResourceGroupManager::getSingletonPtr()) {
        if (Ogre::ParticleSystemManager* particles = Ogre::ParticleSystemManager::getSingletonPtr())
            particles->removeAllTemplates(true);
        try {
            groups->destroyResourceGroup(SCENARIO_GROUP);
        } catch (const std::exception& exception) {
            ZE_LOG_ERROR("%s", exception.what());
        }
        if (!groups->resourceGroupExists(SCENARIO_GROUP)) groups->createResourceGroup(SCENARIO_GROUP, true);
        groups->initialiseResourceGroup(SCENARIO_GROUP);
    }
    registeredFolders().clear();
    return 0;
}

void moxcResourceManager::unloadUnreferencedResources() {
    if (Ogre::ResourceGroupManager* groups = Ogre::ResourceGroupManager::getSingletonPtr())
        groups->unloadUnreferencedResourcesInGroup(SCENARIO_GROUP, true);
}

const std::set<std::wstring>& moxcResourceManager::getRegisteredFolders() { return registeredFolders(); }

}  // namespace MOX
