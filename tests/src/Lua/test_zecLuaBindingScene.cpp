// The class Scene used from Lua chunks: playing, pausing and stopping with the
// clock, the render target, current camera and main viewport, ambient light
// and shadow settings read back from Ogre, the scene's managers; misuse with
// its error text, arguments of the wrong class refused without any change.

#include <gtest/gtest.h>

#include <OgreSceneManager.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Coeur/Log/zeLogManager.h"
#include "moxLuaTestWorld.h"
#include "src/Lua/zecLuaBindingCamera.h"
#include "src/Lua/zecLuaBindingRenderTarget.h"
#include "src/Lua/zecLuaBindingScene.h"
#include "src/Managers/moxTimeManager.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxRenderTarget.h"
#include "src/Objects/moxRenderWindow.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxViewport.h"
#include "src/moxContext.h"
#include "support/zeTestSupport.h"
#include "zeLuaTestFormat.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace {

using ZE::test::failure;

using Case = test::LuaCase;

// Wraps an engine object in a new Binding and makes it a Lua global under the given name. Binding
// is spelled out at the call while Engine is deduced from the argument, so the static type of the
// pointer selects the Binding constructor. lua_setglobal pops the value that push leaves, which
// keeps the Lua stack level for the next chunk.
template <class Binding, class Engine>
void bind(lua_State* L, Engine* object, const char* name) {
    ZE::zecLuaBinder<Binding>::push(L, new Binding(object), true);
    lua_setglobal(L, name);
}

// The scene with a camera cam, a plain render target rt and a 3D object thing.
class LuaSceneTest : public test::LuaStateTest {
protected:
    // The base SetUp has to run first, because L and m_world are used right after it. fmt is
    // defined before a chunk runs, as nearly all cases format their results with it.
    void SetUp() override {
        LuaStateTest::SetUp();
        ZE::test::defineLuaFormat(L);
        scene = m_world.scene();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use scene
        // without checking it again.
        ASSERT_NE(nullptr, scene);
        // The cast makes Engine the base class moxcObject, so the binding is built from the base
        // pointer and not from moxcScene.
        bind<zecLuaBindingScene>(L, static_cast<moxcObject*>(scene), "scene");
        // createObject is asked by class constant, and dynamic_cast turns a result of another
        // class into null. The three pointers are then checked together, before a member is called
        // or a binding is built on them.
        camera = dynamic_cast<moxcCamera*>(scene->createObject(MOX_CLASS_CAMERA));
        target = dynamic_cast<moxcRenderTarget*>(scene->createObject(MOX_CLASS_RENDERTARGET));
        thing = dynamic_cast<moxcObject3D*>(scene->createObject(MOX_CLASS_OBJECT3D));
        ASSERT_TRUE(camera && target && thing);
        // The name lets a chunk prove which target it got back, through getMainView():getName().
        target->setName("rt");
        bind<zecLuaBindingCamera>(L, camera, "cam");
        bind<zecLuaBindingRenderTarget>(L, target, "rt");
        bind<zecLuaBindingObject3D>(L, thing, "thing");
    }

    // Plain pointers to objects that belong to the scene; the fixture deletes none of them.
    moxcScene* scene = nullptr;
    moxcCamera* camera = nullptr;
    moxcRenderTarget* target = nullptr;
    moxcObject3D* thing = nullptr;
};

// The steps build on each other: the flags left by one group of chunks are the starting point of
// the next. The frame number tells a resumed clock from a restarted one, which the two flags alone
// can't show.
TEST_F(LuaSceneTest, PlayPauseAndStopWithTheClock) {
    moxcTimeManager* clock = scene->getTimeManager();
    ASSERT_NE(nullptr, clock);
    run({
               {"return fmt(scene:isPlaying(), scene:isPaused())", "false false"},
               // Pausing a stopped scene sets paused; playing then starts it and clears paused.
               {"scene:pause() return fmt(scene:isPlaying(), scene:isPaused())", "false true"},
               {"scene:play() return fmt(scene:isPlaying(), scene:isPaused())", "true false"},
           });
    clock->update();
    clock->update();
    // The count must be above zero here. With 0 the comparison after the resume would also hold
    // for a clock that had been restarted.
    const auto frames = clock->getFrameNumber();
    ASSERT_GT(frames, 0);
    run({
               {"scene:pause() scene:pause() return fmt(scene:isPlaying(), scene:isPaused())", "true true"},
               // A second play only resumes: the clock keeps running.
               {"scene:play() scene:play() return fmt(scene:isPlaying(), scene:isPaused())", "true false"},
           });
    // No update ran since the count was taken, so an equal number means that pause and the
    // repeated play left the clock's count alone.
    EXPECT_EQ(frames, clock->getFrameNumber());
    EXPECT_TRUE(scene->isPlaying());
    run({
               {"scene:pause() scene:stop() return fmt(scene:isPlaying(), scene:isPaused())", "false false"},
               {"scene:play() return fmt(scene:isPlaying())", "true"},
           });
    // After stop, play starts from frame 0, unlike the play after a pause, which kept the count.
    EXPECT_EQ(0, clock->getFrameNumber());
    // The expected values pass through the same fmt as the real ones, so the test doesn't depend
    // on how numbers are printed. to_string writes six decimals, such as 0.500000, which Lua reads
    // as 0.5 before formatting it.
    EXPECT_EQ(ZE::test::runChunk(L, "return fmt(scene:getTime(), scene:getDeltaTime())"),
              ZE::test::runChunk(L, "return fmt(" + std::to_string(scene->getTime()) + ", " +
                                        std::to_string(scene->getDeltaTime()) + ")"));
}

// Values are set through Lua and then read from Ogre's own scene manager, so a binding that merely
// stored them and gave them back would fail.
TEST_F(LuaSceneTest, LightAndShadowSettingsReachOgre) {
    Ogre::SceneManager* ogre = scene->getSceneManager();
    ASSERT_NE(nullptr, ogre);
    // Numeric strings count as numbers: '0.25' comes back as 0.25. setAmbientLight returns a
    // status, 0 here, while chunks around calls without a result return 'ok' to have something to
    // compare.
    run({
               {"return fmt(scene:setAmbientLight(Vector3(0.1, 0.2, 0.3)))", "0"},
               {"scene:setShadowColour(0.5, '0.25', 1) return fmt(scene:getShadowColour())", "0.5 0.25 1"},
               {"scene:setShadowFarDistance(123.4) return fmt(scene:getShadowFarDistance())", "123.4"},
               {"scene:setShadowTextureSelfShadow(true) scene:setShadowCasterRenderBackFaces(false) return 'ok'", "ok"},
               {"scene:setShadowTextureSettings(512.9, 2.7, 0) return 'ok'", "ok"},
           });
    // Only three components are passed from Lua; the alpha of 1 is filled in on the way to Ogre.
    // The same holds for the shadow colour.
    EXPECT_EQ(Ogre::ColourValue(0.1f, 0.2f, 0.3f, 1.0f), ogre->getAmbientLight());
    EXPECT_EQ(Ogre::ColourValue(0.5f, 0.25f, 1.0f, 1.0f), ogre->getShadowColour());
    EXPECT_EQ(123.4f, ogre->getShadowFarDistance());
    EXPECT_TRUE(ogre->getShadowTextureSelfShadow());
    EXPECT_FALSE(ogre->getShadowCasterRenderBackFaces());
    // Sizes and counts are truncated and kept modulo 65536.
    const struct {
        const char* call;
        // Expected width of the first texture. 512.9 loses its fraction and gives 512, and 65537
        // wraps to 65537 - 65536 = 1.
        unsigned size;
        // Expected number of shadow textures. 2.7 gives 2, and 65539 wraps to 65539 - 65536 = 3.
        size_t count;
    } settings[] = {
        {"scene:setShadowTextureSettings(512.9, 2.7, 0)", 512, 2},
        {"scene:setShadowTextureSettings(65537, 1, 0)", 1, 1},
        {"scene:setShadowTextureSettings('1024', 65539, 0)", 1024, 3},
    };
    for (const auto& s : settings) {
        // A chunk that returns nothing is reported as "nil", so this also shows that the call
        // raised no error. An error text would stop the test before Ogre's list is read.
        ASSERT_EQ("nil", ZE::test::runChunk(L, s.call));
        const Ogre::ShadowTextureConfigList& textures = ogre->getShadowTextureConfigList();
        // This has to be an ASSERT: front() on an empty list is undefined, so the size must be
        // settled first.
        ASSERT_EQ(s.count, textures.size()) << s.call;
        EXPECT_EQ(s.size, textures.front().width) << s.call;
    }
    // An unknown caster material is logged and changes nothing.
    EXPECT_EQ("nil", ZE::test::runChunk(L, "scene:setShadowTextureCasterMaterial('no such material')"));
    EXPECT_EQ("", scene->getShadowTextureCasterMaterial());
    // The log entry tells a refused material from a call that was silently ignored.
    EXPECT_FALSE(m_log.listener.containing(ZE::ZE_LOG_ERROR, "no such material").empty());
}

// The chunks run in order on one scene, so each sees what the earlier ones set. A null camera
// gives -8. A valid camera without a main viewport gives -1 but is still stored, and
// setRenderTarget later uses it for the viewport. Detaching the scene's current target gives -3
// and leaves it in place, as the name rt in the same result shows.
TEST_F(LuaSceneTest, CameraRenderTargetAndViewport) {
    run({
               {"local c = scene:getCurrentCamera() "
                "return tostring(getmetatable(c) == Camera) .. ' ' .. tostring(c:isNull())",
                "true true"},
               {"local v = scene:getMainViewport() "
                "return tostring(getmetatable(v) == Viewport) .. ' ' .. tostring(v:isNull())",
                "true true"},
               {"return fmt(scene:setCurrentCamera(Camera()))", "-8"},
               // No main viewport yet: the camera is kept all the same.
               {"return fmt(scene:setCurrentCamera(cam)) .. ' ' .. scene:getCurrentCamera():getName()",
                "-1 " + camera->getName()},
               {"return fmt(scene:setRenderTarget(rt)) .. ' ' .. scene:getMainView():getName()", "0 rt"},
               {"return tostring(getmetatable(scene:getMainView()) == RenderTarget)", "true"},
               {"return fmt(scene:detachRenderTarget(rt)) .. ' ' .. scene:getMainView():getName()", "-3 rt"},
               {"return fmt(scene:attachRenderTarget(rt))", ""},
               {"return fmt(scene:detachRenderTarget(RenderTarget()))", "-3"},
           });
    // The engine side is checked too, after the refused detach calls: target and camera must both
    // still be set.
    EXPECT_EQ(target, scene->getRenderTarget());
    EXPECT_EQ(camera, scene->getCurrentCamera());
    // The target got the camera's viewport as the main one.
    moxcViewport* main = scene->getMainViewport();
    // Guards the dereferences below, and main is used again after the camera switch.
    ASSERT_NE(nullptr, main);
    EXPECT_EQ(camera, main->getCamera());
    EXPECT_EQ(target, main->getRenderTarget());
    // Another camera is bound to the main viewport.
    auto* other = dynamic_cast<moxcCamera*>(scene->createObject(MOX_CLASS_CAMERA));
    ASSERT_NE(nullptr, other);
    bind<zecLuaBindingCamera>(L, other, "other");
    // The same call gave -1 for the first camera. Now that a main viewport exists, it returns 0.
    run({
               {"return fmt(scene:setCurrentCamera(other)) .. ' ' .. "
                "tostring(scene:getMainViewport():isNull())",
                "0 false"},
           });
    // main was fetched before the switch, so this shows that the existing viewport was given the
    // new camera.
    EXPECT_EQ(other, main->getCamera());
    EXPECT_EQ(other, scene->getCurrentCamera());
}

// Two calls of getTimeline give two Lua values that don't compare equal, although they stand for
// the same timeline; scripts can't use == to recognise it. In the second group timeline is a
// global on purpose: it must outlive its chunk so that the next one can see it turn null after the
// deletion.
TEST_F(LuaSceneTest, ManagersOfTheScene) {
    run({
               {"local t = scene:getTimeline() return tostring(getmetatable(t) == Timeline) .. ' ' .. "
                "tostring(t:isNull())",
                "true false"},
               {"return tostring(getmetatable(scene:getTimeManager()) == TimeManager)", "true"},
               {"return tostring(getmetatable(scene:getEventManager()) == EventManager)", "true"},
               {"return tostring(scene:getTimeline() == scene:getTimeline())", "false"},
           });
    // The timeline is an object of the scene: once deleted, the scene has none.
    run({
               {"timeline = scene:getTimeline() return fmt(scene:deleteObject(timeline))", "0"},
               {"return fmt(scene:getTime(), scene:getDeltaTime()) .. ' ' .. tostring(timeline:isNull()) .. ' ' .. "
                "tostring(scene:getTimeline():isNull())",
                "0 0 true true"},
           });
    // With the timeline gone, the scene holds no stale pointer, and the time getters fall back to
    // 0 instead of failing.
    EXPECT_EQ(nullptr, scene->getMainTimeline());
}

// Covers wrong counts, wrong types, wrong binder classes and null callers. An object wrapped as a
// plain Object is refused even if it is a camera underneath, while the Scene constructor accepts
// Object(scene) and refuses thing, so there the engine object decides. For inherited methods the
// error names the class that supplies them, such as Module:createObject.
TEST_F(LuaSceneTest, MisuseRaisesItsTextAndChangesNothing) {
    // Gives the ambient light a known value first, so that the check at the end can detect a
    // refused call that changed it anyway.
    ASSERT_EQ("0", ZE::test::runChunk(L, "return fmt(scene:setAmbientLight(Vector3(0.5, 0.5, 0.5)))"));
    // A null RenderTarget() raises an error here, whereas a null Camera() given to
    // setCurrentCamera returns -8 without one. newproxy() supplies a userdata that isn't one of
    // the binders.
    run({
               {"scene:setAmbientLight(5)", failure("Invalid parameter in Scene:setAmbientLight")},
               {"scene:setAmbientLight(Quaternion())", failure("Invalid binder type in Scene:setAmbientLight")},
               {"scene:setAmbientLight()", failure("Invalid parameter number in Scene:setAmbientLight")},
               {"return scene:getShadowColour(1)", failure("Invalid parameter number in Scene:getShadowColour")},
               {"scene:play(1)", failure("Invalid parameter number in Scene:play")},
               {"scene:setShadowTextureSettings(512, 2)",
                failure("Invalid parameter number in Scene:setShadowTextureSettings")},
               {"scene:setShadowTextureSettings(512, 'two', 0)",
                failure("Invalid parameter type in Scene:setShadowTextureSettings")},
               {"scene:setShadowTechnique('none')", failure("Invalid parameter type in Scene:setShadowTechnique")},
               {"scene:setShadowTextureSelfShadow(1)",
                failure("Invalid parameter type in Scene:setShadowTextureSelfShadow")},
               {"scene:setShadowCasterRenderBackFaces()",
                failure("Invalid parameter number in Scene:setShadowCasterRenderBackFaces")},
               {"scene:setShadowColour(1, 2)", failure("Invalid parameter number in Scene:setShadowColour")},
               {"scene:setShadowFarDistance({})", failure("Invalid parameter type in Scene:setShadowFarDistance")},
               {"scene:setShadowTextureCasterMaterial({})",
                failure("Invalid parameter type in Scene:setShadowTextureCasterMaterial")},
               // Cameras and render targets must come as such.
               {"scene:setCurrentCamera(Object(cam))", failure("Invalid binder type in Scene:setCurrentCamera")},
               {"scene:setCurrentCamera(thing)", failure("Invalid binder type in Scene:setCurrentCamera")},
               {"scene:setCurrentCamera(1)", failure("Invalid parameter type in Scene:setCurrentCamera")},
               {"scene:setRenderTarget(Object(rt))", failure("Invalid binder type in Scene:setRenderTarget")},
               {"scene:setRenderTarget(RenderTarget())", failure("Invalid binder type in Scene:setRenderTarget")},
               {"scene:setRenderTarget(newproxy())", failure("Invalid binder type in Scene:setRenderTarget")},
               {"scene:attachRenderTarget(cam)", failure("Invalid binder type in Scene:attachRenderTarget")},
               {"scene:detachRenderTarget()", failure("Invalid parameter number in Scene:detachRenderTarget")},
               {"return scene:getCurrentCamera(cam)", failure("Invalid parameter number in Scene:getCurrentCamera")},
               {"return Scene():play()", failure("Null caller in Scene:play")},
               {"return Scene():createObject(1)", failure("Null caller in Module:createObject")},
               {"return Scene():getName()", failure("Null caller in Object:getName")},
               {"return tostring(Scene():isNull()) .. ' ' .. tostring(Scene(Object()):isNull())", "true true"},
               {"return Scene(Object(scene)):getName() == scene:getName()", "true"},
               {"return Scene(thing)", failure("Invalid binder type in Scene:Scene (constructor)")},
               {"return Scene(1)", failure("Invalid parameter type in Scene:Scene (constructor)")},
               {"return Scene(scene, scene)", failure("Invalid parameter number in Scene:Scene (constructor)")},
               {"return Scene(newproxy())", failure("Invalid binder type in Scene:Scene (constructor)")},
               // Entries the table leaves out.
               {"return tostring(scene.setResource) .. ' ' .. tostring(scene.forceUpdate) .. ' ' .. "
                "tostring(scene.getInheritedVisible)",
                "nil nil nil"},
               {"return Scene.play(Module(scene))", failure("bad argument #1 to 'play' (Scene expected, got userdata)")},
           });
    EXPECT_EQ(Ogre::ColourValue(0.5f, 0.5f, 0.5f, 1.0f), scene->getSceneManager()->getAmbientLight());
    // No target was set before the refused calls, so null shows that none of them slipped through.
    EXPECT_EQ(nullptr, scene->getRenderTarget());
    // scene:play(1) must fail on its argument count before it starts the scene.
    EXPECT_FALSE(scene->isPlaying());
}

// Compares the whole listing, where names and values alternate after the heading. The module part
// is dumped separately and spliced in, so the test doesn't repeat what that part contains.
TEST_F(LuaSceneTest, PropertyListingNestsTheModulePart) {
    // These values have exact binary forms, so the six printed decimals are exact as well.
    scene->setAmbientLight(0.25, 0.5, 1);
    scene->setShadowFarDistance(10);
    scene->setShadowColour(0, 0.5, 1);
    // Pausing without playing gives the flags different values, so a listing that swapped them
    // would fail.
    scene->pause();
    zecLuaBindingScene binding(scene);
    std::vector<std::string> module;
    const int moduleCount = zecLuaBindingModule(scene).dumpProperties(module);
    ASSERT_GT(moduleCount, 0);
    std::vector<std::string> listing;
    // The 7 are paused, playing, ambient light, the two shadow settings, time and delta time. The
    // heading and the node markers appear in the listing but aren't counted.
    EXPECT_EQ(7 + moduleCount, binding.dumpProperties(listing));
    std::vector<std::string> expected{"[Scene]",
                                      "paused",
                                      "true",
                                      "playing",
                                      "false",
                                      "ambient light",
                                      "0.250000 0.500000 1.000000",
                                      "shadow far distance",
                                      "10.000000",
                                      "shadow colour",
                                      "0.000000 0.500000 1.000000",
                                      "time",
                                      "0.000000",
                                      "delta time",
                                      "0.000000",
                                      "KELVRA_BEGIN_NODE"};
    expected.insert(expected.end(), module.begin(), module.end());
    expected.emplace_back("KELVRA_END_NODE");
    EXPECT_EQ(expected, listing);

    auto* viewport = dynamic_cast<moxcViewport*>(scene->createObject(MOX_CLASS_VIEWPORT));
    ASSERT_NE(nullptr, viewport);
    viewport->setName("main");
    scene->addViewport(viewport);
    // Both lists are reused, so they are emptied to keep the first dump out of the comparison.
    listing.clear();
    module.clear();
    // The main viewport adds one property, 7 + 1 = 8. The module part is counted anew, since the
    // scene has gained an object since the first dump.
    EXPECT_EQ(8 + zecLuaBindingModule(scene).dumpProperties(module), binding.dumpProperties(listing));
    // Makes the two index reads below valid.
    ASSERT_GT(listing.size(), 6u);
    // The heading is at 0, paused at 1 and 2, playing at 3 and 4, so the viewport's name and value
    // come at 5 and 6, ahead of the ambient light.
    EXPECT_EQ("main viewport", listing[5]);
    EXPECT_EQ("main", listing[6]);

    std::vector<std::string> nothing;
    // A binding without an object, or with an object that is not a scene, reports -1 and must not
    // write even the heading.
    EXPECT_EQ(-1, zecLuaBindingScene().dumpProperties(nothing));
    EXPECT_EQ(-1, zecLuaBindingScene(thing).dumpProperties(nothing));
    EXPECT_TRUE(nothing.empty());
}

// A scene on the GL render system of a real window.
class LuaWindowSceneTest : public ::testing::Test {
protected:
    // The display check comes first so that nothing else in SetUp runs without one. This fixture
    // doesn't use LuaStateTest, so it creates the Lua manager and defines fmt itself.
    void SetUp() override {
        KELVRA_SKIP_WITHOUT_DISPLAY();
        ASSERT_TRUE(m_world.ok());
        ASSERT_EQ(0, moxcLuaManager::create());
        L = moxcLuaManager::instance()->state();
        ZE::test::defineLuaFormat(L);
        scene = m_world.scene();
        bind<zecLuaBindingScene>(L, static_cast<moxcObject*>(scene), "scene");
    }
    // gtest calls this even when SetUp stopped early, so the loop tests instance() before
    // releasing. It also runs before the members are destroyed, which means the Lua manager is
    // gone before m_world.
    void TearDown() override {
        while (moxcLuaManager::instance() != nullptr) moxcLuaManager::release();
    }

    // Declared before m_world, so it is constructed first and destroyed last, and spans the whole
    // life of the world.
    ZE::test::LogCapture m_log;
    test::WindowWorld m_world;
    // Borrowed from the Lua manager, so it must not be used once TearDown has released that.
    lua_State* L = nullptr;
    moxcScene* scene = nullptr;
};

// Fractions are cut off, so 4.4 selects technique 4. Numbers outside the known range, 7 and -3
// here, end up as no shadows.
TEST_F(LuaWindowSceneTest, ShadowTechniqueNumbers) {
    const struct {
        // Text that is pasted into the call, so Lua parses it as a number literal and not as a
        // string.
        const char* number;
        Ogre::ShadowTechnique ogre;
    } cases[] = {
        {"1", Ogre::SHADOWTYPE_STENCIL_MODULATIVE},
        {"2", Ogre::SHADOWTYPE_STENCIL_ADDITIVE},
        {"4.4", Ogre::SHADOWTYPE_TEXTURE_ADDITIVE},
        {"6", Ogre::SHADOWTYPE_TEXTURE_MODULATIVE_INTEGRATED},
        {"7", Ogre::SHADOWTYPE_NONE},
        {"-3", Ogre::SHADOWTYPE_NONE},
    };
    for (const auto& c : cases) {
        // Starts each case from a technique that no case expects. Without this, a call that did
        // nothing could pass; -3 would simply inherit the result of 7.
        scene->setShadowTechnique(MOX_SHADOW_TEXTURE_MODULATIVE);
        ASSERT_EQ("nil", ZE::test::runChunk(L, std::string("scene:setShadowTechnique(") + c.number + ")"));
        EXPECT_EQ(c.ogre, scene->getSceneManager()->getShadowTechnique()) << c.number;
    }
}

// The camera is set while there is no main viewport, and the chunk ignores that call's status.
// Setting the window as target must then succeed and create the viewport for the stored camera.
TEST_F(LuaWindowSceneTest, RenderTargetGetsAMainViewportOfTheCurrentCamera) {
    auto* camera = dynamic_cast<moxcCamera*>(scene->createObject(MOX_CLASS_CAMERA));
    ASSERT_NE(nullptr, camera);
    bind<zecLuaBindingCamera>(L, camera, "cam");
    // The window is bound as a render target, the class that setRenderTarget asks for.
    bind<zecLuaBindingRenderTarget>(L, m_world.context()->getRenderWindow(0), "window");
    test::runCases(L, {
               {"scene:setCurrentCamera(cam) return fmt(scene:setRenderTarget(window))", "0"},
               {"return tostring(scene:getMainViewport():isNull()) .. ' ' .. "
                "tostring(scene:getCurrentCamera():getName() == cam:getName())",
                "false true"},
           });
    moxcViewport* main = scene->getMainViewport();
    ASSERT_NE(nullptr, main);
    // The viewport must link both ends: the camera chosen before it existed and the window it
    // draws to.
    EXPECT_EQ(camera, main->getCamera());
    EXPECT_EQ(m_world.context()->getRenderWindow(0), main->getRenderTarget());
}

}  // namespace
}  // namespace MOX
