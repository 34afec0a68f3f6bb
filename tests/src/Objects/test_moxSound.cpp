// The sound object's movable sound rides on its node: spatialised, a sound on
// the listener's right is louder in the right channel of the mix (OpenAL's wave
// back-end), one on the left in the left, and its source follows the node. A
// deleted sound leaves its scene's events, however it went.

#include <gtest/gtest.h>

#include <OgreSceneNode.h>

#include <chrono>
#include <string>
#include <thread>

#include "Coeur/Base/zeString.h"
#include "Coeur/Sound/zeALSoundRenderer.h"
#include "src/Objects/moxMovableSound.h"
#include "src/Managers/moxEventManager.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxSound.h"
#include "support/moxTestWorld.h"
#include "support/zeSoundTestSupport.h"
#include "tests/src/Objects/moxTestObjects.h"

namespace MOX {
namespace {

TEST(moxSound, AMovableSoundOnTheListenersSideIsLouderInThatChannel) {
    test::SceneWorld world;
    ASSERT_TRUE(ZE::g_soundRenderer != nullptr && ZE::g_soundRenderer->isInitialized())
        << "the wave back-end of " << ZE::test::mixPath();
    const std::string tone = ZE::test::soxFixture("side_tone.wav", "-r 44100 -c 1 -b 16", "synth 3 sine 440");
    struct Case {
        const char* side;
        double x;
        const char* louder;
        const char* quieter;
    } cases[] = {{"right", 5.0, "rms_1", "rms_0"}, {"left", -5.0, "rms_0", "rms_1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        auto* sound = test::createIn<moxcSound>(world.scene(), MOX_CLASS_SOUND);
        ASSERT_NE(nullptr, sound);
        ASSERT_EQ(0, sound->setResource(ZE::utf8ToWide(tone)));
        sound->setSpatialize(true);
        // The object moves; its source follows the node's world position once the scene graph updates.
        sound->setPosition(nullptr, c.x, 0.0, 0.0);
        sound->getNode()->_update(true, false);
        const double* source = sound->getSource()->getPosition();
        EXPECT_DOUBLE_EQ(c.x, source[0]);
        EXPECT_EQ(1, sound->play());
        const double start = ZE::test::mixSecondsWritten();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        const double end = ZE::test::mixSecondsWritten();
        sound->stop();
        const auto mix = ZE::test::analyzeMix(ZE::test::mixPath(), start + 0.2, end - 0.2);
        EXPECT_GT(mix.at(c.louder), 2.0 * mix.at(c.quieter));
        EXPECT_NEAR(mix.at(std::string("freq_") + c.louder[4]), 440.0, 5.0);
        world.scene()->deleteObject(sound, true);
    }
}

// The scene calls no freed sound (the address sanitizer sees it) after the
// sound went while it held a PLAY, a RESET and a PAUSE entry.
TEST(moxSound, ADeletedSoundLeavesItsScenesEvents) {
    test::SceneWorld world;
    moxcScene* scene = world.scene();
    const std::string tone = ZE::test::soxFixture("gone_tone.wav", "-r 44100 -c 1 -b 16", "synth 1 sine 440");
    struct Case {
        const char* how;
        void (*remove)(moxcScene* scene, moxcSound* sound);
    } cases[] = {
        {"a system object the scene's stop purges",
         [](moxcScene* scene, moxcSound* sound) {
             sound->setFlags(sound->getFlags() | MOX_OBJECT_SYSTEM);
             scene->stop();
         }},
        {"deleted by its module", [](moxcScene* scene, moxcSound* sound) { scene->deleteObject(sound, true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        auto* sound = test::createIn<moxcSound>(scene, MOX_CLASS_SOUND);
        ASSERT_NE(nullptr, sound);
        ASSERT_EQ(0, sound->setResource(ZE::utf8ToWide(tone)));
        scene->play();
        ASSERT_EQ(1, sound->play());
        c.remove(scene, sound);
        scene->play();
        scene->pause();
        scene->resume();
        scene->getEventManager()->fireEvent(MOX_SCENE_RESET);
        scene->stop();
    }
}

}  // namespace
}  // namespace MOX
