// The resource manager: the system group beside the program, the scenario
// group that grows one folder tree at a time, zip folders, the folder registry
// and the reset between scenarios.

#include <gtest/gtest.h>

#include <filesystem>

#include <OgreMovableObject.h>
#include <OgreParticleSystemManager.h>
#include <OgreResourceGroupManager.h>

#include <set>
#include <string>
#include <vector>

#include "Coeur/Base/zeString.h"
#include "src/Managers/moxResourceManager.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"
#include "../moxTestOgreRoot.h"

namespace {

using MOX::moxcResourceManager;
using namespace MOX::test;

// Checks how scenario paths turn into Ogre resource locations, against real folders and zips in a
// temporary directory. A path given to addScenarioLocation brings in the folder that holds it and
// the folders below, as separate locations of this group, and a registry remembers which folders
// are known. Adding a new folder re-initialises the group and parses its scripts again, while a
// known one changes nothing. The group and the registry are reached through static calls and
// outlast a single test, so initialize comes first and resetScenarioGroup last.
const char kScenarioGroup[] = "ZE/EKELVRA";

// The manager takes wide paths, while the tests and Ogre's archive names use UTF-8.
std::wstring wide(const std::string& path) { return ZE::utf8ToWide(path); }

// Besides collecting the names in Ogre's order, this checks that each location is of the scenario
// archive type and not recursive. A subfolder is therefore found only through a location of its
// own.
std::vector<std::string> locations(const char* group) {
    std::vector<std::string> names;
    for (const auto& location : Ogre::ResourceGroupManager::getSingleton().getResourceLocationList(group)) {
        EXPECT_EQ("Kelvra ORV Files", location.archive->getType());
        EXPECT_FALSE(location.recursive);
        names.push_back(location.archive->getName());
    }
    return names;
}

std::set<std::wstring> registered() { return moxcResourceManager::getRegisteredFolders(); }

bool hasTemplate(const char* name) { return Ogre::ParticleSystemManager::getSingleton().getTemplate(name) != nullptr; }

// The text goes to the shell as it is, so callers quote each path and may pass several. A failed
// assertion leaves only this helper, not the calling test.
void makeFolders(const std::string& paths) { ASSERT_EQ(0, runCommand("mkdir -p " + paths).exitCode); }

// A program folder with its resources, Ogre's root, the manager initialised,
// and the log recording trace records too.
class ResourceManager : public ZE::test::LoggedTest {
protected:
    // The files are written before initialize, so they exist when the system group is set up. The
    // trace bit is needed because some of the records checked below are logged at trace level
    // only.
    void SetUp() override {
        LoggedTest::SetUp();
        ZE::g_logLevelMask |= ZE::ZE_LOG_TRACE;
        makeFolders(shellQuote(temp.file("program/resources/fonts")));
        writeWholeFile(temp.file("program/resources/system.txt"), "system");
        writeWholeFile(temp.file("program/resources/fonts/\xc3\xa9t\xc3\xa9.txt"), "summer");
        moxcResourceManager::initialize(wide(temp.file("program/")));
    }
    // Runs before the members are destroyed, so Ogre's root still exists while the group is
    // emptied and the next test starts with an empty registry.
    void TearDown() override { EXPECT_EQ(0, moxcResourceManager::resetScenarioGroup()); }

    // An empty name gives the scenario folder with its trailing slash, the form in which locations
    // and registry entries are compared.
    std::string scenario(const std::string& name) const { return temp.file("scen/" + name); }
    // Opens by bare file name, so a success shows that the file's own folder is a location. Ogre
    // throws FileNotFoundException when no location has it.
    std::string readScenarioFile(const std::string& name) const {
        return readAll(Ogre::ResourceGroupManager::getSingleton().openResource(name, kScenarioGroup));
    }

    // Declared before the Ogre root, so the folder is removed only after the root is gone.
    ScopedTempDir temp;
    MOX::test::OgreResourceRoot ogre;
};

TEST_F(ResourceManager, SystemGroupReadsTheProgramResources) {
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    EXPECT_EQ("system", readAll(groups.openResource("system.txt", "ZE/SYSTEM")));
    // Unlike in the scenario group, a file in a subfolder is addressed by its path relative to the
    // single system location. The accented name also checks UTF-8 file names.
    EXPECT_EQ("summer", readAll(groups.openResource("fonts/\xc3\xa9t\xc3\xa9.txt", "ZE/SYSTEM")));
    const auto& system = groups.getResourceLocationList("ZE/SYSTEM");
    ASSERT_EQ(1u, system.size());
    EXPECT_EQ("FileSystemW", system.front().archive->getType());
    EXPECT_EQ(temp.file("program/resources/"), system.front().archive->getName());
    EXPECT_TRUE(groups.resourceGroupExists(kScenarioGroup));
    // initialize creates the scenario group but gives it no location yet.
    EXPECT_TRUE(locations(kScenarioGroup).empty());

    moxcResourceManager manager(nullptr);
    EXPECT_EQ("RESOURCE MANAGER", manager.getClassName());
    EXPECT_EQ(0, manager.getClassID());
}

TEST_F(ResourceManager, AddsAFolderTreeOnceAndLeavesKnownFoldersAlone) {
    makeFolders(shellQuote(scenario("maps/deep")));
    writeWholeFile(scenario("tex.png"), "png");
    writeWholeFile(scenario("maps/a.txt"), "a");
    writeWholeFile(scenario("maps/deep/b.txt"), "b");
    // A link back up the tree is not walked again.
    ASSERT_EQ(0, runCommand("ln -s ../.. " + shellQuote(scenario("maps/deep/up"))).exitCode);

    EXPECT_EQ(0, moxcResourceManager::addScenarioLocation(wide(scenario("tex.png"))));
    // Parents come before their children, and the vector comparison checks that order too. The
    // link leads from maps/deep back to the scenario folder and adds no fourth entry.
    const std::vector<std::string> tree = {scenario(""), scenario("maps/"), scenario("maps/deep/")};
    EXPECT_EQ(tree, locations(kScenarioGroup));
    EXPECT_EQ((std::set<std::wstring>{wide(scenario("")), wide(scenario("maps/")), wide(scenario("maps/deep/"))}),
              registered());
    EXPECT_EQ("b", readScenarioFile("b.txt"));

    // A template made now disappears with the next re-initialisation only.
    Ogre::ParticleSystemManager::getSingleton().createTemplate("Probe", kScenarioGroup);
    // The last path differs from the real one by a drive letter, backslashes and capitals. Taken
    // literally, it would name no folder on this machine.
    const std::string known[] = {
        scenario("maps/a.txt"),         // Ogre already finds it
        scenario("maps/missing.txt"),   // its folder is registered
        "C:" + temp.file("SCEN\\TEX.PNG"),  // the same file, written on Windows
    };
    for (const std::string& path : known) EXPECT_EQ(0, moxcResourceManager::addScenarioLocation(wide(path))) << path;
    // A surviving Probe proves that none of the three calls re-initialised the group.
    EXPECT_TRUE(hasTemplate("Probe"));
    EXPECT_EQ(tree, locations(kScenarioGroup));
    EXPECT_TRUE(log.listener.containing("Resource path error").empty());
}

TEST_F(ResourceManager, WindowsSpellingRegistersTheFolderOfThisMachine) {
    makeFolders(shellQuote(scenario("")));
    writeWholeFile(scenario("tex.png"), "png");
    // Here the folder is not known yet, so the Windows spelling itself has to lead to the real
    // one. The registry must then hold the lower-case name from the disk, not the spelling that
    // was passed in.
    std::string windows = "D:" + temp.file("Scen/Tex.PNG");
    std::replace(windows.begin(), windows.end(), '/', '\\');
    EXPECT_EQ(0, moxcResourceManager::addScenarioLocation(wide(windows)));
    EXPECT_EQ(std::set<std::wstring>{wide(scenario(""))}, registered());
    EXPECT_EQ("png", readScenarioFile("tex.png"));
}

TEST_F(ResourceManager, EachNewFolderParsesTheScriptsOfTheWholeGroupAgain) {
    makeFolders(shellQuote(temp.file("one")) + " " + shellQuote(temp.file("two")));
    writeWholeFile(temp.file("one/one.particle"), "particle_system Test/One\n{\n    quota 10\n}\n");
    writeWholeFile(temp.file("two/two.particle"), "particle_system Test/Two\n{\n    quota 20\n}\n");

    EXPECT_EQ(0, moxcResourceManager::addScenarioLocation(wide(temp.file("one/one.particle"))));
    EXPECT_TRUE(hasTemplate("Test/One"));
    // No script defines Probe, so parsing cannot bring it back. After the second folder is added,
    // Test/One and Test/Two exist because their scripts were read again, and Probe is gone.
    Ogre::ParticleSystemManager::getSingleton().createTemplate("Probe", kScenarioGroup);
    EXPECT_EQ(0, moxcResourceManager::addScenarioLocation(wide(temp.file("two/two.particle"))));
    EXPECT_TRUE(hasTemplate("Test/One"));
    EXPECT_TRUE(hasTemplate("Test/Two"));
    EXPECT_FALSE(hasTemplate("Probe"));
}

TEST_F(ResourceManager, ScriptErrorWhileReinitialisingIsAFailure) {
    makeFolders(shellQuote(scenario("")));
    // Two scripts define the same template: Ogre refuses the second.
    writeWholeFile(scenario("a.particle"), "particle_system Test/Twice\n{\n}\n");
    writeWholeFile(scenario("b.particle"), "particle_system Test/Twice\n{\n}\n");
    // The file passed in exists and is readable; the -1 comes from parsing the group's scripts,
    // and is logged once.
    EXPECT_EQ(-1, moxcResourceManager::addScenarioLocation(wide(scenario("a.particle"))));
    EXPECT_EQ(1u, log.listener
                      .containing(ZE::ZE_LOG_ERROR, "Exception on resource group loading ! Consult Ogre information "
                                                    "and fix it to solve this issue!")
                      .size());
}

TEST_F(ResourceManager, AHugeFolderTreeIsSearchedOnlyInPart) {
    // 1,200 folders under the scenario's: a file at the top of a disk looks the same.
    for (int outer = 0; outer < 40; ++outer)
        for (int inner = 0; inner < 30; ++inner)
            std::filesystem::create_directories(scenario(std::to_string(outer) + "/" + std::to_string(inner)));
    writeWholeFile(scenario("top.mesh"), "mesh");
    EXPECT_EQ(0, moxcResourceManager::addScenarioLocation(wide(scenario("top.mesh"))));
    // With the scenario folder and the 40 outer ones the tree has 1 + 40 + 1,200 = 1,241 folders,
    // of which 1,000 are registered. Reaching the limit gives one warning and still returns 0.
    EXPECT_EQ(1000u, registered().size());
    EXPECT_EQ(1u, log.listener.containing(ZE::ZE_LOG_WARNING, "holds more than 1000 folders").size());
}

TEST_F(ResourceManager, MissingFilesAndUnreadableFiles) {
    makeFolders(shellQuote(scenario("")));
    // A missing file in an existing folder: the folder is added, Ogre fails later.
    EXPECT_EQ(0, moxcResourceManager::addScenarioLocation(wide(scenario("missing.png"))));
    EXPECT_EQ(std::set<std::wstring>{wide(scenario(""))}, registered());

    // A missing folder: logged, nothing added, still 0.
    EXPECT_EQ(0, moxcResourceManager::addScenarioLocation(wide(temp.file("nowhere/x.png"))));
    // The record names the folder that was looked for, not the file.
    EXPECT_EQ(1u, log.listener.containing(ZE::ZE_LOG_TRACE, "Resource path error : " + temp.file("nowhere/")).size());

    // An existing entry that cannot be read whole: refused.
    const std::string liar = temp.file("liar.zip");
    writeWholeFile(temp.file("x.txt"), "some bytes");
    // The path below runs through the archive as if it were a folder, down to its entry
    // scen/x.txt.
    ASSERT_EQ(0, writeLyingZip(liar, "scen/x.txt", temp.file("x.txt")));
    EXPECT_EQ(-1, moxcResourceManager::addScenarioLocation(wide(liar + "/scen/x.txt")));
    EXPECT_EQ(1u, log.listener
                      .containing(ZE::ZE_LOG_TRACE, "Resource not exploitable, could not be loaded : " + liar +
                                                        "/scen/x.txt")
                      .size());
    // The refused zip folder leaves no entry behind; only the folder from the first call is
    // registered.
    EXPECT_EQ(std::set<std::wstring>{wide(scenario(""))}, registered());
}

// data.zip, entries in this order: scen/scene.dpd, scen/maps/ (a directory
// entry), scen/maps/a.png, scen/meshes/deep/m.mesh (no directory entries),
// other/x.txt, scen/maps/c.png, top.dpd.
class ZipScenario : public ResourceManager {
protected:
    // The base set-up comes first because it initialises the manager these tests call.
    void SetUp() override {
        ResourceManager::SetUp();
        zip = temp.file("data.zip");
        // Names ending in a slash become empty directory entries. Other entries contain their own
        // name, so a test can tell which one it has read.
        const std::string script =
            "import sys, zipfile\n"
            "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
            "    for name in ['scen/scene.dpd', 'scen/maps/', 'scen/maps/a.png', 'scen/meshes/deep/m.mesh',\n"
            "                 'other/x.txt', 'scen/maps/c.png', 'top.dpd']:\n"
            "        z.writestr(name, '' if name.endswith('/') else 'bytes of ' + name)\n";
        writeWholeFile(temp.file("make.py"), script);
        ZE::test::CommandResult made =
            runCommand("python3 " + shellQuote(temp.file("make.py")) + " " + shellQuote(zip));
        ASSERT_EQ(0, made.exitCode) << made.output;
    }

    std::string zip;
};

TEST_F(ZipScenario, FolderInsideZipAddsItsSubDirectories) {
    EXPECT_EQ(0, moxcResourceManager::addScenarioLocation(wide(zip + "/scen/scene.dpd")));
    // Directories follow the order in which the archive first mentions them. scen/meshes/deep/ is
    // derived from the path of m.mesh, while scen/meshes/ is absent because it has neither an
    // entry nor a file directly in it.
    EXPECT_EQ((std::vector<std::string>{zip + "/scen/", zip + "/scen/maps/", zip + "/scen/meshes/deep/"}),
              locations(kScenarioGroup));
    // Only the folder itself is recorded.
    EXPECT_EQ(std::set<std::wstring>{wide(zip + "/scen/")}, registered());
    EXPECT_EQ("bytes of scen/meshes/deep/m.mesh", readScenarioFile("m.mesh"));
    EXPECT_EQ("bytes of scen/maps/c.png", readScenarioFile("c.png"));
    // Written on Windows, and known already.
    std::string windows = "C:" + zip + "\\scen\\scene.dpd";
    // The count stays at 3, so the Windows spelling is recognised as the registered zip folder and
    // not added twice.
    EXPECT_EQ(0, moxcResourceManager::addScenarioLocation(wide(windows)));
    EXPECT_EQ(3u, locations(kScenarioGroup).size());
}

TEST_F(ZipScenario, ZipRootAddsEveryDirectory) {
    EXPECT_EQ(0, moxcResourceManager::addScenarioLocation(wide(zip + "/top.dpd")));
    // The root comes first although top.dpd is the last entry, and other/ follows the scen/
    // folders because its file appears after theirs.
    EXPECT_EQ((std::vector<std::string>{zip + "/", zip + "/scen/", zip + "/scen/maps/", zip + "/scen/meshes/deep/",
                                        zip + "/other/"}),
              locations(kScenarioGroup));
    EXPECT_EQ("bytes of other/x.txt", readScenarioFile("x.txt"));
    EXPECT_EQ("bytes of top.dpd", readScenarioFile("top.dpd"));
}

TEST_F(ResourceManager, ResetEmptiesTheScenarioGroup) {
    makeFolders(shellQuote(scenario("")));
    writeWholeFile(scenario("one.particle"), "particle_system Test/One\n{\n}\n");
    ASSERT_EQ(0, moxcResourceManager::addScenarioLocation(wide(scenario("one.particle"))));
    // Confirms that the script was parsed, otherwise the template's absence after the reset would
    // prove nothing.
    ASSERT_TRUE(hasTemplate("Test/One"));

    EXPECT_EQ(0, moxcResourceManager::resetScenarioGroup());
    EXPECT_TRUE(Ogre::ResourceGroupManager::getSingleton().resourceGroupExists(kScenarioGroup));
    EXPECT_TRUE(locations(kScenarioGroup).empty());
    EXPECT_TRUE(registered().empty());
    EXPECT_FALSE(hasTemplate("Test/One"));
    // The exception type matters: the group still exists, and only the file can no longer be
    // found.
    EXPECT_THROW(readScenarioFile("one.particle"), Ogre::FileNotFoundException);

    // The same folder is new again.
    EXPECT_EQ(0, moxcResourceManager::addScenarioLocation(wide(scenario("one.particle"))));
    EXPECT_TRUE(hasTemplate("Test/One"));
    // One location, not two: the reset removed the earlier one before the folder was added again.
    EXPECT_EQ(std::vector<std::string>{scenario("")}, locations(kScenarioGroup));
}

}  // namespace
