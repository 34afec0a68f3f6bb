// The "videocapture" and "videotexture" elements: their attributes read,
// written and read back, the scene clock that "master" chooses, a texture that
// waits for a capture defined later, and a capture reference that names
// nothing.

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <memory>
#include <string>
#include <vector>

#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Loader/moxObjectLoader.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Managers/moxTimeManager.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxVideoCapture.h"
#include "src/Objects/moxVideoTexture.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"
#include "tests/src/Loader/moxTestScenarioFiles.h"
#include "tests/src/Objects/moxTestVideo.h"

namespace MOX {
namespace test {
namespace {

// Each test writes a scenario as text, has it loaded into a real window and looks its objects up
// by name. saved() goes the other way, from an object to the element its serializer writes, so a
// test can compare the attributes or load them again. The captures read cam0.xml to cam3.xml,
// which SetUp() puts in the scenario's folder before anything is loaded.
class VideoSerializers : public ScenarioTest<WindowWorld> {
protected:
    void SetUp() override {
        ScenarioTest::SetUp();
        // A skip or a fatal failure in the base set-up ends only that function, so it has to be
        // checked here before its members are used.
        if (IsSkipped() || HasFatalFailure()) return;
        service = std::make_unique<PushedCaptureService>();
        // Pushed captures of the same configuration would be refused: each has its own device number.
        for (int device = 0; device < 4; ++device) {
            // Each capture is 8 by 4 pixels; the texture test relies on that width.
            writeCaptureConfig(files->folder.file("cam" + std::to_string(device) + ".xml"),
                               {{"TYPE", std::to_string(kPushedCaptureType)},
                                {"NUM_DRIVER", std::to_string(device)},
                                {"WIDTH", "8"},
                                {"HEIGHT", "4"}});
        }
    }

    moxcScene* loadScenario(const std::string& scenes) { return files->loadScenario(scenes); }
    moxcLoaderManager* loader() const { return files->loader(); }
    // The element the serializer writes for the object.
    TiXmlElement saved(const char* tag, moxcObject* object, bool relative) {
        // The serializer gets no object argument: it works on the one pushed on the context, so a
        // fresh context holding just this object decides what is written.
        moxcLoadingContext context(loader());
        context.pushObject(object);
        TiXmlElement element(tag);
        moxcObjectSerializer* serializer = loader()->getObjectSerializer(tag);
        // A failed save is recorded but does not stop the test, so the caller still receives the
        // element with whatever was written to it.
        EXPECT_EQ(0, relative ? serializer->saveRelativeAttributes(&element, &context)
                              : serializer->saveAttributes(&element, &context));
        return element;
    }
    std::size_t logged(int level, const std::string& text) const { return files->count(level, text); }

    // As a member of the derived fixture it lasts for the whole test and is destroyed before the
    // base fixture's own members.
    std::unique_ptr<PushedCaptureService> service;
};

TEST_F(VideoSerializers, CaptureAttributesAreReadWrittenAndReadBack) {
    // "first" comes ahead of "cam" so that there is a clock to take over, "bare" gives no optional
    // attribute and so shows the defaults, and "lost" names a file that SetUp() does not write.
    moxcScene* scene = loadScenario(
        "<scene>"
        "<videocapture name=\"first\" file=\"cam0.xml\"/>"
        "<videocapture name=\"cam\" file=\"cam1.xml\" master=\"true\" selectdialog=\"false\" compactdialog=\"false\""
        " save=\"true\" autoplay=\"false\" loop=\"true\" speed=\"2.5\"/>"
        "<videocapture name=\"bare\" file=\"cam2.xml\"/>"
        "<videocapture name=\"lost\" file=\"nothing.xml\" speed=\"2.0\"/>"
        "</scene>");
    auto* first = find<moxcVideoCapture>(scene, "first");
    auto* cam = find<moxcVideoCapture>(scene, "cam");
    auto* bare = find<moxcVideoCapture>(scene, "bare");
    auto* lost = find<moxcVideoCapture>(scene, "lost");
    ASSERT_TRUE(first && cam && bare && lost);
    // "master" takes the clock from the capture that opened first.
    EXPECT_TRUE(cam->isMaster());
    EXPECT_FALSE(first->isMaster());
    EXPECT_FALSE(bare->isMaster());
    // A capture whose configuration cannot be read stays, unopened, at the default speed.
    EXPECT_EQ(-1, lost->getCaptureId());
    // The element asks for 2.0, so 1.0 shows that its speed was not applied.
    EXPECT_EQ(1.0, lost->getSpeedFactor());

    struct Expected {
        moxcVideoCapture* capture;
        const char* master;
        const char* loop;
        const char* speed;
        const char* autoplay;
        const char* selectdialog;
        const char* compactdialog;
        const char* save;
    };
    // The values are compared as text: a speed of 2.5 is written with six decimals, "2.500000".
    // The "bare" row holds the defaults, which are written out too rather than omitted.
    const Expected expected[] = {
        {cam, "true", "true", "2.500000", "false", "false", "false", "true"},
        {bare, "false", "false", "1.000000", "true", "true", "true", "false"},
    };
    std::string again;
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.capture->getName());
        for (bool relative : {false, true}) {
            const TiXmlElement element = saved("videocapture", e.capture, relative);
            EXPECT_STREQ(e.capture->getName().c_str(), element.Attribute("name"));
            EXPECT_STREQ(e.master, element.Attribute("master"));
            EXPECT_STREQ(e.loop, element.Attribute("loop"));
            EXPECT_STREQ(e.speed, element.Attribute("speed"));
            EXPECT_STREQ(e.autoplay, element.Attribute("autoplay"));
            EXPECT_STREQ(e.selectdialog, element.Attribute("selectdialog"));
            EXPECT_STREQ(e.compactdialog, element.Attribute("compactdialog"));
            EXPECT_STREQ(e.save, element.Attribute("save"));
            // Fatal, because the next check builds a std::string from this pointer, which must not
            // be null.
            ASSERT_NE(nullptr, element.Attribute("file"));
            EXPECT_EQ(std::string::npos, std::string(element.Attribute("file")).find(files->folder.path()))
                << "written relative to the scenario";
            // Only the first of the two passes is kept. Adding the relative one as well would put
            // each capture into the reloaded scene twice, under the same name and configuration.
            if (!relative) {
                TiXmlPrinter printer;
                element.Accept(&printer);
                again += printer.CStr();
            }
        }
    }
    // The written elements load to the same captures, "cam" the master again.
    world->context()->destroyScenes();
    // The earlier scenes have to be gone by now, since their captures use the same configurations
    // and a second capture of one would be refused. The pointers into the first scene are not used
    // from here on.
    moxcScene* reloaded = loadScenario("<scene>" + again + "</scene>");
    auto* cam2 = find<moxcVideoCapture>(reloaded, "cam");
    auto* bare2 = find<moxcVideoCapture>(reloaded, "bare");
    ASSERT_TRUE(cam2 && bare2);
    EXPECT_TRUE(cam2->isMaster());
    EXPECT_TRUE(cam2->getLoop());
    EXPECT_EQ(2.5, cam2->getSpeedFactor());
    EXPECT_FALSE(cam2->getAutoplay());
    EXPECT_FALSE(cam2->getSelectDialog());
    EXPECT_FALSE(cam2->getCompactDialog());
    EXPECT_TRUE(cam2->getSave());
    EXPECT_FALSE(bare2->isMaster());
    EXPECT_TRUE(bare2->getAutoplay());
    // An id other than -1 also shows that the relative file name written earlier leads back to the
    // configuration.
    EXPECT_NE(-1, bare2->getCaptureId());
}

TEST_F(VideoSerializers, TheLastMasterCaptureReadIsTheClock) {
    moxcScene* scene = loadScenario(
        "<scene><videocapture name=\"a\" file=\"cam0.xml\" master=\"true\"/>"
        "<videocapture name=\"b\" file=\"cam1.xml\" master=\"true\"/></scene>");
    auto* b = find<moxcVideoCapture>(scene, "b");
    ASSERT_NE(nullptr, b);
    // The time manager knows its master by capture id, so ids are compared here, not pointers.
    EXPECT_EQ(b->getCaptureId(), scene->getTimeManager()->getMasterVideo());
}

TEST_F(VideoSerializers, ATextureWaitsForItsCaptureAndWritesItsPath) {
    // Both textures stand before their captures, and "nested" reaches into a module by a path with
    // a colon, so neither reference can be resolved when its element is read.
    moxcScene* scene = loadScenario(
        "<scene>"
        "<videotexture name=\"early\" videocapture=\"cam\"/>"
        "<videotexture name=\"nested\" videocapture=\"holder:inner\"/>"
        "<videocapture name=\"cam\" file=\"cam0.xml\"/>"
        "<module name=\"holder\"><videocapture name=\"inner\" file=\"cam1.xml\"/></module>"
        "</scene>");
    auto* early = find<moxcVideoTexture>(scene, "early");
    auto* nested = find<moxcVideoTexture>(scene, "nested");
    ASSERT_TRUE(early && nested);
    EXPECT_EQ(scene->findObject("cam"), early->getVideoCapture());
    EXPECT_EQ(scene->findObject("holder:inner"), nested->getVideoCapture());
    // The width of 8 comes from cam0.xml: once bound, the texture has the size of its capture.
    EXPECT_EQ(8u, early->getWidth());
    // Waiting is no failure.
    EXPECT_EQ(0u, logged(ZE::ZE_LOG_ERROR, moxPoolText("ERR_LOADOBJECTFAILED")));
    for (bool relative : {false, true}) {
        EXPECT_STREQ("cam", saved("videotexture", early, relative).Attribute("videocapture"));
        // The whole path is written, not just "inner", so the text finds the same capture when it
        // is read from the scene again.
        EXPECT_STREQ("holder:inner", saved("videotexture", nested, relative).Attribute("videocapture"));
    }
    // Re-applied with a capture that does not exist: refused aloud, the binding stays.
    moxcLoadingContext context(loader());
    // The update applies to the object on the context, so the element needs no name and carries
    // only the attribute to change.
    context.pushObject(early);
    TiXmlElement update("videotexture");
    update.SetAttribute("videocapture", "ghost");
    EXPECT_EQ(-1, loader()->getObjectSerializer("videotexture")->updateAttributes(&update, &context));
    EXPECT_EQ(1u, logged(ZE::ZE_LOG_ERROR,
                         messageOf("ERR_LOADVIDTEXNOCAP", "The video capture %s does not exist", "ghost")));
    EXPECT_EQ(scene->findObject("cam"), early->getVideoCapture());
}

TEST_F(VideoSerializers, ACaptureReferenceThatNamesNoCaptureIsRefusedAloud) {
    // Once the first scene has ended nothing can wait: "eye" is a camera, not
    // a capture, "ghost" is nothing at all, and "later" comes too late.
    moxcScene* scene = loadScenario(
        "<scene><camera name=\"first\"/></scene>"
        "<scene><camera name=\"eye\"/>"
        "<videotexture name=\"wrongkind\" videocapture=\"eye\"/>"
        "<videotexture name=\"dangling\" videocapture=\"ghost\"/>"
        "<videotexture name=\"late\" videocapture=\"later\"/>"
        "<videocapture name=\"later\" file=\"cam0.xml\"/></scene>");
    ASSERT_NE(nullptr, scene);
    // "eye" is in the second scene only, so finding it shows that this is the scene returned and
    // that the name "eye" does exist, as the wrong kind of object.
    ASSERT_NE(nullptr, scene->findObject("eye"));
    for (const char* name : {"eye", "ghost", "later"}) {
        // One message for each name, counted over the whole log: a reference is reported once and
        // not tried again later.
        EXPECT_EQ(1u, logged(ZE::ZE_LOG_ERROR,
                             messageOf("ERR_LOADVIDTEXNOCAP", "The video capture %s does not exist", name)))
            << name;
    }
    for (const char* texture : {"wrongkind", "dangling", "late"}) {
        // A texture whose reference is refused does not stay in the scene, unlike a capture whose
        // configuration cannot be read, which stays unopened.
        EXPECT_EQ(nullptr, scene->findObject(texture)) << texture;
        EXPECT_EQ(1u,
                  logged(ZE::ZE_LOG_ERROR, std::string(moxPoolText("ERR_LOADOBJECTFAILED")) + " . Object " + texture))
            << texture;
    }
    // The capture itself loads; only its place after the texture made the reference fail.
    EXPECT_NE(nullptr, scene->findObject("later"));
}

}  // namespace
}  // namespace test
}  // namespace MOX
