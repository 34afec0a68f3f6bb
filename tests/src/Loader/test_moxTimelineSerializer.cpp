// The timeline element: scripts found by name or module path and scheduled on
// the timeline of the scene that holds the element, and the elements refused
// with their messages (no time, no script, a name that is no script, a parent
// that is no module).

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Coeur/Log/zeLogManager.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Loader/moxObjectLoader.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Objects/moxModule.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxScript.h"
#include "src/Objects/moxTimeline.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"
#include "tests/src/Loader/moxTestScenarioFiles.h"

namespace MOX {
namespace test {
namespace {

class TimelineSerializerTest : public ScenarioTest<SceneWorld> {
protected:
    void SetUp() override {
        ScenarioTest::SetUp();
        if (HasFatalFailure()) return;
        scene = world->scene();
        timeline = scene->getMainTimeline();
        ASSERT_NE(nullptr, timeline);
    }

    moxcScript* makeScript(moxcModule* module, const std::string& name) {
        auto* script = dynamic_cast<moxcScript*>(module->createObject(MOX_CLASS_SCRIPT));
        if (script != nullptr) script->setName(name);
        return script;
    }
    // Loads the body into the world's scene.
    int load(const std::string& body) { return files->loadIntoScene(scene, body); }
    std::size_t logged(int level, const char* identifier) const {
        return files->loading.containing(level, moxPoolText(identifier)).size();
    }

    moxcScene* scene = nullptr;
    moxcTimeline* timeline = nullptr;
};

TEST_F(TimelineSerializerTest, TwoElementsScheduleTwoScriptsOnTheSceneTimeline) {
    moxcScript* intro = makeScript(scene, "intro");
    auto* extras = dynamic_cast<moxcModule*>(scene->createObject(MOX_CLASS_MODULE));
    ASSERT_NE(nullptr, extras);
    extras->setName("extras");
    moxcScript* outro = makeScript(extras, "outro");
    moxcScript* idle = makeScript(scene, "idle");
    ASSERT_TRUE(intro && outro && idle);

    ASSERT_EQ(0, load("<timeline time=\"1.5\" script=\"intro\"/><timeline time=\"3\" script=\"extras:outro\"/>"));
    EXPECT_TRUE(timeline->hasScript(intro));
    EXPECT_TRUE(timeline->hasScript(outro));
    EXPECT_FALSE(timeline->hasScript(idle));
    // The elements work on the scene's own timeline: no other timeline was made.
    std::vector<moxcObject*> timelines;
    scene->getObjectListByType(timelines, MOX_CLASS_TIMELINE, true, true, true);
    EXPECT_EQ(1u, timelines.size());
    EXPECT_TRUE(files->loading.containing(ZE::ZE_LOG_ERROR, "").empty());
}

TEST_F(TimelineSerializerTest, ElementsWithoutTimeScriptOrValidParentAreRefused) {
    moxcScript* waiting = makeScript(scene, "waiting");
    moxcScript* inside = makeScript(scene, "inside");
    ASSERT_TRUE(waiting && inside);
    scene->createObject(MOX_CLASS_OBJECT3D)->setName("prop");

    const struct {
        const char* element;
        int level;
        const char* identifier;
    } cases[] = {
        {"<timeline script=\"waiting\"/>", ZE::ZE_LOG_INFO, "ERR_LOADTIMELINENOTIME"},
        {"<timeline time=\"2\"/>", ZE::ZE_LOG_ERROR, "ERR_LOADTIMELINENOSCRIPT"},
        {"<timeline time=\"2\" script=\"nothing\"/>", ZE::ZE_LOG_ERROR, "ERR_LOADTIMELINEINVALIDSCRIPT"},
        // An object that is no script is not scheduled either.
        {"<timeline time=\"2\" script=\"prop\"/>", ZE::ZE_LOG_ERROR, "ERR_LOADTIMELINEINVALIDSCRIPT"},
        {"<entity name=\"holder\"><timeline time=\"4\" script=\"inside\"/></entity>", ZE::ZE_LOG_ERROR,
         "ERR_LOADTIMELINEINVALIDPARENT"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.element);
        files->loading.clear();
        EXPECT_EQ(0, load(item.element));
        EXPECT_EQ(1u, files->loading.containing(item.level, "").size()) << "one message, at its level";
        if (std::string(item.identifier) != "ERR_LOADTIMELINEINVALIDSCRIPT") {
            EXPECT_EQ(1u, logged(item.level, item.identifier));
        }
    }
    EXPECT_FALSE(timeline->hasScript(waiting));
    EXPECT_FALSE(timeline->hasScript(inside));
    // The entity itself loaded; only its timeline element was refused.
    EXPECT_NE(nullptr, scene->findObject("holder"));
}

TEST_F(TimelineSerializerTest, UnknownScriptIsNamedInItsMessage) {
    ASSERT_EQ(0, load("<timeline time=\"2\" script=\"extras:missing\"/>"));
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  moxPoolFormat("ERR_LOADTIMELINEINVALIDSCRIPT", "The timeline's script %s does not exist"),
                  "extras:missing");
    const std::vector<std::string> messages = files->loading.containing(ZE::ZE_LOG_ERROR, "");
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(expected, messages[0]);
    EXPECT_NE(std::string::npos, messages[0].find("extras:missing"));
}

TEST_F(TimelineSerializerTest, UpdateSchedulesWithoutReportingAMissingTimeAndNothingOfItIsWritten) {
    moxcScript* later = makeScript(scene, "later");
    ASSERT_NE(nullptr, later);
    moxcObjectSerializer* serializer = files->loader()->getObjectSerializer("timeline");
    ASSERT_NE(nullptr, serializer);
    EXPECT_EQ(MOX_CLASS_TIMELINE, serializer->getType());
    moxcLoadingContext context(files->loader());
    context.pushObject(timeline);
    TiXmlDocument untimed;
    untimed.Parse("<timeline script=\"later\"/>");
    EXPECT_EQ(-8, serializer->updateAttributes(untimed.RootElement(), &context));
    EXPECT_TRUE(files->loading.messages().empty());
    TiXmlDocument timed;
    timed.Parse("<timeline time=\"0.5\" script=\"later\"/>");
    EXPECT_EQ(0, serializer->updateAttributes(timed.RootElement(), &context));
    EXPECT_TRUE(timeline->hasScript(later));

    // Written back: the object attributes only.
    TiXmlElement written("timeline");
    EXPECT_EQ(0, serializer->saveAttributes(&written, &context));
    EXPECT_STREQ(timeline->getName().c_str(), written.Attribute("name"));
    EXPECT_EQ(nullptr, written.Attribute("time"));
    EXPECT_EQ(nullptr, written.Attribute("script"));
    context.popObject();
}

}  // namespace
}  // namespace test
}  // namespace MOX
