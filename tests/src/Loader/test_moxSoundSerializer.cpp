// The "sound" element and the ".wav" and ".ogg" file loaders, read through the
// loader manager from scenario files beside sound files made by sox and played
// through OpenAL's wave back-end: the attributes applied, absent ones left as
// they are, the position relative to the parent, a broken file that leaves the
// sound standing, and the element written back and read again.

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <chrono>
#include <string>

#include "Coeur/Base/zeString.h"
#include "Coeur/Sound/zeALSound.h"
#include "Coeur/Sound/zeALSoundRenderer.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Objects/moxMovableSound.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxSound.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"
#include "support/zeSoundTestSupport.h"
#include "support/zeTestSupport.h"
#include "tests/src/Loader/moxTestScenarioFiles.h"

namespace MOX {
namespace test {
namespace {

class SoundSerializerTest : public ScenarioTest<SceneWorld> {
protected:
    void SetUp() override {
        ScenarioTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(ZE::g_soundRenderer, nullptr);
        ASSERT_TRUE(ZE::g_soundRenderer->isInitialized()) << "the wave back-end of " << ZE::test::mixPath();
        ZE::test::runCommand("sox -n -r 44100 -c 1 -b 16 " + ZE::test::shellQuote(files->folder.file("beep.wav")) +
                             " synth 0.3 sine 1000 && sox -n -r 22050 -c 1 " +
                             ZE::test::shellQuote(files->folder.file("hum.ogg")) + " synth 0.3 sine 220");
        ZE::test::writeWholeFile(files->folder.file("broken.wav"), "RIFF....WAVEjunk");
    }
    moxcSound* soundNamed(const moxcScene* scene, const std::string& name) const {
        return find<moxcSound>(scene, name);
    }
};

TEST_F(SoundSerializerTest, TheElementAppliesItsAttributes) {
    moxcScene* scene = files->loadScene(
        "<object3d name=\"holder\" position=\"{10, 0, 0}\">"
        "<sound name=\"beep\" file=\"beep.wav\" streaming=\"true\" loop=\"true\" spatialize=\"true\" "
        "predefinedfx=\"ECHO\" position=\"{1, 2, 3}\"/></object3d>"
        "<sound name=\"plain\" file=\"hum.ogg\" loop=\"maybe\"/>"
        "<sound name=\"broken\" file=\"broken.wav\" predefinedfx=\"NO_SUCH_EFFECT\"/>");
    moxcSound* beep = soundNamed(scene, "beep");
    ASSERT_NE(nullptr, beep);
    ASSERT_NE(nullptr, beep->getSource());
    EXPECT_TRUE(beep->getStreaming());
    EXPECT_TRUE(beep->getLoop());
    EXPECT_TRUE(beep->getSpatialize());
    EXPECT_EQ("ECHO", beep->getPredefinedFx());
    EXPECT_EQ(Ogre::Vector3(11, 2, 3), beep->getPosition(nullptr));
    EXPECT_EQ(1, beep->play());
    EXPECT_TRUE(beep->isPlaying());
    EXPECT_EQ("ZE_SOUND", beep->getSource()->getMovableType());
    EXPECT_TRUE(beep->getSource()->getBoundingBox().isNull());
    EXPECT_EQ(beep->getNode(), beep->getSource()->getParentSceneNode());

    moxcSound* plain = soundNamed(scene, "plain");
    ASSERT_NE(nullptr, plain);
    EXPECT_FALSE(plain->getLoop()) << "an invalid bool changes nothing";
    EXPECT_FALSE(plain->getStreaming());
    EXPECT_FALSE(plain->getSpatialize());
    EXPECT_EQ(0, plain->preload());
    EXPECT_EQ(22050, plain->getSource()->getBufferFrequency());

    moxcSound* broken = soundNamed(scene, "broken");
    ASSERT_NE(nullptr, broken) << "a sound whose file cannot be read still stands";
    EXPECT_EQ(-1, broken->preload());
    EXPECT_EQ(0, broken->play());
    EXPECT_EQ("", broken->getPredefinedFx());
}

TEST_F(SoundSerializerTest, SoundFilesLoadAsSoundObjects) {
    moxcObject* created = nullptr;
    ASSERT_EQ(0, files->loader()->loadFile(files->folder.wfile("hum.ogg"), &created, world->scene()));
    auto* sound = dynamic_cast<moxcSound*>(created);
    ASSERT_NE(nullptr, sound);
    EXPECT_EQ(world->scene(), sound->getOwner());
    EXPECT_EQ(files->folder.wfile("hum.ogg"), sound->getResource());
    EXPECT_EQ(1, sound->play());
    const int before = ZE::g_soundRenderer->getSoundCount();
    world->scene()->deleteObject(sound, true);
    EXPECT_EQ(before - 1, ZE::g_soundRenderer->getSoundCount()) << "the source leaves the renderer with its object";
}

TEST_F(SoundSerializerTest, WrittenAndReadBack) {
    moxcScene* scene =
        files->loadScene("<sound name=\"beep\" file=\"beep.wav\" loop=\"true\" predefinedfx=\"CHORUS\"/>");
    moxcSound* beep = soundNamed(scene, "beep");
    ASSERT_NE(nullptr, beep);
    TiXmlDocument document;
    {
        moxcLoadingContext context(files->loader());
        context.saveObject(&document, beep);
    }
    const TiXmlElement* element = document.RootElement();
    ASSERT_NE(nullptr, element);
    EXPECT_STREQ("sound", element->Value());
    EXPECT_STREQ("true", element->Attribute("loop"));
    EXPECT_STREQ("false", element->Attribute("spatialize"));
    EXPECT_STREQ("CHORUS", element->Attribute("predefinedfx"));
    EXPECT_STREQ("false", element->Attribute("streaming"));
    EXPECT_EQ(nullptr, element->Attribute("capture"));

    TiXmlPrinter printer;
    document.Accept(&printer);
    std::string again = printer.CStr();
    moxcScene* reread = files->loadScene(again);
    moxcSound* copy = nullptr;
    std::vector<moxcObject*> sounds;
    reread->getObjectListByType(sounds, MOX_CLASS_SOUND, true, true, true);
    ASSERT_EQ(1u, sounds.size());
    copy = dynamic_cast<moxcSound*>(sounds[0]);
    ASSERT_NE(nullptr, copy);
    EXPECT_TRUE(copy->getLoop());
    EXPECT_EQ("CHORUS", copy->getPredefinedFx());
    EXPECT_EQ(1, copy->play());
}

TEST_F(SoundSerializerTest, ACaptureElementWithoutAFilePlaysTheCaptureDevice) {
    const std::string signal = ZE::test::soxFixture("element_capture.raw", "-r 44100 -c 1 -b 16 -e signed -t raw",
                                                    "synth 10 sine 440 vol 0.5");
    ZE::test::CaptureFeeder feeder(signal);
    moxcScene* scene = files->loadScene(
        "<sound name=\"mic\" capture=\"true\"/>"
        "<sound name=\"beep\" file=\"beep.wav\" capture=\"true\"/>"
        "<sound name=\"off\" capture=\"false\"/>");
    moxcSound* mic = soundNamed(scene, "mic");
    moxcSound* beep = soundNamed(scene, "beep");
    moxcSound* off = soundNamed(scene, "off");
    ASSERT_TRUE(mic && beep && off);
    ASSERT_NE(nullptr, mic->getSource());
    EXPECT_TRUE(mic->getCapture());
    EXPECT_TRUE(mic->getSource()->isCapturing());
    EXPECT_TRUE(mic->getRecording()) << "a capture sound feeds the recording mix";
    EXPECT_FALSE(beep->getCapture()) << "a sound plays a file or the device, not both";
    EXPECT_FALSE(beep->getSource()->isCapturing());
    EXPECT_EQ(nullptr, off->getSource());

    struct Case {
        moxcSound* sound;
        bool recording;
        int result;
        bool recorded;
    } cases[] = {
        {mic, false, 0, false}, {mic, true, 0, true}, {beep, true, -4, false}, {off, true, -7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sound->getName() + (c.recording ? " on" : " off"));
        EXPECT_EQ(c.result, c.sound->setRecording(c.recording));
        EXPECT_EQ(c.recorded, c.sound->getRecording());
    }

    EXPECT_EQ(1, mic->play());
    // A sine of amplitude 0.5 measures about 0.49.
    EXPECT_TRUE(ZE::test::waitUntil([&] { return mic->getAmplitude() > 0.4; }, std::chrono::seconds(10)));
    EXPECT_EQ(0.0, beep->getAmplitude());

    TiXmlDocument document;
    {
        moxcLoadingContext context(files->loader());
        context.saveObject(&document, mic);
    }
    const TiXmlElement* element = document.RootElement();
    ASSERT_NE(nullptr, element);
    EXPECT_STREQ("true", element->Attribute("capture"));
    EXPECT_EQ(nullptr, element->Attribute("file"));
    EXPECT_EQ(nullptr, element->Attribute("streaming"));

    EXPECT_EQ(0, mic->setCapture(false));
    EXPECT_FALSE(mic->getSource()->isCapturing());
    EXPECT_FALSE(mic->getRecording());
    EXPECT_EQ(-7, off->setCapture(false));
}

TEST_F(SoundSerializerTest, ACaptureThatDoesNotOpenFailsTheElement) {
    ZE::test::LogCapture log;
    moxcScene* scene = files->loadScene("<sound name=\"deaf\" capture=\"true\"/><sound name=\"beep\" file=\"beep.wav\"/>");
    EXPECT_EQ(nullptr, soundNamed(scene, "deaf")) << "no capture device: the element fails";
    EXPECT_NE(nullptr, soundNamed(scene, "beep"));
    EXPECT_EQ(1u, log.listener.containing("Failed to open capture sound : deaf").size());
    moxcSound* beep = soundNamed(scene, "beep");
    ASSERT_NE(nullptr, beep);
    EXPECT_EQ(-1, beep->setCapture(true));
    EXPECT_EQ(nullptr, beep->getSource()) << "the failed capture takes the file's source away";
    EXPECT_EQ(-7, beep->play());
    // The dropped sound left the scene's events with it.
    scene->play();
    scene->stop();
}

}  // namespace
}  // namespace test
}  // namespace MOX
