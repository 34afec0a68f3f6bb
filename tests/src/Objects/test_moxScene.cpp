// The scene: its frame events while playing, paused and stopped, the purge of
// system objects, its shadow and lighting settings, its viewports and cameras,
// and the debug key that resets the frame and capture statistics.
#include <OgreMaterialManager.h>
#include <OgreRoot.h>
#include <Overlay/OgreOverlayManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Coeur/Input/zeInputManager.h"
#include "Coeur/Input/zeKeyboard.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/System/zeThread.h"
#include "Coeur/Video/zeVideoModule.h"
#include "moxTestObjects.h"
#include "src/Managers/moxEventManager.h"
#include "src/Managers/moxTimeManager.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxRenderTarget.h"
#include "src/Objects/moxRenderWindow.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxText2D.h"
#include "src/Objects/moxTimeline.h"
#include "src/Objects/moxViewport.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"
#include "tests/Coeur/Input/zeFakeInputSource.h"
#include "tests/src/Objects/moxTestVideo.h"

namespace MOX {
namespace test {
namespace {

// The user data is the address of an int. SceneTest registers this function once for each event id
// with the address of that event's element in counts, so one function serves all the events.
int countCall(void* counter) {
    ++*static_cast<int*>(counter);
    return 0;
}

// The starting values -1 and 99 differ from what the tests expect, so a getter that leaves an
// output untouched fails the comparison and does not pass for a real 0.
struct ShadowTextures {
    int format = -1;
    unsigned int size = 99;
    unsigned int count = 99;
};

ShadowTextures shadowTextures(const moxcScene* scene) {
    ShadowTextures read;
    scene->getShadowTextureSettings(read.format, read.size, read.count);
    return read;
}

// Settings without textures in use read back as no texture.
void expectNoShadowTextures(const moxcScene* scene) {
    const ShadowTextures read = shadowTextures(scene);
    EXPECT_EQ(read.count, 0u);
    EXPECT_EQ(read.size, 0u);
    // Having no texture does not read as all zeros: count and size are 0, but the format is 26.
    EXPECT_EQ(read.format, 26);
}

// A scene of its own world, with a counter on each of its 18 events.
class SceneTest : public ::testing::Test {
protected:
    // The counters are attached after the world has made its scene, so events fired during that
    // construction are not in the counts. The event ids run from 0 without gaps and serve directly
    // as indices into the array.
    void SetUp() override {
        ASSERT_EQ(capture.result, 0);
        ASSERT_NE(scene, nullptr);
        ASSERT_NE(scene->getSceneManager(), nullptr);
        for (int id = 0; id < MOX_SCENE_EVENT_COUNT; ++id)
            scene->getEventManager()->addObjectFunction(id, &counts[static_cast<size_t>(id)], &countCall);
    }
    int count(int event) const { return counts[static_cast<size_t>(event)]; }
    // Goes through the context and not through the scene, so a scene gets its events only if it is
    // hooked into the context's frame. OnlyTheActiveSceneTakesPartInTheFrame depends on this.
    void frames(int n) {
        for (int i = 0; i < n; ++i) world.context()->frame();
    }

    // The order of these members matters. The capture is built before the world, so it hears the
    // messages of the world's construction and outlives it; the scene pointer is read from the
    // world and so has to come after it.
    ZE::test::LogCapture capture;
    SceneWorld world;
    moxcScene* scene = world.scene();
    // The event manager holds pointers to these elements, so the array has to stay in place while
    // events can fire.
    std::array<int, MOX_SCENE_EVENT_COUNT> counts{};
};

TEST_F(SceneTest, NewSceneIsCurrentActiveAndStopped) {
    EXPECT_EQ(world.context()->getCurrentScene(), scene);
    EXPECT_EQ(scene->getName(), "scene_0");
    EXPECT_FALSE(scene->isPlaying());
    EXPECT_FALSE(scene->isPaused());
    ASSERT_NE(scene->getMainTimeline(), nullptr);
    EXPECT_EQ(scene->getMainTimeline()->getOwner(), scene);
    EXPECT_EQ(scene->getEventManager()->getEventCount(), MOX_SCENE_EVENT_COUNT);
    // Looking up an event by its name must give the same number as the constant, since handlers
    // are registered by number.
    EXPECT_EQ(scene->getEventManager()->getEventId("BREAKRESUME"), MOX_SCENE_BREAKRESUME);
    EXPECT_TRUE(scene->isVisible());
    EXPECT_EQ(scene->getNode()->getParent(), scene->getSceneManager()->getRootSceneNode());
    double r = 0, g = 0, b = 0;
    EXPECT_EQ(scene->getAmbientLight(r, g, b), 0);
    // Only the sum of the three channels is compared, as a float, which absorbs the rounding of
    // the doubles.
    EXPECT_FLOAT_EQ(static_cast<float>(r + g + b), 0.6f);
    EXPECT_FLOAT_EQ(scene->getShadowFarDistance(), 1000.0f);
    EXPECT_EQ(scene->getShadowTextureCasterMaterial(), "");
    // A stopped scene renders but does not process.
    frames(1);
    EXPECT_EQ(count(MOX_SCENE_PREPROCESS), 0);
    EXPECT_EQ(count(MOX_SCENE_RENDER), 1);
}

// A counter moves only when the state really changes: resume on a stopped scene and the second
// pause in a row fire nothing. That is why the counts stay at 0 and 1 although the methods are
// called more often.
TEST_F(SceneTest, PlayPauseResumeFireEachChangeOnce) {
    scene->resume();
    EXPECT_EQ(count(MOX_SCENE_RESUME), 0);
    scene->play();
    EXPECT_EQ(count(MOX_SCENE_PLAY), 1);
    EXPECT_TRUE(scene->isPlaying());
    scene->pause();
    scene->pause();
    EXPECT_EQ(count(MOX_SCENE_PAUSE), 1);
    EXPECT_TRUE(scene->isPaused());
    scene->play();  // on a paused scene: resumes
    EXPECT_EQ(count(MOX_SCENE_PLAY), 1);
    EXPECT_EQ(count(MOX_SCENE_RESUME), 1);
    EXPECT_FALSE(scene->isPaused());
    // A break has its own flag and its own pair of events, separate from PAUSE and RESUME.
    scene->breakScene();
    EXPECT_TRUE(scene->isBroken());
    scene->resumeBreak();
    EXPECT_FALSE(scene->isBroken());
    EXPECT_EQ(count(MOX_SCENE_BREAK), 1);
    EXPECT_EQ(count(MOX_SCENE_BREAKRESUME), 1);
    scene->stop();
    EXPECT_EQ(count(MOX_SCENE_STOP), 1);
    EXPECT_FALSE(scene->isPlaying());
    // Counts cannot be negative, so a sum of 0 shows that neither event fired.
    EXPECT_EQ(count(MOX_SCENE_CREATE) + count(MOX_SCENE_RESET), 0);
}

TEST_F(SceneTest, PausedSceneKeepsRenderingWithoutProcessing) {
    scene->play();
    frames(2);
    // Two frames while playing bring all six events to 2. The three paused frames below add to the
    // render events only, 2 + 3 = 5, while the process events stay at 2.
    for (int event : {MOX_SCENE_PREPROCESS, MOX_SCENE_PROCESS, MOX_SCENE_POSTPROCESS, MOX_SCENE_PRERENDER,
                      MOX_SCENE_RENDER, MOX_SCENE_POSTRENDER})
        EXPECT_EQ(count(event), 2) << event;
    scene->pause();
    frames(3);
    for (int event : {MOX_SCENE_PREPROCESS, MOX_SCENE_PROCESS, MOX_SCENE_POSTPROCESS}) EXPECT_EQ(count(event), 2);
    for (int event : {MOX_SCENE_PRERENDER, MOX_SCENE_RENDER, MOX_SCENE_POSTRENDER}) EXPECT_EQ(count(event), 5);
}

TEST_F(SceneTest, OnlyTheActiveSceneTakesPartInTheFrame) {
    scene->play();
    EXPECT_EQ(scene->activate(), 0);  // a second activation hooks nothing more
    frames(1);
    // If the second activation had hooked the scene into the frame again, one frame would have
    // counted 2 here.
    EXPECT_EQ(count(MOX_SCENE_PROCESS), 1);
    EXPECT_EQ(count(MOX_SCENE_ACTIVATE), 1);
    EXPECT_EQ(scene->deactivate(), 0);
    EXPECT_EQ(count(MOX_SCENE_DISACTIVATE), 1);
    // Deactivation goes further than a pause: this frame adds no render event either, so both
    // counts stay at 1.
    frames(1);
    EXPECT_EQ(count(MOX_SCENE_PROCESS), 1);
    EXPECT_EQ(count(MOX_SCENE_RENDER), 1);
}

TEST_F(SceneTest, SceneTimeFollowsTheTimelineWhilePlaying) {
    scene->play();
    frames(3);
    EXPECT_EQ(scene->getTime(), scene->getMainTimeline()->getTime());
    // Frames in quick succession can be so close that no time is measured between them, so 0 is
    // allowed and only a negative step is wrong.
    EXPECT_GE(scene->getDeltaTime(), 0.0);
    EXPECT_EQ(scene->getTimeManager()->getFrameNumber(), 3);
}

// Three objects cover the rule: one without flags stays, one with the system flag goes, and one
// inside a module, with the transient flag as well, goes too. The purge therefore has to descend
// into modules and must look at the flag, not at the depth.
TEST_F(SceneTest, StopPurgesSystemObjectsAlsoInModules) {
    moxcObject* kept = scene->createObject(MOX_CLASS_OBJECT3D);
    moxcObject* system = scene->createObject(MOX_CLASS_OBJECT3D);
    auto* module = createIn<moxcModule>(scene, MOX_CLASS_MODULE);
    ASSERT_NE(module, nullptr);
    moxcObject* nested = module->createObject(MOX_CLASS_OBJECT3D);
    system->setFlags(MOX_OBJECT_SYSTEM);
    nested->setFlags(MOX_OBJECT_SYSTEM | MOX_OBJECT_TRANSIENT);
    // The watchers are set up while the objects still exist. After the stop two of the raw
    // pointers are dead, and only the watchers may be asked about them.
    Watched systemGone(system), nestedGone(nested), keptGone(kept);
    scene->play();
    scene->stop();
    EXPECT_TRUE(systemGone.gone());
    EXPECT_TRUE(nestedGone.gone());
    EXPECT_FALSE(keptGone.gone());
    // The module itself carries no system flag, so it survives the purge and can still be asked
    // for its now empty list.
    EXPECT_EQ(module->getObjects().size(), 0u);
}

TEST_F(SceneTest, FrameRatePanelIsAHiddenSystemTextThatAStopDeletes) {
    const size_t objects = scene->getObjects().size();
    // The panel is made on the first show, which is why the scene's object count rises by one
    // here.
    scene->setFpsPanelVisible(true);
    moxcText2D* panel = scene->getFpsPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(scene->isFpsPanelVisible());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(scene->getObjects().size(), objects + 1);
    EXPECT_TRUE(panel->hasFlags(MOX_OBJECT_TRANSIENT));
    EXPECT_TRUE(panel->hasFlags(MOX_OBJECT_SYSTEM));
    // Top left, in pixels, red, 16 pixels high.
    EXPECT_EQ(panel->getMetricsMode(), MOX_METRICS_PIXELS);
    EXPECT_FLOAT_EQ(panel->getLeft(), 0.0f);
    // The metrics are in pixels, so 0.01 is a hundredth of a pixel below the edge and not a share
    // of the screen height.
    EXPECT_FLOAT_EQ(panel->getTop(), 0.01f);
    EXPECT_FLOAT_EQ(panel->getCharHeight(), 16.0f);
    float r = 0, g = 0, b = 0, a = 0;
    panel->getColour(r, g, b, a);
    EXPECT_EQ((std::array<float, 4>{r, g, b, a}), (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(panel->getText(), "FPS : 60");

    // Hidden and shown again: the same panel.
    scene->setFpsPanelVisible(false);
    // Hiding keeps the object, so the pointer stays good and the next show finds the same panel.
    EXPECT_FALSE(panel->isVisible());
    scene->setFpsPanelVisible(true);
    EXPECT_EQ(scene->getFpsPanel(), panel);

    // A stop deletes it; the scene forgets it, and the next show makes a new one.
    scene->play();
    // The panel has the system flag, so the purge of the stop deletes it. The panel pointer is
    // dead from here on, and the checks below ask only the scene.
    scene->stop();
    EXPECT_EQ(scene->getFpsPanel(), nullptr);
    EXPECT_FALSE(scene->isFpsPanelVisible());
    EXPECT_EQ(scene->getObjects().size(), objects);
    scene->play();
    // One frame runs without a panel and, further down, one with the new panel. Both would touch
    // the deleted text if the scene still held its pointer.
    frames(1);
    scene->setFpsPanelVisible(true);
    ASSERT_NE(scene->getFpsPanel(), nullptr);
    frames(1);
}

TEST_F(SceneTest, SceneIsNeverAChild) {
    auto* other = createIn<moxcObject3D>(scene, MOX_CLASS_OBJECT3D);
    ASSERT_NE(other, nullptr);
    // The refusal has to be complete: an error code, a parent that is still null and a message in
    // the log.
    EXPECT_EQ(scene->setParent(other), -1);
    EXPECT_EQ(scene->getParent(), nullptr);
    EXPECT_FALSE(capture.listener.containing(ZE::ZE_LOG_ERROR, moxPoolText("ERR_ADDSCENEASCHILD")).empty());
}

// Visibility is the attachment of the scene's node: hidden, it has no parent; shown, it hangs
// under Ogre's root again. Hiding twice and showing once must end with exactly one child, so a
// repeated call may neither fail nor attach a second time.
TEST_F(SceneTest, VisibilityHangsTheRootNodeUnderOgresRoot) {
    scene->setVisible(false);
    EXPECT_FALSE(scene->isVisible());
    EXPECT_EQ(scene->getNode()->getParent(), nullptr);
    scene->setVisible(false);
    scene->setVisible(true);
    EXPECT_TRUE(scene->isVisible());
    EXPECT_EQ(scene->getSceneManager()->getRootSceneNode()->numChildren(), 1u);
}

// This world has an Ogre root but no render system, so the technique asked for is dropped with a
// warning and reads back as 0. Texture settings made afterwards are not reported either, because
// no shadow textures are in use.
TEST_F(SceneTest, ShadowsStayOffWithoutRenderSystem) {
    scene->setShadowTechnique(MOX_SHADOW_TEXTURE_MODULATIVE);
    EXPECT_EQ(scene->getShadowTechnique(), 0);
    EXPECT_FALSE(capture.listener.containing(ZE::ZE_LOG_WARNING, "Shadows need a render system").empty());
    expectNoShadowTextures(scene);
    scene->setShadowTextureSettings(1024, 2, 8);
    const ShadowTextures read = shadowTextures(scene);
    EXPECT_EQ(read.count, 0u);
    EXPECT_EQ(read.format, 26);
}

TEST_F(SceneTest, ShadowFlagsColourAndDistanceReachOgre) {
    scene->setShadowTextureSelfShadow(true);
    scene->setShadowCasterRenderBackFaces(false);
    scene->setShadowFarDistance(250.0f);
    scene->setShadowColour(0.25f, 0.5f, 0.75f);
    EXPECT_TRUE(scene->getShadowTextureSelfShadow());
    EXPECT_FALSE(scene->getShadowCasterRenderBackFaces());
    EXPECT_FLOAT_EQ(scene->getShadowFarDistance(), 250.0f);
    float r = 0, g = 0, b = 0;
    scene->getShadowColour(r, g, b);
    // The scene takes three channels and Ogre keeps four; alpha is filled in as 1. The values
    // 0.25, 0.5 and 0.75 are exact in binary, so an exact comparison is possible.
    EXPECT_EQ(scene->getSceneManager()->getShadowColour(), Ogre::ColourValue(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_FLOAT_EQ(r + g + b, 1.5f);
    EXPECT_EQ(scene->setAmbientLight(1.0, 0.5, 0.0), 0);
    EXPECT_EQ(scene->getSceneManager()->getAmbientLight(), Ogre::ColourValue(1.0f, 0.5f, 0.0f, 1.0f));
}

TEST_F(SceneTest, MissingCasterMaterialIsReportedAndChangesNothing) {
    scene->setShadowTextureCasterMaterial("No/Such/Material");
    // The setter checks that the material exists before it takes the name, so the earlier value,
    // here the empty one, stays in force.
    EXPECT_EQ(scene->getShadowTextureCasterMaterial(), "");
    const std::vector<std::string> errors = capture.listener.containing(ZE::ZE_LOG_ERROR, "No/Such/Material");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "setShadowTextureCasterMaterial: the material No/Such/Material does not exist");
}

TEST_F(SceneTest, KnownCasterMaterialIsTaken) {
    // The material has to be known to Ogre before the setter is called; with the same call and no
    // such material, the test above gets an error.
    Ogre::MaterialManager::getSingleton().create("Test/Caster", Ogre::RGN_DEFAULT);
    scene->setShadowTextureCasterMaterial("Test/Caster");
    EXPECT_EQ(scene->getShadowTextureCasterMaterial(), "Test/Caster");
    EXPECT_TRUE(capture.listener.containing(ZE::ZE_LOG_ERROR, "Test/Caster").empty());
    // Ogre's material manager is a singleton, so the test material is taken out again and not left
    // behind under its name.
    Ogre::MaterialManager::getSingleton().remove("Test/Caster", Ogre::RGN_DEFAULT);
}

TEST_F(SceneTest, CurrentCameraAndMainViewport) {
    auto* camera = createIn<moxcCamera>(scene, MOX_CLASS_CAMERA);
    auto* other = createIn<moxcCamera>(scene, MOX_CLASS_CAMERA);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(scene->setCurrentCamera(nullptr), -8);
    // -1 says that no viewport took the camera, yet the scene remembers it.
    // RenderTargetGetsAViewportOfTheCurrentCamera builds on this: the viewport made later gets the
    // remembered camera.
    EXPECT_EQ(scene->setCurrentCamera(camera), -1);  // no viewport to give it to
    EXPECT_EQ(scene->getCurrentCamera(), camera);

    auto* first = createIn<moxcViewport>(scene, MOX_CLASS_VIEWPORT);
    auto* second = createIn<moxcViewport>(scene, MOX_CLASS_VIEWPORT);
    // This viewport brings a camera of its own. Once it is the main viewport its camera counts as
    // the current one and displaces the camera remembered above.
    first->setCamera(other);
    scene->addViewport(first);
    scene->addViewport(second);
    scene->addViewport(first);  // listed once
    EXPECT_EQ(scene->getViewports().size(), 2u);
    EXPECT_EQ(scene->getMainViewport(), first);
    EXPECT_EQ(scene->getCurrentCamera(), other);  // the first viewport's camera
    // The same call that gave -1 now gives 0, because there is a main viewport to hand the camera
    // to.
    EXPECT_EQ(scene->setCurrentCamera(camera), 0);
    EXPECT_EQ(first->getCamera(), camera);

    EXPECT_EQ(scene->deleteObject(camera, false), 0);  // its scene forgets it
    EXPECT_EQ(scene->getCurrentCamera(), nullptr);
    EXPECT_EQ(scene->removeViewport(second), 0);
    // A viewport that is no longer in the list is refused with -8, the same code as for the null
    // camera above.
    EXPECT_EQ(scene->removeViewport(second), -8);
    EXPECT_EQ(scene->getMainViewport(), first);
    EXPECT_EQ(scene->deleteObject(first, false), 0);  // the main viewport goes: the scene keeps no pointer to it
    EXPECT_EQ(scene->getMainViewport(), nullptr);
    EXPECT_TRUE(scene->getViewports().empty());
    EXPECT_EQ(scene->getCurrentCamera(), nullptr);
}

TEST_F(SceneTest, RenderTargetWithoutCurrentCameraIsOnlyBorrowed) {
    EXPECT_EQ(scene->getRenderTarget(), nullptr);  // no render window in this world
    auto* target = createIn<moxcRenderTarget>(scene, MOX_CLASS_RENDERTARGET);
    // Setting a target succeeds without a current camera, but no viewport is made for it, so the
    // main viewport stays null.
    EXPECT_EQ(scene->setRenderTarget(target), 0);
    EXPECT_EQ(scene->getRenderTarget(), target);
    EXPECT_EQ(scene->getMainViewport(), nullptr);
    // The target is one of the scene's objects and can be deleted while it is set, so the scene
    // has to drop its borrowed pointer at that moment.
    EXPECT_EQ(scene->deleteObject(target, false), 0);  // the scene only borrowed it
    EXPECT_EQ(scene->getRenderTarget(), nullptr);
}

TEST_F(SceneTest, DestroyClosesAndLeavesNothingOfOgre) {
    Ogre::Root* root = world.context()->getRoot();
    // The name is copied now because the scene manager no longer exists after destroy, and only
    // the name can then be used to ask the root about it.
    const std::string managerName = scene->getSceneManager()->getName();
    Watched object(scene->createObject(MOX_CLASS_OBJECT3D));
    scene->play();
    // Destroying a scene that is playing and active has to wind it down first: stop, deactivation,
    // closing and closed each fire once. The counters belong to the fixture, so they can be read
    // although the event manager is gone.
    EXPECT_EQ(scene->destroy(), 0);
    EXPECT_TRUE(object.gone());
    EXPECT_EQ(count(MOX_SCENE_STOP), 1);
    EXPECT_EQ(count(MOX_SCENE_DISACTIVATE), 1);
    EXPECT_EQ(count(MOX_SCENE_CLOSING), 1);
    EXPECT_EQ(count(MOX_SCENE_CLOSED), 1);
    EXPECT_EQ(scene->getSceneManager(), nullptr);
    EXPECT_EQ(scene->getEventManager(), nullptr);
    EXPECT_FALSE(root->hasSceneManager(managerName));
    // The object itself outlives its Ogre part. Calls that need Ogre answer -7 from now on and
    // must not reach for the null scene manager.
    EXPECT_EQ(scene->activate(), -7);
    EXPECT_EQ(scene->onContextProcess(), -7);
    EXPECT_EQ(scene->setAmbientLight(1, 1, 1), -7);
    EXPECT_EQ(scene->destroy(), 0);  // twice is harmless
}

// A scene made inside a module becomes current; deleted, it leaves the current
// scene to the context's last one (the address sanitizer sees any use of it).
TEST_F(SceneTest, ADeletedNestedSceneIsNoLongerCurrent) {
    moxcObject* nested = scene->createObject(MOX_CLASS_SCENE);
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(world.context()->getCurrentScene(), nested);
    ASSERT_EQ(scene->deleteObject(nested, true), 0);
    EXPECT_EQ(world.context()->getCurrentScene(), scene);
    // Work done after the deletion, where a pointer still held to the nested scene would show.
    moxcObject* made = scene->createObject(MOX_CLASS_OBJECT3D);
    ASSERT_NE(made, nullptr);
    made->setName("after");
    EXPECT_EQ(made->getName(), "after");
}

TEST_F(SceneTest, OgresSharedOverlaysGoWithTheLastScene) {
    Ogre::OverlayManager& overlays = Ogre::OverlayManager::getSingleton();
    // Made directly in Ogre's shared manager and tied to neither scene. It therefore has to
    // survive the end of the second scene and go only when no scene is left.
    overlays.create("Test/Overlay");
    world.context()->createScene();
    moxcScene* second = world.context()->getCurrentScene();
    ASSERT_NE(second, scene);
    EXPECT_EQ(world.context()->getCurrentScene()->getName(), "scene_1");
    second->destroy();
    EXPECT_NE(overlays.getByName("Test/Overlay"), nullptr);
    scene->destroy();
    EXPECT_EQ(overlays.getByName("Test/Overlay"), nullptr);
}

// A scene on the GL render system of a real window.
class WindowSceneTest : public ::testing::Test {
protected:
    // The world is a plain member, so it has already been constructed when this runs, with or
    // without a display. The skip comes before the check of ok(), so that a missing display counts
    // as skipped and not as failed.
    void SetUp() override {
        KELVRA_SKIP_WITHOUT_DISPLAY();
        ASSERT_TRUE(world.ok());
        scene = world.scene();
    }

    ZE::test::LogCapture capture;
    WindowWorld world;
    // Stays null when the set-up was skipped or failed, so a derived set-up has to check for that
    // before it uses the scene.
    moxcScene* scene = nullptr;
};

TEST_F(WindowSceneTest, ShadowTechniqueNumbersMapBothWays) {
    // Each row holds the number given, the technique Ogre must have and the number read back. 1 to
    // 6 map one to one; 7 and -1 lie outside the range and end, like 0, at no shadows.
    const struct {
        int set;
        Ogre::ShadowTechnique ogre;
        int read;
    } cases[] = {
        {1, Ogre::SHADOWTYPE_STENCIL_MODULATIVE, 1},
        {2, Ogre::SHADOWTYPE_STENCIL_ADDITIVE, 2},
        {3, Ogre::SHADOWTYPE_TEXTURE_MODULATIVE, 3},
        {4, Ogre::SHADOWTYPE_TEXTURE_ADDITIVE, 4},
        {5, Ogre::SHADOWTYPE_TEXTURE_ADDITIVE_INTEGRATED, 5},
        {6, Ogre::SHADOWTYPE_TEXTURE_MODULATIVE_INTEGRATED, 6},
        {7, Ogre::SHADOWTYPE_NONE, 0},
        {0, Ogre::SHADOWTYPE_NONE, 0},
        {-1, Ogre::SHADOWTYPE_NONE, 0},
    };
    for (const auto& c : cases) {
        // Each case starts from a technique other than none. Without this, the rows for 7, 0 and
        // -1 could pass on a value left by the row before, even if the setter did nothing.
        scene->setShadowTechnique(MOX_SHADOW_TEXTURE_MODULATIVE);
        scene->setShadowTechnique(c.set);
        EXPECT_EQ(scene->getSceneManager()->getShadowTechnique(), c.ogre) << c.set;
        EXPECT_EQ(scene->getShadowTechnique(), c.read) << c.set;
    }
}

TEST_F(WindowSceneTest, ShadowTextureSettingsReadBackWhileTexturesAreUsed) {
    expectNoShadowTextures(scene);
    // The setter takes size, count and format, while the getter fills format, size and count, so
    // 1024, 2, 8 comes back as 8, 1024, 2. The settings may be made before the technique; they
    // become readable once a texture technique is on.
    scene->setShadowTextureSettings(1024, 2, 8);  // PF_A8R8G8B8
    scene->setShadowTechnique(MOX_SHADOW_TEXTURE_MODULATIVE);
    const ShadowTextures read = shadowTextures(scene);
    EXPECT_EQ(read.count, 2u);
    EXPECT_EQ(read.size, 1024u);
    EXPECT_EQ(read.format, 8);
    EXPECT_EQ(scene->getSceneManager()->getShadowTextureConfigList().front().format, Ogre::PF_A8R8G8B8);
}

TEST_F(WindowSceneTest, RenderTargetGetsAViewportOfTheCurrentCamera) {
    moxcRenderTarget* window = world.context()->getRenderWindow(0);
    EXPECT_EQ(scene->getRenderTarget(), window);
    auto* camera = createIn<moxcCamera>(scene, MOX_CLASS_CAMERA);
    // No viewport exists yet, hence -1, but the camera is kept and goes into the viewport that
    // setRenderTarget makes next. In the other order there would be no camera at that point and so
    // no viewport.
    EXPECT_EQ(scene->setCurrentCamera(camera), -1);
    EXPECT_EQ(scene->setRenderTarget(window), 0);
    moxcViewport* main = scene->getMainViewport();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->getCamera(), camera);
    EXPECT_EQ(main->getRenderTarget(), window);
    EXPECT_NE(main->getOgreViewport(), nullptr);
    // Activation follows the scene: off takes the Ogre viewport away, on gives a new one.
    EXPECT_EQ(scene->deactivate(), 0);
    EXPECT_EQ(main->getOgreViewport(), nullptr);
    EXPECT_EQ(scene->activate(), 0);
    EXPECT_NE(main->getOgreViewport(), nullptr);
    EXPECT_EQ(scene->onRender(), 0);
    world.renderOneFrame();
}

// The debug reset key, with the system keyboard replaced by one fed through a
// fake source: the window's Ogre frame statistics and two video captures' timing
// statistics are filled by frames and samples before each case.
class SceneResetKeyTest : public WindowSceneTest {
protected:
    void SetUp() override {
        WindowSceneTest::SetUp();
        // A skip or a fatal failure in the base method only ends that method, not this one. Going
        // on would use a scene that is still null.
        if (HasFatalFailure() || IsSkipped()) return;
        input = world.context()->getInputManager();
        ASSERT_NE(input, nullptr);
        // The system keyboard is taken out so that the fake is the one the scene reads, and
        // ownership passes to the fixture until TearDown puts it back. Where there is no system
        // keyboard, nothing is kept and nothing restored.
        if (ZE::zecInputDevice* system = input->getDevice(ZE::ZE_INPUT_KEYBOARD)) systemKeyboard = input->removeDevice(system);
        auto keyboard = std::make_unique<ZE::zecKeyboard>(ZE::test::fakeOpener(keys));
        ASSERT_EQ(keyboard->initialize(), 0);
        // The raw pointer is taken before ownership moves to the input manager; TearDown needs it
        // to name the device it removes.
        fake = keyboard.get();
        input->addDevice(std::move(keyboard));
        input->update();  // acquires the keyboard
        ASSERT_TRUE(keys.acquired);

        ASSERT_EQ(ZE::startVideoModule(), 0);
        // Set only after the start succeeded, so TearDown does not stop a module that never ran.
        moduleStarted = true;
        service = std::make_unique<PushedCaptureService>();
        for (int& index : captureIndices) {
            ZE::zecVideoCaptureConfig config;
            config.driverKind = kPushedCaptureType;
            config.width = 8;
            config.height = 4;
            // The loop variable refers to the array element itself, so the difference of the
            // addresses is its position, giving device numbers 0 and 1. The next statement then
            // overwrites the element with the index of the opened capture.
            config.deviceNumber = static_cast<int>(&index - captureIndices);
            index = ZE::openVideoCapture(&config);
            ASSERT_GE(index, 0);
            ASSERT_NE(pushedCapture(index), nullptr);
            ZE::startVideoCapture(index, 0);
        }

        auto* camera = createIn<moxcCamera>(scene, MOX_CLASS_CAMERA);
        // The camera is made current before the target is set, because setRenderTarget makes the
        // main viewport for the current camera. Without a viewport no frames of this scene would
        // fill the statistics.
        scene->setCurrentCamera(camera);
        ASSERT_EQ(scene->setRenderTarget(world.context()->getRenderWindow(0)), 0);
        scene->play();
    }
    // GoogleTest also calls this after a set-up that failed or was skipped, so each step first
    // checks that its part was made. Captures are stopped and released before their service and
    // the video module go, and the fake keyboard leaves before the system one returns.
    void TearDown() override {
        for (const int index : captureIndices) {
            if (index < 0) continue;
            ZE::stopVideoCapture(index);
            ZE::releaseVideoCapture(index);
        }
        service.reset();
        if (moduleStarted) ZE::stopVideoModule();
        if (fake != nullptr) input->removeDevice(fake);
        if (systemKeyboard) input->addDevice(std::move(systemKeyboard));
    }
    // Rendered frames a few milliseconds apart, and more samples than the
    // capture's timing history holds (its maxima and averages start once it is full).
    void fillStatistics() {
        for (int i = 0; i < 3; ++i) {
            // The pause gives the frames a measurable length; the test below needs a worst frame
            // time above 0 to see it fall to 0.
            ZE::sleepMilliseconds(3);
            world.renderOneFrame();
        }
        // 8 x 4 pixels of 3 bytes each, 96 bytes, matching the size the captures were opened with.
        const std::vector<uint8_t> pixels(8 * 4 * 3, 0x80);
        for (const int index : captureIndices) {
            PushedCapture* capture = pushedCapture(index);
            for (int i = 0; i < 20; ++i) capture->deliverSample(8, 4, capture->config().pixelFormat, pixels.data());
        }
    }
    // One update of the keyboard with these changes, and the scene's processing (no rendering).
    void press(const std::vector<ZE::zePlatform::zesInputItem>& items) {
        // Everything in one call arrives as one keyboard update. Two calls are thus needed to show
        // a key as already held when another goes down.
        keys.queued = items;
        input->update();
        // The scene is called directly because a whole frame would also render, and the new frame
        // would enter the statistics before the test could see them reset.
        EXPECT_EQ(scene->onContextProcess(), 0);
    }
    // This is a reference to Ogre's live figures. Whoever wants to compare with earlier values has
    // to make a copy first.
    const Ogre::RenderTarget::FrameStats& frameStatistics() const {
        return world.context()->getRenderWindow(0)->getOgreTarget()->getStatistics();
    }

    ZE::zecInputManager* input = nullptr;
    std::unique_ptr<ZE::zecInputDevice> systemKeyboard;
    ZE::test::FakeSourceData keys;
    ZE::zecKeyboard* fake = nullptr;
    bool moduleStarted = false;
    std::unique_ptr<PushedCaptureService> service;
    // -1 marks a capture that was not opened, which TearDown passes over.
    int captureIndices[2] = {-1, -1};
};

TEST_F(SceneResetKeyTest, LeftAltWithANewRPressResetsFrameAndCaptureStatistics) {
    using Items = std::vector<ZE::zePlatform::zesInputItem>;
    const int alt = 0x38, rightAlt = 0xB8, r = 0x13, t = 0x14;
    // Each inner list is one keyboard update, so the table can tell keys that go down together
    // from a key held since an earlier update. A reset needs the left Alt down, a new press of R
    // that is still down at the end of the update, and a scene that is not paused.
    const struct {
        const char* name;
        std::vector<Items> updates;
        bool resets;
        bool paused = false;
    } cases[] = {
        {"R alone", {{{r, 1}}}, false},
        {"right Alt and R", {{{rightAlt, 1}, {r, 1}}}, false},
        {"left Alt and T", {{{alt, 1}, {t, 1}}}, false},
        {"R released after left Alt and R", {{{alt, 1}, {r, 1}, {r, 0}, {alt, 0}}}, false},
        {"R held before left Alt", {{{r, 1}}, {{alt, 1}}}, false},
        {"left Alt and R together", {{{alt, 1}, {r, 1}}}, true},
        {"left Alt held, then R", {{{alt, 1}}, {{r, 1}}}, true},
        {"left Alt and R while paused", {{{alt, 1}, {r, 1}}}, false, true},
    };
    // The cases share one scene and one pair of captures, so each round fills the statistics anew
    // and ends by undoing the pause and the key presses.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fillStatistics();
        // A copy, unlike the reference taken after the key presses, which would otherwise be
        // compared with itself.
        const Ogre::RenderTarget::FrameStats before = frameStatistics();
        int samples[2] = {};
        for (int i = 0; i < 2; ++i) {
            const ZE::zesTimingStatistics& timing = pushedCapture(captureIndices[i])->statistics();
            samples[i] = timing.sampleCount;
            // At least 20 and not exactly 20, because samples from earlier cases without a reset
            // can still be in the count.
            ASSERT_GE(samples[i], 20);
            // The maximum stays 0 until the timing history is full. Checking it here makes sure
            // that a 0 after the reset was brought about by the reset.
            ASSERT_GT(timing.cycleMaximum, 0.0f);
        }
        // Frames counted since the last reset: the best frame time is no more than the worst.
        ASSERT_LE(before.bestFrameTime, before.worstFrameTime);
        ASSERT_GT(before.worstFrameTime, 0u);

        if (c.paused) scene->pause();
        for (const Items& items : c.updates) press(items);
        const Ogre::RenderTarget::FrameStats& after = frameStatistics();
        if (c.resets) {
            // No frame since the reset: the best time is above the worst, which is none.
            EXPECT_GT(after.bestFrameTime, after.worstFrameTime);
            EXPECT_EQ(after.worstFrameTime, 0u);
            EXPECT_EQ(after.triangleCount, 0u);
        } else {
            // Nothing was rendered since the copy was made, so without a reset the times must be
            // equal to the last digit.
            EXPECT_EQ(after.bestFrameTime, before.bestFrameTime);
            EXPECT_EQ(after.worstFrameTime, before.worstFrameTime);
        }
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            const ZE::zesTimingStatistics& timing = pushedCapture(captureIndices[i])->statistics();
            if (c.resets) {
                EXPECT_EQ(timing.sampleCount, 0);
                EXPECT_EQ(timing.cycleMaximum, 0.0f);
                EXPECT_EQ(timing.executionMaximum, 0.0f);
                EXPECT_EQ(timing.cycleAverage, 0.0f);
            } else {
                EXPECT_EQ(timing.sampleCount, samples[i]);
                EXPECT_GT(timing.cycleMaximum, 0.0f);
            }
        }
        // Undoes the pause of the last case; on a scene that is not paused it changes nothing.
        scene->resume();
        // All four keys are released, whether pressed or not. Otherwise "R held before left Alt"
        // would leave both keys down, and the press of R in the next case would not be a new one.
        press({{alt, 0}, {rightAlt, 0}, {r, 0}, {t, 0}});
    }
}

// Looks at a node while Ogre searches the visible objects (after the scene's own listener).
class NodeProbe : public Ogre::SceneManager::Listener {
public:
    explicit NodeProbe(Ogre::SceneNode* node) : m_node(node) {}
    void preFindVisibleObjects(Ogre::SceneManager*, Ogre::SceneManager::IlluminationRenderStage,
                               Ogre::Viewport*) override {
        // Counted so that the test can tell "not attached during a search" from "no search took
        // place".
        ++searches;
        // Ogre may search several times in a frame, so the flag gathers over all searches: one
        // sighting of the attached node is enough to set it.
        attachedDuringSearch = attachedDuringSearch || m_node->getParent() != nullptr;
    }
    void postFindVisibleObjects(Ogre::SceneManager*, Ogre::SceneManager::IlluminationRenderStage,
                                Ogre::Viewport*) override {
        // Overwritten on each search, so it ends with the state after the last one.
        attachedAfterSearch = m_node->getParent() != nullptr;
    }
    int searches = 0;
    bool attachedDuringSearch = false;
    bool attachedAfterSearch = false;

private:
    Ogre::SceneNode* m_node;
};

TEST_F(WindowSceneTest, HiddenObjectsLeaveTheGraphWhileOgreSearches) {
    auto* camera = createIn<moxcCamera>(scene, MOX_CLASS_CAMERA);
    // The viewport on the window is what makes Ogre render the scene and thus search for visible
    // objects.
    ASSERT_NE(camera->createViewport(world.context()->getRenderWindow(0), true), nullptr);
    auto* hidden = createIn<moxcObject3D>(scene, MOX_CLASS_OBJECT3D);
    hidden->setVisible(false);
    NodeProbe probe(hidden->getNode());
    // Ogre calls its listeners in the order they were added. The scene's own one is already there,
    // so the probe sees the node after the scene has taken it off or put it back.
    scene->getSceneManager()->addListener(&probe);
    world.renderOneFrame();
    // The probe is a local of this test, so Ogre must let go of it before it goes out of scope.
    scene->getSceneManager()->removeListener(&probe);
    EXPECT_GT(probe.searches, 0);
    EXPECT_FALSE(probe.attachedDuringSearch);
    EXPECT_TRUE(probe.attachedAfterSearch);
    // Being attached again is not enough: the node has to be back under the scene's node, where it
    // hung before.
    EXPECT_EQ(hidden->getNode()->getParent(), scene->getNode());
}

TEST(SceneFrameStatistics, TextListsOgresFigures) {
    Ogre::RenderTarget::FrameStats statistics;
    // The frame rates are exact in binary and print with six decimals, 12.25 as 12.250000, while
    // times and counts print as whole numbers.
    statistics.lastFPS = 59.5f;
    statistics.bestFPS = 61.0f;
    statistics.worstFPS = 12.25f;
    statistics.bestFrameTime = 16;
    statistics.worstFrameTime = 80;
    statistics.avgFPS = 58.0f;
    statistics.triangleCount = 1234;
    statistics.batchCount = 7;
    // The string is filled beforehand to show that the function replaces the content and does not
    // append to it.
    std::string text = "earlier text";
    formatFrameStatistics(statistics, text);
    EXPECT_EQ(text,
              "current FPS : 59.500000\nbestFPS/worstFPS : 61.000000 / 12.250000\n"
              "best frameTime/worst frameTime : 16 / 80\naverage FPS : 58.000000\npolygons drawn : 1234\n"
              "batch count : 7");
}

TEST(SceneWithoutOgre, AnswersNotInitialised) {
    moxcContext* context = createContext();
    {
        // A local in a block of its own, so the scene is destroyed before destroyContext takes
        // away the context it was built on.
        moxcScene scene(context);
        scene.create();  // no Ogre root: nothing is made
        EXPECT_EQ(scene.getSceneManager(), nullptr);
        EXPECT_EQ(scene.activate(), -7);
        EXPECT_EQ(scene.deactivate(), -7);
        EXPECT_EQ(scene.onContextRender(), -7);
        EXPECT_FALSE(scene.isVisible());
        EXPECT_EQ(scene.getShadowTechnique(), 0);
        // Getters without an error code fall back to neutral values: the shadow distance is 0
        // here, against 1000 for a scene with Ogre.
        EXPECT_FLOAT_EQ(scene.getShadowFarDistance(), 0.0f);
        double r = 0, g = 0, b = 0;
        EXPECT_EQ(scene.getAmbientLight(r, g, b), -7);
        // The playing state belongs to the scene itself, so it can be switched on without any Ogre
        // objects.
        scene.play();
        EXPECT_TRUE(scene.isPlaying());
    }
    destroyContext();
}

}  // namespace
}  // namespace test
}  // namespace MOX
