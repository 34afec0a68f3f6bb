// The class Sound used from Lua chunks on sound objects of a scene, played
// through OpenAL's wave back-end: its method table, misuse with its error
// texts, the answers of a sound without source, playback state changes and the
// hold of a scene pause, and the property dump.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Coeur/Sound/zeALSoundRenderer.h"
#include "moxLuaTestWorld.h"
#include "src/Lua/zecLuaBindingSound.h"
#include "src/Managers/moxEventManager.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxSound.h"
#include "src/Objects/moxTestObjects.h"
#include "support/zeSoundTestSupport.h"
#include "support/zeTestSupport.h"
#include "zeLuaTestFormat.h"

namespace MOX {
namespace {

using ZE::test::failure;

// s: a sound of a 3 s tone; nosrc: a sound without file; obj: s seen as an Object.
class LuaSoundTest : public test::LuaStateTest {
protected:
    // The renderer is checked before anything else because the sounds depend on it, and for null
    // before it is asked whether it is initialized. Both sounds live in the same scene, but just
    // one gets a file.
    void SetUp() override {
        LuaStateTest::SetUp();
        ASSERT_NE(ZE::g_soundRenderer, nullptr);
        ASSERT_TRUE(ZE::g_soundRenderer->isInitialized()) << "the wave back-end of " << ZE::test::mixPath();
        scene = m_world.scene();
        sound = test::createIn<moxcSound>(scene, MOX_CLASS_SOUND);
        ASSERT_NE(nullptr, sound);
        // SoX writes a mono 16-bit tone of 440 Hz lasting 3 seconds. The length leaves room for
        // the seeks and waits of the tests, and the pitch test measures against the 440.
        const std::string tone = ZE::test::soxFixture("lua_tone.wav", "-r 44100 -c 1 -b 16", "synth 3 sine 440");
        // The path is widened char by char, which holds for plain ASCII paths.
        ASSERT_EQ(0, sound->setResource(std::wstring(tone.begin(), tone.end())));
        ASSERT_NE(nullptr, sound->getSource());
        silent = test::createIn<moxcSound>(scene, MOX_CLASS_SOUND);
        ASSERT_NE(nullptr, silent);
        ZE::zecLuaBinder<zecLuaBindingSound>::push(L, new zecLuaBindingSound(sound), true);
        lua_setglobal(L, "s");
        ZE::zecLuaBinder<zecLuaBindingSound>::push(L, new zecLuaBindingSound(silent), true);
        lua_setglobal(L, "nosrc");
        ZE::zecLuaBinder<zecLuaBindingObject>::push(L, new zecLuaBindingObject(sound), true);
        lua_setglobal(L, "obj");
        // all() joins its arguments as text, so one case can check several results: all(1, false)
        // gives "1 false". Counting with select('#') keeps nil results in the list, which the
        // length of a table would not do reliably. The arguments are evaluated from left to right,
        // so a call placed first affects the queries after it.
        ASSERT_EQ("nil", ZE::test::runChunk(L, "function all(...) local t = {} for i = 1, select('#', ...) do "
                                               "t[i] = tostring((select(i, ...))) end return table.concat(t, ' ') end"));
    }
    // Sends the event through the scene, so the sound is reached the way a scene pause reaches it
    // and not by a call on the sound itself.
    void fire(int event) { scene->getEventManager()->fireEvent(event); }

    moxcScene* scene = nullptr;
    moxcSound* sound = nullptr;
    // Gets no file, so it has no source to play; its playback calls answer -7 and raise no error.
    moxcSound* silent = nullptr;
};

// The comparison is exact in both directions: a method added to the class must be added here, and
// one that Sound does not keep, such as playAnimation, must not turn up.
TEST_F(LuaSoundTest, TheTableOffersTheObject3DMethodsItKeepsAndItsOwn) {
    std::vector<std::string> expected = {
        "setName", "getName", "getClassID", "attachScript", "attachLuaScriptFromFile", "setResource", "getScript",
        "getScriptCount", "attachTo", "getModule", "getScene", "isNull", "setRenderGroup", "getVisible", "setVisible",
        "isInViewFrustum", "isPickable", "getChildrenCount", "getChild", "getParent", "addChild", "getPositionXYZ",
        "forceUpdate", "getPosition", "setPosition", "translate", "setOrientationEuler", "setOrientation",
        "getOrientationEuler", "getOrientation", "getPose", "setPose", "rotate", "roll", "pitch", "yaw", "rotateAround",
        "getScale", "setScale", "lookAt", "setDirection", "transform", "inverseTransform", "transformVector",
        "inverseTransformVector", "getCenter", "getXAxis", "getYAxis", "getZAxis", "startAutoTracking",
        "stopAutoTracking", "getAutoTrackObject", "getAutoTrackDirection", "getAutoTrackOffset", "setLoop", "getLoop",
        "setGain", "getGain", "getAmplitude", "setPitch", "getPitch", "isPlaying", "isPaused", "play", "pause",
        "setTime", "getTime", "jump", "resume", "stop", "setSpatialize", "getSpatialize", "setStreaming",
        "getStreaming", "setPredefinedFx", "getPredefinedFx", "setRecording", "getRecording", "preload", "new"};
    // Both sides have to sort alike. std::sort compares bytes and table.sort follows the collation
    // of the current locale, which agree in the "C" locale.
    std::sort(expected.begin(), expected.end());
    std::string names;
    for (const std::string& name : expected) names += (names.empty() ? "" : " ") + name;
    test::runCases(L, {{"local names = {} for name in pairs(Sound) do names[#names + 1] = name end "
                        "table.sort(names) return table.concat(names, ' ')",
                        names}});
}

// Sound() without argument makes a null sound: isNull answers, the other calls tried on it raise
// "Null caller". An inherited method names the class it comes from, hence Object:getName. The
// errors spell setPredefinedFX with a capital X although the method is called setPredefinedFx, and
// the texts must match exactly.
TEST_F(LuaSoundTest, MisuseRaisesItsText) {
    run({
        {"return Sound():play()", failure("Null caller in Sound:play")},
        {"return Sound():isNull()", "true"},
        {"return Sound():getName()", failure("Null caller in Object:getName")},
        {"return s:play(1)", failure("Invalid parameter number in Sound:play")},
        {"return s:setLoop(1)", failure("Invalid parameter type in Sound:setLoop")},
        {"return s:setLoop(true, true)", failure("Invalid parameter number in Sound:setLoop")},
        {"return s:setGain()", failure("Invalid parameter number in Sound:setGain")},
        {"return s:setGain('loud')", failure("Invalid parameter type in Sound:setGain")},
        {"return s:setTime()",
         failure("Invalid parameter number in Sound:setTime. Signature is Sound:setTime(number deltaTime)")},
        {"return s:setTime('soon')",
         failure("Invalid parameter type in Sound:setTime : first parameter must be a number")},
        {"return s:jump(1, 2)", failure("Invalid parameter number in Sound:jump. Signature is Sound:jump(number deltaTime)")},
        {"return s:jump({})", failure("Invalid parameter type in Sound:jump : first parameter must be a number")},
        {"return s:setPredefinedFx()", failure("Invalid parameter number in Sound:setPredefinedFX")},
        {"return Sound():setPredefinedFx('ECHO')", failure("Null caller in Sound:setPredefinedFX")},
        {"return Sound():getPredefinedFx()", failure("Null caller in Sound:getPredefinedFX")},
        {"return s:getPredefinedFx(1)", failure("Invalid parameter number in Sound:getPredefinedFX")},
        {"return s:setStreaming(1)", failure("Invalid parameter type in Sound:setStreaming")},
        {"return Sound(1)", failure("Invalid parameter type in Sound:Sound (constructor)")},
        {"return Sound(s, s)", failure("Invalid parameter number in Sound:Sound (constructor)")},
    });
}

// The cases share one sound and run in order. Setters called without argument switch on, a numeric
// text such as '0.5' counts as a number, and surplus arguments to these getters are ignored. An
// unknown effect name raises nothing and keeps the effect set before it, so REVERB_PRESET_HANGAR
// is read back three times.
TEST_F(LuaSoundTest, ValuesAndTheAnswersOfASoundWithoutSource) {
    run({
        {"return all(s:getStreaming(1), s:getRecording(2), s:preload(3))", "false false 0"},
        {"s:setLoop() return s:getLoop()", "true"},
        {"s:setLoop(false) return s:getLoop()", "false"},
        {"s:setGain('0.5') return s:getGain()", "0.5"},
        {"s:setPitch(1.5) return s:getPitch()", "1.5"},
        {"s:setSpatialize() return s:getSpatialize()", "true"},
        {"s:setSpatialize(false) return s:getSpatialize()", "false"},
        {"return s:getPredefinedFx()", ""},
        {"s:setPredefinedFx('REVERB_PRESET_HANGAR') return s:getPredefinedFx()", "REVERB_PRESET_HANGAR"},
        {"s:setPredefinedFx('NO_SUCH_EFFECT') return s:getPredefinedFx()", "REVERB_PRESET_HANGAR"},
        {"s:setPredefinedFx(1) return s:getPredefinedFx()", "REVERB_PRESET_HANGAR"},
        {"s:setRecording(true) return s:getRecording()", "false"},
        {"return s:getAmplitude()", "0"},
        {"return all(nosrc:play(), nosrc:stop(), nosrc:pause(), nosrc:resume(), nosrc:setTime(1), nosrc:jump(1))",
         "-7 -7 -7 -7 -7 -7"},
        {"return all(nosrc:isPlaying(), nosrc:isPaused(), nosrc:getGain(), nosrc:getPitch(), nosrc:getTime())",
         "false false 0 0 0"},
        {"return all(nosrc:getLoop(), nosrc:getSpatialize(), nosrc:getStreaming(), nosrc:preload())", "false false false -7"},
        {"s:setStreaming(true) return all(s:getStreaming(), s:preload())", "true 0"},
    });
}

// Measures the written mix and not just the values read back. Levels are compared with the first
// case, which therefore has to run at gain 1; the pitch factor 1.5 must give 440 * 1.5 = 660 Hz.
TEST_F(LuaSoundTest, GainAndPitchSetFromLuaChangeTheLevelAndTheFrequency) {
    struct Case {
        const char* settings;
        double level;  // against the first case
        double frequency;
    } cases[] = {
        {"s:setGain(1) s:setPitch(1)", 1.0, 440.0},
        {"s:setGain(0.25) s:setPitch(1)", 0.25, 440.0},
        {"s:setGain(1) s:setPitch(1.5)", 1.0, 660.0},
    };
    // Zero means that no reference level has been taken yet.
    double first = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        run({{std::string(c.settings) + " return s:play()", "1"}});
        const double start = ZE::test::mixSecondsWritten();
        // Playback runs in real time, so the test has to wait for the mix to be written. Even at
        // pitch 1.5 the 3 s tone lasts 2 s, so it does not run out within the 1.2 s.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        // Read before the stop, so that the silence after it stays out of the measured range.
        const double end = ZE::test::mixSecondsWritten();
        run({{"return s:stop()", "1"}});
        // The middle of what was written while it played.
        const auto mix = ZE::test::analyzeMix(ZE::test::mixPath(), start + 0.3, end - 0.3);
        // With 0.3 s cut at both ends about 0.6 s of steady tone is measured, free of the start
        // and the stop. The first case sets the reference and so compares with itself.
        if (first == 0.0) first = mix.at("rms_0");
        // The tolerance is relative: 0.05 for level 1, but 0.0125 for level 0.25.
        EXPECT_NEAR(mix.at("rms_0") / first, c.level, 0.05 * c.level);
        EXPECT_NEAR(mix.at("freq_0"), c.frequency, 4.0);
    }
}

TEST_F(LuaSoundTest, PlaybackStatesAndTheSceneHold) {
    // The limits 1.9 and 0.1 leave slack because the sound plays on between the calls. Jumping by
    // -5 from about 2 would end before the start and has to land at the beginning.
    run({
        {"return all(s:play(), s:isPlaying(), s:isPaused())", "1 true false"},
        {"return all(s:pause(), s:isPlaying(), s:isPaused())", "0 false true"},
        {"return all(s:resume(), s:isPlaying())", "0 true"},
        {"return all(s:setTime(2), s:getTime() >= 1.9)", "0 true"},
        {"return all(s:jump(-5), s:getTime() < 0.1)", "0 true"},
    });
    // While the scene holds the sound it is neither playing nor paused; a pause asked for by a
    // script is a state of its own.
    fire(MOX_SCENE_PAUSE);
    run({{"return all(s:isPlaying(), s:isPaused())", "false false"}});
    fire(MOX_SCENE_RESUME);
    run({{"return s:isPlaying()", "true"}, {"s:pause() return s:isPaused()", "true"}});
    // The sound was paused by the chunk before, so the end of the scene's hold must not start it
    // again.
    fire(MOX_SCENE_PAUSE);
    fire(MOX_SCENE_RESUME);
    run({{"return all(s:isPaused(), s:isPlaying())", "true false"}});

    std::vector<std::string> dump;
    zecLuaBindingSound binding(sound);
    const int count = binding.dumpProperties(dump);
    // Fatal on failure, since the lines below read entry 12 and the first 18 entries.
    ASSERT_GE(dump.size(), 18u);
    const std::vector<std::string> head(dump.begin(), dump.begin() + 18);
    // The time depends on how long the test took, so the dumped value is put in as its own
    // expectation; the other entries are fixed.
    EXPECT_EQ(head, (std::vector<std::string>{"[Sound]", "loop", "false", "gain", "1.000000", "pitch", "1.000000",
                                              "playing", "false", "paused", "true", "time", dump[12], "spatialized",
                                              "false", "predefined Fx", "", "KELVRA_BEGIN_NODE"}));
    // The head holds eight pairs, from loop to predefined Fx; the nested part must add to the
    // count.
    EXPECT_GT(count, 8);
    EXPECT_EQ(zecLuaBindingSound().dumpProperties(dump), -1);

    // Sound(obj) wraps the object that s refers to, so playing through the one shows on the other.
    run({{"return all(s:stop(), s:isPlaying(), s:getTime())", "1 false 0"},
         {"return all(Sound(obj):play(), s:isPlaying())", "1 true"}});
    // The sound is playing when the reset arrives, so the silence checked next comes from the
    // event and not from the earlier stop.
    fire(MOX_SCENE_PLAY);
    fire(MOX_SCENE_RESET);
    run({{"return s:isPlaying()", "false"}});
}

}  // namespace
}  // namespace MOX
