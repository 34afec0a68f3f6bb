// The project settings elements: render settings read before the window exists
// and on every scenario load, the application's title and icon.

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <string>

#include "Coeur/Log/zeXmlText.h"
#include "src/Loader/moxRenderSettingsSerializer.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"
#include "tests/src/Loader/moxTestScenarioFiles.h"

namespace {

using namespace MOX;

// Checks how the settings elements of a project reach the context, which keeps two copies of the
// render settings. An element read directly, without loading context, fills currentSettings; a
// scenario load fills requestedSettings and then applies them to the current ones. Once the direct
// read has set letAppDecide, each later load of render settings logs the error text kept here and
// still applies its values. The title and icon travel with the same scenario loads, and the last
// test saves the settings and looks at the written elements.
const char* const kForbidden = "Error : modifying render settings dynamically is currently forbidden by Engine!";

class SettingsSerializers : public test::ScenarioTest<test::SceneWorld> {
protected:
    // The scenario text in a file, loaded through the loader manager.
    int loadScenario(const std::string& xml) {
        // The same file is overwritten on each call, so a test can load several scenarios one
        // after another.
        ZE::test::writeWholeFile(files->folder.file("project.dpd"), xml);
        return files->loader()->loadScenario(files->folder.wfile("project.dpd"), nullptr);
    }
    // One "rendering" element read the way the player reads its project file.
    void readInitial(const std::string& attributes) {
        TiXmlDocument document;
        // The assertion returns from this helper alone: after a parse error the test is marked as
        // failed but its body goes on.
        ASSERT_TRUE(ZE::parseXmlText(document, "<rendering " + attributes + "/>"));
        // The null loading context marks the read made before a scenario load; the values then
        // land in currentSettings.
        EXPECT_EQ(0, moxcRenderSettingsSerializer().load(document.RootElement(), nullptr));
    }
};

TEST_F(SettingsSerializers, TheProjectsRenderingElementFillsTheInitialSettings) {
    readInitial("width=\"1024\" height=\"768\" antialiasing=\"4\" fullscreenrefreshrate=\"60\" vsync=\"false\" "
                "fullscreen=\"true\" letAppDecide=\"true\" renderer=\"OpenGL Rendering Subsystem\"");
    const moxcRenderSettings& initial = world->context()->currentSettings();
    EXPECT_EQ(1024, initial.width);
    EXPECT_EQ(768, initial.height);
    EXPECT_EQ(4, initial.antialiasing);
    EXPECT_EQ(60, initial.fullScreenRefreshRate);
    EXPECT_FALSE(initial.vsync);
    EXPECT_TRUE(initial.fullScreen);
    EXPECT_TRUE(initial.letAppDecide);
    EXPECT_EQ("OpenGL Rendering Subsystem", initial.renderer);
    EXPECT_EQ(800, world->context()->requestedSettings().width);  // the other copy is untouched
}

TEST_F(SettingsSerializers, PartialOrMalformedValuesKeepWhatWasThere) {
    // "False" and "1" are not accepted as booleans, so vsync stays true and fullscreen stays
    // false, as they were.
    readInitial("width=\"1024\" vsync=\"False\" fullscreen=\"1\"");
    const moxcRenderSettings& initial = world->context()->currentSettings();
    EXPECT_EQ(800, initial.width);  // a width without height changes neither
    EXPECT_EQ(600, initial.height);
    EXPECT_TRUE(initial.vsync);
    EXPECT_FALSE(initial.fullScreen);
    EXPECT_EQ("Platform Default", initial.renderer);
}

TEST_F(SettingsSerializers, AScenarioLoadFillsTheRequestedSettings) {
    EXPECT_EQ(0, loadScenario("<kelvra><settings><rendering width=\"640\" height=\"480\" letAppDecide=\"true\"/>"
                              "</settings></kelvra>"));
    EXPECT_EQ(640, world->context()->requestedSettings().width);
    EXPECT_EQ(480, world->context()->requestedSettings().height);
    EXPECT_FALSE(world->context()->requestedSettings().letAppDecide);  // not read during a load
    EXPECT_EQ(640, world->context()->currentSettings().width);  // applied
    // As the flag in the scenario was not taken over, this load does not count as a forbidden
    // change.
    EXPECT_TRUE(log.listener.containing(kForbidden).empty());
}

TEST_F(SettingsSerializers, LettingTheApplicationDecideForbidsEveryLoadsChangesButAppliesThem) {
    readInitial("letAppDecide=\"true\"");
    // The flag must outlive the first load. The log collects over both rounds, so the expected
    // count is 1 after the first and 2 after the second.
    for (int load = 1; load <= 2; ++load) {
        EXPECT_EQ(0, loadScenario("<kelvra><settings><rendering width=\"320\" height=\"200\"/></settings></kelvra>"));
        EXPECT_EQ(static_cast<size_t>(load), log.listener.containing(ZE::ZE_LOG_ERROR, kForbidden).size());
    }
    EXPECT_EQ(320, world->context()->currentSettings().width);
}

TEST_F(SettingsSerializers, TheApplicationElementSetsTitleAndIconAndClearsWhatItLacks) {
    EXPECT_EQ(0, loadScenario("<kelvra><settings><application title=\"Demo\" icon=\"icons\\app.ico\"/></settings>"
                              "</kelvra>"));
    EXPECT_EQ("Demo", world->context()->getTitle());
    EXPECT_EQ("icons\\app.ico", world->context()->getIconPath());
    // This element has no title: the one set by the first load must become empty rather than stay
    // "Demo".
    EXPECT_EQ(0, loadScenario("<kelvra><settings><application icon=\"a.ico\"/></settings></kelvra>"));
    EXPECT_EQ("", world->context()->getTitle());
    EXPECT_EQ("a.ico", world->context()->getIconPath());
}

TEST_F(SettingsSerializers, SettingsInsideAnObjectAreIgnored) {
    world->context()->setTitle("before");
    // The settings stand one level too deep, inside the scene. They are passed over without an
    // error, so the load still returns 0.
    EXPECT_EQ(0, loadScenario("<kelvra><scene><settings><application title=\"inside\"/></settings></scene></kelvra>"));
    EXPECT_EQ("before", world->context()->getTitle());
}

TEST_F(SettingsSerializers, WrittenSettingsReadBack) {
    moxcRenderSettings& requested = world->context()->requestedSettings();
    requested.width = 1280;
    requested.height = 720;
    requested.vsync = false;
    requested.renderer = "OpenGL Rendering Subsystem";
    world->context()->setTitle("Saved");
    TiXmlDocument document;
    TiXmlNode* root = document.InsertEndChild(TiXmlElement("kelvra"));
    moxcLoaderManager* loader = files->loader();
    // The loading context handed to save is taken between beginLoading and endLoading, so these
    // calls must enclose it.
    loader->beginLoading();
    ASSERT_EQ(0, loader->getSerializer("settings")->save(root, loader->getLoadingContext()));
    loader->endLoading();
    const TiXmlElement* rendering = root->FirstChildElement("settings")->FirstChildElement("rendering");
    ASSERT_NE(nullptr, rendering);
    EXPECT_STREQ("1280", rendering->Attribute("width"));
    EXPECT_STREQ("false", rendering->Attribute("vsync"));
    EXPECT_STREQ("OpenGL Rendering Subsystem", rendering->Attribute("renderer"));
    EXPECT_STREQ("Saved", root->FirstChildElement("settings")->FirstChildElement("application")->Attribute("title"));
}

}  // namespace
