// Particle effects: a system made from a .particle script changes the pixels
// near its emitter over frames and none far away; the scene's play, pause,
// resume and stop drive the effect, also while another scene is current; a bad
// template, bad emitter and affector indexes and the plain "particles" class.

#include <OgreParticleEmitter.h>
#include <OgreParticleSystem.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Objects/moxParticles.h"
#include "src/Objects/moxScene.h"
#include "src/moxContext.h"
#include "src/Objects/moxTestFountain.h"
#include "support/zeLogCapture.h"
#include "tests/src/Objects/moxTestCameraInWindow.h"

namespace MOX {
namespace test {
namespace {

constexpr std::uint32_t kBlue = 0x0000FF;

// Puts a blue viewport over the window and writes the fountain script to a temporary folder. Tests
// name a template through makeEffect, load it with setResource, then drive it directly or through
// scene events and look at emitters, state or pixels.
class ParticlesTest : public CameraInWindowTest {
protected:
    void SetUp() override {
        CameraInWindowTest::SetUp();
        // Returning here keeps the rest from running without a window when the base SetUp skipped
        // or failed.
        if (IsSkipped() || HasFatalFailure()) return;
        // The script must be on disk before a test passes its path to setResource.
        writeFountainFiles(folder);
        camera->setPosition(nullptr, 0, 1, 8);
        viewport = makeViewport(0, 0, 1, 1, 0);
        viewport->setBackgroundColour(0, 0, 1, 1);
    }
    // Only names the template. The particle system comes from a later setResource, so a caller can
    // still change settings such as setStarted in between.
    moxcParticlesFX* makeEffect(const std::string& templateName) {
        auto* effect = createIn<moxcParticlesFX>(scene, MOX_CLASS_PARTICLESFX);
        effect->setParticlesName(templateName);
        return effect;
    }
    int countNotBlue(int left, int top, int right, int bottom) const {
        int count = 0;
        // Every second column and row is read, a quarter of the pixels: 120000 reads for the whole
        // window instead of 480000.
        for (int y = top; y <= bottom; y += 2)
            for (int x = left; x <= right; x += 2)
                if (world->readPixel(x, y) != kBlue) ++count;
        return count;
    }
    // Renders frames (at most about two seconds) until pixels near the emitter change.
    int renderUntilSparks() {
        int near = 0;
        for (int frame = 0; frame < 100 && near == 0; ++frame) {
            // Particles advance by the time elapsed between frames. Without the wait, a hundred
            // quick frames could pass before the emitter has released anything visible.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            world->renderOneFrame();
            near = countNotBlue(300, 150, 500, 350);
        }
        return near;
    }

    ZE::test::LogCapture log;
    ZE::test::ScopedTempDir folder;
    moxcViewport* viewport = nullptr;
};

TEST_F(ParticlesTest, PlayingEffectChangesPixelsNearItsEmitterOnly) {
    moxcParticlesFX* effect = makeEffect("Test/Fountain");
    ASSERT_EQ(0, effect->setResource(folder.wfile("fountain.particle")));
    ASSERT_NE(nullptr, effect->getOgreSystem());
    EXPECT_FALSE(effect->getOgreSystem()->getEmitter(0)->getEnabled()) << "not playing: emitters off";
    world->renderOneFrame();
    // The baseline: a loaded effect that is not playing leaves the window blue, so pixels that
    // change later come from its particles.
    EXPECT_EQ(0, countNotBlue(0, 0, 799, 599));

    effect->play();
    EXPECT_TRUE(effect->isPlaying());
    EXPECT_GT(renderUntilSparks(), 0);
    // Sparks belong around the middle, so the strips at both sides, columns 0 to 150 and 650 to
    // 799, must stay blue.
    EXPECT_EQ(0, countNotBlue(0, 0, 150, 599));
    EXPECT_EQ(0, countNotBlue(650, 0, 799, 599));
}

TEST_F(ParticlesTest, SceneEventsDriveTheEffect) {
    moxcParticlesFX* still = makeEffect("Test/Fountain");
    moxcParticlesFX* started = makeEffect("Test/Fountain");
    // This flag decides whether the scene's play starts the effect. The other effect keeps the
    // default and stays still through the same events.
    started->setStarted(true);
    ASSERT_EQ(0, still->setResource(folder.wfile("fountain.particle")));
    ASSERT_EQ(0, started->setResource(folder.wfile("fountain.particle")));
    scene->play();
    EXPECT_FALSE(still->isPlaying());
    EXPECT_FALSE(still->getOgreSystem()->getEmitter(0)->getEnabled());
    EXPECT_TRUE(started->isPlaying());
    EXPECT_TRUE(started->getOgreSystem()->getEmitter(0)->getEnabled());

    // A value other than 1 is needed here: resume sets the speed to 1, and only a different speed
    // beforehand shows that it is reset and not restored.
    started->setSpeedFactor(2.0f);
    scene->pause();
    EXPECT_FALSE(started->isPlaying());
    EXPECT_FLOAT_EQ(0.0f, started->getSpeedFactor());
    scene->resume();
    EXPECT_TRUE(started->isPlaying());
    EXPECT_FLOAT_EQ(1.0f, started->getSpeedFactor()) << "the speed set before is lost";
    EXPECT_FALSE(still->isPlaying()) << "stopped at pause, stopped after resume";
    scene->stop();
    EXPECT_FALSE(started->isPlaying());
    EXPECT_FALSE(started->getOgreSystem()->getEmitter(0)->getEnabled());
}

// Each new scene becomes the current one: an effect still answers its own
// scene's events, and leaves them when it is deleted (the address sanitizer
// sees a handler left behind).
TEST_F(ParticlesTest, AnEffectAnswersItsOwnSceneWhileAnotherIsCurrent) {
    moxcParticlesFX* older = makeEffect("Test/Fountain");
    world->context()->createScene();
    moxcScene* second = world->context()->getCurrentScene();
    ASSERT_NE(second, scene);
    // Created in the first scene while the second is current, so an effect that registered with
    // the current scene would answer the wrong play below.
    moxcParticlesFX* newer = makeEffect("Test/Fountain");
    newer->setStarted(true);
    ASSERT_EQ(0, newer->setResource(folder.wfile("fountain.particle")));
    second->play();
    EXPECT_FALSE(newer->isPlaying()) << "another scene's play";
    scene->play();
    EXPECT_TRUE(newer->isPlaying());
    ASSERT_EQ(0, scene->deleteObject(older, true));
    ASSERT_EQ(0, scene->deleteObject(newer, true));
    // With both effects deleted, a full round of events would call into freed memory if a handler
    // were still registered. Nothing needs to be compared.
    scene->pause();
    scene->resume();
    scene->stop();
    scene->play();
    second->stop();
}

TEST_F(ParticlesTest, SettersReachTheSystemAndBadIndexesChangeNothing) {
    moxcParticlesFX* effect = makeEffect("Test/Fountain");
    ASSERT_EQ(0, effect->setResource(folder.wfile("fountain.particle")));
    EXPECT_EQ(2000u, effect->getParticleQuota());
    const bool sorting = effect->getSortingEnabled();
    effect->setKeepParticlesInLocalSpace(true);
    EXPECT_TRUE(effect->getKeepParticlesInLocalSpace());
    EXPECT_EQ(sorting, effect->getSortingEnabled());
    effect->setEmitterParameter(0, "emission_rate", "50");
    EXPECT_EQ("50", effect->getEmitterParameter(0, "emission_rate"));
    // The fountain has one emitter, so index 1 is the first past the end. The set is dropped, the
    // get gives an empty string, and each logs one error, which makes the two counted below.
    effect->setEmitterParameter(1, "emission_rate", "70");
    EXPECT_EQ("", effect->getEmitterParameter(1, "emission_rate"));
    EXPECT_EQ("50", effect->getEmitterParameter(0, "emission_rate"));
    EXPECT_EQ(2u, log.listener.containing(ZE::ZE_LOG_ERROR, "EmitterParameter ").size());
    EXPECT_EQ("", effect->getAffectorParameter(1, "force_vector"));
    EXPECT_EQ(1u, log.listener.containing(ZE::ZE_LOG_ERROR, "getAffectorParameter ").size());
    EXPECT_EQ("0 -0.5 0", effect->getAffectorParameter(0, "force_vector"));
    EXPECT_EQ("point", effect->getRendererParameter("billboard_type"));
    effect->setVisibilityMask(4);
    EXPECT_EQ(4u, effect->getVisibilityMask());
}

TEST_F(ParticlesTest, UnknownTemplateAndPlainParticlesMakeNoSystem) {
    ZE::test::RecordingListener loading;
    // The loading error is looked for under its own log module, so it needs a listener there. The
    // listener is a local: it must be removed before the test returns, which is why no ASSERT
    // stands between adding and removing it.
    ZE::g_logManager->addListener(&loading, ZE::g_logManager->addModuleName("LOADING_INFO"));
    moxcParticlesFX* effect = makeEffect("Test/Nothing");
    EXPECT_EQ(ZE::ZE_FAILED, effect->setResource(folder.wfile("fountain.particle")));
    EXPECT_EQ(nullptr, effect->getOgreSystem());
    // Without a system the mask reads as all bits set.
    EXPECT_EQ(0xFFFFFFFFu, effect->getVisibilityMask());
    effect->play();
    EXPECT_FALSE(effect->isPlaying()) << "without a system the controls do nothing";
    EXPECT_EQ(1u, loading.containing(ZE::ZE_LOG_ERROR, "[FX particle system:Test/Nothing]").size());
    ZE::g_logManager->removeListener(&loading);

    auto* plain = createIn<moxcParticles>(scene, MOX_CLASS_PARTICLES);
    ASSERT_NE(nullptr, plain);
    EXPECT_EQ("particles", plain->getClassName());
    // Unlike the effect above, the plain class keeps its playing state with no particle system
    // behind it.
    plain->play();
    EXPECT_TRUE(plain->isPlaying());
    plain->stop();
    EXPECT_FALSE(plain->isPlaying());
}

}  // namespace
}  // namespace test
}  // namespace MOX
