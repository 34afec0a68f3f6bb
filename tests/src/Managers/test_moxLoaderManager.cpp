// The loader manager: file kinds by extension, scenario files and their
// failures, the scene a scenario needs.

#include <gtest/gtest.h>

#include <string>

#include "src/Loader/moxObjectLoader.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Objects/moxScene.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace {

using MOX::moxcLoaderManager;

// Runs a loader manager taken from a test context and checks its return codes, its log records and
// the scene it leaves current. Real files in a temporary folder go through loadFile or
// loadScenario, while made-up paths go to a recording function registered for their extension. A
// result of -8 means that no loader matched, -1 that a scenario was refused and 0 that it loaded;
// a registered function's own result comes back as it is. The log capture is declared before the
// world, so it is built first and destroyed last.
class LoaderManager : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests use loader without
    // checking it again.
    void SetUp() override {
        ASSERT_EQ(0, log.result);
        loader = world.context()->getLoaderManager();
        ASSERT_NE(nullptr, loader);
    }

    std::wstring writeFile(const std::string& name, const std::string& bytes) {
        ZE::test::writeWholeFile(temp.file(name), bytes);
        return temp.wfile(name);
    }

    ZE::test::LogCapture log;
    ZE::test::ScopedTempDir temp;
    MOX::test::SceneWorld world;
    moxcLoaderManager* loader = nullptr;
};

// The recorder is registered by its bare address and has no object to keep state in, so its
// arguments land in globals. They hold the last call's values and mean something only within the
// test that made the call.
std::wstring g_loadedPath;
MOX::moxcObject** g_loadedData = nullptr;
MOX::moxcModule* g_loadedModule = nullptr;
int recordingLoader(const std::wstring& path, MOX::moxcObject** created, MOX::moxcModule* module) {
    g_loadedPath = path;
    g_loadedData = created;
    g_loadedModule = module;
    // 7 differs from the codes 0, -1 and -8 checked elsewhere, so getting it back proves that this
    // function ran.
    return 7;
}

TEST_F(LoaderManager, FilesGoToTheLoaderOfTheirExactExtension) {
    EXPECT_EQ(-8, loader->loadFile(L"", nullptr, nullptr));
    EXPECT_EQ(-8, loader->loadFile(L"/some/sound.snd", nullptr, nullptr));  // no loader yet

    loader->registerFileLoader(L"snd", &recordingLoader);
    EXPECT_EQ(&recordingLoader, loader->getFileLoader(L"snd"));
    MOX::moxcObject* data = nullptr;
    EXPECT_EQ(7, loader->loadFile(L"/some/sound.snd", &data, world.scene()));
    EXPECT_EQ(L"/some/sound.snd", g_loadedPath);
    EXPECT_EQ(&data, g_loadedData);
    EXPECT_EQ(world.scene(), g_loadedModule);
    // Only "snd" is registered, so "SND" gets the same -8 as before the registration.
    EXPECT_EQ(-8, loader->loadFile(L"/some/sound.SND", nullptr, nullptr));  // case matters
}

TEST_F(LoaderManager, AFileOfAnotherKindGetsASceneToLiveIn) {
    // With the world's scenes gone and a recorder that creates nothing, the scene found afterwards
    // must come from loadFile.
    world.context()->destroyScenes();
    loader->registerFileLoader(L"wav", &recordingLoader);
    EXPECT_EQ(7, loader->loadFile(L"/some/sound.wav", nullptr, nullptr));
    ASSERT_NE(nullptr, world.context()->getCurrentScene());
    EXPECT_EQ("scene_0", world.context()->getCurrentScene()->getName());
}

TEST_F(LoaderManager, AScenarioWithCapitalExtensionIsNoScenario) {
    // The content has the right root, so the -8 rests on the extension alone; a parsing failure
    // would give -1.
    const std::wstring path = writeFile("upper.DPD", "<kelvra/>");
    EXPECT_EQ(-8, loader->loadFile(path, nullptr, nullptr));
}

TEST_F(LoaderManager, AScenarioNeedsAReadableFileValidXmlAndTheKelvraRoot) {
    const std::wstring missing = temp.wfile("missing.dpd");
    EXPECT_EQ(-1, loader->loadFile(missing, nullptr, nullptr));
    EXPECT_EQ(1u, log.listener.containing(ZE::ZE_LOG_ERROR, "moxLoaderManager: error reading " +
                                                                temp.file("missing.dpd") + ".")
                      .size());

    // The XML failures are looked for under the LOADING_INFO module, which gets a listener of its
    // own. It lives on the stack and has to be removed before the test returns.
    ZE::test::RecordingListener loading;
    ZE::g_logManager->addListener(&loading, ZE::g_logManager->addModuleName("LOADING_INFO"));
    // The scene element is never closed, so the closing kelvra tag does not match and the XML is
    // malformed.
    const std::wstring broken = writeFile("broken.dpd", "<kelvra><scene></kelvra>");
    EXPECT_EQ(-1, loader->loadFile(broken, nullptr, nullptr));
    EXPECT_EQ(1u, loading.containing(ZE::ZE_LOG_ERROR, std::string(MOX::moxPoolText("ERR_LOADINVALIDXML")) +
                                                           " : " + temp.file("broken.dpd") + " (")
                      .size());

    // Well-formed and with a scene inside, so only the root's name can cause the refusal. Its
    // version "2" must not be taken over either, which the empty getVersion() below confirms.
    const std::wstring rootless = writeFile("rootless.dpd", "<other version=\"2\"><scene/></other>");
    EXPECT_EQ(-1, loader->loadFile(rootless, nullptr, nullptr));
    EXPECT_EQ(1u, loading.containing(ZE::ZE_LOG_ERROR, std::string(MOX::moxPoolText("ERR_LOADINGNOSCENETAG")) +
                                                           " : " + temp.file("rootless.dpd"))
                      .size());
    EXPECT_EQ("", loader->getVersion());
    ZE::g_logManager->removeListener(&loading);
}

TEST_F(LoaderManager, AScenarioAndAProjectFileLoadIntoAScene) {
    for (const char* name : {"scenario.dpd", "project.ini"}) {
        SCOPED_TRACE(name);
        // Each pass starts without scenes, so a count of 1 cannot include one left by the previous
        // file name.
        world.context()->destroyScenes();
        const std::wstring path =
            writeFile(name, "<?xml version=\"1.0\"?>\n<kelvra version=\"3.10\"><!-- note --><scene/></kelvra>");
        EXPECT_EQ(0, loader->loadFile(path, nullptr, nullptr));
        // The version stays text: read as a number, "3.10" would lose its last digit.
        EXPECT_EQ("3.10", loader->getVersion());
        MOX::moxcScene* scene = world.context()->getCurrentScene();
        ASSERT_NE(nullptr, scene);
        EXPECT_EQ(1, world.context()->getSceneCount());
        EXPECT_EQ(path, scene->getResource());
    }
}

TEST_F(LoaderManager, LoadingIntoAModuleNeedsASceneElement) {
    const std::wstring path = writeFile("noscene.dpd", "<kelvra><camera/></kelvra>");
    // loadScenario is called directly, without the choice by extension. The root is valid here,
    // and only the missing scene element makes it fail; the second file wraps the same camera in a
    // scene and loads.
    EXPECT_EQ(-1, loader->loadScenario(path, world.scene()));
    const std::wstring good = writeFile("withscene.dpd", "<kelvra><scene><camera/></scene></kelvra>");
    EXPECT_EQ(0, loader->loadScenario(good, world.scene()));
}

TEST_F(LoaderManager, SerializersAreKeptByTagAndTold) {
    MOX::moxcObjectSerializer serializer;
    loader->registerObjectSerializer("camera", &serializer);
    EXPECT_EQ(&serializer, loader->getObjectSerializer("camera"));
    EXPECT_EQ(loader, serializer.getLoaderManager());
    EXPECT_EQ(nullptr, loader->getObjectSerializer("Camera"));
    MOX::moxcObjectSerializer replacement;
    // A second registration under a tag replaces the first instead of being refused.
    loader->registerObjectSerializer("camera", &replacement);
    EXPECT_EQ(&replacement, loader->getObjectSerializer("camera"));
}

}  // namespace
