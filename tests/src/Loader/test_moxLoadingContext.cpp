// The loading context and the element dispatch of the loader manager:
// deferred elements and their retry, platform blocks, unknown nodes, failed
// elements, through small serializers of the test's own.

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "Coeur/Log/zeXmlText.h"
#include "src/Loader/moxAttributeSyntax.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Loader/moxObjectLoader.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Objects/moxModule.h"
#include "src/Objects/moxObject.h"
#include "src/Objects/moxScene.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace {

using namespace MOX;

// "node": a 3D object, deferred until the object named by the last part of the
// path "after" exists in the scene.
class WaitingSerializer : public moxcObjectSerializer {
public:
    std::string getTypeName() const override { return "node"; }
    int getType() const override { return MOX_CLASS_OBJECT3D; }
    // Returns 0 to let the element load now, or 1 once it has been queued. It is what makes the
    // order of elements matter in these tests.
    int checkDependencies(TiXmlElement* element, moxcLoadingContext* context) override {
        const char* after = attributeText(element, "after");
        moxcScene* scene = getContext()->getCurrentScene();
        // When the context is closing the element must load whatever it names: addPendingLoad
        // takes nothing more then, so deferring would lose it.
        if (context->isClosing() || after == nullptr) {
            return 0;
        }
        const std::string path = after;
        // For "mod:first" the colon is at 3, so the name starts at 4 and is "first". Without a
        // colon rfind gives npos, and npos + 1 wraps to 0, which keeps the whole text.
        if (scene->findObject(path.substr(path.rfind(':') + 1)) != nullptr) {
            return 0;
        }
        // The entry gets the full path, not just its last part, and the platform state and current
        // object of this moment, since the context will have moved on by the time of a retry.
        context->addPendingLoad(after, context->getPlatformTarget(), context->isPlatformMatch(),
                                context->getCurrentObject(), element);
        return 1;
    }
};

// "broken": an object whose element always fails after its children were read.
class FailingSerializer : public moxcObjectSerializer {
public:
    std::string getTypeName() const override { return "broken"; }
    int getType() const override { return MOX_CLASS_OBJECT3D; }
    int finishLoad(TiXmlElement*, moxcLoadingContext*) override { return -3; }
};

// "thrower": an element whose object the engine refuses half-way through.
class ThrowingSerializer : public moxcObjectSerializer {
public:
    std::string getTypeName() const override { return "thrower"; }
    int getType() const override { return MOX_CLASS_OBJECT3D; }
    // Throws where "broken" returns an error code, so the two serializers reach the loader's
    // failure handling by different ways.
    int loadAttributes(TiXmlElement*, moxcLoadingContext*) override {
        throw std::runtime_error("refused by the engine");
    }
};

// The serializers and the listener are members that the loader and the log manager know by
// pointer, so SetUp registers them and TearDown takes them out again before the members are
// destroyed.
class LoadingContext : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, log.result);
        loader = world.context()->getLoaderManager();
        loader->registerObjectSerializer("node", &waiting);
        loader->registerObjectSerializer("broken", &failing);
        loader->registerObjectSerializer("thrower", &throwing);
        ZE::g_logManager->addListener(&loading, loadingLogModule());
        // Unknown nodes are reported at trace level, so this level must be in the mask for the
        // test that looks for them.
        ZE::g_logLevelMask |= ZE::ZE_LOG_TRACE;  // the capture puts the mask back
    }
    void TearDown() override {
        ZE::g_logManager->removeListener(&loading);
        loader->unregisterObjectSerializer("node", &waiting);
        loader->unregisterObjectSerializer("broken", &failing);
        loader->unregisterObjectSerializer("thrower", &throwing);
    }

    // Reads the children of the text's root element into the scene.
    void loadIntoScene(const std::string& xml) {
        // Fatal for this helper only: after a parse error it returns with the context of an
        // earlier call or none.
        ASSERT_TRUE(ZE::parseXmlText(document, xml));
        context.reset(new moxcLoadingContext(loader));
        // Stays pushed after the helper returns, so later calls on the context still have the
        // scene as their current object.
        context->pushObject(world.scene());
        loader->loadChildren(document.RootElement(), context.get());
    }
    bool exists(const char* name) const { return world.scene()->findObject(name) != nullptr; }

    ZE::test::LogCapture log{0xFFFFFFFFu};
    ZE::test::RecordingListener loading;
    test::SceneWorld world;
    moxcLoaderManager* loader = nullptr;
    WaitingSerializer waiting;
    FailingSerializer failing;
    ThrowingSerializer throwing;
    // A member and not a local of loadIntoScene, because pending entries point to its elements
    // after the helper has returned. It is declared before the context, so it is also destroyed
    // after it.
    TiXmlDocument document;
    std::unique_ptr<moxcLoadingContext> context;
};

// The objects load in the reverse of the order written. "first" and "third" are put off; "second"
// loads and releases "first", and "first" then releases "third".
TEST_F(LoadingContext, AnElementWaitsForTheObjectItNamesAndLoadsOnceItExists) {
    loadIntoScene(
        "<root><node name=\"first\" after=\"second\"/><node name=\"third\" after=\"mod:first\"/>"
        "<node name=\"second\"/></root>");
    // second resolves first, whose name occurs in third's awaited path.
    EXPECT_TRUE(exists("first"));
    EXPECT_TRUE(exists("second"));
    EXPECT_TRUE(exists("third"));
    EXPECT_TRUE(context->getPendingLoads().empty());
}

TEST_F(LoadingContext, AnElementDeferredTwiceKeepsOneEntryWithTheNewestName) {
    loadIntoScene("<root><node name=\"a\" after=\"x\"/></root>");
    TiXmlElement* element = document.RootElement()->FirstChildElement();
    // The same element again under another name: the entry must be replaced, not doubled, or the
    // element would be loaded twice.
    context->addPendingLoad("y", "", false, world.scene(), element);
    ASSERT_EQ(1u, context->getPendingLoads().size());
    EXPECT_EQ("y", context->getPendingLoads().front().awaitedName);
    // The element still says after="x". With "x" in the scene, a retry that asks checkDependencies
    // again gets 0 and does not put it off once more.
    world.scene()->createObject(MOX_CLASS_OBJECT3D)->setName("x");
    context->resolvePendingLoads("x");  // no longer what it waits for
    EXPECT_FALSE(exists("a"));
    context->resolvePendingLoads("y");
    EXPECT_TRUE(exists("a"));
}

TEST_F(LoadingContext, FlushingLoadsWhatStillWaitsAndStopsDeferring) {
    loadIntoScene("<root><node name=\"lonely\" after=\"nobody\"/></root>");
    EXPECT_FALSE(exists("lonely"));
    // Nothing called "nobody" will ever appear. The flush closes the context, and
    // checkDependencies then lets the element through.
    context->flushPendingLoads();
    EXPECT_TRUE(context->isClosing());
    EXPECT_TRUE(exists("lonely"));
    EXPECT_TRUE(context->getPendingLoads().empty());
    context->addPendingLoad("nobody", "", false, world.scene(), document.RootElement());
    EXPECT_TRUE(context->getPendingLoads().empty());
}

// "inner" is waiting inside "bad" when "bad" fails and is deleted. "later" loads afterwards, and
// must not set off a retry whose parent no longer exists.
TEST_F(LoadingContext, AFailedElementIsLoggedAndDeletedWithTheElementsThatWaitedInIt) {
    loadIntoScene(
        "<root><broken name=\"bad\"><node name=\"inner\" after=\"later\"/></broken>"
        "<node name=\"later\"/></root>");
    EXPECT_FALSE(exists("bad"));
    EXPECT_FALSE(exists("inner"));  // its parent went: the entry went with it
    EXPECT_TRUE(exists("later"));
    EXPECT_TRUE(context->getPendingLoads().empty());
    EXPECT_EQ(1u, loading.containing(ZE::ZE_LOG_ERROR,
                                     std::string(moxPoolText("ERR_LOADOBJECTFAILED")) + " . Object bad")
                      .size());
}

TEST_F(LoadingContext, AFileLoadedIntoAModuleOnItsOwnGivesItsWaitingElementsTheirLastChance) {
    ZE::test::ScopedTempDir temp;
    ZE::test::writeWholeFile(temp.file("part.dpd"), "<kelvra><scene><node name=\"late\" after=\"never\"/></scene></kelvra>");
    auto* module = dynamic_cast<moxcModule*>(world.scene()->createObject(MOX_CLASS_MODULE));
    ASSERT_NE(nullptr, module);
    // The fixture's context takes no part here, so the element must have been given its last try
    // by the time loadScenario returns.
    EXPECT_EQ(0, loader->loadScenario(temp.wfile("part.dpd"), module));
    EXPECT_NE(nullptr, module->findObject("late"));
}

TEST_F(LoadingContext, AnElementTheEngineRefusesEndsAloneAndTheLoadGoesOn) {
    loadIntoScene(
        "<root><thrower name=\"bad\"/><thrower name=\"again\"/>"
        "<node name=\"after\"/></root>");
    EXPECT_TRUE(exists("after"));
    EXPECT_EQ(world.scene(), context->getCurrentObject());  // the stack is as before the element
    // One message for each thrower, so the first exception did not keep the second element from
    // being tried.
    EXPECT_EQ(2u, loading.containing(ZE::ZE_LOG_ERROR, "refused by the engine").size());
    EXPECT_EQ(1u, loading.containing(ZE::ZE_LOG_ERROR, "Object bad").size());
}

// Both spellings of the tag are read, also one inside the other. The target must match exactly, so
// "Windows" is passed over, and a block without a target is skipped with a warning.
TEST_F(LoadingContext, OnlyWindowsBlocksAreRead) {
    loadIntoScene(
        "<root><platform target=\"windows\"><node name=\"win\"/>"
        "<plateform target=\"windows\"><node name=\"nested\"/></plateform></platform>"
        "<platform target=\"Windows\"><node name=\"capital\"/></platform>"
        "<platform target=\"android\"><node name=\"android\"/></platform>"
        "<platform><node name=\"untargeted\"/></platform></root>");
    EXPECT_TRUE(exists("win"));
    EXPECT_TRUE(exists("nested"));
    EXPECT_FALSE(exists("capital"));
    EXPECT_FALSE(exists("android"));
    EXPECT_FALSE(exists("untargeted"));
    EXPECT_EQ(1u, loading.containing(ZE::ZE_LOG_WARNING,
                                     "Load warning : plateform tag defined without OS information")
                      .size());
}

TEST_F(LoadingContext, UnknownNodesAreTracedAndCommentsAreNot) {
    loadIntoScene("<root><!-- quiet --><mystery/>loose text<node name=\"known\"/></root>");
    const auto traced = loading.containing(ZE::ZE_LOG_TRACE, "mystery");
    // The unknown element and the loose text are each traced once, and the "known" node after them
    // still loads.
    EXPECT_EQ(1u, traced.size());
    EXPECT_EQ(1u, loading.containing(ZE::ZE_LOG_TRACE, "loose text").size());
    EXPECT_TRUE(loading.containing("quiet").empty());
    EXPECT_TRUE(exists("known"));
}

// The file name is cut off and the slash kept: from a current folder /work, "sub/scenario.dpd"
// must give /work/sub/.
TEST_F(LoadingContext, TheBaseDirectoryOfARelativeScenarioIsUnderTheCurrentFolder) {
    moxcLoadingContext relative(loader);
    relative.setBaseDirectory(L"sub/scenario.dpd");
    const std::wstring folder = relative.getBaseDirectory();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(L'/', folder.front());
    EXPECT_EQ(L"sub/", folder.substr(folder.size() - 4));
}

}  // namespace
