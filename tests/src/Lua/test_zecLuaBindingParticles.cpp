// The classes Particles and ParticlesFX used from Lua chunks: construction
// from particle objects, misuse with its texts (the binding-named and the
// misspelt ones included), receivers of the other class, the plain particles'
// playing state and, under a display, every ParticlesFX setter read back from
// the Ogre system, the emission rate set from Lua changing the particle count,
// and the effect drawn only while it plays.

#include <OgreParticleEmitter.h>
#include <OgreParticleSystem.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "moxLuaCameraWindowTest.h"
#include "moxLuaTestWorld.h"
#include "src/Lua/zecLuaBindingCamera.h"
#include "src/Lua/zecLuaBindingObject3D.h"
#include "src/Lua/zecLuaBindingParticles.h"
#include "src/Lua/zecLuaBindingParticlesFX.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxParticles.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxTestFountain.h"
#include "support/zeTestSupport.h"
#include "tests/src/Objects/moxTestObjects.h"
#include "zeLuaTestFormat.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace {

using test::createIn;
using ZE::test::failure;

// Binding is named by the caller and Engine is deduced from the pointer. Binding decides the class
// Lua sees, so one engine object can be handed over as a plain Object3D or as a ParticlesFX. The
// global takes the pushed value off the stack.
template <class Binding, class Engine>
void setGlobal(lua_State* L, const char* name, Engine* object) {
    ZE::zecLuaBinder<Binding>::push(L, new Binding(object), true);
    lua_setglobal(L, name);
}

// ---------------------------------------------------------------------------
// Without a render system: the effect makes no Ogre system.

// plain: a "particles" object; fx: a "particlesfx" object; cam: a camera.
class LuaParticlesInScene : public test::LuaStateTest {
protected:
    // The particle objects are first published as Object3D views, and the last chunk then turns
    // them into the typed globals plain and fx. The typed views thus come from the constructors
    // under test, and plainObject and fxObject have to exist before that chunk runs.
    void SetUp() override {
        LuaStateTest::SetUp();
        ZE::test::defineLuaFormat(L);
        moxcScene* scene = m_world.scene();
        plain = createIn<moxcParticles>(scene, MOX_CLASS_PARTICLES);
        fx = createIn<moxcParticlesFX>(scene, MOX_CLASS_PARTICLESFX);
        camera = createIn<moxcCamera>(scene, MOX_CLASS_CAMERA);
        // The names are set through these pointers just below, so a failed creation has to stop
        // here; the test body is then not run.
        ASSERT_TRUE(plain && fx && camera);
        plain->setName("plain");
        fx->setName("fx");
        setGlobal<zecLuaBindingObject3D>(L, "plainObject", plain);
        setGlobal<zecLuaBindingObject3D>(L, "fxObject", fx);
        setGlobal<zecLuaBindingCamera>(L, "cam", camera);
        run({{"plain = Particles(plainObject) fx = ParticlesFX(fxObject) return ''", ""}});
    }

    // These pointers reach the same objects as the Lua globals, which lets a test change a value
    // on one side and check it on the other. The fixture does not delete them.
    moxcParticles* plain = nullptr;
    moxcParticlesFX* fx = nullptr;
    moxcCamera* camera = nullptr;
};

// The conversion goes one way: an effect is accepted as Particles, but a plain particles object is
// refused as ParticlesFX. A null Object is no error and gives a null view. As with other bindings,
// a string or boolean fails by type, and a binder of an unrelated class by binder type.
TEST_F(LuaParticlesInScene, ConstructorsMakeTypedViewsOfParticleObjects) {
    run({
        {"return tostring(Particles():isNull()) .. ' ' .. tostring(ParticlesFX.new():isNull())", "true true"},
        {"return plain:getName() .. ' ' .. fx:getName() .. ' ' .. Particles(fxObject):getName()", "plain fx fx"},
        {"return tostring(getmetatable(ParticlesFX(Object(fx))) == getmetatable(fx))", "true"},
        {"return tostring(Particles(Object()):isNull())", "true"},
        {"Particles(plain, plain)", failure("Invalid parameter number in Particles:Particles (constructor)")},
        {"ParticlesFX(fx, 1)", failure("Invalid parameter number in ParticlesFX:ParticlesFX (constructor)")},
        {"Particles('plain')", failure("Invalid parameter type in Particles:Particles (constructor)")},
        {"ParticlesFX(true)", failure("Invalid parameter type in ParticlesFX:ParticlesFX (constructor)")},
        {"Particles(Vector3())", failure("Invalid binder type in Particles:Particles (constructor)")},
        {"ParticlesFX(Quaternion())", failure("Invalid binder type in ParticlesFX:ParticlesFX (constructor)")},
        // Objects of another kind make no view: a plain particles object is no effect.
        {"Particles(cam)", failure("Invalid binder type in Particles:Particles (constructor)")},
        {"ParticlesFX(plainObject)", failure("Invalid binder type in ParticlesFX:ParticlesFX (constructor)")},
    });
}

// Looking a method up without calling it shows which class table has it: getParticleQuota is nil
// in Particles and present in ParticlesFX. Calling through the table with a chosen receiver then
// tests the receiver check, whose text names the class that was expected.
TEST_F(LuaParticlesInScene, TablesAndReceivers) {
    run({
        // The Particles methods answer on an effect; neither class animates.
        {"return Particles.isPlaying(fx)", "false"},
        {"return tostring(Particles.getParticleQuota) .. ' ' .. tostring(ParticlesFX.getParticleQuota ~= nil)",
         "nil true"},
        {"return tostring(Particles.getAnimation) .. tostring(ParticlesFX.playAnimation) .. "
         "tostring(Particles.getAnimationCount) .. tostring(ParticlesFX.stopAnimation)",
         "nilnilnilnil"},
        {"return type(plain.attachTo) .. type(fx.start) .. type(fx.getParticlesName) .. type(fx.setVisibilityMask)",
         "functionfunctionfunctionfunction"},
        {"ParticlesFX.getParticleQuota(plain)",
         failure("bad argument #1 to 'getParticleQuota' (ParticlesFX expected, got userdata)")},
        {"Particles.start(cam)", failure("bad argument #1 to 'start' (Particles expected, got userdata)")},
    });
}

// Each call passes arguments, or leaves them out, without regard to what the method takes. For
// example, start gets three values although it accepts none, and the answer is still the null
// caller text, so the receiver is checked before the argument count.
TEST_F(LuaParticlesInScene, NullReceiversRefuseEveryMethod) {
    // The playing methods are shared, so their text says Particles even when the receiver is a
    // null ParticlesFX. That is why both receivers go through the same loop with the same
    // expectation.
    const char* particles[] = {"start", "stop", "pause", "resume", "isPlaying"};
    // These belong to ParticlesFX alone and are therefore tried on that receiver only, in the last
    // loop. The list is kept by hand, so a new effect method has to be added to be covered.
    const char* effects[] = {"getParticleQuota", "setParticleQuota", "getSpeedFactor", "setSpeedFactor",
                             "fastForward", "setIterationInterval", "getIterationInterval",
                             "setNonVisibleUpdateTimeout", "getNonVisibleUpdateTimeout", "setDefaultDimensions",
                             "getDefaultWidth", "getCullIndividually", "setCullIndividually", "setSortingEnabled",
                             "getSortingEnabled", "setKeepParticlesInLocalSpace", "getKeepParticlesInLocalSpace",
                             "setParameter", "getParameter", "setEmitterParameter", "getEmitterParameter",
                             "setSystemRendererParameter", "getSystemRendererParameter", "setAffectorParameter",
                             "getAffectorParameter"};
    for (const char* receiver : {"Particles()", "ParticlesFX()"}) {
        for (const char* method : particles) {
            EXPECT_EQ(failure(std::string("Null caller in Particles:") + method),
                      ZE::test::runChunk(L, std::string(receiver) + ":" + method + "(1, 2, 3)"));
        }
        // The two name methods have a loop of their own because their texts begin with the name of
        // the binding class and not with the Lua class name.
        for (const char* method : {"setParticlesName", "getParticlesName"}) {
            EXPECT_EQ(failure(std::string("Null caller in zecLuaBindingParticles:") + method),
                      ZE::test::runChunk(L, std::string(receiver) + ":" + method + "()"));
        }
    }
    for (const char* method : effects) {
        EXPECT_EQ(failure(std::string("Null caller in ParticlesFX:") + method),
                  ZE::test::runChunk(L, std::string("ParticlesFX():") + method + "(true)"));
    }
    // Methods inherited from further up answer with the class that defines them, Object3D or
    // Object.
    run({
        {"Particles():getPosition(Vector3())", failure("Null caller in Object3D:getPosition")},
        {"ParticlesFX():getName()", failure("Null caller in Object:getName")},
    });
}

// The texts are compared whole, so a message reworded in a binding, even by one colon, has to be
// changed here too. The receivers are valid objects, which lets the argument checks be reached
// without a render system.
TEST_F(LuaParticlesInScene, MisuseRaisesTheTextsOfEachMethod) {
    // The cases on both sides of a limit show what is accepted: fastForward refuses no argument
    // and three, so it takes one or two. Emitter and affector methods take an index first, which
    // is why 'a' in that place is a type error and a call without the parameter name a number
    // error. Numbers and strings do not pass for booleans.
    run({
        {"fx:start(1)", failure("Invalid parameter number in Particles:start")},
        {"plain:isPlaying(true)", failure("Invalid parameter number in Particles:isPlaying")},
        {"fx:setParticlesName()", failure("Invalid parameter number in zecLuaBindingParticles:setParticlesName")},
        {"plain:setParticlesName({})", failure("Invalid parameter type in zecLuaBindingParticles:setParticlesName")},
        {"fx:getParticlesName(1)", failure("Invalid parameter number in zecLuaBindingParticles:getParticlesName")},
        {"fx:setParticleQuota(true)", failure("Invalid parameter type in ParticlesFX:setParticleQuota")},
        {"fx:setParticleQuota()", failure("Invalid parameter number in ParticlesFX:setParticleQuota")},
        {"fx:getSpeedFactor(1)", failure("Invalid parameter number in ParticlesFX:getSpeedFactor")},
        {"fx:fastForward()", failure("Invalid parameter number in ParticlesFX:fastForward")},
        {"fx:fastForward(1, 2, 3)", failure("Invalid parameter number in ParticlesFX:fastForward")},
        {"fx:fastForward(1, 'x')", failure("Invalid parameter type in ParticlesFX:fastForward")},
        {"fx:setIterationInterval('x')", failure("Invalud parameter type in ParticlesFX::setIterationInterval")},
        {"fx:setIterationInterval()", failure("Invalid parameter number in ParticlesFX:setIterationInterval")},
        {"fx:setNonVisibleUpdateTimeout(false)",
         failure("Invalid parameter type in ParticlesFX::setNonVisibleUpdateTimeout")},
        {"fx:setNonVisibleUpdateTimeout(1, 2)",
         failure("Invalid parameter number in ParticlesFX:setNonVisibleUpdateTimeout")},
        {"fx:setDefaultDimensions(1)", failure("Invalid parameter number in ParticlesFX:setDefaultDimensions")},
        {"fx:setDefaultDimensions(1, {})", failure("Invalid parameter type in ParticlesFX:setDefaultDimensions")},
        {"fx:setCullIndividually(1)", failure("Invalid parameter type in ParticlesFX:setCullIndividually")},
        {"fx:setSortingEnabled('true')", failure("Invalid parameter type in ParticlesFX:setSortingEnabled")},
        {"fx:setKeepParticlesInLocalSpace(nil)",
         failure("Invalid parameter type in ParticlesFX:setKeepParticlesInLocalSpace")},
        {"fx:setParameter('quota')", failure("Invalid parameter number in ParticlesFX:setParameter")},
        {"fx:setParameter('quota', {})", failure("Invalid parameter type in ParticlesFX:setParameter")},
        {"fx:getParameter(nil)", failure("Invalid parameter type in ParticlesFX:getParameter")},
        {"fx:setEmitterParameter('a', 'b', 'c')", failure("Invalid parameter type in ParticlesFX:setEmitterParameter")},
        {"fx:getEmitterParameter(0)", failure("Invalid parameter number in ParticlesFX:getEmitterParameter")},
        {"fx:setAffectorParameter(0, 'a')", failure("Invalid parameter number in ParticlesFX:setAffectorParameter")},
        {"fx:getAffectorParameter(0, true)", failure("Invalid parameter type in ParticlesFX:getAffectorParameter")},
        {"fx:setSystemRendererParameter(1)",
         failure("Invalid parameter number in ParticlesFX:setSystemRendererParameter")},
        {"fx:getSystemRendererParameter({})",
         failure("Invalid parameter type in ParticlesFX:getSystemRendererParameter")},
    });
}

// A plain particles object answers isPlaying from the last of start, pause, resume and stop, with
// no Ogre system needed. An effect differs: without its system start leaves it not playing, and
// setParameter reports false. The number 12 given as a name is stored as the string "12".
TEST_F(LuaParticlesInScene, PlainParticlesKeepTheirStateAndTemplateName) {
    run({
        {"plain:start() return plain:isPlaying()", "true"},
        {"plain:pause() return plain:isPlaying()", "false"},
        {"plain:resume() return plain:isPlaying()", "true"},
        {"plain:stop() return plain:isPlaying()", "false"},
        {"plain:setParticlesName('Test/Fountain') return plain:getParticlesName()", "Test/Fountain"},
        {"fx:setParticlesName(12) return fx:getParticlesName()", "12"},
        // An effect without system keeps its state and answers the empty values.
        {"fx:start() return tostring(fx:isPlaying()) .. ' ' .. tostring(fx:setParameter('quota', '5'))",
         "false false"},
        {"return fmt(fx:getParticleQuota(), fx:getSpeedFactor(), fx:getDefaultWidth()) .. '|' .. "
         "fx:getParameter('quota') .. fx:getEmitterParameter(0, 'angle') .. fx:getSystemRendererParameter('x')",
         "0 0 0|"},
    });
    // Reading the names from the engine objects shows that the setters reached them and that the
    // two objects do not share a name.
    EXPECT_EQ("Test/Fountain", plain->getParticlesName());
    EXPECT_EQ("12", fx->getParticlesName());
}

// The dumps nest three deep: the effect's own properties, then the Particles part, then the
// Object3D part, each inner part between a begin and an end mark. Null views return -1 and leave
// the list empty.
TEST_F(LuaParticlesInScene, DumpsNestParticlesInsideTheEffect) {
    std::vector<std::string> nothing;
    EXPECT_EQ(-1, zecLuaBindingParticles().dumpProperties(nothing));
    EXPECT_EQ(-1, zecLuaBindingParticlesFX().dumpProperties(nothing));
    EXPECT_TRUE(nothing.empty());

    // Setting a name first gives the particles part a known value to show, whatever an object
    // starts with.
    fx->setParticlesName("Test/Fountain");
    std::vector<std::string> particles;
    const int particlesCount = zecLuaBindingParticles(fx).dumpProperties(particles);
    // The inner part is taken from the Object3D binding of the same object and not written out, so
    // a property added there needs no change in this test.
    std::vector<std::string> object3D;
    const int object3DCount = zecLuaBindingObject3D(fx).dumpProperties(object3D);
    std::vector<std::string> expected = {"[Particles]", "particles name", "Test/Fountain", "KELVRA_BEGIN_NODE"};
    expected.insert(expected.end(), object3D.begin(), object3D.end());
    expected.emplace_back("KELVRA_END_NODE");
    EXPECT_EQ(expected, particles);
    // Only properties are counted, here one, the name. The heading and the two marks are left out,
    // as are the separate strings of a name and its value.
    EXPECT_EQ(1 + object3DCount, particlesCount);

    std::vector<std::string> effect;
    const int effectCount = zecLuaBindingParticlesFX(fx).dumpProperties(effect);
    // The expected list is filled anew for the outer level. Without an Ogre system every property
    // of the effect reads as zero or false. The width has a line here, while the default height is
    // not listed.
    expected = {"[ParticlesFX]",
                "particles quota", "0",
                "speed factor", "0.000000",
                "iteration interval", "0.000000",
                "non visible update timeout", "0.000000",
                "default width", "0.000000",
                "cull individually", "false",
                "sorting enabled", "false",
                "keep particles in local space", "false",
                "KELVRA_BEGIN_NODE"};
    // The particles dump already checked above is reused whole, with its own marks inside the
    // outer ones.
    expected.insert(expected.end(), particles.begin(), particles.end());
    expected.emplace_back("KELVRA_END_NODE");
    EXPECT_EQ(expected, effect);
    // Eight properties of the effect come on top of the nested count, which already includes those
    // of Object3D.
    EXPECT_EQ(8 + particlesCount, effectCount);
}

// ---------------------------------------------------------------------------
// Under a display: effects of a fountain template, seen by the camera.

// fx and other: effects of "Test/Fountain" (2000 particles at most, one point
// emitter of 300 a second living 1 s, a linear-force affector), not playing.
class LuaParticlesInWindow : public test::LuaCameraWindowTest {
protected:
    void SetUp() override {
        LuaCameraWindowTest::SetUp();
        // The base SetUp may have skipped or failed and returned early, and folder, camera and
        // scene are used from here on, so the same state is tested again.
        if (IsSkipped() || HasFatalFailure()) return;
        // The script has to be in the folder before the chunk further down calls setResource with
        // its path.
        test::writeFountainFiles(folder);
        camera->setPosition(nullptr, 0, 1, 8);
        // Blue is the colour countNotBlue takes for empty, so the viewport has to fill the window;
        // a part left uncovered could be counted as particles.
        makeViewport(0, 0, 1, 1, 0)->setBackgroundColour(0, 0, 1, 1);
        fx = createIn<moxcParticlesFX>(scene, MOX_CLASS_PARTICLESFX);
        other = createIn<moxcParticlesFX>(scene, MOX_CLASS_PARTICLESFX);
        ASSERT_TRUE(fx && other);
        setGlobal<zecLuaBindingParticlesFX>("fx", fx);
        setGlobal<zecLuaBindingParticlesFX>("other", other);
        lua_pushstring(L, ZE::wideToUtf8(folder.wfile("fountain.particle")).c_str());
        lua_setglobal(L, "script");
        // For each effect the template name is set before the script is loaded. The variable made
        // is a global, so it outlives the chunk and can be read by the next one.
        ZE::test::runChunk(L, "for _, e in ipairs({fx, other}) do e:setParticlesName('Test/Fountain') "
                              "made = e:setResource(script) end");
        // After the loop made holds the result of the last load, the one for other. The check on
        // the Ogre systems below covers both effects.
        ASSERT_EQ("0", ZE::test::runChunk(L, "return made"));
        ASSERT_TRUE(fx->getOgreSystem() && other->getOgreSystem());
    }
    void run(const std::vector<test::LuaCase>& cases) { test::runCases(L, cases); }
    // Pixels of the window that are not the background, every other row and column.
    int countNotBlue() const {
        int count = 0;
        // Stepping by two in both directions reads a quarter of the pixels, which keeps the count
        // cheap. The result tells whether something is drawn, not how large it is. It describes
        // the frame rendered last, so a test renders before it calls this.
        for (int y = 0; y < test::WindowWorld::kHeight; y += 2)
            for (int x = 0; x < test::WindowWorld::kWidth; x += 2)
                if (world->readPixel(x, y) != 0x0000FF) ++count;
        return count;
    }

    ZE::test::ScopedTempDir folder;
    moxcParticlesFX* fx = nullptr;
    moxcParticlesFX* other = nullptr;
};

// Every value is set from Lua and read back from Lua, then some are compared with the Ogre system
// itself, which rules out a binding that merely remembers what it was given. The cases run in
// order on one effect, so later ones see what earlier ones set.
TEST_F(LuaParticlesInWindow, SettersReachTheSystemAndReadBack) {
    // Numeric setters also take numbers written as strings, such as '700' and '2'. The 0.75 set as
    // width is later replaced by 0.9 through 'particle_width'. An unknown parameter answers false
    // and reads back empty. The call with index -1 leaves emitter 0 at the 30 set before.
    run({
        {"return fmt(fx:getParticleQuota())", "2000"},
        // The quota takes the nearest integer, halves to even.
        {"fx:setParticleQuota(2.5) return fmt(fx:getParticleQuota())", "2"},
        {"fx:setParticleQuota('700') return fmt(fx:getParticleQuota())", "700"},
        {"fx:setSpeedFactor(1.5) return fmt(fx:getSpeedFactor())", "1.5"},
        {"fx:setIterationInterval(0.25) return fmt(fx:getIterationInterval())", "0.25"},
        {"fx:setNonVisibleUpdateTimeout('2') return fmt(fx:getNonVisibleUpdateTimeout())", "2"},
        {"fx:setDefaultDimensions(0.75, 3) return fmt(fx:getDefaultWidth())", "0.75"},
        {"fx:setCullIndividually(true) return fx:getCullIndividually()", "true"},
        {"fx:setSortingEnabled(true) return fx:getSortingEnabled()", "true"},
        {"fx:setSortingEnabled(false) fx:setKeepParticlesInLocalSpace(true) return "
         "tostring(fx:getKeepParticlesInLocalSpace()) .. ' ' .. tostring(fx:getSortingEnabled())",
         "true false"},
        // Parameters by their Ogre names.
        {"return tostring(fx:setParameter('particle_width', '0.9')) .. ' ' .. fx:getParameter('particle_width')",
         "true 0.9"},
        {"return tostring(fx:setParameter('no_such_thing', '1')) .. ' [' .. fx:getParameter('no_such_thing') .. ']'",
         "false []"},
        {"fx:setEmitterParameter(0, 'angle', '30') return fx:getEmitterParameter(0, 'angle')", "30"},
        {"fx:setAffectorParameter(0, 'force_vector', '0 -2 0') return fx:getAffectorParameter(0, 'force_vector')",
         "0 -2 0"},
        {"fx:setSystemRendererParameter('billboard_type', 'perpendicular_common') "
         "return fx:getSystemRendererParameter('billboard_type')",
         "perpendicular_common"},
        // -1 is emitter 65535: out of range, logged, nothing changed.
        {"fx:setEmitterParameter(-1, 'angle', '5') return fx:getEmitterParameter(-1, 'angle') .. '|' .. "
         "fx:getEmitterParameter(0, 'angle') .. '|' .. fx:getAffectorParameter(1, 'force_vector')",
         "|30|"},
    });
    Ogre::ParticleSystem* system = fx->getOgreSystem();
    // The last quota set counts: 2.5 was stored as 2 and then replaced by 700.
    EXPECT_EQ(700u, system->getParticleQuota());
    // The height given to setDefaultDimensions(0.75, 3) is checked on the Ogre system, since the
    // chunks read back the width alone.
    EXPECT_FLOAT_EQ(3.0f, system->getDefaultHeight());
    EXPECT_TRUE(system->getCullIndividually());
    EXPECT_TRUE(system->getKeepParticlesInLocalSpace());
    // 0.9 and not 0.75, because the 'particle_width' parameter and the default width are the same
    // setting in Ogre.
    EXPECT_FLOAT_EQ(0.9f, system->getDefaultWidth());
    // Two errors, one from setEmitterParameter and one from getEmitterParameter with index -1; the
    // search text is the part both names share.
    EXPECT_EQ(2u, log.listener.containing(ZE::ZE_LOG_ERROR, "EmitterParameter ").size());
    // The template has one affector, with index 0, so asking for index 1 is out of range and logs
    // this single error.
    EXPECT_EQ(1u, log.listener.containing(ZE::ZE_LOG_ERROR, "getAffectorParameter ").size());
    EXPECT_EQ(2000u, other->getParticleQuota()) << "one effect's setters leave the other alone";
}

// The state is seen from two sides: Lua reads isPlaying and the speed factor, and C++ looks at
// whether the Ogre emitter is enabled. Pausing works through the speed, 3 becoming 0, and resuming
// sets 1 and does not bring back the 3.
TEST_F(LuaParticlesInWindow, PlayingStatesDriveEmittersAndSpeed) {
    run({
        {"return fx:isPlaying()", "false"},
        {"fx:start() return fx:isPlaying()", "true"},
        // Pausing stops time; resuming runs it at speed 1, whatever it was before.
        {"fx:setSpeedFactor(3) fx:pause() return tostring(fx:isPlaying()) .. ' ' .. fmt(fx:getSpeedFactor())",
         "false 0"},
        {"fx:resume() return tostring(fx:isPlaying()) .. ' ' .. fmt(fx:getSpeedFactor())", "true 1"},
    });
    // The emitter is looked at after start, pause and resume, so going through a pause has to
    // leave it enabled.
    EXPECT_TRUE(fx->getOgreSystem()->getEmitter(0)->getEnabled());
    run({{"fx:stop() return fx:isPlaying()", "false"}});
    // Stopping works through the emitter: it is switched off, so no new particles come.
    EXPECT_FALSE(fx->getOgreSystem()->getEmitter(0)->getEnabled());
}

// fastForward runs the effect's time without rendering frames, so the counts depend on the
// emission rate and not on how fast the machine draws.
TEST_F(LuaParticlesInWindow, EmissionRateSetFromLuaChangesTheParticleCount) {
    // Stopped effects emit nothing, however far they run.
    run({{"fx:fastForward(0.5) return fmt(fx:getParticleQuota())", "2000"}});
    EXPECT_EQ(0u, fx->getOgreSystem()->getNumParticles());
    // Half a second in steps of 0.05 s: 10 and 100 particles a second.
    run({{"fx:setEmitterParameter(0, 'emission_rate', '10') other:setEmitterParameter(0, 'emission_rate', '100') "
          "fx:start() other:start() fx:fastForward(0.5, 0.05) other:fastForward(0.5, 0.05) "
          "return fx:getEmitterParameter(0, 'emission_rate') .. ' ' .. other:getEmitterParameter(0, 'emission_rate')",
          "10 100"}});
    // About 10 x 0.5 = 5 and 100 x 0.5 = 50 particles are expected. Each lives 1 s, so none has
    // died after half a second. The bounds leave room for rounding in the steps, yet the two
    // ranges stay far apart, which proves that the rate set for each effect was used.
    const size_t slow = fx->getOgreSystem()->getNumParticles();
    const size_t fast = other->getOgreSystem()->getNumParticles();
    EXPECT_GE(slow, 3u);
    EXPECT_LE(slow, 7u);
    EXPECT_GE(fast, 40u);
    EXPECT_LE(fast, 60u);
    // The default step of 0.1 s runs the same time.
    run({{"fx:setEmitterParameter(0, 'emission_rate', '1000') fx:fastForward(0.3) return ''", ""}});
    // 1000 a second for 0.3 s gives about 300, well under the quota of 2000, so the quota does not
    // limit the count. The few from the slow run cannot reach 200 by themselves, so the new rate
    // must have taken effect.
    EXPECT_GE(fx->getOgreSystem()->getNumParticles(), 200u);
}

// Each count follows a freshly rendered frame, because pixels are read from the last one.
TEST_F(LuaParticlesInWindow, AnEffectIsDrawnOnlyOnceStartedFromLua) {
    world->renderOneFrame();
    // Zero before the start shows two things: the background fills the window, and an effect that
    // is loaded but not started draws nothing.
    EXPECT_EQ(0, countNotBlue());
    run({{"fx:start() fx:fastForward(0.5) return ''", ""}});
    world->renderOneFrame();
    // Half a second at the template's 300 a second makes about 150 particles, enough to be found
    // by a count that skips every other pixel.
    EXPECT_GT(countNotBlue(), 0);
    // Stopping ends the emission but leaves living particles in place, so time has to pass as
    // well. 1.5 s is longer than the 1 s a particle lives, so even the youngest is gone when the
    // frame is drawn.
    run({{"fx:stop() fx:fastForward(1.5) return ''", ""}});
    world->renderOneFrame();
    EXPECT_EQ(0, countNotBlue()) << "the particles lived their second out";
}

}  // namespace
}  // namespace MOX
